/*
 * Exercises the EditablePdf wrapper on a generated several-fonts document. Each test writes the
 * bytes to a file in a temporary folder and opens the document from that path. The tests cover
 * page size, rendered page pictures and the style of text units. They also run the editing round
 * trip: page_units yields a unit, replace_unit_text changes it, and to_bytes or fallback_bytes
 * return the result; close ends the session.
 */
#include "services/editors/pdf_editor_facade.h"

#include <gtest/gtest.h>

#include "services/core/files.h"
#include "tests/support/editor_fixtures.h"
#include "tests/support/fixtures.h"

using namespace vellora;
namespace fx = vellora::fixtures;

namespace {

// Runs during static initialisation, so the font folder is in place before any test in this file
// opens a document.
const auto kWindir = fx::install_windows_fonts();

// Holds the temporary folder together with the document opened from it. dir is declared first, so
// it is built before doc opens its file and destroyed only after doc is released.
struct Opened {
  fx::TempDir dir;
  std::unique_ptr<EditablePdf> doc;
  explicit Opened(const Bytes& pdf) {
    write_file_bytes(dir.path() / "doc.pdf", pdf);
    doc = std::make_unique<EditablePdf>(dir.path() / "doc.pdf");
  }
};

}  // namespace

TEST(EditablePdfTest, PagePicturesAreScaledAndCapped) {
  Opened o(fx::several_fonts_pdf());
  pdf::PageSize size = o.doc->page_size(0);
  EXPECT_NEAR(size.width, 595, 0.01);
  EXPECT_NEAR(size.height, 842, 0.01);
  // Expected sizes are page points times scale, with the height capped at 6000 pixels. At 20.0 the
  // height would be 842 x 20 = 16840, so it becomes 6000 and the width keeps the ratio: 595 x 6000
  // / 842 ≈ 4240.
  struct Case {
    double scale;
    int width, height;
  } cases[] = {{1.0, 595, 842}, {1.5, 893, 1263}, {20.0, 4240, 6000}};
  for (const auto& c : cases) {
    pdf::PageImage img = o.doc->page_image(0, c.scale);
    EXPECT_NEAR(img.width, c.width, 1) << c.scale;
    EXPECT_NEAR(img.height, c.height, 1) << c.scale;
    // Rows may carry padding, so stride is at least three bytes per pixel and the buffer holds
    // stride times height bytes.
    ASSERT_GE(img.stride, img.width * 3);
    ASSERT_EQ(img.rgb.size(), static_cast<size_t>(img.stride) * img.height);
  }
  // Ink where the first line is, paper elsewhere.
  pdf::PageImage img = o.doc->page_image(0, 1.0);
  // Reads only the first (red) byte of the pixel; a value below 128 counts as ink.
  auto dark = [&](int x, int y) { return img.rgb[static_cast<size_t>(y) * img.stride + x * 3] < 128; };
  int ink = 0;
  for (int x = 72; x < 140; ++x)
    for (int y = 90; y < 102; ++y) ink += dark(x, y);
  EXPECT_GT(ink, 20);
  EXPECT_FALSE(dark(500, 500));
}

TEST(EditablePdfTest, UnitsCarryTheirStyleAndGoBackToTheEngine) {
  Opened o(fx::several_fonts_pdf());
  auto units = o.doc->page_units(0);
  const EditUnit* amount = nullptr;
  for (const auto& u : units)
    if (u.text.find("500") != std::string::npos) amount = &u;
  ASSERT_NE(amount, nullptr);
  EXPECT_EQ(amount->font, "ABCDEF+LiberationSerif");
  EXPECT_NEAR(amount->size.value_or(0), 12, 0.05);
  ASSERT_TRUE(amount->color.is_number_integer());
  long long c = amount->color.get<long long>();  // 0x1F3A93, give or take the rounding of the components
  // Red sits in bits 16 to 23, green in 8 to 15 and blue in 0 to 7; each is allowed to be off by
  // one.
  EXPECT_NEAR((c >> 16) & 255, 0x1F, 1);
  EXPECT_NEAR((c >> 8) & 255, 0x3A, 1);
  EXPECT_NEAR(c & 255, 0x93, 1);
  EXPECT_NEAR(amount->bbox.x0, 150, 1.0);
  EXPECT_LT(amount->bbox.y0, 100);
  EXPECT_GT(amount->bbox.y1, 97);

  EXPECT_TRUE(o.doc->replace_unit_text(0, *amount, "750"));
  EXPECT_NE(fx::page_text(o.doc->to_bytes(), 0).find("750"), std::string::npos);
  EXPECT_NE(fx::page_text(o.doc->fallback_bytes(), 0).find("750"), std::string::npos);
  // The unit as it was before the edit is no longer on the page; a unit made by hand never was.
  EXPECT_THROW(o.doc->replace_unit_text(0, *amount, "900"), std::invalid_argument);
  EditUnit by_hand;
  by_hand.text = "750";
  EXPECT_THROW(o.doc->replace_unit_text(0, by_hand, "900"), std::invalid_argument);
  // Once closed, the document reports no pages instead of throwing.
  o.doc->close();
  EXPECT_FALSE(o.doc->is_open());
  EXPECT_EQ(o.doc->page_count(), 0);
}
