// Handlers of the AI tools.
#include <algorithm>
#include <stdexcept>

#include "services/ai/summarizer.h"
#include "services/ai/translator.h"
#include "services/core/progress.h"
#include "services/core/text.h"
#include "services/fz/fz.h"
#include "services/tools/options.h"
#include "services/tools/processor.h"
#include "services/tools/registration.h"
#include "services/tools/tools_registry.h"

namespace vellora {

namespace {

// Builds the result lines from the summary meta: the point count is the size of "key_points" when
// it is an array and 0 otherwise, with "0" and "?" standing in for a missing word count and
// engine. The last line names the output format and does not depend on the meta.
void summarize_summary(const Value& meta, const FileMap&, std::vector<std::string>& lines) {
  size_t points = meta.contains("key_points") && meta["key_points"].is_array() ? meta["key_points"].size() : 0;
  lines.push_back("Summary: " + std::to_string(points) + " main point(s) \u00b7 " +
                  meta_read::text(meta, "word_count", "0") + " words read \u00b7 engine=" +
                  meta_read::text(meta, "engine", "?"));
  if (meta_read::non_empty(meta, "headline")) lines.push_back("Headline: " + meta_read::text(meta, "headline"));
  meta_read::add_note(lines, meta);
  lines.push_back("Output: Word document (.docx) \u2014 Times New Roman 14, main points list.");
}

// The engine reads as "google_translate" when the meta does not name one, and the headline line
// appears only when the meta holds a non-empty headline.
void translate_summary(const Value& meta, const FileMap&, std::vector<std::string>& lines) {
  lines.push_back("Translation \u2192 " + meta_read::text(meta, "target_language") +
                  " (engine=" + meta_read::text(meta, "engine", "google_translate") + ")");
  if (meta_read::non_empty(meta, "headline")) lines.push_back("Headline: " + meta_read::text(meta, "headline"));
  meta_read::add_note(lines, meta);
  lines.push_back("Output: Word document (.docx) with full translation.");
}

// Trimmed and compared case-insensitively, so "", " auto " or "DEFAULT" yield no model and leave
// the choice to the summarizer. Any other value comes back trimmed with its case kept, so " Llama3
// " becomes "Llama3".
std::optional<std::string> model_choice(const OptionReader& in) {
  std::string m = text::trim(in.text("ollama_model", ""));
  std::string low = text::to_lower(m);
  if (low.empty() || low == "auto" || low == "default") return std::nullopt;
  return m;
}

// Off only for the four words that say so; anything else, empty included, prefers the model server.
bool prefers_model_server(const OptionReader& in) {
  // An absent option reads as "yes", and the value is trimmed and lowercased first, so " OFF "
  // also turns the model server off.
  std::string v = text::to_lower(text::trim(in.text("use_ollama", "yes")));
  return !(v == "no" || v == "0" || v == "false" || v == "off");
}

// Turns a PDF read error into a message naming the first input, or "the file" when there is none
// or it is blank. Because it never returns, the callers' catch blocks need not go on with an unset
// result.
[[noreturn]] void unreadable(const std::vector<std::string>& names, const fz::PdfError& e) {
  std::string name = names.empty() || names[0].empty() ? std::string("the file") : names[0];
  throw std::runtime_error("Could not read " + name + " as a PDF (" + e.what() +
                           "). Check that it is a PDF that opens in a reader, or run Repair PDF on it first.");
}

// 0 or empty means the default detail of 50.
int detail_level(const OptionReader& in) { return static_cast<int>(in.whole("length_pct", 50, Empty::Default)); }

// Summarizes only the first input into a Word file, with progress from the summarizer forwarded to
// the run's callback. The output is named after the inputs with a "summary" suffix, and the meta
// comes from the result.
ToolResult _process_summarize(const std::vector<Bytes>& files, const std::vector<std::string>& names,
                              ToolOptions& opts) {
  const Tool* tool = find_tool("summarize");
  // When the registry has no such tool, the input-count error uses the tool id instead of its
  // display name.
  require_inputs(files, 1, tool ? tool->name : "summarize");
  OptionReader in(opts, "summarize");
  ProgressCb cb = get_progress(opts);
  report_pct(cb, 5, "Starting AI summary\u2026");
  ai::SummarizeOptions so;
  so.length_pct = detail_level(in);
  so.source_name = _stem(names);
  so.ollama_model = model_choice(in);
  so.prefer_ollama = prefers_model_server(in);
  // The lambda holds its own copy of the callback, so the summarizer can report through it for as
  // long as it runs.
  so.progress = [cb](int pct, const std::string& msg) { report_pct(cb, pct, msg); };
  ai::SummaryResult r;
  try {
    r = ai::summarize_pdf(files[0], so);
  } catch (const fz::PdfError& e) {
    unreadable(names, e);
  }
  // A normal return with no document bytes still counts as failure.
  if (r.docx_bytes.empty()) throw std::runtime_error("Summary failed: could not build Word document.");
  report_done(cb, 100, "Summary Word file ready");
  ToolResult out;
  out.outputs.put(_named(names, "summary", ".docx"), std::move(r.docx_bytes));
  out.meta = r.meta();
  return out;
}

ToolResult _process_translate(const std::vector<Bytes>& files, const std::vector<std::string>& names,
                              ToolOptions& opts) {
  const Tool* tool = find_tool("translate");
  require_inputs(files, 1, tool ? tool->name : "translate");
  // The document's text leaves this machine only with the user's yes, which travels with the run.
  const Value consent = opts.values.is_object() ? opts.values.value(ai::ONLINE_CONSENT_OPTION, Value()) : Value();
  bool agreed = false;
  try {
    // option_truth may throw on a value it cannot read. Any exception counts as a no, so a
    // malformed answer never starts the run.
    agreed = !consent.is_null() && option_truth(consent);
  } catch (const std::exception&) {
    agreed = false;
  }
  // The refusal happens before any progress is reported or the file is read.
  if (!agreed)
    throw std::runtime_error(
        "Translate PDF was not started: it sends the document's text to Google Translate on the internet, and "
        "runs only after you agree to that. Start it again and answer Yes when asked.");
  OptionReader in(opts, "translate");
  ProgressCb cb = get_progress(opts);
  report_pct(cb, 5, "Starting translation\u2026");
  std::string target_text = in.text("target_lang", "hi");
  // A blank or whitespace-only target falls back to "hi" before normalising, and "hi" is also the
  // fallback passed to the normaliser. So "  " ends as "hi".
  std::string target = ai::normalize_lang_code(text::trim(target_text).empty() ? "hi" : target_text, "hi");
  // An absent source language reads as "auto" before normalisation.
  std::string source = ai::normalize_source_lang(in.text("source_lang", "auto"));
  ai::ProgressCb forward = [cb](int pct, const std::string& msg) { report_pct(cb, pct, msg); };
  ai::TranslationResult r;
  try {
    r = ai::translate_pdf(files[0], target, source, _stem(names), forward);
  } catch (const fz::PdfError& e) {
    unreadable(names, e);
  }
  if (r.docx_bytes.empty()) throw std::runtime_error("Translation failed: could not build Word document.");
  // A document can exist and the run still fail: with no translated text and engine "error", the
  // result's note becomes the message, or a generic one when the note is empty.
  if (text::trim(r.translated_text).empty() && r.engine == "error")
    throw std::runtime_error(!r.note.empty() ? r.note
                                             : "Translation failed. Check internet connection and language selection.");
  report_done(cb, 100, "Translation Word file ready");
  ToolResult out;
  out.outputs.put(_named(names, "translation", ".docx"), std::move(r.docx_bytes));
  out.meta = r.meta();
  return out;
}

}  // namespace

// Both tools take part only in batch runs, skip the preservation check and supply their own
// summary builders.
void register_ai_tools(Registrations& out) {
  out.push_back({.id = "summarize", .handler = _process_summarize, .summary = summarize_summary, .skip_preservation_check = true, .batch_only = true});
  out.push_back({.id = "translate", .handler = _process_translate, .summary = translate_summary, .skip_preservation_check = true, .batch_only = true});
}

}  // namespace vellora
