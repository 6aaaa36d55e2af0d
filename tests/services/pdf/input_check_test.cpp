#include "services/pdf/input_check.h"

#include <gtest/gtest.h>

#include "tests/support/damaged_fixtures.h"
#include "tests/support/fixtures.h"
#include "tests/support/whole_fixtures.h"

using namespace vellora;
namespace fx = vellora::fixtures;

namespace {

std::string describe(const PdfInputState& s) {
  return "opens " + std::to_string(s.opens) + " password " + std::to_string(s.needs_password) + " encrypted " +
         std::to_string(s.encrypted) + " repaired " + std::to_string(s.repaired) + " declared " +
         std::to_string(s.declared_pages) + " readable " + std::to_string(s.readable_pages) + " lost " +
         std::to_string(s.lost_pages) + " no content " + std::to_string(s.missing_content_pages) + " loop " +
         std::to_string(s.tree_loop) + " repair finds " + std::to_string(s.repaired_pages);
}

}  // namespace

// Examining the document an operation already opened must say exactly what examining the bytes says,
// for every damaged file of the corpus, and must leave the document as it was opened (a forced repair
// belongs to the examination's own copy).
TEST(InputCheck, OpenDocumentIsExaminedAsItsBytesAre) {
  std::vector<std::pair<std::string, Bytes>> inputs = {
      {"sound", fx::text_pdf({"One", "Two"})},
      {"restricted", fx::restricted_pdf(fx::text_pdf({"Locked"}), fx::Crypt::AES256)},
  };
  for (const auto& label : fx::damaged_input_labels()) inputs.push_back({label, fx::damaged_input(label).data});
  int compared = 0;
  for (const auto& [label, data] : inputs) {
    fz::Doc doc;
    try {
      doc = open_pdf_in_place(data);
    } catch (const std::exception&) {
      continue;  // nothing is opened, nothing is examined in place
    }
    int pages_before = doc.page_count();
    EXPECT_EQ(describe(examine_open_pdf(doc, data)), describe(examine_pdf_input(data))) << label;
    EXPECT_EQ(doc.page_count(), pages_before) << label;
    ++compared;
  }
  EXPECT_GE(compared, 6);
}

// A state found once stands only for the very bytes it was found for, and only while it is held.
TEST(InputCheck, ExaminedStateHoldsOnlyForTheSameBytesWhileHeld) {
  std::vector<Bytes> files = {fx::text_pdf({"One", "Two", "Three"}), fx::text_pdf({"Other"})};
  PdfInputState told = examine_pdf_input(files[0]);
  ASSERT_EQ(told.readable_pages, 3);
  told.readable_pages = 99;  // marked, so a vouched answer can be told from a fresh one
  Bytes copy = files[0];
  {
    ExaminedInputs held(files, {told, std::nullopt});
    EXPECT_EQ(examine_pdf_input(files[0]).readable_pages, 99);
    EXPECT_EQ(examine_pdf_input(copy).readable_pages, 3) << "another string with the same bytes";
    EXPECT_FALSE(examined_input(files[1]).has_value()) << "an input without a state";
    {
      std::vector<Bytes> inner = {fx::text_pdf({"Inner"})};
      ExaminedInputs nested(inner, {examine_pdf_input(inner[0])});
      EXPECT_EQ(examine_pdf_input(files[0]).readable_pages, 99);
    }
    EXPECT_EQ(examine_pdf_input(files[0]).readable_pages, 99);
    files[0] += "\n%% appended";
    EXPECT_FALSE(examined_input(files[0]).has_value()) << "the bytes changed";
  }
  files[0] = copy;
  EXPECT_EQ(examine_pdf_input(files[0]).readable_pages, 3);
  EXPECT_FALSE(examined_input(files[0]).has_value());
}
