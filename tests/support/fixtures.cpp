/*
 * Builds small test PDFs from page definitions and reads results back. PdfBuilder collects pages,
 * links, annotations and an outline; build adds every page first, then links and annotations that
 * point at pages by index, then the outline, and saves. The readers reopen the bytes to get text,
 * links and counts of non-link annotations. TempDir and windows_fonts_folder make scratch folders
 * that are removed again.
 */
#include "tests/support/fixtures.h"

#include "services/pdf/document_io.h"

#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <random>

namespace vellora::fixtures {

// Helvetica becomes /F1 in res, replacing any /Font dictionary there. The font is dropped once its
// PDF object exists, whether or not adding it failed.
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

// Parentheses and backslashes get a backslash, so a(b) becomes (a\(b\)); every other byte passes
// unchanged.
std::string pdf_string(const std::string& s) {
  std::string out = "(";
  for (char ch : s) {
    if (ch == '(' || ch == ')' || ch == '\\') out += '\\';
    out += ch;
  }
  return out + ")";
}

// Lines start 72 points below the top at x 72 and step down by 1.4 times the font size: at size 20
// on an 842-point page they sit at 770, 742, 714. def.content is appended after the lines.
std::string text_content(const PageDef& def) {
  std::string c;
  float y = def.height - 72;
  for (const auto& line : def.lines) {
    c += "BT /F1 " + std::to_string(def.font_size) + " Tf 72 " + std::to_string(y) + " Td " + pdf_string(line) +
         " Tj ET\n";
    y -= def.font_size * 1.4f;
  }
  return c + def.content;
}

// A 200 by 100 gradient: red follows x from 0 to 199, green follows 2y from 0 to 198, blue stays
// 128.
fz_image* gradient_image_c(fz_context* c) {
  fz_pixmap* pix = fz_new_pixmap(c, fz_device_rgb(c), 200, 100, nullptr, 0);
  unsigned char* s = fz_pixmap_samples(c, pix);
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 200; ++x) {
      unsigned char* p = s + (y * 200 + x) * 3;
      p[0] = static_cast<unsigned char>(x);
      p[1] = static_cast<unsigned char>(y * 2);
      p[2] = 128;
    }
  fz_image* img = fz_new_image_from_pixmap(c, pix, nullptr);
  fz_drop_pixmap(c, pix);
  return img;
}

// Renders text lines to a grey picture the way a scanner would deliver them.
fz_image* scan_image_c(fz_context* c, const PageDef* def, const char* content) {
  // Lays out content on a throwaway one-page document with Helvetica as /F1, renders it and
  // returns the picture. The document, page and pixmap are released in fz_always; the caller owns
  // the returned image.
  pdf_document* tmp = pdf_create_document(c);
  fz_image* img = nullptr;
  fz_pixmap* pix = nullptr;
  fz_page* page = nullptr;
  fz_var(img);
  fz_var(pix);
  fz_var(page);
  fz_try(c) {
    fz_font* font = fz_new_base14_font(c, "Helvetica");
    pdf_obj* fref = pdf_add_simple_font(c, tmp, font, PDF_SIMPLE_ENCODING_LATIN);
    fz_drop_font(c, font);
    pdf_obj* res = pdf_new_dict(c, tmp, 1);
    pdf_obj* fonts = pdf_dict_put_dict(c, res, PDF_NAME(Font), 1);
    pdf_dict_puts_drop(c, fonts, "F1", fref);
    fz_buffer* buf = fz_new_buffer_from_copied_data(c, (const unsigned char*)content, strlen(content));
    pdf_obj* pobj = pdf_add_page(c, tmp, fz_make_rect(0, 0, def->width, def->height), 0, res, buf);
    pdf_insert_page(c, tmp, -1, pobj);
    pdf_drop_obj(c, pobj);
    pdf_drop_obj(c, res);
    fz_drop_buffer(c, buf);
    page = fz_load_page(c, (fz_document*)tmp, 0);
    // A scale of 200/72 renders at 200 pixels per inch, in grey with no alpha.
    pix = fz_new_pixmap_from_page(c, page, fz_scale(200.0f / 72, 200.0f / 72), fz_device_gray(c), 0);
    img = fz_new_image_from_pixmap(c, pix, nullptr);
  }
  fz_always(c) {
    fz_drop_pixmap(c, pix);
    fz_drop_page(c, page);
    pdf_drop_document(c, tmp);
  }
  fz_catch(c) { fz_rethrow(c); }
  return img;
}

// Appends one page with Helvetica as /F1. A scanned page draws the text only into a full-page
// picture; any other page may draw the gradient image over 300 by 150 points from 72, 100 before
// the text.
void add_page_c(fz_context* c, pdf_document* doc, const PageDef* def, const char* text, const char* scan_text) {
  pdf_obj* res = pdf_new_dict(c, doc, 2);
  fz_buffer* buf = fz_new_buffer(c, 256);
  fz_image* img = nullptr;
  fz_var(img);
  fz_try(c) {
    put_helvetica_f1_c(c, doc, res);
    // The scanned branch leaves text out of the content, so such a page has no extractable text.
    if (def->scanned) {
      img = scan_image_c(c, def, scan_text);
      pdf_obj* iref = pdf_add_image(c, doc, img);
      pdf_obj* xo = pdf_dict_put_dict(c, res, PDF_NAME(XObject), 1);
      pdf_dict_puts_drop(c, xo, "Im1", iref);
      fz_append_printf(c, buf, "q %g 0 0 %g 0 0 cm /Im1 Do Q\n", def->width, def->height);
    } else {
      if (def->image) {
        img = gradient_image_c(c);
        pdf_obj* iref = pdf_add_image(c, doc, img);
        pdf_obj* xo = pdf_dict_put_dict(c, res, PDF_NAME(XObject), 1);
        pdf_dict_puts_drop(c, xo, "Im1", iref);
        fz_append_printf(c, buf, "q 300 0 0 150 72 100 cm /Im1 Do Q\n");
      }
      fz_append_string(c, buf, text);
    }
    // Unlike the editor builder, this passes the page's rotation on.
    pdf_obj* pobj = pdf_add_page(c, doc, fz_make_rect(0, 0, def->width, def->height), def->rotate, res, buf);
    pdf_insert_page(c, doc, -1, pobj);
    pdf_drop_obj(c, pobj);
  }
  fz_always(c) {
    fz_drop_image(c, img);
    fz_drop_buffer(c, buf);
    pdf_drop_obj(c, res);
  }
  fz_catch(c) { fz_rethrow(c); }
}

// Adds a Link annotation over 72,72–200,90 on page l->page. A target of 0 or more makes a /Dest
// that fits that page; a negative target makes a URI action from l->uri.
void add_link_c(fz_context* c, pdf_document* doc, const LinkDef* l) {
  pdf_obj* page = pdf_lookup_page_obj(c, doc, l->page);
  pdf_obj* a = pdf_add_new_dict(c, doc, 6);
  pdf_dict_put(c, a, PDF_NAME(Type), PDF_NAME(Annot));
  pdf_dict_put(c, a, PDF_NAME(Subtype), PDF_NAME(Link));
  pdf_dict_put_rect(c, a, PDF_NAME(Rect), fz_make_rect(72, 72, 200, 90));
  pdf_dict_put(c, a, PDF_NAME(P), page);
  if (l->target >= 0) {
    pdf_obj* dest = pdf_dict_put_array(c, a, PDF_NAME(Dest), 2);
    pdf_array_push(c, dest, pdf_lookup_page_obj(c, doc, l->target));
    pdf_array_push(c, dest, PDF_NAME(Fit));
  } else {
    pdf_obj* act = pdf_dict_put_dict(c, a, PDF_NAME(A), 2);
    pdf_dict_put(c, act, PDF_NAME(S), PDF_NAME(URI));
    pdf_dict_put_string(c, act, PDF_NAME(URI), l->uri.c_str(), l->uri.size());
  }
  pdf_obj* annots = pdf_dict_get(c, page, PDF_NAME(Annots));
  // An existing /Annots array is kept and appended to; a new one is made only when none exists.
  if (!pdf_is_array(c, annots)) annots = pdf_dict_put_array(c, page, PDF_NAME(Annots), 1);
  pdf_array_push(c, annots, a);
  // The array holds its own reference, so the local one is dropped.
  pdf_drop_obj(c, a);
}

// Adds a Square annotation over 100,300–200,400 carrying the given contents; pdf_update_annot
// builds its appearance.
void add_annot_c(fz_context* c, pdf_document* doc, const AnnotDef* a) {
  pdf_page* page = pdf_load_page(c, doc, a->page);
  fz_try(c) {
    pdf_annot* an = pdf_create_annot(c, page, PDF_ANNOT_SQUARE);
    pdf_set_annot_rect(c, an, fz_make_rect(100, 300, 200, 400));
    pdf_set_annot_contents(c, an, a->contents.c_str());
    pdf_update_annot(c, an);
    pdf_drop_annot(c, an);
  }
  fz_always(c) { fz_drop_page(c, (fz_page*)page); }
  fz_catch(c) { fz_rethrow(c); }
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

// Links and annotations point at pages by index, so every page is added before any of them.
Bytes PdfBuilder::build() const {
  fz::Doc doc = fz::new_pdf_document();
  pdf_document* pdf = doc.pdf();
  for (const auto& def : pages_) {
    std::string text = text_content(def);
    const PageDef* d = &def;
    const char* t = text.c_str();
    // The same string serves as the page content and as the text drawn into a scanned page's
    // picture.
    fz::call([&] { add_page_c(fz::ctx(), pdf, d, t, t); });
  }
  for (const auto& l : links_) {
    const LinkDef* lp = &l;
    fz::call([&] { add_link_c(fz::ctx(), pdf, lp); });
  }
  for (const auto& a : annots_) {
    const AnnotDef* ap = &a;
    fz::call([&] { add_annot_c(fz::ctx(), pdf, ap); });
  }
  if (!outline_.empty()) write_toc(doc, outline_);
  return save_pdf(doc);
}

// One page per string, each with that string as its single line.
Bytes text_pdf(const std::vector<std::string>& page_texts) {
  PdfBuilder b;
  for (const auto& t : page_texts) b.text_page({t});
  return b.build();
}

// Page i reads "Page i", and its outline row has level 1, the title "Section i" and i as its last
// field, for i from 1 to n.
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

// External links are reported with target -1 and their uri; internal ones are resolved to the page
// of their location.
std::vector<LinkInfo> links(const Bytes& pdf) {
  fz::Doc d = open_pdf(pdf);
  std::vector<LinkInfo> out;
  fz_document* doc = d.get();
  for (int i = 0; i < d.page_count(); ++i) {
    fz::Page p = d.load_page(i);
    fz_page* pg = p.get();
    fz_link* first = fz::call([&] { return fz_load_links(fz::ctx(), pg); });
    for (fz_link* l = first; l; l = l->next) {
      // A null uri is reported as an empty string.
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

// Counts entries of the page's /Annots whose Subtype is not Link, so links made by
// PdfBuilder::link are left out.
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
  // mkdtemp replaces the XXXXXX in tmpl in place with unique characters and creates the folder.
  char* made = mkdtemp(tmpl.data());
  if (!made) throw std::runtime_error("cannot create temporary folder");
  path_ = made;
}

TempDir::~TempDir() {
  // The error_code overload keeps the destructor from throwing when removal fails.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

// Each call makes a new folder with a Fonts subfolder of symlinks named as given, and points
// WINDIR at the new root, replacing any earlier value. Folders are held in a static list until the
// process exits.
std::filesystem::path windows_fonts_folder(
    const std::vector<std::pair<std::string, std::filesystem::path>>& windows_name_to_file) {
  // Lives until the process exits; its destructor removes the folder.
  static std::vector<std::unique_ptr<TempDir>> folders;
  auto dir = std::make_unique<TempDir>();
  std::filesystem::path root = dir->path();
  folders.push_back(std::move(dir));
  std::filesystem::create_directories(root / "Fonts");
  for (const auto& [name, file] : windows_name_to_file) {
    // Checked first, so a missing font throws with a clear message rather than leaving a link to
    // nothing.
    if (!std::filesystem::exists(file))
      throw std::runtime_error("font file not installed: " + file.string() + " (scripts/install-deps.sh installs it)");
    std::filesystem::create_symlink(file, root / "Fonts" / name);
  }
  setenv("WINDIR", root.c_str(), 1);
  return root;
}

}  // namespace vellora::fixtures
