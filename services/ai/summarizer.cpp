/*
 * Builds a court paper's summary from a PDF. summarize_pdf reads the text and headline, extracts
 * case fields for a meta line, and sizes the point count from the detail level and sentence count.
 * It then tries the local Ollama model when asked. The model's points are trimmed, repaired and
 * cross-checked against offline structured points, which may be appended or swapped in; when the
 * model is down, fails or gives nothing usable, the offline points are used instead. The note
 * records which path ran and is passed by reference into _model_points. The chosen points become
 * both the bullet summary text and the Word document from build_summary_docx.
 */
#include "services/ai/summarizer.h"

#include "services/ai/ollama_client.h"
#include "services/ai/structured_summary.h"
#include "services/core/text.h"

namespace vellora::ai {

// Default note for the offline path; summarize_pdf keeps any note already set by an earlier Ollama
// step instead.
const char* const kOfflineNote =
    "Offline structured legal summary (OCR cleaned + case-field extraction). For generative AI: install Ollama "
    "\u2192 ollama pull qwen3:8b";
const char* const kServerDownNote =
    "Ollama not running \u2014 offline structured summary used. Start the Ollama app (Start Menu) or run: ollama serve";

// The optional members are written only when set, so a no-text result has no page_count or fields
// keys.
Value SummaryResult::meta() const {
  Value v = Value::object();
  v["summary"] = summary;
  v["key_points"] = Value::array();
  for (const auto& p : key_points) v["key_points"].push_back(p);
  v["headline"] = headline;
  v["word_count"] = word_count;
  v["engine"] = engine;
  v["note"] = note;
  if (page_count) v["page_count"] = *page_count;
  if (fields) v["fields"] = fields->to_value();
  return v;
}

void _set_run_font(docx::RunStyle& run, double size_pt, bool bold, const std::string& name) {
  run.font = name;
  run.size_pt = size_pt;
  run.bold = bold;
}

namespace {

// With no name given, _set_run_font's default of Times New Roman applies.
docx::RunStyle font(double size, bool bold = false) {
  docx::RunStyle r;
  _set_run_font(r, size, bold);
  return r;
}

docx::ParagraphFormat centred() {
  docx::ParagraphFormat f;
  f.align = docx::Align::center;
  return f;
}



}  // namespace

// These are matched as plain substrings against lower-cased points, so every entry must stay
// lower-case.
const std::vector<std::string>& _CROSS_CHECK_PHRASES() {
  static const std::vector<std::string> v = {"did not figure in the list", "was dismissed", "disbursed", "mou",
                                             "was arrested", "3.75 crore", "misappropriated"};
  return v;
}

// Points opening with a document type, court or FIR line are passed over. Otherwise the first
// point saying there were no orders or bail, or having fewer than 12 words, is returned; e.g. a
// 7-word point at index 2 wins over longer points after it. With no such point the last index is
// returned, even if that point is a strong one.
int _weak_idx(const std::vector<std::string>& points) {
  static const text::Regex strong_start(R"(^(?:document type|court\b|fir/))");
  for (size_t i = 0; i < points.size(); ++i) {
    std::string low = text::to_lower(points[i]);
    if (strong_start.search(low)) continue;
    if (low.find("no orders or bail") != std::string::npos || low.find("no bail or mo") != std::string::npos ||
        _count_words(points[i]) < 12)
      return static_cast<int>(i);
  }
  return points.empty() ? -1 : static_cast<int>(points.size()) - 1;
}

// An offline point covers a gap when it holds a cross-check phrase that no current point has. The
// list is thin while it has fewer than max(4, n_points / 2) points, which is 5 for n_points 10.
// Candidates that are neither, or whose similarity to an existing point exceeds 0.55, are skipped.
// Below n_points a candidate is appended; at n_points only a gap-covering one replaces the point
// _weak_idx picks.
int _cross_check(std::vector<std::string>& points, const std::vector<std::string>& offline, int n_points) {
  std::string joined;
  for (const auto& p : points) joined += (joined.empty() ? "" : " ") + text::to_lower(p);
  int added = 0;
  for (const auto& op : offline) {
    std::string low = text::to_lower(op);
    bool gap = false;
    for (const auto& k : _CROSS_CHECK_PHRASES())
      if (low.find(k) != std::string::npos && joined.find(k) == std::string::npos) gap = true;
    // Recomputed for each candidate because appends grow the list.
    bool thin = static_cast<int>(points.size()) < std::max(4, n_points / 2);
    if (!gap && !thin) continue;
    bool similar = false;
    for (const auto& p : points)
      if (_similarity(low, text::to_lower(p)) > 0.55) similar = true;
    if (similar) continue;
    if (static_cast<int>(points.size()) >= n_points) {
      if (!gap) continue;
      int idx = _weak_idx(points);
      if (idx < 0) continue;
      points[static_cast<size_t>(idx)] = op;
    } else {
      points.push_back(op);
    }
    ++added;
    // Adding the new text means a phrase covered once no longer counts as a gap for later offline
    // points.
    joined += " " + low;
  }
  return added;
}

std::string _failure_for_note(const std::string& message, const std::string& body) {
  static const std::string withheld = "an internal error; its details are left out as they may quote the document";
  // Our own failures say what went wrong in a line; a longer message is not read through for quotes.
  constexpr size_t kLongest = 1000;
  if (message.size() > kLongest) return withheld;
  // Twenty characters in a row from the paper count as quoting it; shorter runs are common words.
  constexpr size_t kRun = 20;
  // Windows start only at the message start or just after whitespace, so there is one check per
  // word. Lengths and windows are in bytes, not characters.
  for (size_t i = 0; i + kRun <= message.size(); ++i) {
    if (i > 0 && !text::is_ascii_space(message[i - 1])) continue;
    if (body.find(std::string_view(message).substr(i, kRun)) != std::string::npos) return withheld;
  }
  return message;
}

namespace {

// A caller-supplied offline_points hook replaces the structured summary both for the fallback and
// for the cross-check candidates.
std::vector<std::string> offline_points_for(const std::string& body, int n_points, const SummarizeOptions& o) {
  return o.offline_points ? o.offline_points(body, n_points) : _structured_key_points(body, n_points, o.settings);
}

// The model's points for the paper, cross-checked; empty when none is usable. Sets the note.
std::vector<std::string> _model_points(const std::string& body, const std::string& headline, int n_points,
                                       int level, const SummarizeOptions& o, const std::string& model_used,
                                       std::string& note) {
  // The request carries the caller's model choice, which may be none; model_used only labels the
  // note.
  GenerateOptions g;
  g.model = o.ollama_model;
  std::string reply = ollama_generate(_build_summary_prompt(headline, body, n_points, level), g);
  std::vector<std::string> parsed = _parse_bullet_points(reply);
  // Truncating before filtering means dropped bullets are not refilled, so fewer than n_points may
  // remain.
  if (static_cast<int>(parsed.size()) > n_points) parsed.resize(static_cast<size_t>(n_points));
  std::vector<std::string> points;
  for (const auto& p : parsed) {
    std::string t = text::trim(p);
    // Bullets under 18 characters, or ending in a colon like a heading, are dropped. The rest are
    // OCR-repaired and whitespace-normalised.
    if (text::length(t) < 18 || t.back() == ':') continue;
    points.push_back(_normalize_ws(_repair_ocr_text(t)));
  }
  if (points.empty()) {
    note = "Ollama returned no usable bullets; used offline structured summary.";
    return points;
  }
  note = "AI summary via local Ollama (" + model_used +
         "). Times New Roman 14 Word list \u2014 private, no cloud API.";
  _progress(o.progress, 55, "Cross-checking with structured findings\u2026");
  // Four extra offline points give spare candidates beyond those skipped as similar. Any exception
  // from ollama_generate propagates to summarize_pdf's handler.
  int added = _cross_check(points, offline_points_for(body, n_points + 4, o), n_points);
  if (added > 0) note += " + " + std::to_string(added) + " structured fact-check point(s).";
  return points;
}

}  // namespace

// Fixed layout: 72-point margins and a Times New Roman 14 normal style. Then come a centred bold
// title (falling back to "Document Summary"), the subtitle, optional meta and source lines and a
// blank paragraph. After them are the bullets or a no-text message, and finally the note in 11 pt
// after another blank.
Bytes build_summary_docx(const std::string& headline, const std::vector<std::string>& key_points,
                         const std::string& note, const std::string& source_name, const std::string& meta_line) {
  docx::Document doc;
  docx::PageSetup page;
  page.margin_top_pt = page.margin_bottom_pt = page.margin_left_pt = page.margin_right_pt = 72;
  doc.set_page_setup(page);
  doc.set_normal_style("Times New Roman", 14);
  std::string title = text::trim(headline);
  doc.add_paragraph(title.empty() ? std::string("Document Summary") : title, font(16, true), centred());
  doc.add_paragraph("Intelligent Summary \u2014 Main Points", font(14, true), centred());
  if (!meta_line.empty()) doc.add_paragraph(meta_line, font(12), centred());
  if (!source_name.empty()) doc.add_paragraph("Source: " + source_name, font(12), centred());
  doc.add_paragraph(std::vector<docx::Run>{});
  if (key_points.empty()) {
    doc.add_paragraph("No extractable text was found in this PDF (it may be a scan). Run OCR first.", font(14));
  } else {
    for (const auto& p : key_points) doc.add_bullet(text::trim(p), font(14));
  }
  if (!note.empty()) {
    doc.add_paragraph(std::vector<docx::Run>{});
    doc.add_paragraph(note, font(11));
  }
  return doc.save();
}

SummaryResult summarize_pdf(const Bytes& pdf, const SummarizeOptions& o) {
  SummaryResult r;
  _progress(o.progress, 10, "Extracting & cleaning text from PDF\u2026");
  DocumentReading reading = extract_document_meta(pdf, 3, o.settings);
  const std::string& body = reading.text;
  r.headline = reading.headline;
  r.word_count = _count_words(body);
  CaseFields fields = _extract_case_fields(body, o.settings);
  std::string meta_line;
  // Only present fields are joined, in the order case number, FIR, sections, separated by a middle
  // dot. E.g. with no case number the line is the FIR value, a middle dot, then the sections
  // value.
  for (const char* key : {"case_no", "fir", "sections"})
    if (fields.has(key)) meta_line += (meta_line.empty() ? "" : " \u00b7 ") + fields.get(key);

  // Whitespace-only text returns early with engine none and a document without points; page_count
  // and fields stay unset.
  if (text::trim(body).empty()) {
    r.summary = "No extractable text found.";
    r.word_count = 0;
    r.engine = "none";
    r.note = "No extractable text. Run OCR on scanned PDFs first.";
    r.docx_bytes = build_summary_docx(r.headline, {}, "No extractable text. If this is a scanned PDF, run OCR first.",
                                      o.source_name);
    return r;
  }

  size_t sentences = _split_sentences(body).size();
  int level = o.length_pct == 0 ? 50 : o.length_pct;
  // A length of 0 means 50, and zero sentences count as one, so the count passed is at least 1.
  int n_points = _max_points_for_length(level, sentences == 0 ? 1 : static_cast<int>(sentences));

  std::vector<std::string> points;
  r.engine = "structured";
  if (o.prefer_ollama) {
    _progress(o.progress, 25, "Checking local Ollama AI\u2026");
    if (!ensure_ollama_running()) {
      r.note = kServerDownNote;
    } else {
      // The label "auto" is used when no model can be picked; it only appears in the progress text
      // and the note.
      std::string model_used = pick_ollama_model(o.ollama_model).value_or("auto");
      _progress(o.progress, 35, "Summarizing with Ollama (" + model_used + ")\u2026");
      try {
        points = _model_points(body, r.headline, n_points, level, o, model_used, r.note);
        if (!points.empty()) r.engine = "ollama";
      } catch (const std::exception& e) {
        // The exception text goes through _failure_for_note so the note cannot repeat the paper.
        // The points are cleared so that the offline path runs.
        r.note = "Ollama error (" + _failure_for_note(e.what(), body) + "); used offline structured summary.";
        points.clear();
      }
    }
  }
  // Reached when Ollama was not preferred, was not running, threw, or returned no usable bullets.
  if (points.empty()) {
    _progress(o.progress, 45, "Building structured legal summary\u2026");
    points = offline_points_for(body, n_points, o);
    r.engine = "structured";  // the points written are the offline ones, whatever happened before
    // A note from an earlier step (server down, error, no bullets) is kept; otherwise the default
    // offline note is used.
    if (r.note.empty()) r.note = kOfflineNote;
  }
  r.key_points = points;
  // Each point becomes a "• " line, and the lines are joined by newlines with no trailing one.
  for (size_t i = 0; i < points.size(); ++i) r.summary += (i ? "\n" : "") + std::string("\u2022 ") + points[i];
  _progress(o.progress, 75, "Writing Word document\u2026");
  r.docx_bytes = build_summary_docx(r.headline, points, r.note, o.source_name, meta_line);
  _progress(o.progress, 95, "Summary ready");
  r.page_count = reading.page_count;
  r.fields = fields;
  return r;
}

}  // namespace vellora::ai
