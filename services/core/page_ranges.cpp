/*
 * Parses page selections and expands them into sorted page lists. parse_page_ranges reads a list
 * or a comma-separated text into unclamped (start, end) pairs. expand_pages reads lists itself and
 * texts through parse_page_ranges, then clamps each pair into 1..page count, or
 * 1..MAX_EXPANDED_PAGE without a positive count. parse_page_number is the number reader behind
 * every text form, and format_pages_preview folds a page list back into runs.
 */
#include "services/core/page_ranges.h"

#include "services/core/text.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <set>

namespace vellora {

namespace {

constexpr long long kHuge = 1000000000000000000LL;  // saturation for absurdly long digit runs

// Coerces one pair member: floats truncate toward zero (2.9 gives 2), booleans count as 1 and 0,
// and strings go through parse_page_number; anything else is null.
std::optional<long long> to_int(const Value& v) {
  if (v.is_number_integer()) return v.get<long long>();
  if (v.is_number_float()) return static_cast<long long>(v.get<double>());
  if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
  if (v.is_string()) return parse_page_number(v.get<std::string>());
  return std::nullopt;
}

bool is_whole(const Value& v) { return v.is_number_integer(); }

// Reversed pairs are swapped, then clamped to 1..count: with count 5, (7, 3) becomes 3..5 and (0,
// 0) adds nothing.
void add_range(std::set<int>& out, long long a, long long b, std::optional<long long> count) {
  if (a > b) std::swap(a, b);
  long long lo = 1, hi = (count && *count > 0) ? *count : MAX_EXPANDED_PAGE;
  a = std::max(a, lo);
  b = std::min(b, hi);
  for (long long p = a; p <= b; ++p) out.insert(static_cast<int>(p));
}

}  // namespace

std::optional<long long> parse_page_number(const std::string& text) {
  std::u32string cps = text::code_points(text::trim(text));
  size_t b = 0, e = cps.size();
  if (b == e) return std::nullopt;
  bool neg = false;
  if (cps[b] == '+' || cps[b] == '-') {
    neg = cps[b] == '-';
    ++b;
  }
  if (b == e) return std::nullopt;
  long long value = 0;
  bool prev_digit = false;
  for (size_t i = b; i < e; ++i) {
    auto c = static_cast<UChar32>(cps[i]);
    if (c == '_') {
      // An underscore must sit between two digits: "1_000" reads 1000, while "_1", "1__0" and "1_"
      // are rejected.
      if (!prev_digit || i + 1 == e) return std::nullopt;
      prev_digit = false;
      continue;
    }
    if (u_charType(c) != U_DECIMAL_DIGIT_NUMBER) return std::nullopt;  // U+FFFD for bad bytes too
    int d = u_charDigitValue(c);
    if (d < 0) return std::nullopt;
    // Once the value reaches kHuge / 10, every further digit pins it at kHuge instead of
    // overflowing.
    value = value >= kHuge / 10 ? kHuge : value * 10 + d;
    prev_digit = true;
  }
  if (!prev_digit) return std::nullopt;
  return neg ? -value : value;
}

std::string value_text(const Value& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_null()) return "None";
  if (v.is_boolean()) return v.get<bool>() ? "True" : "False";
  if (v.is_array()) {
    std::string s = "[";
    for (size_t i = 0; i < v.size(); ++i) {
      if (i) s += ", ";
      // Strings inside a list are quoted in Python style, so ["a", 1] reads ['a', 1].
      s += v[i].is_string() ? "'" + v[i].get<std::string>() + "'" : value_text(v[i]);
    }
    return s + "]";
  }
  return v.dump();
}

std::vector<PageRange> parse_page_ranges(const Value& wanted) {
  std::vector<PageRange> out;
  if (wanted.is_array()) {
    for (const auto& m : wanted) {
      // Pairs need both members convertible or the whole call throws; single members count only
      // when they are integers, so floats, strings and short arrays are skipped.
      if (m.is_array() && m.size() >= 2) {
        auto a = to_int(m[0]), b = to_int(m[1]);
        if (!a || !b) throw std::invalid_argument("page range members must be whole numbers");
        out.emplace_back(*a, *b);
      } else if (is_whole(m)) {
        out.emplace_back(m.get<long long>(), m.get<long long>());
      }
    }
    return out;
  }
  if (wanted.is_null() || (wanted.is_number() && wanted.get<double>() == 0)) return {{1, 1}};
  std::string text = value_text(wanted);
  if (text::trim_ascii(text).empty()) return {{1, 1}};
  text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
  size_t start = 0;
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    start = comma == std::string::npos ? text.size() + 1 : comma + 1;
    if (item.empty()) continue;
    size_t dash = item.find('-');
    if (dash != std::string::npos) {
      // The item splits at its first dash, so "-3" has an empty start and is dropped, and "2--5"
      // reads as 2 to -5, then swapped.
      auto a = parse_page_number(item.substr(0, dash)), b = parse_page_number(item.substr(dash + 1));
      if (!a || !b) continue;
      if (*a > *b) std::swap(*a, *b);
      out.emplace_back(*a, *b);
    } else {
      auto n = parse_page_number(item);
      if (n) out.emplace_back(*n, *n);
    }
  }
  return out;
}

std::vector<int> expand_pages(const Value& wanted, std::optional<long long> page_count) {
  std::set<int> pages;
  auto add_single = [&](long long p) { add_range(pages, p, p, page_count); };
  if (wanted.is_array()) {
    for (const auto& m : wanted) {
      if (is_whole(m)) {
        add_single(m.get<long long>());
      } else if (m.is_array() && m.size() >= 2) {
        auto a = to_int(m[0]), b = to_int(m[1]);
        // Unlike parse_page_ranges, a pair whose members do not convert is skipped here instead of
        // throwing.
        if (a && b) add_range(pages, *a, *b, page_count);
      }
    }
  } else {
    // A null or blank selection expands to nothing, though parse_page_ranges reads it as page 1;
    // the number 0 becomes the text "0", which clamps away.
    std::string text = wanted.is_null() ? "" : text::trim_ascii(value_text(wanted));
    if (text.empty()) return {};
    for (auto [a, b] : parse_page_ranges(Value(text))) add_range(pages, a, b, page_count);
  }
  return {pages.begin(), pages.end()};
}

std::string format_pages_preview(const std::vector<int>& pages, size_t max_show) {
  if (pages.empty()) return "(none)";
  std::set<int> sorted(pages.begin(), pages.end());
  std::vector<std::string> runs;
  auto it = sorted.begin();
  while (it != sorted.end()) {
    int first = *it, last = *it;
    ++it;
    while (it != sorted.end() && *it == last + 1) last = *it++;
    runs.push_back(first == last ? std::to_string(first) : std::to_string(first) + "-" + std::to_string(last));
  }
  std::string out;
  size_t shown = std::min(runs.size(), max_show);
  for (size_t i = 0; i < shown; ++i) out += (i ? ", " : "") + runs[i];
  // Runs beyond max_show are counted, not listed: 14 runs with the default 12 end in ", … (+2
  // more)".
  if (runs.size() > max_show) out += ", \u2026 (+" + std::to_string(runs.size() - max_show) + " more)";
  return out;
}

}  // namespace vellora
