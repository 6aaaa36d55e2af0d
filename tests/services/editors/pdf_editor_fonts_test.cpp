/*
 * Checks the font helpers that turn a span's font name into something the editor can draw and
 * measure with. These are base-14 short names, font files in the system font folder, and matching
 * a span name against a page font resource. The file also covers PageFontCache, which registers
 * fonts on one page and returns the resource name to draw with. Documents are built with the
 * editor fixtures and opened in memory. The page's Resources/Font dictionary is then read directly
 * to see what the cache registered.
 */
#include "services/editors/pdf_editor_fonts_internal.h"

#include <gtest/gtest.h>

#include "services/fz/fz.h"
#include "services/pdf/document_io.h"
#include "services/editors/pdf_editor.h"
#include "tests/support/editor_fixtures.h"
#include "tests/support/fixtures.h"

using namespace vellora;
namespace fx = vellora::fixtures;

namespace {

// Must run before any lookup, because every system font path expected below lies under
// kWindir/Fonts.
const auto kWindir = fx::install_windows_fonts();

// Builds a two-page document. The first page draws with a base-14 font (HV) and with an embedded
// subset (EM) whose base font name is base_font. The second page draws nothing, which is what the
// cross-page lookup in ResolutionChain exercises.
fz::Doc doc_with_embedded(const std::string& base_font) {
  fx::EditorPdf b;
  b.base14("HV", "Helvetica").subset_ttf("EM", fx::system_ttf("LiberationSerif-Regular.ttf"), "Amount 0123456789",
                                         base_font);
  fx::EditorPageDef p;
  p.runs = {{"EM", "Amount 500", 72, 100, 12, 0}, {"HV", "Plain", 72, 140, 12, 0}};
  b.page(p);
  b.page(fx::EditorPageDef{});
  return open_pdf(b.build());
}

fz::Doc plain_doc() {
  fx::EditorPdf b;
  b.base14("HV", "Helvetica");
  fx::EditorPageDef p;
  p.runs = {{"HV", "Plain", 72, 140, 12, 0}};
  b.page(p);
  return open_pdf(b.build());
}

// Looks up the key in the page's Resources/Font and returns the object number of the entry, the
// number that VfEmb_ resource names carry.
int font_xref(const fz::Doc& doc, int page, const char* key) {
  pdf_document* pdf = doc.pdf();
  return fz::call([&] {
    fz_context* c = fz::ctx();
    return pdf_to_num(c, pdf_dict_gets(c, pdf_dict_getp(c, pdf_lookup_page_obj(c, pdf, page), "Resources/Font"), key));
  });
}

bool page_has_font(const fz::Doc& doc, int page, const std::string& key) {
  pdf_document* pdf = doc.pdf();
  const char* k = key.c_str();
  return fz::call([&] {
    fz_context* c = fz::ctx();
    return pdf_dict_gets(c, pdf_dict_getp(c, pdf_lookup_page_obj(c, pdf, page), "Resources/Font"), k) != nullptr;
  });
}

}  // namespace

// Maps PostScript names, names with spaces and comma-separated styles to a four-letter base-14
// code: two letters of family and two of style. The cases give helv for the plain sans; a name
// outside the three standard families gives nullopt.
TEST(FontNames, StandardFamilies) {
  struct Case {
    const char* name;
    std::optional<std::string> four;
  } cases[] = {
      {"Arial-BoldMT", "hebo"},       {"Courier-Oblique", "coit"},  {"Times-BoldItalic", "tibi"},
      {"TimesNewRomanPSMT", "tiro"},  {"Times New Roman", "tiro"},  {"Tiro", "tiro"},
      {"Courier New Bold", "cobo"},   {"Helvetica", "helv"},        {"Arial,BoldItalic", "hebi"},
      {"CourierNewPS-BoldItalicMT", "cobi"}, {"Calibri", std::nullopt}, {"F1", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(_base14_font_name(c.name), c.four) << c.name;
}

TEST(FontNames, WindowsFontFiles) {
  struct Case {
    const char* name;
    const char* file;  // "" = none
  } cases[] = {
      {"Calibri-Bold", "calibrib.ttf"},
      {"Calibri,Bold", "calibri.ttf"},  // the longest contained table name is "Calibri"
      {"Mangal", "mangal.ttf"},
      {"NirmalaUI", "nirmala.ttf"},
      {"Cambria", "cambria.ttc"},
      {"Georgia", "georgia.ttc"},       // no georgia.ttf in the folder: the .ttc form
      {"TimesNewRomanPSMT", "times.ttf"},
      {"ABCDEF+Arial-BoldMT", "arialbd.ttf"},
      {"MyTimesBold", "timesbd.ttf"},   // only the family words match
      {"Verdana", ""},                  // in the table, but the file is missing
      {"F1", ""},
      {"", ""},
  };
  // An empty file name in a case means no path is expected. Otherwise the file must be found
  // directly inside the Fonts folder under kWindir.
  for (const auto& c : cases) {
    auto p = _system_font_path(c.name);
    if (!*c.file) {
      EXPECT_FALSE(p) << c.name;
      continue;
    }
    ASSERT_TRUE(p) << c.name;
    EXPECT_EQ(p->filename(), c.file) << c.name;
    EXPECT_EQ(p->parent_path(), WINDOWS_FONTS());
  }
  // WINDOWS_FONTS is derived from the folder that install_windows_fonts prepared.
  EXPECT_EQ(WINDOWS_FONTS(), kWindir / "Fonts");
}

// The cases set out the rule. A subset prefix, letter case and separators are ignored, and a
// shorter name may be the start of a longer one. Ten equal leading characters are enough to match.
// A span name equal to the resource key matches even with an empty base font, while an empty or
// separator-only span name does not.
TEST(FontNames, Matching) {
  struct Case {
    const char* span;
    const char* resource;
    const char* base;
    bool match;
  } cases[] = {
      {"TimesNewRomanPSMT", "F1", "ABCDEF+TimesNewRomanPSMT", true},
      {"Times", "F2", "TimesNewRoman", true},
      {"ArialMT", "F3", "Helvetica", false},
      {"Garamond-Bold", "F4", "ABC+garamond,bold", true},
      {"BookmanOldStyle-Italic", "F5", "BookmanOldStyleX", true},  // same first ten characters
      {"BookmanOl", "F5", "BookmanQld", false},
      {"", "F1", "ABCDEF+TimesNewRomanPSMT", false},
      {"---", "F1", "Times", false},
      {"Helv", "Helv", "", true},
  };
  for (const auto& c : cases) EXPECT_EQ(_font_names_match(c.span, c.resource, c.base), c.match) << c.span;
  // safe_font_name turns '+', spaces and commas into underscores and cuts at the given length in
  // characters, not bytes: the second call keeps five accented letters.
  EXPECT_EQ(safe_font_name("ABC+Times New,Roman", 40), "ABC_Times_New_Roman");
  EXPECT_EQ(safe_font_name("Ünïcödé-Name", 5), "Ünïcö");
}

// Each PageFontCache is bound to one page of one document and registers fonts on that page.
TEST(FontCache, ResolutionChain) {
  fz::Doc emb = doc_with_embedded("ABCDEF+TimesNewRomanPSMT");
  int xref = font_xref(emb, 0, "EM");
  {
    PageFontCache cache(emb.pdf(), 0);
    // An embedded font is registered under VfEmb_, its font object number and the span's name. Two
    // subsets sharing a name but stored in different objects therefore get different keys.
    std::string expected = "VfEmb_" + std::to_string(xref) + "_TimesNewRomanPSMT";
    EXPECT_EQ(cache._resolve_font("TimesNewRomanPSMT"), expected);
    EXPECT_TRUE(page_has_font(emb, 0, expected));
    int regs = cache.registrations();
    // registrations counts what this cache has added to the page; a repeated request must be
    // answered from the cache.
    EXPECT_EQ(cache._resolve_font("TimesNewRomanPSMT"), expected);
    EXPECT_EQ(cache.registrations(), regs) << "second request registered again";
    fz_font* m = cache._measure_font("TimesNewRomanPSMT");
    EXPECT_GT(PageFontCache::text_width(m, "500", 12), 10);
  }
  {
    // Another page of the same document finds the font through the index of every page.
    PageFontCache cache(emb.pdf(), 1);
    EXPECT_EQ(cache._resolve_font("TimesNewRomanPSMT"), "VfEmb_" + std::to_string(xref) + "_TimesNewRomanPSMT");
  }

  // On a page holding only Helvetica, known families resolve to base-14 codes and a name with a
  // file in the system font folder resolves to a VfSys_ resource registered on the page. An
  // unknown name such as F1 falls back to helv.
  fz::Doc plain = plain_doc();
  PageFontCache cache(plain.pdf(), 0);
  struct Case {
    const char* name;
    const char* resource;
  } cases[] = {
      {"TimesNewRomanPSMT", "tiro"}, {"Arial-BoldMT", "hebo"}, {"Courier-Oblique", "coit"},
      {"Times-BoldItalic", "tibi"},  {"Calibri-Bold", "VfSys_Calibri_Bold"}, {"F1", "helv"},
  };
  for (const auto& c : cases) EXPECT_EQ(cache._resolve_font(c.name), c.resource) << c.name;
  EXPECT_TRUE(page_has_font(plain, 0, "VfSys_Calibri_Bold"));

  // "F1" measures as Helvetica.
  fz::Font helv(fz::call([&] { return fz_new_base14_font(fz::ctx(), "Helvetica"); }));
  EXPECT_DOUBLE_EQ(PageFontCache::text_width(cache._measure_font("F1"), "Measure me", 10),
                   PageFontCache::text_width(helv.get(), "Measure me", 10));
  // Calibri-Bold measures with the file the page draws with (here a bold sans), not Helvetica.
  fz::Font bold(fz::call([&] {
    // Opens the same file the resolver picked, at face index 0, so the two widths can be compared
    // exactly.
    return fz_new_font_from_file(fz::ctx(), nullptr, (kWindir / "Fonts" / "calibrib.ttf").c_str(), 0, 0);
  }));
  EXPECT_DOUBLE_EQ(PageFontCache::text_width(cache._measure_font("Calibri-Bold"), "Measure me", 10),
                   PageFontCache::text_width(bold.get(), "Measure me", 10));
}

// Three separate caches on one page resolve the same system font. The page must still hold two
// font entries, so each later cache reuses the entry an earlier one wrote instead of adding a key.
TEST(FontCache, EditsInASystemFontKeepOneEntryOnThePage) {
  fx::TempDir dir;
  fz::Doc d = plain_doc();
  for (int i = 0; i < 3; ++i) {
    PageFontCache cache(d.pdf(), 0);
    EXPECT_EQ(cache._resolve_font("Calibri-Bold"), "VfSys_Calibri_Bold");
  }
  int entries = fz::call([&] {
    fz_context* c = fz::ctx();
    return pdf_dict_len(c, pdf_dict_getp(c, pdf_lookup_page_obj(c, d.pdf(), 0), "Resources/Font"));
  });
  EXPECT_EQ(entries, 2);  // HV and one VfSys entry
}
