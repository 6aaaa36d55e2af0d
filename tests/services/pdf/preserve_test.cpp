/*
 * Tests the outline helpers, the check that a text layer survived, the finalize step that restores
 * a lost outline or gives back the input, and page copying that keeps annotations and links. Each
 * test builds PDFs in memory with fixture builders, calls the service, saves and reopens the
 * result, and compares what a reader would see. The helpers at the top read an outline back from
 * bytes, make page text of a chosen length, and walk a page tree to report wrong /Count and
 * /Parent entries after an insert.
 */
#include "services/pdf/preserve.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "services/core/text.h"
#include "tests/support/fixtures.h"
#include "tests/support/whole_fixtures.h"
#include "services/pdf/document_io.h"
#include "services/pdf/page_tree.h"

using namespace vellora;
namespace fx = vellora::fixtures;

namespace {

// Opens the bytes before reading, so every comparison sees the outline as a reader of the saved
// file sees it.
Outline toc_of(const Bytes& pdf) { return read_toc(open_pdf(pdf)); }

// Page text made of n characters, ten per line.
std::vector<std::string> chars(size_t n) {
  std::vector<std::string> lines;
  // The last line takes only what is left, so n = 25 gives lines of 10, 10 and 5 characters, and n
  // = 0 gives no lines at all.
  for (size_t i = 0; i < n; i += 10) lines.push_back(std::string(std::min<size_t>(10, n - i), 'w'));
  return lines;
}

// Every fault of a page tree a reader may trip over: a /Count that is not the pages below the node, a
// kid whose /Parent is another node. Returns the pages found; `faults` gets one line per fault.
int check_tree_c(fz_context* c, pdf_obj* node, pdf_obj* parent, int depth, std::string* faults) {
  // Past 32 levels the walk stops and counts no pages, so kids that lead back to an ancestor
  // cannot recurse without end.
  if (depth > 32) {
    *faults += "tree too deep\n";
    return 0;
  }
  // The root is walked with a null parent, so only kids are checked, and the check compares object
  // numbers.
  if (parent && pdf_to_num(c, pdf_dict_get(c, node, PDF_NAME(Parent))) != pdf_to_num(c, parent))
    *faults += "object " + std::to_string(pdf_to_num(c, node)) + " names the wrong parent\n";
  // A node that is not a tree node is a leaf and counts as one page.
  if (!is_page_tree_node_c(c, node)) return 1;
  pdf_obj* kids = pdf_dict_get(c, node, PDF_NAME(Kids));
  int below = 0;
  // The pages returned by each kid are added up, so `below` is the true number of leaves whatever
  // this node's /Count says.
  for (int i = 0; i < pdf_array_len(c, kids); ++i) below += check_tree_c(c, pdf_array_get(c, kids, i), node, depth + 1, faults);
  int count = pdf_dict_get_int(c, node, PDF_NAME(Count));
  // A mismatch is recorded, but the true count is still returned, so each parent is judged against
  // the real pages and not against a wrong /Count below it.
  if (count != below)
    *faults += "node " + std::to_string(pdf_to_num(c, node)) + " counts " + std::to_string(count) + " pages, holds " +
               std::to_string(below) + "\n";
  return below;
}

std::string page_tree_faults(const fz::Doc& doc) {
  pdf_document* pdf = doc.pdf();
  std::string faults;
  std::string* f = &faults;
  fz::call([&] {
    fz_context* c = fz::ctx();
    // The walk starts at the catalog's /Pages root; an empty result means the tree has no faults.
    check_tree_c(c, pdf_dict_getp(c, pdf_trailer(c, pdf), "Root/Pages"), nullptr, 0, f);
  });
  return faults;
}

}  // namespace

// In the first case, level 3 after level 1 becomes 2 and the row for page 9 of 5 goes. In the
// second, only the level 2 row is left. In the third, level 0 rises to 1, the title is trimmed and
// an empty title becomes "Page 4". A negative page is dropped.
TEST(Outline, Normalize) {
  struct Case {
    Outline in;
    int pages;
    Outline want;
  } cases[] = {
      {{{1, "A", 2}, {3, "B", 2}, {2, "C", 9}}, 5, {{1, "A", 2}, {2, "B", 2}}},
      {{{1, "A", 9}, {2, "B", 1}}, 5, {{2, "B", 1}}},
      {{{0, "  Top  ", 1}, {1, "", 4}}, 5, {{1, "Top", 1}, {1, "Page 4", 4}}},
      {{{1, "neg", -1}}, 5, {}},
      {{}, 5, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_toc(c.in, c.pages), c.want);
}

TEST(Outline, FromValueSkipsShortRowsAndRejectsNonNumbers) {
  // The two-field row and the non-array "junk" are skipped. The number 5 used as a title becomes
  // "5", and the page string "3" becomes 3.
  Value rows = Value::parse(R"([[1, "A", 2], [2, "short"], [1, 5, "3"], "junk"])");
  Outline o = outline_from_value(rows);
  ASSERT_EQ(o.size(), 2u);
  EXPECT_EQ(o[1], (OutlineRow{1, "5", 3}));
  // A level that is not a number throws instead of being skipped.
  EXPECT_THROW(outline_from_value(Value::parse(R"([["x", "A", 2]])")), std::exception);
}

TEST(Outline, WriteAndReadBackSeveralLevels) {
  // Three levels and a non-ASCII title, to check that depth and text both round-trip.
  Outline rows = {{1, "Petition", 1}, {2, "Annexure P-1", 2}, {3, "Affidavit \u0915", 3}, {2, "Annexure P-2", 4}, {1, "Vakalatnama", 5}};
  Bytes pdf = fx::PdfBuilder().text_page({"1"}).text_page({"2"}).text_page({"3"}).text_page({"4"}).text_page({"5"}).outline(rows).build();
  EXPECT_EQ(toc_of(pdf), rows);
  // replacing keeps no stale rows
  fz::Doc d = open_pdf(pdf);
  // write_toc returns the rows it wrote; writing one row over five must leave only that row in the
  // saved file.
  EXPECT_EQ(write_toc(d, {{1, "Only", 3}}), 1);
  EXPECT_EQ(toc_of(save_pdf(d)), (Outline{{1, "Only", 3}}));
}

TEST(Outline, BookmarkToAWebAddressHasNoPage) {
  fz::Doc d = open_pdf(fx::numbered_pdf(3, true));
  pdf_document* pdf = d.pdf();
  fz::call([&] {
    fz_context* c = fz::ctx();
    // Replaces the second bookmark's /Dest with a URI action, so it points to no page.
    pdf_obj* outlines = pdf_dict_getp(c, pdf_trailer(c, pdf), "Root/Outlines");
    pdf_obj* second = pdf_dict_get(c, pdf_dict_get(c, outlines, PDF_NAME(First)), PDF_NAME(Next));
    pdf_dict_del(c, second, PDF_NAME(Dest));
    pdf_obj* action = pdf_dict_put_dict(c, second, PDF_NAME(A), 2);
    pdf_dict_put(c, action, PDF_NAME(S), PDF_NAME(URI));
    pdf_dict_put_text_string(c, action, PDF_NAME(URI), "https://example.org/judgment");
  });
  Outline toc = read_toc(open_pdf(save_pdf(d)));
  ASSERT_EQ(toc.size(), 3u);
  EXPECT_EQ(toc[0].page, 1);
  // read_toc gives such a bookmark page -1, and normalize_toc then drops it, leaving 2 of the 3
  // rows.
  EXPECT_EQ(toc[1].page, -1);
  EXPECT_EQ(normalize_toc(toc, 3).size(), 2u);
}

TEST(Outline, WriteRefusesABrokenHierarchyAndLeavesNoOutline) {
  Bytes pdf = fx::numbered_pdf(5, true);
  fz::Doc d = open_pdf(pdf);
  // These rows normalise to a lone level 2 row, as in the second Normalize case; write_toc writes
  // none of them, returns 0 and leaves no outline.
  EXPECT_EQ(write_toc(d, {{1, "A", 9}, {2, "B", 1}}), 0);
  EXPECT_TRUE(toc_of(save_pdf(d)).empty());
  fz::Doc d2 = open_pdf(pdf);
  // An empty outline also writes 0 rows and leaves no outline.
  EXPECT_EQ(write_toc(d2, {}), 0);
  EXPECT_TRUE(toc_of(save_pdf(d2)).empty());
}

TEST(Outline, FilterAndMerge) {
  Outline toc = {{1, "a", 1}, {2, "b", 3}, {1, "c", 5}, {1, "d", 7}};
  // Pages 3 to 5 keep rows b and c, renumbered so that page 3 becomes 1 and page 5 becomes 3. Row
  // b keeps level 2 although row a is gone.
  EXPECT_EQ(filter_toc_for_pages(toc, 3, 5), (Outline{{2, "b", 1}, {1, "c", 3}}));
  // Each part is an outline with its page count. The first part has 3 pages, so its row for page 4
  // goes, and the second part's page 2 is shifted by 3 to become page 5.
  Outline merged = merge_tocs_sequential({{{{1, "x", 1}, {1, "out", 4}}, 3}, {{{1, "y", 2}}, 2}});
  EXPECT_EQ(merged, (Outline{{1, "x", 1}, {1, "y", 5}}));
}

TEST(TextLayer, OcrTextIntactRatio) {
  Bytes in = fx::PdfBuilder().text_page({"one"}).text_page(chars(200)).build();
  // Trimmed length of the second page's text in the input, against which each output is measured.
  size_t in_len = text::trim_ascii(fx::page_text(in, 1)).size();
  bool saw_pass = false, saw_fail = false;
  // The range of output lengths lies on both sides of the 85% threshold, and the final check
  // proves that both a pass and a failure were seen.
  for (size_t n = 160; n <= 180; n += 2) {
    Bytes out = fx::PdfBuilder().text_page({"one"}).text_page(chars(n)).build();
    size_t out_len = text::trim_ascii(fx::page_text(out, 1)).size();
    Check c = ocr_text_intact(in, out);
    // The test works out the threshold from the measured lengths, so the expected message carries
    // both lengths.
    if (out_len >= 0.85 * in_len) {
      EXPECT_TRUE(c.ok);
      saw_pass = true;
    } else {
      EXPECT_EQ(c.reason, "page 2 OCR/text reduced (" + std::to_string(out_len) + " < " + std::to_string(in_len) + ")");
      saw_fail = true;
    }
  }
  EXPECT_TRUE(saw_pass && saw_fail);
  // When the page counts differ, the check gives up comparing text and says so.
  EXPECT_EQ(ocr_text_intact(in, fx::text_pdf({"x"})).reason, "page count changed (skip OCR compare)");
  Check bad = ocr_text_intact(in, "nope");
  EXPECT_FALSE(bad.ok);
  // A find from position 0 that returns 0 is a prefix test.
  EXPECT_EQ(bad.reason.rfind("open failed: ", 0), 0u);
}

TEST(Finalize, RestoresALostOutline) {
  Bytes in = fx::numbered_pdf(3, true);
  Bytes stripped = fx::numbered_pdf(3, false);
  // The stripped output lost its outline, so finalize writes back the input's outline and records
  // both facts.
  FinalizeResult r = finalize_pdf_result(in, stripped);
  EXPECT_EQ(r.facts["preserved_toc"], true);
  EXPECT_EQ(r.facts["ocr_ok"], true);
  EXPECT_EQ(toc_of(r.bytes), toc_of(in));
  // an explicit empty outline turns the restore off
  FinalizeResult off = finalize_pdf_result(in, stripped, Outline{});
  EXPECT_EQ(off.facts["preserved_toc"], false);
  EXPECT_TRUE(toc_of(off.bytes).empty());
}

TEST(Finalize, ShrunkTextLayerGivesBackTheInput) {
  Bytes in = fx::PdfBuilder().text_page(chars(200)).build();
  Bytes damaged = fx::PdfBuilder().text_page(chars(100)).build();
  // Half the text is gone, so the OCR check fails and finalize returns the input bytes unchanged,
  // with the reason in `note`.
  FinalizeResult r = finalize_pdf_result(in, damaged);
  EXPECT_EQ(r.bytes, in);
  EXPECT_EQ(r.facts["ocr_ok"], false);
  std::string note = r.facts["note"];
  EXPECT_EQ(note.rfind("OCR/text would be damaged (page 1 OCR/text reduced (", 0), 0u) << note;
  EXPECT_NE(note.find("); original bytes kept"), std::string::npos);
}

TEST(Finalize, PageCountChangeAndUnopenable) {
  Bytes in = fx::numbered_pdf(3, true);
  Bytes two = fx::numbered_pdf(2, false);
  // When the page count changes, the output bytes are kept, the outline restore is skipped and the
  // reason goes under ocr_check.
  FinalizeResult r = finalize_pdf_result(in, two);
  EXPECT_EQ(r.bytes, two);
  EXPECT_EQ(r.facts["ocr_check"], "page count changed");
  EXPECT_EQ(r.facts["preserved_toc"], false);
  // With the fourth argument set to true, the mismatch fails ocr_ok and gives its own note.
  FinalizeResult strict = finalize_pdf_result(in, two, std::nullopt, true);
  EXPECT_EQ(strict.facts["ocr_ok"], false);
  EXPECT_EQ(strict.facts["note"], "page count mismatch");
  // An output that cannot be opened comes back as it is, with a single error fact.
  FinalizeResult broken = finalize_pdf_result(in, "not a pdf");
  EXPECT_EQ(broken.bytes, "not a pdf");
  EXPECT_TRUE(broken.facts.contains("error"));
  EXPECT_EQ(broken.facts.size(), 1u);
}

TEST(PageCopy, KeepsAnnotationsAndRemapsOrDropsLinks) {
  Bytes src = fx::PdfBuilder()
                  .text_page({"S1"}).text_page({"S2"}).text_page({"S3"}).text_page({"S4"})
                  .link({0, 2, ""})                      // page 1 -> page 3 (copied)
                  .link({1, 0, ""})                      // page 2 -> page 1 (not copied)
                  .link({2, -1, "https://example.org/"})  // external
                  .link({2, 1, ""})                      // page 3 -> page 2 (copied)
                  .annotation({1, "note on S2"})
                  .build();
  Bytes dst = fx::text_pdf({"D1", "D2"});
  fz::Doc d = open_pdf(dst), s = open_pdf(src);
  // Copies source indices 1 to 2 into the destination at index 1.
  insert_pdf_preserving(d, s, 1, 2, 1);  // S2, S3 go between D1 and D2
  Bytes out = save_pdf(d);
  auto texts = fx::page_texts(out);
  ASSERT_EQ(texts.size(), 4u);
  EXPECT_NE(texts[1].find("S2"), std::string::npos);
  EXPECT_NE(texts[2].find("S3"), std::string::npos);
  EXPECT_NE(texts[3].find("D2"), std::string::npos);
  // The note on S2 travels with it to output index 1.
  EXPECT_EQ(fx::annotation_count(out, 1), 1);
  auto ls = fx::links(out);
  ASSERT_EQ(ls.size(), 2u);  // S2 -> S1 dropped with its target
  bool external = false, remapped = false;
  for (const auto& l : ls) {
    // Both links that survive sit on S3, which is now at index 2.
    EXPECT_EQ(l.page, 2);
    if (l.target < 0) external = l.uri == "https://example.org/";
    else remapped = l.target == 1;  // S3 -> S2, now at index 1
  }
  EXPECT_TRUE(external);
  EXPECT_TRUE(remapped);
  // the source document is untouched
  EXPECT_EQ(fx::links(save_pdf(s)).size(), 4u);
}

TEST(PageCopy, WholeDocumentAtTheEndAndReversedRange) {
  Bytes a = fx::text_pdf({"A1", "A2"});
  Bytes b = fx::text_pdf({"B1", "B2", "B3"});
  fz::Doc d = open_pdf(a), s = open_pdf(b);
  // With default arguments, the whole source is appended at the end.
  insert_pdf_preserving(d, s);
  // A range from 2 down to 0 copies in reverse, giving B3, B2, B1.
  insert_pdf_preserving(d, s, 2, 0);
  auto texts = fx::page_texts(save_pdf(d));
  std::vector<std::string> want = {"A1", "A2", "B1", "B2", "B3", "B3", "B2", "B1"};
  ASSERT_EQ(texts.size(), want.size());
  // The page text is searched rather than compared, so extra text on a page does not fail the
  // check.
  for (size_t i = 0; i < want.size(); ++i) EXPECT_NE(texts[i].find(want[i]), std::string::npos) << i;
}

// Pages land in one node of the target's tree: the copy into a tree of several levels (as LaTeX writes
// it) must keep every /Count and /Parent true and the order exact, wherever the pages go.
TEST(PageCopy, IntoANestedTreeKeepsOrderCountsAndLinks) {
  struct Case {
    const char* name;
    int start_at;        // -1: at the end
    bool target_cached;  // the target's page lookups are cached meanwhile
  };
  Bytes src = fx::PdfBuilder()
                  .text_page({"Copied one"}).text_page({"Copied two"}).text_page({"Copied three"})
                  .link({0, 2, ""})  // one -> three
                  .link({2, 0, ""})  // three -> one
                  .build();
  // 14 pages; the cases treat index 6 as a node boundary and index 8 as inside the second node.
  Bytes manual = fx::nested_tree_pdf(14, 6);
  for (const Case& k : {Case{"at the start", 0, false}, Case{"inside the second node", 8, false},
                        Case{"on a node boundary", 6, false}, Case{"at the end", -1, false},
                        Case{"inside, lookups cached", 8, true}}) {
    fz::Doc d = open_pdf(manual), s = open_pdf(src);
    {
      // The cache lives only within the braces around the insert, so the tree check and the save
      // run after it is gone.
      std::optional<PageTreeCache> cache;
      if (k.target_cached) cache.emplace(d);
      insert_pdf_preserving(d, s, -1, -1, k.start_at);
    }
    EXPECT_EQ(page_tree_faults(d), "") << k.name;
    Bytes out = save_pdf(d);
    // A start of -1 appends, so the copied pages begin at index 14.
    int at = k.start_at < 0 ? 14 : k.start_at;
    auto texts = fx::page_texts(out);
    ASSERT_EQ(texts.size(), 17u) << k.name;
    for (int i = 0; i < 17; ++i) {
      // With at = 8, indices 0–7 read Nested page 1–8, indices 8–10 are the copies, and index 11
      // reads Nested page 9 (11 − 2). The trailing blank stops "page 1" from matching "page 14".
      std::string want = i < at          ? "Nested page " + std::to_string(i + 1) + " "
                         : i == at       ? std::string("Copied one")
                         : i == at + 1   ? std::string("Copied two")
                         : i == at + 2   ? std::string("Copied three")
                                         : "Nested page " + std::to_string(i - 2) + " ";
      EXPECT_NE(texts[i].find(want), std::string::npos) << k.name << ": page " << i + 1 << " reads " << texts[i];
    }
    std::vector<std::pair<int, int>> got;
    for (const auto& l : fx::links(out)) got.push_back({l.page, l.target});
    std::sort(got.begin(), got.end());
    // Each link points at the other's new index, so one→three is (at, at + 2) and three→one is (at
    // + 2, at).
    EXPECT_EQ(got, (std::vector<std::pair<int, int>>{{at, at + 2}, {at + 2, at}})) << k.name;
    // qpdf checks the saved bytes on its own, apart from the tree walk above.
    EXPECT_TRUE(fx::qpdf_check(out).clean) << k.name << ": " << fx::qpdf_check(out).output;
  }
}
