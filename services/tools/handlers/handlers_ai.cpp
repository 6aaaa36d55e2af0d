// Handlers of the AI tools.
#include "services/tools/registration.h"

namespace vellora {

namespace {

void summarize_summary(const Value& meta, const FileMap&, std::vector<std::string>& lines) {
  size_t points = meta.contains("key_points") && meta["key_points"].is_array() ? meta["key_points"].size() : 0;
  lines.push_back("Summary: " + std::to_string(points) + " main point(s) \u00b7 " +
                  meta_read::text(meta, "word_count", "0") + " words read \u00b7 engine=" +
                  meta_read::text(meta, "engine", "?"));
  if (meta_read::non_empty(meta, "headline")) lines.push_back("Headline: " + meta_read::text(meta, "headline"));
  meta_read::add_note(lines, meta);
  lines.push_back("Output: Word document (.docx) \u2014 Times New Roman 14, main points list.");
}

void translate_summary(const Value& meta, const FileMap&, std::vector<std::string>& lines) {
  lines.push_back("Translation \u2192 " + meta_read::text(meta, "target_language") +
                  " (engine=" + meta_read::text(meta, "engine", "google_translate") + ")");
  if (meta_read::non_empty(meta, "headline")) lines.push_back("Headline: " + meta_read::text(meta, "headline"));
  meta_read::add_note(lines, meta);
  lines.push_back("Output: Word document (.docx) with full translation.");
}

}  // namespace

void register_ai_tools(Registrations& out) {
  // No handler yet: both stay batch tools with their summaries ready.
  out.push_back({.id = "summarize", .summary = summarize_summary, .skip_preservation_check = true, .batch_only = true});
  out.push_back({.id = "translate", .summary = translate_summary, .skip_preservation_check = true, .batch_only = true});
}

}  // namespace vellora
