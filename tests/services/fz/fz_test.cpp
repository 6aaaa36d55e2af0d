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

// With the page tree cached, MuPDF's own look-up takes a reference that nothing gives back, and the
// page object outlives its document. Every way our code reaches a page must leave the count as it was.
TEST(Fz, PageLookupsLeaveReferenceCountsAsTheyFoundThem) {
  Bytes input = fixtures::numbered_pdf(4);
  struct Way {
    const char* name;
    void (*use)(fz_context*, fz::Doc&, int);
  };
  const Way ways[] = {
      {"look-up", [](fz_context* c, fz::Doc& d, int i) { fz::lookup_page_obj_c(c, d.pdf(), i); }},
      {"pdf page", [](fz_context* c, fz::Doc& d, int i) { fz_drop_page(c, &fz::load_pdf_page_c(c, d.pdf(), i)->super); }},
      {"page", [](fz_context* c, fz::Doc& d, int i) { fz_drop_page(c, fz::load_page_c(c, d.get(), i)); }},
  };
  for (bool cached : {false, true}) {
    for (const Way& way : ways) {
      SCOPED_TRACE(std::string(way.name) + (cached ? ", tree cached" : ""));
      fz::Doc d = open_pdf(input);
      fz_context* c = fz::ctx();
      pdf_document* p = d.pdf();
      // Reads every page first, so each count below starts from the object table's one.
      std::vector<pdf_obj*> pages;
      for (int i = 0; i < 4; ++i) pages.push_back(fz::call([&] { return pdf_resolve_indirect(c, pdf_lookup_page_obj(c, p, i)); }));
      if (cached) fz::call([&] { pdf_load_page_tree(c, p); });
      std::vector<int> before;
      for (pdf_obj* o : pages) before.push_back(pdf_obj_refs(c, o));
      for (int round = 0; round < 2; ++round)
        for (int i = 3; i >= 0; --i) fz::call([&] { way.use(c, d, i); });
      for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(pdf_obj_refs(c, pages[i]), before[i]) << "page " << i + 1;
        EXPECT_EQ(fz::call([&] { return pdf_resolve_indirect(c, fz::lookup_page_obj_c(c, p, i)); }), pages[i]) << "page " << i + 1;
      }
      if (cached) fz::call([&] { pdf_drop_page_tree(c, p); });
    }
  }
}

// Reading an outline looks up each page a bookmark points at, which the cached tree makes leak.
TEST(Fz, ReadingTheOutlineLeavesPageReferenceCountsAsTheyWere) {
  for (bool cached : {false, true}) {
    SCOPED_TRACE(cached ? "tree cached" : "tree not cached");
    fz::Doc d = open_pdf(fixtures::numbered_pdf(4, true));
    fz_context* c = fz::ctx();
    pdf_document* p = d.pdf();
    std::vector<pdf_obj*> pages;
    for (int i = 0; i < 4; ++i) pages.push_back(fz::call([&] { return pdf_resolve_indirect(c, pdf_lookup_page_obj(c, p, i)); }));
    if (cached) fz::call([&] { pdf_load_page_tree(c, p); });
    std::vector<int> before;
    for (pdf_obj* o : pages) before.push_back(pdf_obj_refs(c, o));
    int targets = 0;
    for (int round = 0; round < 2; ++round) {
      fz::Outline outline = fz::load_outline(d);
      targets = 0;
      for (fz_outline* o = outline.get(); o; o = o->next) targets += o->page.page >= 0;
    }
    EXPECT_EQ(targets, 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(pdf_obj_refs(c, pages[i]), before[i]) << "page " << i + 1;
    if (cached) fz::call([&] { pdf_drop_page_tree(c, p); });
  }
}
