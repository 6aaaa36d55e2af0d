/*
 * Tests the naming helpers, the page-range and truth coercions, and the wrapper that process_tool
 * puts around each handler. The Dispatch tests give process_tool a HandlerTable of stubs that
 * return fixed bytes and meta, so only the wrapper's work after the handler is exercised. That
 * work covers restoring an outline a single-input tool lost, refusing or reverting a result whose
 * text layer shrank, and which outputs the check opens.
 */
#include "services/tools/processor.h"

#include <gtest/gtest.h>

#include "services/pdf/preserve.h"
#include "services/tools/options.h"
#include "tests/support/fixtures.h"
#include "services/pdf/document_io.h"

using namespace vellora;
namespace fx = vellora::fixtures;

TEST(Naming, StemNamedAndPrefixKeys) {
  struct Case {
    std::vector<std::string> names;
    std::string want;
  } stems[] = {{{"Brief.final.pdf"}, "Brief.final"}, {{}, "document"},  {{""}, "document"},
               {{"  .pdf"}, "document"},             {{"README"}, "README"}, {{".hidden"}, ".hidden"},
               {{" Petition .pdf"}, "Petition"}};
  // _stem drops the last extension and trims spaces, and falls back to "document" for a missing or
  // blank name. A name with no extension or nothing before its dot stays whole, as the README and
  // .hidden rows show.
  for (const auto& c : stems) EXPECT_EQ(_stem(c.names), c.want);
  // The second argument picks which name to use; an index past the end gives the "document"
  // fallback.
  EXPECT_EQ(_stem({"a.pdf", "b.pdf"}, 1), "b");
  EXPECT_EQ(_stem({"a.pdf"}, 3), "document");
  // _named joins the stem, an underscore and the suffix, and adds .pdf unless another extension is
  // passed.
  EXPECT_EQ(_named({"Brief.final.pdf"}, "rotated"), "Brief.final_rotated.pdf");
  EXPECT_EQ(_named({}, "rotated"), "document_rotated.pdf");
  EXPECT_EQ(_named({"x.pdf"}, "pages", "zip"), "x_pages.zip");

  FileMap parts;
  parts.put("Brief_page_001.pdf", "1");
  parts.put("page_002.pdf", "2");
  // A key already starting with the stem is left as it is; the other gets stem and underscore in
  // front. Order and bytes are kept.
  FileMap prefixed = _prefix_keys(parts, {"Brief.pdf"});
  ASSERT_EQ(prefixed.size(), 2u);
  EXPECT_EQ(prefixed[0].first, "Brief_page_001.pdf");
  EXPECT_EQ(prefixed[1].first, "Brief_page_002.pdf");
  EXPECT_EQ(prefixed[1].second, "2");
}

TEST(Options, CoerceRangesAndTruth) {
  // A null or empty value means page 1 only, while an empty array stays empty. Pairs keep the
  // order given, even reversed like [5, 2]. Lone numbers and "9" in a text spec become one-page
  // ranges.
  EXPECT_EQ(_coerce_ranges(nullptr), (std::vector<PageRange>{{1, 1}}));
  EXPECT_EQ(_coerce_ranges(""), (std::vector<PageRange>{{1, 1}}));
  EXPECT_EQ(_coerce_ranges(Value::array()), (std::vector<PageRange>{}));
  EXPECT_EQ(_coerce_ranges(Value::parse("[[5, 2], [7, 9]]")), (std::vector<PageRange>{{5, 2}, {7, 9}}));
  EXPECT_EQ(_coerce_ranges(Value::parse("[3, 4]")), (std::vector<PageRange>{{3, 3}, {4, 4}}));
  EXPECT_EQ(_coerce_ranges("2-4, 9"), (std::vector<PageRange>{{2, 4}, {9, 9}}));

  struct Case {
    Value v;
    bool want;
  } truths[] = {{"0", false}, {" FALSE ", false}, {"no", false}, {"", false}, {"yes", true}, {"off", true},
                {true, true}, {false, false},     {0, false},    {2, true},   {0.4, false}, {1.5, true}};
  // The strings "0", "false" and "no" (case and spaces aside) and blank text read false, and any
  // other text reads true, even "off". The numbers 0 and 0.4 read false while 1.5 and 2 read true.
  for (const auto& c : truths) EXPECT_EQ(option_truth(c.v), c.want) << c.v.dump();
  // Null has no truth value here and throws rather than reading false.
  EXPECT_THROW(option_truth(nullptr), std::invalid_argument);
}

namespace {

// A handler that returns fixed outputs and meta.
ToolHandler fixed(FileMap outputs, Value meta = Value::object()) {
  // The lambda holds copies of outputs and meta, so every call returns the same result whatever
  // the inputs and options.
  return [outputs, meta](const std::vector<Bytes>&, const std::vector<std::string>&, ToolOptions&) {
    return ToolResult{outputs, meta};
  };
}

FileMap one(const std::string& name, const Bytes& data) {
  FileMap m;
  m.put(name, data);
  return m;
}

}  // namespace

TEST(Dispatch, UnknownToolIsAnInvalidValue) {
  ToolOptions o;
  try {
    // With no table argument, process_tool uses its built-in handlers, and an unknown id throws
    // invalid_argument with exactly this text.
    process_tool("sign_annotate", {"x"}, {"x.pdf"}, o);
    FAIL();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Unknown tool: sign_annotate");
  }
}

TEST(Dispatch, LostOutlineIsRestoredForSingleInputTools) {
  Bytes in = fx::numbered_pdf(3, true);
  Bytes stripped = fx::numbered_pdf(3, false);
  // Both stubs return the copy without an outline; only the tool id differs, so any difference in
  // results comes from the wrapper.
  HandlerTable table = {{"rotate", fixed(one("in_rotated.pdf", stripped))},
                        {"merge", fixed(one("in_merged.pdf", stripped))}};
  ToolOptions o;
  ToolResult r = process_tool(table, "rotate", {in}, {"in.pdf"}, o);
  // preserved_toc marks that the wrapper put the input's three-entry outline back into the rotate
  // output.
  EXPECT_EQ(r.meta["preserved_toc"], true);
  EXPECT_EQ(read_toc(open_pdf(r.outputs[0].second)).size(), 3u);
  // merge is in the skip set
  ToolResult m = process_tool(table, "merge", {in}, {"in.pdf"}, o);
  EXPECT_FALSE(m.meta.contains("preserved_toc"));
  EXPECT_EQ(m.outputs[0].second, stripped);
  // two inputs never pass the check
  ToolResult two = process_tool(table, "rotate", {in, in}, {"a.pdf", "b.pdf"}, o);
  EXPECT_EQ(two.outputs[0].second, stripped);
}

TEST(Dispatch, ShrunkTextLayerFailsTheRunInsteadOfHandingBackTheInput) {
  // The input has three lines on one page while the stub's output holds only "A", so the check
  // sees page 1's text shrink.
  Bytes in = fx::PdfBuilder().text_page({"A long line of court text", "and another line of it", "and a third"}).build();
  Bytes damaged = fx::text_pdf({"A"});
  HandlerTable table = {{"watermark", fixed(one("in_watermarked.pdf", damaged), Value{{"note", "Watermark added"}})},
                        {"compress", fixed(one("in_compressed.pdf", damaged))}};
  ToolOptions o;
  try {
    process_tool(table, "watermark", {in}, {"in.pdf"}, o);
    FAIL() << "the input came back as the result";
  } catch (const std::runtime_error& e) {
    // rfind at 0 checks that the message starts with this text, which includes the tool's display
    // name and the input's file name.
    EXPECT_EQ(std::string(e.what()).rfind("Add Watermark changed nothing in \"in.pdf\": its result would have lost "
                                          "text that the original shows (page 1 OCR/text reduced",
                                          0),
              0u)
        << e.what();
  }
  // compress alone has "already compact" as an outcome: it hands back the input and says so
  ToolResult r = process_tool(table, "compress", {in}, {"in.pdf"}, o);
  // For compress the wrapper hands back the input bytes unchanged and records ocr_protected and a
  // note instead of throwing.
  EXPECT_EQ(r.outputs[0].second, in);
  EXPECT_EQ(r.meta["ocr_protected"], true);
  EXPECT_EQ(r.meta["note"].get<std::string>().rfind("OCR/text would be damaged (page 1", 0), 0u);
}

// Rotate and unlock skip the page-by-page text extraction only while every page draws what it drew:
// a result whose content lost the text is still refused, one with the same content passes as made.
TEST(Dispatch, ToolsThatLeaveContentAloneAreStillCheckedWhenContentChanged) {
  Bytes in = fx::PdfBuilder().text_page({"A long line of court text", "and another line of it"}).build();
  Bytes damaged = fx::text_pdf({"A"});
  // The good output is the input with page 0 given a Rotate of 90 and saved again, so its text is
  // the same though the page turns.
  fz::Doc turned = open_pdf(in);
  pdf_document* p = turned.pdf();
  fz::call([&] { pdf_dict_put_int(fz::ctx(), pdf_lookup_page_obj(fz::ctx(), p, 0), PDF_NAME(Rotate), 90); });
  Bytes rotated = save_pdf_pages(turned);
  for (const char* tool : {"rotate", "unlock"}) {
    HandlerTable bad = {{tool, fixed(one("in_out.pdf", damaged))}};
    ToolOptions o;
    // For both tools the shrunk result throws runtime_error, while the rotated copy passes and
    // comes back byte for byte.
    EXPECT_THROW(process_tool(bad, tool, {in}, {"in.pdf"}, o), std::runtime_error) << tool;
    HandlerTable good = {{tool, fixed(one("in_out.pdf", rotated))}};
    ToolResult r = process_tool(good, tool, {in}, {"in.pdf"}, o);
    EXPECT_EQ(r.outputs[0].second, rotated) << tool;
  }
}

TEST(Dispatch, OnlyPdfNamedOutputsAreCheckedAndCheckErrorsNeverFailTheTool) {
  Bytes in = fx::PdfBuilder().text_page({"Plenty of text on this page to lose"}).build();
  Bytes damaged = fx::text_pdf({"P"});
  FileMap outs;
  // Report.PDF shows the pdf test ignores case; report.pdf.txt shows that only the last extension
  // counts.
  outs.put("Report.PDF", damaged);
  outs.put("report.pdf.txt", damaged);
  HandlerTable table = {{"crop", fixed(outs)}};
  ToolOptions o;
  // The throw comes from Report.PDF; the later run with only the .txt output shows those damaged
  // bytes pass through unchecked.
  EXPECT_THROW(process_tool(table, "crop", {in}, {"in.pdf"}, o), std::runtime_error);
  FileMap txt_only;
  txt_only.put("report.pdf.txt", damaged);
  HandlerTable text_table = {{"crop", fixed(txt_only)}};
  ToolResult t = process_tool(text_table, "crop", {in}, {"in.pdf"}, o);
  EXPECT_EQ(t.outputs[0].second, damaged);

  // an output that is no PDF: the check cannot open it, the handler's bytes stand
  HandlerTable broken = {{"crop", fixed(one("x.pdf", "not a pdf"))}};
  ToolResult b = process_tool(broken, "crop", {in}, {"in.pdf"}, o);
  EXPECT_EQ(b.outputs[0].second, "not a pdf");
}

TEST(Dispatch, MultiPartResults) {
  FileMap single = one("a_page_1.pdf", "1");
  // One part keeps its own name. Two or more are packed into one archive named from the stem and
  // the label, whose bytes begin with the zip signature PK.
  EXPECT_EQ(multi_part_result(single, {"a.pdf"}, "pages")[0].first, "a_page_1.pdf");
  FileMap two = single;
  two.put("a_page_2.pdf", "2");
  FileMap zipped = multi_part_result(two, {"a.pdf"}, "pages");
  ASSERT_EQ(zipped.size(), 1u);
  EXPECT_EQ(zipped[0].first, "a_pages.zip");
  EXPECT_EQ(zipped[0].second.rfind("PK", 0), 0u);
  // require_inputs throws when fewer files are given than the count the tool needs, and passes
  // when the count is met.
  EXPECT_THROW(require_inputs({"x"}, 2, "Compare PDF"), std::invalid_argument);
  EXPECT_NO_THROW(require_inputs({"x"}, 1, "Rotate PDF"));
}
