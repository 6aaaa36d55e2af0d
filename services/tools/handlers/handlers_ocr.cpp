// Handlers of the OCR tools.
#include <algorithm>

#include "services/core/text.h"
#include "services/core/types.h"
#include "services/ops/ocr.h"
#include "services/tools/processor.h"
#include "services/core/progress.h"

namespace vellora {

namespace {

ToolResult _process_ocr(const std::vector<Bytes>& files, const std::vector<std::string>& names, ToolOptions& opts) {
  require_inputs(files, 1, "OCR");
  bool force = option_truth(opt_get(opts, "force", 0));
  bool skip_searchable = option_truth(opt_get(opts, "skip_searchable", 1));
  std::optional<std::vector<int>> pages;
  Value raw = opt_get(opts, "pages");
  if (!raw.is_null()) {
    if (raw.is_array()) {
      std::vector<int> list;
      for (const auto& v : raw) {
        std::optional<long long> n;
        if (v.is_number_integer()) n = v.get<long long>();
        else if (v.is_number_float()) n = static_cast<long long>(v.get<double>());
        else if (v.is_string()) n = parse_page_number(v.get<std::string>());
        if (!n) throw std::invalid_argument("OCR page is not a number: " + v.dump());
        // Out-of-range pages are dropped by the operation; keep them out of int overflow here.
        list.push_back(static_cast<int>(std::clamp<long long>(*n, -1, 1LL << 30)));
      }
      pages = list;
    } else {
      pages = expand_pages(raw);
    }
  }
  std::string language = opt_text(opts, "language", "eng");
  if (text::trim_ascii(language).empty()) language = "eng";
  auto [data, meta] = ocr_pdf(files[0], language, force, skip_searchable, pages, get_progress(opts));
  ToolResult result;
  result.outputs.put(_named(names, "ocr"), std::move(data));
  result.meta = std::move(meta);
  return result;
}

}  // namespace

void register_ocr_handlers(HandlerTable& table) { table["ocr"] = _process_ocr; }

}  // namespace vellora
