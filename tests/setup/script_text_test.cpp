/*
 * Checks the text helpers that setup uses to build PowerShell literals, cmd-safe strings, encoded
 * PowerShell commands and SHA-256 digests against fixed expected values. It also covers the
 * install-folder and name checks and the path-joining helpers. The table-driven tests stream the
 * failing input with each assertion, so a failing case names itself.
 */
#include "setup/script_text.h"

#include <gtest/gtest.h>

#include "setup/sha256.h"

namespace vellora::setup {
namespace {

// Besides the ASCII apostrophe, each typographic single quote is doubled too, because PowerShell
// ends a single-quoted string on any of them; $ and backticks need no escaping inside such a
// literal.
TEST(PowerShellLiteral, DoublesEveryCharacterPowerShellReadsAsAQuote) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"C:\\Users\\O'Brien", "'C:\\Users\\O''Brien'"},
      {"a\u2018b", "'a\u2018\u2018b'"},
      {"a\u2019b", "'a\u2019\u2019b'"},
      {"\u201Ax\u201B", "'\u201A\u201Ax\u201B\u201B'"},
      {"$env:TEMP `whoami`", "'$env:TEMP `whoami`'"},
      {"caf\u00e9 \u2026", "'caf\u00e9 \u2026'"},  // other characters pass unchanged
      {"", "''"},
  };
  for (const auto& c : cases) EXPECT_EQ(ps_literal(c.in), c.out) << c.in;
}

TEST(CmdText, PercentSignsNeverExpandInABatchFile) {
  // cmd_quoted wraps the text in double quotes and doubles each percent sign; cmd_text also
  // escapes & with a caret.
  EXPECT_EQ(cmd_quoted("C:\\sandbox\\%USERNAME%"), "\"C:\\sandbox\\%%USERNAME%%\"");
  EXPECT_EQ(cmd_text("A & B 100%"), "A ^& B 100%%");
}

TEST(InstallFolderCheck, RefusesFoldersAScriptCouldReadAsAnotherFolder) {
  struct Case {
    std::string dir;
    bool ok;
  } cases[] = {
      {"C:\\Users\\ana\\AppData\\Local\\Programs\\VelloraPDFSolution", true},
      {"D:\\sandbox\\%USERNAME%", false},  // cmd would expand it when starting the uninstaller
      {"C:\\Users\\O'Brien\\Apps $x", true},
      {"\\\\server\\share\\apps", true},
      {"Programs\\Vellora", false},
      {"\\Programs", false},
      {"C:\\a\\..\\Windows", false},
      {"C:\\a\\.\\b", false},
      {"C:\\a\"b", false},
      {"C:\\a|b", false},
      {"C:\\a\nb", false},
      {"C:/Users/ana", false},
      {"C:\\a:b", false},
      {"", false},
  };
  for (const auto& c : cases) {
    if (c.ok)
      EXPECT_NO_THROW(check_install_dir(OsKind::Windows, c.dir)) << c.dir;
    else
      EXPECT_THROW(check_install_dir(OsKind::Windows, c.dir), std::runtime_error) << c.dir;
  }
  // On other systems an absolute path passes and a relative one is refused.
  EXPECT_NO_THROW(check_install_dir(OsKind::Other, "/home/ana/.local/share/VelloraPDFSolution"));
  EXPECT_THROW(check_install_dir(OsKind::Other, "relative/dir"), std::runtime_error);
}

TEST(PathNames, AnEmptyOrClimbingNameCannotBecomeAFolder) {
  // A name that merely contains two dots, like x..y, is refused as well as the bare parent name.
  for (std::string bad : {"", ".", "..", "a\\b", "a/b", "C:", "x..y"})
    EXPECT_THROW(check_path_name("shortcut name", bad), std::runtime_error) << bad;
  EXPECT_NO_THROW(check_path_name("shortcut name", "Vellora PDF Solution"));
}

TEST(PathJoin, JoinsWindowsPathsWithOneBackslash) {
  EXPECT_EQ(path_join(OsKind::Windows, "C:\\a", "b.exe"), "C:\\a\\b.exe");
  EXPECT_EQ(path_join(OsKind::Windows, "C:\\a\\", "b.exe"), "C:\\a\\b.exe");
  // A leading backslash on the second part is not doubled, and a drive root keeps its single
  // backslash.
  EXPECT_EQ(path_join(OsKind::Windows, "C:\\", "\\b"), "C:\\b");
  EXPECT_EQ(path_join(OsKind::Other, "/tmp", "b"), "/tmp/b");
  EXPECT_EQ(path_name("C:\\a\\b.exe"), "b.exe");
  EXPECT_EQ(path_parent("C:\\a\\b.exe"), "C:\\a");
  // The parent of a file at a drive root is the root together with its backslash.
  EXPECT_EQ(path_parent("C:\\b.exe"), "C:\\");
}

TEST(EncodedCommand, IsUtf16LittleEndianInBase64) {
  EXPECT_EQ(encode_powershell_command("dir"), "ZABpAHIA");
  EXPECT_EQ(encode_powershell_command("a"), "YQA=");
  // é is one UTF-16 unit (E9 00); ‘ is 18 20.
  EXPECT_EQ(encode_powershell_command("\u00e9\u2018"), "6QAYIA==");
}

TEST(Sha256, MatchesTheStandardVectors) {
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // A million bytes spans many 64-byte blocks, so this exercises the multi-block path.
  std::string million(1000000, 'a');
  EXPECT_EQ(sha256_hex(million), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

}  // namespace
}  // namespace vellora::setup
