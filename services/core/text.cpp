// UTF-8 handling and PCRE2 matching for the text utilities. decode_step is the single decoder:
// next_cp maps its failures to U+FFFD for counting, cutting and trimming, while sanitize_utf8 and
// is_valid_utf8 use it directly. Regex owns one compiled pattern; each match makes its own match
// data and uses a per-thread JIT stack, and find_all is the loop replace and split are built on.
// The code unit width is set before pcre2.h is included, as that header requires.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "services/core/text.h"

#include <pcre2.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <stdexcept>

namespace vellora::text {

namespace {

// What decode_step returns for an ill-formed sequence (beyond Unicode, so never a real character).
constexpr char32_t BAD = 0x110000;

// One decoding step at byte `i` of `s`: returns the code point, or BAD for an ill-formed sequence,
// and moves `i` past it. An ill-formed sequence ends at the first byte that cannot continue it.
char32_t decode_step(std::string_view s, size_t& i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char b = byte(i);
  if (b < 0x80) {
    ++i;
    return b;
  }
  int need = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  char32_t cp = 0;
  // Each lead byte fixes how many continuation bytes follow and, for E0, ED, F0 and F4, a narrower
  // second-byte range ruling out overlong forms, surrogates and values above U+10FFFF; C0, C1,
  // F5..FF and stray continuation bytes leave need at 0.
  if (b >= 0xC2 && b <= 0xDF) need = 1, cp = b & 0x1F;
  else if (b == 0xE0) need = 2, lo = 0xA0, cp = b & 0x0F;
  else if (b == 0xED) need = 2, hi = 0x9F, cp = b & 0x0F;  // no surrogates
  else if (b >= 0xE1 && b <= 0xEF) need = 2, cp = b & 0x0F;
  else if (b == 0xF0) need = 3, lo = 0x90, cp = b & 0x07;
  else if (b == 0xF4) need = 3, hi = 0x8F, cp = b & 0x07;  // nothing above U+10FFFF
  else if (b >= 0xF1 && b <= 0xF3) need = 3, cp = b & 0x07;
  ++i;
  // A byte that cannot start a sequence is a bad sequence of its own, already consumed.
  if (need == 0) return BAD;
  for (int k = 0; k < need; ++k) {
    unsigned char l = k == 0 ? lo : 0x80, h = k == 0 ? hi : 0xBF;
    // A failing byte is not consumed, so it starts the next step: E2 82 41 gives one BAD for E2
    // 82, then 'A'.
    if (i >= s.size() || byte(i) < l || byte(i) > h) return BAD;
    // Example: C3 A9 gives (0x03 << 6) | 0x29 = U+00E9.
    cp = (cp << 6) | (byte(i) & 0x3F);
    ++i;
  }
  return cp;
}

char32_t next_cp(std::string_view s, size_t& i) {
  char32_t c = decode_step(s, i);
  return c == BAD ? REPLACEMENT_CHAR : c;
}

bool is_ascii_upper(char c) { return c >= 'A' && c <= 'Z'; }

}  // namespace

// ---- UTF-8 ----------------------------------------------------------------------------------

std::u32string code_points(std::string_view utf8) {
  std::u32string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) out.push_back(next_cp(utf8, i));
  return out;
}

void append_utf8(std::string& out, char32_t c) {
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = REPLACEMENT_CHAR;
  // Lengths of 1 to 4 bytes follow the value ranges below 0x80, 0x800 and 0x10000; the replacement
  // above keeps the 4-byte branch under U+110000.
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string to_utf8(std::u32string_view cps) {
  std::string out;
  out.reserve(cps.size());
  for (char32_t c : cps) append_utf8(out, c);
  return out;
}

std::string sanitize_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    size_t start = i;
    // Valid sequences are copied byte for byte, so valid input comes back unchanged; each bad one
    // becomes the three bytes of U+FFFD.
    if (decode_step(s, i) == BAD)
      append_utf8(out, REPLACEMENT_CHAR);
    else
      out.append(s, start, i - start);
  }
  return out;
}

bool is_valid_utf8(std::string_view s) {
  for (size_t i = 0; i < s.size();)
    if (decode_step(s, i) == BAD) return false;
  return true;
}

// ---- Lengths and cuts -------------------------------------------------------------------------

size_t length(std::string_view utf8) {
  size_t n = 0;
  for (size_t i = 0; i < utf8.size(); ++n) next_cp(utf8, i);
  return n;
}

size_t byte_offset(std::string_view utf8, size_t index) {
  size_t i = 0;
  for (size_t k = 0; k < index && i < utf8.size(); ++k) next_cp(utf8, i);
  return i;
}

std::string prefix(std::string_view utf8, size_t count) {
  return std::string(utf8.substr(0, byte_offset(utf8, count)));
}

std::string cut(std::string_view utf8, size_t start, size_t count) {
  size_t b = byte_offset(utf8, start);
  std::string_view rest = utf8.substr(b);
  // The count is measured from the start's offset; the default npos count takes the rest, because
  // byte_offset stops at the end.
  return std::string(rest.substr(0, byte_offset(rest, count)));
}

// ---- White space ------------------------------------------------------------------------------

bool is_ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool is_space_cp(char32_t cp) {
  // U+001C..U+001F are checked separately because they lack the White_Space property, and the
  // range check keeps values above U+10FFFF away from ICU.
  return (cp >= 0x1C && cp <= 0x1F) || (cp <= 0x10FFFF && u_isUWhiteSpace(static_cast<UChar32>(cp)));
}

std::string trim_ascii(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && is_ascii_space(s[b])) ++b;
  while (e > b && is_ascii_space(s[e - 1])) --e;
  return std::string(s.substr(b, e - b));
}

std::string trim(std::string_view s) {
  // Byte offsets of the first and past the last non-space code point.
  size_t b = s.size(), e = 0;
  for (size_t i = 0; i < s.size();) {
    size_t start = i;
    if (is_space_cp(next_cp(s, i))) continue;
    // b is set only at the first non-space and e after every non-space; when there is none, b
    // stays at the size, e at 0, and the result is empty.
    if (b == s.size()) b = start;
    e = i;
  }
  return b < e ? std::string(s.substr(b, e - b)) : std::string();
}

std::string collapse_ws(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  bool pending = false;
  for (size_t i = 0; i < s.size();) {
    size_t start = i;
    if (is_space_cp(next_cp(s, i))) {
      // A blank is only pending once something was written and only emitted before the next
      // non-space, so leading and trailing spaces vanish: "  a \t b  " becomes "a b".
      pending = !out.empty();
      continue;
    }
    if (pending) out += ' ';
    pending = false;
    out.append(s, start, i - start);
  }
  return out;
}

// ---- Case and digits --------------------------------------------------------------------------

std::string to_lower(std::string_view s) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

std::string to_lower_ascii(std::string s) {
  for (char& c : s)
    if (is_ascii_upper(c)) c = static_cast<char>(c - 'A' + 'a');
  return s;
}

long long digits_value(std::string_view digits) {
  long long v = 0;
  // Characters without a digit value are skipped and the value pins at the cap: "1a2" gives 12.
  const long long cap = 1000000000000LL;
  for (size_t i = 0; i < digits.size();) {
    int32_t d = u_charDigitValue(static_cast<UChar32>(next_cp(digits, i)));
    if (d < 0) continue;
    v = v >= cap ? cap : v * 10 + d;
  }
  return v;
}

// ---- Regex ------------------------------------------------------------------------------------

namespace {

// Per-thread JIT stack and match context: the default 32 KiB JIT stack runs out on long court texts.
struct MatchSetup {
  pcre2_match_context* context = nullptr;
  pcre2_jit_stack* stack = nullptr;
  MatchSetup() {
    context = pcre2_match_context_create(nullptr);
    // The JIT stack starts at 32 KiB and may grow to 16 MiB; if either allocation fails, no stack
    // is assigned and PCRE2's default JIT stack is used.
    stack = pcre2_jit_stack_create(32 * 1024, 16 * 1024 * 1024, nullptr);
    if (context && stack) pcre2_jit_stack_assign(context, nullptr, stack);
  }
  ~MatchSetup() {
    pcre2_jit_stack_free(stack);
    pcre2_match_context_free(context);
  }
};

pcre2_match_context* match_context() {
  // thread_local gives every thread its own JIT stack, which PCRE2 does not let concurrent matches
  // share; this is what lets one Regex serve several threads.
  thread_local MatchSetup setup;
  return setup.context;
}

// Moves past one code point of valid UTF-8 (or one byte at the end).
size_t step_code_point(std::string_view s, size_t pos) {
  ++pos;
  while (pos < s.size() && (static_cast<unsigned char>(s[pos]) & 0xC0) == 0x80) ++pos;
  return pos;
}

}  // namespace

Regex::Regex(std::string_view pattern, bool caseless) : Regex(pattern, Options{caseless, false, false}) {}

Regex::Regex(std::string_view pattern, Options options) {
  int err = 0;
  PCRE2_SIZE off = 0;
  uint32_t opts = PCRE2_UTF | PCRE2_UCP;
  if (options.caseless) opts |= PCRE2_CASELESS;
  if (options.multiline) opts |= PCRE2_MULTILINE;
  if (options.dotall) opts |= PCRE2_DOTALL;
  // The pattern length is passed explicitly, so the view need not be null-terminated.
  code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), opts, &err, &off, nullptr);
  if (!code_) {
    PCRE2_UCHAR msg[256];
    pcre2_get_error_message(err, msg, sizeof msg);
    throw std::invalid_argument("bad pattern " + std::string(pattern) + " at offset " + std::to_string(off) + ": " +
                                reinterpret_cast<char*>(msg));
  }
  // Without JIT (an unsupported machine) PCRE2 interprets the pattern: slower, same results, so a
  // failed JIT compile is not an error.
  pcre2_jit_compile(code_, PCRE2_JIT_COMPLETE);
}

Regex::~Regex() { pcre2_code_free(code_); }

// The moved-from object keeps a null pattern: destroying it frees nothing, and using it makes run
// throw.
Regex::Regex(Regex&& other) noexcept : code_(std::exchange(other.code_, nullptr)) {}

Regex& Regex::operator=(Regex&& other) noexcept {
  if (this != &other) {
    pcre2_code_free(code_);
    code_ = std::exchange(other.code_, nullptr);
  }
  return *this;
}

bool Regex::run(std::string_view s, size_t start, uint32_t options, Match* m) const {
  if (!code_) throw std::logic_error("Regex used after being moved from");
  // Match data is made per call and freed on both paths, so concurrent calls on one Regex share
  // nothing mutable.
  pcre2_match_data* md = pcre2_match_data_create_from_pattern(code_, nullptr);
  if (!md) throw std::bad_alloc();
  // An empty view may have a null data pointer, which PCRE2 rejects.
  const char* data = s.empty() ? "" : s.data();
  int rc = pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(data), s.size(), start, options, md, match_context());
  // No match, invalid UTF-8 or a resource limit: all read as no match (see the header).
  if (rc < 0) {
    pcre2_match_data_free(md);
    return false;
  }
  if (m) {
    uint32_t pairs = pcre2_get_ovector_count(md);
    PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
    m->subject = s;
    m->spans.clear();
    for (uint32_t i = 0; i < pairs; ++i) {
      // Groups past the highest one set are reported unset: (a)|(b) on "a" returns rc 2, so group
      // 2 gets an npos span.
      if (ov[2 * i] == PCRE2_UNSET || (rc > 0 && static_cast<int>(i) >= rc))
        m->spans.emplace_back(std::string::npos, 0);
      else
        m->spans.emplace_back(ov[2 * i], ov[2 * i + 1] - ov[2 * i]);
    }
  }
  pcre2_match_data_free(md);
  return true;
}

bool Regex::full(std::string_view s, Match* m) const { return run(s, 0, PCRE2_ANCHORED | PCRE2_ENDANCHORED, m); }

bool Regex::search(std::string_view s, Match* m, size_t start) const {
  if (start > s.size()) return false;
  return run(s, start, 0, m);
}

std::vector<Regex::Match> Regex::find_all(std::string_view s) const {
  std::vector<Match> out;
  // One UTF check for the whole subject, not one per match.
  if (!is_valid_utf8(s)) return out;
  size_t pos = 0;
  while (pos <= s.size()) {
    Match m;
    // The subject was validated above, so PCRE2 skips its own check on each call.
    if (!run(s, pos, PCRE2_NO_UTF_CHECK, &m)) break;
    // Example: x* on "ab" finds empty matches at 0, 1 and 2, the last one ending the loop at the
    // end of the subject.
    size_t b = m.begin(), e = m.end();
    out.push_back(std::move(m));
    if (e == b) {
      // Step over one code point so an empty match cannot repeat.
      if (e >= s.size()) break;
      pos = step_code_point(s, e);
    } else {
      pos = e;
    }
  }
  return out;
}

std::string Regex::replace(std::string_view s, std::string_view literal) const {
  return replace(s, [&](const Match&) { return std::string(literal); });
}

std::string Regex::replace(std::string_view s, const Replacer& fn) const {
  std::string out;
  size_t last = 0;
  for (const auto& m : find_all(s)) {
    // Copies the text between matches and each replacement in order; an invalid subject has no
    // matches and comes back unchanged.
    out.append(s, last, m.begin() - last);
    out += fn(m);
    last = m.end();
  }
  out.append(s, last, std::string::npos);
  return out;
}

std::vector<std::string> Regex::split(std::string_view s) const {
  std::vector<std::string> out;
  size_t last = 0;
  for (const auto& m : find_all(s)) {
    // Empty matches are skipped without moving last, and the piece after the last match is always
    // added: "," on "a,,b" gives "a", "", "b", and on "" one empty piece.
    if (m.end() == m.begin()) continue;
    out.emplace_back(s.substr(last, m.begin() - last));
    last = m.end();
  }
  out.emplace_back(s.substr(last));
  return out;
}

int Regex::group_number(std::string_view name) const {
  // Copied to get the terminating null the PCRE2 call needs; every negative result, such as an
  // unknown name, becomes -1.
  std::string n(name);
  int rc = pcre2_substring_number_from_name(code_, reinterpret_cast<PCRE2_SPTR>(n.c_str()));
  return rc < 0 ? -1 : rc;
}

}  // namespace vellora::text
