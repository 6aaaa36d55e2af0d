// Numbers as texts: page labels and file sizes.
#pragma once

#include <string>

namespace vellora {

// Lower-case Roman numeral; empty for zero and negative numbers.
std::string roman_numeral(long long n);
// Label of the page at 0-based `index` when numbering starts at `start`: fmt "roman" (i, ii...),
// "alpha" (a..z, then again), anything else decimal.
std::string format_page_number(long long index, const std::string& fmt, long long start);
// "{n} B", "{x.x} KB", "{x.xx} MB" (1024-based).
std::string format_size(long long n);

}  // namespace vellora
