// Court papers made in code for the AI summary suites: a status report, a civil writ petition, a scan
// without text and a long Hindi-heavy paper. Text is drawn as real text (Helvetica for Latin, MuPDF's
// Noto Devanagari for Hindi), wrapped to the page, so extraction reads it back as a reader would.
#pragma once

#include <string>
#include <vector>

#include "services/core/types.h"

namespace vellora::fixtures {

struct PaperLine {
  std::string text;        // wrapped to the page width
  float size = 11;         // font size in points
  bool gap_before = false;  // a blank line's worth of space above
};

struct PaperOptions {
  std::string title;  // metadata title; empty: none
};

// Pages of lines; Devanagari lines are drawn in a Devanagari font.
Bytes court_paper_pdf(const std::vector<std::vector<PaperLine>>& pages, const PaperOptions& options = {});

// A status report in W.P.(Crl.) 123/2022 with FIR, sections, police station, facts, findings, a Hindi
// paragraph and a signature block.
Bytes status_report_pdf();
// A civil writ petition "W.P. (C) 567/2020": no FIR, no code, not a status report.
Bytes civil_petition_pdf();
// Two scanned pages with no text layer.
Bytes scanned_paper_pdf();
// `pages` pages, most of each in Hindi, with the status report's English passages in between.
Bytes hindi_heavy_pdf(int pages = 80);

}  // namespace vellora::fixtures
