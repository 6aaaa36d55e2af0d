#include "services/pdf/document_io.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "services/core/files.h"
#include "services/fz/fz.h"
#include "services/pdf/content_checks.h"
#include "tests/support/fixtures.h"

using namespace vellora;
namespace fx = vellora::fixtures;

TEST(DocumentIo, OpenRejectsWhatIsNoPdf) {
  for (const Bytes& bad : {Bytes(), Bytes("hello"), Bytes("%PDF-1.7\n1 0 obj")}) {
    try {
      fz::Doc d = open_pdf(bad);
      // MuPDF may repair a stub into an empty document; it must at least not pretend to have pages.
      EXPECT_EQ(d.page_count(), 0) << bad;
    } catch (const fz::PdfError& e) {
      EXPECT_FALSE(std::string(e.what()).empty());
    }
  }
}

TEST(DocumentIo, SaveKeepsPagesTextAndIsCompact) {
  Bytes in = fx::PdfBuilder().text_page({"First page text"}).image_page({"Second"}).build();
  fz::Doc d = open_pdf(in);
  Bytes compact = save_pdf(d);
  Bytes plain = save_pdf(d, false);
  EXPECT_EQ(fx::page_count(compact), 2);
  EXPECT_NE(fx::page_text(compact, 0).find("First page text"), std::string::npos);
  EXPECT_EQ(fx::page_text(plain, 1), fx::page_text(compact, 1));
  EXPECT_EQ(compact.rfind("%PDF-", 0), 0u);
}

TEST(DocumentIo, WritePdfFileCreatesTheFolderChain) {
  fx::TempDir tmp;
  auto path = tmp.path() / "a" / "b" / "c" / "out.pdf";
  write_file_bytes(path, "old");
  write_file_bytes(path, "new bytes");
  EXPECT_EQ(read_file_bytes(path), "new bytes");
  fz::Doc d = open_pdf(fx::text_pdf({"saved"}));
  save_pdf_file(d, tmp.path() / "x" / "doc.pdf");
  EXPECT_NE(fx::page_text(read_file_bytes(tmp.path() / "x" / "doc.pdf"), 0).find("saved"), std::string::npos);
}

namespace {

// Objects of the saved file that are images, and the object numbers of its page objects.
std::pair<int, std::vector<int>> images_and_pages(const Bytes& pdf) {
  fz::Doc d = open_pdf(pdf);
  pdf_document* p = d.pdf();
  int images = fz::call([&] {
    fz_context* c = fz::ctx();
    int n = 0;
    for (int num = 1, len = pdf_xref_len(c, p); num < len; ++num) {
      pdf_obj* o = pdf_load_object(c, p, num);
      if (pdf_name_eq(c, pdf_dict_get(c, o, PDF_NAME(Subtype)), PDF_NAME(Image))) ++n;
      pdf_drop_obj(c, o);
    }
    return n;
  });
  std::vector<int> pages;
  for (int i = 0, n = d.page_count(); i < n; ++i)
    pages.push_back(fz::call([&] { return pdf_to_num(fz::ctx(), pdf_lookup_page_obj(fz::ctx(), p, i)); }));
  return {images, pages};
}

}  // namespace

// One letterhead in every exhibit: the joined file holds it once, and every page still shows it.
TEST(DocumentIo, PageCopySaveMergesIdenticalObjectsButNeverPages) {
  struct Case {
    const char* name;
    Bytes part;
    int images;
  };
  Bytes exhibit = fx::PdfBuilder().image_page({"Letterhead"}).text_page({"Body"}).build();
  Bytes blank = fx::PdfBuilder().blank_page().build();
  for (const Case& k : {Case{"same image in each file", exhibit, 1}, Case{"identical blank pages", blank, 0}}) {
    fz::Doc joined = fz::new_pdf_document();
    for (int i = 0; i < 3; ++i) {
      fz::Doc src = open_pdf(k.part);
      insert_pdf_preserving(joined, src);
    }
    Bytes saved = save_pdf_pages(joined);
    auto [images, pages] = images_and_pages(saved);
    EXPECT_EQ(images, k.images) << k.name;
    int per_part = fx::page_count(k.part);
    ASSERT_EQ(static_cast<int>(pages.size()), 3 * per_part) << k.name;
    std::sort(pages.begin(), pages.end());
    EXPECT_EQ(std::unique(pages.begin(), pages.end()), pages.end()) << k.name << ": a page object is listed twice";
    for (int i = 0; i < 3 * per_part; ++i) EXPECT_EQ(fx::page_text(saved, i), fx::page_text(k.part, i % per_part));
    if (k.images > 0) {
      fz::Doc out = open_pdf(saved);
      for (int i = 0; i < 3 * per_part; i += per_part) EXPECT_EQ(page_image_xrefs(out, i).size(), 1u) << "page " << i;
    }
  }
}

namespace {

// A one-page exhibit that shows one 64 x 64 picture stored unfiltered, so its stream bytes are the
// samples themselves.
Bytes picture_exhibit(const std::string& samples) {
  fz::Doc doc = fz::new_pdf_document();
  pdf_document* pdf = doc.pdf();
  const std::string* px = &samples;
  fz::call([&] {
    fz_context* c = fz::ctx();
    fz_buffer* data = fz_new_buffer_from_copied_data(c, reinterpret_cast<const unsigned char*>(px->data()), px->size());
    fz_buffer* content = nullptr;
    pdf_obj *dict = nullptr, *image = nullptr, *res = nullptr, *page = nullptr;
    fz_try(c) {
      dict = pdf_new_dict(c, pdf, 6);
      pdf_dict_put(c, dict, PDF_NAME(Type), PDF_NAME(XObject));
      pdf_dict_put(c, dict, PDF_NAME(Subtype), PDF_NAME(Image));
      pdf_dict_put_int(c, dict, PDF_NAME(Width), 64);
      pdf_dict_put_int(c, dict, PDF_NAME(Height), 64);
      pdf_dict_put(c, dict, PDF_NAME(ColorSpace), PDF_NAME(DeviceRGB));
      pdf_dict_put_int(c, dict, PDF_NAME(BitsPerComponent), 8);
      image = pdf_add_stream(c, pdf, data, dict, 0);
      res = pdf_new_dict(c, pdf, 1);
      pdf_dict_puts(c, pdf_dict_put_dict(c, res, PDF_NAME(XObject), 1), "Im1", image);
      content = fz_new_buffer_from_copied_data(c, reinterpret_cast<const unsigned char*>("q 200 0 0 200 72 400 cm /Im1 Do Q"), 33);
      page = pdf_add_page(c, pdf, fz_make_rect(0, 0, 612, 792), 0, res, content);
      pdf_insert_page(c, pdf, -1, page);
    }
    fz_always(c) {
      pdf_drop_obj(c, page);
      pdf_drop_obj(c, res);
      pdf_drop_obj(c, image);
      pdf_drop_obj(c, dict);
      fz_drop_buffer(c, content);
      fz_drop_buffer(c, data);
    }
    fz_catch(c) { fz_rethrow(c); }
  });
  pdf_write_options plain = pdf_default_write_options;
  return save_pdf_with(doc, plain);
}

// The decoded samples of the picture page `index` shows.
std::string shown_samples(const Bytes& pdf, int index) {
  fz::Doc d = open_pdf(pdf);
  pdf_document* p = d.pdf();
  return fz::call([&] {
    fz_context* c = fz::ctx();
    pdf_obj* image = pdf_dict_getp(c, pdf_lookup_page_obj(c, p, index), "Resources/XObject/Im1");
    fz_buffer* b = pdf_load_stream(c, image);
    unsigned char* data = nullptr;
    size_t n = fz_buffer_storage(c, b, &data);
    std::string out(reinterpret_cast<const char*>(data), n);
    fz_drop_buffer(c, b);
    return out;
  });
}

}  // namespace

// Large streams are told apart by their length, both ends and a few samples before they are compared
// byte for byte: two pictures that differ only where the samples do not look must both survive, and
// two equal ones still become one.
TEST(DocumentIo, PageCopySaveMergesOnlyPicturesThatAreTheSameByteForByte) {
  std::string a(64 * 64 * 3, '\0');
  for (size_t i = 0; i < a.size(); ++i) a[i] = static_cast<char>(i * 7 % 251);
  std::string b = a;
  b[a.size() / 3] = static_cast<char>(b[a.size() / 3] ^ 0x5a);  // outside both ends and the samples
  fz::Doc joined = fz::new_pdf_document();
  for (const std::string* px : {&a, &a, &b}) {
    fz::Doc src = open_pdf(picture_exhibit(*px));
    insert_pdf_preserving(joined, src);
  }
  Bytes saved = save_pdf_pages(joined);
  EXPECT_EQ(images_and_pages(saved).first, 2);
  const std::string* want[] = {&a, &a, &b};
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(shown_samples(saved, i) == *want[i]) << "page " << i + 1 << " shows another picture";
}
