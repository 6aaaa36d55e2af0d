/*
 * Tests the PDF text editor through PDFDocument and the internal helpers behind it. The areas
 * covered are splitting a page into editable units, cleaning and wrapping replacement text, font
 * fallback, layout of redrawn text, background sampling, error handling and OCR of scanned pages.
 * Most tests build a small PDF with the editor fixtures, open it from a temporary folder, edit one
 * unit with replace_span_text, then save with to_bytes and reopen the result. Pixel checks render
 * at 72 dpi, so one pixel is one page point, and compare rasters to show that nothing outside the
 * edited area changed.
 */
#include "services/editors/pdf_editor_internal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>

#include "services/core/files.h"
#include "services/core/types.h"
#include "services/fz/fz.h"
#include "services/pdf/document_io.h"
#include "services/pdf/ocr_engine.h"
#include "tests/support/edit_fixtures.h"
#include "tests/support/editor_fixtures.h"
#include "tests/support/fixtures.h"

using namespace vellora;
namespace fx = vellora::fixtures;

namespace {

// The engine reads WINDIR once: point it at a folder of free fonts under Windows file names first.
const auto kWindir = fx::install_windows_fonts();

// Keeps the temporary folder alive for as long as the document opened from it.
struct Opened {
  fx::TempDir dir;
  PDFDocument doc;
};

// Returned on the heap, so a test can hold several documents at once and keep a reopened copy
// without moving an open document.
std::unique_ptr<Opened> open_bytes(const Bytes& pdf) {
  auto o = std::make_unique<Opened>();
  write_file_bytes(o->dir.path() / "doc.pdf", pdf);
  o->doc = PDFDocument::open(o->dir.path() / "doc.pdf");
  return o;
}

// Returns the first unit whose text contains part, or null. The pointer points into units, so it
// is valid only while that vector lives.
const TextSpan* find_unit(const std::vector<TextSpan>& units, const std::string& part) {
  for (const auto& u : units)
    if (u.text.find(part) != std::string::npos) return &u;
  return nullptr;
}

std::string page_text(const PDFDocument& d, int page) { return fz::page_text(d.doc, page); }

struct Raster {
  int w = 0, h = 0, n = 0;
  std::vector<unsigned char> px;
};

// Renders at 72 dpi and copies the samples row by row without the stride padding. px then holds
// exactly w x h x n bytes, and two rasters compare byte for byte.
Raster raster(const fz::Doc& doc, int page) {
  fz::Page p = doc.load_page(page);
  fz::Pixmap pix = fz::render_page(p.get(), 72);
  Raster r;
  fz_context* c = fz::ctx();
  r.w = fz_pixmap_width(c, pix.get());
  r.h = fz_pixmap_height(c, pix.get());
  r.n = fz_pixmap_components(c, pix.get());
  int stride = fz_pixmap_stride(c, pix.get());
  const unsigned char* s = fz_pixmap_samples(c, pix.get());
  for (int y = 0; y < r.h; ++y) r.px.insert(r.px.end(), s + y * stride, s + y * stride + r.w * r.n);
  return r;
}

// Pixels that differ outside the allowed rectangles (page points at 72 dpi = pixels).
int changed_outside(const Raster& a, const Raster& b, const std::vector<fz_rect>& allowed) {
  // Returning -1 for rasters of different sizes keeps such a comparison from passing as zero
  // changes.
  if (a.w != b.w || a.h != b.h) return -1;
  int changed = 0;
  for (int y = 0; y < a.h; ++y)
    for (int x = 0; x < a.w; ++x) {
      bool inside = false;
      // A pixel covers the square from x to x+1 and counts as inside when that square touches the
      // rectangle. For example, x = 9 is inside a rectangle whose x0 is 10, because 9 + 1 >= 10.
      for (const auto& r : allowed)
        if (x + 1 >= r.x0 && x <= r.x1 && y + 1 >= r.y0 && y <= r.y1) inside = true;
      if (inside) continue;
      // Counts a pixel once, however many of its components differ.
      for (int k = 0; k < a.n; ++k)
        if (a.px[(y * a.w + x) * a.n + k] != b.px[(y * a.w + x) * a.n + k]) {
          ++changed;
          break;
        }
    }
  return changed;
}

fz_rect grow(fz_rect r, float d) { return fz_make_rect(r.x0 - d, r.y0 - d, r.x1 + d, r.y1 + d); }

double width_of(const char* base14, const std::string& text, double size) {
  fz::Font f(fz::call([&] { return fz_new_base14_font(fz::ctx(), base14); }));
  return PageFontCache::text_width(f.get(), text, size);
}

// Only the PNG's size is wanted; the decoded pixels are thrown away.
std::pair<int, int> png_size(const Bytes& png) {
  int w = 0, h = 0;
  fx::rgba_from_png(png, w, h);
  return {w, h};
}

// Builds a synthetic span on a fixed baseline: bbox from y 100 to 112 and origin at y 110. Spans
// passed to line_of therefore differ only in x, text, font and size.
SpanRecord span(const std::string& text, double x0, double x1, const std::string& font = "Helvetica",
                double size = 12) {
  SpanRecord s;
  s.text = text;
  s.font = font;
  s.size = size;
  s.bbox = fz_make_rect(x0, 100, x1, 112);
  s.origin = fz_make_point(x0, 110);
  return s;
}

// The line text is the span texts joined with nothing between them, and the bbox is the union of
// the span boxes. spans must not be empty, since front() is read first.
LineInfo line_of(std::vector<SpanRecord> spans) {
  LineInfo l;
  l.spans = std::move(spans);
  l.bbox = *l.spans.front().bbox;
  for (const auto& s : l.spans) {
    l.text += s.text;
    l.bbox = fz_union_rect(l.bbox, *s.bbox);
  }
  return l;
}

// A page holding runs, opened for editing.
std::unique_ptr<Opened> page_with(std::vector<fx::TextRun> runs, fx::EditorPageDef def = {}) {
  fx::EditorPdf b;
  // Every page gets the three base-14 resources HV, TR and CO, whether or not its runs use them.
  // def carries extra page content such as a coloured band or a redaction mark.
  b.base14("HV", "Helvetica").base14("TR", "Times-Roman").base14("CO", "Courier");
  def.runs = std::move(runs);
  b.page(def);
  return open_bytes(b.build());
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Acceptance: one edit in each kind of text, saved, reopened and checked as a user would see it.

struct EditCase {
  const char* name;
  int page;
  const char* find;
  const char* new_text;
  const char* expect_font;
  // When true, the redrawn text must end flush at the right limit instead of keeping its old left
  // origin.
  bool right_aligned;
  bool ocr = false;  // recognise the page first
};

class EditEachKind : public ::testing::TestWithParam<EditCase> {};

TEST_P(EditEachKind, TextPositionAndStyleSurviveSaveAndReopen) {
  const EditCase& tc = GetParam();
  auto o = open_bytes(fx::several_fonts_pdf());
  PDFDocument& d = o->doc;
  // A scanned page has no units until it is recognised, and ocr_page must then report a positive
  // count.
  if (tc.ocr) {
    ASSERT_TRUE(d.get_page_spans(tc.page).empty());
    ASSERT_GT(d.ocr_page(tc.page), 0);
  }
  auto before_units = d.get_page_spans(tc.page);
  const TextSpan* unit = find_unit(before_units, tc.find);
  ASSERT_NE(unit, nullptr) << tc.find;
  // Compared after cleaning, since a unit's raw text may carry trailing blanks and line breaks.
  const std::string old_text = clean_edit_text(unit->text);
  // Both pictures come from saved bytes, so only the edit can tell them apart.
  Raster before = raster(open_bytes(d.to_bytes())->doc.doc, tc.page);
  // Every other unit on the page must still be found after the edit.
  std::vector<std::string> other_texts;
  for (const auto& u : before_units)
    if (u.index != unit->index) other_texts.push_back(clean_edit_text(u.text));

  ASSERT_TRUE(d.replace_span_text(tc.page, *unit, tc.new_text));
  Bytes saved = d.to_bytes();
  auto re = open_bytes(saved);

  std::string text = page_text(re->doc, tc.page);
  EXPECT_NE(text.find(tc.new_text), std::string::npos) << text;
  EXPECT_EQ(text.find(old_text), std::string::npos) << "old text still on the page: " << text;
  for (const auto& t : other_texts) EXPECT_NE(text.find(t), std::string::npos) << "lost neighbour: " << t;

  auto after_units = re->doc.get_page_spans(tc.page);
  const TextSpan* now = find_unit(after_units, tc.new_text);
  ASSERT_NE(now, nullptr);
  // The reopened unit must keep the font named by the case, the old size within 0.05, the same
  // colour and the same baseline.
  EXPECT_EQ(now->style.font, tc.expect_font);
  EXPECT_NEAR(*now->style.size, *unit->style.size, 0.05);
  EXPECT_EQ(now->style.color, unit->style.color);
  EXPECT_NEAR(now->style.origin->y, unit->style.origin->y, 0.1) << "baseline moved";
  // Flush right means ending at the old line's right edge or at 84 % of the page width, whichever
  // lies further right; on a 595-point page that is 499.8. The left edge may not pass the limit
  // _signature_left_limit gives for the old line.
  if (tc.right_aligned) {
    fz_rect page = fz_make_rect(0, 0, 595, 842);
    EXPECT_NEAR(now->bbox.x1, std::max(unit->line->bbox.x1, 0.84f * 595), 1.5) << "not flush right";
    EXPECT_GE(now->bbox.x0, _signature_left_limit(*unit->line, page) - 1);
  } else {
    EXPECT_NEAR(now->style.origin->x, unit->style.origin->x, 0.1);
    EXPECT_LE(now->bbox.x1, unit->bbox.x1 + 1.0);
    EXPECT_GE(now->bbox.y0, unit->bbox.y0 - 2.0);
    EXPECT_LE(now->bbox.y1, unit->bbox.y1 + 2.0);
  }

  fz_rect old_area = grow(unit->bbox, 2);
  // Old glyphs can reach beyond their bbox, so the erased area also spans 0.85 x size above the
  // baseline and 0.18 x size below it, plus 2 points. At size 12 on baseline 100 that gives y 87.8
  // to 104.16.
  old_area.y0 = std::min(old_area.y0, static_cast<float>(unit->style.origin->y - 0.85 * *unit->style.size - 2));
  old_area.y1 = std::max(old_area.y1, static_cast<float>(unit->style.origin->y + 0.18 * *unit->style.size + 2));
  Raster after = raster(re->doc.doc, tc.page);
  // Only the old area and the new text's box, each grown by 2 points, may differ.
  EXPECT_EQ(changed_outside(before, after, {old_area, grow(now->bbox, 2)}), 0);
}

// Each instance is named after the name field of its case.
INSTANTIATE_TEST_SUITE_P(
    SeveralFonts, EditEachKind,
    ::testing::Values(EditCase{"embedded_subset", 0, "500", "750", "ABCDEF+LiberationSerif", false},
                      EditCase{"base14", 0, "Filed on", "Filed on 14 March 2024", "Times-Roman", false},
                      EditCase{"two_column", 0, "Ramesh", "Suresh Kumar", "Courier", false},
                      EditCase{"signature_block", 0, "Sharma", "For Sharma Legal", "Helvetica", true},
                      EditCase{"scan_like_page", 1, "Ref 500", "Ref 750", "Helvetica", false},
                      // A recognised line is one unit, as a typed line is; this one ends past 68 % of the
                      // page without spanning it, so it is redrawn as a signature-block line.
                      EditCase{"ocr_scanned_page", 2, "500", "750", "Helvetica", true, true}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------------
// Texts

TEST(EditText, CleaningAndLineBreaks) {
  // The cases show clean_edit_text turning CR LF and a lone CR into newlines, and treating
  // no-break and narrow spaces as blanks. It trims blanks at both ends and at line ends, keeps one
  // empty line between paragraphs, and maps no text or only blanks to an empty string.
  struct Case {
    std::optional<std::string> in;
    std::string out;
  } cases[] = {
      {std::string("\r\n  Hello\u00a0world  \r\n\r\n"), "Hello world"},
      {std::nullopt, ""},
      {std::string("\r\n\r\nA  \r\n\r\nB\u2007\u202f\r\n"), "A\n\nB"},
      {std::string("  \n \n"), ""},
      {std::string("one\rtwo"), "one\ntwo"},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_edit_text(c.in), c.out) << (c.in ? *c.in : "<none>");
  // normalize_text only unifies line endings and keeps a trailing newline, unlike clean_edit_text.
  EXPECT_EQ(normalize_text("a\r\nb\rc\n"), "a\nb\nc\n");
}

// color_from_span accepts a packed 0xRRGGBB integer, read as bytes divided by 255, or an array
// whose first three numbers are the components. A name, a one-element array or null gives black.
TEST(EditText, ColourOfASpan) {
  struct Case {
    Value color;
    Rgb rgb;
  } cases[] = {
      {0xFF0000, {1, 0, 0}},
      {0x336699, {0x33 / 255.0, 0x66 / 255.0, 0x99 / 255.0}},
      {Value::array({0.2, 0.4, 0.6, 1}), {0.2, 0.4, 0.6}},
      {"red", {0, 0, 0}},
      {Value::array({0.5}), {0, 0, 0}},
      {nullptr, {0, 0, 0}},
  };
  for (const auto& c : cases) {
    SpanRecord s;
    s.color = c.color;
    Rgb got = color_from_span(s);
    EXPECT_NEAR(got.r, c.rgb.r, 1e-9) << c.color;
    EXPECT_NEAR(got.g, c.rgb.g, 1e-9) << c.color;
    EXPECT_NEAR(got.b, c.rgb.b, 1e-9) << c.color;
  }
}

// At 12 points with a width of 60, the long word does not fit alone but still gets a line of its
// own rather than being split. Only lines that hold a space are held to the width.
TEST(EditText, WrapNeverBreaksAWordAndNeverLosesText) {
  fz::Font f(fz::call([&] { return fz_new_base14_font(fz::ctx(), "Helvetica"); }));
  auto lines = _wrap_text_to_width("a Supercalifragilistic b c", f.get(), 12, 60);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "a");
  EXPECT_EQ(lines[1], "Supercalifragilistic");
  EXPECT_EQ(lines[2], "b c");
  for (const auto& l : lines) {
    if (l.find(' ') != std::string::npos) {
      EXPECT_LE(PageFontCache::text_width(f.get(), l, 12), 60);
    }
  }
  EXPECT_TRUE(_wrap_text_to_width("  \r\n ", f.get(), 12, 60).empty());
  // Widths below 20 points count as 20: two short words still share a line.
  EXPECT_EQ(_wrap_text_to_width("a b", f.get(), 10, 1), std::vector<std::string>{"a b"});
  // An explicit newline starts a new line even though both words would fit in 300 points.
  EXPECT_EQ(_wrap_text_to_width("one\ntwo", f.get(), 10, 300), (std::vector<std::string>{"one", "two"}));
}

// ---------------------------------------------------------------------------------------------------
// Units and lines

TEST(EditUnits, LineUnitRule) {
  // _prefer_line_edit_unit decides whether a whole line is offered as one unit. The cases show it
  // needs at least three spans, one font, sizes equal once rounded (12 and 12.04 count as equal),
  // short runs and no column gap between spans.
  struct Case {
    const char* name;
    LineInfo line;
    bool line_unit;
  } cases[] = {
      {"one span", line_of({span("Rs.", 72, 90)}), false},
      {"two short spans", line_of({span("Rs.", 72, 90), span("500", 90, 110)}), false},
      {"three short spans", line_of({span("Rs.", 72, 90), span("500", 90, 110), span("only", 110, 130)}), true},
      {"three spans, two sizes",
       line_of({span("Rs.", 72, 90), span("500", 90, 110, "Helvetica", 13), span("only", 110, 130)}), false},
      {"three spans, two fonts",
       line_of({span("Rs.", 72, 90), span("500", 90, 110, "Courier"), span("only", 110, 130)}), false},
      {"sizes equal after rounding",
       line_of({span("Rs.", 72, 90), span("500", 90, 110, "Helvetica", 12.04), span("only", 110, 130)}), true},
      {"a long short-run", line_of({span("Rs.", 72, 90), span("payable", 90, 130), span("500", 130, 150)}), false},
      {"four runs averaging 12",
       line_of({span("Section 12(b)", 72, 140), span(" of the ", 140, 180), span("Act, 1988 ", 180, 240),
                span("read with", 240, 290)}),
       true},
      {"four long runs",
       line_of({span("abcdefghijklm", 72, 140), span("abcdefghijklm", 140, 210), span("abcdefghijklm", 210, 280),
                span("abcdefghijklm", 280, 350)}),
       false},
      {"column gap", line_of({span("Rs.", 72, 90), span("500", 90, 110), span("only", 123, 140)}), false},
  };
  for (const auto& c : cases) EXPECT_EQ(_prefer_line_edit_unit(c.line), c.line_unit) << c.name;

  // A gap from one span's right edge to the next span's left edge is a column only when it exceeds
  // 12 points: 90 to 102 is not one, 90 to 102.5 is.
  EXPECT_FALSE(_has_column_layout(line_of({span("a", 72, 90), span("b", 102, 110)})));   // exactly 12
  EXPECT_TRUE(_has_column_layout(line_of({span("a", 72, 90), span("b", 102.5, 110)})));  // beyond 12
  EXPECT_FALSE(_has_column_layout(line_of({span("a", 72, 90), span("  ", 200, 210)})));  // blank ignored
  EXPECT_FALSE(_has_column_layout(line_of({span("a", 72, 90)})));
}

TEST(EditUnits, ShortRunsOfOneStyleBecomeOneUnitOnARealPage) {
  // "Rs." "500" "only" set side by side; "500" in its own colour (a span of its own) and size.
  auto rs_500_only = [](double size_500, int colour_500) {
    // Each run starts where the previous one ends, measured with the same base-14 metrics the page
    // draws with, so the spans touch edge to edge.
    double x1 = 72 + width_of("Helvetica", "Rs.", 12);
    double x2 = x1 + width_of("Helvetica", "500", size_500);
    return page_with({{"HV", "Rs.", 72, 100, 12, 0}, {"HV", "500", x1, 100, size_500, colour_500},
                      {"HV", "only", x2, 100, 12, 0}});
  };
  // The rule looks at font and size only: three spans of one size are one unit.
  auto same = rs_500_only(12, 0x000080);
  auto units = same->doc.get_page_spans(0);
  ASSERT_EQ(units.size(), 1u);
  EXPECT_EQ(units[0].text, "Rs.500only");
  // style.text follows the merged unit, not the first span alone.
  EXPECT_EQ(units[0].style.text, "Rs.500only");
  EXPECT_EQ(units[0].style.font, "Helvetica");
  ASSERT_TRUE(units[0].line);
  EXPECT_EQ(units[0].line->spans.size(), 3u);
  EXPECT_NEAR(units[0].bbox.x0, 72, 0.5);

  // A size of 14 for the middle run breaks the one-size rule, so each run becomes its own unit,
  // indexed 0 to 2 in page order.
  auto sized = rs_500_only(14, 0);
  auto three = sized->doc.get_page_spans(0);
  ASSERT_EQ(three.size(), 3u);
  EXPECT_EQ(three[1].text, "500");
  EXPECT_EQ(three[2].index, 2);
}

TEST(EditUnits, BlankSpansAndEmptyPages) {
  // A blank span yields no unit and takes no index, so the first real unit is index 0.
  auto blank = page_with({{"HV", "   ", 72, 100, 12, 0}, {"HV", "Real", 72, 140, 12, 0}});
  auto units = blank->doc.get_page_spans(0);
  ASSERT_EQ(units.size(), 1u);
  EXPECT_EQ(units[0].text, "Real");
  EXPECT_EQ(units[0].index, 0);
  // A page without runs, a page past the end and a negative page all give an empty list rather
  // than an error.
  auto empty = page_with({});
  EXPECT_TRUE(empty->doc.get_page_spans(0).empty());
  EXPECT_TRUE(empty->doc.get_page_spans(1).empty());
  EXPECT_TRUE(empty->doc.get_page_spans(-1).empty());
}

// The assertion makes sure the fixture name is longer than 40 characters, so any cut at 40 would
// show in the returned font name.
TEST(EditUnits, LongFontNamesComeWhole) {
  fx::EditorPdf b;
  const std::string longname = "QWERTY+LiberationSerifWithAVeryLongFamilyName-Regular";
  ASSERT_GT(longname.size(), 40u);
  b.subset_ttf("LF", fx::system_ttf("LiberationSerif-Regular.ttf"), "Hello", longname);
  fx::EditorPageDef p;
  p.runs = {{"LF", "Hello", 72, 100, 12, 0}};
  b.page(p);
  auto o = open_bytes(b.build());
  auto units = o->doc.get_page_spans(0);
  ASSERT_EQ(units.size(), 1u);
  EXPECT_EQ(units[0].style.font, longname);
}

// ---------------------------------------------------------------------------------------------------
// Page images and image pages

TEST(EditPages, PageImageWidthAndCap) {
  // get_page_image returns PNG bytes 420 pixels wide by default. With width 420 and scale 10.0 the
  // height reaches the 6000-pixel cap and the width stays within it. A page past the end throws
  // fz::PdfError.
  auto o = page_with({{"HV", "x", 72, 100, 12, 0}});
  EXPECT_EQ(png_size(o->doc.get_page_image(0)).first, 420);
  auto big = png_size(o->doc.get_page_image(0, 420, 10.0));
  EXPECT_EQ(big.second, 6000);
  EXPECT_LE(big.first, 6000);
  EXPECT_THROW(o->doc.get_page_image(3), fz::PdfError);
}

TEST(EditPages, ImagePageTest) {
  std::string strokes;
  while (strokes.size() < 60000) strokes += "10 10 m 20 20 l S\n";
  fx::EditorPageDef heavy;
  heavy.extra_content = strokes;
  fx::EditorPdf b;
  b.base14("HV", "Helvetica");
  b.page(heavy);
  fx::EditorPageDef with_text = heavy;
  with_text.runs = {{"HV", "Some text", 72, 100, 12, 0}};
  b.page(with_text);
  fx::EditorPageDef scan;
  scan.scan_image = true;
  b.page(scan);
  b.page(fx::EditorPageDef{});
  auto o = open_bytes(b.build());
  EXPECT_TRUE(o->doc.page_has_images(0));
  EXPECT_FALSE(o->doc.page_has_images(1));
  EXPECT_TRUE(o->doc.page_has_images(2));
  EXPECT_FALSE(o->doc.page_has_images(3));
  // A page index past the end answers false instead of throwing.
  EXPECT_FALSE(o->doc.page_has_images(9));
}

TEST(EditPages, ScannedLook) {
  fx::EditorPdf b;
  b.base14("HV", "Helvetica");
  fx::EditorPageDef scan;
  scan.scan_image = true;
  scan.runs = {{"HV", "Ref 500", 72, 100, 12, 0}};
  b.page(scan);
  fx::EditorPageDef layered = scan;  // an OCR-like layer of 40 characters or more
  layered.runs.push_back({"HV", "This page carries a recognised text layer of words", 72, 140, 12, 0});
  b.page(layered);
  fx::EditorPageDef plain;
  plain.runs = {{"HV", "Ref 500", 72, 100, 12, 0}};
  b.page(plain);
  auto o = open_bytes(b.build());
  // An image with only a short text run looks scanned. A text layer of 40 characters or more, or a
  // page with no image, does not.
  EXPECT_TRUE(_page_looks_scanned(o->doc.doc, 0));
  EXPECT_FALSE(_page_looks_scanned(o->doc.doc, 1));
  EXPECT_FALSE(_page_looks_scanned(o->doc.doc, 2));
}

TEST(EditPages, BackgroundSampling) {
  fx::EditorPageDef band;
  band.extra_content = "0.2 0.3 0.5 rg 0 500 595 60 re f\n";  // a dark band from y=282 to 342 (page space)
  auto o = page_with({{"HV", "Body text on white paper", 72, 100, 12, 0},
                      {"HV", "Text on the band", 72, 320, 12, 0xFFFFFF}},
                     band);
  auto units = o->doc.get_page_spans(0);
  // _prepare_redact_rect gives the rectangle to erase for a unit's box, or nothing when the box
  // lies off the page, as x 700 to 720 does on a 595-point page. _sample_background_rgb reads the
  // colour behind that rectangle.
  auto white = _sample_background_rgb(o->doc.doc, 0, *_prepare_redact_rect(units[0].bbox, fz_make_rect(0, 0, 595, 842)));
  ASSERT_TRUE(white);
  EXPECT_NEAR(white->r, 1, 0.01);
  EXPECT_NEAR(white->b, 1, 0.01);
  auto dark = _sample_background_rgb(o->doc.doc, 0, *_prepare_redact_rect(units[1].bbox, fz_make_rect(0, 0, 595, 842)));
  ASSERT_TRUE(dark);
  // Inside the band, the sample must match the band's fill of 0.2 0.3 0.5, not the white text
  // drawn on it.
  EXPECT_NEAR(dark->r, 0.2, 0.02);
  EXPECT_NEAR(dark->g, 0.3, 0.02);
  EXPECT_NEAR(dark->b, 0.5, 0.02);
  EXPECT_FALSE(_prepare_redact_rect(fz_make_rect(700, 10, 720, 20), fz_make_rect(0, 0, 595, 842)));
}

// ---------------------------------------------------------------------------------------------------
// Bad input: nothing is changed, or a clear error with the document as it was

namespace {

// What a reader could see of a page: its text, its pixels and the keys of its font resources. The
// keys reveal a font that a failed edit registered and left behind.
struct Snapshot {
  std::string text;
  Raster pixels;
  std::vector<std::string> font_keys;
};

Snapshot snapshot(const PDFDocument& d, int page) {
  Snapshot s{fz::page_text(d.doc, page), raster(d.doc, page), {}};
  pdf_document* pdf = d.doc.pdf();
  std::vector<std::string>* keys = &s.font_keys;
  fz::call([&] {
    fz_context* c = fz::ctx();
    pdf_obj* fonts = pdf_dict_getp(c, pdf_lookup_page_obj(c, pdf, page), "Resources/Font");
    for (int i = 0; i < pdf_dict_len(c, fonts); ++i) keys->push_back(pdf_to_name(c, pdf_dict_get_key(c, fonts, i)));
  });
  return s;
}

void expect_same(const Snapshot& a, const Snapshot& b) {
  EXPECT_EQ(a.text, b.text);
  EXPECT_EQ(a.font_keys, b.font_keys);
  // With an empty list of allowed areas, every pixel must match.
  EXPECT_EQ(changed_outside(a.pixels, b.pixels, {}), 0);
}

}  // namespace

TEST(EditErrors, OutOfRangePageAndUnchangedText) {
  auto o = open_bytes(fx::several_fonts_pdf());
  auto units = o->doc.get_page_spans(0);
  const TextSpan* filed = find_unit(units, "Filed on");
  Snapshot before = snapshot(o->doc, 0);
  // Pages 5 and -1 lie outside the document, so the call returns false and changes nothing.
  EXPECT_FALSE(o->doc.replace_span_text(5, *filed, "Anything"));
  EXPECT_FALSE(o->doc.replace_span_text(-1, *filed, "Anything"));
  // Differs only in trailing blanks and no-break spaces: the same edit.
  EXPECT_FALSE(o->doc.replace_span_text(0, *filed, "Filed on 12 March 2024\u00a0  \r\n"));
  expect_same(before, snapshot(o->doc, 0));
}

TEST(EditErrors, UnitsThatAreNotOnThePageAreRefused) {
  auto o = open_bytes(fx::several_fonts_pdf());
  auto units = o->doc.get_page_spans(0);
  TextSpan stale = *find_unit(units, "Filed on");
  ASSERT_TRUE(o->doc.replace_span_text(0, stale, "Filed on 14 March 2024"));
  Snapshot before = snapshot(o->doc, 0);
  // After the first edit the old unit no longer describes the page and is refused with
  // invalid_argument. The same happens to a unit with an index the page lacks and to a unit from
  // another page.
  EXPECT_THROW(o->doc.replace_span_text(0, stale, "Filed on 15 March 2024"), std::invalid_argument);
  TextSpan made_up = stale;
  made_up.index = 42;
  EXPECT_THROW(o->doc.replace_span_text(0, made_up, "x"), std::invalid_argument);
  // A unit of page 1 handed in for page 2.
  TextSpan other = *find_unit(o->doc.get_page_spans(0), "Amount due");
  EXPECT_THROW(o->doc.replace_span_text(1, other, "x"), std::invalid_argument);
  expect_same(before, snapshot(o->doc, 0));
}

TEST(EditErrors, TextNoFontCanShowLeavesThePageAsItWas) {
  // The embedded subset is registered on the page before the characters are found missing: the
  // registration must go too.
  for (const char* which : {"500", "Filed on"}) {
    auto o = open_bytes(fx::several_fonts_pdf());
    auto units = o->doc.get_page_spans(0);
    Snapshot before = snapshot(o->doc, 0);
    try {
      // Tried once in the embedded subset and once in a base-14 font. Each attempt must fail with
      // an error mentioning No font.
      o->doc.replace_span_text(0, *find_unit(units, which), "\u6F22\u5B57 750");
      ADD_FAILURE() << "no error for characters no font has";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find("No font"), std::string::npos) << e.what();
    }
    expect_same(before, snapshot(o->doc, 0));
    // The saved bytes must match the page as it was, not only the open document.
    Bytes again = o->doc.to_bytes();
    EXPECT_EQ(fx::page_text(again, 0), before.text);
    // The document still takes edits afterwards.
    EXPECT_TRUE(o->doc.replace_span_text(0, *find_unit(o->doc.get_page_spans(0), which), "Filed 750"));
  }
}

// A journalled change made by the caller before any edit must survive two failed edits, and the
// caller's journal must remain. Rolling back a failed edit may therefore reach only that edit's
// own changes.
TEST(EditErrors, AFailedEditNeverUndoesTheCallersOwnJournalledWork) {
  auto o = open_bytes(fx::several_fonts_pdf());
  pdf_document* pdf = o->doc.doc.pdf();
  fz::call([&] {
    fz_context* c = fz::ctx();
    pdf_enable_journal(c, pdf);
    pdf_begin_operation(c, pdf, "caller");
    pdf_dict_puts_drop(c, pdf_lookup_page_obj(c, pdf, 0), "VelloraMark", pdf_new_int(c, 7));
    pdf_end_operation(c, pdf);
  });
  auto units = o->doc.get_page_spans(0);
  // Characters that no font can show make both edits throw runtime_error.
  EXPECT_THROW(o->doc.replace_span_text(0, *find_unit(units, "Filed on"), "\u6F22"), std::runtime_error);
  EXPECT_THROW(o->doc.replace_span_text(0, *find_unit(units, "500"), "\u6F22"), std::runtime_error);
  int mark = fz::call([&] {
    fz_context* c = fz::ctx();
    return pdf_to_int(c, pdf_dict_gets(c, pdf_lookup_page_obj(c, pdf, 0), "VelloraMark"));
  });
  EXPECT_EQ(mark, 7);
  EXPECT_NE(pdf->journal, nullptr) << "the caller's journal was taken away";
  // The units from before the failures still match the page, and a good edit succeeds with the
  // caller's journal enabled.
  EXPECT_TRUE(o->doc.replace_span_text(0, *find_unit(units, "Filed on"), "Filed on 1 April 2024"));
  EXPECT_NE(page_text(o->doc, 0).find("1 April 2024"), std::string::npos);
}

// A document needing a user password fails to open, with an error that mentions password. One
// encrypted with an empty user password opens and takes edits, and its saved copy stays encrypted.
TEST(EditErrors, PasswordProtectedDocument) {
  fx::EditorPdf b;
  b.base14("HV", "Helvetica");
  fx::EditorPageDef p;
  p.runs = {{"HV", "Confidential 500", 72, 100, 12, 0}};
  b.page(p);
  fx::TempDir dir;
  write_file_bytes(dir.path() / "locked.pdf", b.build_encrypted("secret"));
  try {
    PDFDocument::open(dir.path() / "locked.pdf");
    ADD_FAILURE() << "a locked document opened";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("password"), std::string::npos) << e.what();
  }
  // Restricted but readable without a password: edits work and the saved copy keeps its protection.
  write_file_bytes(dir.path() / "restricted.pdf", b.build_encrypted(""));
  PDFDocument restricted = PDFDocument::open(dir.path() / "restricted.pdf");
  auto units = restricted.get_page_spans(0);
  ASSERT_EQ(units.size(), 1u);
  ASSERT_TRUE(restricted.replace_span_text(0, units[0], "Confidential 750"));
  Bytes saved = restricted.to_bytes();
  fz::Doc again = open_pdf(saved);
  EXPECT_NE(again.pdf()->crypt, nullptr) << "the saved copy lost its protection";
  EXPECT_NE(fz::page_text(again, 0).find("Confidential 750"), std::string::npos);

  // Bytes that are not a PDF and a missing file both fail to open with runtime_error.
  write_file_bytes(dir.path() / "junk.pdf", "not a pdf at all");
  EXPECT_THROW(PDFDocument::open(dir.path() / "junk.pdf"), std::runtime_error);
  EXPECT_THROW(PDFDocument::open(dir.path() / "missing.pdf"), std::runtime_error);
}

// ---------------------------------------------------------------------------------------------------
// Fonts that cannot draw the new text fall back along the chain

TEST(EditFallbacks, CharactersMissingFromTheChosenFont) {
  struct Case {
    const char* find;
    const char* new_text;
    const char* font;  // font the redrawn text reports, "" = any
  } cases[] = {
      {"500", "Rs. 750 only", "Helvetica"},   // the subset lacks "o", "n", "l", "y"
      {"Filed on", "Fee \u20AC 750", "Times-Roman"},  // the euro is in the standard encoding
      {"Filed on", "Fee \u20B9 750", ""},     // the rupee sign is not: a Windows font file has it
  };
  // Each case starts from a fresh document, so a fallback font registered by one case cannot serve
  // another.
  for (const auto& c : cases) {
    auto o = open_bytes(fx::several_fonts_pdf());
    ASSERT_TRUE(o->doc.replace_span_text(0, *find_unit(o->doc.get_page_spans(0), c.find), c.new_text));
    auto re = open_bytes(o->doc.to_bytes());
    auto units = re->doc.get_page_spans(0);
    const TextSpan* now = find_unit(units, c.new_text);
    ASSERT_NE(now, nullptr) << c.new_text << "\n" << page_text(re->doc, 0);
    // An empty font in the case accepts whatever font the fallback chose; the new text only has to
    // be found.
    if (*c.font) {
      EXPECT_EQ(now->style.font, c.font) << c.new_text;
    }
  }
}

// ---------------------------------------------------------------------------------------------------
// Held redaction marks are not applied by an edit

TEST(EditRedactions, MarksThePageAlreadyHeldStayUnapplied) {
  fx::EditorPageDef def;
  def.redact_annot = true;  // over (20,20)-(60,40)
  // KEEP sits inside the held redaction mark. An edit elsewhere must leave KEEP readable and the
  // mark in place as one unapplied annotation.
  auto o = page_with({{"HV", "KEEP", 22, 35, 10, 0}, {"HV", "Amount 500", 72, 200, 12, 0}}, def);
  ASSERT_TRUE(o->doc.replace_span_text(0, *find_unit(o->doc.get_page_spans(0), "Amount"), "Amount 750"));
  Bytes saved = o->doc.to_bytes();
  std::string text = fx::page_text(saved, 0);
  EXPECT_NE(text.find("KEEP"), std::string::npos) << text;
  EXPECT_NE(text.find("Amount 750"), std::string::npos) << text;
  fz::Doc d = open_pdf(saved);
  pdf_document* pdf = d.pdf();
  // Counts the annotations on page 0 whose Subtype is Redact.
  int redacts = fz::call([&] {
    fz_context* c = fz::ctx();
    pdf_obj* annots = pdf_dict_get(c, pdf_lookup_page_obj(c, pdf, 0), PDF_NAME(Annots));
    int n = 0;
    for (int i = 0; i < pdf_array_len(c, annots); ++i)
      if (pdf_name_eq(c, pdf_dict_get(c, pdf_array_get(c, annots, i), PDF_NAME(Subtype)), PDF_NAME(Redact))) ++n;
    return n;
  });
  EXPECT_EQ(redacts, 1);
}

// ---------------------------------------------------------------------------------------------------
// Layout of the redrawn text

namespace {

// Edits one unit and returns the reopened document's units.
std::vector<TextSpan> edit_and_reopen(Opened& o, int page, const TextSpan& unit, const std::string& text,
                                      std::unique_ptr<Opened>& reopened) {
  // The reopened document is handed back through reopened, so the caller keeps it alive and can
  // edit it next.
  EXPECT_TRUE(o.doc.replace_span_text(page, unit, text));
  reopened = open_bytes(o.doc.to_bytes());
  return reopened->doc.get_page_spans(page);
}

// Keeps units whose baseline lies at y_from - 0.5 or lower on the page, that is, at a greater y.
std::vector<const TextSpan*> units_with_font(const std::vector<TextSpan>& units, double y_from) {
  std::vector<const TextSpan*> out;
  for (const auto& u : units)
    if (u.style.origin->y >= y_from - 0.5) out.push_back(&u);
  return out;
}

}  // namespace

// Two copies of 12,000, each followed by a word: FAR starts 30 points past the number's end and
// NEAR only 10.
TEST(EditLayout, WideningStopsAtItsLimit) {
  double w = width_of("Helvetica", "12,000", 12);
  auto o = page_with({{"HV", "12,000", 72, 100, 12, 0}, {"HV", "FAR", 72 + w + 30, 100, 12, 0},
                      {"HV", "12,000", 72, 300, 12, 0}, {"HV", "NEAR", 72 + w + 10, 300, 12, 0}});
  auto units = o->doc.get_page_spans(0);
  ASSERT_EQ(units.size(), 4u);
  std::unique_ptr<Opened> re;
  // The test message states the widening limit as max(24, 0.35 x width). 12,000 at 12 points is
  // about 37 points wide and 0.35 of that is under 13, so the limit is 24: FAR at 30 lies beyond
  // it and NEAR at 10 within it.
  edit_and_reopen(*o, 0, units[0], "12,000,000,000", re);
  std::string text = page_text(re->doc, 0);
  EXPECT_NE(text.find("12,000,000,000"), std::string::npos) << text;
  EXPECT_NE(text.find("FAR"), std::string::npos) << "erased beyond max(24, 0.35 x width): " << text;

  // The second number is edited in the reopened document, found by its text and by lying below y
  // 200.
  auto units2 = re->doc.get_page_spans(0);
  const TextSpan* second = nullptr;
  for (const auto& u : units2)
    if (u.text == "12,000" && u.bbox.y0 > 200) second = &u;
  ASSERT_NE(second, nullptr);
  std::unique_ptr<Opened> re2;
  edit_and_reopen(*re, 0, *second, "12,000,000,000", re2);
  // A word that begins within the widening is cut, as the widening is meant to make room.
  EXPECT_EQ(page_text(re2->doc, 0).find("NEAR"), std::string::npos);
}

TEST(EditLayout, LongTextWrapsBelowAndStopsAboveThePageBottom) {
  const std::string long_text =
      "This replacement sentence is much longer than the room beside the old words allows";
  auto o = page_with({{"HV", "Short", 72, 100, 12, 0}, {"HV", "Foot", 72, 812, 12, 0}});
  auto units = o->doc.get_page_spans(0);
  std::unique_ptr<Opened> re;
  // Only units above y 400 belong to the wrapped paragraph; Foot lies further down.
  auto after = edit_and_reopen(*o, 0, units[0], long_text, re);
  std::vector<const TextSpan*> lines;
  for (const auto& u : after)
    if (u.style.origin->y < 400) lines.push_back(&u);
  ASSERT_GE(lines.size(), 2u);
  std::string joined;
  // Wrapped lines keep the old left origin x 72 and step down by 1.15 x size, giving baselines
  // 100, 113.8 and 127.6 at 12 points. Each line ends within the old text's width plus 5 + 36
  // points.
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_NEAR(lines[i]->style.origin->x, 72, 0.1);
    EXPECT_NEAR(lines[i]->style.origin->y, 100 + i * 1.15 * 12, 0.1);
    EXPECT_LE(lines[i]->bbox.x1, 72 + 5 + 36 + width_of("Helvetica", "Short", 12) + 1);
    joined += (i ? " " : "") + clean_edit_text(lines[i]->text);
  }
  // Joining the lines with single spaces gives back the whole text, so wrapping drops nothing.
  EXPECT_EQ(joined, long_text);

  // Near the bottom, only lines whose baseline stays 10 points above the page's end are drawn.
  std::unique_ptr<Opened> re2;
  auto foot = edit_and_reopen(*re, 0, *find_unit(re->doc.get_page_spans(0), "Foot"), long_text, re2);
  auto bottom = units_with_font(foot, 800);
  ASSERT_FALSE(bottom.empty());
  for (const auto* u : bottom) EXPECT_LE(u->style.origin->y, 842 - 10);
  EXPECT_LT(bottom.size(), lines.size());
}

TEST(EditLayout, SignatureBlockShrinksThenWrapsFlushRight) {
  // The right limit is 84 % of the width, 499.8, and the left limit is max(x0 - 12, 28 % of the
  // width). With x0 = 297.5 that gives 285.5, leaving 214.3 points for the text.
  const double W = 595, right = 0.84 * W, size = 12;
  const std::string old_text = "For Sharma & Associates LLP";
  double x0 = 0.5 * W;
  double left = std::max(x0 - 12, 0.28 * W);
  // The fixture line must end past 68 % of the width, which makes it a signature-block line.
  ASSERT_GT(x0 + width_of("Helvetica", old_text, size), 0.68 * W);

  // A text a little too wide at 12 points but narrow enough at 90 % of it.
  std::string shrink = "For Sharma & Associates, Advocates LLP";
  double w12 = width_of("Helvetica", shrink, size);
  ASSERT_GT(w12, right - left + 1);
  // Chosen to overflow at 12 points but fit at 10.8, so shrinking alone is enough.
  ASSERT_LT(width_of("Helvetica", shrink, 0.9 * size), right - left);

  auto o = page_with({{"HV", old_text, x0, 700, size, 0}});
  std::unique_ptr<Opened> re;
  auto after = edit_and_reopen(*o, 0, o->doc.get_page_spans(0)[0], shrink, re);
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(clean_edit_text(after[0].text), shrink);
  // The size must drop but not below 90 %. The text stays on one line ending at the right limit,
  // and the baseline stays at 700.
  EXPECT_LT(*after[0].style.size, size);
  EXPECT_GE(*after[0].style.size, 0.9 * size - 0.01);
  EXPECT_NEAR(after[0].bbox.x1, right, 1.0);
  EXPECT_GE(after[0].bbox.x0, left - 1.5);
  EXPECT_NEAR(after[0].style.origin->y, 700, 0.1);

  // Much longer: wrapped at the full size, every line flush right and none left of the limit.
  std::string wrap = "For and on behalf of Sharma & Associates, Advocates and Legal Consultants, New Delhi";
  auto o2 = page_with({{"HV", old_text, x0, 700, size, 0}});
  std::unique_ptr<Opened> re2;
  auto lines = edit_and_reopen(*o2, 0, o2->doc.get_page_spans(0)[0], wrap, re2);
  ASSERT_GE(lines.size(), 2u);
  std::string joined;
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_NEAR(*lines[i].style.size, size, 0.01);
    // At full size the lines step down by 1.2 x size, giving baselines 700, 714.4, 728.8 and so
    // on, each line ending at 499.8.
    EXPECT_NEAR(lines[i].style.origin->y, 700 + i * 1.2 * size, 0.1);
    EXPECT_NEAR(lines[i].bbox.x1, right, 1.0);
    EXPECT_GE(lines[i].bbox.x0, left - 1.5);
    joined += (i ? " " : "") + clean_edit_text(lines[i].text);
  }
  EXPECT_EQ(joined, wrap);
}

TEST(EditLayout, FullWidthBodyLineStaysLeftIndentedRightLineGoesRight) {
  const double W = 595;
  std::string body = "This agreement is made between the parties named below on the date written above, at New Delhi.";
  double body_w = width_of("Helvetica", body, 10);
  // Wider than 72 % of the page, this line counts as full-width body text and keeps its left
  // origin at 40 after the edit.
  ASSERT_GT(body_w, 0.72 * W);
  std::string indented = "Witness: Anil Verma, Advocate, High Court of Delhi";
  double ind_x = 0.3 * W;
  double ind_w = width_of("Helvetica", indented, 12);
  ASSERT_GT(ind_x + ind_w, 0.68 * W) << "fixture line must end right of 68 % of the width";

  auto o = page_with({{"HV", body, 40, 100, 10, 0}, {"HV", indented, ind_x, 400, 12, 0}});
  auto units = o->doc.get_page_spans(0);
  ASSERT_EQ(units.size(), 2u);
  std::unique_ptr<Opened> re;
  auto after = edit_and_reopen(*o, 0, units[0], "This agreement is made between the parties named below.", re);
  const TextSpan* b = find_unit(after, "named below.");
  ASSERT_NE(b, nullptr);
  EXPECT_NEAR(b->style.origin->x, 40, 0.1);

  std::unique_ptr<Opened> re2;
  auto after2 = edit_and_reopen(*re, 0, *find_unit(after, "Witness"), "Witness: A. Verma", re2);
  const TextSpan* w = find_unit(after2, "A. Verma");
  ASSERT_NE(w, nullptr);
  // The indented line is not full width and ends past 68 %, so its shorter replacement ends flush
  // at max(old right edge, 499.8).
  EXPECT_NEAR(w->bbox.x1, std::max(ind_x + ind_w, 0.84 * W), 1.0);
}

TEST(EditLayout, MissingSizeAndOrigin) {
  auto o = open_bytes(fx::several_fonts_pdf());
  TextSpan unit = *find_unit(o->doc.get_page_spans(0), "Amount due");
  ASSERT_NEAR(*unit.style.size, 12, 0.01);
  // With no size, or a size of 3, the redrawn text is expected at size 11. Its left edge sits at
  // the box's x0 and its baseline 0.12 x 11 = 1.32 above the box's bottom.
  for (std::optional<double> size : {std::optional<double>(), std::optional<double>(3.0)}) {
    // Each round edits a fresh copy of the same bytes, in which the unit taken from the first copy
    // still matches.
    auto fresh = open_bytes(fx::several_fonts_pdf());
    TextSpan u = unit;
    u.style.size = size;
    u.style.origin.reset();
    std::unique_ptr<Opened> re;
    auto after = edit_and_reopen(*fresh, 0, u, "Balance due:", re);
    const TextSpan* now = find_unit(after, "Balance due:");
    ASSERT_NE(now, nullptr);
    EXPECT_NEAR(*now->style.size, 11, 0.01);
    EXPECT_NEAR(now->style.origin->x, unit.bbox.x0, 0.1);
    EXPECT_NEAR(now->style.origin->y, unit.bbox.y1 - 0.12 * 11, 0.1);
  }
}

TEST(EditLayout, ScanLikePageIsPaintedInThePaperColour) {
  auto o = open_bytes(fx::several_fonts_pdf());
  TextSpan unit = *find_unit(o->doc.get_page_spans(1), "Ref 500");
  ASSERT_TRUE(_page_looks_scanned(o->doc.doc, 1));
  ASSERT_TRUE(o->doc.replace_span_text(1, unit, "R"));
  Raster after = raster(o->doc.doc, 1);
  // Where "500" was: the paper tone of the picture (236, 232, 220), neither white nor ink.
  int x = static_cast<int>(unit.bbox.x1) - 6, y = static_cast<int>((unit.bbox.y0 + unit.bbox.y1) / 2);
  const unsigned char* px = &after.px[(y * after.w + x) * after.n];
  EXPECT_NEAR(px[0], 236, 3);
  EXPECT_NEAR(px[1], 232, 3);
  EXPECT_NEAR(px[2], 220, 3);
  EXPECT_EQ(page_text(o->doc, 1).find("500"), std::string::npos);
}

// The same unit is edited three times and found again by its font after each edit. The page must
// end with one VfEmb_ resource, and with no journal enabled by the caller the edits leave none.
TEST(EditLayout, RepeatedEditsOnOnePageReuseTheirFonts) {
  auto o = open_bytes(fx::several_fonts_pdf());
  for (const char* v : {"750", "760", "770"}) {
    auto units = o->doc.get_page_spans(0);
    const TextSpan* amount = nullptr;
    for (const auto& u : units)
      if (u.style.font == "ABCDEF+LiberationSerif") amount = &u;
    ASSERT_NE(amount, nullptr);
    ASSERT_TRUE(o->doc.replace_span_text(0, *amount, v));
  }
  Snapshot s = snapshot(o->doc, 0);
  EXPECT_NE(s.text.find("770"), std::string::npos);
  EXPECT_EQ(s.text.find("760"), std::string::npos);
  EXPECT_EQ(std::count_if(s.font_keys.begin(), s.font_keys.end(),
                          [](const std::string& k) { return k.rfind("VfEmb_", 0) == 0; }),
            1);
  EXPECT_EQ(o->doc.doc.pdf()->journal, nullptr) << "an edit leaves no journal growing behind it";
}

// ---------------------------------------------------------------------------------------------------
// OCR of scanned pages into editable text

TEST(EditOcr, PagesListedTwiceAreRecognisedOnce) {
  fx::EditorPdf b;
  b.base14("HV", "Helvetica");
  // Five pages, of which only the third carries scanned lines; the others are typed.
  for (int i = 0; i < 5; ++i) {
    fx::EditorPageDef p;
    if (i == 2)
      p.scan_lines = {"The petitioner filed this application on", "12 March 2024 before the learned court",
                      "seeking interim relief in the matter"};
    else
      p.runs = {{"HV", "Typed page " + std::to_string(i + 1), 72, 100, 12, 0}};
    b.page(p);
  }
  auto o = open_bytes(b.build());
  std::vector<std::tuple<long long, long long, std::string, std::string>> calls;
  bool thrown = false;
  // The list is numbered from one: 3 is page index 2, 99 is past the end and counted as skipped,
  // and the repeated 3 is recognised once. The callback throws on its first call, yet recognition
  // carries on and the second call still arrives.
  Value r = o->doc.ocr_pages(std::vector<int>{3, 99, 3}, "eng", 150,
                             [&](long long k, long long n, const std::string& stage, const std::string& msg) {
                               calls.emplace_back(k, n, stage, msg);
                               if (!thrown) {
                                 thrown = true;
                                 throw std::runtime_error("progress display gone");
                               }
                             });
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0], std::make_tuple(1LL, 2LL, std::string("ocr"), std::string("OCR page 3")));
  EXPECT_EQ(calls[1], std::make_tuple(2LL, 2LL, std::string("ocr"), std::string("OCR page 3")));
  // The result also reports the page count and how many units recognition added.
  EXPECT_EQ(r["ocr_pages"], 1);
  EXPECT_EQ(r["skipped"], 1);
  EXPECT_EQ(r["page_count"], 5);
  EXPECT_GT(r["spans_added"].get<int>(), 10);
  std::string text = page_text(o->doc, 2);
  EXPECT_NE(text.find("petitioner"), std::string::npos) << text;
  EXPECT_NE(text.find("interim relief"), std::string::npos) << text;
  // Page ranges outside the document are passed over; out-of-range single pages give 0.
  EXPECT_EQ(o->doc.ocr_page(7), 0);
}

// "OCR page" on a page that was recognised before: the new words take the place of the old hidden
// ones, so the page reads (and edits) each line once.
TEST(EditOcr, RecognisingAPageAgainReplacesItsHiddenWords) {
  fx::EditorPdf b;
  fx::EditorPageDef p;
  p.scan_lines = {"WRIT PETITION", "Annexure P-1"};
  b.page(p);
  auto o = open_bytes(b.build());
  // Recognising the page a second time must leave each word once in the text and the same number
  // of units.
  ASSERT_GT(o->doc.ocr_page(0), 0);
  const size_t units = o->doc.get_page_spans(0).size();
  ASSERT_GT(o->doc.ocr_page(0), 0);
  std::string text = page_text(o->doc, 0);
  for (const std::string w : {"PETITION", "Annexure"}) {
    ASSERT_NE(text.find(w), std::string::npos) << text;
    EXPECT_EQ(text.find(w), text.rfind(w)) << w << " twice in " << text;
  }
  EXPECT_EQ(o->doc.get_page_spans(0).size(), units);
}

// Two ways a machine lacks Tesseract: no language data, or no libtesseract to load. Each case makes
// the machine so and returns what puts it back.
struct MissingTesseractCase {
  const char* name;
  std::function<std::function<void()>(const fx::TempDir& empty)> make_missing;
  // Lets failure output show the case name instead of the bytes of its function object.
  friend void PrintTo(const MissingTesseractCase& c, std::ostream* os) { *os << c.name; }
};

class EditOcrMissing : public ::testing::TestWithParam<MissingTesseractCase> {};

TEST_P(EditOcrMissing, IsReportedBeforeAnyPageIsTouched) {
  auto o = open_bytes(fx::several_fonts_pdf());
  fx::TempDir empty;
  // The change is made after the document is open, so OCR, not opening, must be what notices it.
  std::function<void()> restore = GetParam().make_missing(empty);
  std::string first, second;
  try {
    o->doc.ocr_page(2);
  } catch (const std::runtime_error& e) {
    first = e.what();
  }
  try {
    o->doc.ocr_pages();
  } catch (const std::runtime_error& e) {
    second = e.what();
  }
  // Restored before the checks, so a failing check cannot leave the machine changed for later
  // tests.
  restore();
  // The first line of each message is fixed text and the first message must mention restart. Page
  // 2 must still have no units afterwards.
  EXPECT_EQ(first.substr(0, first.find('\n')), "Tesseract OCR is not installed or not found.");
  EXPECT_NE(first.find("restart"), std::string::npos);
  EXPECT_EQ(second.substr(0, second.find('\n')), "Tesseract OCR is not installed or not found.");
  EXPECT_TRUE(o->doc.get_page_spans(2).empty());
}

INSTANTIATE_TEST_SUITE_P(
    EditOcr, EditOcrMissing,
    ::testing::Values(
        MissingTesseractCase{"NoLanguageData",
                             [](const fx::TempDir& empty) -> std::function<void()> {
                               // Keeps the old value, or its absence, so the restorer can set it
                               // back or unset it.
                               const char* old = std::getenv("TESSDATA_PREFIX");
                               std::optional<std::string> saved =
                                   old ? std::optional<std::string>(old) : std::nullopt;
                               // Points the language data at the empty folder.
                               setenv("TESSDATA_PREFIX", empty.path().c_str(), 1);
                               return [saved] {
                                 if (saved)
                                   setenv("TESSDATA_PREFIX", saved->c_str(), 1);
                                 else
                                   unsetenv("TESSDATA_PREFIX");
                               };
                             }},
        MissingTesseractCase{"NoLibrary",
                             [](const fx::TempDir&) -> std::function<void()> {
                               // Names a library that does not exist; the restorer sets
                               // kTesseractLibrary back.
                               set_recognition_library("libtesseract-absent.so.5");
                               return [] { set_recognition_library(kTesseractLibrary); };
                             }}),
    [](const ::testing::TestParamInfo<MissingTesseractCase>& info) { return std::string(info.param.name); });

TEST(EditLayout, TurnedTextKeepsItsDirectionAndPlace) {
  // The last argument turns the page's text. After the edit, the baseline origin, the writing
  // direction and the box's width and height must match the old ones within tolerance.
  auto o = open_bytes(fx::PdfBuilder().text_page({"Rotated amount 500"}, 612, 792, 90).build());
  auto units = o->doc.get_page_spans(0);
  ASSERT_EQ(units.size(), 1u);
  const TextSpan old = units[0];
  std::unique_ptr<Opened> re;
  auto after = edit_and_reopen(*o, 0, old, "Rotated amount 750", re);
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(clean_edit_text(after[0].text), "Rotated amount 750");
  EXPECT_NEAR(after[0].style.origin->x, old.style.origin->x, 0.2);
  EXPECT_NEAR(after[0].style.origin->y, old.style.origin->y, 0.2);
  ASSERT_TRUE(old.line && after[0].line);
  EXPECT_NEAR(after[0].line->dir.x, old.line->dir.x, 0.01) << "the text turned";
  EXPECT_NEAR(after[0].line->dir.y, old.line->dir.y, 0.01) << "the text turned";
  EXPECT_NEAR(after[0].bbox.x1 - after[0].bbox.x0, old.bbox.x1 - old.bbox.x0, 1.0);
  EXPECT_NEAR(after[0].bbox.y1 - after[0].bbox.y0, old.bbox.y1 - old.bbox.y0, 1.0);
}
