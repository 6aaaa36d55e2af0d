/*
 * Calls the edit tools through process_tool on in-memory PDFs, then checks each named output by
 * reading word boxes, page bounds, rendered pixels and raw bytes. ThroughTheRunner runs the same
 * tools through run_tool on a file on disk. The run helper always names the input brief.pdf, so
 * each output name is "brief_" plus a tool-specific suffix, and only_output expects exactly one
 * output under that name. The tests also check option parsing: loose text values, fallbacks for
 * unreadable values, and errors that must leave no output file.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "services/core/files.h"
#include "services/core/types.h"
#include "services/fz/fz.h"
#include "services/pdf/document_io.h"
#include "services/tools/processor.h"
#include "services/tools/tools_registry.h"
#include "tests/support/edit_fixtures.h"
#include "tests/support/fixtures.h"

namespace vellora {
namespace {

using namespace fixtures;
namespace fs = std::filesystem;

// Built once during static initialisation, before any test runs. It maps the bold and italic Arial
// file names to Liberation fonts, which are the font names PageNumberSwitchesAndNumbers looks for
// in the output.
const fs::path FONTS_ROOT = [] {
  const fs::path lib = "/usr/share/fonts/truetype/liberation2";
  return windows_fonts_folder({{"arialbd.ttf", lib / "LiberationSans-Bold.ttf"}, {"ariali.ttf", lib / "LiberationSans-Italic.ttf"}});
}();

// The progress callback defaults to empty, so most calls report to nobody.
ToolResult run(const std::string& tool, const Bytes& pdf, Value options = Value::object(), ProgressCb cb = {}) {
  ToolOptions opts;
  opts.values = std::move(options);
  opts.progress = std::move(cb);
  return process_tool(tool, {pdf}, {"brief.pdf"}, opts);
}

// The output count is checked with EXPECT, so a wrong count is recorded but the lookup still goes
// on. A missing name throws, since there is nothing to return a reference to.
const Bytes& only_output(const ToolResult& r, const std::string& name) {
  EXPECT_EQ(r.outputs.size(), 1u);
  const Bytes* b = r.outputs.find(name);
  if (!b) throw std::runtime_error("missing output " + name);
  return *b;
}

TEST(EditHandlers, EachToolNamesItsOutputAndChangesWhatItShould) {
  Bytes in = numbered_pdf(3, true);
  {
    // Start 7 in roman on the third page (index 2) gives 7 + 2 = 9, which is "ix". It is expected
    // with its right edge 24 pt in from the 612 pt page edge and its bottom within 44 pt of the
    // top.
    auto r = run("page_numbers", in, {{"position", "top-right"}, {"start", "7"}, {"format", "roman"}});
    const Bytes& out = only_output(r, "brief_page_numbers.pdf");
    auto words = page_words(out, 2);
    const Word* w = find_word(words, "ix");
    ASSERT_NE(w, nullptr);
    EXPECT_NEAR(w->box.x1, 612 - 24, 1.5);
    EXPECT_LT(w->box.y1, 24 + 20);
    // This tool is expected to report no metadata.
    EXPECT_EQ(r.meta, Value::object());
  }
  {
    // The default crop leaves 72 pt less in both width and height.
    auto r = run("crop", in);
    fz_rect b = page_bounds(only_output(r, "brief_crop.pdf"), 1);
    EXPECT_NEAR(b.x1 - b.x0, 612 - 72, 0.01);
    EXPECT_NEAR(b.y1 - b.y0, 792 - 72, 0.01);
  }
  {
    // The first page uses the default size and the second is already A4, so only page 1 should
    // change.
    Bytes mixed = PdfBuilder().text_page({"a"}).text_page({"b"}, 595.28f, 841.89f).build();
    // An empty fit_mode and null pages are expected to fall back to "fit" and to all pages.
    auto r = run("uniform_pages", mixed, {{"target", "a4"}, {"fit_mode", ""}, {"pages", nullptr}});
    const Bytes& out = only_output(r, "brief_uniform_pages.pdf");
    for (int i = 0; i < 2; ++i) {
      fz_rect b = page_bounds(out, i);
      EXPECT_NEAR(b.x1 - b.x0, 595.28, 0.01);
      EXPECT_NEAR(b.y1 - b.y0, 841.89, 0.01);
    }
    EXPECT_EQ(r.meta["changed_pages"], Value::array({1}));
    EXPECT_EQ(r.meta["fit_mode"], "fit");
  }
  {
    std::vector<std::string> reports;
    // Page 2 is counted from 1 here, hence page_words index 1; x is given as text.
    auto r = run("annotate", in, {{"page", 2}, {"text", "Filed"}, {"x", "300"}},
                 [&](long long a, long long, const std::string&, const std::string& d) {
                   reports.push_back(std::to_string(a) + " " + d);
                 });
    auto words = page_words(only_output(r, "brief_annotated.pdf"), 1);
    ASSERT_NE(find_word(words, "Filed"), nullptr);
    fz_rect b = find_word(words, "Filed")->box;
    EXPECT_NEAR(b.x0, 300, 1.5);
    EXPECT_GT(b.y1, 72);  // baseline at 72, the descent below it
    EXPECT_LT(b.y1, 72 + 5);
    EXPECT_EQ(reports, (std::vector<std::string>{"40 Adding annotation…", "100 Annotation added"}));
  }
  {
    // Terms are split on commas and trimmed, and blank items are skipped; "plan" must survive.
    auto r = run("redact", text_pdf({"the secret plan for Aadhaar data"}), {{"terms", " secret , , Aadhaar "}});
    std::string t = page_text(only_output(r, "brief_redacted.pdf"), 0);
    EXPECT_EQ(t.find("secret"), std::string::npos);
    EXPECT_EQ(t.find("Aadhaar"), std::string::npos);
    EXPECT_NE(t.find("plan"), std::string::npos);
  }
  {
    // In array form the leading space is trimmed too, and the number entry doesn't stop the
    // redaction.
    auto r = run("redact", text_pdf({"alpha beta gamma"}), {{"terms", Value::array({" beta", 5})}});
    std::string t = page_text(only_output(r, "brief_redacted.pdf"), 0);
    EXPECT_EQ(t.find("beta"), std::string::npos);
    EXPECT_NE(t.find("gamma"), std::string::npos);
  }
}

TEST(EditHandlers, PageNumberSwitchesAndNumbers) {
  Bytes in = text_pdf({"x"});
  // Bold is given as the integer 1. With font_family Helvetica, the output is still expected to
  // use the Liberation files checked here.
  auto r = run("page_numbers", in, {{"bold", 1}, {"italic", 0}, {"font_family", "Helvetica"}});
  Bytes raw = uncompressed(only_output(r, "brief_page_numbers.pdf"));
  EXPECT_NE(raw.find("LiberationSans-Bold"), std::string::npos);
  EXPECT_EQ(raw.find("LiberationSans-Italic"), std::string::npos);
  r = run("page_numbers", in, {{"bold", "0"}, {"italic", "on"}});  // the one truth-value rule: "0" is off
  raw = uncompressed(only_output(r, "brief_page_numbers.pdf"));
  EXPECT_NE(raw.find("LiberationSans-Italic"), std::string::npos);
  EXPECT_EQ(raw.find("LiberationSans-Bold"), std::string::npos);

  // An empty, non-numeric or array start value throws invalid_argument rather than falling back to
  // a default.
  for (Value bad : {Value(""), Value("seven"), Value::array({1})})
    EXPECT_THROW(run("page_numbers", in, {{"start", bad}}), std::invalid_argument) << bad.dump();
  // Other numeric options also refuse unreadable text or null.
  EXPECT_THROW(run("crop", in, {{"margin_top", "wide"}}), std::invalid_argument);
  EXPECT_THROW(run("annotate", in, {{"y", nullptr}}), std::invalid_argument);
}

TEST(EditHandlers, WatermarkOpacityTextAndGrey) {
  struct Case {
    Value opacity;
    int grey;  // grey 1 - a * 0.55 laid over white at opacity a (at most 0.95): 255 * (1 - 0.55 * a^2)
  };
  // Worked through the formula: 30 reads as a = 0.30, giving 255 * (1 - 0.55 * 0.09) ≈ 242, and
  // "60" gives a = 0.60 and ≈ 205. Both 1 and 150 reach the 0.95 cap, ≈ 128, while 0.02 stays near
  // white. "abc" and null match the 30 case.
  for (const Case& c : std::vector<Case>{{30, 242}, {1, 128}, {0.02, 255}, {150, 128}, {"abc", 242}, {nullptr, 242}, {"60", 205}}) {
    SCOPED_TRACE(c.opacity.dump());
    // Blank text is expected to fall back to CONFIDENTIAL.
    auto r = run("watermark", text_pdf({"x"}), {{"text", "   "}, {"opacity", c.opacity}});
    const Bytes& out = only_output(r, "brief_watermark.pdf");
    auto words = page_words(out, 0);
    ASSERT_NE(find_word(words, "CONFIDENTIAL"), nullptr);
    fz_rect b = find_word(words, "CONFIDENTIAL")->box;
    // Rendered at 144 dpi, twice the 72 pt scale, so stepping by half a point moves about one
    // pixel across the word box.
    Render img(out, 0, 144);
    int darkest = 255;
    for (float y = b.y0; y < b.y1; y += 0.5f)
      for (float x = b.x0; x < b.x1; x += 0.5f) darkest = std::min(darkest, img.at(x, y)[0]);
    EXPECT_NEAR(darkest, c.grey, 3);
  }
}

TEST(EditHandlers, ProtectThenUnlock) {
  Bytes in = numbered_pdf(2, true);
  std::vector<std::string> reports;
  // Both tools share one callback, so reports holds protect's two steps followed by unlock's.
  ProgressCb cb = [&](long long a, long long, const std::string&, const std::string& d) {
    reports.push_back(std::to_string(a) + " " + d);
  };
  auto r = run("protect", in, {{"password", "k3y"}}, cb);
  const Bytes locked = only_output(r, "brief_protected.pdf");
  // Protection is not expected to add an ocr_protected entry to the metadata.
  EXPECT_FALSE(r.meta.contains("ocr_protected"));
  {
    fz::Doc d = open_pdf(locked);
    pdf_document* pdf = d.pdf();
    // pdf_needs_password runs inside fz::call on the locked bytes to confirm that the output is
    // encrypted.
    EXPECT_TRUE(fz::call([&] { return pdf_needs_password(fz::ctx(), pdf); }));
  }
  // A wrong password is refused with exactly this message.
  EXPECT_EQ(error_of([&] { run("unlock", locked, {{"password", "key"}}); }), "Cannot unlock PDF: Incorrect password");
  auto u = run("unlock", locked, {{"password", "k3y"}}, cb);
  const Bytes& open = only_output(u, "brief_unlocked.pdf");
  // The unlocked bytes carry no /Encrypt entry and read the same text as the original.
  EXPECT_EQ(open.find("/Encrypt"), std::string::npos);
  EXPECT_EQ(page_texts(open), page_texts(in));
  EXPECT_EQ(reports, (std::vector<std::string>{"30 Encrypting PDF…", "100 PDF protected", "30 Unlocking PDF…",
                                               "100 PDF unlocked"}));
}

TEST(EditHandlers, DigitalSignOptions) {
  Bytes in = numbered_pdf(4, true);
  TempDir tmp;
  {
    // With all pages selected, each of the four pages carries the enrolment line. Enrolment and
    // email make two detail lines.
    auto r = run("digital_sign", in, {{"pages", "all"}, {"enrolment_number", "E/1"}, {"email_id", "x@y.in"}});
    const Bytes& out = only_output(r, "brief_signed.pdf");
    for (int p = 0; p < 4; ++p) EXPECT_NE(page_text(out, p).find("Enrol. No.: E/1"), std::string::npos) << p;
    EXPECT_EQ(r.meta["signed_count"], 4);
    EXPECT_EQ(r.meta["detail_lines"], 2);
  }
  {
    Bytes png = png_from_rgba(60, 20, solid_rgba(60, 20, {0, 0, 0, 255}));
    write_file_bytes(tmp.path() / "sig.png", png);
    // The image is passed under the "signature" key, and font_size 0 and a text sig_width are
    // accepted. Signing pages 2-3 leaves page 1 (index 0) untouched.
    auto r = run("digital_sign", in,
                 {{"pages", "2-3"}, {"signature", (tmp.path() / "sig.png").string()}, {"font_size", 0},
                  {"position", "bottom-center"}, {"sig_width", "70"}});
    const Bytes& out = only_output(r, "brief_signed.pdf");
    EXPECT_EQ(r.meta["signed_pages"], Value::array({2, 3}));
    EXPECT_EQ(r.meta["has_signature_image"], true);
    EXPECT_EQ(r.meta["position"], "bottom-center");
    EXPECT_EQ(page_text(out, 0), page_text(in, 0));
  }
  std::string missing = (tmp.path() / "gone.png").string();
  // A signature_path that doesn't exist is refused, with the path in the message.
  EXPECT_EQ(error_of([&] { run("digital_sign", in, {{"name", "N"}, {"signature_path", missing}}); }),
            "Signature image not found: " + missing);
  // Page 9 of a four-page PDF leaves nothing to sign.
  EXPECT_EQ(error_of([&] { run("digital_sign", in, {{"pages", "9"}, {"name", "N"}}); }),
            "No valid pages selected for signing");
}

TEST(EditHandlers, RedactWithoutTermsIsRefused) {
  // A separators-only string, an empty array, null and a bare number all count as no terms.
  for (Value terms : {Value("  ,  "), Value::array(), Value(nullptr), Value(12)}) {
    EXPECT_EQ(error_of([&] { run("redact", text_pdf({"x"}), {{"terms", terms}}); }),
              "Enter one or more terms to redact (comma-separated).\nExample: confidential, secret, Aadhaar")
        << terms.dump();
  }
}

// The driver writes every tool's output from files on disk; refusals write nothing.
TEST(EditHandlers, ThroughTheRunner) {
  // The space in the input name is kept in every output name.
  TempDir tmp;
  fs::path input = tmp.path() / "Case File.pdf";
  write_file_bytes(input, numbered_pdf(3, true));
  Bytes sig = png_from_rgba(80, 30, solid_rgba(80, 30, {20, 20, 120, 255}));
  write_file_bytes(tmp.path() / "sig.png", sig);
  struct Case {
    std::string tool;
    Value options;
    std::string output;
  };
  std::vector<Case> cases = {
      {"page_numbers", Value::object(), "Case File_page_numbers.pdf"},
      {"watermark", {{"text", "DRAFT"}}, "Case File_watermark.pdf"},
      {"crop", Value::object(), "Case File_crop.pdf"},
      {"uniform_pages", {{"target", "a4"}}, "Case File_uniform_pages.pdf"},
      {"annotate", {{"text", "Seen"}}, "Case File_annotated.pdf"},
      {"redact", {{"terms", "Page 2"}}, "Case File_redacted.pdf"},
      {"protect", {{"password", "pw"}}, "Case File_protected.pdf"},
      {"digital_sign", {{"scope", "all"}, {"name", "Counsel"}, {"signature_path", (tmp.path() / "sig.png").string()}},
       "Case File_signed.pdf"},
  };
  // Each tool writes into its own folder, so the later checks can still read the protect and
  // redact results.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tool);
    fs::path out = tmp.path() / ("out_" + c.tool);
    ToolOptions opts;
    opts.values = c.options;
    auto lines = run_tool({input}, out, c.tool, opts);
    ASSERT_TRUE(fs::exists(out / c.output));
    EXPECT_FALSE(lines.empty());
    // The redaction says what it found, not just that it ran.
    if (c.tool == "redact")
      EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        // rfind at position 0 is a prefix test. The checks below show that only the second page
        // loses "Page 2".
        return l.rfind("Redacted 1 match(es) on 1 page(s)", 0) == 0;
      })) << lines.back();
  }
  Bytes protected_pdf = read_file_bytes(tmp.path() / "out_protect" / "Case File_protected.pdf");
  // The protected output is copied to locked.pdf, so the unlocked file is named from that stem.
  fs::path locked = tmp.path() / "locked.pdf";
  write_file_bytes(locked, protected_pdf);
  ToolOptions unlock;
  unlock.values = {{"password", "pw"}};
  run_tool({locked}, tmp.path() / "out_unlock", "unlock", unlock);
  EXPECT_EQ(page_texts(read_file_bytes(tmp.path() / "out_unlock" / "locked_unlocked.pdf")),
            page_texts(numbered_pdf(3, true)));
  EXPECT_NE(page_text(read_file_bytes(tmp.path() / "out_redact" / "Case File_redacted.pdf"), 0).find("Page 1"),
            std::string::npos);
  EXPECT_EQ(page_text(read_file_bytes(tmp.path() / "out_redact" / "Case File_redacted.pdf"), 1).find("Page 2"),
            std::string::npos);

  // Each refusal must throw and leave its output folder absent or empty. Unlock gets the locked
  // copy and the others get the plain input.
  for (auto [tool, options] : std::vector<std::pair<std::string, Value>>{
           {"unlock", {{"password", "wrong"}}},
           {"redact", {{"terms", " "}}},
           {"digital_sign", {{"scope", "pages"}, {"pages", "7-9"}, {"name", "N"}}},
           {"digital_sign", {{"scope", "all"}}}}) {
    SCOPED_TRACE(tool);
    fs::path out = tmp.path() / ("refused_" + tool);
    ToolOptions opts;
    opts.values = options;
    EXPECT_ANY_THROW(run_tool({tool == "unlock" ? locked : input}, out, tool, opts));
    EXPECT_TRUE(!fs::exists(out) || fs::is_empty(out));
  }
}

}  // namespace
}  // namespace vellora
