/*
 * Cleans OCR text from court papers and splits it up for the summariser. _repair_ocr_text runs a
 * fixed pipeline: it maps characters, joins wrapped lines and adds spaces at letter/digit and case
 * changes. It then applies the glue-phrase table in three passes, splits long letter runs with a
 * dictionary, and tidies punctuation and blank lines. _prefer_substantive_sections then drops
 * boilerplate lines and, when a heading such as "Facts" or "Status report" starts a long enough
 * section, keeps a short head plus that section; _prepare_text_for_summary runs the two in that
 * order. The sentence, paragraph, word-count and legal-term helpers feed scoring elsewhere.
 * Compiled pattern tables are built once, in function-local statics.
 */
#include "services/ai/text_prep.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "services/ai/patterns.h"
#include "services/core/text.h"

namespace vellora::ai {

using text::Regex;

// Does nothing without a callback; any exception the callback throws is swallowed.
void _progress(const ProgressCb& cb, int percent, const std::string& message) {
  if (!cb) return;
  try {
    cb(percent, message);
  } catch (...) {
    // a failing progress display never stops a summary
  }
}

// Each row holds a pattern fragment and its replacement, plus an optional third flag that, when
// false, drops the trailing WB_R. Rows whose replacement equals the phrase still rewrite the
// matched text to the listed casing, because matching is caseless. Within each pass the rows run
// from top to bottom.
const std::vector<GluePhrase>& _GLUE_PHRASES() {
  static const std::vector<GluePhrase> rows = {
      // a word glued to "the"
      {"inthe", "in the"}, {"ofthe", "of the"}, {"tothe", "to the"}, {"onthe", "on the"},
      {"forthe", "for the"}, {"fromthe", "from the"}, {"bythe", "by the"}, {"andthe", "and the"},
      {"withthe", "with the"}, {"asthe", "as the"}, {"thatthe", "that the"}, {"thanthe", "than the"},
      {"intothe", "into the"}, {"underthe", "under the"}, {"overthe", "over the"}, {"aboutthe", "about the"},
      {"beforethe", "before the"}, {"afterthe", "after the"}, {"againstthe", "against the"},
      {"duringthe", "during the"}, {"withoutthe", "without the"}, {"withinthe", "within the"},
      {"amongo?the", "among the"},
      {"out of the", "out of the"}, {"outofthe", "out of the"}, {"asper", "as per"}, {"asunder", "as under"},
      {"i\\.?e\\.?", "i.e."}, {"e\\.?g\\.?", "e.g."},
      {"hasbeen", "has been"}, {"havebeen", "have been"}, {"hadbeen", "had been"}, {"wasbeen", "has been"},
      // an auxiliary glued to "not"
      {"couldnot", "could not"}, {"didnot", "did not"}, {"doesnot", "does not"}, {"wasnot", "was not"},
      {"werenot", "were not"}, {"isnot", "is not"}, {"arenot", "are not"}, {"willnot", "will not"},
      {"wouldnot", "would not"}, {"shallnot", "shall not"}, {"shouldnot", "should not"}, {"cannot", "cannot"},
      {"hasnot", "has not"}, {"havenot", "have not"}, {"hadnot", "had not"},
      // court-paper phrases
      {"mostrespectfully", "most respectfully"}, {"brief facts of the case", "brief facts of the case"},
      {"statusreport", "status report"}, {"highcourt", "high court"}, {"trialcourt", "trial court"},
      {"hon'?ble", "Hon'ble"}, {"newdelhi", "New Delhi"}, {"govt\\.? ?of ?nct", "Govt. of NCT"},
      {"economicoffences?", "Economic Offences"}, {"chargesheet", "charge sheet"},
      {"supplementarychargesheet", "supplementary charge sheet"}, {"balancesheets?", "balance sheet"},
      {"bankaccount", "bank account"}, {"sharecertificates?", "share certificate"},
      {"housingproject", "housing project"}, {"realestate", "real estate"},
      {"wron(?:gful)?loss", "wrongful loss"}, {"wron(?:gful)?gain", "wrongful gain"},
      {"siphoningoff", "siphoning off"}, {"policecustody", "police custody"}, {"interimbail", "interim bail"},
      {"pro-?ratabasis", "pro-rata basis"}, {"investigationconducted", "Investigation conducted"},
      {"documentsfrom", "documents from"}, {"landrelated", "land related"},
      {"financialstatements?", "financial statement"}, {"longtermborrowings?", "long term borrowings"},
      {"relatedparties", "related parties"}, {"boardresolution", "board resolution"},
      {"minutebooks?", "minute book"}, {"stampduty", "stamp duty"}, {"landregistration", "land registration"},
      {"heavyrain", "heavy rain"}, {"rainwaters", "rain waters"}, {"clandestinemanner", "clandestine manner"},
      {"withoutboard", "without board"}, {"withouttheapproval", "without the approval"},
      // OCR misreadings
      {"pertinento", "pertinent to"}, {"secking", "seeking"}, {"scized", "seized"}, {"moncy", "money"},
      {"crou", "crore"}, {"cr", "Cr"},
      // more phrases
      {"inviewof", "in view of"}, {"undersigned", "undersigned"}, {"readyt?oabide", "ready to abide"},
      {"allthedirections", "all the directions"}, {"submittedplease", "Submitted please"},
      {"caseare that", "case are that"}, {"casearethat", "case are that"},
      {"complainantsalleged", "complainants alleged"}, {"allured them", "allured them"},
      {"prospective housing", "prospective housing"}, {"did not figure", "did not figure"},
      {"didnotfigure", "did not figure"},
      // abbreviations
      {"pvtltd", "Pvt Ltd"}, {"pvt\\.? ?lid", "Pvt Ltd"}, {"m/s", "M/s"}, {"u/s", "U/S"},
      {"w\\.? ?p\\.? ?\\(? ?crl", "W.P.(Crl", false}, {"ndoh", "NDOH"}, {"ps ?economic", "PS Economic"},
  };
  return rows;
}

namespace {

struct CompiledGlue {
  std::vector<std::pair<std::unique_ptr<Regex>, std::string>> rows;
};

// Each row is wrapped as WB_L, then (?:pattern), then WB_R. The rows are compiled once on first
// use and kept in table order.
const CompiledGlue& glue() {
  static const CompiledGlue g = [] {
    CompiledGlue c;
    for (const auto& row : _GLUE_PHRASES()) {
      std::string pat = std::string(WB_L) + "(?:" + row.pattern + ")" + (row.boundary_after ? WB_R : "");
      c.rows.emplace_back(std::make_unique<Regex>(pat, true), row.replacement);
    }
    return c;
  }();
  return g;
}

// Matches boilerplate such as annexure labels, copy stamps, court-fee and e-stamp lines, page
// numbers and contents lists. It also matches lines ending in "index" and lines holding only
// digits. The (?-i:...) groups turn caseless matching off for the letters they cover.
const Regex& junk_line_re() {
  static const Regex re(
      WB_L "(?:annexure(?:\\s*p-?[0-9]+)?|true\\s+copy\\s+of|typed\\s+copy\\s+of|e-?court\\s*fee|shcilestamp|"
           "statutory\\s+alert|authenticity\\s+of\\s+this|chamber\\s+no|patiala\\s+house|bookmarked|"
           "ocr\\s+format|no\\s+caveat\\s+has\\s+been\\s+filed|names?\\s+of\\s+the\\s+acc(?-i:[A-Za-z])*|"
           "registered\\s+user|competent\\s*\\]?\\s*authority|receipt\\s+is\\s+valid\\s+only|list\\s+of\\s+dates|"
           "table\\s+of\\s+contents|page\\s+no\\.?\\s*[0-9]+)" WB_R
      "|" WB_L "index\\s*$|^\\s*[0-9]+\\s*$",
      true);
  return re;
}

// Each term is a regex fragment, compiled once between WB_L and WB_R and paired with its source
// text; so "set\\s+aside" matches across any run of whitespace.
const std::vector<std::pair<const char*, std::unique_ptr<Regex>>>& legal_terms() {
  static const std::vector<std::pair<const char*, std::unique_ptr<Regex>>> terms = [] {
    const char* words[] = {"petitioner", "respondent", "impugned", "order", "tribunal", "court", "article",
                           "challeng(?-i:[A-Za-z])*", "prayer", "direct", "quash", "set\\s+aside",
                           "battle\\s+casualty", "pension", "disability", "armed\\s+forces", "notification",
                           "section", "dismiss", "allow", "interim", "stay", "illegal", "arbitrary",
                           "violation", "constitution", "writ", "mandamus", "certiorari", "prohibition"};
    std::vector<std::pair<const char*, std::unique_ptr<Regex>>> v;
    for (const char* w : words)
      v.emplace_back(w, std::make_unique<Regex>(std::string(WB_L) + w + WB_R, true));
    return v;
  }();
  return terms;
}

// A byte-wise suffix test, so a multi-byte tail such as "…" is compared by its UTF-8 bytes.
bool ends_with_any(const std::string& s, std::initializer_list<const char*> tails) {
  for (const char* t : tails) {
    std::string_view tv(t);
    if (s.size() >= tv.size() && s.compare(s.size() - tv.size(), tv.size(), tv) == 0) return true;
  }
  return false;
}

// Returns 0 for an empty string.
char32_t first_cp(std::string_view s) {
  std::u32string cps = text::code_points(text::prefix(s, 1));
  return cps.empty() ? 0 : cps[0];
}

// Only the space character separates words here. Its one caller works on lines whose tabs were
// already turned into spaces.
size_t word_count(const std::string& s) {
  size_t n = 0;
  bool in = false;
  for (char c : s) {
    bool blank = c == ' ';
    if (!blank && !in) ++n;
    in = !blank;
  }
  return n;
}

// Always yields at least one element: "" gives [""] and "a\n" gives ["a", ""], so trailing
// newlines survive a later join.
std::vector<std::string> split_lines(const std::string& s) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    size_t nl = s.find('\n', start);
    out.push_back(s.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return out;
}

std::string join(const std::vector<std::string>& parts, const std::string& sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

// The search resumes after the inserted text, so a replacement that contains the search string is
// not rescanned.
std::string replace_all(std::string s, std::string_view from, std::string_view to) {
  size_t pos = 0;
  while ((pos = s.find(from, pos)) != std::string::npos) {
    s.replace(pos, from.size(), to);
    pos += to.size();
  }
  return s;
}

// Rejoins lines wrapped by the page layout. A line is appended to the buffer when the buffer lacks
// a closing . ! ? … or :, and the line starts lower-case, has six words or fewer, or starts with a
// joiner word. E.g. "The accused was" followed by "arrested on the same day." becomes one line.
// Blank lines flush the buffer and stay as empty entries, so paragraph breaks survive.
std::string join_broken_lines(const std::string& s) {
  static const Regex joiner_word("^(?:and|or|of|the|to|in|for|with|from|by|as|that|which)" WB_R, true);
  std::vector<std::string> out;
  std::string buf;
  for (const std::string& raw : split_lines(s)) {
    std::string line = text::trim(raw);
    if (line.empty()) {
      if (!buf.empty()) out.push_back(buf);
      buf.clear();
      out.emplace_back();
      continue;
    }
    if (buf.empty()) {
      buf = line;
      continue;
    }
    bool closed = ends_with_any(buf, {".", "!", "?", "\u2026", ":"});
    // u_islower on the first code point also recognises lower-case letters outside ASCII.
    bool joins = u_islower(static_cast<UChar32>(first_cp(line))) || word_count(line) <= 6 ||
                 joiner_word.search(line);
    if (!closed && joins) {
      buf += " " + line;
    } else {
      out.push_back(buf);
      buf = line;
    }
  }
  if (!buf.empty()) out.push_back(buf);
  return join(out, "\n");
}

}  // namespace

bool _is_junk_line(const std::string& s) { return junk_line_re().search(s); }

bool _has_legal_term(const std::string& s) {
  for (const auto& [w, re] : legal_terms())
    if (re->search(s)) return true;
  return false;
}

// Counts distinct terms present, not occurrences: "court … court" counts once.
size_t _legal_term_count(const std::string& s) {
  size_t n = 0;
  for (const auto& [w, re] : legal_terms())
    if (re->search(s)) ++n;
  return n;
}

std::string _normalize_ws(std::string_view s) { return text::collapse_ws(s); }

// Only tokens of at least 10 ASCII letters that are not themselves in the lexicon are split.
// score[j] is the best total for covering the first j letters with lexicon pieces of 2 to 18
// letters, and prev[j] is where the last such piece began; a trailing "s" may be dropped for the
// lookup. A piece scores len^1.3, plus 2 from four letters on, which favours long words: one
// 8-letter word scores about 16.9 against about 16.1 for two 4-letter ones.
std::string _segment_glued_token(const std::string& token) {
  const size_t n = token.size();
  if (n < 10) return token;
  for (char c : token)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return token;
  std::string low = text::to_lower_ascii(token);
  const auto& lex = _WORD_LEXICON();
  if (lex.count(low)) return token;
  const double unreachable = -1e9;
  std::vector<double> score(n + 1, unreachable);
  std::vector<long> prev(n + 1, -1);
  score[0] = 0;
  std::string piece;
  for (size_t i = 0; i < n; ++i) {
    if (score[i] < -1e8) continue;
    for (size_t j = i + 2; j <= std::min(i + 18, n); ++j) {
      size_t len = j - i;
      piece.assign(low, i, len);
      bool counts = lex.count(piece) > 0;
      if (!counts && len >= 3 && piece.back() == 's') counts = lex.count(piece.substr(0, len - 1)) > 0;
      if (!counts) continue;
      double offer = score[i] + std::pow(static_cast<double>(len), 1.3) + (len >= 4 ? 2.0 : 0.0);
      if (offer > score[j]) {
        score[j] = offer;
        prev[j] = static_cast<long>(i);
      }
    }
  }
  // A split is kept only when it covers the whole token and scores at least 0.6 per letter; e.g. a
  // 20-letter token needs 12.
  if (prev[n] < 0 || score[n] < 0.6 * static_cast<double>(n)) return token;
  std::vector<std::string> pieces;
  // Pieces are cut from the original token, so its capitals are kept. They are collected back to
  // front by following prev.
  for (long j = static_cast<long>(n); j > 0; j = prev[j]) pieces.push_back(token.substr(prev[j], j - prev[j]));
  if (pieces.size() < 2) return token;
  std::reverse(pieces.begin(), pieces.end());
  return join(pieces, " ");
}

std::string _repair_ocr_text(const std::string& input) {
  if (text::trim(input).empty()) return input;
  // Soft hyphens are removed and middle dots become apostrophes. Bullets become spaces before ¢
  // and € are mapped to bullets, so the only bullets left are those made from these two
  // characters.
  std::string s = replace_all(input, "\u00AD", "");
  s = replace_all(s, "\u00B7", "'");
  s = replace_all(s, "\u2022", " ");
  s = replace_all(s, "\u00A2", "\u2022");
  s = replace_all(s, "\u20AC", "\u2022");

  // Blanks are collapsed before the lines are joined, because the word count used there splits
  // only on spaces.
  static const Regex blanks("[ \\t]+");
  s = blanks.replace(s, " ");
  s = join_broken_lines(s);

  static const Regex letter_digit("(?<=[A-Za-z])(?=[0-9])");
  static const Regex digit_letter("(?<=[0-9])(?=[A-Za-z])");
  static const Regex lower_upper("(?<=[a-z])(?=[A-Z])");
  static const Regex caps_word("(?<=[A-Z]{2})(?=[A-Z][a-z])");
  // Spaces go in at letter-digit and digit-letter changes, at lower-to-upper changes, and where a
  // run of capitals meets a capitalised word. E.g. "Section420IPC" becomes "Section 420 IPC" and
  // "FIRNo" becomes "FIR No".
  for (const Regex* re : {&letter_digit, &digit_letter, &lower_upper, &caps_word}) s = re->replace(s, " ");

  // Three passes let a row match text that a later row's replacement produced in the previous
  // pass.
  for (int pass = 0; pass < 3; ++pass)
    for (const auto& [re, replacement] : glue().rows) s = re->replace(s, replacement);

  // Runs of 12 or more letters that remain after the glue table go through dictionary
  // segmentation.
  static const Regex long_run("(?<![A-Za-z])[A-Za-z]{12,}(?![A-Za-z])");
  s = long_run.replace(s, [](const Regex::Match& m) { return _segment_glued_token(m.str(0)); });

  static const Regex space_before_mark("\\s+(?=[,.;:!?])");
  static const Regex mark_then_letter("(?<=[,.;:!?])(?=[A-Za-z])");
  static const Regex after_open("\\(\\s+");
  static const Regex before_close("\\s+\\)");
  static const Regex blank_runs("[ \\t]{2,}");
  static const Regex around_newline("[ \\t]*\\n[ \\t]*");
  static const Regex many_newlines("\\n{3,}");
  // Spaces before , . ; : ! ? are removed and one is added after them before a letter, so "order
  // ,then" becomes "order, then". Spaces inside brackets are removed, blank runs collapsed, spaces
  // around newlines dropped, and three or more newlines cut to one blank line.
  s = space_before_mark.replace(s, "");
  s = mark_then_letter.replace(s, " ");
  s = after_open.replace(s, "(");
  s = before_close.replace(s, ")");
  s = blank_runs.replace(s, " ");
  s = around_newline.replace(s, "\n");
  s = many_newlines.replace(s, "\n\n");
  return text::trim(s);
}

std::vector<std::string> _split_lines(const std::string& text) { return split_lines(text); }

// Any ASCII whitespace separates words; non-ASCII spaces do not.
long long _count_words(const std::string& s) {
  long long n = 0;
  bool in = false;
  for (char c : s) {
    bool space = text::is_ascii_space(c);
    if (!space && !in) ++n;
    in = !space;
  }
  return n;
}

// Carriage returns become line breaks. Each line is split where . ! or ? and whitespace come
// before a capital, quote or opening bracket, and at whitespace after a danda. A line with no such
// split is instead cut at every ". ". With dot_on_every_piece, a piece without a final mark gains
// a dot: "fixed for 5. the next date" gives "fixed for 5." and "the next date."; without the flag
// the last piece stays "the next date".
std::vector<std::string> _sentence_pieces(const std::string& input, bool dot_on_every_piece) {
  static const Regex boundary("(?<=[.!?])\\s+(?=[A-Z\"'(\\[])|(?<=\u0964)\\s+");
  std::string s = replace_all(input, "\r", "\n");
  std::vector<std::string> out;
  for (const std::string& raw : split_lines(s)) {
    std::string line = text::trim(raw);
    if (line.empty()) continue;
    std::vector<std::string> parts = boundary.split(line);
    if (parts.size() == 1) {
      parts.clear();
      size_t start = 0;
      while (true) {
        size_t at = line.find(". ", start);
        std::string part = line.substr(start, at == std::string::npos ? std::string::npos : at - start);
        // Without dot_on_every_piece the text stays whole: the dot of ". " goes back on the piece it
        // ended, and the last piece keeps its own ending.
        bool add_dot = dot_on_every_piece ? !ends_with_any(part, {".", "!", "?", "\u0964"}) : at != std::string::npos;
        if (!part.empty() && add_dot) part += ".";
        if (!part.empty()) parts.push_back(part);
        if (at == std::string::npos) break;
        start = at + 2;
      }
    }
    for (const std::string& p : parts) {
      std::string n = _normalize_ws(p);
      if (!n.empty()) out.push_back(n);
    }
  }
  return out;
}

// Pieces shorter than 20 characters by text::length are dropped, so short headings and fragments
// do not count as sentences.
std::vector<std::string> _split_sentences(const std::string& input) {
  std::vector<std::string> out;
  for (std::string& n : _sentence_pieces(input, true))
    if (text::length(n) >= 20) out.push_back(std::move(n));
  return out;
}

// Splits at a newline followed by a blank line. When that yields one paragraph or none, every
// non-empty line becomes a paragraph instead.
std::vector<std::string> _paragraphs(const std::string& s) {
  static const Regex para_break("\\n(?=\\s*\\n)\\s*");
  std::vector<std::string> out;
  for (const std::string& p : para_break.split(s)) {
    std::string t = text::trim(p);
    if (!t.empty()) out.push_back(t);
  }
  if (out.size() <= 1) {
    out.clear();
    for (const std::string& p : split_lines(s)) {
      std::string t = text::trim(p);
      if (!t.empty()) out.push_back(t);
    }
  }
  return out;
}

// Drops junk lines that carry no legal term, and lines with no letter, while keeping blank lines
// as breaks. If a heading such as "Facts of the case" or "Status report" starts a line, the
// section runs from it to the first "Annexure X" line at least 200 characters after its start, or
// else to the end. A section of 400 characters or less is ignored and the whole filtered text is
// returned. Otherwise the result is up to 1500 characters from before the heading, a blank line,
// then the section.
std::string _prefer_substantive_sections(const std::string& input) {
  static const Regex any_letter("\\p{L}");
  std::string s = replace_all(input, "\r", "\n");
  std::vector<std::string> kept;
  for (const std::string& raw : split_lines(s)) {
    std::string line = text::trim(raw);
    if (line.empty()) {
      kept.emplace_back();
      continue;
    }
    if (_is_junk_line(line) && !_has_legal_term(line)) continue;
    if (!any_letter.search(line)) continue;
    kept.push_back(line);
  }
  std::string body = join(kept, "\n");

  static const Regex marker(
      "^[ \\t]*(?:brief\\s+synopsis|synopsis|facts?(?:\\s+of\\s+the\\s+case)?|grounds?(?:\\s+of\\s+challenge)?|"
      "prayer|most\\s+respectfully\\s+showeth|questions?\\s+of\\s+law|status\\s+report|"
      "investigation\\s+conducted)" WB_R,
      Regex::Options{.caseless = true, .multiline = true});
  Regex::Match m;
  if (!marker.search(body, &m)) return body;
  size_t start = m.begin(0);
  size_t end = body.size();
  static const Regex annexure("^[ \\t]*annexure[ \\t]+(?-i:[A-Za-z0-9-])+",
                              Regex::Options{.caseless = true, .multiline = true});
  size_t start_cp = text::length(std::string_view(body).substr(0, start));
  // The 200-character skip keeps an annexure line just under the heading from ending the section.
  // The skip is counted in characters and converted to a byte offset for the search.
  size_t from = text::byte_offset(body, start_cp + 200);
  Regex::Match a;
  if (from < body.size() && annexure.search(body, &a, from)) end = a.begin(0);
  std::string section = text::trim(std::string_view(body).substr(start, end - start));
  if (text::length(section) <= 400) return body;
  // E.g. a heading at character 3000 keeps only the first 1500 characters as the head; a heading
  // at 600 keeps all 600.
  std::string head = text::prefix(body, std::min<size_t>(1500, start_cp));
  return text::trim(text::trim(head) + "\n\n" + section);
}

// Repair runs first so the junk and heading patterns see separated words, e.g. "statusreport"
// already split into "status report".
std::string _prepare_text_for_summary(const std::string& s) {
  return _prefer_substantive_sections(_repair_ocr_text(s));
}

}  // namespace vellora::ai
