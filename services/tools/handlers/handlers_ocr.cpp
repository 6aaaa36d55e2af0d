// Handlers of the OCR tools.
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "services/core/text.h"
#include "services/core/types.h"
#include "services/ops/ocr.h"
#include "services/pdf/ocr_engine.h"
#include "services/tools/options.h"
#include "services/tools/processor.h"
#include "services/tools/registration.h"
#include "services/core/progress.h"

namespace vellora {

namespace {

ToolResult _process_ocr(const std::vector<Bytes>& files, const std::vector<std::string>& names, ToolOptions& opts) {
  require_inputs(files, 1, "OCR");
  OptionReader in(opts, "ocr");
  bool force = in.truth("force", false);
  bool skip_searchable = in.truth("skip_searchable", true);
  std::optional<std::vector<int>> pages;
  Value raw = in.raw("pages");
  // A missing option leaves the pages unset. An array is read element by element, and any other
  // value goes through the page grammar.
  if (!raw.is_null()) {
    if (raw.is_array()) {
      std::vector<int> list;
      for (const auto& v : raw) {
        std::optional<long long> n;
        // As a double first: no JSON number can overflow the conversion that way.
        if (v.is_number() && std::isfinite(v.get<double>()))
          n = static_cast<long long>(std::clamp(v.get<double>(), -2.0, 2147483648.0));
        else if (v.is_string())
          n = parse_page_number(v.get<std::string>());
        // A boolean, an object, a non-finite number or a string parse_page_number rejects stops
        // the run, with the offending element shown.
        if (!n) throw std::invalid_argument("OCR page is not a number: " + v.dump());
        // Out-of-range pages are dropped by the operation; keep them out of int overflow here.
        list.push_back(static_cast<int>(std::clamp<long long>(*n, -1, 1LL << 30)));
      }
      pages = list;
    } else {
      pages = expand_pages(raw);
    }
  }
  std::string language = in.text("language", "eng");
  // A blank language falls back to "eng" before the availability check.
  if (text::trim_ascii(language).empty()) language = "eng";
  // An unknown language would recognise nothing and still read as done.
  if (!ocr_language_available(language))
    throw std::invalid_argument("\u201clanguage\u201d must be an OCR language installed on this computer, such as "
                                "eng (English), hin (Hindi) or eng+hin, not '" + language + "'.");
  // force and skip_searchable are passed as read; force defaults to off and skip_searchable to on.
  auto [data, meta] = ocr_pdf(files[0], language, force, skip_searchable, pages, get_progress(opts));
  ToolResult result;
  result.outputs.put(_named(names, "ocr"), std::move(data));
  result.meta = std::move(meta);
  return result;
}

const char* kOcrError =
    "You chose specific pages for OCR, but no valid pages were entered.\n\nExamples:\n"
    "  \u2022 Single page:  2\n  \u2022 Several pages:  1,3,5\n  \u2022 A range:  2-4\n"
    "  \u2022 Mixed:  1-2,5,8-10\n\nOr set \u201cPages to OCR\u201d back to Entire PDF.";

// Specific pages must name at least one page; any other scope clears the selection.
void ocr_pages(Value& o) {
  // Scopes pages, range, ranges, specific and page need at least one expanded page or throw
  // kOcrError. Any other scope clears the pages to null.
  std::string scope = option_scope(o, "all");
  if (scope == "pages" || scope == "range" || scope == "ranges" || scope == "specific" || scope == "page") {
    auto pages = expand_pages(o.contains("pages") ? o["pages"] : Value());
    if (pages.empty()) throw std::invalid_argument(kOcrError);
    o["pages"] = pages_value(pages);
  } else {
    o["pages"] = nullptr;
  }
}

void ocr_summary(const Value& meta, const FileMap&, std::vector<std::string>& lines) {
  // A missing scope reads as "all", and the selected count falls back to the page count.
  std::string scope = meta_read::text(meta, "scope", "all");
  std::string page_count = meta_read::text(meta, "page_count", "0");
  if (scope == "all")
    lines.push_back("OCR scope: entire PDF of " + page_count);
  else
    lines.push_back("OCR scope: " + meta_read::text(meta, "selected_count", page_count) + " selected page(s) of " +
                    page_count);
  // skipped_searchable is preferred over skipped_pages, and both fall back to "0".
  std::string skipped = meta.contains("skipped_searchable") ? meta_read::text(meta, "skipped_searchable")
                                                            : meta_read::text(meta, "skipped_pages", "0");
  lines.push_back("OCR: " + meta_read::text(meta, "ocr_pages", "0") + " page(s) processed, " + skipped +
                  " skipped (already searchable)");
  // The selected pages are listed only when the scope is not "all" and the meta holds a non-empty
  // list.
  if (meta_read::non_empty(meta, "selected_pages") && scope != "all")
    lines.push_back("Selected pages: " + format_pages_preview(meta_read::int_list(meta["selected_pages"])));
  meta_read::add_note(lines, meta);
}

}  // namespace

void register_ocr_tools(Registrations& out) {
  // OCR registers its page-scope normaliser with its handler and summary.
  out.push_back({.id = "ocr", .handler = _process_ocr, .normalise = ocr_pages, .summary = ocr_summary});
}

}  // namespace vellora
