/*
 * Implements the translation tool as a pipeline. translate_pdf extracts the text,
 * translate_text_google normalises the language codes and splits the text with
 * _chunk_for_translate, and _google_translate_chunk posts each chunk and parses the reply with
 * read_reply. build_translation_docx then lays out the result. The settings are shared process
 * state behind one mutex and are always read as a copy. translate_text_google takes one copy for
 * its pauses between chunks, while each chunk call takes its own copy, so a settings change made
 * during a run reaches only the requests after it.
 */
#include "services/ai/translator.h"

#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "services/ai/case_fields.h"
#include "services/ai/summarizer.h"
#include "services/core/text.h"
#include "services/desktop/http.h"
#include "services/ops/docx.h"

namespace vellora::ai {

// Function-local static, built once on first use. Its order is the menu order, and language_label
// searches it case-insensitively.
const std::vector<std::pair<std::string, std::string>>& TRANSLATE_LANGUAGES() {
  static const std::vector<std::pair<std::string, std::string>> v = {
      {"hi", "Hindi"},      {"en", "English"},   {"bn", "Bengali"},  {"ta", "Tamil"},
      {"te", "Telugu"},     {"mr", "Marathi"},   {"gu", "Gujarati"}, {"kn", "Kannada"},
      {"ml", "Malayalam"},  {"pa", "Punjabi"},   {"ur", "Urdu"},     {"or", "Odia"},
      {"as", "Assamese"},   {"ne", "Nepali"},    {"sa", "Sanskrit"}, {"ar", "Arabic"},
      {"fr", "French"},     {"de", "German"},    {"es", "Spanish"},  {"pt", "Portuguese"},
      {"it", "Italian"},    {"ru", "Russian"},   {"zh-CN", "Chinese (Simplified)"},
      {"ja", "Japanese"},   {"ko", "Korean"},
  };
  return v;
}

const std::vector<std::pair<std::string, std::string>>& _LANG_ALIASES() {
  // Flattens the groups into one (alias, code) list, so lookup is a linear scan. For example,
  // "bangla" gives "bn" and "zh" gives "zh-CN".
  static const std::vector<std::pair<std::string, std::string>> v = [] {
    const std::vector<std::pair<const char*, std::vector<const char*>>> groups = {
        {"hi", {"hindi", "hin", "hnd"}},     {"en", {"english", "eng"}},
        {"es", {"spanish", "spa"}},          {"fr", {"french", "fre", "fra"}},
        {"de", {"german", "ger", "deu"}},    {"bn", {"bengali", "ben", "bangla"}},
        {"ta", {"tamil", "tam"}},            {"te", {"telugu", "tel"}},
        {"mr", {"marathi", "mar"}},          {"gu", {"gujarati", "guj"}},
        {"kn", {"kannada", "kan"}},          {"ml", {"malayalam", "mal"}},
        {"pa", {"punjabi", "pan"}},          {"ur", {"urdu", "urd"}},
        {"or", {"odia", "oriya", "ori"}},    {"as", {"assamese", "asm"}},
        {"ar", {"arabic", "ara"}},           {"zh-CN", {"chinese", "zh", "chi"}},
        {"ja", {"japanese", "jpn"}},         {"ko", {"korean", "kor"}},
        {"pt", {"portuguese", "por"}},       {"it", {"italian", "ita"}},
        {"ru", {"russian", "rus"}},          {"ne", {"nepali", "nep"}},
        {"sa", {"sanskrit", "san"}},
    };
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& [code, names] : groups)
      for (const char* n : names) out.emplace_back(n, code);
    return out;
  }();
  return v;
}

namespace {

// Guards settings_ref. Readers copy the settings under the lock and never hold a reference outside
// it.
std::mutex g_settings_mutex;
TranslateSettings& settings_ref() {
  static TranslateSettings s;
  return s;
}

// An injected sleep lets callers such as tests skip the real wait between chunks and retries.
void pause(const TranslateSettings& s, double seconds) {
  if (s.sleep)
    s.sleep(seconds);
  else
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

// Parsing is done without throwing. Only the shape [[[text, ...], [text, ...]], ...] yields
// output, with the first string of each segment concatenated: [[["Hola ","Hello
// "],["mundo","world"]]] gives "Hola mundo". Any other shape gives an empty string, which the
// caller treats as a failed attempt.
std::string read_reply(const std::string& body) {
  Value doc = Value::parse(text::sanitize_utf8(body), nullptr, false);
  if (doc.is_discarded()) throw std::runtime_error("the translation service's reply could not be read");
  std::string out;
  if (doc.is_array() && !doc.empty() && doc[0].is_array())
    for (const auto& seg : doc[0])
      if (seg.is_array() && !seg.empty() && seg[0].is_string()) out += seg[0].get<std::string>();
  return out;
}

}  // namespace

TranslateSettings translate_settings() {
  std::lock_guard lock(g_settings_mutex);
  return settings_ref();
}

void set_translate_settings(TranslateSettings settings) {
  std::string scheme = text::to_lower_ascii(settings.endpoint.substr(0, 8));
  if (scheme != "https://" || settings.endpoint.size() <= 8)
    throw std::invalid_argument("The translation service must be an https:// address, not '" + settings.endpoint +
                                "'.");
  std::lock_guard lock(g_settings_mutex);
  settings_ref() = std::move(settings);
}

Value TranslationResult::meta() const {
  Value v = Value::object();
  v["original_text"] = original_text;
  v["target_language"] = target_language;
  v["source_language"] = source_language;
  v["translated_text"] = translated_text;
  v["headline"] = headline;
  v["note"] = note;
  v["engine"] = engine;
  // word_count is written only when set, so a result without text has no such key.
  if (word_count) v["word_count"] = *word_count;
  return v;
}

// The steps run in order: take a bracketed code ("Hindi (hi)" gives "hi"), cut at " - " ("hi -
// Hindi" gives "hi"), and match aliases on the lower-cased text ("Tamil" gives "ta"). Only then is
// the text accepted as a bare code. That last check runs on the original case, so "FR" matches
// neither an alias nor the pattern and yields dflt.
std::string normalize_lang_code(const std::optional<std::string>& in, const std::string& dflt) {
  static const text::Regex bracketed(R"(\(([a-z]{2,3}(?:-[A-Za-z]+)?)\))");
  static const text::Regex code(R"([a-z]{2,3}(?:-[A-Za-z]+)?)");
  if (!in || text::trim(*in).empty()) return dflt;
  std::string t = text::trim(*in);
  text::Regex::Match m;
  if (bracketed.search(t, &m)) t = m.str(1);
  if (size_t dash = t.find(" - "); dash != std::string::npos) t = text::trim(t.substr(0, dash));
  std::string low = text::to_lower(t);
  for (const auto& [alias, c] : _LANG_ALIASES())
    if (alias == low) return c;
  if (code.full(t)) return t;
  return dflt;
}

// Passing the input as its own default means text that cannot be read comes back unchanged. "xx"
// fits the code pattern but has no label, so it is returned as "xx".
std::string language_label(const std::string& code_in) {
  std::string code = normalize_lang_code(code_in, code_in);
  std::string low = text::to_lower_ascii(code);
  for (const auto& [c, label] : TRANSLATE_LANGUAGES())
    if (text::to_lower_ascii(c) == low) return label;
  return code;
}

// The input is lower-cased before normalisation, so "Hindi" and "HINDI" both give "hi".
std::string normalize_source_lang(const std::string& in) {
  std::string s = text::to_lower(text::trim(in));
  if (s.empty() || s == "auto" || s == "detect") return "auto";
  return normalize_lang_code(s, "auto");
}

// Packs paragraphs greedily, joined by blank lines. An oversized paragraph is broken into sentence
// pieces joined by single spaces, and an oversized sentence into slices of max_chars code points.
// Every length is counted in code points, and the +2 and +1 account for the separator. With
// max_chars 10, "aaaa" and "bbbb" give 4+2+4=10 and share one chunk.
std::vector<std::string> _chunk_for_translate(const std::string& input, size_t max_chars) {
  std::string t = text::trim(input);
  if (t.empty()) return {};
  if (text::length(t) <= max_chars) return {t};
  std::vector<std::string> out;
  std::string buf;
  auto emit = [&](const std::string& s) {
    std::string c = text::trim(s);
    if (!c.empty()) out.push_back(c);
  };
  for (const std::string& para : _paragraphs(t)) {
    size_t plen = text::length(para);
    if (plen > max_chars) {
      // The pending buffer is flushed first so chunk order follows the text.
      if (!buf.empty()) emit(buf), buf.clear();
      std::vector<std::string> sentences = _sentence_pieces(para, false);
      // A paragraph that yields no sentence pieces is still translated, whitespace-normalised and
      // whole.
      if (sentences.empty()) sentences.push_back(_normalize_ws(para));
      for (const std::string& s : sentences) {
        size_t slen = text::length(s);
        if (slen > max_chars) {
          if (!buf.empty()) emit(buf), buf.clear();
          // Slices are cut by code point, so no character is split, but emit trims each slice, so
          // white space at slice edges is lost. With max_chars 4200, a sentence of 9000 code
          // points gives slices of 4200, 4200 and 600.
          for (size_t at = 0; at < slen; at += max_chars) emit(text::cut(s, at, max_chars));
        } else if (text::length(buf) + 1 + slen <= max_chars) {
          buf = buf.empty() ? s : buf + " " + s;
        } else {
          if (!buf.empty()) emit(buf);
          buf = s;
        }
      }
      // The buffer may still hold the paragraph's last sentences, so the next paragraph can join
      // them after a blank line.
      continue;
    }
    if (buf.empty()) {
      buf = para;
    } else if (text::length(buf) + 2 + plen <= max_chars) {
      buf += "\n\n" + para;
    } else {
      emit(buf);
      buf = para;
    }
  }
  // Final flush; emit drops an empty buffer, so an all-blank text gives no chunks.
  emit(buf);
  return out;
}

std::string _google_translate_chunk(const std::string& chunk, const std::string& source, const std::string& target) {
  const TranslateSettings s = translate_settings();
  std::string last_err;
  // A pause follows every failed attempt, including the last, so three failures wait 1.2 + 2.4 +
  // 3.6 seconds before throwing.
  for (int attempt = 1; attempt <= GT_RETRIES; ++attempt) {
    try {
      // The text goes in the body, never in the address, where logs and proxies would see it.
      http::Request req;
      req.method = "POST";
      req.url = s.endpoint;
      // Only https is allowed and redirects stay on the same host, so the text cannot be forwarded
      // to another server or over plain HTTP.
      req.protocols = "https";
      req.redirects = http::Redirects::same_host;
      req.ca_file = s.ca_file;
      req.timeout_s = s.timeout_s;
      // Caps the reply at 4 MiB.
      req.max_body = 4 * 1024 * 1024;
      req.headers = {"Content-Type: application/x-www-form-urlencoded;charset=utf-8"};
      req.body = "client=gtx&sl=" + http::form_encode(source) + "&tl=" + http::form_encode(target) +
                 "&dt=t&q=" + http::form_encode(chunk);
      std::string out = read_reply(http::perform(req).body);
      // An empty or unreadable reply counts as a failed attempt and is retried like a network
      // error.
      if (out.empty()) throw std::runtime_error("empty translation result");
      return out;
    } catch (const std::exception& e) {
      last_err = e.what();
    }
    pause(s, GT_RETRY_SLEEP_S * attempt);
  }
  throw std::runtime_error("Google Translate failed after retries: " + last_err);
}

std::pair<std::string, std::string> translate_text_google(const std::string& text_in, const std::string& target,
                                                          const std::string& source, const ProgressCb& progress) {
  std::string tgt = normalize_lang_code(target, "hi");
  std::string src = normalize_source_lang(source);
  // When source and target are the same, the input comes back untouched, without trimming or
  // chunking.
  if (src != "auto" && src == tgt)
    return {text_in, "Source and target language are the same; returned original text."};
  std::vector<std::string> chunks = _chunk_for_translate(text_in);
  if (chunks.empty()) return {"", "Nothing to translate."};
  const TranslateSettings s = translate_settings();
  std::string out;
  const size_t n = chunks.size();
  for (size_t i = 0; i < n; ++i) {
    // Progress spans 20 to 79 across the chunks; with n=3 it reports 20, 40 and 60.
    _progress(progress, 20 + static_cast<int>(60 * i / n),
              "Translating via Google Translate\u2026 (" + std::to_string(i + 1) + "/" + std::to_string(n) + ")");
    // A failure in any chunk propagates and discards the chunks already translated.
    std::string piece = _google_translate_chunk(chunks[i], src, tgt);
    out += (i ? "\n\n" : "") + piece;
    // The pause falls only between chunks, never after the last one.
    if (i + 1 < n) pause(s, GT_CHUNK_PAUSE_S);
  }
  std::string src_label = src == "auto" ? "auto-detect" : language_label(src);
  return {out, "Translated with free Google Translate (" + src_label + " \u2192 " + language_label(tgt) +
                   "). Internet required."};
}

// Builds the page in this order: headline, language line, optional source name, the translation,
// an optional excerpt of the original, then the note.
Bytes build_translation_docx(const TranslationDocx& d) {
  auto font = [](double size, bool bold = false) {
    docx::RunStyle r;
    _set_run_font(r, size, bold);
    return r;
  };
  docx::ParagraphFormat centred;
  centred.align = docx::Align::center;
  // Each line becomes a paragraph, and blank lines become empty paragraphs so the text keeps its
  // spacing.
  auto lines_as_paragraphs = [&](docx::Document& doc, const std::string& s, double size) {
    for (const std::string& line : _split_lines(s)) {
      if (text::trim(line).empty())
        doc.add_paragraph(std::vector<docx::Run>{});
      else
        doc.add_paragraph(line, font(size));
    }
  };
  docx::Document doc;
  docx::PageSetup page;
  // 72 points is a one-inch margin on every side.
  page.margin_top_pt = page.margin_bottom_pt = page.margin_left_pt = page.margin_right_pt = 72;
  doc.set_page_setup(page);
  doc.set_normal_style("Times New Roman", 14);
  std::string title = text::trim(d.headline);
  doc.add_paragraph(title.empty() ? std::string("Translated Document") : title, font(16, true), centred);
  doc.add_paragraph("Translation: " + d.source_label + " \u2192 " + d.target_label, font(12), centred);
  if (!d.source_name.empty()) doc.add_paragraph("Source file: " + d.source_name, font(11), centred);
  doc.add_paragraph(std::vector<docx::Run>{});
  doc.add_paragraph("TRANSLATION", font(14, true));
  if (!text::trim(d.translated_text).empty())
    lines_as_paragraphs(doc, d.translated_text, 14);
  else
    doc.add_paragraph("Translation failed or no text could be translated.", font(14));
  if (!text::trim(d.original_excerpt).empty()) {
    doc.add_paragraph(std::vector<docx::Run>{});
    doc.add_paragraph("ORIGINAL (excerpt)", font(14, true));
    // A second cap on the excerpt; translate_pdf already passes at most 5000.
    lines_as_paragraphs(doc, text::prefix(d.original_excerpt, 6000), 12);
  }
  if (!d.note.empty()) {
    doc.add_paragraph(std::vector<docx::Run>{});
    doc.add_paragraph(d.note, font(11));
  }
  return doc.save();
}

// Progress runs 8, then the translation's 20 to 79, then 88 and 96. A PDF that will not open
// throws from extract_document_meta, but translation failures are caught and turned into a note.
TranslationResult translate_pdf(const Bytes& pdf, const std::string& target, const std::string& source,
                                const std::string& source_name, const ProgressCb& progress) {
  _progress(progress, 8, "Extracting text from PDF\u2026");
  DocumentReading reading = extract_document_meta(pdf);
  const std::string& body = reading.text;
  TranslationResult r;
  r.headline = reading.headline;
  r.target_language = normalize_lang_code(target, "hi");
  // The source is stored as given, apart from empty becoming "auto"; translate_text_google
  // normalises it itself.
  r.source_language = source.empty() ? "auto" : source;
  const std::string target_label = language_label(r.target_language);
  // A text with nothing to translate returns early with engine "none", no word_count and an empty
  // original_text. A Word document holding only the note is still produced.
  if (text::trim(body).empty()) {
    r.note = "No extractable text to translate. If scanned, run OCR first.";
    r.engine = "none";
    r.docx_bytes = build_translation_docx({r.headline, "", "", target_label, "auto", r.note, source_name});
    return r;
  }
  try {
    auto [translated, note] = translate_text_google(body, r.target_language, r.source_language, progress);
    r.translated_text = std::move(translated);
    r.note = std::move(note);
    r.engine = "google_translate";
  } catch (const std::exception& e) {
    r.translated_text.clear();
    r.engine = "error";
    r.note = std::string("Translation unavailable: ") + e.what() +
             "\nCheck your internet connection. Free Google Translate is used (no API key).";
  }
  _progress(progress, 88, "Writing Word document\u2026");
  std::string source_label = r.source_language == "auto" ? "Auto-detect" : language_label(r.source_language);
  r.docx_bytes = build_translation_docx(
      {r.headline, r.translated_text, text::prefix(body, 5000), target_label, source_label, r.note, source_name});
  _progress(progress, 96, "Translation finished");
  // original_text is capped at 8000, but the word count covers the whole extracted text.
  r.original_text = text::prefix(body, 8000);
  r.word_count = _count_words(body);
  return r;
}

}  // namespace vellora::ai
