// The summary tool's pipeline: reads a PDF's text and headline, builds the main points and writes them
// as a Word document (Times New Roman, 14 pt list). Runs on the calling thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "services/ai/case_fields.h"
#include "services/ai/text_prep.h"
#include "services/core/types.h"
#include "services/ops/docx.h"

namespace vellora::ai {

struct SummaryResult {
  std::string summary;                  // "• point" lines
  std::vector<std::string> key_points;  // empty without text
  std::string headline;
  long long word_count = 0;
  std::string engine;  // "ollama" (the model's points), "structured" (offline points) or "none" (no text)
  std::string note;
  Bytes docx_bytes;
  std::optional<int> page_count;    // absent without text
  std::optional<CaseFields> fields;  // absent without text
  // Every key but the Word bytes, in the result's order.
  Value meta() const;
};

struct SummarizeOptions {
  int length_pct = 50;  // detail level; 0 counts as 50
  std::string source_name;
  std::optional<std::string> ollama_model;  // none: the summariser chooses
  bool prefer_ollama = true;
  ProgressCb progress;
  CaseFieldSettings settings;
  // The offline points for a text and a number of points, for the cross-check and the fallback;
  // empty: the structured summary's own.
  std::function<std::vector<std::string>(const std::string& text, int n_points)> offline_points;
};

// Throws fz::PdfError when the bytes do not open as a PDF.
SummaryResult summarize_pdf(const Bytes& pdf, const SummarizeOptions& options = {});

Bytes build_summary_docx(const std::string& headline, const std::vector<std::string>& key_points,
                         const std::string& note = "", const std::string& source_name = "",
                         const std::string& meta_line = "");

// Sets a run's font (all four slots), size and weight.
void _set_run_font(docx::RunStyle& run, double size_pt = 14, bool bold = false,
                   const std::string& name = "Times New Roman");

// The lower-case phrases whose absence from a model's points lets an offline point in.
const std::vector<std::string>& _CROSS_CHECK_PHRASES();
// The point a gap-covering offline point replaces in a full list; -1 for an empty one.
int _weak_idx(const std::vector<std::string>& points);
// Completes model points with offline ones; the number added (appended or replacing).
int _cross_check(std::vector<std::string>& points, const std::vector<std::string>& offline, int n_points);

// A failure's message as the note may carry it: one that quotes the paper's text, or is too long to
// check, is replaced, so a note never repeats the document.
std::string _failure_for_note(const std::string& message, const std::string& text);

extern const char* const kOfflineNote;
extern const char* const kServerDownNote;

}  // namespace vellora::ai
