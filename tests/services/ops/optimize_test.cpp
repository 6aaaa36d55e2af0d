/*
 * Exercises the PDF optimizing operations: the human size format, the integrity check that
 * compares a compressed candidate with its input, compress_pdf on real fixtures, the choice among
 * passes, repair_pdf on damaged files, and the compress and repair handlers and runner. The
 * pass-choice tests hand compress_pdf_with a Script whose runner records each call's input size
 * and parameters and returns preset results by call order, so no real compression runs there.
 * Repair inputs are built by hand from raw objects, cut bytes or blanked objects. Results are
 * judged by page texts, outline rows, qpdf's check and a count of font entries that are not font
 * dictionaries.
 */
#include "services/ops/optimize_internal.h"

#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <set>
#include <tuple>

#include "services/tools/processor.h"
#include "services/tools/tools_registry.h"
#include "tests/support/damaged_fixtures.h"
#include "tests/support/fixtures.h"
#include "tests/support/optimize_fixtures.h"
#include "tests/support/progress_recorder.h"
#include "tests/support/whole_fixtures.h"
#include "services/core/files.h"
#include "services/pdf/document_io.h"
#include "services/pdf/content_checks.h"

namespace vellora {
namespace {

using fixtures::page_texts;

// Opens the bytes and reads their outline rows, so two documents' bookmarks can be compared with
// ==.
Outline toc_of(const Bytes& pdf) { return read_toc(open_pdf(pdf)); }

std::string repeat(char c, size_t n) { return std::string(n, c); }

// The scanned fixture is shared: building a 300 dpi scan takes a moment.
const Bytes& scanned() {
  // A function-local static is built on the first call only, and C++ makes that first build
  // thread-safe. The compress test below expects this outline to hold three rows over the two
  // pages.
  static const Bytes pdf = fixtures::scanned_ocr_pdf(fixtures::legal_text(2), 300, fixtures::page_outline(2));
  return pdf;
}

using Report = fixtures::ProgressReport;

// ---- _fmt_human ----

TEST(FmtHumanTest, WritesBytesKilobytesAndMegabytes) {
  // The cases mark the unit edges. Below 1024 the count is whole bytes. Kilobytes show one
  // decimal, so 1536 / 1024 gives "1.5 KB". 1048575 still stays in kilobytes and rounds to "1024.0
  // KB". Only from 1048576 on do megabytes show, with two decimals.
  const std::pair<long long, const char*> cases[] = {
      {0, "0 B"}, {1023, "1023 B"}, {1536, "1.5 KB"}, {1048575, "1024.0 KB"}, {1048576, "1.00 MB"}, {2097152, "2.00 MB"}};
  // Streaming n after the check labels a failure with the byte count that produced it.
  for (auto [n, text] : cases) EXPECT_EQ(_fmt_human(n), text) << n;
}

// ---- the integrity check ----

struct IntegrityCase {
  // Becomes the suffix of the generated test name through the name lambda of the instantiation.
  const char* name;
  // Page texts, one string per page, for the document before and after compression.
  std::vector<std::string> input, candidate;
  bool ok;
  // Expected reason text; a passing check reports exactly "ok".
  const char* reason;
};

class CompressIntegrity : public ::testing::TestWithParam<IntegrityCase> {};

TEST_P(CompressIntegrity, RefusesLostTextAndLostPages) {
  const IntegrityCase& tc = GetParam();
  // Both sides are real PDFs built from the page-text lists, so the check reads their text back
  // through the PDF library rather than comparing the lists.
  IntegrityCheck r = _compress_integrity_ok(fixtures::text_pdf(tc.input), fixtures::text_pdf(tc.candidate));
  EXPECT_EQ(r.ok, tc.ok);
  EXPECT_EQ(r.reason, tc.reason);
}

// The first with_text pages get "Text of page N" and the rest are empty. For example, (20, 18)
// gives 18 text pages followed by 2 blank ones.
std::vector<std::string> pages_with_text(int total, int with_text) {
  std::vector<std::string> out;
  for (int i = 0; i < total; ++i) out.push_back(i < with_text ? "Text of page " + std::to_string(i + 1) : "");
  return out;
}

// A page falling from 100 to 80 characters is refused, while 90 passes. Keeping 19 of 20 text
// pages passes, while 18 of 20 is refused with both counts in the reason. Any change in page count
// is refused before text is compared.
INSTANTIATE_TEST_SUITE_P(
    Cases, CompressIntegrity,
    ::testing::Values(
        IntegrityCase{"page3_to_80", {"a", "b", repeat('i', 100)}, {"a", "b", repeat('i', 80)}, false,
                      "page 3 OCR/text reduced (80 < 100)"},
        IntegrityCase{"page3_to_90", {"a", "b", repeat('i', 100)}, {"a", "b", repeat('i', 90)}, true, "ok"},
        IntegrityCase{"short_page_may_go", pages_with_text(20, 20),
                      [] {
                        // An immediately invoked lambda builds the candidate list in place, since
                        // a braced list cannot blank one entry.
                        auto p = pages_with_text(20, 20);
                        p[4] = "";  // 19 characters or fewer
                        return p;
                      }(),
                      true, "ok"},
        IntegrityCase{"19_of_20_text_pages", pages_with_text(20, 20), pages_with_text(20, 19), true, "ok"},
        IntegrityCase{"18_of_20_text_pages", pages_with_text(20, 20), pages_with_text(20, 18), false,
                      "OCR pages lost (18/20 pages still have text)"},
        IntegrityCase{"page_dropped", {"a", "b", "c"}, {"a", "b"}, false, "page count changed 3 \u2192 2"}),
    [](const auto& info) { return std::string(info.param.name); });

// A candidate that is not a PDF gives a refusal whose reason starts with "open failed: ", followed
// by the library's words.
TEST(CompressIntegrityTest, UnreadableCandidateIsRefused) {
  IntegrityCheck r = _compress_integrity_ok(fixtures::text_pdf({"a"}), "not a pdf");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.reason.rfind("open failed: ", 0), 0u) << r.reason;
}

// Ten one-line pages, with an outline row "Section i" pointing at page i for the first `rows`
// pages. With rows 0 no outline is written at all.
Bytes ten_pages_with_rows(int rows) {
  fixtures::PdfBuilder b;
  Outline toc;
  for (int i = 1; i <= 10; ++i) {
    b.text_page({"Page " + std::to_string(i)});
    if (i <= rows) toc.push_back({1, "Section " + std::to_string(i), i});
  }
  if (rows > 0) b.outline(toc);
  return b.build();
}

TEST(CompressIntegrityTest, OutlineIsWrittenBackWhenLostOrThinned) {
  // The input's own outline, read back, is the expected one; the ASSERT guards that the fixture
  // really has ten rows.
  Bytes input = ten_pages_with_rows(10);
  const Outline expected = toc_of(input);
  ASSERT_EQ(expected.size(), 10u);

  // A candidate with no outline still passes: the check writes the input's rows back into the
  // candidate it returns.
  IntegrityCheck lost = _compress_integrity_ok(input, ten_pages_with_rows(0));
  EXPECT_TRUE(lost.ok) << lost.reason;
  EXPECT_EQ(toc_of(lost.candidate), expected);

  Bytes nine = ten_pages_with_rows(9);
  IntegrityCheck kept = _compress_integrity_ok(input, nine);
  EXPECT_TRUE(kept.ok);
  EXPECT_EQ(kept.candidate, nine);  // 9 >= 9: left as it is

  // Eight of ten rows is below the kept threshold, so the full outline is written back again.
  IntegrityCheck thinned = _compress_integrity_ok(input, ten_pages_with_rows(8));
  EXPECT_TRUE(thinned.ok);
  EXPECT_EQ(toc_of(thinned.candidate), expected);
}

// The third argument supplies the expected outline directly, instead of reading it from the input.
TEST(CompressIntegrityTest, OutlineThatCannotBeWrittenIsARefusal) {
  // Without A (no such page) the child B breaks the level rule, so the outline can never be written.
  IntegrityCheck r = _compress_integrity_ok(fixtures::text_pdf({"a"}), fixtures::text_pdf({"a"}),
                                            Outline{{1, "A", 9}, {2, "B", 1}});
  // When the outline cannot be rebuilt, the check fails even though text and pages match.
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.reason, "bookmarks could not be restored");
  // An empty expected outline means no outline check at all.
  EXPECT_TRUE(_compress_integrity_ok(ten_pages_with_rows(10), ten_pages_with_rows(0), Outline{}).ok);
}

// ---- compress_pdf ----

TEST(CompressPdfTest, ScannedOcrDocumentShrinksAndKeepsTextAndOutline) {
  // Reference to the shared static scan, so no copy of the bytes is made.
  const Bytes& in = scanned();
  std::vector<Report> reports;
  // Every progress report is recorded with its current and total counts, status and detail, so the
  // order of steps can be checked afterwards.
  ProgressCb cb = [&](long long c, long long t, const std::string& s, const std::string& d) {
    reports.push_back({c, t, s, d});
  };
  // The 300 dpi scan at "medium" should lose more than half its size while its OCR text and
  // bookmarks survive.
  OptimizeResult r = compress_pdf(in, "medium", cb);
  const Value& m = r.meta;
  ASSERT_LT(r.data.size(), in.size());
  EXPECT_GT(m["reduction_percent"].get<double>(), 50.0);
  EXPECT_EQ(m["original_size"], static_cast<long long>(in.size()));
  EXPECT_EQ(m["compressed_size"], static_cast<long long>(r.data.size()));
  EXPECT_EQ(page_texts(r.data), page_texts(in));
  EXPECT_EQ(toc_of(r.data), toc_of(in));
  EXPECT_EQ(m["level"], "medium");
  // The strategy name only has to begin with "images"; the first pass's name and the second-pass
  // suffix both qualify.
  EXPECT_EQ(m["strategy"].get<std::string>().rfind("images", 0), 0u) << m.dump();
  EXPECT_EQ(m["ocr_ok"], true);
  EXPECT_EQ(m["preserved_toc"], true);
  EXPECT_EQ(m["bookmark_count"], 3);
  EXPECT_EQ(m["bookmark_count_original"], 3);
  EXPECT_EQ(m["text_pages"], 2);
  EXPECT_EQ(m["text_pages_original"], 2);
  EXPECT_EQ(m["page_count"], 2);
  // The note lists the saving with one decimal, both sizes, kept text pages, kept bookmarks and
  // the strategy, in that order.
  EXPECT_TRUE(std::regex_match(m["note"].get<std::string>(),
                               std::regex("Compressed \\d+\\.\\d% smaller \\(.+ \u2192 .+\\); OCR kept \\(2/2 text pages\\); "
                                          "bookmarks kept \\(3\\); strategy=images.*\\.")))
      << m["note"];
  // Every image stream in the output must still decode after being rewritten.
  fz::Doc out = open_pdf(r.data);
  EXPECT_TRUE(image_streams_valid(out).ok);

  // The first reports mark fixed steps: opening at 3, protecting at 20 with the counts found, then
  // the first pass with the quality and resolution the medium level starts at.
  ASSERT_GE(reports.size(), 4u);
  EXPECT_EQ(reports[0].current, 3);
  EXPECT_EQ(reports[0].detail, "Opening PDF\u2026");
  EXPECT_EQ(reports[1].detail, "Protecting OCR (2/2 text pages) + 3 bookmark(s)\u2026");
  EXPECT_EQ(reports[2].current, 20);
  EXPECT_EQ(reports[2].detail, "Compress pass \u201cimages+subset\u201d (q=42, 120 dpi)\u2026");
  EXPECT_EQ(reports.back().status, "done");
  EXPECT_EQ(reports.back().detail.rfind("Compressed ", 0), 0u);
}

TEST(CompressPdfTest, ReportTextInEmbeddedFontShrinksBySubsetting) {
  // A three-page text document with an embedded TrueType font; the saving here comes from font
  // subsetting, not from images.
  Bytes in = fixtures::truetype_pdf(fixtures::legal_text(3), fixtures::liberation_serif_path(), false,
                                    fixtures::page_outline(3));
  OptimizeResult r = compress_pdf(in, "medium");
  EXPECT_GT(r.meta["reduction_percent"].get<double>(), 50.0) << r.meta.dump();
  EXPECT_EQ(r.meta["strategy"], "images+subset");
  EXPECT_EQ(page_texts(r.data), page_texts(in));
  EXPECT_EQ(toc_of(r.data), toc_of(in));
  // Each page must render to exactly the same pixels, so subsetting may drop glyphs only where no
  // page uses them.
  for (int p = 0; p < 3; ++p) EXPECT_EQ(fixtures::render_difference(in, r.data, p), 0.0);
}

TEST(CompressPdfTest, EmptyInputComesBackWithItsNote) {
  int calls = 0;
  // The callback counts reports to prove empty input stops right after the opening step.
  OptimizeResult r = compress_pdf("", "medium", [&](long long, long long, const std::string&, const std::string&) {
    ++calls;
  });
  EXPECT_EQ(r.data, "");
  // Empty input returns exactly these five keys, with no page, text or bookmark facts.
  EXPECT_EQ(r.meta, (Value{{"original_size", 0},
                           {"compressed_size", 0},
                           {"reduction_percent", 0},
                           {"level", "medium"},
                           {"note", "Empty file"}}));
  EXPECT_EQ(calls, 1);  // only "Opening PDF…"
}

// MuPDF's own message for this input is captured first by opening it directly.
TEST(CompressPdfTest, UnreadableInputFailsWithMuPdfsError) {
  std::string mupdf_says;
  try {
    open_pdf("%PDF-1.4 this is no document");
  } catch (const fz::PdfError& e) {
    mupdf_says = e.what();
  }
  ASSERT_FALSE(mupdf_says.empty());
  try {
    // compress_pdf must let the same error type through with the same text, rather than wrapping
    // it or returning the input.
    compress_pdf("%PDF-1.4 this is no document");
    FAIL() << "no error";
  } catch (const fz::PdfError& e) {
    EXPECT_EQ(std::string(e.what()), mupdf_says);
  }
}

TEST(CompressPdfTest, CompactTextDocumentIsKeptAsAlreadyCompact) {
  // Two short text pages with nothing left to shrink.
  Bytes in = fixtures::text_pdf({"Order", "Judgment"});
  OptimizeResult r = compress_pdf(in);
  // The output is the input byte for byte, with a zero reduction, even though at least one pass
  // ran.
  EXPECT_EQ(r.data, in);
  EXPECT_EQ(r.meta["reduction_percent"], 0);
  EXPECT_EQ(r.meta["compressed_size"], static_cast<long long>(in.size()));
  EXPECT_GE(r.meta["passes"].get<int>(), 1);
  EXPECT_EQ(r.meta["ocr_ok"], true);
  EXPECT_EQ(r.meta["note"], "Already compact; no further safe reduction available.");
}

// ---- the choice among passes, driven through scripted pass results ----

// The document's text with a trailing comment that brings it to `size` bytes.
Bytes padded(const Bytes& base, size_t size) {
  // Appends a newline, a '%' and spaces so the bytes total exactly `size`. For a 900-byte base and
  // size 20000, 19098 spaces are added. A base within two bytes of `size` or longer is returned
  // unchanged.
  Bytes b = base;
  if (b.size() + 2 < size) b += "\n%" + std::string(size - b.size() - 2, ' ');
  return b;
}

// One record per pass call: the size of the bytes it was given and the parameters it received.
struct PassCall {
  size_t input_size;
  int quality, dpi_target, dpi_threshold;
  bool subset, recompress;
};

struct Script {
  // Result for call n sits at index n - 1; a nullopt entry stands for a pass that yielded nothing.
  std::vector<std::optional<Bytes>> results;
  std::vector<PassCall> calls;
  // The lambda captures this, so the Script must outlive the runner and stay in place while it
  // runs. Calls beyond the results list return nullopt. The outline argument is ignored.
  CompressPass runner() {
    return [this](const Bytes& in, int q, int t, int h, bool s, bool r, const Outline&) -> std::optional<Bytes> {
      calls.push_back({in.size(), q, t, h, s, r});
      return calls.size() <= results.size() ? results[calls.size() - 1] : std::nullopt;
    };
  }
};

// The input is padded to exactly 20000 bytes, so results are set as shares of it. For example
// sized(0.9) is 18000 bytes.
class CompressChoice : public ::testing::Test {
 protected:
  const Bytes base = fixtures::text_pdf({"Judgment of the court", "Order on costs"});
  const Bytes input = padded(base, 20000);
  Bytes sized(double share) const { return padded(base, static_cast<size_t>(20000 * share)); }
};

// With no results at all, every pass yields nothing. The four calls show that the medium series
// has four passes when no second pass follows.
TEST_F(CompressChoice, NoPassYieldingAnythingKeepsTheInput) {
  Script script;
  std::string last;
  OptimizeResult r = compress_pdf_with(script.runner(), input, "medium",
                                       [&](long long, long long, const std::string&, const std::string& d) { last = d; },
                                       std::nullopt);
  // The input is kept whole. The last progress detail and the note both say no safe compression
  // was possible.
  EXPECT_EQ(script.calls.size(), 4u);
  EXPECT_EQ(r.data, input);
  EXPECT_EQ(r.meta["note"],
            "Compression skipped \u2014 every attempt would have damaged OCR text and/or bookmarks. Original kept.");
  EXPECT_EQ(r.meta["reduction_percent"], 0);
  EXPECT_EQ(r.meta["ocr_ok"], true);
  EXPECT_EQ(r.meta["text_pages"], 2);
  EXPECT_EQ(last, "Kept original (could not compress safely)");
}

// The 5000-byte result is far smaller, but its first page is blank. "Judgment of the court" is 21
// characters, hence "0 < 21" in the note.
TEST_F(CompressChoice, ResultThatLostTextIsRejectedAndTheInputKept) {
  // A smaller result that dropped the first page's text never reaches the user.
  Script script{{padded(fixtures::text_pdf({"", "Order on costs"}), 5000)}};
  OptimizeResult r = compress_pdf_with(script.runner(), input, "medium", {}, std::nullopt);
  EXPECT_EQ(r.data, input);
  // ocr_ok turns false when a result was refused for lost text, even though the input is returned.
  EXPECT_EQ(r.meta["ocr_ok"], false);
  EXPECT_EQ(r.meta["note"], "Compression rejected (page 1 OCR/text reduced (0 < 21)); original kept.");
}

// The first result is larger than the input and the second is nothing. Of the two smaller ones,
// 18000 beats 19000, giving a saving of (20000 - 18000) / 20000 = 10.0 %.
TEST_F(CompressChoice, SmallestCountedResultWinsAndLargerOnesOnlyFillIn) {
  Script script{{sized(1.2), std::nullopt, sized(0.9), sized(0.95)}};
  OptimizeResult r = compress_pdf_with(script.runner(), input, "medium", {}, std::nullopt);
  EXPECT_EQ(script.calls.size(), 4u);  // no early stop, no second pass ("milder" is not an image pass)
  EXPECT_EQ(r.data, sized(0.9));
  EXPECT_EQ(r.meta["strategy"], "milder-images");
  EXPECT_EQ(r.meta["passes"], 2);
  EXPECT_EQ(r.meta["reduction_percent"], 10.0);
  // The reported quality stays 42 although the winning third call ran at quality 60.
  EXPECT_EQ(r.meta["quality"], 42);
  // The pass table: quality, target and threshold per pass, fonts only in the first.
  EXPECT_EQ(script.calls[0].subset, true);
  EXPECT_EQ(script.calls[1].subset, false);
  // The third pass asks for quality 60, a 150 dpi target and a 170 dpi threshold.
  EXPECT_EQ((std::tuple{script.calls[2].quality, script.calls[2].dpi_target, script.calls[2].dpi_threshold}),
            (std::tuple{60, 150, 170}));
  EXPECT_EQ(script.calls[3].recompress, false);
}

TEST_F(CompressChoice, OnlyLargerResultsMeanAlreadyCompact) {
  // Every result is at least the input's size; a result of exactly 1.0 is not counted as a gain
  // either.
  Script script{{sized(1.1), sized(1.05), sized(1.2), sized(1.0)}};
  OptimizeResult r = compress_pdf_with(script.runner(), input, "medium", {}, std::nullopt);
  EXPECT_EQ(r.data, input);
  EXPECT_EQ(r.meta["passes"], 1);  // only the lossless pass counts
  EXPECT_EQ(r.meta["note"], "Already compact; no further safe reduction available.");
}

TEST_F(CompressChoice, ReachingMostOfTheTargetStopsTheSeries) {
  // A 50 % saving on the first call ends the series, and the second scripted result is never asked
  // for.
  Script script{{sized(0.5), sized(0.4)}};
  OptimizeResult r = compress_pdf_with(script.runner(), input, "medium", {}, std::nullopt);
  EXPECT_EQ(script.calls.size(), 1u);  // 50 % < 64 %: done, and 50 % saved needs no second pass
  EXPECT_EQ(r.meta["strategy"], "images+subset");
  EXPECT_EQ(r.meta["reduction_percent"], 50.0);
}

TEST_F(CompressChoice, ModestImageGainGetsASecondPass) {
  // The best of the first four results is the 14000-byte one, and its 30 % saving is too small to
  // stop.
  Script script{{sized(0.7), sized(0.8), sized(0.75), sized(0.9), sized(0.6)}};
  OptimizeResult r = compress_pdf_with(script.runner(), input, "medium", {}, std::nullopt);
  ASSERT_EQ(script.calls.size(), 5u);
  const PassCall& second = script.calls[4];
  // The second pass runs on the best earlier result, not on the original input.
  EXPECT_EQ(second.input_size, sized(0.7).size());  // runs on the best result
  EXPECT_EQ((std::tuple{second.quality, second.dpi_target, second.dpi_threshold, second.subset}),
            (std::tuple{30, 96, 120, false}));
  // The second pass's 12000-byte result wins, and the meta then reports its quality and
  // resolution.
  EXPECT_EQ(r.meta["strategy"], "images+subset+pass2");
  EXPECT_EQ(r.meta["quality"], 30);
  EXPECT_EQ(r.meta["dpi_target"], 96);
  EXPECT_EQ(r.meta["passes"], 5);
  EXPECT_EQ(r.data, sized(0.6));

  // "high" never runs it.
  Script high{{sized(0.85), sized(0.9), sized(0.95), sized(0.97)}};
  // The level word is trimmed and lowercased. At "high" four calls run and no second pass follows,
  // even though a 15 % saving is modest.
  OptimizeResult h = compress_pdf_with(high.runner(), input, " HIGH ", {}, std::nullopt);
  EXPECT_EQ(high.calls.size(), 4u);
  EXPECT_EQ(h.meta["strategy"], "images+subset");
  EXPECT_EQ(h.meta["level"], "high");
}

TEST_F(CompressChoice, CallerTargetReplacesTheLevelsTarget) {
  // With a 10 % target, 75 % of it (7.5 %) is reached by a 10 % saving: the series stops at once.
  Script script{{sized(0.9), sized(0.5)}};
  // The last argument is the caller's target share, replacing the level's own target.
  OptimizeResult r = compress_pdf_with(script.runner(), input, "medium", {}, 0.1);
  EXPECT_EQ(script.calls.size(), 1u);
  EXPECT_EQ(r.meta["reduction_percent"], 10.0);
}

struct LevelCase {
  // Level word as the caller passes it, untrimmed and in any case.
  const char* given;
  // The level name the meta must report.
  const char* level;
  std::vector<int> qualities;  // the preset's, or the second pass's
  // Whether "+pass2" may appear in the strategy name.
  bool second_pass_allowed;
};

class CompressLevels : public ::testing::TestWithParam<LevelCase> {};

TEST_P(CompressLevels, LevelWordIsTrimmedAndUnknownWordsActAsMedium) {
  const LevelCase& tc = GetParam();
  // The photo fixture is static, so it is built once for all four instances.
  static const Bytes photos = fixtures::photo_pdf(1, 900, 675, fixtures::page_outline(1));
  OptimizeResult r = compress_pdf(photos, tc.given);
  EXPECT_EQ(r.meta["level"], tc.level);
  int q = r.meta["quality"].get<int>();
  // The reported quality must be one of the listed values: the preset's first-pass quality, or the
  // second pass's if one ran.
  EXPECT_NE(std::find(tc.qualities.begin(), tc.qualities.end(), q), tc.qualities.end()) << q;
  std::string strategy = r.meta["strategy"];
  if (!tc.second_pass_allowed) {
    EXPECT_EQ(strategy.find("+pass2"), std::string::npos) << strategy;
  }
  EXPECT_EQ(page_texts(r.data), page_texts(photos));
}

// "Ultra" is reported as "ultra" but gets medium's qualities. An empty word becomes "medium". "
// HIGH " is trimmed to "high".
INSTANTIATE_TEST_SUITE_P(Words, CompressLevels,
                         ::testing::Values(LevelCase{" HIGH ", "high", {68}, false},
                                           LevelCase{"", "medium", {42, 30}, true},
                                           LevelCase{"Ultra", "ultra", {42, 30}, true},
                                           LevelCase{"low", "low", {28, 22}, true}));

// On the same scan, "low" must produce fewer bytes than "high".
TEST(CompressPdfTest, StrongerLevelsGiveSmallerScans) {
  size_t low = compress_pdf(scanned(), "low").data.size();
  size_t high = compress_pdf(scanned(), "high").data.size();
  EXPECT_LT(low, high);
}

// ---- repair_pdf ----

// How a page's font was lost: its program and character map (the font object is left, naming codes
// no reader can map), or the whole font object (the page names an object the file no longer holds).
enum class FontLoss { program, object };

// Three corpus pages; the font of those in `lost` was cut off with the rest of a download.
Bytes lost_font_pdf(const std::set<int>& lost, FontLoss how = FontLoss::program) {
  // Wraps data in a stream object whose /Length is the exact byte count of the data.
  auto stream = [](const std::string& d) {
    return "<< /Length " + std::to_string(d.size()) + " >>\nstream\n" + d + "\nendstream";
  };
  // The references below assume raw_pdf numbers objects from 1 in push order: pages are 3, 5 and
  // 7, their contents 4, 6 and 8, then fonts 9 to 12.
  std::vector<std::string> objs = {"<< /Type /Catalog /Pages 2 0 R >>",
                                   "<< /Type /Pages /Kids [3 0 R 5 0 R 7 0 R] /Count 3 >>"};
  // A lost program points the page at object 10, whose font file is a few bytes. A lost object
  // points it at 20, which the file never holds.
  const char* lost_font = how == FontLoss::program ? "10" : "20";
  for (int k = 1; k <= 3; ++k) {
    bool gone = lost.count(k) > 0;
    objs.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 " +
                   std::string(gone ? lost_font : "9") + " 0 R >> >> /Contents " + std::to_string(2 + 2 * k) +
                   " 0 R >>");
    // Only with a lost program does the page show undecodable hex codes. With a lost object the
    // text stays plain, so a standard font can display it.
    bool unreadable = gone && how == FontLoss::program;
    objs.push_back(stream("BT /F1 12 Tf 72 720 Td " +
                          (unreadable ? std::string("<0102030405060708> Tj")
                                : "(Damaged corpus page " + std::to_string(k) + " of the filing) Tj") +
                          " ET"));
  }
  // Object 9, the Helvetica font used by every intact page.
  objs.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  objs.push_back("<< /Type /Font /Subtype /TrueType /BaseFont /BAAAAA+LiberationMono /FirstChar 0 /LastChar 31 "
                 "/Widths [600] /FontDescriptor 11 0 R >>");
  objs.push_back("<< /Type /FontDescriptor /FontName /BAAAAA+LiberationMono /Flags 4 /FontBBox [0 -200 600 800] "
                 "/ItalicAngle 0 /Ascent 800 /Descent -200 /CapHeight 700 /StemV 80 /FontFile2 12 0 R >>");
  // Object 12, the font file: a few plain bytes in place of a font program.
  objs.push_back(stream("cut off"));
  return fixtures::raw_pdf(objs);
}

TEST(RepairPdfTest, DamagedCrossReferenceTableIsRebuilt) {
  Bytes good = fixtures::PdfBuilder()
                   .text_page({"First page of the appeal"})
                   .text_page({"Second page of the appeal"})
                   .outline({{1, "Appeal", 1}, {2, "Grounds", 2}})
                   .build();
  // The fixture must really differ from the good file before the repair is tested.
  Bytes damaged = fixtures::damage_xref(good);
  ASSERT_NE(damaged, good);
  {
    fz::Doc d = open_pdf(damaged);
    // Touches the page tree before asking MuPDF whether it had to repair the file on loading.
    d.page_count();
    pdf_document* pdf = d.pdf();
    EXPECT_TRUE(fz::call([&] { return pdf_was_repaired(fz::ctx(), pdf); })) << "fixture is not damaged";
  }
  OptimizeResult r = repair_pdf(damaged);
  EXPECT_EQ(r.meta["repaired"], true);
  // An empty issues array means nothing was left unrecovered.
  EXPECT_EQ(r.meta["issues"], Value::array());
  EXPECT_EQ(r.meta["pages"], 2);
  EXPECT_EQ(r.meta["ocr_ok"], true);
  EXPECT_EQ(page_texts(r.data), page_texts(good));
  EXPECT_EQ(toc_of(r.data), toc_of(good));
  fz::Doc fixed = open_pdf(r.data);
  fixed.page_count();
  pdf_document* pdf = fixed.pdf();
  // The repaired output loads without MuPDF needing to repair it again.
  EXPECT_FALSE(fz::call([&] { return pdf_was_repaired(fz::ctx(), pdf); }));
}

TEST(RepairPdfTest, ASoundFileHasNothingToMend) {
  // A three-page file with nothing wrong with it.
  Bytes good = fixtures::numbered_pdf(3, true);
  OptimizeResult r = repair_pdf(good);
  // A sound file still counts as repaired, with empty fixed and issues lists.
  EXPECT_EQ(r.meta["repaired"], true);
  EXPECT_EQ(r.meta["fixed"], Value::array());
  EXPECT_EQ(r.meta["issues"], Value::array());
  EXPECT_EQ(page_texts(r.data), page_texts(good));
}

TEST(RepairPdfTest, RefusalsComeBackAsIssues) {
  // Non-PDF input comes back unchanged with one issue. Note the capital "Open failed: ", unlike
  // the integrity check's lowercase reason.
  OptimizeResult garbage = repair_pdf("this is not a PDF at all");
  EXPECT_EQ(garbage.data, "this is not a PDF at all");
  EXPECT_EQ(garbage.meta["repaired"], false);
  ASSERT_EQ(garbage.meta["issues"].size(), 1u);
  EXPECT_EQ(garbage.meta["issues"][0].get<std::string>().rfind("Open failed: ", 0), 0u);

  // A document with no pages returns exactly three meta keys.
  Bytes empty_doc = save_pdf(fz::new_pdf_document());
  OptimizeResult none = repair_pdf(empty_doc);
  EXPECT_EQ(none.data, empty_doc);
  EXPECT_EQ(none.meta, (Value{{"repaired", false}, {"issues", {"Document has no pages"}}, {"pages", 0}}));

  // A page tree that no reader can follow: the library's words come after plain ones.
  OptimizeResult tree = repair_pdf(fixtures::damaged_input("flip_kids").data);
  EXPECT_EQ(tree.meta["repaired"], false);
  ASSERT_EQ(tree.meta["issues"].size(), 1u);
  EXPECT_EQ(tree.meta["issues"][0].get<std::string>().rfind("the file's structure is damaged beyond what can be rebuilt (", 0),
            0u)
      << tree.meta.dump();
}

TEST(RepairPdfTest, AFileWhosePagesAllShowNothingIsNotCalledRepaired) {
  // All three pages lose their font program, so none of them shows anything.
  Bytes blank = lost_font_pdf({1, 2, 3});
  OptimizeResult r = repair_pdf(blank);
  EXPECT_EQ(r.data, blank);
  EXPECT_EQ(r.meta["repaired"], false);
  EXPECT_EQ(r.meta["issues"],
            (Value{"no page of it shows anything: the fonts or pictures its pages need are lost"}));
}

TEST(RepairPdfTest, TruncatedFileNeverCrashes) {
  Bytes good = fixtures::text_pdf({"one", "two", "three"});
  // Cuts at a quarter, at half, and 40 bytes before the end. Each only has to return meta with a
  // "repaired" key, and a refusal must name its issue.
  for (size_t cut : {good.size() / 4, good.size() / 2, good.size() - 40}) {
    OptimizeResult r = repair_pdf(good.substr(0, cut));
    ASSERT_TRUE(r.meta.contains("repaired"));
    if (r.meta["repaired"] == false) {
      EXPECT_FALSE(r.meta["issues"].empty()) << cut;
    }
  }
}

// 120 is 40 pages times 3 links. A single image object means the shared logo is not copied per
// page.
TEST(RepairPdfTest, AManualKeepsEveryLinkAndSharesItsImages) {
  // 40 pages, 3 internal links each, one logo shown on every page; its cross-reference table broken.
  Bytes manual = fixtures::manual_pdf(40, 3);
  Bytes damaged = fixtures::damage_xref(manual);
  OptimizeResult r = repair_pdf(damaged);
  ASSERT_EQ(r.meta["repaired"], true) << r.meta.dump();
  EXPECT_EQ(r.meta["issues"], Value::array());
  EXPECT_EQ(fixtures::internal_link_count(r.data), 120);
  EXPECT_EQ(fixtures::image_object_count(r.data), 1);
  EXPECT_EQ(toc_of(r.data), toc_of(manual));
  // Rebuilding may grow the file by at most a tenth over the undamaged original.
  EXPECT_LE(r.data.size(), manual.size() * 11 / 10);
  EXPECT_TRUE(fixtures::qpdf_check(r.data).clean);
}

TEST(RepairPdfTest, ACutOffFileIsRecoveredAsFarAsItsObjectsReach) {
  // The file loses its cross-reference table and trailer: every object is still there to be found.
  Bytes good = fixtures::manual_pdf(12, 2);
  // rfind finds the last "xref" keyword, so the cut removes the final table and trailer and keeps
  // every object before them.
  size_t xref = good.rfind("xref");
  ASSERT_NE(xref, std::string::npos);
  OptimizeResult whole = repair_pdf(good.substr(0, xref));
  ASSERT_EQ(whole.meta["repaired"], true) << whole.meta.dump();
  EXPECT_EQ(fixtures::page_count(whole.data), 12);
  EXPECT_EQ(fixtures::page_texts(whole.data), fixtures::page_texts(good));
  // 12 pages times 2 links each.
  EXPECT_EQ(fixtures::internal_link_count(whole.data), 24);
  EXPECT_TRUE(fixtures::qpdf_check(whole.data).clean);

  // Cut in half: what is recovered is a sound document, and what is lost is said.
  Bytes half = fixtures::truncated_pdf(fixtures::nested_tree_pdf(14, 6));
  // Half a file may or may not be repairable. Either outcome must list issues, and a success must
  // also be sound and fully renderable.
  OptimizeResult part = repair_pdf(half);
  if (part.meta["repaired"] == true) {
    EXPECT_TRUE(fixtures::qpdf_check(part.data).clean);
    EXPECT_EQ(fixtures::unrenderable_pages(part.data), std::vector<int>{});
    EXPECT_FALSE(part.meta["issues"].empty());
  } else {
    EXPECT_FALSE(part.meta["issues"].empty());
  }
}

TEST(RepairPdfTest, ARepairThatFailsWritesNothingAndSaysWhy) {
  fixtures::TempDir dir;
  std::filesystem::path in = dir.path() / "in" / "Empty.pdf";
  // The zero-page document fails the repair, so the runner is expected to throw.
  write_file_bytes(in, save_pdf(fz::new_pdf_document()));
  ToolOptions opts;
  try {
    run_tool({in}, dir.path() / "out", "repair", opts);
    FAIL() << "reported a repair";
  } catch (const std::exception& e) {
    // The error names the input file and the reason repair_pdf gave.
    EXPECT_NE(std::string(e.what()).find("Empty.pdf"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("Document has no pages"), std::string::npos) << e.what();
  }
  // No output file is left behind for a failed repair.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "out" / "Empty_repaired.pdf"));
}

// Damaged files as downloads come: the repair keeps every page that can still be read, in order, in a
// file a reader accepts, and its summary says what it mended and what it could not recover.
struct RepairCase {
  const char* name;
  // Built when the test runs, so each case gets fresh bytes.
  std::function<Bytes()> input;
  // Fragments that must each appear in the runner's summary line.
  std::vector<const char*> said;   // parts of what the summary must say
  // Fragments each page's text must contain, in order; an empty fragment matches any text, so it
  // stands for a blank page.
  std::vector<std::string> pages;  // what each page of the result shows, in order
};

// Lets gtest print a case by name instead of trying to dump its function and vectors.
void PrintTo(const RepairCase& c, std::ostream* os) { *os << c.name; }

Bytes corpus(const char* label) { return fixtures::damaged_input(label).data; }

// Cut `pdf` `delta` bytes after the first occurrence of `marker`.
Bytes cut_after(const Bytes& pdf, const std::string& marker, size_t delta) {
  // A missing marker throws, so a changed fixture fails loudly rather than cutting in the wrong
  // place.
  size_t at = pdf.find(marker);
  if (at == std::string::npos) throw std::logic_error("marker missing: " + marker);
  // The cut counts from the marker's start. With "13 0 obj" at byte 5000 and delta 30, the file
  // ends at byte 5030, 22 bytes past the marker.
  return pdf.substr(0, at + delta);
}

// The corpus document as a download that stopped after its pages, from a program that writes the
// catalogue, the page tree and the font after them: those objects and the cross-reference table are gone.
Bytes cut_after_its_pages() {
  Bytes pdf = fixtures::corpus_pdf();
  // Drops everything from the last "xref" on: the table, the trailer and the end marker.
  pdf = pdf.substr(0, pdf.rfind("xref"));
  for (const char* gone : {"1 0 obj", "2 0 obj", "9 0 obj"}) {
    // Adding 6 takes in the "endobj" keyword itself. The bytes are replaced with the same number
    // of spaces, so every later object keeps its offset.
    size_t from = pdf.find(gone), to = pdf.find("endobj", from) + 6;
    pdf.replace(from, to - from, std::string(to - from, ' '));
  }
  return pdf;
}

// Shared by every case whose damage lies in the cross-reference table.
const char* const kXrefRebuilt =
    "the cross-reference table (the file's index of its objects) was damaged or missing; it was rebuilt";
const std::vector<std::string> kCorpusPages = {"Damaged corpus page 1 of", "Damaged corpus page 2 of",
                                               "Damaged corpus page 3 of"};

// Fonts named by the pages' resources that are no font dictionary.
int fonts_not_there(const Bytes& pdf) {
  fz::Doc doc = open_pdf(pdf);
  pdf_document* p = doc.pdf();
  return fz::call([&] {
    fz_context* c = fz::ctx();
    int missing = 0;
    for (int i = 0, n = pdf_count_pages(c, p); i < n; ++i) {
      // The inheritable lookup also finds a Resources dictionary set on a parent node of the page
      // tree.
      pdf_obj* fonts = pdf_dict_getp_inheritable(c, pdf_lookup_page_obj(c, p, i), "Resources/Font");
      for (int k = 0, m = pdf_dict_len(c, fonts); k < m; ++k)
        if (!pdf_is_dict(c, pdf_dict_get_val(c, fonts, k))) ++missing;
    }
    return missing;
  });
}

class RepairDamaged : public ::testing::TestWithParam<RepairCase> {};

TEST_P(RepairDamaged, KeepsEveryReadablePageInOrderAndSaysWhatItMended) {
  const RepairCase& c = GetParam();
  fixtures::TempDir dir;
  std::filesystem::path path = dir.path() / "in" / "Download.pdf";
  write_file_bytes(path, c.input());
  ToolOptions opts;
  // The runner returns two lines per file; the second is the repair summary.
  auto lines = run_tool({path}, dir.path() / "out", "repair", opts);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].rfind("Repaired: yes \u2014 ", 0), 0u) << lines[1];
  for (const char* said : c.said) EXPECT_NE(lines[1].find(said), std::string::npos) << lines[1];
  // A summary that mends something must not also claim that no problems were found.
  EXPECT_EQ(lines[1].find("no problems found"), std::string::npos) << lines[1];

  Bytes out = read_file_bytes(dir.path() / "out" / "Download_repaired.pdf");
  fixtures::QpdfCheck check = fixtures::qpdf_check(out);
  EXPECT_TRUE(check.clean) << check.output;
  // The root's /Count is what a reader trusts: it must be the pages really there.
  EXPECT_EQ(fixtures::page_count(out), static_cast<int>(c.pages.size()));
  std::vector<std::string> texts = page_texts(out);
  ASSERT_EQ(texts.size(), c.pages.size());
  // Fragments are matched with find, so "" passes for a page whose text is empty.
  for (size_t k = 0; k < texts.size(); ++k) EXPECT_NE(texts[k].find(c.pages[k]), std::string::npos) << texts[k];
  // MuPDF draws text whose font is gone in a font of its own; other readers draw nothing.
  EXPECT_EQ(fonts_not_there(out), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Files, RepairDamaged,
    ::testing::Values(
        RepairCase{"lying_count", [] { return corpus("lying_count"); },
                   {"claimed 2000000000 page(s) but holds 3; the page count was corrected"}, kCorpusPages},
        RepairCase{"flip_count", [] { return corpus("flip_count"); }, {"claimed 0 page(s) but holds 3"}, kCorpusPages},
        RepairCase{"tree_loop", [] { return corpus("tree_loop"); },
                   {"led back into itself (a loop); it was rebuilt with each of its 3"}, kCorpusPages},
        RepairCase{"flip_root", [] { return corpus("flip_root"); }, {"lost its page list; 3 page(s) found"}, kCorpusPages},
        RepairCase{"flip_xref", [] { return corpus("flip_xref"); }, {kXrefRebuilt}, kCorpusPages},
        RepairCase{"broken_xref", [] { return corpus("broken_xref"); }, {kXrefRebuilt}, kCorpusPages},
        // A download that stopped before the cross-reference table: every object is there.
        RepairCase{"cut_before_xref",
                   [] {
                     // The numbered file with everything from its last "xref" cut away.
                     Bytes pdf = fixtures::numbered_pdf(3, true);
                     return pdf.substr(0, pdf.rfind("xref"));
                   },
                   {kXrefRebuilt},
                   {"Page 1", "Page 2", "Page 3"}},
        // One that stopped inside its last object, a bookmark: MuPDF cannot read the file as it is.
        RepairCase{"cut_inside_an_object", [] { return cut_after(fixtures::deep_outline_pdf(3), "13 0 obj", 30); },
                   {"the file ends part-way through (a cut-off download)", kXrefRebuilt},
                   kCorpusPages},
        // Page 2's font was lost: the page is kept, and the summary says it shows nothing.
        RepairCase{"lost_font", [] { return lost_font_pdf({2}); },
                   {"1 of 3 pages show nothing: the fonts or pictures they need are lost"},
                   {"Damaged corpus page 1 of", "", "Damaged corpus page 3 of"}},
        // Page 2's font object is gone: a standard font takes its place, so every reader shows the text.
        RepairCase{"font_object_lost", [] { return lost_font_pdf({2}, FontLoss::object); },
                   {"1 font(s) the pages use were lost; their text is shown in a standard font"}, kCorpusPages},
        RepairCase{"cut_after_its_pages", cut_after_its_pages,
                   {"the document had lost its page list; 3 page(s) found in the file were put back in order",
                    "how many pages it had is not known: pages after the 3 found may be missing",
                    "1 font(s) the pages use were lost"},
                   kCorpusPages},
        // The header of page 2's object is damaged: that page is lost, the other two are kept.
        RepairCase{"flip_page_obj", [] { return corpus("flip_page_obj"); },
                   {"1 of 3 pages could not be recovered", "get a complete copy of the file again"},
                   {"Damaged corpus page 1 of", "Damaged corpus page 3 of"}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the handlers and the runner ----

TEST(OptimizeHandlersTest, CompressNamesOutputsAndCollectsFacts) {
  // One photo document and one short text document, given file names so output names can be
  // derived.
  Bytes a = fixtures::photo_pdf(1, 600, 450), b = fixtures::text_pdf({"Reply"});
  ToolOptions opts;
  ToolResult one = process_tool("compress", {a}, {"Brief.pdf"}, opts);
  ASSERT_EQ(one.outputs.size(), 1u);
  // A single input gives a single PDF named after it with "_compressed".
  EXPECT_EQ(one.outputs[0].first, "Brief_compressed.pdf");
  EXPECT_TRUE(one.meta.contains("reduction_percent"));

  // Two inputs are bundled into one zip, with one meta entry per file under "files".
  ToolResult two = process_tool("compress", {a, b}, {"Brief.pdf", "Reply.pdf"}, opts);
  ASSERT_EQ(two.outputs.size(), 1u);
  EXPECT_EQ(two.outputs[0].first, "Brief_compressed.zip");
  ASSERT_TRUE(two.meta["files"].is_array());
  EXPECT_EQ(two.meta["files"].size(), 2u);
  // The text document, second in order, has nothing to shrink.
  EXPECT_EQ(two.meta["files"][1]["note"], "Already compact; no further safe reduction available.");
}

TEST(OptimizeHandlersTest, RunnerPrintsSizeAndRepairLines) {
  fixtures::TempDir dir;
  auto scan = dir.path() / "Scan.pdf";
  auto broken = dir.path() / "Broken.pdf";
  // The scan and a numbered file with a damaged cross-reference table are written as the runner's
  // inputs.
  write_file_bytes(scan, scanned());
  write_file_bytes(broken, fixtures::damage_xref(fixtures::numbered_pdf(3, true)));

  ToolOptions opts;
  auto lines = run_tool({scan}, dir.path() / "out1", "compress", opts);
  ASSERT_EQ(lines.size(), 2u);
  std::smatch m;
  // The size line shows both sizes and the saving with one decimal, captured as group 3.
  ASSERT_TRUE(std::regex_match(lines[1], m, std::regex("Size: (.+) \u2192 (.+) \\((\\d+\\.\\d)% smaller\\)")))
      << lines[1];
  EXPECT_GT(std::stod(m[3]), 0.0);
  Bytes out = read_file_bytes(dir.path() / "out1" / "Scan_compressed.pdf");
  EXPECT_EQ(page_texts(out), page_texts(scanned()));
  EXPECT_EQ(toc_of(out), toc_of(scanned()));

  ToolOptions ropts;
  auto rlines = run_tool({broken}, dir.path() / "out2", "repair", ropts);
  ASSERT_EQ(rlines.size(), 2u);
  // The repair summary is checked word for word, ending with where the table was rebuilt from.
  EXPECT_EQ(rlines[1], std::string("Repaired: yes \u2014 ") + kXrefRebuilt + " from the objects found in the file");
  Bytes repaired = read_file_bytes(dir.path() / "out2" / "Broken_repaired.pdf");
  EXPECT_EQ(page_texts(repaired), page_texts(fixtures::numbered_pdf(3, true)));
}

}  // namespace
}  // namespace vellora
