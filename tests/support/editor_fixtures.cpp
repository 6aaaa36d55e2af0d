/*
 * Builds PDFs for the text-edit engine from a list of font definitions and page definitions.
 * EditorPdf only records fonts and pages; build_doc turns each font into an fz font plus a PDF
 * font object, writes every text run as its own text object in the page content, renders scan
 * lines into a 200 dpi grey picture through PdfBuilder, and hands each page to add_page_c. Fonts
 * are released only after every page exists, then the document is saved plain or AES-256
 * encrypted. The file also maps free system fonts to Windows file names in a temporary folder and
 * composes the acceptance document.
 */
#include "tests/support/editor_fixtures.h"

#include <hb-subset.h>
#include <hb.h>

#include <cstdlib>
#include <stdexcept>

#include "services/core/types.h"
#include "services/pdf/document_io.h"
#include "services/fz/fz.h"
#include "tests/support/fixtures.h"

namespace vellora::fixtures {

namespace {

// Produces a TrueType program holding only the glyphs for the UTF-8 characters in chars plus the
// space. It adds each decoded code point to HarfBuzz's unicode set and subsets the face. A null
// subset leaves out empty, and any result under 100 bytes counts as failure and throws.
std::string subset_program(const std::filesystem::path& ttf, const std::string& chars) {
  hb_blob_t* blob = hb_blob_create_from_file(ttf.c_str());
  hb_face_t* face = hb_face_create(blob, 0);
  hb_subset_input_t* in = hb_subset_input_create_or_fail();
  hb_set_t* uni = hb_subset_input_unicode_set(in);
  const char* p = chars.c_str();
  while (*p) {
    int cp;
    // fz_chartorune decodes one UTF-8 sequence and returns its byte length, so p moves by whole
    // characters; "Rs" adds 0x52 and then 0x73.
    p += fz_chartorune(&cp, p);
    hb_set_add(uni, cp);
  }
  // Added even when chars has no blank, so a run that contains spaces still maps to a glyph in the
  // subset.
  hb_set_add(uni, ' ');
  hb_face_t* sub = hb_subset_or_fail(face, in);
  std::string out;
  if (sub) {
    // The subset's bytes are copied into out before the blob reference and the subset face are
    // released.
    hb_blob_t* ob = hb_face_reference_blob(sub);
    unsigned len = 0;
    const char* data = hb_blob_get_data(ob, &len);
    out.assign(data, len);
    hb_blob_destroy(ob);
    hb_face_destroy(sub);
  }
  hb_subset_input_destroy(in);
  hb_face_destroy(face);
  hb_blob_destroy(blob);
  if (out.size() < 100) throw std::runtime_error("font subsetting failed for " + ttf.string());
  return out;
}

// The per-build result for one font definition: the key that runs name, the fz font used to encode
// text, the PDF font object placed in every page's /Font resources, and whether it is a simple
// font (one byte per character) or a composite one. font and ref are owned references that
// build_doc drops at its end.
struct MadeFont {
  std::string key;
  fz_font* font = nullptr;
  pdf_obj* ref = nullptr;
  bool simple = false;
};

// Encodes text as a PDF hex string for Tj. Simple fonts get one byte per character, the
// Windows-1252 code that matches the Latin encoding their font objects were added with. Composite
// fonts get four hex digits per character, the glyph id from fz_encode_character. "A" in a simple
// font gives <41>, and glyph 17 in a composite font gives <0011>.
std::string operand(fz_font* font, bool simple, const std::string& text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out = "<";
  const char* p = text.c_str();
  while (*p) {
    int cp;
    p += fz_chartorune(&cp, p);
    if (simple) {
      int b = fz_windows_1252_from_unicode(cp);
      out += hex[(b >> 4) & 15];
      out += hex[b & 15];
    } else {
      int gid = fz_encode_character(fz::ctx(), font, cp);
      // Shifts of 12, 8, 4 and 0 take the four nibbles of a 16-bit glyph id, high nibble first.
      for (int s = 12; s >= 0; s -= 4) out += hex[(gid >> s) & 15];
    }
  }
  return out + ">";
}

// Two decimals for content-stream numbers: 147/255 becomes "0.58" and 100 becomes "100.00".
std::string n(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.2f", v);
  return b;
}

// A 300 by 420 RGB picture. The returned image holds its own reference, so the pixmap is dropped
// here.
fz_image* paper_image_c(fz_context* c) {
  // A light paper tone with a few dark marks, like a scanned sheet.
  fz_pixmap* pix = fz_new_pixmap(c, fz_device_rgb(c), 300, 420, nullptr, 0);
  unsigned char* s = fz_pixmap_samples(c, pix);
  for (int y = 0; y < 420; ++y)
    for (int x = 0; x < 300; ++x) {
      // The pixmap has no alpha, so each pixel is three bytes and pixel (x, y) starts at
      // (y*300+x)*3.
      unsigned char* q = s + (y * 300 + x) * 3;
      // With y above 200 and y % 40 below 3, the bands cover rows 240–242, 280–282 and so on up to
      // 400–402, and columns 31 to 269.
      bool mark = (y % 40 < 3) && x > 30 && x < 270 && y > 200;
      q[0] = mark ? 30 : 236;
      q[1] = mark ? 30 : 232;
      q[2] = mark ? 30 : 220;
    }
  fz_image* img = fz_new_image_from_pixmap(c, pix, nullptr);
  fz_drop_pixmap(c, pix);
  return img;
}

// Appends one page: every made font goes into /Font under its key, then a full-page picture is
// drawn (the given scan as /Scan, or a generated paper image as /Im1 when scan_image is set), then
// content, and an unapplied Redact annotation is added when asked. A given scan wins over
// scan_image. The caller keeps ownership of scan; img, buf and res are dropped in fz_always on
// success and on error.
void add_page_c(fz_context* c, pdf_document* doc, const EditorPageDef* def, const std::vector<MadeFont>* fonts,
                const char* content, fz_image* scan) {
  pdf_obj* res = pdf_new_dict(c, doc, 2);
  fz_buffer* buf = nullptr;
  fz_image* img = nullptr;
  // fz_var keeps these pointers valid after a jump out of fz_try, so fz_always drops whatever was
  // already created.
  fz_var(buf);
  fz_var(img);
  fz_try(c) {
    pdf_obj* fd = pdf_dict_put_dict(c, res, PDF_NAME(Font), 4);
    for (const auto& f : *fonts) pdf_dict_puts(c, fd, f.key.c_str(), f.ref);
    buf = fz_new_buffer(c, 1024);
    if (scan) {
      pdf_obj* iref = pdf_add_image(c, doc, scan);
      pdf_obj* xo = pdf_dict_put_dict(c, res, PDF_NAME(XObject), 1);
      pdf_dict_puts_drop(c, xo, "Scan", iref);
      // The cm matrix stretches the unit-square image to width by height points from the origin,
      // covering the whole page.
      fz_append_printf(c, buf, "q %g 0 0 %g 0 0 cm /Scan Do Q\n", def->width, def->height);
    } else if (def->scan_image) {
      img = paper_image_c(c);
      pdf_obj* iref = pdf_add_image(c, doc, img);
      pdf_obj* xo = pdf_dict_put_dict(c, res, PDF_NAME(XObject), 1);
      pdf_dict_puts_drop(c, xo, "Im1", iref);
      fz_append_printf(c, buf, "q %g 0 0 %g 0 0 cm /Im1 Do Q\n", def->width, def->height);
    }
    fz_append_string(c, buf, content);
    // The media box is the page size in points with rotation 0; the page object is dropped after
    // insertion while the page tree keeps it.
    pdf_obj* pobj = pdf_add_page(c, doc, fz_make_rect(0, 0, def->width, def->height), 0, res, buf);
    // An index of -1 appends after the last page.
    pdf_insert_page(c, doc, -1, pobj);
    if (def->redact_annot) {
      // The page just inserted is the last one, so it is loaded at count - 1 to receive the
      // annotation.
      pdf_page* page = pdf_load_page(c, doc, pdf_count_pages(c, doc) - 1);
      pdf_annot* a = pdf_create_annot(c, page, PDF_ANNOT_REDACT);
      // The rectangle is in PDF coordinates, 40 points wide and 20 high.
      pdf_set_annot_rect(c, a, fz_make_rect(20, 20, 60, 40));
      pdf_drop_annot(c, a);
      fz_drop_page(c, &page->super);
    }
    pdf_drop_obj(c, pobj);
  }
  fz_always(c) {
    fz_drop_image(c, img);
    fz_drop_buffer(c, buf);
    pdf_drop_obj(c, res);
  }
  fz_catch(c) { fz_rethrow(c); }
}

}  // namespace

// An empty file path is what tells build_doc that this entry is a base-14 font.
EditorPdf& EditorPdf::base14(const std::string& key, const std::string& name) {
  fonts_.push_back({key, name, "", "", {}});
  return *this;
}

// Only recorded here; the file is read and subset when a build runs, so a missing font file
// surfaces then.
EditorPdf& EditorPdf::subset_ttf(const std::string& key, const std::filesystem::path& ttf, const std::string& chars,
                                 const std::string& base_font) {
  fonts_.push_back({key, "", chars, base_font, ttf});
  return *this;
}

EditorPdf& EditorPdf::page(EditorPageDef def) {
  pages_.push_back(std::move(def));
  return *this;
}

// Both builders share build_doc; only the encryption flag and the user password differ.
Bytes EditorPdf::build() const { return build_doc(false, ""); }

Bytes EditorPdf::build_encrypted(const std::string& user_password) const { return build_doc(true, user_password); }

// Fonts are made first so every run can find its font by key, then pages are written, then fonts
// are released, then the document is saved.
Bytes EditorPdf::build_doc(bool encrypt, const std::string& user_password) const {
  fz::Doc doc = fz::new_pdf_document();
  pdf_document* pdf = doc.pdf();
  std::vector<MadeFont> made;
  std::vector<fz::Buffer> programs;
  for (const auto& f : fonts_) {
    MadeFont m;
    m.key = f.key;
    if (f.file.empty()) {
      const char* nm = f.name.c_str();
      m.font = fz::call([&] { return fz_new_base14_font(fz::ctx(), nm); });
      fz_font* font = m.font;
      // Fonts added with the Latin encoding are the ones operand encodes as Windows-1252 bytes.
      m.ref = fz::call([&] { return pdf_add_simple_font(fz::ctx(), pdf, font, PDF_SIMPLE_ENCODING_LATIN); });
      m.simple = true;
    } else {
      // The programs vector holds each font program buffer until build_doc returns.
      programs.push_back(fz::buffer_from_bytes(subset_program(f.file, f.chars)));
      fz_buffer* b = programs.back().get();
      m.font = fz::call([&] { return fz_new_font_from_buffer(fz::ctx(), nullptr, b, 0, 0); });
      fz_font* font = m.font;
      const char* bf = f.base_font.c_str();
      // pdf_add_cid_font names the font itself, so the given base_font is written into three
      // places: the composite font, its first descendant font, and that descendant's descriptor as
      // FontName, so a reader sees "ABCDEF+LiberationSerif" everywhere.
      m.ref = fz::call([&] {
        fz_context* c = fz::ctx();
        pdf_obj* r = pdf_add_cid_font(c, pdf, font);
        pdf_dict_put_name(c, r, PDF_NAME(BaseFont), bf);
        pdf_obj* df = pdf_array_get(c, pdf_dict_get(c, r, PDF_NAME(DescendantFonts)), 0);
        pdf_dict_put_name(c, df, PDF_NAME(BaseFont), bf);
        pdf_dict_put_name(c, pdf_dict_get(c, df, PDF_NAME(FontDescriptor)), PDF_NAME(FontName), bf);
        return r;
      });
    }
    made.push_back(m);
  }
  for (const auto& def : pages_) {
    // extra_content comes first, so it is drawn beneath the text runs.
    std::string content = def.extra_content;
    for (const auto& r : def.runs) {
      const MadeFont* mf = nullptr;
      // A linear search in which the last font with a matching key wins.
      for (const auto& m : made)
        if (m.key == r.font) mf = &m;
      if (!mf) throw std::runtime_error("unknown fixture font " + r.font);
      // Each run becomes its own text object. The colour 0xRRGGBB is split into 0–1 components, so
      // 0x1F3A93 gives "0.12 0.23 0.58 rg". The text matrix puts the baseline at x and height - y,
      // since run y counts down from the top: y 100 on an 842-point page gives 742.00.
      content += "BT /" + r.font + " " + n(r.size) + " Tf " + n(((r.color >> 16) & 255) / 255.0) + " " +
                 n(((r.color >> 8) & 255) / 255.0) + " " + n((r.color & 255) / 255.0) + " rg 1 0 0 1 " + n(r.x) +
                 " " + n(def.height - r.y) + " Tm " + operand(mf->font, mf->simple, r.text) + " Tj ET\n";
    }
    const EditorPageDef* d = &def;
    const std::vector<MadeFont>* fp = &made;
    const char* cc = content.c_str();
    fz::Image scan;
    // The scan lines are typeset by PdfBuilder at size 20 on a page of the same size, then
    // rendered in grey with no alpha and wrapped as an image. The page then shows them as a
    // picture only, with no text for them.
    if (!def.scan_lines.empty()) {
      // The lines as a 200 dpi grey picture, the way a scanner delivers a typed page.
      PageDef lines;
      lines.lines = def.scan_lines;
      lines.width = def.width;
      lines.height = def.height;
      lines.font_size = 20;
      fz::Doc typed = open_pdf(PdfBuilder().page(lines).build());
      fz::Page tp = typed.load_page(0);
      fz_page* tpp = tp.get();
      fz::Pixmap pix(fz::call([&] {
        // A scale of 200/72 gives 200 pixels per inch: a 595-point-wide page becomes about 1653
        // pixels.
        return fz_new_pixmap_from_page(fz::ctx(), tpp, fz_scale(200.0f / 72, 200.0f / 72), fz_device_gray(fz::ctx()), 0);
      }));
      fz_pixmap* px = pix.get();
      scan = fz::Image(fz::call([&] { return fz_new_image_from_pixmap(fz::ctx(), px, nullptr); }));
    }
    // si stays null without scan lines, so add_page_c falls back to scan_image.
    fz_image* si = scan.get();
    fz::call([&] { add_page_c(fz::ctx(), pdf, d, fp, cc, si); });
  }
  // Released only now, because every page's resources received each ref and operand encoded text
  // with each font.
  for (auto& m : made) {
    fz_drop_font(fz::ctx(), m.font);
    pdf_drop_obj(fz::ctx(), m.ref);
  }
  if (!encrypt) return save_pdf(doc);
  // Starts from the default write options and allows only printing and copying; the owner password
  // is a fixed literal.
  pdf_write_options o = pdf_default_write_options;
  o.do_encrypt = PDF_ENCRYPT_AES_256;
  o.permissions = PDF_PERM_PRINT | PDF_PERM_COPY;
  // fz_strlcpy truncates to the field size and always terminates the string.
  fz_strlcpy(o.upwd_utf8, user_password.c_str(), sizeof o.upwd_utf8);
  fz_strlcpy(o.opwd_utf8, "owner-secret", sizeof o.opwd_utf8);
  return save_pdf_with(doc, o);
}

// Returns the first of three directories that holds the file, searched in this order; throws when
// none does.
std::filesystem::path system_ttf(const std::string& file) {
  for (const char* dir : {"/usr/share/fonts/truetype/liberation2", "/usr/share/fonts/truetype/liberation",
                          "/usr/share/fonts/truetype/dejavu"}) {
    std::filesystem::path p = std::filesystem::path(dir) / file;
    if (std::filesystem::exists(p)) return p;
  }
  throw std::runtime_error("font file not installed: " + file + " (scripts/install-deps.sh installs it)");
}

// The static is set up once per process, so later calls return the same root and create no further
// folder. If a substitute font is missing, system_ttf throws during initialisation, and the next
// call tries again.
std::filesystem::path install_windows_fonts() {
  static std::filesystem::path root = [] {
    const std::pair<const char*, const char*> files[] = {
        {"arial.ttf", "LiberationSans-Regular.ttf"}, {"arialbd.ttf", "LiberationSans-Bold.ttf"},
        {"ariali.ttf", "LiberationSans-Italic.ttf"}, {"times.ttf", "LiberationSerif-Regular.ttf"},
        {"timesbd.ttf", "LiberationSerif-Bold.ttf"}, {"cour.ttf", "LiberationMono-Regular.ttf"},
        {"calibri.ttf", "LiberationSans-Regular.ttf"}, {"calibrib.ttf", "LiberationSans-Bold.ttf"},
        {"mangal.ttf", "DejaVuSans.ttf"},            {"nirmala.ttf", "DejaVuSans.ttf"},
        {"cambria.ttc", "LiberationSerif-Regular.ttf"}, {"georgia.ttc", "LiberationSerif-Regular.ttf"}};
    std::vector<std::pair<std::string, std::filesystem::path>> links;
    for (const auto& [win, free] : files) links.emplace_back(win, system_ttf(free));
    return windows_fonts_folder(links);
  }();
  return root;
}

// Page 1 mixes four base-14 fonts with a subset font whose characters are only digits and
// "Rs.,/-", which is enough for its "500" run. Page 2 has the paper picture under one typed run;
// page 3 has only scan lines, so it carries no text.
Bytes several_fonts_pdf() {
  EditorPdf b;
  b.base14("HB", "Helvetica-Bold")
      .base14("HV", "Helvetica")
      .base14("TR", "Times-Roman")
      .base14("CO", "Courier")
      .subset_ttf("SS", system_ttf("LiberationSerif-Regular.ttf"), "0123456789Rs.,/-", "ABCDEF+LiberationSerif");
  EditorPageDef p;
  p.runs = {
      {"HB", "Amount due:", 72, 100, 12, 0},
      {"SS", "500", 150, 100, 12, 0x1F3A93},
      {"TR", "Filed on 12 March 2024", 72, 140, 11, 0},
      {"HV", "Petitioner:", 72, 190, 20, 0},
      {"CO", "Ramesh Kumar", 176, 190, 20, 0},
      {"HV", "This agreement is made between the parties named below on the date written above.", 60, 260, 10,
       0},
      {"HV", "For Sharma & Associates", 330, 700, 11, 0},
  };
  b.page(p);
  EditorPageDef scan;
  scan.scan_image = true;
  scan.runs = {{"HV", "Ref 500", 72, 120, 14, 0}};
  b.page(scan);
  EditorPageDef scanned;
  scanned.scan_lines = {"Invoice number 500 dated 12 March 2024", "Amount payable within thirty days"};
  b.page(scanned);
  return b.build();
}

}  // namespace vellora::fixtures
