/*
 * Converts between PDF and other formats: renders pages to raster images, optionally on worker
 * threads that hand results back in order; builds PDFs from pictures, HTML or plain text; turns
 * each PDF page's structured text and pictures into Word paragraphs in recursive-cut reading
 * order; hands Word and Office files to external converters inside a scratch folder; and re-saves
 * a PDF with qpdf, falling back to a page-copy rebuild. The helpers ending in _c run MuPDF calls
 * under its fz_try/fz_catch and are reached through fz::call or from one another. Every scratch
 * folder is removed when its TempFolder goes out of scope, including when an exception unwinds.
 */
#include "services/ops/convert.h"

// Defined before the qpdf headers because they read it to decide how their smart-pointer
// compatibility layer behaves.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>
#include <stdlib.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "services/core/leptonica.h"
#include "services/core/text.h"
#include "platform/process.h"
#include "services/core/files.h"
#include "services/core/types.h"
#include "services/fz/fz.h"
#include "services/pdf/document_io.h"
#include "services/pdf/content_checks.h"
#include "services/ops/docx.h"
#include "services/pdf/image_rewrite.h"
#include "services/pdf/preserve.h"
#include "services/core/progress.h"

namespace vellora {

namespace fs = std::filesystem;

namespace {

// A scratch folder for one conversion, removed with everything in it when the call ends.
class TempFolder {
 public:
  TempFolder() {
    std::string templ = (fs::temp_directory_path() / "vellora-convert-XXXXXX").string();
    // mkdtemp rewrites the trailing XXXXXX in place, so templ holds the created folder's name
    // afterwards; on failure the errno text goes into the exception.
    if (!mkdtemp(templ.data())) throw std::runtime_error("cannot create a temporary folder: " + std::string(strerror(errno)));
    path_ = templ;
  }
  ~TempFolder() {
    // The error_code overload reports a failed removal through ec instead of throwing out of the
    // destructor.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  // Copying is disabled so two objects can never remove the same folder.
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// The extension of a file name with its dot ("" when there is none; a leading dot starts no extension).
std::string extension_of(const std::string& filename) {
  std::string base = fs::path(filename).filename().string();
  // For "a/report.v2.docx" the last dot gives ".docx"; for ".hidden" the only dot is at index 0,
  // so the result is "".
  size_t dot = base.rfind('.');
  if (dot == std::string::npos || dot == 0) return "";
  return base.substr(dot);
}

bool file_has_bytes(const fs::path& p) {
  std::error_code ec;
  // False for a missing path, a directory or a zero-length file; errors are reported through ec
  // rather than thrown.
  return fs::is_regular_file(p, ec) && fs::file_size(p, ec) > 0;
}

// MuPDF 1.21 writes no JPEG: the compressor's encoder does, with the page resolution in the file.
Bytes pixmap_to_jpeg(fz_pixmap* pix, int quality, int dpi) {
  fz_context* c = fz::ctx();
  // The encoder is handed exactly three channels, so a pixmap with another component count or with
  // alpha is refused here.
  if (fz_pixmap_components(c, pix) != 3 || fz_pixmap_alpha(c, pix))
    throw std::runtime_error("JPEG output needs an RGB image without transparency");
  JpegSettings s;
  s.quality = quality;
  // The stride is passed separately so the encoder steps over any row padding in the pixmap.
  s.stride = static_cast<long>(fz_pixmap_stride(c, pix));
  s.dpi = dpi;
  s.optimize_coding = false;
  return encode_jpeg(fz_pixmap_samples(c, pix), fz_pixmap_width(c, pix), fz_pixmap_height(c, pix), 3, s);
}

// Writes a pixmap in one of MuPDF's raster formats into a fresh buffer.
fz_buffer* write_pixmap_c(fz_context* c, fz_pixmap* pix, int kind) {
  // The buffer starts at 64 KiB and grows as needed; fz_var keeps out's value valid in fz_always
  // after MuPDF's longjmp-based error handling. On failure the buffer is dropped and the error
  // rethrown; on success the caller owns it.
  fz_buffer* buf = fz_new_buffer(c, 1 << 16);
  fz_output* out = nullptr;
  fz_var(out);
  fz_try(c) {
    out = fz_new_output_with_buffer(c, buf);
    // The kind numbers are the ones image_format_kind returns.
    switch (kind) {
      case 0: fz_write_pixmap_as_png(c, out, pix); break;
      case 1: fz_write_pixmap_as_pnm(c, out, pix); break;
      case 2: fz_write_pixmap_as_pam(c, out, pix); break;
      default: fz_write_pixmap_as_psd(c, out, pix); break;
    }
    fz_close_output(c, out);
  }
  fz_always(c) { fz_drop_output(c, out); }
  fz_catch(c) {
    fz_drop_buffer(c, buf);
    fz_rethrow(c);
  }
  return buf;
}

// Maps a format name to a write_pixmap_c kind; "ppm" shares the PNM writer, JPEG is handled by
// pixmap_to_jpeg instead, and any other name throws invalid_argument.
int image_format_kind(const std::string& fmt) {
  if (fmt == "png") return 0;
  if (fmt == "pnm" || fmt == "ppm") return 1;
  if (fmt == "pam") return 2;
  if (fmt == "psd") return 3;
  throw std::invalid_argument("Unsupported image format: " + fmt);
}

Bytes pixmap_to_format(fz_pixmap* pix, const std::string& fmt) {
  int kind = image_format_kind(fmt);
  // fz::Buffer takes ownership of the returned buffer, so it is released even if copying out its
  // bytes throws.
  fz::Buffer buf(fz::call([&] { return write_pixmap_c(fz::ctx(), pix, kind); }));
  return fz::buffer_bytes(buf.get());
}

// One page (1-based) rendered without transparency and encoded.
Bytes page_image(const fz::Doc& doc, int page_no, const std::string& fmt, int dpi) {
  // page_no is 1-based while load_page takes a 0-based index.
  fz::Page page = doc.load_page(page_no - 1);
  fz::Pixmap pix = fz::render_page(page.get(), static_cast<float>(dpi));
  fz_pixmap* px = pix.get();
  // Storing the resolution in the pixmap lets the written file carry the DPI; the JPEG path
  // receives it through JpegSettings instead.
  fz::call([&] { fz_set_pixmap_resolution(fz::ctx(), px, dpi, dpi); });
  return fmt == "jpeg" ? pixmap_to_jpeg(px, 90, dpi) : pixmap_to_format(px, fmt);
}

// Renders and encodes pages on a few threads, each with its own MuPDF context and its own copy of the
// document; the caller takes the images in page-list order. Workers stay a few pages ahead at most.
class PageExporter {
 public:
  // ahead_ is twice the thread count, so four workers may claim pages up to eight indices past the
  // last one taken. The threads start in the constructor body, after every member, including the
  // mutex and condition variable, has been constructed.
  PageExporter(const Bytes& data, std::vector<int> pages, std::string fmt, int dpi, unsigned threads)
      : data_(data), pages_(std::move(pages)), fmt_(std::move(fmt)), dpi_(dpi), results_(pages_.size()),
        errors_(pages_.size()), ahead_(2 * threads) {
    for (unsigned t = 0; t < threads; ++t) workers_.emplace_back([this] { work(); });
  }
  ~PageExporter() {
    {
      // stop_ is set under the lock so a worker waiting on cv_ cannot miss it; a worker already
      // rendering a page finishes that page before it sees the flag.
      std::lock_guard lock(m_);
      stop_ = true;
    }
    cv_.notify_all();
    for (auto& w : workers_) w.join();
  }
  PageExporter(const PageExporter&) = delete;
  PageExporter& operator=(const PageExporter&) = delete;

  // Indices must be taken in increasing order, 0, 1, 2…, because taken_ = i + 1 is what slides the
  // workers' window forward. The call blocks until slot i holds an image or an error, rethrows the
  // error, and resets the slot so its image memory goes with the returned value.
  Bytes take(size_t i) {
    std::unique_lock lock(m_);
    cv_.wait(lock, [&] { return results_[i].has_value() || errors_[i]; });
    if (errors_[i]) std::rethrow_exception(errors_[i]);
    Bytes out = std::move(*results_[i]);
    results_[i].reset();
    taken_ = i + 1;
    cv_.notify_all();
    return out;
  }

 private:
  void work() {
    // Each worker opens its own copy of the document. An open failure is kept and reported for
    // every page this worker claims instead of ending the thread, so take() gets an error rather
    // than waiting forever on slots nobody fills.
    fz::Doc doc;
    std::exception_ptr open_error;
    try {
      doc = open_pdf(data_);
    } catch (...) {
      open_error = std::current_exception();
    }
    for (;;) {
      size_t i;
      {
        std::unique_lock lock(m_);
        // Example with ahead_ = 8 and taken_ = 0: indices 0 to 7 can be claimed, and index 8 waits
        // until take(0) sets taken_ to 1.
        cv_.wait(lock, [&] { return stop_ || next_ >= pages_.size() || next_ < taken_ + ahead_; });
        // Once every index is claimed the worker exits.
        if (stop_ || next_ >= pages_.size()) return;
        i = next_++;
      }
      std::optional<Bytes> image;
      std::exception_ptr error = open_error;
      if (!error) {
        try {
          image = page_image(doc, pages_[i], fmt_, dpi_);
        } catch (...) {
          error = std::current_exception();
        }
      }
      {
        std::lock_guard lock(m_);
        // Exactly one of the image and the error is set, which is what take() waits for.
        results_[i] = std::move(image);
        errors_[i] = error;
      }
      cv_.notify_all();
    }
  }

  // The caller's bytes are referenced, not copied, so they must outlive the exporter and its
  // threads.
  const Bytes& data_;
  std::vector<int> pages_;
  std::string fmt_;
  int dpi_;
  std::vector<std::optional<Bytes>> results_;
  std::vector<std::exception_ptr> errors_;
  // next_ is the next unclaimed index into pages_, taken_ the number of results already taken,
  // ahead_ the window between them.
  size_t ahead_, next_ = 0, taken_ = 0;
  bool stop_ = false;
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<std::thread> workers_;
};

// ---- page building --------------------------------------------------------------------------------

using DrawFn = void (*)(fz_context*, fz_device*, void*);

// Appends a page of `box` size whose content `draw` paints.
void append_page_c(fz_context* c, pdf_document* doc, fz_rect box, DrawFn draw, void* arg) {
  pdf_obj* res = nullptr;
  fz_buffer* contents = nullptr;
  fz_device* dev = nullptr;
  pdf_obj* page = nullptr;
  fz_var(res);
  fz_var(contents);
  fz_var(dev);
  fz_var(page);
  fz_try(c) {
    // pdf_page_write returns a device that records into contents and res; the device is closed
    // before pdf_add_page so the content stream is complete, and -1 inserts the page after the
    // last one.
    dev = pdf_page_write(c, doc, box, &res, &contents);
    draw(c, dev, arg);
    fz_close_device(c, dev);
    page = pdf_add_page(c, doc, box, 0, res, contents);
    pdf_insert_page(c, doc, -1, page);
  }
  // The local references to the device, page object, resources and contents are dropped on both
  // the success and the failure path.
  fz_always(c) {
    fz_drop_device(c, dev);
    pdf_drop_obj(c, page);
    pdf_drop_obj(c, res);
    fz_drop_buffer(c, contents);
  }
  fz_catch(c) { fz_rethrow(c); }
}

struct ImagePlacement {
  fz_image* image;
  // fz_fill_image maps the image's unit square through this matrix, so a scale of w by h plus a
  // translation places it.
  fz_matrix where;  // the unit square onto the page
};

void draw_image_c(fz_context* c, fz_device* dev, void* arg) {
  auto* p = static_cast<ImagePlacement*>(arg);
  fz_fill_image(c, dev, p->image, p->where, 1, fz_default_color_params);
}

void draw_placed_story_c(fz_context* c, fz_device* dev, void* arg) {
  fz_draw_story(c, static_cast<fz_story*>(arg), dev, fz_identity);
}

// Lays the story out page after page until all of it is placed. Returns the number of pages made.
int add_html_pages_c(fz_context* c, pdf_document* doc, fz_buffer* html, fz_rect box, fz_rect where, int max_pages) {
  // The story is made with empty user CSS and a 12-point default font size.
  fz_story* story = fz_new_story(c, html, "", 12, nullptr);
  int pages = 0;
  fz_var(pages);
  fz_try(c) {
    int more = 1;
    // Each pass places as much of the story as fits in `where` and draws it onto a new page of
    // size `box`; reaching max_pages with content left over throws instead of returning a partial
    // document.
    while (more && pages < max_pages) {
      fz_rect filled;
      more = fz_place_story(c, story, where, &filled);
      append_page_c(c, doc, box, draw_placed_story_c, story);
      ++pages;
    }
    if (more) fz_throw(c, FZ_ERROR_GENERIC, "the text does not fit on %d pages", max_pages);
  }
  fz_always(c) { fz_drop_story(c, story); }
  fz_catch(c) { fz_rethrow(c); }
  return pages;
}

fz_image* image_from_rgb_c(fz_context* c, int w, int h, int alpha, const unsigned char* samples, int xres, int yres) {
  // The source samples must be tightly packed, w*h*(3 + alpha) bytes, matching the new pixmap's
  // layout. The resolution is stored so the image's size in points follows its DPI.
  fz_pixmap* pix = fz_new_pixmap(c, fz_device_rgb(c), w, h, nullptr, alpha);
  fz_image* img = nullptr;
  fz_try(c) {
    std::memcpy(fz_pixmap_samples(c, pix), samples, static_cast<size_t>(w) * h * (3 + alpha));
    fz_set_pixmap_resolution(c, pix, xres, yres);
    img = fz_new_image_from_pixmap(c, pix, nullptr);
  }
  // The image keeps its own reference to the pixmap, so the local one is dropped in every case.
  fz_always(c) { fz_drop_pixmap(c, pix); }
  fz_catch(c) { fz_rethrow(c); }
  return img;
}

// Images MuPDF 1.21 can't read (WebP among them) through Leptonica; null when Leptonica can't either
// (or is not installed).
fz::Image leptonica_image(const Bytes& data, float* w_pt, float* h_pt) {
  // An empty image means Leptonica is not installed or could not read the bytes; the caller then
  // rethrows its earlier error.
  std::shared_ptr<const LeptonicaApi> lept = leptonica_if_installed();
  if (!lept) return {};
  const LeptonicaApi& L = *lept;
  // Leptonica's diagnostic messages are silenced so unreadable input does not print to the
  // console.
  L.setMsgSeverity(L_SEVERITY_NONE);
  PIX* pix = L.pixReadMem(reinterpret_cast<const l_uint8*>(data.data()), data.size());
  if (!pix) return {};
  // Alpha is kept only for 32-bit pixels with four samples; lower depths are converted to 32-bit
  // RGB first.
  bool alpha = L.pixGetDepth(pix) == 32 && L.pixGetSpp(pix) == 4;
  PIX* rgb = L.pixGetDepth(pix) == 32 ? L.pixClone(pix) : L.pixConvertTo32(pix);
  // Resolution is read from the source before it is destroyed, since the converted copy may not
  // carry it.
  int xres = L.pixGetXRes(pix), yres = L.pixGetYRes(pix);
  L.pixDestroy(&pix);
  if (!rgb) return {};
  int w = L.pixGetWidth(rgb), h = L.pixGetHeight(rgb), n = alpha ? 4 : 3;
  std::vector<unsigned char> samples(static_cast<size_t>(w) * h * n);
  l_uint32* line = L.pixGetData(rgb);
  int wpl = L.pixGetWpl(rgb);
  // Each 32-bit Leptonica word is unpacked with the library's channel shifts into R, G, B (and A)
  // bytes; wpl steps one source row in words.
  for (int y = 0; y < h; ++y, line += wpl)
    for (int x = 0; x < w; ++x) {
      l_uint32 px = line[x];
      unsigned char* s = &samples[(static_cast<size_t>(y) * w + x) * n];
      s[0] = static_cast<unsigned char>(px >> L_RED_SHIFT);
      s[1] = static_cast<unsigned char>(px >> L_GREEN_SHIFT);
      s[2] = static_cast<unsigned char>(px >> L_BLUE_SHIFT);
      if (alpha) s[3] = static_cast<unsigned char>(px >> L_ALPHA_SHIFT);
    }
  L.pixDestroy(&rgb);
  // Without a stored resolution, the size MuPDF gives its own images.
  if (xres <= 0) xres = 96;
  if (yres <= 0) yres = 96;
  *w_pt = static_cast<float>(w) * 72.0f / xres;
  *h_pt = static_cast<float>(h) * 72.0f / yres;
  const unsigned char* sp = samples.data();
  int a = alpha ? 1 : 0;
  // sp points into `samples`, which stays alive for this call; image_from_rgb_c copies the bytes
  // before returning.
  return fz::Image(fz::call([&] { return image_from_rgb_c(fz::ctx(), w, h, a, sp, xres, yres); }));
}

// "scan.JPG" gives "jpeg", "a.tif" gives "tiff", and a name without an extension gives "png"; the
// result builds the MuPDF magic string.
std::string image_type_of(const std::string& name) {
  std::string ext = text::to_lower_ascii(extension_of(name));
  if (!ext.empty()) ext = ext.substr(1);
  if (ext == "jpg") return "jpeg";
  if (ext == "tif") return "tiff";
  return ext.empty() ? "png" : ext;
}

// The picture of one input file and its page size: MuPDF first, then Leptonica.
fz::Image open_picture(const std::string& name, const Bytes& data, float* w, float* h) {
  std::string magic = "image." + image_type_of(name);
  try {
    // Opening the picture as a document gives its page bounds in points, which already account for
    // its stored resolution; the image itself is then made from the raw bytes.
    fz::Doc doc = fz::open_document_bytes(data, magic.c_str());
    fz::Page page = doc.load_page(0);
    fz_page* p = page.get();
    fz_rect bounds = fz::call([&] { return fz_bound_page(fz::ctx(), p); });
    fz::Buffer buf = fz::buffer_from_bytes(data);
    fz_buffer* b = buf.get();
    fz::Image img(fz::call([&] { return fz_new_image_from_buffer(fz::ctx(), b); }));
    *w = bounds.x1 - bounds.x0;
    *h = bounds.y1 - bounds.y0;
    return img;
  } catch (const fz::PdfError& e) {
    fz::Image img = leptonica_image(data, w, h);
    if (img) return img;
    throw;
  }
}

// Frame k (0-based) of a multi-page TIFF and its size in points.
fz::Image tiff_frame(const Bytes& data, int k, float* w, float* h) {
  const auto* u = reinterpret_cast<const unsigned char*>(data.data());
  size_t len = data.size();
  fz::Pixmap pix(fz::call([&] { return fz_load_tiff_subimage(fz::ctx(), u, len, k); }));
  fz_pixmap* p = pix.get();
  // A frame without a stored resolution is sized at 96 DPI; 1200 pixels at 300 DPI give 288
  // points.
  int xres = p->xres > 0 ? p->xres : 96, yres = p->yres > 0 ? p->yres : 96;
  *w = static_cast<float>(p->w) * 72.0f / xres;
  *h = static_cast<float>(p->h) * 72.0f / yres;
  return fz::Image(fz::call([&] { return fz_new_image_from_pixmap(fz::ctx(), p, nullptr); }));
}

// ---- PDF to Word ------------------------------------------------------------------------------------

struct TextChar {
  std::string utf8;
  docx::RunStyle style;
};

struct LineInfo {
  fz_rect box;
  std::vector<TextChar> chars;
};

// One text block or picture of a page, in page coordinates (y grows downwards).
struct PageBlock {
  fz_rect box;
  std::vector<LineInfo> lines;  // text blocks
  // A non-empty picture marks a picture block; convert_page uses this to choose between a picture
  // and text paragraphs.
  Bytes picture;                // picture blocks: PNG or JPEG bytes
};

// The bold and italic flags are only ever set, never cleared, so styles already read from the font
// stay. Example: "ABCDEF+Arial-BoldMT" loses its tag, "bold" sets *bold, and the cut at '-' leaves
// "Arial".
std::string family_of(const char* raw, bool* bold, bool* italic) {
  std::string name = raw ? raw : "";
  if (name.size() > 7 && name[6] == '+') name = name.substr(7);  // subset tag "ABCDEF+"
  std::string lower = text::to_lower_ascii(name);
  for (const char* b : {"bold", "black", "heavy", "semibold", "demi"})
    if (lower.find(b) != std::string::npos) *bold = true;
  if (lower.find("italic") != std::string::npos || lower.find("oblique") != std::string::npos) *italic = true;
  size_t cut = name.find_first_of("-,");
  std::string family = name.substr(0, cut);
  // Only one suffix is stripped, longest first: "TimesNewRomanPSMT" becomes "TimesNewRoman", which
  // the mapping below turns into "Times New Roman".
  for (const char* suffix : {"PSMT", "MT", "PS"}) {
    size_t n = std::strlen(suffix);
    if (family.size() > n && family.compare(family.size() - n, n, suffix) == 0) {
      family.resize(family.size() - n);
      break;
    }
  }
  if (family == "Helvetica") family = "Arial";
  if (family == "Times" || family == "TimesNewRoman" || family == "Times-Roman") family = "Times New Roman";
  if (family == "Courier" || family == "CourierNew") family = "Courier New";
  return family;
}

std::string utf8_of(int c) { return text::to_utf8(std::u32string(1, static_cast<char32_t>(c))); }

Bytes picture_bytes(fz_image* image) {
  fz_context* c = fz::ctx();
  fz_compressed_buffer* cb = fz_compressed_image_buffer(c, image);
  // The embedded JPEG bytes are reused only when the stream is JPEG, docx::picture_kind agrees,
  // and the image has three components; anything else is re-encoded as PNG.
  if (cb && cb->params.type == FZ_IMAGE_JPEG && cb->buffer) {
    Bytes raw = fz::buffer_bytes(cb->buffer);
    if (docx::picture_kind(raw) == "jpeg" && image->n == 3) return raw;
  }
  fz::Buffer png(fz::call([&] { return fz_new_buffer_from_image_as_png(fz::ctx(), image, fz_default_color_params); }));
  return fz::buffer_bytes(png.get());
}

// Reading order by recursive cuts: bands separated by a horizontal gap that crosses every block are
// read top to bottom; a band without one splits at vertical gaps into columns (or table cells), read
// left to right. A full-width heading over two columns, and the rows of a table, come out in order.
void reading_order(std::vector<PageBlock>& blocks, std::vector<PageBlock>& out) {
  if (blocks.size() <= 1) {
    for (auto& b : blocks) out.push_back(std::move(b));
    return;
  }
  for (int axis = 0; axis < 2; ++axis) {
    auto lo = [axis](const PageBlock& b) { return axis == 0 ? b.box.y0 : b.box.x0; };
    auto hi = [axis](const PageBlock& b) { return axis == 0 ? b.box.y1 : b.box.x1; };
    std::stable_sort(blocks.begin(), blocks.end(), [&](const PageBlock& a, const PageBlock& b) { return lo(a) < lo(b); });
    std::vector<std::vector<PageBlock>> groups(1);
    // reach is the furthest end seen so far; a block starting beyond it opens a new group. Example
    // on the vertical axis: a heading at y 50–80 and two columns at 100–500 form two bands, and
    // the column band then splits on the horizontal axis.
    float reach = hi(blocks[0]);
    groups.back().push_back(std::move(blocks[0]));
    for (size_t i = 1; i < blocks.size(); ++i) {
      if (lo(blocks[i]) > reach) groups.emplace_back();
      reach = std::max(reach, hi(blocks[i]));
      groups.back().push_back(std::move(blocks[i]));
    }
    if (groups.size() > 1) {
      for (auto& g : groups) reading_order(g, out);
      return;
    }
    // The blocks were moved into the single group, so they are moved back before the other axis
    // sorts them.
    blocks = std::move(groups[0]);
  }
  // Overlapping blocks: top to bottom, then left to right.
  std::stable_sort(blocks.begin(), blocks.end(), [](const PageBlock& a, const PageBlock& b) {
    // Tops within 3 points count as one row and are ordered left to right.
    if (std::fabs(a.box.y0 - b.box.y0) > 3) return a.box.y0 < b.box.y0;
    return a.box.x0 < b.box.x0;
  });
  for (auto& b : blocks) out.push_back(std::move(b));
}

std::vector<PageBlock> page_blocks(fz_stext_page* sp) {
  std::vector<PageBlock> blocks;
  for (fz_stext_block* b = sp->first_block; b; b = b->next) {
    PageBlock pb;
    pb.box = b->bbox;
    if (b->type == FZ_STEXT_BLOCK_IMAGE) {
      // Image blocks with an empty box are skipped, and block types other than text and image are
      // ignored.
      if (fz_is_empty_rect(b->bbox)) continue;
      pb.picture = picture_bytes(b->u.i.image);
      blocks.push_back(std::move(pb));
      continue;
    }
    if (b->type != FZ_STEXT_BLOCK_TEXT) continue;
    for (fz_stext_line* l = b->u.t.first_line; l; l = l->next) {
      LineInfo li;
      li.box = l->bbox;
      for (fz_stext_char* ch = l->first_char; ch; ch = ch->next) {
        TextChar tc;
        tc.utf8 = utf8_of(ch->c);
        bool bold = ch->font && fz_font_is_bold(fz::ctx(), ch->font);
        bool italic = ch->font && fz_font_is_italic(fz::ctx(), ch->font);
        tc.style.font = family_of(ch->font ? fz_font_name(fz::ctx(), ch->font) : nullptr, &bold, &italic);
        tc.style.bold = bold;
        tc.style.italic = italic;
        // Sizes round to half points: 10.26 becomes round(20.52) / 2 = 10.5.
        tc.style.size_pt = std::round(ch->size * 2) / 2;
        // Only the low 24 bits are kept; black (0) leaves the colour unset, while 0xFF0000 becomes
        // "FF0000".
        int rgb = ch->color & 0xFFFFFF;
        if (rgb != 0) {
          char hex[8];
          std::snprintf(hex, sizeof hex, "%06X", rgb);
          tc.style.color = hex;
        }
        li.chars.push_back(std::move(tc));
      }
      // Lines without characters and text blocks without lines are dropped, so later code can read
      // line.chars.front().
      if (!li.chars.empty()) pb.lines.push_back(std::move(li));
    }
    if (!pb.lines.empty()) blocks.push_back(std::move(pb));
  }
  std::vector<PageBlock> ordered;
  ordered.reserve(blocks.size());
  reading_order(blocks, ordered);
  return ordered;
}

void append_char(std::vector<docx::Run>& runs, const TextChar& tc) {
  // Consecutive characters with an equal style share one run, so a line in one font becomes a
  // single run.
  if (!runs.empty() && runs.back().style == tc.style)
    runs.back().text += tc.utf8;
  else
    runs.push_back({tc.utf8, tc.style});
}

// Paragraphs of one block: a line that stops well short of the block's right edge ends its paragraph.
void add_text_block(docx::Document& doc, const PageBlock& b, const docx::PageSetup& setup, float page_w,
                    double space_before) {
  double text_w = page_w - setup.margin_left_pt - setup.margin_right_pt;
  double block_w = b.box.x1 - b.box.x0;
  double centre_gap = std::fabs((b.box.x0 + b.box.x1) / 2 - (setup.margin_left_pt + text_w / 2));
  // Centred means at most three lines, narrower than 70% of the text width, centre within 5% of
  // the column centre, and left edge more than 18 points inside the margin. With margin 72 and
  // text width 468, a block from 236 to 376 has centre 306, the column centre, so it is centred.
  bool centred = b.lines.size() <= 3 && block_w < text_w * 0.7 && centre_gap < text_w * 0.05 &&
                 b.box.x0 - setup.margin_left_pt > 18;
  std::vector<docx::Run> runs;
  double before = space_before;
  double indent = centred ? 0 : std::max(0.0, b.box.x0 - setup.margin_left_pt);
  auto flush = [&] {
    if (runs.empty()) return;
    docx::ParagraphFormat fmt;
    fmt.space_before_pt = before;
    // Indents of 2 points or less are treated as none.
    fmt.indent_left_pt = indent > 2 ? indent : 0;
    if (centred) fmt.align = docx::Align::center;
    doc.add_paragraph(std::move(runs), fmt);
    runs.clear();
    // Space before applies only to the block's first paragraph.
    before = 0;
  };
  for (size_t i = 0; i < b.lines.size(); ++i) {
    const LineInfo& line = b.lines[i];
    for (const auto& tc : line.chars) append_char(runs, tc);
    bool last = i + 1 == b.lines.size();
    if (last) break;
    double size = line.chars.front().style.size_pt;
    // Example: 10-point text in a 400-point-wide block gives a threshold of max(40, 60) = 60, so a
    // line ending 70 points short of the block edge closes its paragraph.
    bool short_line = line.box.x1 < b.box.x1 - std::max(size * 4, block_w * 0.15);
    if (short_line) {
      flush();
    } else if (!runs.empty()) {
      std::string& tail = runs.back().text;
      // Joined lines get one space unless the text already ends in a space or a hyphen; the hyphen
      // is kept as it is.
      bool hyphen = !tail.empty() && tail.back() == '-';
      if (!hyphen && (tail.empty() || tail.back() != ' ')) tail += ' ';
    }
  }
  flush();
}

// The converter the Word export uses: MuPDF's structured text into WordprocessingML.
class PdfToWordConverter {
 public:
  // The PDF is read back from a file path.
  explicit PdfToWordConverter(const fs::path& pdf) : doc_(open_pdf(read_file_bytes(pdf))) {}

  void convert(const fs::path& docx_path) {
    docx::Document out;
    int count = doc_.page_count();
    for (int i = 0; i < count; ++i) {
      docx::PageSetup setup = convert_page(out, i);
      // Every page but the last closes a section with its own setup and the last sets the final
      // one, so each Word page keeps its PDF page's size and margins.
      if (i + 1 < count)
        out.end_section(setup);
      else
        out.set_page_setup(setup);
    }
    // A document with no pages still gets one empty paragraph of body content.
    if (count == 0) out.add_paragraph("");
    write_file_bytes(docx_path, out.save());
  }

  void close() { doc_.reset(); }

 private:
  docx::PageSetup convert_page(docx::Document& out, int index) {
    fz::Page page = doc_.load_page(index);
    fz_page* p = page.get();
    fz_rect bounds = fz::call([&] { return fz_bound_page(fz::ctx(), p); });
    fz_stext_options opts{};
    // Pictures are kept as image blocks and content outside the media box is clipped.
    opts.flags = FZ_STEXT_PRESERVE_IMAGES | FZ_STEXT_MEDIABOX_CLIP;
    fz_stext_options* o = &opts;
    fz::StextPage st(fz::call([&] { return fz_new_stext_page_from_page(fz::ctx(), p, o); }));
    std::vector<PageBlock> blocks = page_blocks(st.get());

    float w = bounds.x1 - bounds.x0, h = bounds.y1 - bounds.y0;
    docx::PageSetup setup;
    setup.width_pt = w;
    setup.height_pt = h;
    fz_rect content = fz_empty_rect;
    for (const auto& b : blocks) content = fz_union_rect(content, b.box);
    // Margins are the distance to content minus 2, held between 14.4 points and a quarter of the
    // page: content 72 points from the left of a 612-wide page gives clamp(70, 14.4, 153) = 70.
    auto margin = [](double v, double limit) { return std::clamp(v - 2, 14.4, limit); };
    if (!fz_is_empty_rect(content)) {
      setup.margin_left_pt = margin(content.x0 - bounds.x0, w / 4);
      setup.margin_right_pt = margin(bounds.x1 - content.x1, w / 4);
      setup.margin_top_pt = margin(content.y0 - bounds.y0, h / 4);
      setup.margin_bottom_pt = margin(bounds.y1 - content.y1, h / 4);
    } else {
      // A page without content gets 72-point margins, or a quarter of the page when that is
      // smaller.
      setup.margin_left_pt = setup.margin_right_pt = std::min(72.0, w / 4.0);
      setup.margin_top_pt = setup.margin_bottom_pt = std::min(72.0, h / 4.0);
    }
    double text_w = w - setup.margin_left_pt - setup.margin_right_pt;
    double text_h = h - setup.margin_top_pt - setup.margin_bottom_pt;
    double prev_bottom = bounds.y0 + setup.margin_top_pt;
    for (const auto& b : blocks) {
      double gap = std::clamp(b.box.y0 - prev_bottom, 0.0, 72.0);
      // Whitespace left between blocks keeps roughly the page's vertical rhythm.
      double before = gap > 4 ? std::round(gap) : 0;
      if (!b.picture.empty()) {
        double pw = b.box.x1 - b.box.x0, ph = b.box.y1 - b.box.y0;
        // Pictures shrink to fit the text area and are never enlarged: 600 × 300 with a text width
        // of 468 gives scale 0.78 and 468 × 234.
        double scale = std::min({1.0, text_w / pw, text_h / ph});
        docx::ParagraphFormat fmt;
        fmt.space_before_pt = before;
        // The picture keeps its offset from the left margin, capped so the scaled picture still
        // fits and never below zero.
        fmt.indent_left_pt = std::max(0.0, std::min(b.box.x0 - bounds.x0 - setup.margin_left_pt, text_w - pw * scale));
        out.add_picture(b.picture, pw * scale, ph * scale, fmt);
      } else {
        add_text_block(out, b, setup, w, before);
      }
      // prev_bottom only grows, so a block that starts higher up, such as a second column, gets no
      // space before it.
      prev_bottom = std::max<double>(prev_bottom, b.box.y1);
    }
    if (blocks.empty()) out.add_paragraph("");
    return setup;
  }

  fz::Doc doc_;
};

}  // namespace

// ---- operations ---------------------------------------------------------------------------------------

FileMap pdf_to_images(const Bytes& data, const std::string& fmt, int dpi, const std::optional<std::vector<int>>& pages,
                      const ProgressCb& progress) {
  fz::Doc doc = open_pdf(data);
  int count = doc.page_count();
  std::vector<int> targets;
  // An empty or absent list means every page.
  if (pages && !pages->empty()) {
    targets = *pages;
  } else {
    for (int p = 1; p <= count; ++p) targets.push_back(p);
  }
  // total counts the requested targets, including out-of-range ones skipped below, and is at least
  // 1.
  long long total = std::max<long long>(1, static_cast<long long>(targets.size()));
  report(progress, 0, total, "starting", "Exporting " + std::to_string(total) + " page(s)\u2026");
  std::string ext = fmt == "jpeg" ? "jpg" : fmt;
  // An unknown format throws here, before any page is rendered.
  if (fmt != "jpeg") image_format_kind(fmt);  // an unknown format fails before any work
  std::vector<int> inside;
  for (int p : targets)
    if (p >= 1 && p <= count) inside.push_back(p);
  // Up to four threads, bounded by the core count and by the number of valid pages; one thread
  // means pages render inline with no exporter.
  unsigned threads = std::min<unsigned>({4u, std::max(1u, std::thread::hardware_concurrency()),
                                         static_cast<unsigned>(std::max<size_t>(1, inside.size()))});
  std::optional<PageExporter> pool;
  if (threads > 1) pool.emplace(data, inside, fmt, dpi, threads);
  FileMap images;
  size_t made = 0;
  for (size_t i = 0; i < targets.size(); ++i) {
    int p = targets[i];
    // Out-of-range pages are skipped here just as they were left out of `inside`, so `made` stays
    // the exporter's index for this page.
    if (p < 1 || p > count) continue;
    report_page(progress, static_cast<long long>(i + 1), total, "page", "Rendering page " + std::to_string(p));
    char name[32];
    // Page 7 becomes "page_007." followed by "png", or "jpg" for JPEG.
    std::snprintf(name, sizeof name, "page_%03d.", p);
    images.put(name + ext, pool ? pool->take(made) : page_image(doc, p, fmt, dpi));
    ++made;
  }
  report_done(progress, total, "Exported " + std::to_string(made) + " image(s)");
  return images;
}

Bytes images_to_pdf(const std::vector<std::pair<std::string, Bytes>>& files, double margin,
                    const ProgressCb& progress) {
  fz::Doc doc = fz::new_pdf_document();
  pdf_document* pdf = doc.pdf();
  long long total = std::max<long long>(1, static_cast<long long>(files.size()));
  report(progress, 0, total, "starting", "Building PDF from " + std::to_string(total) + " image(s)\u2026");
  float m = static_cast<float>(margin);
  // Each page is the picture's size plus the margin on every side: 720 × 540 points with margin 18
  // gives 756 × 576.
  for (size_t i = 0; i < files.size(); ++i) {
    const auto& [name, bytes] = files[i];
    report_file(progress, static_cast<long long>(i + 1), total, name);
    // Every frame of a multi-page TIFF becomes a page; other pictures have one.
    int frames = 1;
    if (image_type_of(name) == "tiff") {
      const auto* u = reinterpret_cast<const unsigned char*>(bytes.data());
      size_t len = bytes.size();
      try {
        // A frame count MuPDF cannot read falls back to one frame.
        frames = std::max(1, fz::call([&] { return fz_load_tiff_subimage_count(fz::ctx(), u, len); }));
      } catch (const fz::PdfError&) {
        frames = 1;
      }
    }
    for (int k = 0; k < frames; ++k) {
      float w = 0, h = 0;
      // Frame 0 goes through open_picture and its Leptonica fallback; later frames are loaded
      // straight from the TIFF.
      fz::Image img = k == 0 ? open_picture(name, bytes, &w, &h) : tiff_frame(bytes, k, &w, &h);
      fz_rect box{0, 0, w + 2 * m, h + 2 * m};
      fz_image* im = img.get();
      // A phone photo stores its pixels sideways and says how to turn them (EXIF orientation); w x h is
      // already the size it is seen at, so the pixels are turned into that box.
      fz_matrix turn = fz::call([&] { return fz_image_orientation_matrix(fz::ctx(), im); });
      ImagePlacement placement{im, fz_concat(turn, fz_make_matrix(w, 0, 0, h, m, m))};
      fz::call([&] { append_page_c(fz::ctx(), pdf, box, draw_image_c, &placement); });
    }
  }
  Bytes out = save_pdf(doc);
  report_done(progress, total, "Created PDF with " + std::to_string(doc.page_count()) + " page(s)");
  return out;
}

Bytes word_to_pdf(const Bytes& data, const std::string& filename, const ProgressCb& progress,
                  std::chrono::milliseconds limit) {
  report_pct(progress, 5, "Preparing Word document\u2026");
  std::string ext = extension_of(filename);
  // A name without an extension is treated as .docx.
  if (ext.empty()) ext = ".docx";
  TempFolder tmp;
  fs::path input = tmp.path() / ("input" + ext);
  fs::path output = tmp.path() / "output.pdf";
  write_file_bytes(input, data);
#ifdef _WIN32
  // The converter's name appears only in progress and error text.
  const std::string converter = "Microsoft Word";
#else
  const std::string converter = "LibreOffice";
#endif
  report_pct(progress, 20, "Converting with " + converter + "\u2026");
  try {
    platform::word_to_pdf_file(input, output, limit);
  } catch (const std::exception& e) {
    // Any conversion failure is rethrown with a message naming the needed converter.
    throw std::runtime_error("Word to PDF needs " + converter + " on this computer. " + e.what());
  }
  if (!file_has_bytes(output)) throw std::runtime_error("Word conversion produced no output");
  Bytes out = read_file_bytes(output);
  report_pct(progress, 100, "Word conversion complete");
  return out;
}

Bytes pdf_to_word(const Bytes& data, const ProgressCb& progress) {
  report_pct(progress, 5, "Preparing PDF\u2026");
  TempFolder tmp;
  // The converter reads the PDF from a file, so the bytes are written into the scratch folder
  // first.
  fs::path input = tmp.path() / "input.pdf", output = tmp.path() / "output.docx";
  write_file_bytes(input, data);
  report_pct(progress, 15, "Converting PDF \u2192 Word (may take a while)\u2026");
  {
    PdfToWordConverter converter(input);
    try {
      converter.convert(output);
    } catch (...) {
      // The document is released on both the failure and the success path before the output is
      // read and the folder removed.
      converter.close();
      throw;
    }
    converter.close();
  }
  if (!file_has_bytes(output)) throw std::runtime_error("PDF to Word conversion produced no output");
  Bytes out = read_file_bytes(output);
  report_pct(progress, 100, "PDF to Word complete");
  return out;
}

Bytes html_to_pdf(const std::string& html, const ProgressCb& progress) {
  report_pct(progress, 20, "Rendering HTML\u2026");
  fz::Doc doc = fz::new_pdf_document();
  pdf_document* pdf = doc.pdf();
  fz::Buffer buf = fz::buffer_from_bytes(html);
  fz_buffer* b = buf.get();
  // One page is 595 × 842 points with text placed 36 points in from each edge; more than 10000
  // pages throws.
  fz::call([&] { add_html_pages_c(fz::ctx(), pdf, b, fz_rect{0, 0, 595, 842}, fz_rect{36, 36, 559, 806}, 10000); });
  Bytes out = save_pdf(doc);
  report_pct(progress, 100, "HTML to PDF complete");
  return out;
}

// Escapes &, < and >; a CRLF pair becomes one newline and a lone CR becomes a newline. pre-wrap
// keeps the line breaks and wraps long lines.
std::string text_as_html(const std::string& text) {
  std::string out = "<html><body><pre style=\"white-space: pre-wrap; font-size: 10pt\">";
  out.reserve(text.size() + 128);
  for (size_t i = 0; i < text.size(); ++i) {
    char ch = text[i];
    if (ch == '&') out += "&amp;";
    else if (ch == '<') out += "&lt;";
    else if (ch == '>') out += "&gt;";
    else if (ch == '\r') {
      // The CR of a CRLF is skipped and the following LF is copied on the next pass.
      if (i + 1 < text.size() && text[i + 1] == '\n') continue;
      out += '\n';
    } else out += ch;
  }
  out += "</pre></body></html>";
  return out;
}

Bytes html_file_to_pdf(const Bytes& data, const std::string& filename, const ProgressCb& progress) {
  std::string ext = text::to_lower_ascii(extension_of(filename));
  std::string text = decode_utf8_replacing(data);
  // The extension test is case-insensitive; any extension other than .txt or .text is rendered as
  // HTML.
  bool plain = ext == ".txt" || ext == ".text";
  return html_to_pdf(plain ? text_as_html(text) : text, progress);
}

Bytes office_to_pdf(const Bytes& data, const std::string& filename, std::chrono::milliseconds limit) {
  TempFolder tmp;
  fs::path input = tmp.path() / ("input" + extension_of(filename));
  write_file_bytes(input, data);
  platform::ProcessOptions opts;
  opts.timeout = limit;
  // The converter's temporary files go to a scratch folder and its profile to a folder, both
  // inside the scratch root, so all of it is removed with the root.
  fs::path scratch = tmp.path() / "scratch";
  fs::create_directories(scratch);
  opts.env = {{"TMPDIR", scratch.string()}};
  try {
    platform::run_checked(platform::soffice_convert_command(input, tmp.path(), tmp.path() / "profile"), opts);
  } catch (const platform::ProcessNotFound& e) {
    throw std::runtime_error(std::string("Office conversion requires LibreOffice (soffice) or Microsoft Office. ") +
                             e.what());
  } catch (const platform::ProcessFailed& e) {
    throw std::runtime_error(std::string("Office conversion requires LibreOffice (soffice) or Microsoft Office. ") +
                             e.what());
  }
  // The expected output is input.pdf; otherwise the first .pdf found in the folder is used, and
  // none found is an error.
  fs::path output = tmp.path() / "input.pdf";
  if (!fs::exists(output)) {
    output.clear();
    for (const auto& entry : fs::directory_iterator(tmp.path()))
      if (entry.is_regular_file() && entry.path().extension() == ".pdf") {
        output = entry.path();
        break;
      }
  }
  if (output.empty()) throw std::runtime_error("Office conversion produced no output");
  return read_file_bytes(output);
}

Bytes pdf_to_pdfa(const Bytes& data) {
  // qpdf's linearised re-save first; any failure there falls through to the page-copy rebuild.
  try {
    TempFolder tmp;
    fs::path in = tmp.path() / "in.pdf", out = tmp.path() / "out.pdf";
    write_file_bytes(in, data);
    {
      // The qpdf objects are destroyed at the end of this block, so the writer has finished with
      // out.pdf before it is read.
      QPDF qpdf;
      qpdf.setSuppressWarnings(true);
      qpdf.processFile(in.c_str());
      QPDFWriter writer(qpdf, out.c_str());
      writer.setLinearization(true);
      writer.write();
    }
    if (file_has_bytes(out)) {
      Bytes result = read_file_bytes(out);
      // The qpdf result is used only when it validates against the original bytes; otherwise the
      // rebuild below runs.
      if (validate_pdf_bytes(data, result).ok) return result;
    }
  } catch (...) {
    // Any qpdf failure (damaged input, temp folder): the page-copy rebuild below is the fallback.
  }
  fz::Doc src = open_pdf(data);
  Outline toc = read_toc(src);
  fz::Doc dst = fz::new_pdf_document();
  // The pages are copied into a new document, then the saved outline is written back.
  insert_pdf_preserving(dst, src);
  if (!toc.empty()) {
    try {
      write_toc(dst, toc);
    } catch (const std::exception&) {
      // The pages matter more than their outline; the result is still validated below.
    }
  }
  Bytes rebuilt = save_pdf(dst);
  // The rebuild must also validate, and its reason is reported if it does not.
  Check check = validate_pdf_bytes(data, rebuilt);
  if (!check.ok) throw std::runtime_error("PDF/A-style rebuild failed validation: " + check.reason);
  return rebuilt;
}

// Delegates to text::sanitize_utf8.
std::string decode_utf8_replacing(const Bytes& s) { return text::sanitize_utf8(s); }

}  // namespace vellora
