/*
 * Checks the bookmark editor's display-free rules: the index file dialog's types must list each
 * index file under the right labels whatever the case of its extension, and the status, page and
 * badge texts must read as written. The helper matches each type's glob patterns with fnmatch and
 * no flags, so letter case counts exactly.
 */
#include "app/editors/bookmarks/bookmarks_logic.h"

#include <fnmatch.h>
#include <gtest/gtest.h>

using namespace vellora::app;

namespace {

// Which types of the index dialog list a file, matched as the Linux file dialog matches: glob
// patterns, letter case exact.
std::vector<std::string> types_listing(const std::string& name) {
  std::vector<std::string> out;
  // Labels are collected in table order, so the expected lists below also fix the order of the
  // dialog's types.
  for (const auto& [label, patterns] : INDEX_FILE_TYPES())
    for (const auto& p : patterns)
      if (fnmatch(p.c_str(), name.c_str(), 0) == 0) {
        out.push_back(label);
        // Stops at the first matching pattern, so a label is listed once even if several of its
        // patterns match.
        break;
      }
  return out;
}

}  // namespace

TEST(BookmarkIndexFileTypes, EveryIndexKindIsListedInEitherCase) {
  using L = std::vector<std::string>;
  struct C {
    std::string name;
    L types;
  };
  const std::vector<C> cases = {
      {"index.pdf", {"Index files", "PDF", "All files"}},
      {"INDEX.PDF", {"Index files", "PDF", "All files"}},
      {"Court Index.DOCX", {"Index files", "Word", "All files"}},
      {"list.docx", {"Index files", "Word", "All files"}},
      {"dates.TXT", {"Index files", "Text", "All files"}},
      {"dates.text", {"Index files", "Text", "All files"}},
      {"notes.MD", {"Index files", "Text", "All files"}},
      {"old.doc", {"All files"}},
      {"INDEX", {"All files"}},  // no extension: still reachable
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(types_listing(c.name), c.types);
  }
  EXPECT_EQ(INDEX_FILE_TYPES().front().first, "Index files");
}

TEST(BookmarkScreenTexts, StatusLinesAndBadge) {
  EXPECT_EQ(page_label_text(3, 12), "Page 3 of 12");
  EXPECT_EQ(page_status_text(4, 0), "Page 4: click to add a bookmark");
  // A nonzero count adds a middle-dot clause; with 0 the line ends after the prompt.
  EXPECT_EQ(page_status_text(4, 2), "Page 4: click to add a bookmark \u00b7 2 already on this page");
  EXPECT_EQ(unsaved_status_text(1), "Unsaved changes \u00b7 1 bookmark(s)");
  EXPECT_EQ(added_status_text("Reply", 7), "Added \u201cReply\u201d \u2192 page 7");
  EXPECT_EQ(removed_status_text("Reply"), "Removed \u201cReply\u201d");
  EXPECT_EQ(detected_status_text(2), "Detected page offset = 2  (PDF page = index page + 2)");
  // Tk 8.6 draws no character outside the Basic Multilingual Plane.
  std::string shown = badge_for_screen("\U0001F516 A \u00b7 B");
  EXPECT_EQ(shown, "\u2691 A \u00b7 B");
  for (unsigned char c : shown) EXPECT_NE(c, 0xF0);  // no four-byte UTF-8 sequence left
}
