#include "tests/support/fixtures.h"

#include "services/pdf/document_io.h"

#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <random>

#include "tests/support/pdf_writer.h"

namespace vellora::fixtures {

void put_helvetica_f1_c(fz_context* c, pdf_document* doc, pdf_obj* res) {
  fz_font* font = fz_new_base14_font(c, "Helvetica");
  pdf_obj* fref = nullptr;
  fz_try(c) { fref = pdf_add_simple_font(c, doc, font, PDF_SIMPLE_ENCODING_LATIN); }
  fz_always(c) { fz_drop_font(c, font); }
  fz_catch(c) { fz_rethrow(c); }
  pdf_obj* fonts = pdf_dict_put_dict(c, res, PDF_NAME(Font), 1);
  pdf_dict_puts_drop(c, fonts, "F1", fref);
}

namespace {

// A coloured gradient, the kind of picture a page may carry beside its text.
fz::Image gradient_image() {
  fz::Pixmap pix(fz::call([&] { return fz_new_pixmap(fz::ctx(), fz_device_rgb(fz::ctx()), 200, 100, nullptr, 0); }));
  unsigned char* s = pix->samples;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 200; ++x) {
      unsigned char* p = s + (y * 200 + x) * 3;
      p[0] = static_cast<unsigned char>(x);
      p[1] = static_cast<unsigned char>(y * 2);
      p[2] = 128;
    }
  return image_of(pix);
}

}  // namespace

PdfBuilder& PdfBuilder::page(PageDef def) {
  pages_.push_back(std::move(def));
  return *this;
}

PdfBuilder& PdfBuilder::text_page(std::vector<std::string> lines, float w, float h, int rotate) {
  PageDef d;
  d.lines = std::move(lines);
  d.width = w;
  d.height = h;
  d.rotate = rotate;
  return page(std::move(d));
}

PdfBuilder& PdfBuilder::blank_page(float w, float h) { return text_page({}, w, h); }

PdfBuilder& PdfBuilder::image_page(std::vector<std::string> lines) {
  PageDef d;
  d.lines = std::move(lines);
  d.image = true;
  return page(std::move(d));
}

PdfBuilder& PdfBuilder::scanned_page(std::vector<std::string> lines) {
  PageDef d;
  d.lines = std::move(lines);
  d.scanned = true;
  d.font_size = 20;
  return page(std::move(d));
}

PdfBuilder& PdfBuilder::outline(Outline rows) {
  outline_ = std::move(rows);
  return *this;
}

PdfBuilder& PdfBuilder::link(LinkDef l) {
  links_.push_back(std::move(l));
  return *this;
}

PdfBuilder& PdfBuilder::annotation(AnnotDef a) {
  annots_.push_back(std::move(a));
  return *this;
}

Bytes PdfBuilder::build() const {
  PdfWriter w;
  for (const auto& def : pages_) {
    PdfWriter::Page page;
    page.mediabox = {0, 0, def.width, def.height};
    page.rotate = def.rotate;
    page.fonts = {{"F1", w.base14_font("Helvetica")}};
    std::string text =
        text_lines_ops(def.lines, def.height - 72, def.font_size * 1.4f, {.size = def.font_size}) + def.content;
    if (def.scanned) {
      // Scanned at 200 dpi: the page shows only the picture of its text.
      fz::Image scan = image_of(scan_pixmap(text, def.width, def.height, 200));
      page.images = {{"Im1", w.image(scan.get())}};
      page.content = image_ops("Im1", 0, 0, def.width, def.height);
    } else {
      if (def.image) {
        fz::Image picture = gradient_image();
        page.images = {{"Im1", w.image(picture.get())}};
        page.content = image_ops("Im1", 72, 100, 300, 150);
      }
      page.content += text;
    }
    w.page(page);
  }
  for (const auto& l : links_) w.link(l.page, {72, 72, 200, 90}, l.target, l.uri);
  for (const auto& a : annots_) w.annotation(a.page, PDF_ANNOT_SQUARE, {100, 300, 200, 400}, a.contents);
  w.outline(outline_);
  return w.save();
}

Bytes text_pdf(const std::vector<std::string>& page_texts) {
  PdfBuilder b;
  for (const auto& t : page_texts) b.text_page({t});
  return b.build();
}

Bytes numbered_pdf(int n, bool with_outline) {
  PdfBuilder b;
  Outline rows;
  for (int i = 1; i <= n; ++i) {
    b.text_page({"Page " + std::to_string(i)});
    rows.push_back({1, "Section " + std::to_string(i), i});
  }
  if (with_outline) b.outline(rows);
  return b.build();
}

int page_count(const Bytes& pdf) { return open_pdf(pdf).page_count(); }

std::string page_text(const Bytes& pdf, int index) { return fz::page_text(open_pdf(pdf), index); }

std::vector<std::string> page_texts(const Bytes& pdf) {
  fz::Doc d = open_pdf(pdf);
  std::vector<std::string> out;
  for (int i = 0; i < d.page_count(); ++i) out.push_back(fz::page_text(d, i));
  return out;
}

std::vector<LinkInfo> links(const Bytes& pdf) {
  fz::Doc d = open_pdf(pdf);
  std::vector<LinkInfo> out;
  fz_document* doc = d.get();
  for (int i = 0; i < d.page_count(); ++i) {
    fz::Page p = d.load_page(i);
    fz_page* pg = p.get();
    fz_link* first = fz::call([&] { return fz_load_links(fz::ctx(), pg); });
    for (fz_link* l = first; l; l = l->next) {
      std::string uri = l->uri ? l->uri : "";
      if (fz_is_external_link(fz::ctx(), l->uri)) {
        out.push_back({i, -1, uri});
      } else {
        const char* u = l->uri;
        fz_location loc = fz::call([&] {
          float x, y;
          return fz_resolve_link(fz::ctx(), doc, u, &x, &y);
        });
        out.push_back({i, loc.page, uri});
      }
    }
    fz_drop_link(fz::ctx(), first);
  }
  return out;
}

int annotation_count(const Bytes& pdf, int page) {
  fz::Doc d = open_pdf(pdf);
  pdf_document* doc = d.pdf();
  return fz::call([&] {
    pdf_obj* p = pdf_lookup_page_obj(fz::ctx(), doc, page);
    pdf_obj* annots = pdf_dict_get(fz::ctx(), p, PDF_NAME(Annots));
    int n = 0;
    for (int i = 0; i < pdf_array_len(fz::ctx(), annots); ++i)
      if (!pdf_name_eq(fz::ctx(), pdf_dict_get(fz::ctx(), pdf_array_get(fz::ctx(), annots, i), PDF_NAME(Subtype)),
                       PDF_NAME(Link)))
        ++n;
    return n;
  });
}

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "vellora_test_XXXXXX").string();
  char* made = mkdtemp(tmpl.data());
  if (!made) throw std::runtime_error("cannot create temporary folder");
  path_ = made;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::filesystem::path windows_fonts_folder(
    const std::vector<std::pair<std::string, std::filesystem::path>>& windows_name_to_file) {
  // Lives until the process exits; its destructor removes the folder.
  static std::vector<std::unique_ptr<TempDir>> folders;
  auto dir = std::make_unique<TempDir>();
  std::filesystem::path root = dir->path();
  folders.push_back(std::move(dir));
  std::filesystem::create_directories(root / "Fonts");
  for (const auto& [name, file] : windows_name_to_file) {
    if (!std::filesystem::exists(file))
      throw std::runtime_error("font file not installed: " + file.string() + " (scripts/install-deps.sh installs it)");
    std::filesystem::create_symlink(file, root / "Fonts" / name);
  }
  setenv("WINDIR", root.c_str(), 1);
  return root;
}

}  // namespace vellora::fixtures
