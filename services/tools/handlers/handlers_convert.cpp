// Handlers of the conversion tools.
#include <stdexcept>

#include "services/core/text.h"
#include "services/core/types.h"
#include "services/fz/fz.h"
#include "services/ops/convert.h"
#include "services/core/page_ranges.h"
#include "services/tools/options.h"
#include "services/tools/processor.h"
#include "services/tools/registration.h"
#include "services/core/progress.h"

namespace vellora {

namespace {

// Wraps one named output into a result whose meta is left at its default.
ToolResult single(const std::string& name, Bytes data) {
  ToolResult r;
  r.outputs.put(name, std::move(data));
  return r;
}

ToolResult _process_image_to_pdf(const std::vector<Bytes>& files, const std::vector<std::string>& names,
                                 ToolOptions& opts) {
  require_inputs(files, 1, "Image to PDF");
  // The margin is bounded to 0..14400, and an empty value means 0.
  double m = OptionReader(opts, "image_to_pdf").number("margin", 0, Empty::Default, {0, 14400});
  std::vector<std::pair<std::string, Bytes>> images;
  // Every input becomes an image entry paired with its name by position; a missing name becomes
  // "", so no image is dropped.
  for (size_t i = 0; i < files.size(); ++i) images.emplace_back(i < names.size() ? names[i] : "", files[i]);
  // Unlike the other converters here, this one passes all inputs, not just the first.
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
  // The Office converter takes no progress callback, so this handler reports the start at 15 and
  // completion itself.
  Bytes pdf = office_to_pdf(files[0], names.empty() ? "" : names[0]);
  report_done(cb, 100, "Office conversion complete");
  return single(_named(names, "pdf"), std::move(pdf));
}

ToolResult _process_html_to_pdf(const std::vector<Bytes>& files, const std::vector<std::string>& names,
                                ToolOptions& opts) {
  require_inputs(files, 1, "HTML to PDF");
  return single(_named(names, "pdf"), html_file_to_pdf(files[0], names.empty() ? "" : names[0], get_progress(opts)));
}

// pages: none, "" or "all" mean every page; a list of whole numbers is taken as it is; anything else
// goes through the page grammar, an empty result again meaning every page.
std::optional<std::vector<int>> pages_option(const Value& v) {
  if (v.is_null()) return std::nullopt;
  if (v.is_string()) {
    // The check is case-insensitive and ignores surrounding spaces, so " ALL " means every page.
    std::string t = text::to_lower_ascii(text::trim_ascii(v.get<std::string>()));
    if (t.empty() || t == "all") return std::nullopt;
  }
  // A non-empty array that whole_number_list accepts is used as given, for example [2, 5].
  // Otherwise the value falls through to the page grammar.
  if (v.is_array() && !v.empty())
    if (auto list = whole_number_list(v, "pages")) return list;
  std::vector<int> pages = expand_pages(v);
  // A selection that expands to no pages is treated like no selection at all: every page.
  if (pages.empty()) return std::nullopt;
  return pages;
}

ToolResult _process_pdf_to_image(const std::vector<Bytes>& files, const std::vector<std::string>& names,
                                 ToolOptions& opts) {
  require_inputs(files, 1, "PDF to Image");
  OptionReader in(opts, "pdf_to_image");
  // The format is trimmed and lowercased, and a blank one becomes "jpeg".
  std::string fmt = text::to_lower_ascii(text::trim_ascii(in.text("format", "jpeg")));
  if (fmt.empty()) fmt = "jpeg";
  // An empty dpi takes the default of 150.
  int dpi = static_cast<int>(in.whole("dpi", 150, Empty::Default));
  auto pages = pages_option(in.raw("pages"));
  // The image keys are prefixed from the input names before being gathered into a multi-part
  // result under "images".
  FileMap images = _prefix_keys(pdf_to_images(files[0], fmt, dpi, pages, get_progress(opts)), names);
  ToolResult r;
  r.outputs = multi_part_result(images, names, "images");
  // The count goes into the meta only when the run produced other than exactly one image.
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

void register_convert_tools(Registrations& out) {
  // Conversions that build a new PDF are not checked against their input.
  const std::pair<const char*, ToolHandler> rebuilt[] = {
      {"image_to_pdf", _process_image_to_pdf}, {"word_to_pdf", _process_word_to_pdf},
      {"ppt_to_pdf", _process_office_to_pdf},  {"excel_to_pdf", _process_office_to_pdf},
      {"html_to_pdf", _process_html_to_pdf},   {"pdf_to_pdfa", _process_pdf_to_pdfa}};
  // Each rebuilding conversion is registered as batch-only with the preservation check skipped;
  // ppt_to_pdf and excel_to_pdf share one handler.
  for (const auto& [id, handler] : rebuilt)
    out.push_back({.id = id, .handler = handler, .skip_preservation_check = true, .batch_only = true});
  // These two keep the preservation check, since they are registered without skipping it.
  out.push_back({.id = "pdf_to_image", .handler = _process_pdf_to_image, .batch_only = true});
  out.push_back({.id = "pdf_to_word", .handler = _process_pdf_to_word, .batch_only = true});
}

}  // namespace vellora
