#include <gtest/gtest.h>

#include <thread>

#include "services/core/types.h"
#include "services/fz/fz.h"
#include "services/pdf/document_io.h"
#include "tests/support/fixtures.h"

using namespace vellora;

TEST(Fz, MupdfErrorBecomesPdfErrorWithMessage) {
  try {
    fz::open_pdf_bytes("this is not a pdf at all");
    FAIL() << "no error";
  } catch (const fz::PdfError& e) {
    EXPECT_FALSE(std::string(e.what()).empty());
  }
}

TEST(Fz, OpenRenderSaveOnTwoThreadsAtOnce) {
  Bytes input = fixtures::PdfBuilder().text_page({"Alpha thread text"}).image_page({"Beta"}).build();
  std::vector<std::string> errors(2);
  std::vector<Bytes> saved(2);
  auto work = [&](int k) {
    try {
      for (int round = 0; round < 20; ++round) {
        fz::Doc d = open_pdf(input);
        for (int i = 0; i < d.page_count(); ++i) {
          fz::Page p = d.load_page(i);
          fz::Pixmap pix = fz::render_page(p.get(), 50);
          if (!pix) throw std::runtime_error("no pixmap");
        }
        saved[k] = save_pdf(d);
      }
    } catch (const std::exception& e) {
      errors[k] = e.what();
    }
  };
  std::thread a(work, 0), b(work, 1);
  a.join();
  b.join();
  EXPECT_EQ(errors[0], "");
  EXPECT_EQ(errors[1], "");
  for (const auto& s : saved) {
    ASSERT_FALSE(s.empty());
    EXPECT_NE(fixtures::page_text(s, 0).find("Alpha thread text"), std::string::npos);
    EXPECT_EQ(fixtures::page_count(s), 2);
  }
}
