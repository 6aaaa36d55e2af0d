// Builds PDFs and images the way other programs write them, using MuPDF, qpdf and Leptonica. It
// also inspects results through the qpdf command line and MuPDF. The builder helpers work on an
// MuPDF document inside fz::call and are then saved. restricted_pdf re-encrypts bytes through
// qpdf's writer. The reader's-view functions either write the bytes to a temporary file for a qpdf
// process or reopen them with MuPDF.
#define POINTERHOLDER_TRANSITION 4

#include "tests/support/whole_fixtures.h"

#include <leptonica/allheaders.h>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "tests/support/fixtures.h"
#include "services/pdf/document_io.h"
#include "services/pdf/content_checks.h"

namespace vellora::fixtures {

namespace {

// Returns a new indirect content stream that shows `text` with font F1 at (72, 720). The caller
// owns the returned reference. The buffer is dropped on both paths.
pdf_obj* add_text_stream_c(fz_context* c, pdf_document* doc, const char* text) {
  fz_buffer* buf = fz_new_buffer(c, 128);
  pdf_obj* ref = nullptr;
  fz_try(c) {
    fz_append_printf(c, buf, "BT /F1 12 Tf 72 720 Td (%s) Tj ET\n", text);
    ref = pdf_add_stream(c, doc, buf, nullptr, 0);
  }
  fz_always(c) { fz_drop_buffer(c, buf); }
  fz_catch(c) { fz_rethrow(c); }
  return ref;
}

// Builds a two-level page tree under the catalog's Pages root. Each intermediate node holds up to
// `fanout` pages. For example, pages=14 with fanout=6 gives nodes of 6, 6 and 2. The page
// dictionaries have no MediaBox or Resources of their own, so they inherit them from the nodes and
// the root. `texts` must hold at least `pages` strings, and `fanout` must be positive or the outer
// loop never advances.
void build_nested_c(fz_context* c, pdf_document* doc, int pages, int fanout, const char* const* texts) {
  pdf_obj* root = pdf_dict_getp(c, pdf_trailer(c, doc), "Root/Pages");
  // Replaces the root's Kids and sets its Count to the total. The 4 only sizes the array at
  // creation.
  pdf_obj* kids = pdf_dict_put_array(c, root, PDF_NAME(Kids), 4);
  pdf_dict_put_int(c, root, PDF_NAME(Count), pages);
  pdf_dict_put_rect(c, root, PDF_NAME(MediaBox), fz_make_rect(0, 0, 612, 792));
  pdf_obj* res = pdf_new_dict(c, doc, 2);
  put_helvetica_f1_c(c, doc, res);
  // One indirect resources object, with F1, is shared by every intermediate node. The reference is
  // released after the loop.
  pdf_obj* res_ref = pdf_add_object_drop(c, doc, res);
  for (int first = 0; first < pages; first += fanout) {
    int n = std::min(fanout, pages - first);
    pdf_obj* node = pdf_add_new_dict(c, doc, 5);
    pdf_dict_put(c, node, PDF_NAME(Type), PDF_NAME(Pages));
    pdf_dict_put(c, node, PDF_NAME(Parent), root);
    pdf_dict_put_int(c, node, PDF_NAME(Count), n);
    pdf_dict_put(c, node, PDF_NAME(Resources), res_ref);
    pdf_obj* node_kids = pdf_dict_put_array(c, node, PDF_NAME(Kids), n);
    for (int k = 0; k < n; ++k) {
      pdf_obj* page = pdf_add_new_dict(c, doc, 3);
      pdf_dict_put(c, page, PDF_NAME(Type), PDF_NAME(Page));
      pdf_dict_put(c, page, PDF_NAME(Parent), node);
      pdf_dict_put_drop(c, page, PDF_NAME(Contents), add_text_stream_c(c, doc, texts[first + k]));
      pdf_array_push(c, node_kids, page);
      pdf_drop_obj(c, page);
    }
    pdf_array_push(c, kids, node);
    pdf_drop_obj(c, node);
  }
  pdf_drop_obj(c, res_ref);
}

Bytes save_plain(const fz::Doc& doc) {
  // Uncompressed and without garbage collection: the page tree is written exactly as built.
  pdf_write_options opts = pdf_default_write_options;
  return save_pdf_with(doc, opts);
}

}  // namespace

// `texts` stays alive until fz::call returns, so the raw pointers handed to the builder remain
// valid. The outline is written only after the page tree exists.
Bytes nested_tree_pdf(int pages, int fanout, const Outline& outline) {
  fz::Doc doc = fz::new_pdf_document();
  std::vector<std::string> texts;
  for (int i = 1; i <= pages; ++i)
    texts.push_back("Nested page " + std::to_string(i) + " of the manual with its own words");
  std::vector<const char*> raw;
  for (auto& t : texts) raw.push_back(t.c_str());
  pdf_document* pdf = doc.pdf();
  fz::call([&] { build_nested_c(fz::ctx(), pdf, pages, fanout, raw.data()); });
  if (!outline.empty()) write_toc(doc, outline);
  return save_plain(doc);
}

const char* crypt_name(Crypt c) {
  switch (c) {
    case Crypt::AES256: return "AES256";
    case Crypt::AES128: return "AES128";
    case Crypt::RC4: return "RC4";
  }
  // Reached only for a value outside the three enumerators.
  return "?";
}

Bytes restricted_pdf(const Bytes& plain, Crypt how) {
  QPDF q;
  q.setSuppressWarnings(true);
  // The name is only a label used in qpdf's messages.
  q.processMemoryFile("plain.pdf", plain.data(), plain.size());
  QPDFWriter w(q);
  w.setOutputMemory();
  // Accessibility, assembly and printing allowed; extraction, annotation and modification not.
  switch (how) {
    case Crypt::AES256:
      // The user password is empty, so the file opens without one. The final true also encrypts
      // the metadata.
      w.setR6EncryptionParameters("", "owner-secret", true, false, true, false, false, false, qpdf_r3p_full, true);
      break;
    case Crypt::AES128:
      // The last argument chooses AES rather than RC4 for revision 4.
      w.setR4EncryptionParametersInsecure("", "owner-secret", true, false, true, false, false, false, qpdf_r3p_full,
                                          true, true);
      break;
    case Crypt::RC4:
      w.setR3EncryptionParametersInsecure("", "owner-secret", true, false, true, false, false, false, qpdf_r3p_full);
      break;
  }
  w.write();
  auto buf = w.getBufferSharedPointer();
  // Copies the writer's in-memory output into the returned Bytes.
  return Bytes(reinterpret_cast<const char*>(buf->getBuffer()), buf->getSize());
}

// Integer halving: a 1001-byte file becomes its first 500 bytes.
Bytes truncated_pdf(const Bytes& pdf) { return pdf.substr(0, pdf.size() / 2); }

namespace {

// Adds `pages` pages that each show `texts[p]` and one shared 64 by 64 logo image. It then gives
// every page `links_per_page` link annotations to other pages. Links are added in a second pass,
// so that every target page exists before it is looked up.
void build_manual_c(fz_context* c, pdf_document* doc, int pages, int links_per_page, const char* const* texts) {
  // One logo, drawn on every page.
  fz_pixmap* pix = fz_new_pixmap(c, fz_device_rgb(c), 64, 64, nullptr, 0);
  fz_image* img = nullptr;
  pdf_obj* logo = nullptr;
  // img and logo change inside fz_try, so fz_var keeps their values reliable when fz_always runs
  // after an error.
  fz_var(img);
  fz_var(logo);
  fz_try(c) {
    unsigned char* s = fz_pixmap_samples(c, pix);
    for (int i = 0; i < 64 * 64; ++i) {
      // The casts wrap at 256 and give a gradient. The pixmap has no alpha channel, so each pixel
      // is three bytes.
      s[i * 3] = static_cast<unsigned char>(i * 7);
      s[i * 3 + 1] = static_cast<unsigned char>(i / 64 * 4);
      s[i * 3 + 2] = 120;
    }
    img = fz_new_image_from_pixmap(c, pix, nullptr);
    // The image object is added once, and every page's XObject dictionary refers to it as /Logo,
    // so the file holds a single image object.
    logo = pdf_add_image(c, doc, img);
    for (int p = 0; p < pages; ++p) {
      pdf_obj* res = pdf_new_dict(c, doc, 2);
      put_helvetica_f1_c(c, doc, res);
      pdf_obj* xobj = pdf_dict_put_dict(c, res, PDF_NAME(XObject), 1);
      pdf_dict_puts(c, xobj, "Logo", logo);
      fz_buffer* buf = fz_new_buffer(c, 256);
      fz_append_printf(c, buf, "BT /F1 12 Tf 72 720 Td (%s) Tj ET\nq 64 0 0 64 500 700 cm /Logo Do Q\n", texts[p]);
      pdf_obj* page = pdf_add_page(c, doc, fz_make_rect(0, 0, 612, 792), 0, res, buf);
      // -1 appends the page at the end, so page p of the loop becomes document page p.
      pdf_insert_page(c, doc, -1, page);
      pdf_drop_obj(c, page);
      pdf_drop_obj(c, res);
      fz_drop_buffer(c, buf);
    }
    for (int p = 0; p < pages; ++p) {
      pdf_obj* page = pdf_lookup_page_obj(c, doc, p);
      pdf_obj* annots = pdf_dict_put_array(c, page, PDF_NAME(Annots), links_per_page);
      for (int k = 0; k < links_per_page; ++k) {
        // Links wrap around the end. For example, with 4 pages, page 3's first link goes to page
        // 0. When links_per_page is at least `pages`, some links point back to their own page,
        // e.g. k=2 with 3 pages.
        int target = (p + k + 1) % pages;
        pdf_obj* link = pdf_add_new_dict(c, doc, 5);
        pdf_dict_put(c, link, PDF_NAME(Type), PDF_NAME(Annot));
        pdf_dict_put(c, link, PDF_NAME(Subtype), PDF_NAME(Link));
        // Each link sits 30 points below the one before it.
        pdf_dict_put_rect(c, link, PDF_NAME(Rect), fz_make_rect(72, 600 - 30 * k, 300, 620 - 30 * k));
        pdf_obj* dest = pdf_dict_put_array(c, link, PDF_NAME(Dest), 5);
        pdf_array_push(c, dest, pdf_lookup_page_obj(c, doc, target));
        pdf_array_push(c, dest, PDF_NAME(XYZ));
        pdf_array_push_int(c, dest, 0);
        // An XYZ destination at the target page's top-left corner, with zoom 0.
        pdf_array_push_int(c, dest, 792);
        pdf_array_push_int(c, dest, 0);
        pdf_dict_put(c, link, PDF_NAME(P), page);
        pdf_array_push(c, annots, link);
        pdf_drop_obj(c, link);
      }
    }
  }
  fz_always(c) {
    pdf_drop_obj(c, logo);
    fz_drop_image(c, img);
    fz_drop_pixmap(c, pix);
  }
  fz_catch(c) { fz_rethrow(c); }
}

}  // namespace

Bytes manual_pdf(int pages, int links_per_page) {
  fz::Doc doc = fz::new_pdf_document();
  std::vector<std::string> texts;
  for (int i = 1; i <= pages; ++i) texts.push_back("Manual section " + std::to_string(i) + " see the sections below");
  std::vector<const char*> raw;
  for (auto& t : texts) raw.push_back(t.c_str());
  pdf_document* pdf = doc.pdf();
  fz::call([&] { build_manual_c(fz::ctx(), pdf, pages, links_per_page, raw.data()); });
  Outline toc;
  // Every third entry, starting with section 1, is top-level and the others are children: levels
  // run 1, 2, 2, 1, 2, 2, and section i points at page i.
  for (int i = 1; i <= pages; ++i) toc.push_back({i % 3 == 1 ? 1 : 2, "Section " + std::to_string(i), i});
  write_toc(doc, toc);
  return save_pdf(doc);
}

namespace {

// A 32-bit image whose columns left of w/2 take `left` and the rest take `right`, each given as
// 0xRRGGBB. With w=5, columns 0 and 1 are left and columns 2 to 4 are right.
PIX* two_colour_pix(int w, int h, unsigned left, unsigned right) {
  PIX* pix = pixCreate(w, h, 32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      unsigned rgb = x < w / 2 ? left : right;
      pixSetRGBPixel(pix, x, y, (rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
    }
  return pix;
}

Bytes read_stream(FILE* fp) {
  // Flushes buffered writes so the size measured by ftell includes them. The string is then cut
  // down to the number of bytes actually read.
  std::fflush(fp);
  std::fseek(fp, 0, SEEK_END);
  long n = std::ftell(fp);
  std::fseek(fp, 0, SEEK_SET);
  Bytes out(static_cast<size_t>(n), '\0');
  size_t got = std::fread(out.data(), 1, out.size(), fp);
  out.resize(got);
  return out;
}

}  // namespace

Bytes two_frame_tiff(int w, int h) {
  // Silences Leptonica's messages.
  setMsgSeverity(L_SEVERITY_NONE);
  FILE* fp = std::tmpfile();
  PIX* red = two_colour_pix(w, h, 0xFF0000, 0xFF0000);
  PIX* blue = two_colour_pix(w, h, 0x0000FF, 0x0000FF);
  // "w" starts the TIFF and "a" appends the second image as another frame in the same file.
  pixWriteStreamTiffWA(fp, red, IFF_TIFF_ZIP, "w");
  pixWriteStreamTiffWA(fp, blue, IFF_TIFF_ZIP, "a");
  pixDestroy(&red);
  pixDestroy(&blue);
  Bytes out = read_stream(fp);
  std::fclose(fp);
  return out;
}

Bytes exif_jpeg(int w, int h, int orientation) {
  setMsgSeverity(L_SEVERITY_NONE);
  PIX* pix = two_colour_pix(w, h, 0xFF0000, 0x0000FF);
  l_uint8* data = nullptr;
  size_t size = 0;
  // Quality 95, baseline (not progressive) encoding. The encoded buffer comes from Leptonica and
  // is freed with lept_free once it has been copied.
  pixWriteMemJpeg(&data, &size, pix, 95, 0);
  pixDestroy(&pix);
  Bytes jpeg(reinterpret_cast<const char*>(data), size);
  lept_free(data);
  // APP1 "Exif": a little-endian TIFF header and one IFD entry, Orientation (0x0112, SHORT).
  const unsigned char tiff[] = {'I', 'I', 42, 0, 8, 0, 0, 0,                 // header, IFD at 8
                                1, 0,                                        // one entry
                                0x12, 0x01, 3, 0, 1, 0, 0, 0,                // tag, SHORT, count 1
                                static_cast<unsigned char>(orientation), 0, 0, 0,  // value
                                0, 0, 0, 0};                                 // no next IFD
  std::string payload = std::string("Exif\0\0", 6) + std::string(reinterpret_cast<const char*>(tiff), sizeof tiff);
  // A JPEG segment length counts its own two bytes and the payload, but not the FF E1 marker. It
  // is written high byte first.
  size_t len = payload.size() + 2;
  std::string app1 = "\xFF\xE1";
  app1 += static_cast<char>(len >> 8);
  app1 += static_cast<char>(len & 0xFF);
  app1 += payload;
  // Right after the SOI marker, before Leptonica's JFIF segment.
  return jpeg.substr(0, 2) + app1 + jpeg.substr(2);
}

// ---- a reader's view -------------------------------------------------------------------------------

namespace {

// Reads the command's whole stdout in 4 KiB chunks until EOF. `status` gets pclose's raw wait
// status, so it is 0 only for exit code 0, or -1 when the process could not be started.
std::string run_capture(const std::string& cmd, int* status) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) {
    *status = -1;
    return out;
  }
  std::array<char, 4096> buf{};
  size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  *status = pclose(p);
  return out;
}

}  // namespace

QpdfCheck qpdf_check(const Bytes& pdf, const std::string& password) {
  TempDir dir;
  auto path = dir.path() / "check.pdf";
  std::ofstream(path, std::ios::binary).write(pdf.data(), static_cast<std::streamsize>(pdf.size()));
  int status = 0;
  QpdfCheck r;
  // A password option is added only when one is given. The path is single-quoted for the shell.
  std::string pw = password.empty() ? "" : " --password=" + password;
  // stderr is merged into the captured text so that qpdf's warnings are seen.
  r.output = run_capture("qpdf" + pw + " --check '" + path.string() + "' 2>&1", &status);
  // Any occurrence of "WARNING" or "ERROR" in the text marks the file as not clean, even when the
  // exit status is 0.
  r.clean = status == 0 && r.output.find("WARNING") == std::string::npos &&
            r.output.find("ERROR") == std::string::npos;
  return r;
}

std::string qpdf_encryption(const Bytes& pdf, const std::string& password) {
  TempDir dir;
  auto path = dir.path() / "enc.pdf";
  std::ofstream(path, std::ios::binary).write(pdf.data(), static_cast<std::streamsize>(pdf.size()));
  int status = 0;
  std::string pw = password.empty() ? "" : " --password=" + password;
  std::string out = run_capture("qpdf" + pw + " --show-encryption '" + path.string() + "' 2>&1", &status);
  // The key lines differ from file to file; the handler, revision and permissions do not.
  std::istringstream in(out);
  std::string line, kept;
  while (std::getline(in, line))
    if (line.find("key") == std::string::npos && line.find("password") == std::string::npos) kept += line + "\n";
  return kept;
}

std::vector<int> unrenderable_pages(const Bytes& pdf) {
  std::vector<int> bad;
  fz::Doc doc = open_pdf(pdf);
  for (int i = 0; i < doc.page_count(); ++i) {
    try {
      fz::Page page = doc.load_page(i);
      // Page numbers are 1-based. A page that renders with no visible content is listed the same
      // way as one whose loading throws.
      if (!page_has_visible_content(page.get())) bad.push_back(i + 1);
    } catch (const std::exception&) {
      bad.push_back(i + 1);
    }
  }
  return bad;
}

int internal_link_count(const Bytes& pdf) {
  int n = 0;
  // Only links with a non-negative target are counted.
  for (const auto& l : links(pdf))
    if (l.target >= 0) ++n;
  return n;
}

int image_object_count(const Bytes& pdf) {
  fz::Doc doc = open_pdf(pdf);
  pdf_document* d = doc.pdf();
  return fz::call([&] {
    fz_context* c = fz::ctx();
    int count = 0, len = pdf_xref_len(c, d);
    // Object 0 is skipped. Every object whose Subtype is /Image is counted, whether or not a page
    // uses it.
    for (int i = 1; i < len; ++i) {
      pdf_obj* o = pdf_load_object(c, d, i);
      if (pdf_name_eq(c, pdf_dict_get(c, o, PDF_NAME(Subtype)), PDF_NAME(Image))) ++count;
      pdf_drop_obj(c, o);
    }
    return count;
  });
}

const std::vector<ToolRun>& one_pdf_tool_runs() {
  // Built on the first call and returned by reference afterwards. The entries keep the order they
  // are listed in.
  static const std::vector<ToolRun> runs = {
      {"split", R"({"mode": "pages"})"},
      {"remove_pages", R"({"pages": "2"})"},
      {"manage_pages", R"({"mode": "remove", "pages": "2"})"},
      {"extract_pages", R"({"ranges": "1-2"})"},
      {"rotate", R"({"angle": "90"})"},
      {"bookmarks", R"({"mode": "add", "bookmarks": "1: Cover, 2: Index"})"},
      {"compress", R"({"level": "medium"})"},
      {"repair", "{}"},
      {"ocr", R"({"scope": "all", "language": "eng", "skip_searchable": 1})"},
      {"pdf_to_image", R"({"format": "png", "dpi": 72})"},
      {"pdf_to_word", "{}"},
      {"pdf_to_pdfa", "{}"},
      {"page_numbers", "{}"},
      {"watermark", R"({"text": "CONFIDENTIAL", "opacity": 30})"},
      {"crop", R"({"margin_top": 36, "margin_bottom": 36, "margin_left": 36, "margin_right": 36})"},
      {"uniform_pages", R"({"target": "a4", "fit_mode": "fit"})"},
      {"annotate", R"({"page": 1, "text": "Seen", "x": 72, "y": 72})"},
      {"redact", R"({"terms": "words"})"},
      {"protect", R"({"password": "newpass"})"},
      {"unlock", R"({"password": "s3cret"})"},
      {"digital_sign", R"({"scope": "all", "name": "A. Advocate", "enrolment": "D/123/2020"})"},
  };
  return runs;
}

}  // namespace vellora::fixtures
