/*
 * Pulls a headline and labelled case fields, such as court, case and FIR numbers, sections,
 * parties and signatory, out of the text of legal papers. extract_document_meta opens the PDF and
 * joins the trimmed text of the first kReadPages pages, then repairs OCR text. For the headline it
 * takes a usable PDF title, else a guess from the text, else a guess from font sizes on the first
 * pages, and finally polishes it with the extracted fields. Every field comes from fixed regular
 * expressions, most over the first 4000 code points. CaseFields keeps the fields as key–value
 * pairs in the order first set.
 */
#include "services/ai/case_fields.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <memory>

#include "services/ai/patterns.h"
#include "services/ai/text_prep.h"
#include "services/core/text.h"
#include "services/pdf/document_io.h"

namespace vellora::ai {

using text::Regex;

bool CaseFields::has(const std::string& key) const {
  for (const auto& [k, v] : items_)
    if (k == key) return true;
  return false;
}

// A missing key gives an empty string, the same as a key set to empty; has tells the two apart.
std::string CaseFields::get(const std::string& key) const {
  for (const auto& [k, v] : items_)
    if (k == key) return v;
  return {};
}

// Replacing keeps the key's original position; new keys go to the end, so to_value adds them in
// the order first set.
void CaseFields::set(const std::string& key, std::string value) {
  for (auto& [k, v] : items_)
    if (k == key) {
      v = std::move(value);
      return;
    }
  items_.emplace_back(key, std::move(value));
}

Value CaseFields::to_value() const {
  Value v = Value::object();
  for (const auto& [k, val] : items_) v[k] = val;
  return v;
}

namespace {

Regex::Options ci_dotall() { return Regex::Options{.caseless = true, .dotall = true}; }
Regex::Options ci_lines() { return Regex::Options{.caseless = true, .multiline = true}; }

// The first `n` code points.
std::string head_of(const std::string& s, size_t n) { return text::prefix(s, n); }
// The last `n` code points.
std::string tail_of(const std::string& s, size_t n) {
  size_t len = text::length(s);
  // Counts and cuts in code points, so a multibyte character is never split: tail_of("héllo", 3)
  // gives "llo".
  return len <= n ? s : s.substr(text::byte_offset(s, len - n));
}

bool contains_ci(const std::string& hay, const Regex& re) { return re.search(hay); }

std::string first_group(const Regex& re, const std::string& s, size_t group = 1) {
  Regex::Match m;
  return re.search(s, &m) ? m.str(group) : std::string();
}

// An optional rank or honorific before a petitioner's name, each with optional dots: matches "Wg
// Cdr", "W.g. C.d.r", "Gp. Capt.", "Col" or "Shri.".
const char* kRank = "(?:W\\.?g\\.?\\s*C\\.?d\\.?r|G\\.?p\\.?\\s*C\\.?a\\.?p\\.?t|Col|Maj|Shri|Smt|Mr|Ms)\\.?";

// Writ petition numbers keep their kind: (Crl.) for criminal, (C) for civil, any other bracket as found.
std::string normalize_case_no(const std::string& raw) {
  static const Regex writ("W\\.?\\s*P\\.?\\s*(?:\\(([^)]{0,12})\\))?.*?([0-9]+)\\s*/\\s*([0-9]{2,4})",
                          ci_dotall());
  static const Regex criminal("^\\s*c(?:rl|riminal)\\.?\\s*,?\\s*$", true);
  static const Regex civil("^\\s*c(?:ivil)?\\.?\\s*,?\\s*$", true);
  Regex::Match m;
  // Group 1 is the bracket's content, group 2 the number and group 3 the year: "WP (Crl) 123/2021"
  // gives "W.P.(Crl.) 123/2021", and "W.P. 45/21" with no bracket stays "W.P. 45/21". A string
  // with no writ form is only whitespace-normalised.
  if (writ.search(raw, &m)) {
    std::string inner = m.str(1), kind;
    if (criminal.search(inner))
      kind = "(Crl.)";
    else if (civil.search(inner))
      kind = "(C)";
    else if (m.has(1))
      kind = "(" + _normalize_ws(inner) + ")";
    return "W.P." + kind + " " + m.str(2) + "/" + m.str(3);
  }
  return _normalize_ws(raw);
}

// Accepts four forms of case number; its writ form needs C, Crl or Criminal in the bracket, while
// normalize_case_no accepts any bracket.
const Regex& case_no_re() {
  static const Regex re(
      WB_L "(?:W\\.?\\s*P\\.?\\s*\\(\\s*C(?:rl|riminal)?\\.?\\s*,?\\s*\\)\\s*,?\\s*[0-9]+\\s*/\\s*[0-9]{2,4}"
           "|CRL\\.?\\s*M\\.?\\s*C\\.?\\s*[0-9]+\\s*/\\s*[0-9]{2,4}"
           "|Crl\\.?\\s*A\\.?\\s*[0-9]+\\s*/\\s*[0-9]{2,4}"
           "|FIR\\s*No\\.?\\s*[0-9]+/[0-9]+)" WB_R,
      true);
  return re;
}

// Matches a whole line beginning, after spaces or tabs, with one of the listed document kinds;
// without dotall, the trailing .* stops at the line end.
const Regex& doc_title_re() {
  static const Regex re(
      "^[ \\t]*(?:status\\s+report|brief\\s+synopsis|synopsis|counter\\s+affidavit|rejoinder(?:\\s+affidavit)?|"
      "writ\\s+petition|criminal\\s+petition|bail\\s+application|application\\s+under|charge\\s*sheet|"
      "supplementary\\s+charge\\s*sheet|final\\s+report|judgment|order|list\\s+of\\s+dates|memo\\s+of\\s+parties|"
      "index)" WB_R ".*$",
      ci_lines());
  return re;
}

// Letters of any script, counted as code points.
size_t letter_count(const std::string& s) {
  size_t n = 0;
  for (char32_t c : text::code_points(s))
    if (u_isalpha(static_cast<UChar32>(c))) ++n;
  return n;
}

// True only when some character is uppercase and none is lowercase, with digits and punctuation
// ignored: "FIR 12/2020" is all upper, "12/2020" is not.
bool all_upper(const std::string& s) {
  bool any_upper = false;
  for (char32_t c : text::code_points(s)) {
    if (u_islower(static_cast<UChar32>(c))) return false;
    if (u_isupper(static_cast<UChar32>(c))) any_upper = true;
  }
  return any_upper;
}

std::string title_of_line(const std::string& line) {
  std::string n = _normalize_ws(line);
  return all_upper(n) ? _title_case(n) : n;
}

}  // namespace

// Uppercases the first letter of each run of letters and lowercases the rest. Combining marks keep
// a run going, while any other non-letter ends it: "HIGH COURT OF DELHI" gives "High Court Of
// Delhi", and "O'BRIEN" gives "O'Brien".
std::string _title_case(const std::string& s) {
  std::u32string cps = text::code_points(s);
  bool in_run = false;
  for (char32_t& c : cps) {
    UChar32 u = static_cast<UChar32>(c);
    if (u_isalpha(u)) {
      c = static_cast<char32_t>(in_run ? u_tolower(u) : u_toupper(u));
      in_run = true;
    } else if (!(u_getIntPropertyValue(u, UCHAR_GENERAL_CATEGORY_MASK) & U_GC_M_MASK)) {
      in_run = false;
    }
  }
  return text::to_utf8(cps);
}

std::string _find_case_number(const std::string& s) {
  Regex::Match m;
  if (!case_no_re().search(s, &m)) return {};
  return normalize_case_no(m.str(0));
}

bool _is_status_report(const std::string& s) {
  static const Regex re("^[ \\t]*status\\s+report" WB_R, ci_lines());
  // Counts only a line that starts within the first 2500 code points.
  return re.search(head_of(s, 2500));
}

bool _is_doc_title_line(const std::string& line) { return doc_title_re().search(line); }

// Weak means too generic to serve as a headline: empty, a short numbered heading such as "3. Facts
// of the case", a numbered section word, one of the listed bare words, or fewer than 6 code
// points.
bool _is_weak_headline(const std::string& raw) {
  std::string s = _normalize_ws(raw);
  if (s.empty()) return true;
  static const Regex numbered("^[0-9]{1,2}\\.\\s+[A-Za-z].{0,40}$", Regex::Options{.dotall = true});
  if (numbered.full(s)) return true;
  static const Regex numbered_word("^[0-9]+\\.\\s*(?:documents?|facts?|grounds?|prayer)" WB_R, true);
  if (numbered_word.search(s)) return true;
  std::string low = text::to_lower(s);
  for (const char* w : {"documents from banks", "investigation conducted", "documents", "petitioner", "respondent"})
    if (low == w) return true;
  if (text::length(s) < 6) return true;
  size_t blanks = std::count(s.begin(), s.end(), ' ');
  // A line with more than 20 letters and at most one space is weak unless it contains one of these
  // words: "INTHEMATTEROFSTATUSREPORT" is kept, "DOCUMENTSRECEIVEDFROMBANK" is weak.
  if (letter_count(s) > 20 && blanks <= 1) {
    bool named = false;
    for (const char* w : {"status", "petition", "report", "order", "judgment"})
      if (low.find(w) != std::string::npos) named = true;
    if (!named) return true;
  }
  return false;
}

// Rejects title metadata that is under 3 or over 160 code points, ends in a document extension, or
// is a bare stem of at most 11 plain characters such as "scan_0012"; the rest must pass the
// weak-headline test.
bool _looks_like_title(const std::string& s) {
  size_t len = text::length(s);
  if (s.empty() || len < 3 || len > 160) return false;
  std::string low = text::to_lower(s);
  for (const char* ext : {".pdf", ".doc", ".docx"}) {
    std::string_view e(ext);
    if (low.size() >= e.size() && low.compare(low.size() - e.size(), e.size(), e) == 0) return false;
  }
  static const Regex file_stem("^[A-Za-z0-9_.-]{1,11}$");
  if (file_stem.full(s)) return false;
  return !_is_weak_headline(s);
}

// Scores each text line on the first pages by its largest character size, adding 8 for a
// document-kind line and 5 for a case number. Lines of 4 to 140 code points pass; digit-and-symbol
// lines and weak lines are skipped.
std::string _guess_headline_from_layout(const fz::Doc& doc, int pages) {
  struct Candidate {
    double score;
    float top;
    std::string text;
  };
  std::vector<Candidate> cands;
  static const Regex only_symbols("^[\\p{N}\\p{P}\\p{S}\\s]+$");
  int n = std::min(pages, doc.page_count());
  for (int i = 0; i < n; ++i) {
    fz::Page page = doc.load_page(i);
    fz_page* pg = page.get();
    fz_stext_options opts{};
    fz_stext_options* o = &opts;
    fz::StextPage st(fz::call([&] { return fz_new_stext_page_from_page(fz::ctx(), pg, o); }));
    for (fz_stext_block* b = st->first_block; b; b = b->next) {
      if (b->type != FZ_STEXT_BLOCK_TEXT) continue;
      for (fz_stext_line* l = b->u.t.first_line; l; l = l->next) {
        std::string raw;
        double size = 0;
        for (fz_stext_char* c = l->first_char; c; c = c->next) {
          text::append_utf8(raw, static_cast<char32_t>(c->c));
          size = std::max<double>(size, c->size);
        }
        // Each line is trimmed, OCR-repaired and whitespace-normalised before its length is
        // judged.
        std::string t = _normalize_ws(_repair_ocr_text(text::trim(raw)));
        size_t len = text::length(t);
        if (t.empty() || len < 4 || len > 140 || only_symbols.full(t) || _is_weak_headline(t)) continue;
        double score = size;
        if (_is_doc_title_line(t)) score += 8.0;
        if (case_no_re().search(t)) score += 5.0;
        cands.push_back({score, l->bbox.y0, t});
      }
    }
  }
  if (cands.empty()) return {};
  // Highest score first; ties go to the smaller top coordinate, then to the greater text compared
  // by code points, so equal inputs always pick the same line.
  std::stable_sort(cands.begin(), cands.end(), [](const Candidate& a, const Candidate& b) {
    if (a.score != b.score) return a.score > b.score;
    if (a.top != b.top) return a.top < b.top;
    return text::code_points(a.text) > text::code_points(b.text);
  });
  return _normalize_ws(cands.front().text);
}

// Tries, in order: the first non-weak document-kind line of 5 to 120 code points, title-cased when
// all caps; a case number, prefixed by the court named in the first 800 code points or by "Status
// Report"; "Status Report" alone; the first non-weak line of 8 to 120 code points with trailing
// dots removed; and finally the first 12 words.
std::string _guess_headline_from_text(const std::string& s) {
  if (text::trim(s).empty()) return "Document Summary";
  for (const auto& m : doc_title_re().find_all(s)) {
    std::string line = _normalize_ws(m.str(0));
    size_t len = text::length(line);
    if (len >= 5 && len <= 120 && !_is_weak_headline(line)) return title_of_line(line);
  }
  std::string case_no = _find_case_number(s);
  if (!case_no.empty()) {
    static const Regex court("(?:in\\s+the\\s+)?(?:hon'?ble\\s+)?high\\s+court\\s+of[\\p{L}\\p{M} \\t]*", true);
    Regex::Match m;
    std::string head = head_of(s, 800);
    if (court.search(head, &m)) return _title_case(_normalize_ws(m.str(0))) + " \u2014 " + case_no;
    if (_is_status_report(s)) return "Status Report \u2014 " + case_no;
    return case_no;
  }
  if (_is_status_report(s)) return "Status Report";
  static const Regex trailing_dots("\\.+$");
  size_t start = 0;
  while (start <= s.size()) {
    size_t nl = s.find('\n', start);
    std::string line = _normalize_ws(std::string_view(s).substr(start, nl == std::string::npos ? std::string::npos
                                                                                                  : nl - start));
    size_t len = text::length(line);
    if (len >= 8 && len <= 120 && !_is_weak_headline(line)) return trailing_dots.replace(line, "");
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  std::string norm = _normalize_ws(s);
  std::vector<std::string> words;
  size_t pos = 0;
  // Collects up to 13 words only to learn whether more than 12 exist, which decides the ellipsis.
  while (pos < norm.size() && words.size() < 13) {
    size_t sp = norm.find(' ', pos);
    words.push_back(norm.substr(pos, sp == std::string::npos ? std::string::npos : sp - pos));
    if (sp == std::string::npos) break;
    pos = sp + 1;
  }
  if (words.empty()) return "Document Summary";
  std::string out;
  for (size_t i = 0; i < std::min<size_t>(12, words.size()); ++i) out += (i ? " " : "") + words[i];
  if (words.size() > 12) out += "\u2026";
  return out;
}

// For a status report, its case number or FIR wins, and a headline without "status" or ending in a
// bare case-FIR phrase becomes plain "Status Report". Otherwise, when a case number exists, a weak
// headline, or one naming an FIR but no writ, becomes doc type and case number, e.g. "Document —
// W.P.(Crl.) 12/2020".
std::string _polish_headline(const std::string& headline, const std::string& s, const CaseFieldSettings& settings) {
  std::string h = _normalize_ws(headline);
  CaseFields f = text::trim(s).empty() ? CaseFields{} : _extract_case_fields(s, settings);
  if (_is_status_report(s)) {
    if (f.has("case_no")) return "Status Report \u2014 " + f.get("case_no");
    if (f.has("fir")) return "Status Report \u2014 FIR No. " + f.get("fir");
    static const Regex status("status", true);
    if (!status.search(h)) return "Status Report";
    static const Regex case_fir("(?:case\\s+fir\\s+no\\.?$|\u2014\\s*case\\s+fir)", true);
    if (case_fir.search(h)) return "Status Report";
  }
  bool weak = _is_weak_headline(h);
  if (f.has("case_no")) {
    static const Regex fir_no("FIR No"), wp("W\\.P");
    if (weak || (fir_no.search(h) && !wp.search(h)))
      return (f.has("doc_type") ? f.get("doc_type") : std::string("Document")) + " \u2014 " + f.get("case_no");
  }
  if (weak) return _guess_headline_from_text(s);
  // A remaining all-caps headline under 80 code points is title-cased; any other headline is
  // returned whitespace-normalised.
  if (all_upper(h) && text::length(h) < 80) return _title_case(h);
  return h;
}

CaseFields _extract_case_fields(const std::string& s, const CaseFieldSettings& settings) {
  CaseFields f;
  if (text::trim(s).empty()) return f;
  // Court, case number, police station, petitioner, respondent, doc type and accused use this
  // head; FIR, its date, sections and NDOH search the whole text; the signature fields use the
  // end.
  const std::string head = head_of(s, 4000);

  // court: only the court the paper names.
  {
    static const Regex court("(?:in\\s+the\\s+)?(?:hon'?ble\\s+)?high\\s*court\\s+of\\s+((?-i:[A-Za-z \\t.]){3,40})",
                             true);
    static const Regex delhi_first("delhi\\s+high\\s*court", true);
    Regex::Match m;
    if (court.search(head, &m)) {
      std::string name = _normalize_ws(m.str(1));
      // Any name containing "delh" in any case becomes Delhi: "DELHl" and "Delhi at New Delhi"
      // both give "Delhi".
      if (text::to_lower(name).find("delh") != std::string::npos) name = "Delhi";
      f.set("court", "Hon'ble High Court of " + name);
    } else if (delhi_first.search(head)) {
      f.set("court", "Hon'ble High Court of Delhi");
    }
  }
  // case_no
  {
    static const Regex writ(WB_L "W\\.?\\s*P\\.?\\s*\\(\\s*C(?:rl|riminal)?\\.?\\s*,?\\s*\\)\\s*,?\\s*[0-9]+\\s*/\\s*"
                                 "[0-9]{2,4}" WB_R,
                            true);
    static const Regex writ_any(WB_L "W\\.?\\s*P\\.?\\s*\\([^)]{0,12}\\)\\s*,?\\s*[0-9]+\\s*/\\s*[0-9]{2,4}" WB_R, true);
    static const Regex crl(WB_L "(?:CRL\\.?\\s*M\\.?\\s*C\\.?|Crl\\.?\\s*(?:A|Rev|M\\.?C)\\.?)\\s*[0-9]+\\s*/\\s*"
                                "[0-9]{2,4}" WB_R,
                           true);
    Regex::Match m;
    // Tried in order: a writ with a C or Crl bracket, a writ with any short bracket, then criminal
    // miscellaneous, appeal or revision numbers. The first match is normalised.
    if (writ.search(head, &m) || writ_any.search(head, &m) || crl.search(head, &m))
      f.set("case_no", normalize_case_no(m.str(0)));
  }
  // fir and, right after it, its date
  Regex::Match fir_m;
  {
    static const Regex fir(WB_L "FIR\\s*No\\.?\\s*([0-9]+/[0-9]+)", true);
    if (fir.search(s, &fir_m)) {
      f.set("fir", fir_m.str(1));
      static const Regex dated("^.{0,120}?" WB_L "Dated\\s*([0-9]{1,2}[,./-][0-9]{1,2}[,./-][0-9]{2,4})",
                               ci_dotall());
      Regex::Match d;
      // The date is looked for only in the text after the FIR number, and must follow within 120
      // characters: "FIR No. 45/2020 Dated 03,04,2020" stores fir "45/2020" and fir_date
      // "03.04.2020".
      if (dated.search(std::string_view(s).substr(fir_m.end(0)), &d)) {
        std::string date = d.str(1);
        std::replace(date.begin(), date.end(), ',', '.');
        f.set("fir_date", date);
      }
    }
  }
  // sections: the code only when written, 120B only when the paper writes it.
  {
    static const Regex sec(
        WB_L "U/?S\\s*([0-9]+(?:[ ]?(?-i:[A-Z])(?![A-Za-z]))?(?:\\s*/\\s*(?:[0-9]+(?:[ ]?(?-i:[A-Z])(?![A-Za-z]))?|"
             "(?-i:[A-Za-z0-9])+))*)(?:\\s*(IPC|Cr\\.?\\s?P\\.?\\s?C\\.?)" WB_R ")?",
        true);
    Regex::Match m;
    if (sec.search(s, &m)) {
      static const Regex ws("\\s+");
      // Whitespace inside the list is dropped: "U/S 420/ 468 IPC" gives "U/S 420/468 IPC".
      std::string list = ws.replace(m.str(1), "");
      static const Regex b_after_120("120\\s*B", true), glued_120b("120B");
      // When the head writes "120 B", or the first 2000 code points write "120B", every standalone
      // 120 in the list becomes 120B: "420/120" gives "420/120B".
      if (b_after_120.search(head) || glued_120b.search(head_of(s, 2000))) {
        static const Regex any_120("(?<![0-9])120(?:B|b)?(?![0-9])");
        list = any_120.replace(list, "120B");
      }
      std::string code = m.str(2);
      code.erase(std::remove(code.begin(), code.end(), '.'), code.end());
      code.erase(std::remove(code.begin(), code.end(), ' '), code.end());
      // Dots and spaces are removed first, so "Cr. P.C." becomes "CrPC"; any code other than IPC
      // is written "CrPC".
      if (!code.empty()) code = text::to_lower(code) == "ipc" ? "IPC" : "CrPC";
      f.set("sections", "U/S " + list + (code.empty() ? "" : " " + code));
    }
  }
  // police_station
  {
    // The name is 4 to 41 letters or spaces, ending at the earliest newline, NDOH, Case, STATUS or
    // end of the head.
    static const Regex ps(WB_L "PS\\s*((?-i:[A-Za-z])(?-i:[A-Za-z ]){3,40}?)(?=\\n|NDOH|Case|STATUS|$)", true);
    std::string v = first_group(ps, head);
    if (!v.empty()) f.set("police_station", _normalize_ws(v));
  }
  // ndoh
  {
    static const Regex ndoh(WB_L "NDOH\\s*:?\\s*([0-9]{1,2}[./-][0-9]{1,2}[./-][0-9]{2,4})", true);
    std::string v = first_group(ndoh, s);
    if (!v.empty()) f.set("ndoh", v);
  }
  // petitioner
  {
    static const Regex pet(std::string("(?:") + kRank +
                               ")?\\s*[\\p{L}\\p{M}\\p{N}@.,\\-](?:[\\p{L}\\p{M}\\p{N}@.,\\-\\s]|\\(Retd\\.?\\)){4,100}?\\s*\\.*\\s*"
                               "(?:\\(Retd\\.?\\)|Retd\\.?)?\\s*(?:@\\s*(?-i:[A-Za-z.])+)?\\s*\\.*\\s*(Petitioner)" WB_R,
                           ci_dotall());
    static const Regex pet2("\\p{L}[\\p{L}\\p{M}\\p{N}@.,\\-\\s]{6,90}?\\s(Petitioner)" WB_R, ci_dotall());
    Regex::Match m;
    std::string found;
    if (pet.search(head, &m) || pet2.search(head, &m))
      found = std::string(std::string_view(head).substr(m.begin(0), m.begin(1) - m.begin(0)));
    std::string v;
    if (!found.empty()) {
      static const Regex dots("\\.{2,}"), wg("wg\\s?cdr", true), gp("gp\\.?\\s?capt\\.?", true),
          retd("\\(?\\s*retd\\.?\\s*\\)?\\s*@?", true), lead_vs("^(?:vis|versus|vs)" WB_R "\\.?\\s*", true);
      v = _normalize_ws(found);
      v = dots.replace(v, "");
      v = wg.replace(v, "Wg Cdr ");
      v = gp.replace(v, "Gp Capt ");
      v = retd.replace(v, " (Retd.) ");
      v = lead_vs.replace(text::trim(v), "");
      v = _normalize_ws(v);
      // A configured signatory at the end of the name is cut off, compared without case: with
      // signatory "Through Counsel", "Ram Kumar Through Counsel" gives "Ram Kumar".
      if (!settings.petitioner_signatory.empty()) {
        std::string sig = _normalize_ws(settings.petitioner_signatory);
        if (v.size() > sig.size() && text::to_lower(v.substr(v.size() - sig.size())) == text::to_lower(sig))
          v = _normalize_ws(v.substr(0, v.size() - sig.size()));
      }
      // Noise of up to 40 code points before the first rank or two-letter word is dropped; longer
      // leading text is kept.
      static const Regex start(std::string("(?:") + kRank + "|\\p{L}{2,})", true);
      Regex::Match st;
      if (start.search(v, &st) && text::length(std::string_view(v).substr(0, st.begin(0))) <= 40)
        v = v.substr(st.begin(0));
      v = _normalize_ws(v);
      // Fewer than 5 code points counts as no match, which lets the named-role fallback below run.
      if (text::length(v) < 5) v.clear();
    }
    if (v.empty()) {
      static const Regex named(WB_L "(?:applicant|petitioner|complainant/victim)\\s*,?\\s*(?:((?:Shri|Smt|Mr|Ms)\\.?)\\s+)?"
                                    "((?-i:[A-Z][A-Za-z.]*)(?:[ \\t]+(?-i:[A-Z][A-Za-z.]*)){0,3})" WB_R,
                               true);
      Regex::Match nm;
      // Takes up to four capitalised words after applicant, petitioner or complainant/victim,
      // keeping a leading Shri, Smt, Mr or Ms: "Petitioner Shri Ram Lal" gives "Shri Ram Lal".
      if (named.search(s, &nm)) v = _normalize_ws((nm.has(1) ? nm.str(1) + " " : "") + nm.str(2));
    }
    if (!v.empty()) f.set("petitioner", v);
  }
  // respondent: as named; a Delhi government spelling is normalised, nothing is guessed.
  {
    static const Regex resp(WB_L "(?:Vis|Vs\\.?|Versus|V/S)\\s+([\\p{L}\\p{M}\\p{N}.,\\-\\s]{5,80}?)\\s+"
                                 "(?:teres\\s*)?Respondent",
                            ci_dotall());
    static const Regex resp2("(Govt\\.?\\s*of\\s*NCT\\s*of\\s*Delhi|State\\s+of(?-i:[A-Za-z ])+|Union\\s+of\\s+India)"
                             "\\s*(?:teres)?\\s*Respondent",
                             ci_dotall());
    Regex::Match m;
    std::string v;
    if (resp.search(head, &m) || resp2.search(head, &m)) v = m.str(1);
    if (!v.empty()) {
      static const Regex lead_vis("^vis" WB_R "\\s*", true), dots("\\s*\\.{2,}\\s*");
      static const Regex govt("govt\\.?\\s*of\\s*nc\\s?t\\s*of\\s*delhi", true),
          nct_glued("nctofdelhi|nc\\s?tof\\s?delhi", true), nct("nct", true), delhi("delhi", true);
      v = _normalize_ws(v);
      v = lead_vis.replace(v, "");
      v = _normalize_ws(dots.replace(v, " "));
      v = govt.replace(v, "Govt. of NCT of Delhi");
      v = nct_glued.replace(v, "NCT of Delhi");
      // Any respondent mentioning both NCT and Delhi becomes the single standard form, whatever
      // else it says.
      if (nct.search(v) && delhi.search(v)) v = "Govt. of NCT of Delhi";
      if (!v.empty()) f.set("respondent", v);
    }
  }
  // doc_type: the kind the paper gives itself on a line of its own.
  {
    // Built once. The first kind, in the order listed, whose pattern starts a line in the head
    // wins.
    static const std::vector<std::pair<std::unique_ptr<Regex>, const char*>> kinds = [] {
      std::vector<std::pair<std::unique_ptr<Regex>, const char*>> k;
      auto add = [&](const char* pat, const char* name) {
        k.emplace_back(std::make_unique<Regex>(std::string("^[ \\t]*") + pat + WB_R, ci_lines()), name);
      };
      add("status\\s+report", "Status Report");
      add("(?:supplementary\\s+)?charge\\s*sheet", "Charge Sheet");
      add("writ\\s+petition", "Writ Petition");
      add("counter\\s+affidavit", "Counter Affidavit");
      return k;
    }();
    for (const auto& [re, name] : kinds)
      if (re->search(head)) {
        f.set("doc_type", name);
        break;
      }
  }
  // author and officer from the signature block
  {
    // The author is "Asst. Commissioner of Police", with the unit appended when words ending in
    // "Offence Wing" or "Offences Wing" follow; it is looked for in the last 1200 code points.
    static const Regex acp(WB_L "(?:Assistant|Asst\\.?)\\s+Commissioner\\s+of\\s+Police\\s*,?\\s*"
                                "(?:((?-i:[A-Za-z])(?-i:[A-Za-z])*(?:\\s+(?-i:[A-Za-z]+))*?\\s+Offences?\\s+Wing))?",
                           true);
    // The match points into the text it searched: that text must outlive it.
    std::string signature = tail_of(s, 1200);
    Regex::Match m;
    if (acp.search(signature, &m))
      f.set("author", m.has(1) ? "Asst. Commissioner of Police, " + _normalize_ws(m.str(1))
                               : std::string("Asst. Commissioner of Police"));
    // The officer is a bracketed run of two or more capitalised words just before Asst or
    // Assistant, in the last 800 code points: "(Xyz Abc) Asst." gives "Xyz Abc".
    static const Regex officer("\\(([A-Z][a-z]+(?:\\s+[A-Z][a-z]+)+)\\)\\s+(?:Asst|Assistant)");
    std::string o = first_group(officer, tail_of(s, 800));
    if (!o.empty()) f.set("officer", _normalize_ws(o));
  }
  // amount_mention
  {
    static const Regex amt(WB_L "(?:total|totaling|about|approximately|sum\\s+of)\\s+(?:an?\\s+amount\\s+of\\s+)?"
                                "Rs\\.?\\s*([0-9][0-9.,]*)(?:\\s*(Crore|Cr|Lakh|Lac)" WB_R ")?",
                           true);
    std::string head = head_of(s, 5000);
    Regex::Match m;
    if (amt.search(head, &m)) {
      // Trailing dots and commas are trimmed from the figure, and the unit is kept as written:
      // "total Rs. 5,00,000." gives "Rs. 5,00,000", and "about Rs 2.5 Crore" gives "Rs. 2.5
      // Crore".
      std::string n = m.str(1);
      while (!n.empty() && (n.back() == '.' || n.back() == ',')) n.pop_back();
      if (!n.empty()) f.set("amount_mention", "Rs. " + n + (m.has(2) ? " " + m.str(2) : ""));
    }
  }
  // accused: capitalised words as written
  {
    // Two to four capitalised words after "accused" or a Gp Capt rank, plus an optional bracketed
    // initials-and-surname such as "(A. B. Xyz)".
    static const Regex acc(WB_L "(?:accused|Gp\\.?\\s*Capt\\.?)\\s+((?-i:[A-Z][A-Za-z.]*)(?:[ \\t]+(?-i:[A-Z][A-Za-z.]*)){1,3})"
                                "(?:\\s*(\\((?-i:[A-Z])\\.?\\s*(?-i:[A-Z])\\.?\\s*(?-i:[A-Z][a-z]+)\\)))?",
                           true);
    Regex::Match m;
    if (acc.search(head, &m))
      f.set("accused", _normalize_ws(m.str(1) + (m.has(2) ? " " + m.str(2) : std::string())));
  }
  // company
  {
    // The name runs from M/s up to the first Pvt Ltd or Limited, within the first 5000 code
    // points, and is stored with an "M/s " prefix.
    static const Regex co(WB_L "M/s\\s+((?-i:[A-Z])(?-i:[A-Za-z0-9\\s&.])*?(?:Pvt\\.?\\s?Ltd\\.?|Limited))" WB_R, true);
    std::string v = first_group(co, head_of(s, 5000));
    if (!v.empty()) f.set("company", "M/s " + _normalize_ws(v));
  }
  return f;
}

DocumentReading extract_document_meta(const Bytes& pdf, int layout_pages, const CaseFieldSettings& settings) {
  DocumentReading r;
  fz::Doc doc = open_pdf(pdf);
  r.page_count = doc.page_count();
  std::string title = text::trim(text::sanitize_utf8(fz::metadata(doc, FZ_META_INFO_TITLE)));
  r.pdf_title = title;
  std::string headline = _looks_like_title(title) ? title : std::string();
  std::string raw;
  // Pages that are empty after trimming are skipped; the rest are joined with a blank line.
  for (int i = 0; i < std::min(r.page_count, kReadPages); ++i) {
    std::string t = text::trim(text::sanitize_utf8(fz::page_text(doc, i)));
    if (t.empty()) continue;
    if (!raw.empty()) raw += "\n\n";
    raw += t;
  }
  r.raw_text = text::trim(raw);
  // raw_text keeps the extracted text as read; text is the OCR-repaired form that the headline and
  // fields are taken from.
  r.text = _repair_ocr_text(r.raw_text);
  if (headline.empty()) headline = _guess_headline_from_text(r.text);
  // The layout guess replaces an empty or weak headline only when it is itself strong; otherwise a
  // weak headline is guessed again from the text.
  if (headline.empty() || _is_weak_headline(headline)) {
    std::string layout = _guess_headline_from_layout(doc, layout_pages);
    if (!layout.empty() && !_is_weak_headline(layout)) {
      headline = layout;
    } else if (_is_weak_headline(headline)) {
      std::string guess = _guess_headline_from_text(r.text);
      if (!guess.empty()) headline = guess;
    }
  }
  // Polishing always runs last, and an empty result becomes "Document Summary".
  headline = _polish_headline(headline, r.text, settings);
  r.headline = headline.empty() ? "Document Summary" : headline;
  return r;
}

}  // namespace vellora::ai
