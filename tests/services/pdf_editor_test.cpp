/*
 * Acceptance tests for PDFDocument span editing. Each case finds a span on a page of the
 * several-fonts fixture, replaces its text, saves and reopens. It then checks the new text, font,
 * size, colour and baseline, checks that the neighbouring spans survive, and checks that rendered
 * pixels change only around the old and the new span. open_bytes writes the bytes to a temporary
 * folder and opens them by path. raster renders at 72 dpi, so pixel coordinates equal page points.
 */
#include "services/pdf_editor.h"

#include <gtest/gtest.h>

#include <cmath>

#include "services/base.h"
#include "tests/support/editor_fixtures.h"
#include "tests/support/fixtures.h"

using namespace vellora;
namespace fx = vellora::fixtures;

namespace {

// The engine reads WINDIR once: point it at a folder of free fonts under Windows file names first.
const auto kWindir = fx::install_windows_fonts();

// The folder is held as long as the document opened from it.
struct Opened {
  fx::TempDir dir;
  PDFDocument doc;
};

std::unique_ptr<Opened> open_bytes(const Bytes& pdf) {
  auto o = std::make_unique<Opened>();
  write_pdf_file(o->dir.path() / "doc.pdf", pdf);
  o->doc = PDFDocument::open(o->dir.path() / "doc.pdf");
  return o;
}

// Returns the first span that contains `part`, or null; the pointer is only valid while `units`
// lives.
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
  // Copies row by row and drops any padding past w × n bytes in each stride, so `px` is tightly
  // packed.
  for (int y = 0; y < r.h; ++y) r.px.insert(r.px.end(), s + y * stride, s + y * stride + r.w * r.n);
  return r;
}

// Pixels that differ outside the allowed rectangles (page points at 72 dpi = pixels).
int changed_outside(const Raster& a, const Raster& b, const std::vector<fz_rect>& allowed) {
  // Rasters of different sizes return -1, which fails any check that expects 0.
  if (a.w != b.w || a.h != b.h) return -1;
  int changed = 0;
  for (int y = 0; y < a.h; ++y)
    for (int x = 0; x < a.w; ++x) {
      bool inside = false;
      for (const auto& r : allowed)
        if (x + 1 >= r.x0 && x <= r.x1 && y + 1 >= r.y0 && y <= r.y1) inside = true;
      if (inside) continue;
      // A pixel counts once, however many of its components differ.
      for (int k = 0; k < a.n; ++k)
        if (a.px[(y * a.w + x) * a.n + k] != b.px[(y * a.w + x) * a.n + k]) {
          ++changed;
          break;
        }
    }
  return changed;
}

fz_rect grow(fz_rect r, float d) { return fz_make_rect(r.x0 - d, r.y0 - d, r.x1 + d, r.y1 + d); }

Value rgb_of(int c) { return c; }

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Acceptance: one edit in each kind of text, saved, reopened and checked as a user would see it.

struct EditCase {
  const char* name;
  int page;
  const char* find;
  const char* new_text;
  const char* expect_font;
  bool right_aligned;
};

class EditEachKind : public ::testing::TestWithParam<EditCase> {};

TEST_P(EditEachKind, TextPositionAndStyleSurviveSaveAndReopen) {
  const EditCase& tc = GetParam();
  auto o = open_bytes(fx::several_fonts_pdf());
  PDFDocument& d = o->doc;
  auto before_units = d.get_page_spans(tc.page);
  const TextSpan* unit = find_unit(before_units, tc.find);
  ASSERT_NE(unit, nullptr) << tc.find;
  // The old text and each neighbour pass through clean_edit_text, so the later searches compare
  // like with like.
  const std::string old_text = clean_edit_text(unit->text);
  Raster before = raster(d.doc, tc.page);
  std::vector<std::string> other_texts;
  for (const auto& u : before_units)
    if (u.index != unit->index) other_texts.push_back(clean_edit_text(u.text));

  ASSERT_TRUE(d.replace_span_text(tc.page, *unit, tc.new_text));
  Bytes saved = d.to_bytes();
  auto re = open_bytes(saved);

  std::string text = page_text(re->doc, tc.page);
  EXPECT_NE(text.find(tc.new_text), std::string::npos) << text;
  // The old text must be gone from the page, not merely covered.
  EXPECT_EQ(text.find(old_text), std::string::npos) << "old text still on the page: " << text;
  for (const auto& t : other_texts) EXPECT_NE(text.find(t), std::string::npos) << "lost neighbour: " << t;

  auto after_units = re->doc.get_page_spans(tc.page);
  const TextSpan* now = find_unit(after_units, tc.new_text);
  ASSERT_NE(now, nullptr);
  EXPECT_EQ(now->style.font, tc.expect_font);
  EXPECT_NEAR(*now->style.size, *unit->style.size, 0.05);
  EXPECT_EQ(now->style.color, unit->style.color);
  EXPECT_NEAR(now->style.origin->y, unit->style.origin->y, 0.1) << "baseline moved";
  // A signature line stays flush right. Its right edge must sit at the old line's right edge or at
  // 84% of the 595-point width, whichever is larger, and its left edge must not pass
  // _signature_left_limit.
  if (tc.right_aligned) {
    fz_rect page = fz_make_rect(0, 0, 595, 842);
    EXPECT_NEAR(now->bbox.x1, std::max(unit->line->bbox.x1, 0.84f * 595), 1.5) << "not flush right";
    EXPECT_GE(now->bbox.x0, _signature_left_limit(*unit->line, page) - 1);
  } else {
    // Other kinds keep their origin and must fit within the old box, give or take a point or two.
    EXPECT_NEAR(now->style.origin->x, unit->style.origin->x, 0.1);
    EXPECT_LE(now->bbox.x1, unit->bbox.x1 + 1.0);
    EXPECT_GE(now->bbox.y0, unit->bbox.y0 - 2.0);
    EXPECT_LE(now->bbox.y1, unit->bbox.y1 + 2.0);
  }

  fz_rect old_area = grow(unit->bbox, 2);
  // The allowed area is widened to 0.85 of the font size above the baseline and 0.18 below it,
  // plus 2 points, to cover glyphs that reach past the box.
  old_area.y0 = std::min(old_area.y0, static_cast<float>(unit->style.origin->y - 0.85 * *unit->style.size - 2));
  old_area.y1 = std::max(old_area.y1, static_cast<float>(unit->style.origin->y + 0.18 * *unit->style.size + 2));
  Raster after = raster(re->doc.doc, tc.page);
  // Only pixels in the old area and around the new span may differ.
  EXPECT_EQ(changed_outside(before, after, {old_area, grow(now->bbox, 2)}), 0);
}

INSTANTIATE_TEST_SUITE_P(
    SeveralFonts, EditEachKind,
    ::testing::Values(EditCase{"embedded_subset", 0, "500", "750", "ABCDEF+LiberationSerif", false},
                      EditCase{"base14", 0, "Filed on", "Filed on 14 March 2024", "Times-Roman", false},
                      EditCase{"two_column", 0, "Ramesh", "Suresh Kumar", "Courier", false},
                      EditCase{"signature_block", 0, "Sharma", "For Sharma Legal", "Helvetica", true},
                      EditCase{"scan_like_page", 1, "Ref 500", "Ref 750", "Helvetica", false}),
    [](const auto& info) { return std::string(info.param.name); });
// Edits the "500" span and writes the result to a file for inspection; it asserts nothing.
TEST(Probe, Dump) {
  auto o = open_bytes(fx::several_fonts_pdf());
  auto units = o->doc.get_page_spans(0);
  o->doc.replace_span_text(0, *find_unit(units, "500"), "750");
  Bytes b = o->doc.to_bytes();
  write_pdf_file("/tmp/i9probe/out.pdf", b);
}
