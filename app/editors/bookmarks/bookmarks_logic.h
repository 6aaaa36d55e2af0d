// The bookmark editor's screen texts and choices, free of Tk: the file types of the index dialog,
// the page label, and the status lines.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace vellora::app {

// (label, patterns) as the Linux file dialog takes them. Its patterns match letter case exactly, so
// each extension is offered in lower and upper case ("*.pdf *.PDF").
using IndexFileTypes = std::vector<std::pair<std::string, std::vector<std::string>>>;
const IndexFileTypes& INDEX_FILE_TYPES();
// "*.ext" and "*.EXT" for each extension given without its dot.
std::vector<std::string> any_case_patterns(const std::vector<std::string>& extensions);

std::string page_label_text(int page, int page_count);                 // "Page {i} of {n}"
std::string page_status_text(int page, int rows_on_page);             // "Page {i}: click to add a bookmark..."
std::string unsaved_status_text(size_t rows);                          // "Unsaved changes · {k} bookmark(s)"
std::string added_status_text(const std::string& name, int page);      // "Added “{name}” → page {page}"
std::string removed_status_text(const std::string& title);             // "Removed “{title}”"
std::string detected_status_text(long long offset);                    // "Detected page offset = ..."

// The badge text as the screen can draw it: the bookmark sign lies outside the characters Tk 8.6
// draws, so a flag stands in for it.
std::string badge_for_screen(const std::string& badge);

}  // namespace vellora::app
