// The page manager's rules, free of Tk: where an insert goes, how many blank pages a typed count
// means, the short history of operations, and the page to stay on after a delete.
#pragma once

#include <string>
#include <vector>

namespace vellora::app {

struct InsertPosition {
  std::string position;  // passed to the page operations: "before", "after", "start", "end"
  long long at_page = 1;
};
// `choice` as the radio buttons hold it (trimmed, lower-cased; empty counts as "after"); `current`
// 0-based; `custom_page` as typed.
InsertPosition resolve_insert_position(const std::string& choice, int current, int page_count,
                                       const std::string& custom_page);
// The typed count: empty or unreadable text gives 1, and never less than 1.
long long blank_count_from(const std::string& text);
// The page to show after deleting `pages` (1-based, sorted) from a document that now has
// `result_pages` pages (0 when unknown).
int page_after_range_delete(const std::vector<int>& pages, long long result_pages);

// The newest six operation notes, oldest first.
class PageHistory {
 public:
  void add(const std::string& note);
  const std::vector<std::string>& notes() const { return notes_; }
  // The notes joined by "  ·  ".
  std::string line() const;

 private:
  std::vector<std::string> notes_;
};

}  // namespace vellora::app
