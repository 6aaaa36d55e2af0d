// Handlers of the AI tools.
#include <stdexcept>

#include "services/ai/summarizer.h"
#include "services/core/progress.h"
#include "services/core/text.h"
#include "services/fz/fz.h"
#include "services/tools/processor.h"
#include "services/tools/tools_registry.h"

namespace vellora {

namespace {

std::optional<std::string> model_choice(const ToolOptions& opts) {
  std::string m = text::trim(opt_text(opts, "ollama_model", ""));
  std::string low = text::to_lower(m);
  if (low.empty() || low == "auto" || low == "default") return std::nullopt;
  return m;
}

bool prefers_model_server(const ToolOptions& opts) {
  std::string v = text::to_lower(text::trim(opt_text(opts, "use_ollama", "yes")));
  return !(v == "no" || v == "0" || v == "false" || v == "off");
}

int detail_level(const ToolOptions& opts) {
  Value v = opt_get(opts, "length_pct", 50);
  if (v.is_null() || (v.is_string() && text::trim(v.get<std::string>()).empty())) return 50;
  long long n = opt_int(opts, "length_pct", 50);
  return n == 0 ? 50 : static_cast<int>(std::clamp<long long>(n, -1000, 1000));
}

ToolResult _process_summarize(const std::vector<Bytes>& files, const std::vector<std::string>& names,
                              ToolOptions& opts) {
  const Tool* tool = find_tool("summarize");
  require_inputs(files, 1, tool ? tool->name : "summarize");
  ProgressCb cb = get_progress(opts);
  report_pct(cb, 5, "Starting AI summary\u2026");
  ai::SummarizeOptions so;
  so.length_pct = detail_level(opts);
  so.source_name = _stem(names);
  so.ollama_model = model_choice(opts);
  so.prefer_ollama = prefers_model_server(opts);
  so.progress = [cb](int pct, const std::string& msg) { report_pct(cb, pct, msg); };
  ai::SummaryResult r;
  try {
    r = ai::summarize_pdf(files[0], so);
  } catch (const fz::PdfError& e) {
    std::string name = names.empty() || names[0].empty() ? std::string("the file") : names[0];
    throw std::runtime_error("Could not read " + name + " as a PDF (" + e.what() +
                             "). Check that it is a PDF that opens in a reader, or run Repair PDF on it first.");
  }
  if (r.docx_bytes.empty()) throw std::runtime_error("Summary failed: could not build Word document.");
  report_done(cb, 100, "Summary Word file ready");
  ToolResult out;
  out.outputs.put(_named(names, "summary", ".docx"), std::move(r.docx_bytes));
  out.meta = r.meta();
  return out;
}

}  // namespace

void register_ai_handlers(HandlerTable& table) { table["summarize"] = _process_summarize; }

}  // namespace vellora
