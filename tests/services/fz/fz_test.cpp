/*
 * Checks the fz layer over MuPDF in three ways. A library failure on bytes that are not a PDF must
 * surface as fz::PdfError with a message. Two threads must be able to open, render and save the
 * same input at once. Every route to a page object must leave that object's reference count where
 * it was, with and without a cached page tree. The threaded test shares only the read-only input,
 * and each worker writes to its own slot of the result vectors.
 */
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
    // The message must not be empty, so the caught error carries text and not just a type.
    EXPECT_FALSE(std::string(e.what()).empty());
  }
}

TEST(Fz, OpenRenderSaveOnTwoThreadsAtOnce) {
  Bytes input = fixtures::PdfBuilder().text_page({"Alpha thread text"}).image_page({"Beta"}).build();
  std::vector<std::string> errors(2);
  std::vector<Bytes> saved(2);
  // Worker k writes only errors[k] and saved[k], so no lock is needed. The first exception ends
  // that worker's rounds and keeps its message.
  auto work = [&](int k) {
    try {
      // Twenty rounds per thread make it likely that the two threads' library calls overlap.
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
  // Each slot holds the last round's save, which must still have both pages and the first page's
  // text.
  for (const auto& s : saved) {
    ASSERT_FALSE(s.empty());
    EXPECT_NE(fixtures::page_text(s, 0).find("Alpha thread text"), std::string::npos);
    EXPECT_EQ(fixtures::page_count(s), 2);
  }
}

// With the page tree cached, MuPDF's own look-up takes a reference that nothing gives back, and the
// page object outlives its document. Every way our code reaches a page must leave the count as it was:
// reading the outline looks up each page a bookmark points at.
TEST(Fz, PageLookupsLeaveReferenceCountsAsTheyFoundThem) {
  Bytes input = fixtures::numbered_pdf(4, true);
  struct Way {
    const char* name;
    void (*use)(fz::Doc&, int);
  };
  // Each route is run twice over all four pages below, so one reference leaked per look-up would
  // show as a count above the snapshot.
  const Way ways[] = {
      {"look-up", [](fz::Doc& d, int i) { fz::call([&] { fz::lookup_page_obj_c(fz::ctx(), d.pdf(), i); }); }},
      {"pdf page",
       [](fz::Doc& d, int i) { fz::call([&] { fz_drop_page(fz::ctx(), &fz::load_pdf_page_c(fz::ctx(), d.pdf(), i)->super); }); }},
      {"page", [](fz::Doc& d, int i) { fz::Page page = d.load_page(i); }},
      {"outline",
       [](fz::Doc& d, int) {
         fz::Outline outline = fz::load_outline(d);
         int targets = 0;
         // An entry whose target resolved has page.page >= 0, and all four must resolve, so
         // loading the outline did look up pages.
         for (fz_outline* o = outline.get(); o; o = o->next) targets += o->page.page >= 0;
         EXPECT_EQ(targets, 4);
       }},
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
      // The tree is cached only after the first reads, so both passes take their snapshot from the
      // same starting state.
      if (cached) fz::call([&] { pdf_load_page_tree(c, p); });
      std::vector<int> before;
      for (pdf_obj* o : pages) before.push_back(pdf_obj_refs(c, o));
      for (int round = 0; round < 2; ++round)
        for (int i = 3; i >= 0; --i) way.use(d, i);
      for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(pdf_obj_refs(c, pages[i]), before[i]) << "page " << i + 1;
        // The look-up must also still return the very same object, not a fresh copy of the page.
        EXPECT_EQ(fz::call([&] { return pdf_resolve_indirect(c, fz::lookup_page_obj_c(c, p, i)); }), pages[i]) << "page " << i + 1;
      }
      // Drops the cached tree while the document taken above is still open.
      if (cached) fz::call([&] { pdf_drop_page_tree(c, p); });
    }
  }
}
