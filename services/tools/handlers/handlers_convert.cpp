// Handlers of the conversion tools.
#include <stdexcept>

#include "services/core/text.h"
#include "services/core/types.h"
#include "services/fz/fz.h"
#include "services/ops/convert.h"
#include "services/core/page_ranges.h"
#include "services/tools/processor.h"
#include "services/core/progress.h"

namespace vellora {

namespace {

ToolResult single(const std::string& name, Bytes data) {
  ToolResult r;
  r.outputs.put(name, std::move(data));
  return r;
}

ToolResult _process_image_to_pdf(const std::vector<Bytes>& files, const std::vector<std::string>& names,
                                 ToolOptions& opts) {
  require_inputs(files, 1, "Image to PDF");
  Value margin = opt_get(opts, "margin", 0);
  double m = 0;
  if (margin.is_number())
    m = margin.get<double>();
  else if (margin.is_string() && !text::trim_ascii(margin.get<std::string>()).empty())
    m = static_cast<double>(opt_int(opts, "margin", 0));
  std::vector<std::pair<std::string, Bytes>> images;
  for (size_t i = 0; i < files.size(); ++i) images.emplace_back(i < names.size() ? names[i] : "", files[i]);
  return single(_named(names, "pdf"), images_to_pdf(images, m, get_progress(opts)));
}

ToolResult _process_word_to_pdf(const std::vector<Bytes>& files, const std::vector<std::string>& names,
                                ToolOptions& opts) {
  require_inputs(files, 1, "Word to PDF");
  return single(_named(names, "pdf"), word_to_pdf(files[0], names.empty() ? "" : names[0], get_progress(opts)));
}

ToolResult _process_office_to_pdf(const std::vector<Bytes>& files, const std::vector<std::string>& names,
                                  ToolOptions& opts) {
  require_inputs(files, 1, "Office to PDF");
  ProgressCb cb = get_progress(opts);
  report_pct(cb, 15, "Converting Office document\u2026");
  Bytes pdf = office_to_pdf(files[0], names.empty() ? "" : names[0]);
  report_done(cb, 100, "Office conversion complete");
  return single(_named(names, "pdf"), std::move(pdf));
}

ToolResult _process_html_to_pdf(const std::vector<Bytes>& files, const std::vector<std::string>& names,
                                ToolOptions& opts) {
  require_inputs(files, 1, "HTML to PDF");
  return single(_named(names, "pdf"), html_to_pdf(decode_utf8_replacing(files[0]), get_progress(opts)));
}

// dpi: a whole number; 0 or empty means 150.
int dpi_option(const ToolOptions& opts) {
  Value v = opt_get(opts, "dpi", 150);
  if (v.is_null()) return 150;
  long long dpi = 0;
  if (v.is_number_integer() || v.is_boolean()) {
    dpi = v.is_boolean() ? (v.get<bool>() ? 1 : 0) : v.get<long long>();
  } else if (v.is_number_float()) {
    dpi = static_cast<long long>(v.get<double>());
  } else if (v.is_string()) {
    std::string text = text::trim_ascii(v.get<std::string>());
    if (text.empty()) return 150;
    auto n = parse_page_number(text);
    if (!n) throw std::invalid_argument("DPI must be a whole number, not '" + v.get<std::string>() + "'");
    dpi = *n;
  } else {
    throw std::invalid_argument("DPI must be a whole number, not " + v.dump());
  }
  if (dpi == 0) return 150;
  if (dpi < 0 || dpi > 2400) throw std::invalid_argument("DPI must be between 1 and 2400, not " + std::to_string(dpi));
  return static_cast<int>(dpi);
}

// pages: none, "" or "all" mean every page; a list of whole numbers is taken as it is; anything else
// goes through the page grammar, an empty result again meaning every page.
std::optional<std::vector<int>> pages_option(const ToolOptions& opts) {
  Value v = opt_get(opts, "pages");
  if (v.is_null()) return std::nullopt;
  if (v.is_string()) {
    std::string t = text::to_lower_ascii(text::trim_ascii(v.get<std::string>()));
    if (t.empty() || t == "all") return std::nullopt;
  }
  if (v.is_array() && !v.empty()) {
    bool ints = true;
    for (const auto& m : v) ints = ints && m.is_number_integer();
    if (ints) {
      std::vector<int> pages;
      for (const auto& m : v) pages.push_back(static_cast<int>(m.get<long long>()));
      return pages;
    }
  }
  std::vector<int> pages = expand_pages(v);
  if (pages.empty()) return std::nullopt;
  return pages;
}

ToolResult _process_pdf_to_image(const std::vector<Bytes>& files, const std::vector<std::string>& names,
                                 ToolOptions& opts) {
  require_inputs(files, 1, "PDF to Image");
  std::string fmt = text::to_lower_ascii(text::trim_ascii(opt_text(opts, "format", "jpeg")));
  if (fmt.empty()) fmt = "jpeg";
  int dpi = dpi_option(opts);
  auto pages = pages_option(opts);
  FileMap images = _prefix_keys(pdf_to_images(files[0], fmt, dpi, pages, get_progress(opts)), names);
  ToolResult r;
  r.outputs = multi_part_result(images, names, "images");
  if (images.size() != 1) r.meta["count"] = images.size();
  return r;
}

ToolResult _process_pdf_to_word(const std::vector<Bytes>& files, const std::vector<std::string>& names,
                                ToolOptions& opts) {
  require_inputs(files, 1, "PDF to Word");
  return single(_named(names, "word", ".docx"), pdf_to_word(files[0], get_progress(opts)));
}

ToolResult _process_pdf_to_pdfa(const std::vector<Bytes>& files, const std::vector<std::string>& names,
                                ToolOptions& opts) {
  require_inputs(files, 1, "PDF to PDF/A");
  ProgressCb cb = get_progress(opts);
  report_pct(cb, 20, "Converting to PDF/A\u2026");
  Bytes pdf = pdf_to_pdfa(files[0]);
  report_done(cb, 100, "PDF/A conversion complete");
  return single(_named(names, "pdfa"), std::move(pdf));
}

}  // namespace

void register_convert_handlers(HandlerTable& table) {
  table["image_to_pdf"] = _process_image_to_pdf;
  table["word_to_pdf"] = _process_word_to_pdf;
  table["ppt_to_pdf"] = _process_office_to_pdf;
  table["excel_to_pdf"] = _process_office_to_pdf;
  table["html_to_pdf"] = _process_html_to_pdf;
  table["pdf_to_image"] = _process_pdf_to_image;
  table["pdf_to_word"] = _process_pdf_to_word;
  table["pdf_to_pdfa"] = _process_pdf_to_pdfa;
}

}  // namespace vellora
