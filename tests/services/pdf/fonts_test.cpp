/*
 * Tests the font resolver, which maps a family name and bold and italic flags to a font name and,
 * when the styled file exists in the fonts folder, to the path of that file for embedding.
 * resolve_font_in takes the folder as an argument, while resolve_font finds it through
 * WINDOWS_FONTS, which follows the WINDIR environment variable. When the styled file is missing or
 * the family is unknown, the resolver returns a built-in name and no file.
 */
#include "services/pdf/fonts_internal.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/fixtures.h"

namespace vellora {
namespace {

namespace fs = std::filesystem;

// A Windows-like fonts folder holding some of the files, made of real TrueType fonts.
struct FontsFolder {
  fixtures::TempDir tmp;
  fs::path dir = tmp.path() / "Fonts";
  // Each name is a copy of the same Liberation Sans file, because only the path the resolver picks
  // is checked.
  explicit FontsFolder(const std::vector<std::string>& names) {
    fs::create_directories(dir);
    for (const auto& n : names)
      fs::copy_file("/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf", dir / n);
  }
};

TEST(Fonts, ResolvesBuiltinsFilesAndFallbacks) {
  FontsFolder folder({"arialbd.ttf", "tahoma.ttf", "timesbi.ttf", "couri.ttf"});
  struct Case {
    std::string family;
    bool bold, italic;
    std::string name;
    std::string file;  // empty: no file
  };
  // The folder holds arialbd, tahoma, timesbi and couri. Helvetica looks for arial files, so bold
  // finds arialbd; a style whose file is absent falls back to a built-in styled name, and times
  // with no file falls back to helv.
  std::vector<Case> cases = {
      {"Helvetica", false, false, "helv", ""},
      {"helvetica", true, false, "embed_helvetica_bold", "arialbd.ttf"},
      {"helvetica", false, true, "helv-oblique", ""},  // ariali.ttf missing
      {"helvetica", true, true, "helv-boldoblique", ""},
      {"courier", false, true, "embed_courier_italic", "couri.ttf"},
      {"courier", true, false, "cour-bold", ""},
      {"", false, false, "helv", ""},
      {"Times New Roman", true, false, "helv", ""},  // times_new_roman is no family
      {"times", true, true, "embed_times_bold_italic", "timesbi.ttf"},
      {"times", false, false, "helv", ""},  // times.ttf missing
      {"Tahoma", false, true, "embed_tahoma_italic", "tahoma.ttf"},
      {"arial", true, false, "embed_arial_bold", "arialbd.ttf"},
      {"comic sans", false, false, "helv", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.family + (c.bold ? " bold" : "") + (c.italic ? " italic" : ""));
    ResolvedFont r = resolve_font_in(folder.dir, c.family, c.bold, c.italic);
    EXPECT_EQ(r.name, c.name);
    if (c.file.empty()) {
      EXPECT_FALSE(r.file.has_value());
    } else {
      ASSERT_TRUE(r.file.has_value());
      EXPECT_EQ(fs::path(*r.file), folder.dir / c.file);
    }
  }
}

TEST(Fonts, NoFontsFolderGivesBuiltinNames) {
  fixtures::TempDir tmp;
  // With no folder, every helvetica style gets the name BUILTIN lists for it, and an unknown
  // family gets plain helv.
  for (auto [bold, italic] : {std::pair{false, false}, {true, false}, {false, true}, {true, true}}) {
    EXPECT_EQ(resolve_font_in(tmp.path() / "missing", "helvetica", bold, italic).name,
              BUILTIN().at("helvetica").at(_style_key(bold, italic)));
    EXPECT_EQ(resolve_font_in(tmp.path() / "missing", "calibri", bold, italic).name, "helv");
  }
}

TEST(Fonts, WindirDecidesTheFolder) {
  FontsFolder folder({"georgiab.ttf"});
  // WINDIR names the parent folder, and the fonts folder is its Fonts subfolder.
  setenv("WINDIR", folder.tmp.path().c_str(), 1);
  EXPECT_EQ(WINDOWS_FONTS(), folder.dir);
  ResolvedFont r = resolve_font("georgia", true, false);
  EXPECT_EQ(r.name, "embed_georgia_bold");
  ASSERT_TRUE(r.file);
  EXPECT_TRUE(fs::exists(*r.file));
}

}  // namespace
}  // namespace vellora
