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
