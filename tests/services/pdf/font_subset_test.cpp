/*
 * Tests subset_document_fonts and subset_truetype. Documents with embedded TrueType fonts are
 * opened, subset in place and saved, then compared with the input for total font size, extracted
 * text and rendering. The subset and total_font_bytes helpers wrap the open, subset and save round
 * trip and add up the lengths of the embedded font files. The lower-level test checks that a cut
 * font still answers for its old glyph ids and that bytes which are not a font give an empty
 * result.
 */
#include "services/pdf/font_subset.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "tests/support/fixtures.h"
#include "tests/support/optimize_fixtures.h"
#include "services/pdf/document_io.h"

namespace vellora {
namespace {

Bytes subset(const Bytes& pdf) {
  fz::Doc doc = open_pdf(pdf);
  subset_document_fonts(doc);
  return save_pdf(doc);
}

// The lengths are added over all font file streams, so documents with several fonts compare as a
// whole.
size_t total_font_bytes(const Bytes& pdf) {
  size_t n = 0;
  for (auto& [num, len] : fixtures::font_file_sizes(pdf)) n += len;
  return n;
}

struct FontCase {
  const char* name;
  // Selects a simple TrueType font or, when false, a CID-keyed one; both kinds must be subset.
  bool simple;
};

class SubsetDocumentFonts : public ::testing::TestWithParam<FontCase> {};

TEST_P(SubsetDocumentFonts, CutsTheFontAndKeepsEveryGlyphAndTheText) {
  Bytes in = fixtures::truetype_pdf(fixtures::legal_text(2), fixtures::liberation_serif_path(), GetParam().simple);
  size_t before = total_font_bytes(in);
  // The input must carry a large full font, or the quarter bound below would prove nothing.
  ASSERT_GT(before, 100000u);
  Bytes out = subset(in);
  size_t after = total_font_bytes(out);
  EXPECT_GT(after, 0u);
  EXPECT_LT(after, before / 4) << before << " -> " << after;
  EXPECT_EQ(fixtures::page_texts(out), fixtures::page_texts(in));
  // A render difference of zero on both pages means no glyph used by the text was dropped.
  for (int p = 0; p < 2; ++p) EXPECT_EQ(fixtures::render_difference(in, out, p), 0.0) << "page " << p + 1;
}

INSTANTIATE_TEST_SUITE_P(Kinds, SubsetDocumentFonts,
                         ::testing::Values(FontCase{"cid_keyed", false}, FontCase{"simple", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SubsetDocumentFontsTest, InvisibleOcrTextKeepsItsGlyphs) {
  // An OCR layer is drawn in render mode 3: nothing shows, yet its glyphs must survive for copy and search
  // and for any viewer that shows the layer.
  Bytes in = fixtures::truetype_pdf({{"Visible"}}, fixtures::liberation_serif_path(), true);
  fz::Doc doc = open_pdf(in);
  // Turn the page's text invisible, then subset.
  pdf_document* pdf = doc.pdf();
  fz::call([&] {
    fz_context* c = fz::ctx();
    pdf_obj* page = pdf_lookup_page_obj(c, pdf, 0);
    pdf_obj* contents = pdf_dict_get(c, page, PDF_NAME(Contents));
    // 3 Tr makes the text invisible. The hidden line uses letters that Visible lacks, so their
    // glyphs are kept only if invisible text counts as use.
    const char* ops = "BT /F1 11 Tf 3 Tr 72 700 Td (Hidden words xyz) Tj ET\n";
    fz_buffer* buf = fz_new_buffer_from_copied_data(c, (const unsigned char*)ops, strlen(ops));
    pdf_update_stream(c, pdf, contents, buf, 0);
    fz_drop_buffer(c, buf);
  });
  Bytes hidden = save_pdf(doc);
  Bytes out = subset(hidden);
  EXPECT_EQ(fixtures::page_text(out, 0), fixtures::page_text(hidden, 0));
  // The font still shrinks, so subsetting did take place and kept only the glyphs in use.
  EXPECT_LT(total_font_bytes(out), total_font_bytes(hidden));
  // Show the layer again: every glyph must still draw.
  auto visible = [](const Bytes& pdf) {
    fz::Doc d = open_pdf(pdf);
    pdf_document* p = d.pdf();
    fz::call([&] {
      fz_context* c = fz::ctx();
      pdf_obj* contents = pdf_dict_get(c, pdf_lookup_page_obj(c, p, 0), PDF_NAME(Contents));
      const char* ops = "BT /F1 11 Tf 0 Tr 72 700 Td (Hidden words xyz) Tj ET\n";
      fz_buffer* buf = fz_new_buffer_from_copied_data(c, (const unsigned char*)ops, strlen(ops));
      pdf_update_stream(c, p, contents, buf, 0);
      fz_drop_buffer(c, buf);
    });
    return save_pdf(d);
  };
  EXPECT_EQ(fixtures::render_difference(visible(hidden), visible(out)), 0.0);
}

TEST(SubsetDocumentFontsTest, DocumentsWithoutEmbeddedTrueTypeAreUnchanged) {
  Bytes in = fixtures::text_pdf({"Helvetica is not embedded"});
  // The output must be byte-identical to a plain open and save, since there is no embedded
  // TrueType font to rewrite.
  EXPECT_EQ(subset(in), save_pdf(open_pdf(in)));
}

TEST(SubsetTrueTypeTest, RetainsGlyphIdsAndRefusesNonFonts) {
  std::ifstream f(fixtures::liberation_serif_path(), std::ios::binary);
  Bytes font((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(font.empty());
  // Keeps glyph ids 36, 68 and 500, and the result must be under a quarter of the full font.
  Bytes cut = subset_truetype(font, {36, 68, 500});
  ASSERT_FALSE(cut.empty());
  EXPECT_LT(cut.size(), font.size() / 4);
  // The kept glyphs are still found under their old ids.
  const char* data = cut.data();
  size_t len = cut.size();
  fz::Font sub(fz::call([&] {
    return fz_new_font_from_memory(fz::ctx(), "sub", reinterpret_cast<const unsigned char*>(data), static_cast<int>(len),
                                   0, 0);
  }));
  fz_font* sf = sub.get();
  // A positive advance for id 500 shows that the old id still names a real glyph.
  float adv = fz::call([&] { return fz_advance_glyph(fz::ctx(), sf, 500, 0); });
  EXPECT_GT(adv, 0.0f);
  // Bytes that are not a font give an empty result, not an exception.
  EXPECT_TRUE(subset_truetype("not a font at all", {1, 2}).empty());
}

}  // namespace
}  // namespace vellora
