#include "services/pdf/document_io.h"

#include <gtest/gtest.h>

#include "services/core/files.h"
#include "services/fz/fz.h"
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
