// Operations that change what pages show without changing which pages exist: page numbers, watermark,
// crop, uniform page size, a line of text at a point and redaction. Positions are points in page space
// (top left origin, y downwards); pages are 1-based.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "services/core/types.h"

namespace vellora {

using RgbColor = std::array<double, 3>;

struct PaperSize {
  std::string key;
  double width, height;
};
const std::vector<PaperSize>& STANDARD_PAGE_SIZES();
constexpr double _SIZE_TOLERANCE_PT = 2.0;
const std::vector<std::string>& PAGE_POSITIONS();

// A whole text read as a finite number (blanks around it allowed); none otherwise.
std::optional<double> read_number(const std::string& text);

struct PageNumberOptions {
  std::string position = "bottom-center";
  long long start = 1;
  double font_size = 11;
  std::string fmt = "numeric";
  std::string font_family = "helvetica";
  bool bold = false;
  bool italic = false;
  double margin = 24;
  Value color = nullptr;  // (r, g, b) fractions or "#RRGGBB"; anything else is the default grey
  std::vector<int> skip_pages;
  std::vector<int> pages;  // empty: every page
};
Bytes add_page_numbers(const Bytes& data, const PageNumberOptions& opts = {}, const ProgressCb& progress = {});

Bytes add_watermark(const Bytes& data, const std::string& text, double opacity = 0.3, double angle = 45,
                    double font_size = 48, const std::vector<int>& pages = {}, const ProgressCb& progress = {});

Bytes crop_pdf(const Bytes& data, double margin_top = 0, double margin_bottom = 0, double margin_left = 0,
               double margin_right = 0, const std::vector<int>& pages = {}, const ProgressCb& progress = {});

// pages: none = every page; a list (possibly empty) = only those of its pages that exist.
std::pair<Bytes, Value> uniform_page_size(const Bytes& data, const std::string& target = "auto",
                                          const std::string& fit_mode = "fit",
                                          const std::optional<std::vector<int>>& pages = std::nullopt,
                                          const ProgressCb& progress = {});

Bytes add_text_annotation(const Bytes& data, int page_num, const std::string& text, double x, double y,
                          double font_size = 14, const RgbColor& color = {0, 0, 0});

// Blacks out every place the terms are found on the pages (text and the image pixels beneath) and takes
// them out of form fields, annotations, bookmark titles and the document's metadata. The result's note
// says what was found, and which pages have no text layer and so could not be searched.
std::pair<Bytes, Value> redact_text(const Bytes& data, const std::vector<std::string>& search_terms,
                                    const ProgressCb& progress = {});

// The text with every occurrence of the terms removed (letters compared without regard to case), and
// how many were removed.
std::pair<std::string, int> remove_terms(const std::string& text, const std::vector<std::string>& terms);

}  // namespace vellora
