// The AI assistant's shared text layer: progress reporting, repair of text extracted from scanned and
// OCR'd court papers, whitespace, sentences, paragraphs and the cut to a paper's substantive sections.
// Every function takes and returns valid UTF-8 (callers sanitise extracted text first); lengths given
// as "characters" are code points, and no text is ever cut inside a code point. Nothing here throws on
// text input.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace vellora::ai {

// (percent 0..100, message); the dispatcher adapts it to the tool progress callback.
using ProgressCb = std::function<void(int, const std::string&)>;

// Calls the callback when there is one; an exception it raises is swallowed.
void _progress(const ProgressCb& cb, int percent, const std::string& message);

// Lower-case words that glued tokens are split into.
const std::unordered_set<std::string>& _WORD_LEXICON();

struct GluePhrase {
  const char* pattern;      // PCRE2 body, matched caseless between word boundaries
  const char* replacement;  // literal
  bool boundary_after = true;
};
// The ordered glue and misreading table (110 rows).
const std::vector<GluePhrase>& _GLUE_PHRASES();

std::string _repair_ocr_text(const std::string& text);
std::string _segment_glued_token(const std::string& token);
std::string _normalize_ws(std::string_view text);
std::vector<std::string> _split_sentences(const std::string& text);
// Every non-empty sentence piece of the text, whitespace-normalised, whatever its length: each line
// split at sentence boundaries, or at ". " when it has none. Without dot_on_every_piece the pieces
// hold the text whole (the dot of ". " stays with its piece); with it, every piece without end
// punctuation ends in a dot, as summary sentences do.
std::vector<std::string> _sentence_pieces(const std::string& text, bool dot_on_every_piece);
std::vector<std::string> _paragraphs(const std::string& text);
std::string _prefer_substantive_sections(const std::string& text);
std::string _prepare_text_for_summary(const std::string& text);

// The text's lines, split at line feeds only (an empty text gives one empty line).
std::vector<std::string> _split_lines(const std::string& text);
// Words separated by ASCII white space (the word count the AI tools report).
long long _count_words(const std::string& text);

// A junk line: one of the filing-clutter phrases (annexure labels, court-fee stamps, page numbers...).
bool _is_junk_line(const std::string& text);
// Whether the text holds one of the legal terms.
bool _has_legal_term(const std::string& text);
// Number of legal-term occurrences in the text (a sentence's ranking bonus counts each).
size_t _legal_term_count(const std::string& text);

}  // namespace vellora::ai
