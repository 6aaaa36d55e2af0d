// Text utilities for UTF-8 strings: decoding to code points and back, lengths and cuts counted in
// code points, white space (ASCII and Unicode), lower-casing, and PCRE2 regular expressions in UTF +
// UCP mode. No MuPDF here.
//
// Decoding rule, used by every function below: each ill-formed byte sequence (its longest start that
// could still have become a character, as Unicode advises) reads as one U+FFFD. A bad byte never
// swallows the characters after it, and lengths, cuts and decoding always agree on what a
// "code point" is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct pcre2_real_code_8;

namespace vellora::text {

constexpr char32_t REPLACEMENT_CHAR = 0xFFFD;

// ---- UTF-8 ----------------------------------------------------------------------------------

// The code points of UTF-8 text (see the decoding rule above).
std::u32string code_points(std::string_view utf8);
// UTF-8 of one code point appended to `out`; a surrogate or a value above U+10FFFF writes U+FFFD.
void append_utf8(std::string& out, char32_t cp);
// UTF-8 of code points (each as append_utf8 writes it).
std::string to_utf8(std::u32string_view cps);
// The text with each ill-formed sequence replaced by U+FFFD; valid text comes back unchanged.
std::string sanitize_utf8(std::string_view s);
bool is_valid_utf8(std::string_view s);

// ---- Lengths and cuts, in code points ---------------------------------------------------------

// Number of code points.
size_t length(std::string_view utf8);
// Byte offset where code point `index` starts; the text's size when it has fewer code points.
size_t byte_offset(std::string_view utf8, size_t index);
// The first `count` code points (the whole text when shorter). Never ends inside a sequence.
std::string prefix(std::string_view utf8, size_t count);
// `count` code points from code point `start` (clipped to the text).
std::string cut(std::string_view utf8, size_t start, size_t count = std::string::npos);

// ---- White space ------------------------------------------------------------------------------

// ASCII white space: space, \t, \n, \v, \f, \r (the C locale's isspace).
bool is_ascii_space(char c);
// Unicode white space (the White_Space property, which includes no-break spaces) and the information
// separators U+001C..U+001F, which text extraction treats as line breaks.
bool is_space_cp(char32_t cp);

// Without leading and trailing ASCII white space.
std::string trim_ascii(std::string_view s);
// Without leading and trailing white space in the sense of is_space_cp.
std::string trim(std::string_view s);
// Each run of is_space_cp white space becomes one blank; the result is trimmed.
std::string collapse_ws(std::string_view s);

// ---- Case and digits --------------------------------------------------------------------------

// Unicode lower case (ICU, root locale: full mappings, so "İ" becomes two code points).
std::string to_lower(std::string_view s);
// A-Z to a-z; every other byte unchanged.
std::string to_lower_ascii(std::string s);
// Value of the decimal digits of any script in the text (other characters skipped). Saturates far
// above any page number (at about 10^12), so no digit run can overflow.
long long digits_value(std::string_view digits);

// ---- Regular expressions (PCRE2) --------------------------------------------------------------

// One character of a word in any script. PCRE2 10.42's \w leaves out combining marks, which splits
// Devanagari words at every vowel sign and virama; this class keeps them whole.
constexpr std::string_view WORD_CHAR = R"([\p{L}\p{M}\p{N}_])";

// A compiled pattern. Always UTF + UCP: \d is any script's decimal digit, \s any Unicode white space,
// \w a letter, digit or underscore (no combining marks: see WORD_CHAR). JIT-compiled where the machine allows.
//
// Caseless matching follows Unicode case folding: with `caseless`, [a-z] also matches U+212A (Kelvin
// sign) and [A-Z] matches U+017F (long s). Where that matters, compile case-sensitively (the default)
// and spell both cases ([A-Za-z]), or scope a part with (?-i:...).
//
// Offsets are in bytes. Subjects should be valid UTF-8 (see sanitize_utf8): an invalid subject
// matches nothing. A match that exceeds PCRE2's resource limits also counts as no match.
// A Regex is immutable once built and may be shared between threads.
class Regex {
 public:
  struct Options {
    bool caseless = false;
    bool multiline = false;  // ^ and $ at every line
    bool dotall = false;     // . matches \n too
  };

  // One match: group spans into the subject it was found in (which must outlive it).
  struct Match {
    std::vector<std::pair<size_t, size_t>> spans;  // (offset, length); npos offset = group not set
    std::string_view subject;
    size_t groups() const { return spans.size(); }  // group 0 (the whole match) included
    bool has(size_t i) const { return i < spans.size() && spans[i].first != std::string::npos; }
    std::string str(size_t i = 0) const {
      return has(i) ? std::string(subject.substr(spans[i].first, spans[i].second)) : std::string();
    }
    size_t begin(size_t i = 0) const { return spans[i].first; }
    size_t end(size_t i = 0) const { return spans[i].first + spans[i].second; }
  };

  using Replacer = std::function<std::string(const Match&)>;

  // Throws std::invalid_argument naming the pattern and PCRE2's message when it does not compile.
  explicit Regex(std::string_view pattern, bool caseless = false);
  Regex(std::string_view pattern, Options options);
  ~Regex();
  Regex(Regex&& other) noexcept;
  Regex& operator=(Regex&& other) noexcept;
  Regex(const Regex&) = delete;
  Regex& operator=(const Regex&) = delete;

  // Whole subject matches.
  bool full(std::string_view s, Match* m = nullptr) const;
  // First match at or after byte `start`.
  bool search(std::string_view s, Match* m = nullptr, size_t start = 0) const;
  // Every non-overlapping match, left to right; after an empty match the search moves on one code
  // point.
  std::vector<Match> find_all(std::string_view s) const;
  // Each match replaced by `literal` (no group references).
  std::string replace(std::string_view s, std::string_view literal) const;
  // Each match replaced by what `fn` returns for it.
  std::string replace(std::string_view s, const Replacer& fn) const;
  // Pieces between matches; empty matches do not split.
  std::vector<std::string> split(std::string_view s) const;
  // Number of a named group, or -1 when the pattern has none by that name.
  int group_number(std::string_view name) const;

 private:
  bool run(std::string_view s, size_t start, uint32_t options, Match* m) const;
  pcre2_real_code_8* code_ = nullptr;
};

}  // namespace vellora::text
