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
  std::string engine;  // "structured" or "none" (no text)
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
  // Whether a local model server answers. The model-server client is not part of this build: without
  // a probe the offline summary is written and the note says the server was not reached.
  std::function<bool()> server_running;
};

// Throws fz::PdfError when the bytes do not open as a PDF.
SummaryResult summarize_pdf(const Bytes& pdf, const SummarizeOptions& options = {});

Bytes build_summary_docx(const std::string& headline, const std::vector<std::string>& key_points,
                         const std::string& note = "", const std::string& source_name = "",
                         const std::string& meta_line = "");

// Sets a run's font (all four slots), size and weight.
void _set_run_font(docx::RunStyle& run, double size_pt = 14, bool bold = false,
                   const std::string& name = "Times New Roman");

extern const char* const kOfflineNote;
extern const char* const kServerDownNote;

}  // namespace vellora::ai
