/*
 * Turns prepared document text into a short list of summary bullet points without a model.
 * _structured_key_points drives it: it prepares the text and extracts case fields, and for papers
 * judged legal it builds header, parties, criminal-case and brief-facts bullets. It then adds
 * findings from the fixed pattern table, each worded by its row builder from the captures and the
 * paragraph around the match. When too few points result, frequency-ranked sentences fill the
 * list, and a last pass drops short, junk and near-duplicate bullets using word-set Jaccard
 * similarity. Compiled patterns live in function statics, and the pattern cache used by says is
 * shared behind a mutex.
 */
#include "services/ai/structured_summary.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include <unicode/uchar.h>

#include "services/ai/patterns.h"
#include "services/ai/text_prep.h"
#include "services/core/text.h"

namespace vellora::ai {

using text::Regex;

// The only point returned when neither the built bullets nor the ranked sentences leave anything.
// That includes a max_points of zero or below.
const char* const kNoClearSummary =
    "No clear summary could be built from extractable text. If this is a scan, re-run OCR at higher quality.";

namespace {

// Caseless, with '.' also matching line breaks, so spans such as '.{0,140}?' can reach across the
// line joins of a repaired text.
Regex::Options ci_dotall() { return Regex::Options{.caseless = true, .dotall = true}; }

// Whether the passage holds the evidence pattern (caseless; blanks in the pattern match any whitespace).
bool says(const std::string& passage, const char* pattern) {
  // Each distinct pattern string is compiled once and kept for the life of the process. std::map
  // nodes never move, so the pointer taken under the lock stays valid after the lock is released,
  // and the search runs unlocked.
  static std::map<std::string, std::unique_ptr<Regex>> cache;
  static std::mutex lock;
  const Regex* re;
  {
    std::lock_guard<std::mutex> g(lock);
    auto& slot = cache[pattern];
    if (!slot) slot = std::make_unique<Regex>(pattern, ci_dotall());
    re = slot.get();
  }
  return re->search(passage);
}

// Returns capture i with whitespace collapsed, or an empty string when the match has fewer
// entries. Index 0 is the whole match, so the builders read their groups from index 1.
std::string cap(const std::vector<std::string>& c, size_t i) { return i < c.size() ? _normalize_ws(c[i]) : ""; }

// Each row builder gets its pattern's captures and the paragraph around the match, and picks its
// wording from cue words in that paragraph. For example, a group of "1,234" with "applicant" in
// the paragraph gives "Applicant's name did not figure in the list of 1,234 victims."
std::string row_not_in_list(const std::vector<std::string>& c, const std::string& p) {
  std::string out = says(p, "applicant") ? "Applicant's name" : "The name";
  out += " did not figure in the list of " + cap(c, 1) + " victims";
  if (says(p, "disburs") && says(p, "deposit")) out += " among whom deposited funds were disbursed";
  return out + ".";
}

// Takes no captures and is shared by both release rows of the table. When both rows match and give
// an identical sentence, the second copy is dropped by the similarity check in _find_key_findings.
std::string row_release_dismissed(const std::vector<std::string>&, const std::string& p) {
  std::string out = "Applicant's prayer for release";
  if (says(p, "invest")) out += " of the alleged invested amount";
  out += " was dismissed";
  if (says(p, "trial\\s*court")) out += " by the Trial Court";
  return out + ".";
}

// The Trial Court wording is chosen only when the paragraph names that court; "pro rata" may be
// written spaced, hyphenated or run together.
std::string row_disbursed(const std::vector<std::string>& c, const std::string& p) {
  std::string out = says(p, "trial\\s*court")
                        ? "Trial Court disbursed the amount deposited by the accused among " + cap(c, 1) + " victims"
                        : "The amount deposited by the accused was disbursed among " + cap(c, 1) + " victims";
  if (says(p, "pro[\\s-]*rata")) out += " on a pro-rata basis";
  return out + ".";
}

// The claim clause is tested only inside the further-investigation branch, so it never appears on
// its own.
std::string row_supplementary(const std::vector<std::string>&, const std::string& p) {
  std::string out = "A supplementary charge sheet was filed";
  if (says(p, "further\\s+investigation")) {
    out += " after further investigation";
    if (says(p, "applicant") && says(p, "claim")) out += " into the applicant's claim";
  }
  return out + ".";
}

// The amount is kept exactly as captured, including its trailing "/-", e.g. "Rs.500000/-".
std::string row_invested(const std::vector<std::string>& c, const std::string& p) {
  std::string out = says(p, "applicant") ? "Applicant claims investment of " + cap(c, 1)
                                         : "Investment of " + cap(c, 1) + " is claimed";
  if (says(p, "books") && says(p, "advance")) out += "; books reportedly show a lower advance figure";
  return out + ".";
}

std::string row_diverted(const std::vector<std::string>& c, const std::string& p) {
  // The verb comes from the whole match, not the paragraph, so a match reading "diverted and
  // misappropriated" yields "diverted/misappropriated".
  bool diverted = says(c[0], "diverted"), misapp = says(c[0], "misappropriated");
  std::string verb = diverted && misapp ? "diverted/misappropriated" : diverted ? "diverted" : "misappropriated";
  if (says(p, "investigation")) return "Investigation finds investor funds worth " + cap(c, 1) + " were " + verb + ".";
  return "Investor funds worth " + cap(c, 1) + " were allegedly " + verb + ".";
}

std::string row_transferred(const std::vector<std::string>& c, const std::string& p) {
  // Group 2 is the firm name, which the pattern ends before " and", " without", " in a", a comma
  // or a period. The siphoning and board-approval cues together give four possible endings.
  std::string out = "About Rs. " + cap(c, 1) + " was transferred to " + cap(c, 2);
  bool siphon = says(p, "siphon");
  bool board = says(p, "without\\s+(?:the\\s+)?(?:approval\\s+of\\s+(?:the\\s+)?)?board|board\\s+approval");
  if (siphon && board)
    out += " (alleged siphoning without board approval)";
  else if (siphon)
    out += " (alleged siphoning)";
  else if (board)
    out += " (without board approval)";
  return out + ".";
}

std::string row_arrested(const std::vector<std::string>& c, const std::string& p) {
  std::string out = "Accused " + cap(c, 1) + " was arrested";
  if (says(p, "investigation")) out += " during investigation";
  return out + ".";
}

std::string row_mou(const std::vector<std::string>& c, const std::string& p) {
  std::string out = "An MoU was executed";
  out += says(p, "deposit") ? " agreeing to deposit about Rs. " + cap(c, 1) : " for about Rs. " + cap(c, 1);
  // The rate is read from the paragraph, not the match, so "interest @ 18 % p.a." gives " (with
  // interest @ 18% p.a.)". Group 2 only decides whether " p.a." is added, whatever spelling of it
  // matched.
  static const Regex rate("interest\\s*(?:@|at)?\\s*([0-9]+(?:\\.[0-9]+)?)\\s*%\\s*(p\\.?\\s*a\\.?|per\\s+annum)?",
                          true);
  Regex::Match m;
  if (rate.search(p, &m)) out += " (with interest @ " + m.str(1) + "%" + (m.has(2) ? " p.a." : "") + ")";
  return out + ".";
}

std::string row_bail(const std::vector<std::string>&, const std::string& p) {
  std::string out = "Accused was granted conditional interim bail";
  // "mou" is bounded by WB_L/WB_R, so a longer word that merely contains those letters does not
  // count.
  if (says(p, WB_L "mou" WB_R "|memorandum\\s+of\\s+understanding") && says(p, "undertak"))
    out += " on the strength of the MoU undertaking";
  return out + ".";
}

std::string row_embargo(const std::vector<std::string>&, const std::string& p) {
  std::string out = std::string("An embargo was marked on the ") + (says(p, "project") ? "project land" : "land");
  // "sale" must be a whole word, while "transfer" also matches inside longer words such as
  // "transferred".
  if (says(p, WB_L "sale" WB_R "|transfer")) out += " restraining further sale/transfer";
  return out + ".";
}

std::string row_members(const std::vector<std::string>& c, const std::string& p) {
  bool defence = says(p, "defen[cs]e\\s+officers?");
  bool members = says(p, "member"), investors = says(p, "investor");
  std::string out = "About " + cap(c, 1);
  // Without "member" or "investor" in the paragraph, the count is reported as named defence
  // officers.
  if (!members && !investors) return out + " defence officers are named.";
  if (defence) out += " (mostly defence officers)";
  out += members && investors ? " joined as members/investors" : members ? " joined as members" : " joined as investors";
  if (says(p, "housing")) out += " in the housing scheme";
  return out + ".";
}

std::string row_land(const std::vector<std::string>& c, const std::string& p) {
  std::string out = says(p, "company") ? "Company purchased land admeasuring " + cap(c, 1)
                                       : "Land admeasuring " + cap(c, 1) + " was purchased";
  bool remaining = says(p, "remaining\\s+land"), open = says(p, "not\\s+completed");
  if (remaining && open)
    out += "; remaining land was not acquired and project not completed";
  else if (remaining)
    out += "; remaining land was not acquired";
  else if (open)
    out += "; project not completed";
  return out + ".";
}

// The paragraph a match stands in (a repaired text keeps one paragraph per line), at most 600 bytes
// either side of the match.
std::string passage_of(const std::string& s, size_t begin, size_t end) {
  // The passage stops at the nearest newline or 600 bytes out, whichever is closer. A match at
  // byte 1000 with no newline before it starts the passage at byte 400. The boundary steps below
  // can widen it by up to three more bytes on each side.
  size_t a = begin, floor = begin > 600 ? begin - 600 : 0;
  while (a > floor && s[a - 1] != '\n') --a;
  size_t b = end, ceil = std::min(s.size(), end + 600);
  while (b < ceil && s[b] != '\n') ++b;
  // Stay on code-point boundaries.
  while (a > 0 && (static_cast<unsigned char>(s[a]) & 0xC0) == 0x80) --a;
  while (b < s.size() && (static_cast<unsigned char>(s[b]) & 0xC0) == 0x80) ++b;
  return s.substr(a, b - a);
}

// Distinct space-separated words. Empty pieces from doubled spaces are skipped, and repeated words
// collapse into one.
std::set<std::string> word_set(const std::string& s) {
  std::set<std::string> out;
  size_t pos = 0;
  while (pos < s.size()) {
    size_t sp = s.find(' ', pos);
    std::string w = s.substr(pos, sp == std::string::npos ? std::string::npos : sp - pos);
    if (!w.empty()) out.insert(w);
    if (sp == std::string::npos) break;
    pos = sp + 1;
  }
  return out;
}

// Byte-wise suffix test, used here to check for a closing '.', '!', '?' or ellipsis character.
bool ends_with_any(const std::string& s, std::initializer_list<const char*> tails) {
  for (const char* t : tails) {
    std::string_view tv(t);
    if (s.size() >= tv.size() && s.compare(s.size() - tv.size(), tv.size(), tv) == 0) return true;
  }
  return false;
}

// Splits the whitespace-collapsed text on single spaces; empty input gives an empty list.
std::vector<std::string> words_of(const std::string& s) {
  std::vector<std::string> out;
  std::string n = _normalize_ws(s);
  size_t pos = 0;
  while (pos < n.size()) {
    size_t sp = n.find(' ', pos);
    out.push_back(n.substr(pos, sp == std::string::npos ? std::string::npos : sp - pos));
    if (sp == std::string::npos) break;
    pos = sp + 1;
  }
  return out;
}

// Joins the first n words with single spaces; an n larger than the list takes all of them.
std::string join_words(const std::vector<std::string>& w, size_t n) {
  std::string out;
  for (size_t i = 0; i < std::min(n, w.size()); ++i) out += (i ? " " : "") + w[i];
  return out;
}

// Keeps removing trailing characters that appear in chars, e.g. "facts,;" with ",;:" becomes
// "facts".
std::string strip_trailing(std::string s, const char* chars) {
  while (!s.empty() && std::string_view(chars).find(s.back()) != std::string_view::npos) s.pop_back();
  return s;
}

// Changes only the first code point, using ICU's single-code-point mapping, and copies the
// remaining bytes unchanged. Empty input is returned as is.
std::string upper_first(const std::string& s) {
  std::u32string cps = text::code_points(text::prefix(s, 1));
  if (cps.empty()) return s;
  std::string first = text::prefix(s, 1);
  std::string up;
  text::append_utf8(up, static_cast<char32_t>(u_toupper(static_cast<UChar32>(cps[0]))));
  return up + s.substr(first.size());
}

std::string lower_first(const std::string& s) {
  std::u32string cps = text::code_points(text::prefix(s, 1));
  if (cps.empty()) return s;
  std::string first = text::prefix(s, 1);
  std::string low;
  text::append_utf8(low, static_cast<char32_t>(u_tolower(static_cast<UChar32>(cps[0]))));
  return low + s.substr(first.size());
}

}  // namespace

// Row order matters. Findings come out in table order, not text order, and when two rows give
// near-duplicate bullets the earlier one is kept. _find_key_findings compiles this table once and
// indexes both in parallel. Parts marked (?-i:...) stay case-sensitive inside the caseless
// pattern.
const std::vector<FindingRow>& _FINDING_ROWS() {
  static const std::vector<FindingRow> rows = {
      {"did\\s+not\\s+figure\\s+in\\s+the\\s+list\\s+of\\s+([0-9][0-9,]*)\\s+victims?" WB_R, row_not_in_list},
      {"application\\s+filed\\s+by\\s+the\\s+applicant\\s+seeking\\s+release.{0,140}?was\\s+dismissed",
       row_release_dismissed},
      {"seeking\\s+release\\s+of\\s+his\\s*alleged\\s+invested\\s+amount\\s+was\\s+dismissed", row_release_dismissed},
      {"disbursed\\s+the\\s+amount\\s+deposited\\s+by\\s+the\\s+accused\\s+among\\s+([0-9][0-9,]*)\\s+victims?" WB_R,
       row_disbursed},
      {"supplementary\\s+charge\\s*sheet\\s+was\\s+filed", row_supplementary},
      {"invested\\s+a\\s+sum\\s+of\\s+(Rs\\.?\\s*[0-9][0-9,]*/-)", row_invested},
      {"(?:diverted|misappropriated)\\s+(?:and\\s+)?(?:diverted\\s+and\\s+)?(?:misappropriated\\s+)?(?:the\\s+)?"
       "funds?\\s+of\\s+investors?\\s+worth\\s+(Rs\\.?\\s*[0-9][0-9.,]*(?:\\s*(?:Crore|Cr|Lakh|Lac)" WB_R ")?)",
       row_diverted},
      {"Rs\\.?\\s*([0-9][0-9.,]*\\s*Cr(?-i:[A-Za-z])*)\\s+(?:were\\s+)?transferred\\s+to\\s+"
       "(M/s\\s*(?-i:[A-Za-z0-9 &.])+?)(?=\\s+and|\\s+without|\\s+in\\s+a|,|\\.)",
       row_transferred},
      {WB_L "accused\\s+((?-i:[A-Za-z. ]){5,40}?)\\s*was\\s+arrested", row_arrested},
      {"Memorandum\\s+of\\s+Understanding(?:\\s*\\(?\\s*MoU\\s*\\)?)?.{0,80}?Rs\\.?[\\s,]*([0-9][0-9.,]*\\s*crore)",
       row_mou},
      {"granted\\s+conditional\\s+interim\\s+bail", row_bail},
      {"embargo\\s+has\\s+been\\s+marked\\s+on\\s+the\\s+land", row_embargo},
      {WB_L "about\\s+([0-9][0-9,]*).{0,20}?(?:became\\s+the\\s+members|Defen[cs]e\\s+officers)", row_members},
      {"land\\s+admeasuring\\s+([0-9][0-9.]*\\s*acres?)" WB_R ".{0,40}?purchased", row_land},
  };
  return rows;
}

// Jaccard overlap of the distinct words: "a b c" against "b c d" shares 2 of 4 words, giving 0.5.
// Either side empty gives 0. Callers lower-case both sides and apply their own thresholds.
double _similarity(const std::string& a, const std::string& b) {
  std::set<std::string> sa = word_set(a), sb = word_set(b);
  if (sa.empty() || sb.empty()) return 0.0;
  size_t inter = 0;
  for (const auto& w : sa) inter += sb.count(w);
  size_t uni = sa.size() + sb.size() - inter;
  return static_cast<double>(inter) / static_cast<double>(uni);
}

// Targets 6, 9 or 12 points by detail level, capped by the sentence count (at most 15, or 9 when
// the count is unknown), and never below 4. For example, 50 with 5 sentences gives min(9,5)=5, 80
// with 2 sentences gives 4, and 20 with no count gives 6.
int _max_points_for_length(int length_pct, int sentence_count) {
  int target = length_pct <= 30 ? 6 : length_pct <= 55 ? 9 : 12;
  int cap = sentence_count > 0 ? std::min(sentence_count, 15) : 9;
  cap = std::max(cap, 4);
  return std::max(std::min(target, cap), 4);
}

// Rejects text that is short, a junk line, or low in letters. It also rejects an annexure label
// such as "P-12 ..." under 80 in length, and a line with six digits after "new delhi" that carries
// no legal term.
bool _is_junk_sentence(const std::string& raw) {
  std::string s = _normalize_ws(raw);
  if (text::length(s) < 25) return true;
  if (_is_junk_line(s)) return true;
  size_t letters = 0;
  // Counts alphabetic code points only, so digits and punctuation never help a line past the
  // 18-letter floor.
  for (char32_t c : text::code_points(s))
    if (u_isalpha(static_cast<UChar32>(c))) ++letters;
  if (letters < 18) return true;
  static const Regex annexure_label("^(?:annexure\\s*)?(?-i:[Pp])-?[0-9]+.*$", ci_dotall());
  if (annexure_label.full(s) && text::length(s) < 80) return true;
  static const Regex address("new\\s+delhi\\s*-?\\s*[0-9]{6}", true);
  if (address.search(s) && !_has_legal_term(s)) return true;
  return false;
}

// Takes up to max_len of text after the first start match and cuts it at an end pattern; no start
// match gives an empty string.
std::string _slice_section(const std::string& s, const std::string& start_pattern,
                           const std::vector<std::string>& end_patterns, size_t max_len) {
  Regex start(start_pattern, Regex::Options{.caseless = true, .multiline = true});
  Regex::Match m;
  if (!start.search(s, &m)) return "";
  std::string window = text::prefix(std::string_view(s).substr(m.end(0)), max_len);
  size_t end = window.size();
  // End patterns are tried in list order, and the first one that matches anywhere wins, even when
  // a later pattern would cut earlier.
  for (const auto& pat : end_patterns) {
    Regex e(pat, Regex::Options{.caseless = true, .multiline = true});
    Regex::Match em;
    if (e.search(window, &em)) {
      end = em.begin(0);
      break;
    }
  }
  return _normalize_ws(window.substr(0, end));
}

// Removes lead-in phrases and a few glued words, then keeps sentences that pass the junk test and
// have at least eight words. The first kept sentence, cut after the colon following "brief facts",
// is the result. Without usable sentences, the first max_words raw words are used instead.
std::string _condense_to_sentence(const std::string& input, size_t max_words) {
  std::string s = _normalize_ws(_repair_ocr_text(input));
  static const Regex lead("^[:\\-\\s]+");
  static const Regex brief("^(?:brief\\s+facts\\s+of\\s+the\\s+case(?:\\s+are\\s+that)?[,:]?\\s*)+", true);
  static const Regex showeth("^(?:most\\s+respectfully\\s+showeth\\s*[:\\-]?\\s*)+", true);
  s = lead.replace(s, "");
  s = brief.replace(s, "");
  s = showeth.replace(s, "");
  static const Regex fix1(WB_L "theyears" WB_R, true), fix2(WB_L "gurgoannear" WB_R, true),
      fix3(WB_L "housingproject" WB_R, true);
  s = fix1.replace(s, "the years");
  s = fix2.replace(s, "Gurgaon near");
  s = fix3.replace(s, "housing project");

  std::vector<std::string> usable;
  for (const auto& sent : _split_sentences(s))
    if (!_is_junk_sentence(sent) && words_of(sent).size() >= 8) usable.push_back(sent);
  std::string out;
  if (!usable.empty()) {
    static const Regex brief_colon("^.*?brief\\s+facts.*?:\\s*", true);
    out = brief_colon.replace(usable[0], "");
    // A first sentence under 28 words takes the next usable one after "; ", so "Facts are short."
    // and "The company failed." become "Facts are short; the company failed."
    if (usable.size() > 1 && words_of(out).size() < 28)
      out = strip_trailing(out, ".") + "; " + lower_first(usable[1]);
  } else {
    std::vector<std::string> w = words_of(s);
    out = join_words(w, max_words);
    if (w.size() > max_words) out = strip_trailing(out, ",;:") + "\u2026";
  }
  std::vector<std::string> w = words_of(out);
  // The joined result is cut again to max_words, with trailing ,;: dropped before the ellipsis. It
  // then gets a full stop if it lacks a closing mark.
  if (w.size() > max_words) out = strip_trailing(join_words(w, max_words), ",;:") + "\u2026";
  if (!out.empty() && !ends_with_any(out, {".", "\u2026", "!", "?"})) out += ".";
  return upper_first(out);
}

// Each row contributes at most its first match. A bullet is dropped when its lower-cased word set
// overlaps a kept one by more than 0.65, and the scan stops once max_findings bullets are kept.
std::vector<std::string> _find_key_findings(const std::string& s, size_t max_findings) {
  // Compiled once in table order, so compiled[i] belongs to rows[i].
  static const std::vector<std::unique_ptr<Regex>> compiled = [] {
    std::vector<std::unique_ptr<Regex>> v;
    for (const auto& row : _FINDING_ROWS()) v.push_back(std::make_unique<Regex>(row.pattern, ci_dotall()));
    return v;
  }();
  std::vector<std::string> out;
  if (max_findings == 0) return out;
  const auto& rows = _FINDING_ROWS();
  for (size_t i = 0; i < rows.size(); ++i) {
    Regex::Match m;
    if (!compiled[i]->search(s, &m)) continue;
    std::vector<std::string> captured;
    for (size_t g = 0; g < m.groups(); ++g) captured.push_back(m.str(g));
    std::string point = _normalize_ws(rows[i].build(captured, passage_of(s, m.begin(0), m.end(0))));
    std::string low = text::to_lower(point);
    bool similar = false;
    for (const auto& f : out)
      if (_similarity(low, text::to_lower(f)) > 0.65) similar = true;
    if (!similar) out.push_back(point);
    if (out.size() >= max_findings) break;
  }
  return out;
}

// Any of case number, FIR or document type settles it, as do both parties, or a court with
// sections or an accused. Otherwise at least two distinct cue phrases must appear in the first
// 2500 of the text, and repeats of one cue count once.
bool _looks_like_legal_doc(const std::string& s, const CaseFields& f) {
  if (f.has("case_no") || f.has("fir") || f.has("doc_type")) return true;
  if (f.has("petitioner") && f.has("respondent")) return true;
  if (f.has("court") && (f.has("sections") || f.has("accused"))) return true;
  static const std::vector<std::unique_ptr<Regex>> words = [] {
    std::vector<std::unique_ptr<Regex>> v;
    for (const char* w : {WB_L "petitioner" WB_R, WB_L "respondent" WB_R, WB_L "hon'?ble" WB_R, WB_L "fir\\s?no",
                          WB_L "status\\s+report" WB_R, WB_L "writ\\s+petition" WB_R,
                          WB_L "most\\s+respectfully\\s+showeth" WB_R, WB_L "charge\\s?sheet" WB_R})
      v.push_back(std::make_unique<Regex>(w, true));
    return v;
  }();
  std::string head = text::prefix(s, 2500);
  int found = 0;
  for (const auto& re : words)
    if (re->search(head)) ++found;
  return found >= 2;
}

// Returns up to max_sentences non-junk sentences, chosen by score but given back in text order.
std::vector<std::string> _rank_sentences(const std::string& s, int max_sentences) {
  std::vector<std::string> sents;
  for (const auto& raw : _split_sentences(s)) {
    std::string n = _normalize_ws(raw);
    if (!_is_junk_sentence(n)) sents.push_back(n);
  }
  if (max_sentences <= 0) return {};
  // When splitting leaves nothing usable, falls back to non-junk lines at least 30 long, in text
  // order, without scoring.
  if (sents.empty()) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= s.size() && static_cast<int>(out.size()) < max_sentences) {
      size_t nl = s.find('\n', start);
      std::string line = text::trim(std::string_view(s).substr(start, nl == std::string::npos ? std::string::npos
                                                                                               : nl - start));
      if (!line.empty() && !_is_junk_sentence(line) && text::length(line) >= 30) out.push_back(_normalize_ws(line));
      if (nl == std::string::npos) break;
      start = nl + 1;
    }
    return out;
  }
  // Tokens are runs of three or more Latin or Devanagari letters in the lower-cased sentence. Stop
  // words stay out of the frequency table but still count in each sentence's token total, which
  // lowers its mean.
  static const Regex token_re("[A-Za-z\\x{0900}-\\x{097F}]{3,}");
  static const std::set<std::string> stop = {
      "a", "i", "an", "as", "at", "be", "by", "dr", "in", "is", "it", "mr", "ms", "of", "on", "or", "to",
      "we", "and", "are", "but", "can", "did", "etc", "for", "had", "has", "her", "his", "its", "may", "mrs",
      "not", "per", "smt", "the", "via", "was", "who", "you", "also", "been", "does", "from", "have", "into",
      "over", "said", "shri", "such", "than", "that", "them", "then", "they", "this", "upon", "were", "what",
      "when", "whom", "will", "with", "about", "after", "being", "could", "shall", "their", "there", "these",
      "those", "under", "where", "which", "would", "before", "during", "should", "within", "between",
      "through", "without"};
  static const Regex header(
      "^\\s*(?:brief\\s+synopsis|synopsis|list\\s+of\\s+dates|facts?\\s+of\\s+the\\s+case|grounds\\s+of\\s+challenge|"
      "grounds?|questions?\\s+of\\s+law|prayer|reliefs?\\s+sought|most\\s+respectfully\\s+showeth|in\\s+the\\s+matter\\s+of|"
      "versus|petitioner|respondents?|impugned\\s+order|challenge|writ\\s+petition)" WB_R,
      true);
  static const Regex glued("[a-z]{20,}");
  std::vector<std::vector<std::string>> tokens(sents.size());
  std::map<std::string, int> freq;
  for (size_t i = 0; i < sents.size(); ++i) {
    std::string lower = text::to_lower(sents[i]);  // the matches point into it
    for (const auto& m : token_re.find_all(lower)) tokens[i].push_back(m.str(0));
    for (const auto& t : tokens[i])
      if (!stop.count(t)) ++freq[t];
  }
  // Starting at 1 keeps the division below defined when every token is a stop word.
  int maxf = 1;
  for (const auto& [w, n] : freq) maxf = std::max(maxf, n);
  struct Scored {
    double score;
    size_t index;
  };
  std::vector<Scored> scored;
  const double count = static_cast<double>(sents.size());
  for (size_t i = 0; i < sents.size(); ++i) {
    if (tokens[i].empty()) continue;
    double sum = 0;
    for (const auto& t : tokens[i]) {
      auto it = stop.count(t) ? freq.end() : freq.find(t);
      if (it != freq.end()) sum += static_cast<double>(it->second) / maxf;
    }
    // The mean normalized frequency gets +0.4 per legal term, +0.35 for a heading-like start and
    // up to +0.1 for an early position, then shrinks for short, very long or glued sentences. For
    // example, 10 tokens summing 3.0 give 0.3, one legal term makes 0.7, and being first of 5
    // sentences makes 0.8.
    double score = sum / static_cast<double>(tokens[i].size());
    score += 0.4 * static_cast<double>(_legal_term_count(sents[i]));
    if (header.search(sents[i])) score += 0.35;
    score += 0.1 * (1.0 - static_cast<double>(i) / count);
    if (tokens[i].size() < 8) score *= 0.4;
    if (tokens[i].size() > 70) score *= 0.7;
    // A run of 20 lower-case letters is taken as words run together in extraction.
    if (glued.search(sents[i])) score *= 0.3;
    scored.push_back({score, i});
  }
  // Sentences without tokens are never scored; if none were, the first max_sentences are returned
  // in text order.
  if (scored.empty()) return std::vector<std::string>(sents.begin(), sents.begin() + std::min<size_t>(max_sentences, sents.size()));
  // stable_sort keeps the earlier sentence first on equal scores. The greedy pick then skips any
  // sentence more than 0.72 similar to one already taken, and the final sort restores text order.
  std::stable_sort(scored.begin(), scored.end(), [](const Scored& a, const Scored& b) { return a.score > b.score; });
  std::vector<size_t> taken;
  for (const auto& sc : scored) {
    if (static_cast<int>(taken.size()) >= max_sentences) break;
    std::string low = text::to_lower(sents[sc.index]);
    bool similar = false;
    for (size_t t : taken)
      if (_similarity(low, text::to_lower(sents[t])) > 0.72) similar = true;
    if (!similar) taken.push_back(sc.index);
  }
  std::sort(taken.begin(), taken.end());
  std::vector<std::string> out;
  for (size_t t : taken) out.push_back(sents[t]);
  return out;
}

std::vector<std::string> _structured_key_points(const std::string& input, int max_points,
                                                const CaseFieldSettings& settings) {
  // A negative max_points counts as zero, which keeps nothing in the final pass and ends at
  // kNoClearSummary.
  const size_t limit = static_cast<size_t>(std::max(max_points, 0));
  std::string s = _prepare_text_for_summary(input);
  CaseFields f = _extract_case_fields(s, settings);
  std::vector<std::string> points;
  std::string head5 = text::prefix(s, 5000), head6 = text::prefix(s, 6000);

  if (_looks_like_legal_doc(s, f)) {
    std::vector<std::string> parts;
    // These header bullets are added without checking limit; only the final pass enforces it.
    if (f.has("doc_type")) parts.push_back(f.get("doc_type"));
    if (f.has("case_no")) parts.push_back("in " + f.get("case_no"));
    if (f.has("court")) parts.push_back("before the " + f.get("court"));
    if (!parts.empty()) points.push_back(join_words(parts, parts.size()) + ".");

    if (f.has("petitioner") && f.has("respondent"))
      points.push_back("Parties: " + f.get("petitioner") + " (Petitioner) vs " + f.get("respondent") + " (Respondent).");
    else if (f.has("petitioner"))
      points.push_back("Petitioner: " + f.get("petitioner") + ".");
    else if (f.has("respondent"))
      points.push_back("Respondent: " + f.get("respondent") + ".");

    std::vector<std::string> crim;
    if (f.has("fir")) crim.push_back("FIR No. " + f.get("fir") + (f.has("fir_date") ? " dated " + f.get("fir_date") : ""));
    if (f.has("sections")) crim.push_back(f.get("sections"));
    if (f.has("police_station")) crim.push_back("PS " + f.get("police_station"));
    if (!crim.empty()) {
      std::string c = "Related criminal case: ";
      for (size_t i = 0; i < crim.size(); ++i) c += (i ? "; " : "") + crim[i];
      points.push_back(c + ".");
    }

    std::string facts = _slice_section(
        s, WB_L "brief\\s+facts\\s+of\\s+the\\s+case" WB_R "|most\\s+respectfully\\s+showeth",
        {"^\\s*investigation\\s+conducted", "^\\s*[0-9]+\\.\\s*documents", "^\\s*grounds?" WB_R, "^\\s*prayer" WB_R},
        1600);
    // The allurement template needs its own evidence; without it the paper's facts speak for themselves.
    bool scheme = (f.has("accused") || f.has("company")) && says(head5, "housing|flat|" WB_L "land" WB_R "|invest(?!igat)") &&
                  says(head5, "allur") && says(head5, "investor|invested|investment");
    // Requires an accused or company, plus a property or investment word (not "investigat..."),
    // allurement and investors in the first 5000 of the text. This gives e.g. "Brief facts:
    // Investors were allegedly allured by X into a housing project through Y; land was only partly
    // purchased and the project was not completed."
    if (scheme) {
      std::string inv = says(head5, "defen[cs]e\\s+officer|retired\\s+and\\s+serving")
                            ? "Investors (mostly defence personnel)"
                            : "Investors";
      std::string p = "Brief facts: " + inv + " were allegedly allured by " +
                      (f.has("accused") ? f.get("accused") : std::string("the accused"));
      if (says(head5, "housing")) p += " into a housing project";
      if (f.has("company")) p += " through " + f.get("company");
      if (f.has("amount_mention") && says(head5, "collect")) p += "; about " + f.get("amount_mention") + " was collected";
      std::vector<std::string> tail;
      if (says(head6, "remaining\\s+land|partly\\s+purchased")) tail.push_back("land was only partly purchased");
      if (says(head6, "not\\s+completed")) tail.push_back("the project was not completed");
      if (says(head6, "misappropriat")) tail.push_back("deposits were allegedly misappropriated");
      // One clause stands alone, two are joined with " and ", three with ", " and ", and ".
      if (!tail.empty()) {
        p += "; ";
        for (size_t i = 0; i < tail.size(); ++i)
          p += (i == 0 ? "" : i + 1 == tail.size() ? (tail.size() > 2 ? ", and " : " and ") : ", ") + tail[i];
      }
      points.push_back(p + ".");
    } else if (text::length(facts) > 60) {
      points.push_back("Brief facts: " + _condense_to_sentence(facts, 55));
    }

    // Asks for at least five findings but adds them only while under limit: limit 6 with 3 points
    // asks for 5 and adds at most 3. The signed arithmetic keeps a count already above limit from
    // wrapping.
    size_t want = std::max<long>(5, static_cast<long>(limit) - static_cast<long>(points.size()));
    for (const auto& finding : _find_key_findings(s, want))
      if (points.size() < limit) points.push_back(finding);

    if (f.has("author") && points.size() < limit)
      points.push_back(f.has("officer") ? "Submitted by " + f.get("officer") + ", " + f.get("author") + "."
                                        : "Submitted by " + f.get("author") + ".");
    if (f.has("ndoh") && points.size() < limit) points.push_back("Next date of hearing (NDOH): " + f.get("ndoh") + ".");
  }

  // Ranked sentences are added only when built bullets fall short of max(3, limit/2): limit 9
  // needs 4, limit 12 needs 6. Sentences over 220 long are cut to 40 words plus an ellipsis, and
  // any over 0.55 similar to an existing point is skipped.
  if (points.size() < std::max<size_t>(3, limit / 2)) {
    for (auto sent : _rank_sentences(s, max_points)) {
      if (points.size() >= limit) break;
      sent = _normalize_ws(sent);
      if (text::length(sent) > 220) sent = strip_trailing(join_words(words_of(sent), 40), ",;:") + "\u2026";
      if (sent.empty()) continue;
      if (!ends_with_any(sent, {".", "\u2026", "!", "?"})) sent += ".";
      std::string low = text::to_lower(sent);
      bool similar = false;
      for (const auto& p : points)
        if (_similarity(low, text::to_lower(p)) > 0.55) similar = true;
      if (!similar) points.push_back(sent);
    }
  }

  // Removes whitespace before punctuation, e.g. "was dismissed ." becomes "was dismissed.".
  static const Regex space_before("\\s+(?=[,.;:])");
  // Bullets starting with one of these skip the junk test, but they must still reach 18 in length
  // and pass the 0.72 duplicate check.
  static const char* keep_prefixes[] = {"Parties:", "Related", "Brief facts:", "Submitted", "Next date", "Status Report",
                                        "Accused", "Investigation", "Applicant", "Trial", "An MoU", "About Rs",
                                        "Company", "Writ", "Charge", "Legal"};
  std::vector<std::string> kept;
  for (const auto& raw : points) {
    if (kept.size() >= limit) break;
    std::string p = space_before.replace(_normalize_ws(raw), "");
    if (text::length(p) < 18) continue;
    bool keep_anyway = false;
    for (const char* k : keep_prefixes)
      if (p.rfind(k, 0) == 0) keep_anyway = true;
    if (!keep_anyway && _is_junk_sentence(p)) continue;
    std::string low = text::to_lower(p);
    bool similar = false;
    for (const auto& k : kept)
      if (_similarity(low, text::to_lower(k)) > 0.72) similar = true;
    if (!similar) kept.push_back(p);
  }
  // If every point was filtered out, the ranked sentences are used without this pass, and
  // kNoClearSummary only when there are none.
  if (kept.empty()) {
    kept = _rank_sentences(s, max_points);
    if (kept.empty()) kept.push_back(kNoClearSummary);
  }
  return kept;
}

// Gives the same result as _structured_key_points, passing every argument straight through.
std::vector<std::string> _extractive_key_points(const std::string& s, int max_points,
                                                const CaseFieldSettings& settings) {
  return _structured_key_points(s, max_points, settings);
}

}  // namespace vellora::ai
