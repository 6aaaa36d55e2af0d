// What the dispatcher promises around every handler: a failure in a library's own words is told by
// the file's name with what to try, and a result that is empty, has no pages or is no valid PDF is
// never handed on as done.
#include "services/tools/whole_results.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <new>

#include "services/core/files.h"
#include "services/core/zip.h"
#include "services/fz/fz.h"
#include "services/tools/processor.h"
#include "services/tools/tools_registry.h"
#include "tests/support/convert_fixtures.h"
#include "tests/support/damaged_fixtures.h"
#include "tests/support/fixtures.h"
#include "tests/support/whole_fixtures.h"

using namespace vellora;
namespace fx = vellora::fixtures;

namespace {

// Builds a handler that ignores its inputs and options and returns one output, named name and
// holding data, so a test can hand the dispatcher any result it wants checked.
ToolHandler fixed(const std::string& name, const Bytes& data) {
  return [name, data](const std::vector<Bytes>&, const std::vector<std::string>&, ToolOptions&) {
    ToolResult r;
    r.outputs.put(name, data);
    return r;
  };
}

// Runs tool through process_tool with the one input shown under the name "Client Brief.pdf". It
// returns the exception text, or an empty string when the call returns normally, so an empty
// string means the result was accepted.
std::string failure_of(const HandlerTable& table, const std::string& tool, const Bytes& in) {
  ToolOptions o;
  try {
    process_tool(table, tool, {in}, {"Client Brief.pdf"}, o);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

}  // namespace

// Each case throws what a library might throw inside a handler. The dispatcher must replace it
// with a message that starts with the tool's shown name and the file name, gives the plain cause
// and says nothing was written.
TEST(WholeResults, LibraryFailuresAreToldByTheFileNameWithWhatToTry) {
  struct Case {
    const char* label;
    std::function<void()> fail;
    const char* says;  // the plain words for what went wrong
  } cases[] = {
      {"MuPDF", [] { throw fz::PdfError("no objects found"); }, "damaged"},
      {"MuPDF rethrown", [] { throw std::runtime_error("cannot tell in file"); }, "damaged"},
      {"MuPDF dictionary", [] { throw std::runtime_error("invalid key in dict"); }, "damaged"},
      {"allocation", [] { throw std::bad_alloc(); }, "more memory"},
      {"MuPDF allocation", [] { throw fz::PdfError("malloc of 30000000000 bytes failed"); }, "more memory"},
      {"render", [] { throw fz::RenderTooLarge({0, 0, 100000, 100000}, 150); }, "too large"},
  };
  Bytes in = fx::text_pdf({"one page"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto fail = c.fail;
    // The explicit ToolResult return type lets the lambda end in return {} after a call that
    // always throws.
    HandlerTable t = {{"rotate", [fail](const std::vector<Bytes>&, const std::vector<std::string>&, ToolOptions&)
                                     -> ToolResult {
                         fail();
                         return {};
                       }}};
    std::string m = failure_of(t, "rotate", in);
    // rfind with position 0 only matches at the start, so this checks that the message begins with
    // these words.
    EXPECT_EQ(m.rfind("Rotate PDF could not finish \"Client Brief.pdf\"", 0), 0u) << m;
    EXPECT_NE(m.find(c.says), std::string::npos) << m;
    EXPECT_NE(m.find("Nothing was written."), std::string::npos) << m;
    // Raw library wording, such as the bad_alloc name or the "malloc of" size text, must not reach
    // the user.
    for (const char* raw : {"bad_alloc", "malloc of"}) EXPECT_EQ(m.find(raw), std::string::npos) << m;
  }
  // The program's own messages already name the file and pass as they are.
  HandlerTable own = {{"rotate", [](const std::vector<Bytes>&, const std::vector<std::string>&, ToolOptions&)
                                     -> ToolResult { throw std::runtime_error("\"Client Brief.pdf\" is fine"); }}};
  // A message that already carries the quoted file name is passed on unchanged, with no prefix.
  EXPECT_EQ(failure_of(own, "rotate", in), "\"Client Brief.pdf\" is fine");
}

// In each case the handler returns one bad output, and the dispatcher must refuse it by the
// input's name with the reason instead of saving it.
TEST(WholeResults, EmptyPagelessOrInvalidResultsAreNeverSaved) {
  Bytes in = fx::text_pdf({"one page"});
  Bytes no_pages = fx::damaged_input("no_pages").data;
  struct Case {
    const char* name;
    Bytes data;
    const char* why;
  } cases[] = {
      {"brief_rotated.pdf", "", "came out empty"},
      {"brief_rotated.pdf", no_pages, "has no pages"},
      {"brief_rotated.pdf", "not a pdf at all", "could not be read back"},
      {"brief_rotated.pdf", fx::damaged_input("lying_count").data, "not a valid PDF"},
      {"brief_images.zip", write_zip(FileMap{}), "came out empty"},
      {"brief_page_1.png", "", "came out empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + std::string(" ") + c.why);
    // The output's own name and extension (.pdf, .zip, .png) decide which checks apply; a zip with
    // no members counts as empty, like a zero-byte file.
    HandlerTable t = {{"rotate", fixed(c.name, c.data)}};
    std::string m = failure_of(t, "rotate", in);
    EXPECT_NE(m.find("\"Client Brief.pdf\""), std::string::npos) << m;
    EXPECT_NE(m.find(c.why), std::string::npos) << m;
    EXPECT_NE(m.find("Nothing was written."), std::string::npos) << m;
  }
  // A sound result passes.
  HandlerTable good = {{"rotate", fixed("brief_rotated.pdf", fx::text_pdf({"one page"}))}};
  // An empty string from failure_of means the dispatcher accepted this result.
  EXPECT_EQ(failure_of(good, "rotate", in), "");
}

// Inputs that are not PDFs at all are stopped before any handler runs, repair included, with one
// fixed message built from the file name and the cause.
TEST(WholeResults, InputsThatAreNoPdfAreRefusedByEveryToolRepairIncluded) {
  struct Case {
    const char* label;
    const char* says;
  } cases[] = {{"empty", "the file is empty (0 bytes)"}, {"png", "it is a picture, not a PDF"}};
  for (const auto& c : cases)
    for (const char* tool : {"compress", "repair", "rotate", "pdf_to_image"}) {
      SCOPED_TRACE(std::string(c.label) + " " + tool);
      fx::DamagedInput in = fx::damaged_input(c.label);
      try {
        // refuse_unusable_inputs is called directly, so only its own checks are tested here.
        refuse_unusable_inputs(tool, {in.data}, {in.file_name});
        ADD_FAILURE() << "not refused";
      } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot open \"" + in.file_name + "\": " + c.says +
                                             ". Nothing was written. Check that you chose the right file, or get "
                                             "the PDF again from where it came from.");
      }
    }
}

TEST(WholeResults, PagesAreReadAsTheFileHoldsThem) {
  // Each of these opens with a page count other than the three pages it holds.
  for (const char* label : {"flip_root", "flip_count", "lying_count", "tree_loop"}) {
    SCOPED_TRACE(label);
    fx::DamagedInput in = fx::damaged_input(label);
    // For these damaged files it returns a re-read copy of each input, whose page count, structure
    // check and third-page text must match what the file really holds.
    std::vector<Bytes> read = refuse_unusable_inputs("rotate", {in.data}, {in.file_name});
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(fx::page_count(read[0]), 3);
    EXPECT_TRUE(fx::qpdf_check(read[0]).clean) << fx::qpdf_check(read[0]).output;
    // page_text is zero-based, so index 2 is the third page; find returning 0 means that page's
    // text starts with these words.
    EXPECT_EQ(fx::page_text(read[0], 2).find("Damaged corpus page 3"), 0u);
  }
  // A sound file is read as it is, without a copy.
  EXPECT_TRUE(refuse_unusable_inputs("rotate", {fx::corpus_pdf()}, {"a.pdf"}).empty());
}

// Member names built from climbing paths keep only their last part, whether the separator is / or
// \. A repeated name gets a "2_" prefix, so the second evil_1.png becomes 2_evil_1.png.
TEST(WholeResults, ZipMembersCarryFileNamesOnly) {
  FileMap parts;
  parts.put("../../../../tmp/evil_1.png", "1");
  parts.put("..\\..\\evil_2.png", "2");
  parts.put("/etc/evil_1.png", "3");
  // The parts are packed into one archive, so the result has a single entry.
  FileMap out = multi_part_result(parts, {"brief.pdf"}, "images");
  ASSERT_EQ(out.size(), 1u);
  FileMap members = fx::read_zip(out[0].second);
  std::vector<std::string> names;
  for (const auto& [name, data] : members) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"evil_1.png", "evil_2.png", "2_evil_1.png"}));
  // The archive writer itself refuses a member that climbs out of its folder.
  FileMap climbing;
  climbing.put("word/../../x.xml", "x");
  // The zip writer throws on a member path that climbs above its root, even when the path starts
  // inside a folder.
  EXPECT_THROW(write_zip(climbing), std::runtime_error);
}

// A prefix that climbs out of the output folder, typed as the user types it: the parts land in the
// output folder, inside their archive, under their own names.
TEST(WholeResults, AClimbingPrefixLeavesNothingOutsideTheOutputFolder) {
  // Input and output sit in separate folders under the temporary one, so any file written outside
  // out shows up in the scan below.
  fx::TempDir tmp;
  std::filesystem::path input = tmp.path() / "in" / "Bundle.pdf";
  write_file_bytes(input, fx::corpus_pdf());
  std::filesystem::path out = tmp.path() / "a" / "b" / "out";
  // "1, 2-3" names two ranges, expected as a two-member zip, and "2" names one page, expected as
  // one PDF; that is why exactly two files are expected.
  for (const char* ranges : {"1, 2-3", "2"}) {
    SCOPED_TRACE(ranges);
    ToolOptions o;
    o.values = Value{{"ranges", ranges}, {"prefix", "../../../evil"}};
    run_tool({input}, out, "extract_pages", o);
  }
  std::vector<std::string> written;
  for (const auto& e : std::filesystem::recursive_directory_iterator(tmp.path()))
    if (e.is_regular_file() && e.path() != input) written.push_back(std::filesystem::relative(e.path(), out).string());
  std::sort(written.begin(), written.end());
  ASSERT_EQ(written.size(), 2u);
  for (const auto& w : written) EXPECT_EQ(w.find(".."), std::string::npos) << w;
  for (const auto& w : written)
    if (w.size() > 4 && w.substr(w.size() - 4) == ".zip") {
      FileMap members = fx::read_zip(read_file_bytes(out / w));
      EXPECT_EQ(members.size(), 2u);
      for (const auto& [name, data] : members) {
        // Members must be bare names, with no folder separator and no parent step, and each must
        // still be a PDF with pages.
        EXPECT_EQ(name.find('/'), std::string::npos) << name;
        EXPECT_EQ(name.find(".."), std::string::npos) << name;
        EXPECT_GT(fx::page_count(data), 0) << name;
      }
    }
}
