/*
 * Turns the raw text of the workspace dialogs' fields into a DialogVerdict: a value for the
 * operation, a warning that keeps the dialog open, or a value together with a question to ask
 * first. Every number typed in a field goes through read_whole_number. Page lists are clamped to
 * 1..total or expanded with expand_pages, and then deduplicated where needed. The file also builds
 * the short status texts shown after an insert, a crop, a redaction prompt or an OCR progress
 * report.
 */
#include "app/workspace/operation_dialogs_logic.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "services/core/page_ranges.h"
#include "services/core/text.h"

namespace vellora::app {

namespace {

// A verdict carrying only a warning; its value stays unset, so the dialog remains open.
DialogVerdict warn(const std::string& title, const std::string& text) {
  DialogVerdict v;
  v.warn_title = title;
  v.warn_text = text;
  return v;
}

// Whole values print without a decimal point, for example 12.0 gives "12". Other values have the
// trailing zeros of std::to_string's six decimals removed, for example 2.5 gives "2.5".
std::string number_text(double v) {
  if (std::floor(v) == v && std::abs(v) < 1e15) return std::to_string(static_cast<long long>(v));
  std::string s = std::to_string(v);
  while (!s.empty() && s.back() == '0') s.pop_back();
  return s;
}

}  // namespace

std::optional<long long> read_whole_number(const std::string& text) {
  std::string s = text::trim_ascii(text);
  size_t i = (!s.empty() && (s[0] == '+' || s[0] == '-')) ? 1 : 0;
  // An optional sign followed by 1 to 15 digits only, which keeps std::stoll well inside the range
  // of long long. A lone "+" or "-", or an empty string, gives none.
  if (i >= s.size() || s.size() - i > 15) return std::nullopt;
  for (size_t k = i; k < s.size(); ++k)
    if (s[k] < '0' || s[k] > '9') return std::nullopt;
  return std::stoll(s);
}

std::string delete_confirmation_text(const std::vector<int>& pages) {
  std::string preview;
  // Lists at most the first 16 pages and adds an ellipsis when there are more.
  for (size_t i = 0; i < pages.size() && i < 16; ++i) preview += (i ? ", " : "") + std::to_string(pages[i]);
  if (pages.size() > 16) preview += "\u2026";
  return "Delete " + std::to_string(pages.size()) + " page(s):\n" + preview + "?";
}

DialogVerdict check_delete_pages(const DeleteFields& f, int cur, int total) {
  std::vector<int> pages;
  if (f.choice == "range") {
    std::string from_t = text::trim_ascii(f.from), to_t = text::trim_ascii(f.to);
    // An empty From counts as page 1, and an empty To repeats From, so only From "7" selects page
    // 7 alone.
    std::optional<long long> a = from_t.empty() ? std::optional<long long>(1) : read_whole_number(from_t);
    std::optional<long long> b = to_t.empty() ? a : read_whole_number(to_t);
    if (!a || !b) return warn("Invalid range", "Enter valid From / To page numbers.");
    // Reversed bounds are swapped and both are clamped to 1..total. With From "5", To "3" and
    // total 10, this gives pages 3, 4 and 5; From "8", To "40" gives 8 to 10.
    long long lo = std::max(1LL, std::min(*a, *b)), hi = std::max(1LL, std::max(*a, *b));
    lo = std::clamp<long long>(lo, 1, total);
    hi = std::clamp<long long>(hi, 1, total);
    for (long long p = lo; p <= hi; ++p) pages.push_back(static_cast<int>(p));
  } else if (f.choice == "custom") {
    pages = expand_pages(Value(f.custom), total);
    if (pages.empty()) return warn("Invalid pages", "Enter pages to delete.\nExamples: 2  \u00b7  1,3,5  \u00b7  2-4");
  } else {
    pages = {cur};
  }
  // The std::set drops duplicates and out-of-range pages from the custom list and the current
  // page, and leaves the list sorted.
  std::set<int> distinct;
  for (int p : pages)
    if (p >= 1 && p <= total) distinct.insert(p);
  pages.assign(distinct.begin(), distinct.end());
  if (pages.empty()) return warn("Nothing to delete", "No valid pages selected.");
  // Deleting every page is refused, so a one-page document can never pass this check.
  if (static_cast<int>(pages.size()) >= total) return warn("Cannot delete all", "Keep at least one page.");
  DialogVerdict v;
  v.value = pages;
  v.confirm_title = "Confirm delete";
  v.confirm_text = delete_confirmation_text(pages);
  return v;
}

DialogVerdict check_insert_options(const InsertFields& f, int cur, int total) {
  std::string position;
  // "after" and "before" use the current page. "start" and "end" pin the position to 1 or total.
  long long at = cur;
  if (f.choice == "before") {
    position = "before";
  } else if (f.choice == "start") {
    position = "start";
    at = 1;
  } else if (f.choice == "end") {
    position = "end";
    at = total;
  } else if (f.choice == "custom") {
    std::string t = text::trim_ascii(f.custom_page);
    std::optional<long long> n = t.empty() ? std::optional<long long>(1) : read_whole_number(t);
    if (!n) return warn("Invalid page", "Enter a valid page number (1-based).");
    position = "before";
    // A custom page is always inserted before that page and may be total + 1. With 10 pages, a
    // typed 15 becomes before page 11, and 0 or a negative number becomes before page 1.
    at = std::clamp<long long>(*n, 1, static_cast<long long>(total) + 1);
  } else {
    position = "after";
  }
  Value out = Value::object();
  out["position"] = position;
  out["at_page"] = at;
  DialogVerdict v;
  if (f.for_blank) {
    std::string t = text::trim_ascii(f.count);
    // An empty count means 1. Zero or a negative count warns, and more than 100 still yields a
    // value but asks for confirmation first.
    std::optional<long long> count = t.empty() ? std::optional<long long>(1) : read_whole_number(t);
    if (!count) return warn("Invalid count", "Enter a valid page count.");
    if (*count < 1) return warn("Invalid count", "Count must be at least 1.");
    out["count"] = *count;
    if (*count > 100) {
      v.confirm_title = "Many blank pages";
      v.confirm_text = "Insert " + std::to_string(*count) + " blank pages?";
    }
  } else {
    out["keep_source_bookmarks"] = f.keep_source_bookmarks;
    std::string t = text::trim_ascii(f.source_pages);
    if (t.empty()) {
      // A null source_pages stands for all pages of the source.
      out["source_pages"] = nullptr;
    } else {
      std::optional<long long> count;
      // Source pages are bounded by the source's page count only when that count is known (above
      // 0); otherwise no count is passed to expand_pages.
      if (f.source_page_count > 0) count = f.source_page_count;
      std::vector<int> pages = expand_pages(Value(t), count);
      if (pages.empty())
        return warn("Invalid pages", "No valid source pages selected.\nExamples: 1-3  \u00b7  2,5  \u00b7  1");
      out["source_pages"] = pages;
    }
  }
  v.value = out;
  return v;
}

DialogVerdict check_page_number_options(const PageNumberFields& f, int total) {
  Value out = Value::object();
  if (f.choice == "range") {
    std::string a_t = text::trim_ascii(f.from), b_t = text::trim_ascii(f.to);
    std::optional<long long> a = a_t.empty() ? std::optional<long long>(1) : read_whole_number(a_t);
    // Unlike delete, an empty To here means the last page, so an empty range numbers from From to
    // the end.
    std::optional<long long> b = b_t.empty() ? std::optional<long long>(total) : read_whole_number(b_t);
    if (!a || !b) return warn("Invalid range", "Enter valid From / To pages.");
    long long lo = std::max(1LL, std::min(*a, *b)), hi = std::max(1LL, std::max(*a, *b));
    lo = std::clamp<long long>(lo, 1, total);
    hi = std::clamp<long long>(hi, 1, total);
    std::vector<int> pages;
    for (long long p = lo; p <= hi; ++p) pages.push_back(static_cast<int>(p));
    out["pages"] = pages;
  } else if (f.choice == "custom") {
    std::vector<int> pages = expand_pages(Value(f.custom), total);
    if (pages.empty()) return warn("Invalid pages", "Enter pages to number.\nExamples: 1-10  \u00b7  2,4,6");
    out["pages"] = pages;
  } else {
    // Null pages means "all" (the default choice).
    out["pages"] = nullptr;
  }
  std::string st = text::trim_ascii(f.start);
  std::optional<long long> start = st.empty() ? std::optional<long long>(1) : read_whole_number(st);
  if (!start) return warn("Invalid start", "Start number must be an integer.");
  // The start is floored at 1, and the font size below falls back to 11 when empty and is clamped
  // to 6..72. A typed 100 gives 72.
  out["start"] = std::max(1LL, *start);
  out["format"] = text::trim_ascii(f.format);
  out["position"] = text::trim_ascii(f.position);
  out["font_family"] = text::trim_ascii(f.font_family);
  std::string sz = text::trim_ascii(f.size);
  std::optional<long long> size = sz.empty() ? std::optional<long long>(11) : read_whole_number(sz);
  if (!size) return warn("Invalid size", "Font size must be an integer.");
  out["font_size"] = std::clamp<long long>(*size, 6, 72);
  std::string colour = text::trim_ascii(f.color);
  if (colour.empty()) colour = "#262626";
  // A colour typed without '#' gets one added, so "ff0000" becomes "#ff0000".
  if (colour[0] != '#') colour = "#" + colour;
  out["color"] = colour;
  out["bold"] = f.bold;
  out["italic"] = f.italic;
  DialogVerdict v;
  v.value = out;
  return v;
}

std::vector<std::string> redaction_terms(const std::string& answer) {
  std::vector<std::string> out;
  size_t start = 0;
  // The "<=" lets a trailing comma produce one last empty piece, which is then dropped. "a, ,b,"
  // gives {"a", "b"}.
  while (start <= answer.size()) {
    size_t comma = answer.find(',', start);
    std::string piece = text::trim_ascii(answer.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (!piece.empty()) out.push_back(piece);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

std::pair<double, std::string> ocr_progress_view(long long step, long long total, const std::string& status,
                                                 const std::string& detail) {
  // A total of 0 or less is treated as 1 to avoid dividing by zero. The fraction is capped at
  // 0.99, so a report never shows a full bar. Step 5 of 10 gives 0.5 and "status (5/10)" unless a
  // detail text replaces it.
  long long t = std::max(1LL, total);
  double f = std::clamp(static_cast<double>(step) / static_cast<double>(t), 0.0, 0.99);
  std::string text = detail.empty() ? status + " (" + std::to_string(step) + "/" + std::to_string(t) + ")" : detail;
  return {f, text};
}

std::string blank_insert_note(long long count, const std::string& position, long long at_page) {
  std::string s = "Inserted " + std::to_string(count) + " blank page(s) at " + position;
  // Only relative positions name a page; "start" and "end" stand alone.
  if (position == "before" || position == "after") s += " page " + std::to_string(at_page);
  return s;
}

std::string pdf_insert_note(long long inserted, const std::string& name, const std::string& position, long long at_page) {
  std::string s = "Inserted " + std::to_string(inserted) + " page(s) from " + name;
  if (position == "before" || position == "after") s += " (" + position + " page " + std::to_string(at_page) + ")";
  else if (position == "start") s += " (at start)";
  else if (position == "end") s += " (at end)";
  return s;
}

std::string crop_note(int changed, int total, double margin) {
  // Zero changed pages explains the margin instead of reporting "0 of n".
  if (changed == 0)
    return "Crop: no page changed \u2014 a margin of " + number_text(margin) +
           " pt would leave the pages under 36 points (or is 0); try a smaller margin";
  return "Crop applied to " + std::to_string(changed) + " of " + std::to_string(total) + " page(s)";
}

}  // namespace vellora::app
