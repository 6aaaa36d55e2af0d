// The translation tool: reads a PDF's text and headline, sends the text in chunks to the online
// translation service and writes the translation, with an excerpt of the source, as a Word document.
// This is the one place where document text leaves the machine: the caller must have the user's
// consent before calling translate_pdf. Text travels only in POST bodies over verified HTTPS, and no
// redirect to another host is followed. Notes and errors never carry request or reply text.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "services/ai/text_prep.h"
#include "services/core/types.h"

namespace vellora::ai {

// The reserved run option that carries the user's yes to sending the text online.
inline constexpr const char* ONLINE_CONSENT_OPTION = "_online_consent";

inline constexpr size_t GT_CHUNK_CHARS = 4200;  // code points per request at most
inline constexpr int GT_RETRIES = 3;
inline constexpr double GT_RETRY_SLEEP_S = 1.2;  // times the attempt's number
inline constexpr double GT_CHUNK_PAUSE_S = 0.35;

// (code, label) in menu order.
const std::vector<std::pair<std::string, std::string>>& TRANSLATE_LANGUAGES();
// (lower-case alias, code).
const std::vector<std::pair<std::string, std::string>>& _LANG_ALIASES();

struct TranslateSettings {
  std::string endpoint = "https://translate.googleapis.com/translate_a/single";
  std::string ca_file;  // empty: the system's authorities
  double timeout_s = 30;
  // How the client pauses between chunks and after failed attempts; empty: the thread sleeps.
  std::function<void(double seconds)> sleep;
};
TranslateSettings translate_settings();
// Throws std::invalid_argument when the endpoint is not an https:// address.
void set_translate_settings(TranslateSettings settings);

struct TranslationResult {
  std::string original_text;  // first 8,000 characters of the repaired text
  std::string target_language;
  std::string source_language;
  std::string translated_text;
  std::string headline;
  std::string note;
  Bytes docx_bytes;
  std::string engine;  // "google_translate", "error" or "none" (no text)
  std::optional<long long> word_count;  // absent without text
  // Every key but the Word bytes, in the result's order.
  Value meta() const;
};

std::string normalize_lang_code(const std::optional<std::string>& text, const std::string& dflt = "hi");
std::string language_label(const std::string& code);
// "auto" for an empty text, "auto" or "detect" (any case, trimmed); else the normalised code, "auto"
// when it cannot be read.
std::string normalize_source_lang(const std::string& text);

std::vector<std::string> _chunk_for_translate(const std::string& text, size_t max_chars = GT_CHUNK_CHARS);
// One chunk through the service, with retries and pauses; throws after the last failed attempt.
std::string _google_translate_chunk(const std::string& chunk, const std::string& source, const std::string& target);
// (translated text, note); throws when a chunk fails.
std::pair<std::string, std::string> translate_text_google(const std::string& text, const std::string& target = "hi",
                                                          const std::string& source = "auto",
                                                          const ProgressCb& progress = {});

struct TranslationDocx {
  std::string headline;
  std::string translated_text;
  std::string original_excerpt;
  std::string target_label;
  std::string source_label;
  std::string note;
  std::string source_name;
};
Bytes build_translation_docx(const TranslationDocx& d);

// Throws fz::PdfError when the bytes do not open as a PDF.
TranslationResult translate_pdf(const Bytes& pdf, const std::string& target = "hi", const std::string& source = "auto",
                                const std::string& source_name = "", const ProgressCb& progress = {});

}  // namespace vellora::ai
