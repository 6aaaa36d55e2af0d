/*
 * Checks the file URL built for the office profile and the order of the conversion arguments.
 */
#include "platform/word_automation.h"

#include <gtest/gtest.h>

namespace vellora::platform {
namespace {

TEST(SofficeCommand, ProfileAddressIsAnEscapedFileUrl) {
  // Space, # and each UTF-8 byte of é are percent-encoded; letters, digits and -_.~ stay as they
  // are.
  EXPECT_EQ(file_url("/tmp/a b/Résumé#1/profile"), "file:///tmp/a%20b/R%C3%A9sum%C3%A9%231/profile");
  EXPECT_EQ(file_url("/plain/path-1_2.x~"), "file:///plain/path-1_2.x~");
}

TEST(SofficeCommand, ArgumentsInTheirOrder) {
  auto cmd = soffice_convert_command("/w/input.pptx", "/w", "/w/profile");
  std::vector<std::string> expected = {"soffice",       "-env:UserInstallation=file:///w/profile",
                                       "--headless",    "--convert-to",
                                       "pdf",           "--outdir",
                                       "/w",            "/w/input.pptx"};
  EXPECT_EQ(cmd, expected);
  // A fourth argument replaces the target format at index 4.
  EXPECT_EQ(soffice_convert_command("/w/a.fodp", "/w", "/w/p", "pptx")[4], "pptx");
}

}  // namespace
}  // namespace vellora::platform
