/*
 * Checks invisible-text removal at two levels. drop_invisible_text rewrites a list of
 * content-stream strings and reports how many text-showing operations it blanked, while
 * strip_invisible_text and restore_page_contents act on a real MuPDF page. The table test runs
 * every row through drop_invisible_text with the counter preset to -1. The page test appends a
 * hidden-text stream to a fixture page and confirms the word is extractable. It then strips it,
 * checks that a second strip returns nothing, and restores the contents returned by the first
 * strip.
 */
#include "services/ops/ocr_hidden_text.h"

#include <gtest/gtest.h>

#include "services/fz/fz.h"
#include "services/pdf/document_io.h"
#include "tests/support/fixtures.h"

namespace vellora {
namespace {

// One table row: the content streams going in, the streams expected back, and how many text-show
// operations should be dropped.
struct Case {
  const char* name;
  std::vector<std::string> in;
  std::vector<std::string> out;
  int dropped;
};

TEST(InvisibleTextRemoval, OnlyWhollyInvisibleTextObjectsLoseTheirStrings) {
  // Read from the expected outputs: only BT..ET objects whose every show runs in mode 3 lose their
  // strings, and each removed show leaves a newline. A ' becomes T*, and a " becomes its Tw and Tc
  // settings plus T*. The render mode set inside q..Q carries across stream boundaries. For
  // example, the scan row removes one Tj and one TJ, leaves two newlines and counts 2.
  const std::vector<Case> cases = {
      {"hidden layer over a scan",
       {"q 600 0 0 800 0 0 cm /Im0 Do Q\nBT 3 Tr /F1 12 Tf 10 20 Td (WRIT) Tj [(PETI) -20 (TION)] TJ ET"},
       {"q 600 0 0 800 0 0 cm /Im0 Do Q\nBT 3 Tr /F1 12 Tf 10 20 Td\n\n ET"},
       2},
      {"visible text stays", {"BT /F1 12 Tf 10 20 Td (Visible) Tj ET"}, {"BT /F1 12 Tf 10 20 Td (Visible) Tj ET"}, 0},
      {"mixed text object stays whole",
       {"BT /F1 12 Tf 3 Tr (hidden) Tj 0 Tr (shown) Tj ET"},
       {"BT /F1 12 Tf 3 Tr (hidden) Tj 0 Tr (shown) Tj ET"},
       0},
      {"Q restores the visible mode",
       {"q BT 3 Tr (a) Tj ET Q BT (b) Tj ET"},
       {"q BT 3 Tr\n ET Q BT (b) Tj ET"},
       1},
      {"the mode runs on into the next stream",
       {"q\n", "BT 3 Tr (one) Tj ET", "\nQ\nBT (two) Tj ET"},
       {"q\n", "BT 3 Tr\n ET", "\nQ\nBT (two) Tj ET"},
       1},
      {"next-line shows keep their line moves",
       {"BT 3 Tr 14 TL (x) ' 1 2 (y) \" ET"},
       {"BT 3 Tr 14 TL\nT*\n\n1 Tw 2 Tc T*\n ET"},
       2},
      {"strings with brackets and escapes",
       {"BT 3 Tr (a \\) (b) c) Tj <4142> Tj ET"},
       {"BT 3 Tr\n\n ET"},
       2},
      {"stroked and clipping text stays", {"BT 1 Tr (s) Tj ET BT 7 Tr (c) Tj ET"}, {"BT 1 Tr (s) Tj ET BT 7 Tr (c) Tj ET"}, 0},
      {"inline picture data is passed over",
       {"BI /W 2 /H 1 /BPC 8 /CS /G ID \x01 Tj ET\x02 EI BT 3 Tr (z) Tj ET"},
       {"BI /W 2 /H 1 /BPC 8 /CS /G ID \x01 Tj ET\x02 EI BT 3 Tr\n ET"},
       1},
      {"unreadable syntax is left alone", {"BT 3 Tr (unclosed Tj ET"}, {"BT 3 Tr (unclosed Tj ET"}, 0},
  };
  for (const Case& c : cases) {
    // -1 is never a valid count, so a row fails if the call leaves the counter unwritten.
    int dropped = -1;
    EXPECT_EQ(drop_invisible_text(c.in, &dropped), c.out) << c.name;
    EXPECT_EQ(dropped, c.dropped) << c.name;
  }
}

// On a real page: the hidden words are gone from the extracted text, the visible ones stay, and the
// earlier content comes back on request.
TEST(InvisibleTextRemoval, PageLosesHiddenWordsAndCanBeRestored) {
  fz::Doc doc = fz::open_pdf_bytes(fixtures::text_pdf({"Visible heading"}));
  fz::Page page = doc.load_page(0);
  fz_page* p = page.get();
  fz::call([&] {
    fz_context* c = fz::ctx();
    pdf_page* pp = pdf_page_from_fz_page(c, p);
    // Helvetica is added to the page's Font resources under FH, the name the appended stream
    // selects with Tf.
    fz_font* helv = fz_new_base14_font(c, "Helvetica");
    pdf_obj* font = pdf_add_simple_font(c, pp->doc, helv, PDF_SIMPLE_ENCODING_LATIN);
    fz_drop_font(c, helv);
    pdf_obj* fonts = pdf_dict_get(c, pdf_dict_get(c, pp->obj, PDF_NAME(Resources)), PDF_NAME(Font));
    pdf_dict_puts_drop(c, fonts, "FH", font);
    // 46 is the byte length of the literal content string.
    fz_buffer* b = fz_new_buffer_from_copied_data(c, (const unsigned char*)"BT 3 Tr /FH 12 Tf 72 400 Td (Hiddenword) Tj ET", 46);
    pdf_obj* contents = pdf_dict_get(c, pp->obj, PDF_NAME(Contents));
    // The new Contents array holds the old Contents entry first and the hidden-text stream second,
    // so the hidden text is drawn after the page's own content.
    pdf_obj* arr = pdf_new_array(c, pp->doc, 2);
    pdf_array_push(c, arr, contents);
    pdf_array_push_drop(c, arr, pdf_add_stream(c, pp->doc, b, nullptr, 0));
    pdf_dict_put_drop(c, pp->obj, PDF_NAME(Contents), arr);
    fz_drop_buffer(c, b);
  });
  // Mode 3 text is still extracted, so the word must be present here; otherwise the absence check
  // after stripping would prove nothing.
  ASSERT_NE(fz::page_text(p).find("Hiddenword"), std::string::npos);

  // The returned object holds the page's earlier contents. An empty result means nothing was
  // removed, which is what the second call below expects.
  fz::Obj earlier = strip_invisible_text(p);
  ASSERT_TRUE(earlier);
  EXPECT_EQ(fz::page_text(p).find("Hiddenword"), std::string::npos) << fz::page_text(p);
  EXPECT_NE(fz::page_text(p).find("Visible heading"), std::string::npos) << fz::page_text(p);
  EXPECT_FALSE(strip_invisible_text(p)) << "nothing left to remove";

  // Putting back the saved contents must bring the hidden word back into the extracted text.
  restore_page_contents(p, earlier);
  EXPECT_NE(fz::page_text(p).find("Hiddenword"), std::string::npos);
}

}  // namespace
}  // namespace vellora
