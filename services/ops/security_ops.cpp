/*
 * Protects and unlocks PDFs through qpdf, and stamps a visible signature block (an ink signature
 * lifted from a photo, plus detail lines) onto chosen pages with MuPDF. protect_pdf has MuPDF
 * encrypt a one-page template, has qpdf copy that template's encryption onto the real document,
 * then reopens the output to check the password and page count. Signature images go through
 * decode_rgba (MuPDF first, Leptonica as fallback), then an optional resample_lanczos, ink
 * thresholding and cropping, and encode_png. digital_sign_pdf decodes that PNG once more to size
 * the block before drawing on each page. Leptonica PIX objects and buffers are freed by hand in
 * each function that makes them.
 */
#include "services/ops/security_ops_internal.h"
// Set ahead of the qpdf headers below, which read it when they are included.
#define POINTERHOLDER_TRANSITION 4

#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <stdexcept>

#include "services/core/files.h"
#include "services/core/leptonica.h"
#include "services/core/text.h"
#include "services/core/types.h"
#include "services/fz/fz.h"
#include "services/pdf/document_io.h"
#include "services/pdf/draw.h"
#include "services/pdf/input_check.h"
#include "services/core/progress.h"

namespace vellora {

// Only printing and copying are granted; every other permission bit stays cleared.
int default_permissions() { return PDF_PERM_PRINT | PDF_PERM_COPY; }

namespace {

// qpdf encrypts and decrypts through GnuTLS, on the processor's AES instructions; MuPDF's plain C AES was
// half the time of a protect or unlock.
class StringPipeline : public Pipeline {
 public:
  // A single-stage pipeline with no next stage, so finish has nothing to flush; the referenced
  // Bytes must outlive it.
  explicit StringPipeline(Bytes& out) : Pipeline("result", nullptr), out_(out) {}
  void write(unsigned char const* data, size_t len) override { out_.append(reinterpret_cast<const char*>(data), len); }
  void finish() override {}

 private:
  Bytes& out_;
};

// Only qpdf's password error code counts as a wrong password; every other QPDFExc is rethrown by
// the caller.
bool wrong_password(const QPDFExc& e) { return e.getErrorCode() == qpdf_e_password; }

// Opens the bytes (not copied) with the password; false when the password does not open them.
bool open_with_qpdf(QPDF& q, const Bytes& data, const std::string& password) {
  q.setSuppressWarnings(true);
  try {
    // The buffer is read in place, so `data` must outlive `q`; in protect_pdf, `tpl` is declared
    // before `encryption` for this reason.
    q.processMemoryFile("input.pdf", data.data(), data.size(), password.c_str());
    return true;
  } catch (const QPDFExc& e) {
    if (wrong_password(e)) return false;
    throw;
  }
}

// The result is about the size of the input (`size_hint`): reserved once, not regrown.
Bytes write_with_qpdf(QPDF& q, size_t size_hint, const std::function<void(QPDFWriter&)>& setup) {
  Bytes out;
  // Adds a sixteenth plus 4096 bytes of headroom: a 1 MiB input reserves 1 MiB + 64 KiB + 4 KiB.
  out.reserve(size_hint + size_hint / 16 + 4096);
  StringPipeline sink(out);
  QPDFWriter w(q);
  w.setOutputPipeline(&sink);
  setup(w);
  w.write();
  return out;
}

// A one-page document encrypted by MuPDF with the passwords and permissions: qpdf takes its encryption
// dictionary and key as they are. qpdf's own AES-256 settings would always grant accessibility (bit 10),
// which these permissions may leave cleared.
Bytes encryption_template(const std::string& user, const std::string& owner, int permissions) {
  fz::Doc doc = fz::new_pdf_document();
  pdf_document* pdf = doc.pdf();
  fz::call([&] {
    fz_context* c = fz::ctx();
    pdf_obj* page = pdf_add_page(c, pdf, fz_make_rect(0, 0, 10, 10), 0, nullptr, nullptr);
    // fz_always drops the page object reference whether or not the insert succeeds, and fz_rethrow
    // passes any failure on.
    fz_try(c) { pdf_insert_page(c, pdf, -1, page); }
    fz_always(c) { pdf_drop_obj(c, page); }
    fz_catch(c) { fz_rethrow(c); }
  });
  pdf_write_options opts = pdf_default_write_options;
  opts.do_encrypt = PDF_ENCRYPT_AES_256;
  opts.permissions = permissions;
  // fz_strlcpy bounds each copy by the size of the fixed option buffer and terminates it.
  fz_strlcpy(opts.upwd_utf8, user.c_str(), sizeof opts.upwd_utf8);
  fz_strlcpy(opts.opwd_utf8, owner.c_str(), sizeof opts.opwd_utf8);
  return save_pdf_with(doc, opts);
}

}  // namespace

Bytes protect_pdf(const Bytes& data, const std::string& user_password, const std::optional<std::string>& owner_password,
                  int permissions) {
  // An empty password encrypts nothing anyone could not open with full rights: never call that protected.
  if (user_password.empty())
    throw std::invalid_argument("Please enter a password to protect the PDF.\nAn empty password would leave it open to anyone.");
  // With no owner password, the user password doubles as the owner password.
  std::string owner = owner_password.value_or(user_password);
  Bytes out;
  {
    QPDF q;
    // A document that already asks for a password cannot be read, so it cannot be protected anew.
    if (!open_with_qpdf(q, data, ""))
      throw std::runtime_error(
          "This PDF is already protected by a password. Remove the password with Unlock PDF first, then protect it.");
    Bytes tpl = encryption_template(user_password, owner, permissions);
    QPDF encryption;
    // Opening the template with the user password checks that MuPDF's encryption works and gives
    // qpdf the key that copyEncryptionParameters copies.
    if (!open_with_qpdf(encryption, tpl, user_password))
      throw std::runtime_error("Protected PDF cannot be opened with the given password");
    out = write_with_qpdf(q, data.size(), [&](QPDFWriter& w) { w.copyEncryptionParameters(encryption); });
  }

  bool opened = false;
  int pages = 0;
  // Any exception while reopening the output is rethrown with a validation prefix; the two checks
  // after the try run outside it and keep their own messages.
  try {
    // qpdf checks the password on the processor's SHA and AES instructions; MuPDF's hardened hash in C
    // takes tens of milliseconds per password it tries.
    QPDF check;
    opened = open_with_qpdf(check, out, user_password);
    if (opened) pages = static_cast<int>(QPDFPageDocumentHelper(check).getAllPages().size());
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string("Protected PDF failed validation: ") + e.what());
  }
  if (!opened) throw std::runtime_error("Protected PDF cannot be opened with the given password");
  if (pages == 0) throw std::runtime_error("Protected PDF has no pages");
  return out;
}

// Every failure, including "Incorrect password", is rethrown as invalid_argument prefixed "Cannot
// unlock PDF: ".
Bytes unlock_pdf(const Bytes& data, const std::string& password) {
  try {
    QPDF q;
    // The password may be the user's or the owner's; a document that opens without one (restricted
    // permissions only) is unlocked whatever was typed.
    if (!open_with_qpdf(q, data, password)) {
      QPDF unprotected;
      if (!open_with_qpdf(unprotected, data, "")) throw std::runtime_error("Incorrect password");
      // setPreserveEncryption(false) makes qpdf write the document without any encryption
      // dictionary.
      return write_with_qpdf(unprotected, data.size(), [](QPDFWriter& w) { w.setPreserveEncryption(false); });
    }
    return write_with_qpdf(q, data.size(), [](QPDFWriter& w) { w.setPreserveEncryption(false); });
  } catch (const std::exception& e) {
    throw std::invalid_argument(std::string("Cannot unlock PDF: ") + e.what());
  }
}

namespace {

// Converts to RGB while keeping alpha (last argument 1); n is then 4 with alpha and 3 without,
// which the sample offset in the loop relies on.
RgbaImage decode_with_mupdf(const Bytes& image_bytes) {
  fz::Buffer buf = fz::buffer_from_bytes(image_bytes);
  fz_buffer* b = buf.get();
  fz::Image img(fz::call([&] { return fz_new_image_from_buffer(fz::ctx(), b); }));
  fz_image* im = img.get();
  fz::Pixmap pix(fz::call([&] { return fz_get_pixmap_from_image(fz::ctx(), im, nullptr, nullptr, nullptr, nullptr); }));
  fz_pixmap* p = pix.get();
  fz::Pixmap rgb(fz::call([&] {
    return fz_convert_pixmap(fz::ctx(), p, fz_device_rgb(fz::ctx()), nullptr, nullptr, fz_default_color_params, 1);
  }));
  fz_context* c = fz::ctx();
  RgbaImage out;
  out.w = fz_pixmap_width(c, rgb.get());
  out.h = fz_pixmap_height(c, rgb.get());
  int n = fz_pixmap_components(c, rgb.get());
  bool alpha = fz_pixmap_alpha(c, rgb.get()) != 0;
  ptrdiff_t stride = fz_pixmap_stride(c, rgb.get());
  const unsigned char* s = fz_pixmap_samples(c, rgb.get());
  out.px.resize(static_cast<size_t>(out.w) * out.h * 4);
  for (int y = 0; y < out.h; ++y)
    for (int x = 0; x < out.w; ++x) {
      const unsigned char* q = s + y * stride + x * n;
      unsigned char* o = &out.px[(static_cast<size_t>(y) * out.w + x) * 4];
      int a = alpha ? q[3] : 255;
      // MuPDF stores premultiplied samples, so colour is divided back out: a stored 64 at alpha
      // 128 gives 64*255/128 = 127. Alpha 0 and 255 copy the sample unchanged.
      for (int k = 0; k < 3; ++k) o[k] = (alpha && a > 0 && a < 255) ? std::min(255, q[k] * 255 / a) : q[k];
      o[3] = static_cast<unsigned char>(a);
    }
  return out;
}

// Empty when Leptonica cannot read the picture or is not installed.
RgbaImage decode_with_leptonica(const Bytes& image_bytes) {
  std::shared_ptr<const LeptonicaApi> lept = leptonica_if_installed();
  if (!lept) return {};
  const LeptonicaApi& L = *lept;
  PIX* pix = L.pixReadMem(reinterpret_cast<const l_uint8*>(image_bytes.data()), image_bytes.size());
  if (!pix) return {};
  // Alpha is kept only for 32-bit pictures with four samples per pixel; every other picture comes
  // out opaque.
  bool alpha = L.pixGetSpp(pix) == 4 && L.pixGetDepth(pix) == 32;
  PIX* p32 = L.pixConvertTo32(pix);
  RgbaImage out;
  if (p32) {
    out.w = L.pixGetWidth(p32);
    out.h = L.pixGetHeight(p32);
    out.px.resize(static_cast<size_t>(out.w) * out.h * 4);
    l_uint32* data = L.pixGetData(p32);
    int wpl = L.pixGetWpl(p32);
    for (int y = 0; y < out.h; ++y)
      for (int x = 0; x < out.w; ++x) {
        l_int32 r, g, b, a;
        L.extractRGBAValues(data[y * wpl + x], &r, &g, &b, &a);
        unsigned char* o = &out.px[(static_cast<size_t>(y) * out.w + x) * 4];
        o[0] = r;
        o[1] = g;
        o[2] = b;
        o[3] = alpha ? a : 255;
      }
    // pixConvertTo32 returns a separate PIX, so both it and the original are destroyed.
    L.pixDestroy(&p32);
  }
  L.pixDestroy(&pix);
  return out;
}

// Lanczos kernel with a = 3: sinc(x)·sinc(x/3), written as 3·sin(πx)·sin(πx/3)/(πx)². The
// near-zero branch avoids 0/0, and the kernel is zero from |x| = 3 outward.
double lanczos3(double x) {
  x = std::fabs(x);
  if (x < 1e-9) return 1.0;
  if (x >= 3.0) return 0.0;
  double px = M_PI * x;
  return 3.0 * std::sin(px) * std::sin(px / 3.0) / (px * px);
}

// Contributions of input samples to each output sample along one axis.
struct Taps {
  int first;
  std::vector<double> w;
};
// When shrinking, the kernel is widened by the ratio so each output sample averages all the input
// it covers. Example: 1000 → 250 gives ratio 4 and support 12; output 0 is centred at 2, so it
// takes inputs 0..13 (14 taps). out_len must be positive.
std::vector<Taps> taps(int in_len, int out_len) {
  double ratio = static_cast<double>(in_len) / out_len;
  double scale = std::max(ratio, 1.0);
  double support = 3.0 * scale;
  std::vector<Taps> out(out_len);
  for (int i = 0; i < out_len; ++i) {
    // Pixel centres sit at +0.5, so the first and last output samples line up with the edges of
    // the input.
    double centre = (i + 0.5) * ratio;
    int lo = std::max(0, static_cast<int>(std::floor(centre - support)));
    int hi = std::min(in_len, static_cast<int>(std::ceil(centre + support)));
    Taps t{lo, {}};
    double sum = 0;
    for (int j = lo; j < hi; ++j) {
      double w = lanczos3((j + 0.5 - centre) / scale);
      t.w.push_back(w);
      sum += w;
    }
    // Normalising the weights to sum 1 keeps a flat colour flat, including at the edges where taps
    // are cut off.
    if (sum != 0)
      for (double& w : t.w) w /= sum;
    out[i] = std::move(t);
  }
  return out;
}

}  // namespace

RgbaImage decode_rgba(const Bytes& image_bytes) {
  try {
    return decode_with_mupdf(image_bytes);
  } catch (const fz::PdfError& e) {
    // MuPDF cannot read WebP; Leptonica can.
    RgbaImage img = decode_with_leptonica(image_bytes);
    // Leptonica is tried only when MuPDF raises fz::PdfError; if it also yields nothing, the
    // original MuPDF error is rethrown.
    if (img.w > 0 && img.h > 0) return img;
    throw;
  }
}

// Colour is premultiplied by alpha so transparent pixels lend no colour to their neighbours; alpha
// itself stays on the 0..255 scale. The horizontal pass fills `mid` (w × src.h), then the vertical
// pass reads it.
RgbaImage resample_lanczos(const RgbaImage& src, int w, int h) {
  // Premultiplied floats, horizontal pass then vertical pass.
  std::vector<double> pre(static_cast<size_t>(src.w) * src.h * 4);
  for (size_t i = 0; i < static_cast<size_t>(src.w) * src.h; ++i) {
    double a = src.px[i * 4 + 3] / 255.0;
    for (int k = 0; k < 3; ++k) pre[i * 4 + k] = src.px[i * 4 + k] * a;
    pre[i * 4 + 3] = src.px[i * 4 + 3];
  }
  std::vector<Taps> tx = taps(src.w, w), ty = taps(src.h, h);
  std::vector<double> mid(static_cast<size_t>(w) * src.h * 4, 0.0);
  for (int y = 0; y < src.h; ++y)
    for (int x = 0; x < w; ++x)
      for (size_t j = 0; j < tx[x].w.size(); ++j) {
        const double* s = &pre[(static_cast<size_t>(y) * src.w + tx[x].first + j) * 4];
        double* d = &mid[(static_cast<size_t>(y) * w + x) * 4];
        for (int k = 0; k < 4; ++k) d[k] += s[k] * tx[x].w[j];
      }
  RgbaImage out{w, h, std::vector<unsigned char>(static_cast<size_t>(w) * h * 4)};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      double acc[4] = {0, 0, 0, 0};
      for (size_t j = 0; j < ty[y].w.size(); ++j) {
        const double* s = &mid[(static_cast<size_t>(ty[y].first + j) * w + x) * 4];
        for (int k = 0; k < 4; ++k) acc[k] += s[k] * ty[y].w[j];
      }
      unsigned char* o = &out.px[(static_cast<size_t>(y) * w + x) * 4];
      double a = std::clamp(acc[3], 0.0, 255.0);
      // Dividing by a/255 undoes the premultiplication; clamps absorb the overshoot from the
      // kernel's negative lobes, and fully transparent results get colour 0.
      for (int k = 0; k < 3; ++k) o[k] = static_cast<unsigned char>(a > 0 ? std::clamp(std::lround(acc[k] / (a / 255.0)), 0L, 255L) : 0);
      o[3] = static_cast<unsigned char>(std::lround(a));
    }
  return out;
}

Bytes encode_png(const RgbaImage& img) {
  std::shared_ptr<const LeptonicaApi> lept;
  try {
    // Unlike decoding, encoding requires Leptonica; its load error becomes a runtime_error.
    lept = leptonica();
  } catch (const platform::LibraryError& e) {
    throw std::runtime_error(std::string("Cannot encode PNG image: ") + e.what());
  }
  const LeptonicaApi& L = *lept;
  PIX* pix = L.pixCreate(img.w, img.h, 32);
  if (!pix) throw std::runtime_error("Cannot create image");
  // Four samples per pixel makes the PNG keep the alpha channel.
  L.pixSetSpp(pix, 4);
  l_uint32* data = L.pixGetData(pix);
  int wpl = L.pixGetWpl(pix);
  for (int y = 0; y < img.h; ++y)
    for (int x = 0; x < img.w; ++x) {
      const unsigned char* p = &img.px[(static_cast<size_t>(y) * img.w + x) * 4];
      L.composeRGBAPixel(p[0], p[1], p[2], p[3], &data[y * wpl + x]);
    }
  l_uint8* bytes = nullptr;
  size_t size = 0;
  int bad = L.pixWriteMem(&bytes, &size, pix, IFF_PNG);
  L.pixDestroy(&pix);
  if (bad || !bytes) throw std::runtime_error("Cannot encode PNG image");
  Bytes out(reinterpret_cast<char*>(bytes), size);
  // The buffer was allocated by Leptonica, so Leptonica frees it after the copy into Bytes.
  L.lept_free(bytes);
  return out;
}

Bytes extract_ink_signature(const Bytes& image_bytes, int max_side, const std::optional<Rgb255>& ink_rgb) {
  Rgb255 ink = ink_rgb.value_or(BLUE_INK_RGB);
  RgbaImage img = decode_rgba(image_bytes);
  int longer = std::max(img.w, img.h);
  // Only shrinks: 4000×3000 with max_side 1200 gives scale 0.3 and 1200×900; each side is kept at
  // least 1.
  if (longer > max_side) {
    double scale = static_cast<double>(max_side) / longer;
    int nw = std::max(1, static_cast<int>(img.w * scale)), nh = std::max(1, static_cast<int>(img.h * scale));
    img = resample_lanczos(img, nw, nh);
  }
  const int W = img.w, H = img.h;
  auto px = [&](int x, int y) { return &img.px[(static_cast<size_t>(y) * W + x) * 4]; };
  auto lum = [](const unsigned char* p) { return 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2]; };

  // Samples a grid of about 80×80 pixels, skipping nearly transparent ones, to estimate ink and
  // paper brightness.
  int sy = std::max(1, H / 80), sx = std::max(1, W / 80);
  std::vector<double> samples;
  for (int y = 0; y < H; y += sy)
    for (int x = 0; x < W; x += sx)
      if (px(x, y)[3] >= 20) samples.push_back(lum(px(x, y)));
  if (samples.empty()) throw std::invalid_argument("Signature image appears empty");
  std::sort(samples.begin(), samples.end());
  size_t n = samples.size();
  // The 5th and 95th percentile luminances serve as ink and paper levels: with 1000 samples, lo =
  // samples[50] and hi = samples[950].
  double lo = samples[std::max<size_t>(0, static_cast<size_t>(n * 0.05))];
  double hi = samples[std::min(n - 1, static_cast<size_t>(n * 0.95))];
  // A nearly uniform picture (spread under 15) falls back to the full 0..255 scale so that t still
  // varies.
  if (hi - lo < 15) {
    lo = 0;
    hi = 255;
  }
  double paper_cut = lo + (hi - lo) * 0.72;

  RgbaImage out{W, H, std::vector<unsigned char>(static_cast<size_t>(W) * H * 4, 0)};
  int bx0 = W, by0 = H, bx1 = -1, by1 = -1;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const unsigned char* p = px(x, y);
      if (p[3] < 15) continue;
      double L = lum(p);
      double t = hi > lo ? (L - lo) / (hi - lo) : L / 255.0;
      t = std::clamp(t, 0.0, 1.0);
      // Once lo and hi are fixed, L above paper_cut means t above 0.72, so pixels with t above
      // 0.78 are dropped as paper.
      if (L > paper_cut && t > 0.78) continue;
      // Darker pixels get more opacity, and only alpha carries the stroke: t = 0.5 gives strength
      // 0.675 and alpha 172, in the fixed ink colour rather than the photo's colour.
      double strength = std::min(1.0, (1 - t) * 1.35);
      if (strength < 0.08) continue;
      int a = static_cast<int>(std::min(255.0, strength * 255));
      if (a == 0) continue;
      unsigned char* o = &out.px[(static_cast<size_t>(y) * W + x) * 4];
      o[0] = static_cast<unsigned char>(ink[0]);
      o[1] = static_cast<unsigned char>(ink[1]);
      o[2] = static_cast<unsigned char>(ink[2]);
      o[3] = static_cast<unsigned char>(a);
      bx0 = std::min(bx0, x);
      by0 = std::min(by0, y);
      bx1 = std::max(bx1, x);
      by1 = std::max(by1, y);
    }
  if (bx1 < 0)
    throw std::invalid_argument(
        "Could not detect a signature in the image.\nUse a clear photo/scan of the signature on a light background.");
  // Crops to the bounding box of kept pixels plus a 4-pixel margin, clamped to the image.
  int cx0 = std::max(0, bx0 - 4), cy0 = std::max(0, by0 - 4);
  int cx1 = std::min(W, bx1 + 1 + 4), cy1 = std::min(H, by1 + 1 + 4);
  RgbaImage crop{cx1 - cx0, cy1 - cy0, {}};
  crop.px.resize(static_cast<size_t>(crop.w) * crop.h * 4);
  for (int y = 0; y < crop.h; ++y)
    std::memcpy(&crop.px[static_cast<size_t>(y) * crop.w * 4], &out.px[(static_cast<size_t>(y + cy0) * W + cx0) * 4],
                static_cast<size_t>(crop.w) * 4);
  return encode_png(crop);
}

Bytes extract_blue_signature(const Bytes& image_bytes, int max_side) {
  return extract_ink_signature(image_bytes, max_side, BLUE_INK_RGB);
}

// Line order is name, enrolment, address lines, mobile, e-mail, and blank fields are left out.
// Carriage returns are stripped so CRLF text splits on '\n', and empty address lines are dropped:
// "12 Road\r\n\r\nTown" gives "12 Road" and "Town".
std::vector<std::string> _detail_lines(const std::string& name, const std::string& enrolment,
                                       const std::string& address, const std::string& mobile,
                                       const std::string& email) {
  std::vector<std::string> lines;
  if (!text::trim_ascii(name).empty()) lines.push_back(text::trim_ascii(name));
  if (!text::trim_ascii(enrolment).empty()) lines.push_back("Enrol. No.: " + text::trim_ascii(enrolment));
  std::string addr;
  for (char ch : text::trim_ascii(address))
    if (ch != '\r') addr += ch;
  size_t start = 0;
  while (start <= addr.size() && !addr.empty()) {
    size_t nl = addr.find('\n', start);
    std::string line = text::trim_ascii(addr.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
    if (!line.empty()) lines.push_back(line);
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  if (!text::trim_ascii(mobile).empty()) lines.push_back("Mobile: " + text::trim_ascii(mobile));
  if (!text::trim_ascii(email).empty()) lines.push_back("E-mail: " + text::trim_ascii(email));
  return lines;
}

// Text height is lines × (font + gap) + 4: three lines at 9 pt with gap 2.5 give 38.5. Width is at
// least 80, widened to the signature and to text_width as passed, not measured from the lines.
// Height is at least 20, and a signature adds sig_h + 6.
std::pair<double, double> _block_size(const std::vector<std::string>& lines, double font_size, double line_gap,
                                      double sig_w, double sig_h, bool has_sig, double text_width) {
  double text_h = lines.empty() ? 0.0 : lines.size() * (font_size + line_gap) + 4;
  double w = 80.0;
  if (has_sig) w = std::max(w, sig_w);
  if (!lines.empty()) w = std::max(w, text_width);
  double h = std::max(20.0, (has_sig ? sig_h + 6 : 0.0) + text_h);
  return {w, h};
}

std::pair<Bytes, Value> digital_sign_pdf(const Bytes& data, const SignRequest& req, const ProgressCb& progress) {
  std::vector<std::string> lines = _detail_lines(req.name, req.enrolment, req.address, req.mobile, req.email);
  std::optional<Bytes> sig_png;
  if (req.signature_image) sig_png = extract_blue_signature(*req.signature_image);
  if (lines.empty() && !sig_png)
    throw std::invalid_argument(
        "Enter at least one detail (name, enrolment, address, mobile, e-mail) and/or upload a signature image.");
  double sig_w = 0, sig_h = 0;
  if (sig_png) {
    // The extracted PNG is decoded again only to learn its pixel size.
    RgbaImage s = decode_rgba(*sig_png);
    if (s.w < 1 || s.h < 1) throw std::invalid_argument("Signature image is empty after extraction");
    // Fits the box without enlarging: 600×200 into 180×60 gives 0.3, so 180×60. A picture under 80
    // px on its longer side is enlarged instead: 50×20 into 180×60 gives 3, so 150×60.
    double scale = std::min({req.sig_max_width / s.w, req.sig_max_height / s.h, 1.0});
    // Very small signatures are enlarged to the box.
    if (std::max(s.w, s.h) < 80) scale = std::min(req.sig_max_width / s.w, req.sig_max_height / s.h);
    sig_w = std::max(40.0, s.w * scale);
    sig_h = std::max(18.0, s.h * scale);
  }
  const double line_gap = 2.5;
  auto [W, H] = _block_size(lines, req.font_size, line_gap, sig_w, sig_h, sig_png.has_value(), 220.0);

  fz::Doc doc = open_pdf(data);
  pdf_document* pdf = doc.pdf();
  int n = doc.page_count();
  if (n == 0) throw std::invalid_argument("PDF has no pages");
  std::vector<int> targets;
  // Out-of-range page numbers are dropped silently, then the rest are sorted and deduplicated; an
  // absent or empty list means every page.
  if (req.pages && !req.pages->empty()) {
    for (int p : *req.pages)
      if (p >= 1 && p <= n) targets.push_back(p);
    std::sort(targets.begin(), targets.end());
    targets.erase(std::unique(targets.begin(), targets.end()), targets.end());
  } else {
    for (int p = 1; p <= n; ++p) targets.push_back(p);
  }
  if (targets.empty()) throw std::invalid_argument("No valid pages selected for signing");
  long long total = static_cast<long long>(targets.size());
  report(progress, 0, total, "starting", "Signing " + std::to_string(total) + " page(s)…");

  // "Bottom_Right" becomes "bottom-right" and places the block at 'r'. Text not matched here keeps
  // its spelling in meta but places the block at the left.
  std::string pos = text::to_lower_ascii(text::trim_ascii(req.position));
  std::replace(pos.begin(), pos.end(), '_', '-');
  if (pos == "right" || pos == "bottom right") pos = "bottom-right";
  if (pos == "center" || pos == "bottom center" || pos == "middle") pos = "bottom-center";
  if (pos == "left" || pos == "bottom left" || pos.empty()) pos = "bottom-left";
  char place = pos == "bottom-right" ? 'r' : pos == "bottom-center" ? 'c' : 'l';

  // Helvetica, with a Noto font for what it cannot encode (a Hindi name, say).
  draw::FontSet helv(pdf, draw::DrawFont::base14(pdf, "helv"));
  draw::Rgb black{DETAIL_COLOR[0] / 255.0f, DETAIL_COLOR[1] / 255.0f, DETAIL_COLOR[2] / 255.0f};
  long long step = 0;
  for (int pno : targets) {
    ++step;
    report_page(progress, step, total, "page", "Signing page " + std::to_string(pno));
    draw::Overlay ov(pdf, pno - 1);
    fz_rect r = ov.rect();
    // MuPDF page space grows downward, so top = y1 − margin − H puts the block at the page foot.
    // The clamps keep it 6 pt from the edges; on a page narrower than W + 12, the left edge wins.
    double left = place == 'r' ? r.x1 - req.margin - W : place == 'c' ? r.x0 + ((r.x1 - r.x0) - W) / 2 : r.x0 + req.margin;
    left = std::max(std::min(left, static_cast<double>(r.x1) - W - 6), static_cast<double>(r.x0) + 6);
    double top = std::max(r.y1 - req.margin - H, static_cast<double>(r.y0) + 6);
    double cursor = top;
    if (sig_png) {
      // The signature is aligned within the block the same way as the block on the page, and the
      // detail lines start 4 pt below it.
      double sx = place == 'r' ? left + W - sig_w : place == 'c' ? left + (W - sig_w) / 2 : left;
      fz_rect sr = fz_make_rect(static_cast<float>(sx), static_cast<float>(cursor), static_cast<float>(sx + sig_w),
                                static_cast<float>(cursor + sig_h));
      ov.image(*sig_png, sr, true);
      cursor = sr.y1 + 4;
    }
    for (const auto& line : lines) {
      // Text width is capped at the block width, so right-aligned x never starts left of the
      // block.
      double tw = std::min(helv.text_width(line, req.font_size), W);
      double x = place == 'r' ? std::max(left, left + W - tw) : place == 'c' ? left + (W - tw) / 2 : left;
      double baseline = cursor + req.font_size;
      ov.text(helv, line, fz_make_point(static_cast<float>(x), static_cast<float>(baseline)), req.font_size, black);
      cursor = baseline + line_gap;
    }
    // Each page's overlay is committed before the next page's overlay is opened.
    ov.commit();
  }
  Bytes out = save_pdf(doc);
  report_done(progress, total, "Signed " + std::to_string(total) + " page(s)");
  Value meta = Value::object();
  meta["signed_pages"] = targets;
  meta["signed_count"] = total;
  meta["page_count"] = n;
  meta["has_signature_image"] = sig_png.has_value();
  meta["detail_lines"] = lines.size();
  meta["position"] = pos;
  meta["note"] = "Digital signature applied to " + std::to_string(total) + " page(s) at page foot (" + pos +
                 "). OCR text & bookmarks preserved (overlay only).";
  return {out, meta};
}

// A blank or whitespace-only path means no signature. The error_code overload makes filesystem
// errors count as "not found" rather than throw.
std::optional<Bytes> load_signature_bytes(const std::filesystem::path& path) {
  std::string p = text::trim_ascii(path.string());
  if (p.empty()) return std::nullopt;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(p, ec)) throw std::invalid_argument("Signature image not found: " + p);
  return read_file_bytes(p);
}

std::optional<Bytes> load_signature_bytes(const Value& path_or_bytes) {
  if (path_or_bytes.is_null()) return std::nullopt;
  if (path_or_bytes.is_binary()) {
    const auto& bin = path_or_bytes.get_binary();
    if (bin.empty()) return std::nullopt;
    return Bytes(bin.begin(), bin.end());
  }
  // Non-string values are serialized with dump() and used as path text, so the number 5 becomes
  // the path "5".
  std::string text = path_or_bytes.is_string() ? path_or_bytes.get<std::string>() : path_or_bytes.dump();
  return load_signature_bytes(std::filesystem::path(text));
}

}  // namespace vellora
