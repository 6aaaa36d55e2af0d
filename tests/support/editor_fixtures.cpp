#include "tests/support/editor_fixtures.h"

#include <hb-subset.h>
#include <hb.h>

#include <cstdlib>
#include <stdexcept>

#include "services/core/types.h"
#include "services/pdf/document_io.h"
#include "services/fz/fz.h"
#include "tests/support/fixtures.h"
#include "tests/support/pdf_writer.h"

namespace vellora::fixtures {

namespace {

std::string subset_program(const std::filesystem::path& ttf, const std::string& chars) {
  hb_blob_t* blob = hb_blob_create_from_file(ttf.c_str());
  hb_face_t* face = hb_face_create(blob, 0);
  hb_subset_input_t* in = hb_subset_input_create_or_fail();
  hb_set_t* uni = hb_subset_input_unicode_set(in);
  const char* p = chars.c_str();
  while (*p) {
    int cp;
    p += fz_chartorune(&cp, p);
    hb_set_add(uni, cp);
  }
  hb_set_add(uni, ' ');
  hb_face_t* sub = hb_subset_or_fail(face, in);
  std::string out;
  if (sub) {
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
      for (int s = 12; s >= 0; s -= 4) out += hex[(gid >> s) & 15];
    }
  }
  return out + ">";
}

std::string n(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.2f", v);
  return b;
}

// A light paper tone with a few dark marks, like a scanned sheet.
fz::Image paper_image() {
  fz::Pixmap pix(fz::call([&] { return fz_new_pixmap(fz::ctx(), fz_device_rgb(fz::ctx()), 300, 420, nullptr, 0); }));
  unsigned char* s = pix->samples;
  for (int y = 0; y < 420; ++y)
    for (int x = 0; x < 300; ++x) {
      unsigned char* q = s + (y * 300 + x) * 3;
      bool mark = (y % 40 < 3) && x > 30 && x < 270 && y > 200;
      q[0] = mark ? 30 : 236;
      q[1] = mark ? 30 : 232;
      q[2] = mark ? 30 : 220;
    }
  return image_of(pix);
}

}  // namespace

EditorPdf& EditorPdf::base14(const std::string& key, const std::string& name) {
  fonts_.push_back({key, name, "", "", {}});
  return *this;
}

EditorPdf& EditorPdf::subset_ttf(const std::string& key, const std::filesystem::path& ttf, const std::string& chars,
                                 const std::string& base_font) {
  fonts_.push_back({key, "", chars, base_font, ttf});
  return *this;
}

EditorPdf& EditorPdf::page(EditorPageDef def) {
  pages_.push_back(std::move(def));
  return *this;
}

Bytes EditorPdf::build() const {
  PdfWriter w;
  write(w);
  return w.save();
}

Bytes EditorPdf::build_encrypted(const std::string& user_password) const {
  PdfWriter w;
  write(w);
  return w.save_encrypted(user_password, "owner-secret", PDF_PERM_PRINT | PDF_PERM_COPY);
}

void EditorPdf::write(PdfWriter& w) const {
  struct MadeFont {
    std::string key;
    fz::Font font;  // to encode the characters of a composite font
    pdf_obj* ref = nullptr;
    bool simple = false;
  };
  std::vector<MadeFont> made;
  for (const auto& f : fonts_) {
    MadeFont m{f.key, {}, nullptr, f.file.empty()};
    if (m.simple) {
      m.ref = w.base14_font(f.name);
    } else {
      fz::Buffer program = fz::buffer_from_bytes(subset_program(f.file, f.chars));
      fz_buffer* b = program.get();
      m.font = fz::Font(fz::call([&] { return fz_new_font_from_buffer(fz::ctx(), nullptr, b, 0, 0); }));
      m.ref = w.embedded_font(m.font.get(), false, f.base_font);
    }
    made.push_back(std::move(m));
  }
  for (const auto& def : pages_) {
    PdfWriter::Page page;
    page.mediabox = {0, 0, def.width, def.height};
    for (const auto& m : made) page.fonts.emplace_back(m.key, m.ref);
    fz::Image picture;
    if (!def.scan_lines.empty()) {
      // The lines as a 200 dpi grey picture, the way a scanner delivers a typed page.
      picture = image_of(scan_pixmap(text_lines_ops(def.scan_lines, def.height - 72, 20 * 1.4f, {.size = 20}),
                                     def.width, def.height, 200));
      page.images = {{"Scan", w.image(picture.get())}};
      page.content = image_ops("Scan", 0, 0, def.width, def.height);
    } else if (def.scan_image) {
      picture = paper_image();
      page.images = {{"Im1", w.image(picture.get())}};
      page.content = image_ops("Im1", 0, 0, def.width, def.height);
    }
    page.content += def.extra_content;
    for (const auto& r : def.runs) {
      const MadeFont* mf = nullptr;
      for (const auto& m : made)
        if (m.key == r.font) mf = &m;
      if (!mf) throw std::runtime_error("unknown fixture font " + r.font);
      // Placed by a text matrix, two decimals, as word processors write their runs: the engine under test
      // reads runs in this form.
      page.content += "BT /" + r.font + " " + n(r.size) + " Tf " + n(((r.color >> 16) & 255) / 255.0) + " " +
                      n(((r.color >> 8) & 255) / 255.0) + " " + n((r.color & 255) / 255.0) + " rg 1 0 0 1 " +
                      n(r.x) + " " + n(def.height - r.y) + " Tm " + operand(mf->font.get(), mf->simple, r.text) +
                      " Tj ET\n";
    }
    int index = w.page(page);
    if (def.redact_annot) w.annotation(index, PDF_ANNOT_REDACT, {20, 20, 60, 40});
  }
}

std::filesystem::path system_ttf(const std::string& file) {
  for (const char* dir : {"/usr/share/fonts/truetype/liberation2", "/usr/share/fonts/truetype/liberation",
                          "/usr/share/fonts/truetype/dejavu"}) {
    std::filesystem::path p = std::filesystem::path(dir) / file;
    if (std::filesystem::exists(p)) return p;
  }
  throw std::runtime_error("font file not installed: " + file + " (scripts/install-deps.sh installs it)");
}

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
