// Document bytes and the helpers every PDF operation shares.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "services/fz/fz.h"
#include "services/core/types.h"

namespace vellora {

// Opens document bytes as a PDF; MuPDF's error passes on when the bytes are no PDF.
fz::Doc open_pdf(const Bytes& data);

// Serialises an open document. Compact: garbage collection 4, deflated streams/images/fonts, cleaned
// content. Falls back to plainer option sets where MuPDF rejects one.
Bytes save_pdf(const fz::Doc& doc, bool compact = true);
// Serialises with the given writer options (encryption, decompression...).
Bytes save_pdf_with(const fz::Doc& doc, const pdf_write_options& opts);

// Text after trimming, or any sample darker than 240 in a 36 dpi render.
bool page_has_visible_content(fz_page* page);

// Object numbers of the images a page shows: its own resources and those of the forms it draws.
std::vector<int> page_image_xrefs(const fz::Doc& doc, int page_index);

Check image_streams_valid(const fz::Doc& doc);

Check validate_pdf_bytes(const Bytes& original, const Bytes& result, double min_text_ratio = 0.85,
                         bool check_text = true);
Check validate_pdf_bytes(const fz::Doc& original, const Bytes& result, double min_text_ratio = 0.85,
                         bool check_text = true);

// ZIP archive in memory, deflated, one entry per map entry in map order, dated now (local time).
Bytes write_zip(const FileMap& files);

std::string roman_numeral(long long n);
std::string format_page_number(long long index, const std::string& fmt, long long start);

// Writes bytes to a path, creating missing parent folders and replacing an existing file.
void write_pdf_file(const std::filesystem::path& path, const Bytes& data);
void save_pdf_file(const fz::Doc& doc, const std::filesystem::path& path);

Bytes read_file_bytes(const std::filesystem::path& path);

}  // namespace vellora
