/*
 * Turns numbers into page labels and size texts; format_page_number adds the start to the 0-based
 * index and picks Roman, alphabetic or decimal form from the format name.
 */
#include "services/core/number_text.h"

#include <cstdio>
#include <utility>

namespace vellora {

std::string roman_numeral(long long n) {
  static const std::pair<int, const char*> table[] = {{1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"},
                                                      {100, "c"},  {90, "xc"},  {50, "l"},  {40, "xl"},
                                                      {10, "x"},   {9, "ix"},   {5, "v"},   {4, "iv"},
                                                      {1, "i"}};
  std::string out;
  // Greedy over the table from the largest value down, subtractive pairs included: 1994 takes m,
  // cm, xc and iv to give mcmxciv, while n ≤ 0 passes every loop untouched.
  for (auto [v, s] : table)
    while (n >= v) {
      out += s;
      n -= v;
    }
  return out;
}

std::string format_page_number(long long index, const std::string& fmt, long long start) {
  long long n = start + index;
  if (fmt == "roman") return roman_numeral(n);
  if (fmt == "alpha") {
    // Wraps every 26 and keeps zero and negatives in range: n = 27 gives 'a', n = 0 gives 'z'.
    long long m = ((n - 1) % 26 + 26) % 26;
    return std::string(1, static_cast<char>('a' + m));
  }
  return std::to_string(n);
}

std::string format_size(long long n) {
  char buf[64];
  if (n < 1024) return std::to_string(n) + " B";
  if (n < 1048576) {
    std::snprintf(buf, sizeof buf, "%.1f KB", static_cast<double>(n) / 1024.0);
    return buf;
  }
  std::snprintf(buf, sizeof buf, "%.2f MB", static_cast<double>(n) / 1048576.0);
  return buf;
}

}  // namespace vellora
