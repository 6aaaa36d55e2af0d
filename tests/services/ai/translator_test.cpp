/*
 * Tests the translate tool and translate_pdf against a local FakeTranslate HTTPS server whose
 * certificate comes from the test PKI. The Translation fixture points the translate settings at
 * that server, records each requested pause instead of sleeping and restores default settings
 * afterwards. Free functions cover language-code normalisation and chunking. Fixture tests cover
 * request order, progress, retry pauses, consent, redirect and certificate refusal, and a run of
 * the command-line driver whose Word file is read back with python-docx.
 */
#include "services/ai/translator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <mutex>

#include "platform/process.h"
#include "services/ai/case_fields.h"
#include "services/core/files.h"
#include "services/core/text.h"
#include "services/tools/processor.h"
#include "services/tools/tools_registry.h"
#include "tests/support/court_paper_fixtures.h"
#include "tests/support/fake_translate.h"
#include "tests/support/fixtures.h"
#include "tests/support/progress_recorder.h"
#include "tests/support/test_pki.h"

using namespace vellora;
using namespace vellora::ai;
namespace fs = std::filesystem;
using fixtures::the_pki;

namespace {

// Build directory baked in at compile time; the driver binary is looked up under it.
const std::string kBinDir = VELLORA_BINARY_DIR;

// Settings pointing at a stand-in, with pauses recorded instead of slept.
class Translation : public ::testing::Test {
 protected:
  // server_ is a member, so it is already listening when SetUp reads its url.
  void SetUp() override { point_at(server_.url()); }
  // Resetting to default settings keeps a later test from inheriting this endpoint, CA or sleep
  // hook that captures a destroyed fixture.
  void TearDown() override { set_translate_settings({}); }
  // Every call replaces all settings, so the 10 s timeout and the recording sleep hook are set
  // again each time. The CA defaults to the test authority.
  void point_at(const std::string& endpoint, const fs::path& ca = the_pki().ca) {
    TranslateSettings s;
    s.endpoint = endpoint;
    s.ca_file = ca.string();
    s.timeout_s = 10;
    // The hook and pauses() both take mutex_, so pauses recorded during a run can be read without
    // a data race.
    s.sleep = [this](double seconds) {
      std::lock_guard lock(mutex_);
      pauses_.push_back(seconds);
    };
    set_translate_settings(s);
  }
  // In milliseconds, so that 3 x 1.2 s reads as 3600.
  std::vector<long> pauses() {
    std::lock_guard lock(mutex_);
    std::vector<long> out;
    // Rounds to whole milliseconds, so 1.2 s becomes 1200 and 0.35 s becomes 350, which avoids
    // floating-point comparisons.
    for (double p : pauses_) out.push_back(std::lround(p * 1000));
    return out;
  }
  fixtures::FakeTranslate server_{the_pki().server_cert, the_pki().server_key};
  std::mutex mutex_;
  std::vector<double> pauses_;
};

// Drops ASCII whitespace so that joined chunks can be compared with the source even where cuts
// removed blanks.
std::string non_space(const std::string& s) {
  std::string out;
  for (char c : s)
    if (!text::is_ascii_space(c)) out += c;
  return out;
}

// One list per paragraph: text, centred, largest run size (0 when no run sets a size or there are
// no runs) and whether any run is bold.
const char* kReadDocx = R"PY(
import json, sys, docx
d = docx.Document(sys.argv[1])
print(json.dumps([[p.text, p.alignment == 1, max([r.font.size.pt if r.font.size else 0 for r in p.runs] or [0]),
                   any(r.font.bold for r in p.runs)] for p in d.paragraphs]))
)PY";

Value read_docx(const fs::path& file) {
  fixtures::TempDir dir;
  auto script = dir.path() / "read.py";
  std::ofstream(script) << kReadDocx;
  // Uses the absolute interpreter path. A non-zero exit fails the expectation and shows the
  // script's error output.
  auto r = platform::run_process({"/usr/bin/python3", script.string(), file.string()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return Value::parse(r.out, nullptr, false);
}

// Sets consent after copying the values, so it wins over any consent value the caller passed.
ToolOptions consenting(const Value& values = Value::object()) {
  ToolOptions o;
  o.values = values;
  o.values[ONLINE_CONSENT_OPTION] = true;
  return o;
}

}  // namespace

// Each case gives the input, the default and the expected code. Names, "English (en)" and "hi -
// Hindi" forms resolve to codes, and "zh" maps to "zh-CN". Upper-case "EN" and blanks fall back to
// the default, while an unknown "xx" is kept.
TEST(TranslateLanguages, CodesAndLabels) {
  struct Case {
    std::optional<std::string> in;
    std::string dflt, out;
  } codes[] = {
      {"Hindi", "hi", "hi"},  {"English (en)", "hi", "en"}, {"hi - Hindi", "en", "hi"}, {"zh", "hi", "zh-CN"},
      {"EN", "hi", "hi"},     {"pt-BR", "hi", "pt-BR"},     {"", "en", "en"},            {std::nullopt, "hi", "hi"},
      {"  ", "hi", "hi"},     {"xx", "hi", "xx"},           {"Hindi language", "hi", "hi"},
      {"Oriya", "hi", "or"},  {"deu", "hi", "de"},          {"Chinese (zh-CN)", "hi", "zh-CN"},
  };
  for (const auto& c : codes) EXPECT_EQ(normalize_lang_code(c.in, c.dflt), c.out) << c.in.value_or("<none>");
  EXPECT_EQ(language_label("zh-CN"), "Chinese (Simplified)");
  EXPECT_EQ(language_label("chinese"), "Chinese (Simplified)");
  EXPECT_EQ(language_label("xx"), "xx");
  EXPECT_EQ(language_label("Tamil"), "Tamil");
  EXPECT_EQ(TRANSLATE_LANGUAGES().size(), 25u);
  EXPECT_EQ(_LANG_ALIASES().size(), 56u);
  for (std::string s : {"", "auto", " Detect ", "AUTO"}) EXPECT_EQ(normalize_source_lang(s), "auto") << s;
  EXPECT_EQ(normalize_source_lang("Bengali"), "bn");
  EXPECT_EQ(normalize_source_lang("???"), "auto");
}

TEST(TranslateChunks, SizesOrderAndNothingLost) {
  EXPECT_TRUE(_chunk_for_translate("  \n ").empty());
  // 4,200 characters still fit one chunk. One more character forces a cut at the newline, which is
  // dropped.
  EXPECT_EQ(_chunk_for_translate(std::string(4200, 'a')).size(), 1u);
  std::string two = std::string(2100, 'a') + "\n" + std::string(2100, 'b');  // 4,201 characters
  EXPECT_EQ(_chunk_for_translate(two), (std::vector<std::string>{std::string(2100, 'a'), std::string(2100, 'b')}));

  // A long paragraph: a short sentence, then one sentence longer than a chunk, cut in pieces.
  std::string longest = "Then " + std::string(4494, 'x') + ".";
  std::string para = "It began. " + longest + "\n\nAfter.";
  auto chunks = _chunk_for_translate(para);
  ASSERT_EQ(chunks.size(), 4u);
  EXPECT_EQ(chunks[0], "It began.");
  EXPECT_EQ(chunks[1], longest.substr(0, 4200));
  EXPECT_EQ(chunks[2], longest.substr(4200));
  EXPECT_EQ(chunks[3], "After.");

  // Devanagari is counted in characters, never cut inside one, and every character arrives in order.
  std::string hindi;
  for (int i = 0; i < 900; ++i) hindi += "\u0906\u0935\u0947\u0926\u0928 \u0916\u093e\u0930\u093f\u091c\u0964 ";
  // Mixes a long Devanagari paragraph, a 9,000-character run without spaces and short sentences.
  // Each chunk must be within GT_CHUNK_CHARS code points, valid UTF-8 and in order.
  std::string mixed = "Heading line\n" + hindi + "\nShort tail.\n\n" + std::string(9000, 'z') + "\nEnd. Done. Over";
  chunks = _chunk_for_translate(mixed);
  std::string joined;
  for (const auto& c : chunks) {
    EXPECT_LE(text::length(c), GT_CHUNK_CHARS);
    EXPECT_TRUE(text::is_valid_utf8(c));
    joined += c;
  }
  EXPECT_EQ(non_space(joined), non_space(mixed));
}

TEST_F(Translation, ThreeChunksInOrderWithProgress) {
  Bytes pdf = fixtures::three_chunk_paper();
  // The expected chunks come from the same chunker applied to the extracted text, so the test
  // checks what is sent, not how the text was cut.
  std::vector<std::string> expected = _chunk_for_translate(extract_document_meta(pdf).text);
  ASSERT_EQ(expected.size(), 3u);
  fixtures::ProgressRecorder rec;
  ToolOptions o = consenting({{"target_lang", "Hindi (hi)"}, {"source_lang", "English"}});
  o.progress = rec.cb();
  ToolResult r = process_tool("translate", {pdf}, {"deposit.pdf"}, o);

  auto seen = server_.requests();
  ASSERT_EQ(seen.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(seen[i].q, expected[i]) << i;
    EXPECT_EQ(seen[i].sl, "en");
    EXPECT_EQ(seen[i].tl, "hi");
    // Each request carries its chunk in the body, while the path stays the bare translate path.
    EXPECT_EQ(seen[i].target, "/translate_a/single");  // the text is in the body, not the address
  }
  std::vector<long long> percents;
  for (const auto& rep : rec.reports) percents.push_back(rep.current);
  // Three steps at 20, 40 and 60 give one report per chunk, with fixed steps before and after. Two
  // 350 ms pauses fall between three chunks, none after the last.
  EXPECT_EQ(percents, (std::vector<long long>{5, 8, 20, 40, 60, 88, 96, 100}));
  EXPECT_EQ(rec.reports[2].detail, "Translating via Google Translate\u2026 (1/3)");
  EXPECT_EQ(pauses(), (std::vector<long>{350, 350}));

  ASSERT_EQ(r.outputs.size(), 1u);
  EXPECT_EQ(r.outputs[0].first, "deposit_translation.docx");
  EXPECT_EQ(r.meta["engine"], "google_translate");
  EXPECT_EQ(r.meta["note"], "Translated with free Google Translate (English \u2192 Hindi). Internet required.");
  EXPECT_FALSE(r.meta.contains("docx_bytes"));
  std::string upper0 = fixtures::fake_translation(expected[0]);
  // The translated text starts with the fake server's rendering of the first chunk, followed by a
  // blank line before the next.
  EXPECT_EQ(r.meta["translated_text"].get<std::string>().rfind(upper0 + "\n\n", 0), 0u);
}

TEST_F(Translation, FailingServiceRetriesThenFailsTheRun) {
  server_.failing = true;
  fixtures::TempDir dir;
  auto in = dir.path() / "deposit.pdf";
  write_file_bytes(in, fixtures::status_report_pdf());
  ToolOptions o = consenting();
  try {
    run_tool({in}, dir.path() / "out", "translate", o);
    FAIL() << "a failed translation must fail the run";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()),
              "Translation unavailable: Google Translate failed after retries: HTTP Error 503\n"
              "Check your internet connection. Free Google Translate is used (no API key).");
  }
  EXPECT_EQ(server_.requests().size(), 3u);
  EXPECT_EQ(pauses(), (std::vector<long>{1200, 2400, 3600}));
  EXPECT_FALSE(fs::exists(dir.path() / "out" / "deposit_translation.docx"));

  // The result itself still carries a Word file that says so.
  TranslationResult r = translate_pdf(fixtures::status_report_pdf(), "hi", "auto", "deposit");
  EXPECT_EQ(r.engine, "error");
  EXPECT_TRUE(r.translated_text.empty());
  EXPECT_FALSE(r.docx_bytes.empty());
}

TEST_F(Translation, RefusedWithoutConsentRedirectOrTrust) {
  Bytes pdf = fixtures::status_report_pdf();
  // No consent: refused before anything is read or sent.
  for (Value consent : {Value(), Value(false), Value("no"), Value("")}) {
    ToolOptions o;
    if (!consent.is_null()) o.values[ONLINE_CONSENT_OPTION] = consent;
    try {
      process_tool("translate", {pdf}, {"a.pdf"}, o);
      FAIL() << "ran without consent: " << consent;
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find("answer Yes when asked"), std::string::npos) << e.what();
    }
  }
  EXPECT_TRUE(server_.requests().empty());

  // A redirect to another host (here: another port) is not followed.
  fixtures::FakeTranslate other(the_pki().server_cert, the_pki().server_key);
  server_.set_redirect(other.url());
  point_at(server_.url("/moved"));
  TranslationResult moved = translate_pdf(pdf);
  EXPECT_EQ(moved.engine, "error");
  EXPECT_NE(moved.note.find("redirect to another host"), std::string::npos) << moved.note;
  EXPECT_TRUE(other.requests().empty());

  // A certificate the configured authority did not sign is refused before any text is sent.
  fixtures::FakeTranslate rogue(the_pki().rogue_cert, the_pki().rogue_key);
  point_at(rogue.url());
  TranslationResult untrusted = translate_pdf(pdf);
  EXPECT_EQ(untrusted.engine, "error");
  EXPECT_TRUE(rogue.requests().empty());

  // Only https:// services are accepted.
  TranslateSettings plain;
  plain.endpoint = "http://127.0.0.1:1/translate_a/single";
  EXPECT_THROW(set_translate_settings(plain), std::invalid_argument);
}

TEST_F(Translation, SameLanguageAndNoText) {
  // Equal source and target give the original text back with no request sent, and the engine still
  // reads google_translate.
  TranslationResult same = translate_pdf(fixtures::status_report_pdf(), "hi", "hi");
  EXPECT_EQ(same.engine, "google_translate");
  EXPECT_EQ(same.note, "Source and target language are the same; returned original text.");
  EXPECT_FALSE(same.translated_text.empty());
  EXPECT_TRUE(server_.requests().empty());

  // Without extractable text, word_count stays unset and meta() omits it, while the target code is
  // still reported.
  TranslationResult scan = translate_pdf(fixtures::scanned_paper_pdf(), "ta");
  EXPECT_EQ(scan.engine, "none");
  EXPECT_EQ(scan.note, "No extractable text to translate. If scanned, run OCR first.");
  EXPECT_FALSE(scan.word_count.has_value());
  EXPECT_FALSE(scan.meta().contains("word_count"));
  EXPECT_EQ(scan.target_language, "ta");
}

// The driver runs the tool end to end against the stand-in and writes a Word file a reader opens.
TEST_F(Translation, DriverWritesTheWordFile) {
  fixtures::TempDir dir;
  auto in = dir.path() / "deposit.pdf", out = dir.path() / "out";
  write_file_bytes(in, fixtures::status_report_pdf());
  platform::ProcessOptions opts;
  // The driver has no fixture settings, so the endpoint and CA reach it through the environment.
  opts.env = {{"VELLORA_TRANSLATE_ENDPOINT", server_.url()}, {"VELLORA_TRANSLATE_CA_FILE", the_pki().ca.string()}};
  opts.timeout = std::chrono::seconds(120);
  std::string cli = kBinDir + "/bench/run_tool_cli";

  // Without the consent option the driver exits with 1 and writes no Word file.
  auto refused = platform::run_process({cli, "translate", out.string(), in.string()}, opts);
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_NE(refused.err.find("answer Yes when asked"), std::string::npos) << refused.err;
  EXPECT_FALSE(fs::exists(out / "deposit_translation.docx"));

  auto r = platform::run_process(
      {cli, "translate", out.string(), "-o", "_online_consent=true", "-o", "target_lang=ta", in.string()}, opts);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Translation \u2192 ta (engine=google_translate)"), std::string::npos) << r.out;
  Value doc = read_docx(out / "deposit_translation.docx");
  ASSERT_TRUE(doc.is_array()) << doc;
  ASSERT_GE(doc.size(), 8u);
  // The first paragraphs are the headline at 16 pt bold, the language line at 12 pt, the source at
  // 11 pt and the section heading at 14 pt bold. doc[3] is not checked.
  EXPECT_EQ(doc[0], Value::parse(R"(["Status Report \u2014 W.P.(Crl.) 123/2022", true, 16.0, true])"));
  EXPECT_EQ(doc[1], Value::parse(R"(["Translation: Auto-detect \u2192 Tamil", true, 12.0, false])"));
  EXPECT_EQ(doc[2], Value::parse(R"(["Source file: deposit", true, 11.0, false])"));
  EXPECT_EQ(doc[4], Value::parse(R"(["TRANSLATION", false, 14.0, true])"));
  EXPECT_EQ(doc[5][2], 14.0);
  // The stand-in answers in upper case: the translation, not the source, is what the section holds.
  std::string first = doc[5][0];
  EXPECT_FALSE(first.empty());
  // The first body paragraph holds no lower-case ASCII letters, which shows it came from the
  // server's upper-case answer.
  EXPECT_EQ(first.find_first_of("abcdefghijklmnopqrstuvwxyz"), std::string::npos) << first;
  bool original = false, note = false;
  for (const auto& p : doc) {
    original = original || p[0] == "ORIGINAL (excerpt)";
    note = note || p[0] == "Translated with free Google Translate (auto-detect \u2192 Tamil). Internet required.";
  }
  EXPECT_TRUE(original);
  EXPECT_TRUE(note);

  // A failing service makes the driver exit with 1 after its retries, and no Word file is left in
  // the recreated output directory.
  server_.failing = true;
  fs::remove_all(out);
  auto failed = platform::run_process(
      {cli, "translate", out.string(), "-o", "_online_consent=true", in.string()}, opts);
  EXPECT_EQ(failed.exit_code, 1);
  EXPECT_NE(failed.err.find("Google Translate failed after retries"), std::string::npos) << failed.err;
  EXPECT_FALSE(fs::exists(out / "deposit_translation.docx"));
}
