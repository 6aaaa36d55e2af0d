/*
 * Tests the content checks on small PDFs built in memory: whether a page shows visible content,
 * using grey fills of known lightness; the image-stream check, using a JPEG file stored under
 * FlateDecode; and whole-file validation for lost text, page counts, blank pages and unreadable
 * output. The two helpers assemble their documents through MuPDF calls wrapped in fz::call and
 * return saved bytes. Each test reopens those bytes with open_pdf before checking them.
 */
#include "services/pdf/content_checks.h"

#include <gtest/gtest.h>

#include <cstring>

#include "services/core/text.h"
#include "services/fz/fz.h"
#include "services/pdf/document_io.h"
#include "tests/support/fixtures.h"

using namespace vellora;
namespace fx = vellora::fixtures;

namespace {

// A page whose one image is a raw JPEG file under the given filter name.
Bytes pdf_with_jpeg_image(const char* filter) {
  fz::Doc doc = fz::new_pdf_document();
  pdf_document* pdf = doc.pdf();
  // Only a file header, not a decodable picture; these tests open the file and run
  // image_streams_valid on it but never render it.
  const unsigned char jpeg_head[] = {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 1, 0};
  fz::call([&] {
    fz_context* c = fz::ctx();
    fz_buffer* data = fz_new_buffer_from_copied_data(c, jpeg_head, sizeof jpeg_head);
    pdf_obj* img = pdf_new_dict(c, pdf, 8);
    pdf_dict_put(c, img, PDF_NAME(Type), PDF_NAME(XObject));
    pdf_dict_put(c, img, PDF_NAME(Subtype), PDF_NAME(Image));
    pdf_dict_put_int(c, img, PDF_NAME(Width), 1);
    pdf_dict_put_int(c, img, PDF_NAME(Height), 1);
    pdf_dict_put_int(c, img, PDF_NAME(BitsPerComponent), 8);
    pdf_dict_put(c, img, PDF_NAME(ColorSpace), PDF_NAME(DeviceGray));
    // Any other filter name is written into the dictionary and the bytes are added as already
    // encoded (raw is 1), so DCTDecode yields a well-formed JPEG stream.
    int raw = strcmp(filter, "FlateDecode") != 0;
    if (raw) pdf_dict_put_name(c, img, PDF_NAME(Filter), filter);
    // FlateDecode: stored plain and deflated by the save, so the decoded stream is the JPEG file
    pdf_obj* ref = pdf_add_stream(c, pdf, data, img, raw);
    pdf_obj* res = pdf_new_dict(c, pdf, 1);
    pdf_obj* xo = pdf_dict_put_dict(c, res, PDF_NAME(XObject), 1);
    pdf_dict_puts(c, xo, "Im1", ref);
    // 28 is the byte length of the operator string, which draws Im1 scaled to 10 x 10 points at
    // the origin.
    fz_buffer* content = fz_new_buffer_from_copied_data(c, (const unsigned char*)"q 10 0 0 10 0 0 cm /Im1 Do Q", 28);
    pdf_obj* page = pdf_add_page(c, pdf, fz_make_rect(0, 0, 100, 100), 0, res, content);
    pdf_insert_page(c, pdf, -1, page);
    pdf_drop_obj(c, page);
    pdf_drop_obj(c, res);
    pdf_drop_obj(c, ref);
    pdf_drop_obj(c, img);
    fz_drop_buffer(c, content);
    fz_drop_buffer(c, data);
  });
  pdf_write_options o = pdf_default_write_options;
  // do_compress makes the save deflate the stream that was added plain.
  o.do_compress = 1;
  fz::Buffer buf(fz::call([&] { return fz_new_buffer(fz::ctx(), 1024); }));
  fz_buffer* b = buf.get();
  fz::call([&] {
    fz_output* out = fz_new_output_with_buffer(fz::ctx(), b);
    pdf_write_document(fz::ctx(), pdf, out, &o);
    fz_close_output(fz::ctx(), out);
    fz_drop_output(fz::ctx(), out);
  });
  return fz::buffer_bytes(b);
}

// A one-page document drawing a filled rectangle of the given grey (0 black, 1 white).
Bytes grey_page(float grey) {
  fz::Doc doc = fz::new_pdf_document();
  pdf_document* pdf = doc.pdf();
  // std::to_string prints six decimals, so 0.95 gives "0.950000 g 0 0 200 200 re f", a fill over
  // the whole 200 x 200 page.
  std::string content = std::to_string(grey) + " g 0 0 200 200 re f";
  const char* cs = content.c_str();
  fz::call([&] {
    fz_context* c = fz::ctx();
    fz_buffer* buf = fz_new_buffer_from_copied_data(c, (const unsigned char*)cs, strlen(cs));
    pdf_obj* page = pdf_add_page(c, pdf, fz_make_rect(0, 0, 200, 200), 0, nullptr, buf);
    pdf_insert_page(c, pdf, -1, page);
    pdf_drop_obj(c, page);
    fz_drop_buffer(c, buf);
  });
  return save_pdf(doc);
}

// Opens the saved bytes and asks only about the first page.
bool visible(const Bytes& pdf) {
  fz::Doc d = open_pdf(pdf);
  fz::Page p = d.load_page(0);
  return page_has_visible_content(p.get());
}

}  // namespace

TEST(Inspect, VisibleContent) {
  EXPECT_FALSE(visible(grey_page(1.0f)));
  EXPECT_TRUE(visible(grey_page(0.0f)));   // fully black still shows
  EXPECT_FALSE(visible(grey_page(0.95f))); // 242: lighter than the threshold
  // 0.9 is about 230, dark enough to count, so the cut-off lies between that and 242.
  EXPECT_TRUE(visible(grey_page(0.9f)));
  EXPECT_TRUE(visible(fx::PdfBuilder().scanned_page({"Scanned words"}).build()));
  EXPECT_TRUE(visible(fx::text_pdf({"x"})));
}

TEST(Inspect, ImageStreamsValidCatchesJpegInsideFlate) {
  fz::Doc flate = open_pdf(pdf_with_jpeg_image("FlateDecode"));
  Check c = image_streams_valid(flate);
  EXPECT_FALSE(c.ok);
  EXPECT_NE(c.reason.find("FlateDecode stream contains JPEG data"), std::string::npos) << c.reason;
  // rfind with position 0 tests that the reason starts with this prefix.
  EXPECT_EQ(c.reason.rfind("image xref ", 0), 0u);
  fz::Doc dct = open_pdf(pdf_with_jpeg_image("DCTDecode"));
  EXPECT_TRUE(image_streams_valid(dct).ok);
  // An ordinary image page must pass too, so the check does not flag every image.
  EXPECT_TRUE(image_streams_valid(open_pdf(fx::PdfBuilder().image_page().build())).ok);
}

TEST(Inspect, ValidateReportsLostTextBlankPagesAndPageCounts) {
  // n characters as lines of ten, so nothing runs off the page
  auto page_of = [](size_t n) {
    std::vector<std::string> lines;
    // For example, n = 85 gives eight lines of ten and one of five.
    for (size_t i = 0; i < n; i += 10) lines.push_back(std::string(std::min<size_t>(10, n - i), 'a'));
    return lines;
  };
  auto doc = [&](size_t third) { return fx::PdfBuilder().text_page({"one"}).text_page({"two"}).text_page(page_of(third)).build(); };
  Bytes in = doc(100);
  // Page index 2 is the third page, while reasons count pages from 1.
  size_t in_len = text::length(fx::page_text(in, 2));
  bool saw_pass = false, saw_fail = false;
  // n from 80 to 90 straddles 85 percent of a 100-character page, so both branches run, which
  // saw_pass and saw_fail confirm; the expected outcome comes from the measured lengths, not from
  // n.
  for (size_t n = 80; n <= 90; ++n) {
    Bytes result = doc(n);
    size_t out_len = text::length(fx::page_text(result, 2));
    Check c = validate_pdf_bytes(in, result);
    if (out_len >= 0.85 * in_len) {
      EXPECT_TRUE(c.ok) << n << ": " << c.reason;
      saw_pass = true;
    } else {
      EXPECT_EQ(c.reason, "page 3 lost text (" + std::to_string(out_len) + " < " + std::to_string(in_len) + ")");
      // With the same 0.85 ratio and false as the fourth argument, the same loss is not reported.
      EXPECT_TRUE(validate_pdf_bytes(in, result, 0.85, false).ok);
      saw_fail = true;
    }
  }
  EXPECT_TRUE(saw_pass && saw_fail);

  // The output's page count comes first in the reason.
  Check pages = validate_pdf_bytes(in, fx::text_pdf({"one"}));
  EXPECT_EQ(pages.reason, "page count 1 != 3");

  Bytes scan = fx::PdfBuilder().scanned_page({"Exhibit"}).build();
  // A page that had content in the input and renders white in the output is reported, counted from
  // 1.
  Check blank = validate_pdf_bytes(scan, grey_page(1.0f));
  EXPECT_EQ(blank.reason, "page 1 appears blank");
  // a page that was already blank imposes nothing
  EXPECT_TRUE(validate_pdf_bytes(grey_page(1.0f), grey_page(1.0f)).ok);

  // Output that cannot be opened gives a failed check with a reason rather than an exception.
  Check broken = validate_pdf_bytes(in, "garbage");
  EXPECT_FALSE(broken.ok);
  EXPECT_EQ(broken.reason.rfind("cannot open output: ", 0), 0u);
}
