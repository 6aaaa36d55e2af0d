// Every tool that takes one PDF, run as the user runs it on documents made by other programs: a file
// locked with a password, files protected with owner permissions (three handlers), a LaTeX-style nested
// page tree and a download cut off midway. Each run gives whole documents a reader opens, or fails
// with a message that names the file and says what to do, and writes nothing.
#include <gtest/gtest.h>

#include "services/core/files.h"
#include "services/core/types.h"
#include "services/fz/fz.h"
#include "services/pdf/document_io.h"
#include "services/tools/processor.h"
#include "services/tools/tools_registry.h"
#include "tests/support/convert_fixtures.h"
#include "tests/support/fixtures.h"
#include "tests/support/organize_fixtures.h"
#include "tests/support/whole_fixtures.h"
#include "services/core/text.h"

using namespace vellora;
namespace fx = vellora::fixtures;
namespace fs = std::filesystem;

namespace {

enum class Kind { LOCKED, RESTRICTED, NESTED, TRUNCATED };

struct Fixture {
  std::string label;
  std::string file_name;
  Kind kind;
  Bytes data;
};

Bytes plain_pages() {
  fx::PdfBuilder b;
  for (int i = 1; i <= 3; ++i)
    b.text_page({"Restricted page " + std::to_string(i) + " holds the words of the filing",
                 "and a second line of words on page " + std::to_string(i)});
  b.outline({{1, "First", 1}, {2, "Second", 2}, {1, "Third", 3}});
  return b.build();
}

Fixture make_fixture(const std::string& label) {
  if (label == "locked") {
    // A user password is needed to read it at all.
    return {label, "Sealed Brief.pdf", Kind::LOCKED, fx::password_pdf("s3cret")};
  }
  if (label == "aes256") return {label, "Order AES256.pdf", Kind::RESTRICTED, fx::restricted_pdf(plain_pages(), fx::Crypt::AES256)};
  if (label == "aes128") return {label, "Order AES128.pdf", Kind::RESTRICTED, fx::restricted_pdf(plain_pages(), fx::Crypt::AES128)};
  if (label == "rc4") return {label, "Order RC4.pdf", Kind::RESTRICTED, fx::restricted_pdf(plain_pages(), fx::Crypt::RC4)};
  if (label == "nested") {
    Outline toc = {{1, "Part one", 1}, {2, "Chapter", 2}, {1, "Part two", 8}};
    return {label, "Manual.pdf", Kind::NESTED, fx::nested_tree_pdf(14, 6, toc)};
  }
  if (label == "cut_early") {
    // Cut before any page: what is left cannot be opened at all.
    return {label, "Early Cut.pdf", Kind::TRUNCATED, fx::nested_tree_pdf(14, 6).substr(0, 300)};
  }
  return {label, "Download.pdf", Kind::TRUNCATED, fx::truncated_pdf(fx::nested_tree_pdf(14, 6))};
}

size_t files_under(const fs::path& dir) {
  if (!fs::exists(dir)) return 0;
  size_t n = 0;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) ++n;
  return n;
}

// The checks a reader makes of one PDF result.
void expect_whole_pdf(const std::string& where, const Bytes& pdf, const Fixture& in, const std::string& tool) {
  SCOPED_TRACE(where);
  if (tool == "protect") {
    // Readable with the new password only, and sound when read with it.
    fx::QpdfCheck check = fx::qpdf_check(pdf, "newpass");
    EXPECT_TRUE(check.clean) << check.output;
    EXPECT_NE(fx::qpdf_encryption(pdf, "newpass").find("R = 6"), std::string::npos);
    return;
  }
  fx::QpdfCheck check = fx::qpdf_check(pdf);
  EXPECT_TRUE(check.clean) << check.output;
  fz::Doc doc;
  ASSERT_NO_THROW(doc = open_pdf(pdf));
  ASSERT_GT(doc.page_count(), 0);
  EXPECT_EQ(fx::unrenderable_pages(pdf), std::vector<int>{});
  // The text is still there to read, search and copy (redaction takes out only its term).
  std::string all;
  for (const auto& t : fx::page_texts(pdf)) all += t;
  EXPECT_NE(all.find(in.kind == Kind::NESTED ? "Nested page" : "Restricted page"), std::string::npos) << all;
  if (in.kind == Kind::RESTRICTED) {
    // Protection kept: same handler, revision and permissions, still openable without a password.
    if (tool == "unlock") {
      EXPECT_EQ(fx::qpdf_encryption(pdf).find("R ="), std::string::npos);
    } else if (tool != "protect") {
      EXPECT_EQ(fx::qpdf_encryption(pdf), fx::qpdf_encryption(in.data));
    }
  }
}

class WholeDocuments : public ::testing::TestWithParam<const char*> {};

}  // namespace

TEST_P(WholeDocuments, EveryOneInputToolGivesAWholeDocumentOrRefusesByName) {
  Fixture in = make_fixture(GetParam());
  fx::TempDir tmp;
  fs::path input = tmp.path() / "in" / in.file_name;
  write_file_bytes(input, in.data);
  for (const auto& run : fx::one_pdf_tool_runs()) {
    std::string tool = run.tool;
    SCOPED_TRACE(tool + " on " + in.label);
    fs::path out = tmp.path() / ("out_" + tool);
    ToolOptions opts;
    opts.values = Value::parse(run.options);
    std::string error;
    try {
      run_tool({input}, out, tool, opts);
    } catch (const std::exception& e) {
      error = e.what();
    }
    // Which outcome each kind of input must have.
    bool must_refuse = (in.kind == Kind::LOCKED && tool != "unlock") || (in.kind == Kind::TRUNCATED && tool != "repair");
    bool may_refuse = in.kind == Kind::TRUNCATED && tool == "repair";
    if (!error.empty()) {
      EXPECT_TRUE(must_refuse || may_refuse) << "failed: " << error;
      EXPECT_NE(error.find(in.file_name), std::string::npos) << error;
      EXPECT_EQ(files_under(out), 0u) << error;
      if (in.kind == Kind::LOCKED) {
        EXPECT_NE(error.find("Unlock PDF"), std::string::npos) << error;
      }
      continue;
    }
    ASSERT_FALSE(must_refuse) << "ran instead of refusing";
    ASSERT_GT(files_under(out), 0u);
    for (const auto& entry : fs::directory_iterator(out)) {
      std::string name = entry.path().filename().string();
      Bytes data = read_file_bytes(entry.path());
      std::string ext = text::to_lower_ascii(entry.path().extension().string());
      if (ext == ".pdf") {
        if (in.kind == Kind::TRUNCATED || in.kind == Kind::LOCKED) {
          // what repair recovered of a cut-off file, or what unlock opened: a whole document
          EXPECT_TRUE(fx::qpdf_check(data).clean) << name;
          EXPECT_EQ(fx::unrenderable_pages(data), std::vector<int>{}) << name;
        } else {
          expect_whole_pdf(name, data, in, tool);
        }
      } else if (ext == ".zip") {
        FileMap parts = fx::read_zip(data);
        EXPECT_FALSE(parts.empty()) << name;
        for (const auto& [part, bytes] : parts) {
          if (part.size() > 4 && part.substr(part.size() - 4) == ".pdf") {
            expect_whole_pdf(name + "/" + part, bytes, in, tool);
          } else {
            EXPECT_GT(fx::decode_picture(bytes).width, 0) << part;
          }
        }
      } else if (ext == ".png") {
        EXPECT_GT(fx::decode_picture(data).width, 0) << name;
      } else {
        // Word documents and reports
        EXPECT_GT(data.size(), 100u) << name;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Inputs, WholeDocuments,
                         ::testing::Values("locked", "aes256", "aes128", "rc4", "nested", "truncated", "cut_early"),
                         [](const auto& info) { return std::string(info.param); });

TEST(WholeDocuments, TwoInputToolsRefuseALockedOrCutOffFileByName) {
  fx::TempDir tmp;
  fs::path good = tmp.path() / "in" / "Good.pdf";
  fs::path locked = tmp.path() / "in" / "Locked.pdf";
  fs::path cut = tmp.path() / "in" / "Cut.pdf";
  write_file_bytes(good, fx::numbered_pdf(3));
  write_file_bytes(locked, fx::password_pdf("s3cret"));
  write_file_bytes(cut, fx::truncated_pdf(fx::nested_tree_pdf(14, 6)));
  struct Case {
    const char* tool;
    fs::path second;
    const char* named;
  } cases[] = {{"merge", locked, "Locked.pdf"}, {"merge", cut, "Cut.pdf"},
               {"compare", locked, "Locked.pdf"}, {"compare", cut, "Cut.pdf"},
               {"manage_pages", cut, "Cut.pdf"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.tool) + " with " + c.named);
    fs::path out = tmp.path() / "out";
    ToolOptions opts;
    if (std::string(c.tool) == "manage_pages") opts.values = Value{{"mode", "insert"}, {"position", "end"}};
    try {
      run_tool({good, c.second}, out, c.tool, opts);
      ADD_FAILURE() << "ran instead of refusing";
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find(c.named), std::string::npos) << e.what();
    }
    EXPECT_EQ(files_under(out), 0u);
  }
}

TEST(WholeDocuments, CropFramesThePageAndKeepsTheTextItShows) {
  // A 100-point top margin (the largest the catalogue allows) takes the heading out of view; the body text stays and is what counts.
  fx::TempDir tmp;
  Bytes in = fx::placed_text_pdf({{72, 740, "HEADING ABOVE THE CROP LINE WITH MANY WORDS IN IT TO LOSE"},
                                  {72, 400, "Body text of the order that stays inside the crop box"},
                                  {72, 380, "and a second line of the body"}});
  fs::path input = tmp.path() / "in" / "Order.pdf";
  write_file_bytes(input, in);
  ToolOptions opts;
  opts.values = Value{{"margin_top", 100}, {"margin_bottom", 0}, {"margin_left", 0}, {"margin_right", 0}};
  run_tool({input}, tmp.path() / "out", "crop", opts);
  Bytes out = read_file_bytes(tmp.path() / "out" / "Order_crop.pdf");
  EXPECT_NE(out, in);
  auto [w, h] = fx::page_size(out, 0);
  EXPECT_NEAR(h, 692, 0.5);
  EXPECT_NEAR(w, 612, 0.5);
  std::string text = fx::page_text(out, 0);
  EXPECT_NE(text.find("Body text of the order"), std::string::npos) << text;
  EXPECT_EQ(text.find("HEADING"), std::string::npos) << text;
  EXPECT_TRUE(fx::qpdf_check(out).clean);
}

TEST(WholeDocuments, AResultTheTextCheckWithdrawsFailsInsteadOfPassingTheInputOff) {
  // A tool whose result lost the page's text: the input must not come back under the tool's name.
  Bytes in = fx::PdfBuilder().text_page({"A long line of court text", "and another line of it", "and a third"}).build();
  HandlerTable table = {{"watermark", [](const std::vector<Bytes>&, const std::vector<std::string>&, ToolOptions&) {
                           ToolResult r;
                           r.outputs.put("Affidavit_watermarked.pdf", fx::text_pdf({"A"}));
                           return r;
                         }}};
  fx::TempDir tmp;
  fs::path input = tmp.path() / "in" / "Affidavit.pdf";
  write_file_bytes(input, in);
  ToolOptions opts;
  try {
    run_tool({input}, tmp.path() / "out", "watermark", opts, table);
    FAIL() << "reported success";
  } catch (const std::runtime_error& e) {
    std::string msg = e.what();
    EXPECT_NE(msg.find("Add Watermark changed nothing in \"Affidavit.pdf\""), std::string::npos) << msg;
    EXPECT_NE(msg.find("page 1 OCR/text reduced"), std::string::npos) << msg;
    EXPECT_NE(msg.find("Nothing was written"), std::string::npos) << msg;
  }
  EXPECT_EQ(files_under(tmp.path() / "out"), 0u);
}

TEST(WholeDocuments, PagesOutsideTheDocumentAreNamedOrRefused) {
  fx::TempDir tmp;
  fs::path input = tmp.path() / "in" / "Bundle.pdf";
  write_file_bytes(input, fx::numbered_pdf(15));
  ToolOptions extract;
  extract.values = Value{{"ranges", "14-20"}};
  auto lines = run_tool({input}, tmp.path() / "out", "extract_pages", extract);
  std::string log;
  for (const auto& l : lines) log += l + "\n";
  EXPECT_NE(log.find("pages 16-20 are not in this PDF (it has 15 pages); only pages 14-15 were extracted"),
            std::string::npos)
      << log;

  ToolOptions note;
  note.values = Value{{"page", 99}, {"text", "Seen"}, {"x", 72}, {"y", 72}};
  try {
    run_tool({input}, tmp.path() / "out2", "annotate", note);
    FAIL() << "annotated a page the file does not have";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Page 99 is not in \"Bundle.pdf\" (it has 15 pages). Choose a page from 1 to 15.");
  }
  EXPECT_EQ(files_under(tmp.path() / "out2"), 0u);
}
