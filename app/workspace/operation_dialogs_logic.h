// What the workspace's three operation dialogs accept, free of Tk: each check reads the dialog's
// fields as typed and answers either the values for the operation, a warning that keeps the dialog
// open, or a yes/no question to ask before accepting.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "services/core/types.h"

namespace vellora::app {

struct DialogVerdict {
  Value value;  // the dialog's answer; null while a warning or question stands
  std::string warn_title, warn_text;        // a warning: the dialog stays open
  std::string confirm_title, confirm_text;  // a question: Yes accepts `value`, No returns to the dialog
  bool warned() const { return !warn_title.empty(); }
  bool needs_confirmation() const { return !confirm_title.empty(); }
};

// A whole number typed in a field (blanks around it allowed); none for anything else.
std::optional<long long> read_whole_number(const std::string& text);

// Delete dialog. `choice` is "current", "range" or "custom". The value is the sorted list of distinct
// pages; a valid choice always comes with the confirmation question.
struct DeleteFields {
  std::string choice = "current";
  std::string from, to, custom;
};
DialogVerdict check_delete_pages(const DeleteFields& f, int current_page, int total);
// "Delete {k} page(s):\n{first 16 pages, …}?"
std::string delete_confirmation_text(const std::vector<int>& pages);

// Insert dialog. `choice` is "before", "after", "start", "end" or "custom". The value is a map with
// "position", "at_page" and, for blank pages, "count"; for a PDF "keep_source_bookmarks" and
// "source_pages" (a list, or null for all pages).
struct InsertFields {
  std::string choice = "after";
  std::string custom_page;
  bool for_blank = false;
  std::string count = "1";
  std::string source_pages;
  bool keep_source_bookmarks = true;
  int source_page_count = 0;
};
DialogVerdict check_insert_options(const InsertFields& f, int current_page, int total);

// Page-number dialog. `choice` is "all", "range" or "custom". The value is a map with "pages" (a list
// or null for all), "start", "format", "position", "font_family", "font_size", "color", "bold",
// "italic".
struct PageNumberFields {
  std::string choice = "all";
  std::string from = "1", to, custom;
  std::string start = "1", format = "numeric", position = "bottom-center", font_family = "helvetica";
  std::string size = "11", color = "#262626";
  bool bold = false, italic = false;
};
DialogVerdict check_page_number_options(const PageNumberFields& f, int total);

// The redaction terms typed in one line: cut at commas, trimmed, empty pieces dropped.
std::vector<std::string> redaction_terms(const std::string& answer);

// The OCR progress shown for one report: fraction (0..0.99) and text.
std::pair<double, std::string> ocr_progress_view(long long step, long long total, const std::string& status,
                                                 const std::string& detail);

// "Inserted {count} blank page(s) at {position}" (+ " page {at_page}" for before / after).
std::string blank_insert_note(long long count, const std::string& position, long long at_page);
// "Inserted {k} page(s) from {name}" with where: " ({position} page {at_page})", " (at start)", " (at end)".
std::string pdf_insert_note(long long inserted, const std::string& name, const std::string& position, long long at_page);
// What a crop did: "Crop applied to {k} of {n} page(s)", or why nothing changed.
std::string crop_note(int changed, int total, double margin);

}  // namespace vellora::app
