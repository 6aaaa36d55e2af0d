/*
 * Holds the page manager's pure rules. Typed whole numbers are read with a fallback, the insert
 * choice becomes a position and a 1-based page, a blank count is kept at least 1, the page to show
 * after a range delete is chosen, and a history keeps the newest six notes.
 */
#include "app/editors/page_manager/page_manager_logic.h"

#include <algorithm>

#include "services/core/text.h"

namespace vellora::app {

namespace {
// Accepts only an optional sign followed by 1 to 15 digits, so std::stoll cannot overflow.
// Anything else gives `fallback`: " 12 " gives 12, while "1.5", "-" and "" give the fallback.
long long whole_or(const std::string& text, long long fallback) {
  std::string s = text::trim_ascii(text);
  if (s.empty()) return fallback;
  size_t i = (s[0] == '-' || s[0] == '+') ? 1 : 0;
  if (i >= s.size() || s.size() - i > 15) return fallback;
  for (size_t k = i; k < s.size(); ++k)
    if (s[k] < '0' || s[k] > '9') return fallback;
  return std::stoll(s);
}
}  // namespace

InsertPosition resolve_insert_position(const std::string& choice, int current, int page_count,
                                       const std::string& custom_page) {
  std::string c = text::to_lower_ascii(text::trim_ascii(choice));
  if (c.empty()) c = "after";
  // 1-based number of the current page: current 2 gives page 3. "before" and "after" pass it on,
  // and the page operations decide the side.
  long long here = current + 1;
  if (c == "before") return {"before", here};
  if (c == "after") return {"after", here};
  if (c == "start") return {"start", 1};
  if (c == "end") return {"end", page_count};
  // Any other choice, "custom" included, is read as "before" a typed page. That page is clamped to
  // 1..page_count+1: "9" on a 5-page document becomes before page 6, which is past the end.
  // Unreadable text counts as page 1.
  long long n = whole_or(custom_page, 1);
  return {"before", std::clamp<long long>(n, 1, static_cast<long long>(page_count) + 1)};
}

// "" and "abc" give 1 through the fallback. "-3" gives -3, which max raises to 1.
long long blank_count_from(const std::string& text) { return std::max(1LL, whole_or(text, 1)); }

// Returns a 0-based index. For pages {3,4} and 5 remaining pages: smallest 3, stay 2, min(2, 4) is
// 2, so the page that followed the deleted block is shown. An unknown count of 0 is treated as 1,
// which gives index 0.
int page_after_range_delete(const std::vector<int>& pages, long long result_pages) {
  int smallest = pages.empty() ? 1 : *std::min_element(pages.begin(), pages.end());
  long long remaining = result_pages > 0 ? result_pages : 1;
  long long stay = std::max(0, smallest - 1);
  stay = std::min(stay, remaining - 1);
  return static_cast<int>(std::max(0LL, stay));
}

void PageHistory::add(const std::string& note) {
  if (note.empty()) return;
  notes_.push_back(note);
  // Only the newest six notes are kept. Older ones are erased from the front, so the order stays
  // oldest first.
  if (notes_.size() > 6) notes_.erase(notes_.begin(), notes_.end() - 6);
}

std::string PageHistory::line() const {
  std::string out;
  for (size_t i = 0; i < notes_.size(); ++i) out += (i ? "  \u00b7  " : "") + notes_[i];
  return out;
}

}  // namespace vellora::app
