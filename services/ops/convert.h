// Conversions between PDF and other formats: page images, images to PDF, Word, PowerPoint and Excel
// through an Office engine, PDF to Word, one-page HTML, and the archival rebuild.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/word_automation.h"
#include "services/core/types.h"

namespace vellora {

// Page images named "page_{NNN}.{ext}": JPEG at quality 90 for "jpeg", otherwise MuPDF's encoder
// for the format (png, pnm, pam, psd).
FileMap pdf_to_images(const Bytes& data, const std::string& fmt = "jpeg", int dpi = 150,
                      const std::optional<std::vector<int>>& pages = std::nullopt, const ProgressCb& progress = {});

// One page per image, each the image's size plus `margin` points on every side.
Bytes images_to_pdf(const std::vector<std::pair<std::string, Bytes>>& files, double margin = 0,
                    const ProgressCb& progress = {});

Bytes word_to_pdf(const Bytes& data, const std::string& filename, const ProgressCb& progress = {},
                  std::chrono::milliseconds limit = platform::OFFICE_TIMEOUT);

Bytes pdf_to_word(const Bytes& data, const ProgressCb& progress = {});

// Lays the HTML out on as many A4 pages as it needs.
Bytes html_to_pdf(const std::string& html, const ProgressCb& progress = {});
// The HTML tool's input file: HTML as it is, a plain text file (.txt, .text) as preformatted text with its
// line breaks and characters kept. Undecodable bytes become U+FFFD.
Bytes html_file_to_pdf(const Bytes& data, const std::string& filename, const ProgressCb& progress = {});
// Plain text as an HTML document that shows it as written.
std::string text_as_html(const std::string& text);

// PowerPoint and Excel documents through LibreOffice; `limit` bounds the run (the product uses 120 s).
Bytes office_to_pdf(const Bytes& data, const std::string& filename,
                    std::chrono::milliseconds limit = platform::OFFICE_TIMEOUT);

Bytes pdf_to_pdfa(const Bytes& data);

// UTF-8 text with every undecodable byte sequence replaced by U+FFFD (one per maximal bad subpart).
std::string decode_utf8_replacing(const Bytes& data);

}  // namespace vellora
