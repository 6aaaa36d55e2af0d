/*
 * Recompresses the images that the pages show. recompress_images collects image object numbers
 * from every page and holds each loaded fz_image. It then runs all pages into a placement device
 * that records the lowest effective resolution at which each image is drawn. Each image that is
 * shown is then examined with image_info_c. Image masks and one-bit grays are resampled by ink
 * coverage and re-encoded as CCITT G4. Gray or RGB images without alpha are box-filtered when
 * shown above the threshold and re-encoded as JPEG through libjpeg. A new stream replaces the old
 * one only when it is shorter than the old stream's Length.
 */
#include "services/pdf/image_rewrite.h"

#include "services/pdf/page_device.h"
#include "services/pdf/content_checks.h"

#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <stdexcept>
#include <vector>

namespace vellora {

namespace {

// ---- JPEG encoding (libjpeg reports errors by longjmp from its error handler) ----

struct JpegError {
  // Must be first, so that the jpeg_error_mgr pointer libjpeg holds can be cast back to JpegError.
  jpeg_error_mgr mgr;
  jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// Installed as error_exit, which must not return. It formats the message and jumps back to the
// setjmp in encode_jpeg_c.
void jpeg_fail(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<JpegError*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  std::longjmp(err->jump, 1);
}

// Plain C body: nothing with a destructor may live across the setjmp.
bool encode_jpeg_c(const unsigned char* samples, int w, int h, int n, const JpegSettings* s, unsigned char** out,
                   unsigned long* out_len, char* message) {
  // Both structs are plain C, so the longjmp skips no destructors, and jpeg_destroy_compress on
  // the error path frees what libjpeg allocated.
  jpeg_compress_struct cinfo;
  JpegError err;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpeg_fail;
  if (setjmp(err.jump)) {
    std::memcpy(message, err.message, JMSG_LENGTH_MAX);
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  jpeg_create_compress(&cinfo);
  // libjpeg allocates and grows *out itself. encode_jpeg frees it whether encoding succeeded or
  // not.
  jpeg_mem_dest(&cinfo, out, out_len);
  cinfo.image_width = static_cast<JDIMENSION>(w);
  cinfo.image_height = static_cast<JDIMENSION>(h);
  cinfo.input_components = n;
  cinfo.in_color_space = n == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, s->quality, TRUE);
  cinfo.optimize_coding = s->optimize_coding ? TRUE : FALSE;
  // A density_unit of 1 means dots per inch.
  if (s->dpi > 0) {
    cinfo.density_unit = 1;
    cinfo.X_density = static_cast<UINT16>(s->dpi);
    cinfo.Y_density = static_cast<UINT16>(s->dpi);
  }
  // A stride of 0 means tightly packed rows. For example, w=100 and n=3 give 300 bytes per row.
  size_t stride = s->stride > 0 ? static_cast<size_t>(s->stride) : static_cast<size_t>(w) * n;
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    // The const_cast only satisfies libjpeg's non-const row type, because rows are read and never
    // written.
    JSAMPROW row = const_cast<JSAMPROW>(samples + cinfo.next_scanline * stride);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

// ---- Where images are shown: the lowest resolution at which each is placed on any page ----

struct PlacementDevice {
  // Must stay the first member, so MuPDF's fz_device* can be cast back to PlacementDevice*.
  fz_device super;
  // Owned by the caller and shared by every page's device, mapping each image to its lowest
  // effective dpi.
  std::map<fz_image*, double>* dpi;
};

// The lengths of the ctm's columns give the drawn width and height in points. For example, 600 px
// drawn 144 pt wide is 600*72/144 = 300 dpi, and the smaller of the two axes is kept.
void note_image(fz_device* dev, fz_image* img, fz_matrix ctm) {
  auto* d = reinterpret_cast<PlacementDevice*>(dev);
  double wpt = std::hypot(ctm.a, ctm.b), hpt = std::hypot(ctm.c, ctm.d);
  // Collapsed placements would divide by almost zero, so they are ignored.
  if (wpt < 0.01 || hpt < 0.01) return;
  double eff = std::min(img->w * 72.0 / wpt, img->h * 72.0 / hpt);
  auto it = d->dpi->find(img);
  // Keeping the minimum means the largest placement decides, so downsampling to the target still
  // serves it at the target resolution.
  if (it == d->dpi->end())
    d->dpi->emplace(img, eff);
  else if (eff < it->second)
    it->second = eff;
}

void dev_fill_image(fz_context*, fz_device* dev, fz_image* img, fz_matrix ctm, float, fz_color_params) {
  note_image(dev, img, ctm);
}
void dev_fill_image_mask(fz_context*, fz_device* dev, fz_image* img, fz_matrix ctm, fz_colorspace*, const float*,
                         float, fz_color_params) {
  note_image(dev, img, ctm);
}
void dev_clip_image_mask(fz_context*, fz_device* dev, fz_image* img, fz_matrix ctm, fz_rect) {
  note_image(dev, img, ctm);
}

// Stencil masks count through fill_image_mask and clip_image_mask as well as ordinary fills. No
// other callback is set.
fz::Device placement_device(std::map<fz_image*, double>* dpi) {
  return fz::Device(fz::call([&] {
    auto* pd = reinterpret_cast<PlacementDevice*>(fz_new_device_of_size(fz::ctx(), sizeof(PlacementDevice)));
    pd->dpi = dpi;
    pd->super.fill_image = dev_fill_image;
    pd->super.fill_image_mask = dev_fill_image_mask;
    pd->super.clip_image_mask = dev_clip_image_mask;
    return &pd->super;
  }));
}

// The same fz_image the interpreter gets for this object while we hold a reference to it.
fz_image* load_image_c(fz_context* c, pdf_document* pdf, int num) {
  // The temporary reference is dropped either way. The image reference returned belongs to the
  // caller.
  pdf_obj* ref = pdf_new_indirect(c, pdf, num, 0);
  fz_image* img = nullptr;
  fz_try(c) { img = pdf_load_image(c, pdf, ref); }
  fz_always(c) { pdf_drop_obj(c, ref); }
  fz_catch(c) { fz_rethrow(c); }
  return img;
}

// ---- Facts about one image object ----

struct ImageInfo {
  bool is_image = false;
  int width = 0, height = 0, bpc = 0;
  bool image_mask = false;
  bool gray_1bit = false;      // one-component colour space at 1 bit
  bool decode_inverted = false;
  bool color_key = false;      // /Mask given as an array of colour ranges
  int icc_n = 0;               // components of an ICCBased colour space, 0 otherwise
  // The stream's Length, meaning its encoded size, is the size a rewrite must beat. A negative
  // value becomes 0, which no rewrite can beat.
  size_t raw_length = 0;
};

ImageInfo image_info_c(fz_context* c, pdf_document* pdf, int num) {
  ImageInfo info;
  pdf_obj* obj = pdf_load_object(c, pdf, num);
  fz_try(c) {
    if (pdf_obj_num_is_stream(c, pdf, num) && pdf_name_eq(c, pdf_dict_get(c, obj, PDF_NAME(Subtype)), PDF_NAME(Image))) {
      info.is_image = true;
      info.width = pdf_dict_get_int(c, obj, PDF_NAME(Width));
      info.height = pdf_dict_get_int(c, obj, PDF_NAME(Height));
      info.bpc = pdf_dict_get_int(c, obj, PDF_NAME(BitsPerComponent));
      info.image_mask = pdf_dict_get_bool(c, obj, PDF_NAME(ImageMask));
      pdf_obj* cs = pdf_dict_get(c, obj, PDF_NAME(ColorSpace));
      // N is read from the ICC stream dictionary, which is the array's second element.
      if (pdf_is_array(c, cs) && pdf_name_eq(c, pdf_array_get(c, cs, 0), PDF_NAME(ICCBased)))
        info.icc_n = pdf_dict_get_int(c, pdf_array_get(c, cs, 1), PDF_NAME(N));
      // DeviceGray, its abbreviation G, CalGray given as a name or an array, and one-component ICC
      // all count as one component.
      bool one_comp = pdf_name_eq(c, cs, PDF_NAME(DeviceGray)) || pdf_name_eq(c, cs, PDF_NAME(G)) ||
                      pdf_name_eq(c, cs, PDF_NAME(CalGray)) || info.icc_n == 1 ||
                      (pdf_is_array(c, cs) && pdf_name_eq(c, pdf_array_get(c, cs, 0), PDF_NAME(CalGray)));
      info.gray_1bit = one_comp && info.bpc == 1;
      pdf_obj* decode = pdf_dict_get(c, obj, PDF_NAME(Decode));
      // For example, Decode [1 0] gives 1 > 0 and sets the flag.
      info.decode_inverted = pdf_is_array(c, decode) && pdf_array_len(c, decode) >= 2 &&
                             pdf_array_get_real(c, decode, 0) > pdf_array_get_real(c, decode, 1);
      info.color_key = pdf_is_array(c, pdf_dict_get(c, obj, PDF_NAME(Mask)));
      info.raw_length = static_cast<size_t>(std::max(0, pdf_dict_get_int(c, obj, PDF_NAME(Length))));
    }
  }
  fz_always(c) { pdf_drop_obj(c, obj); }
  fz_catch(c) { fz_rethrow(c); }
  return info;
}

// The old Decode, DecodeParms and SMaskInData are removed along with the old encoding, and
// BitsPerComponent becomes 8 for DCT data.
void replace_with_jpeg_c(fz_context* c, pdf_document* pdf, int num, fz_buffer* buf, int w, int h, int n,
                         int keep_icc) {
  pdf_obj* ref = pdf_new_indirect(c, pdf, num, 0);
  fz_try(c) {
    pdf_update_stream(c, pdf, ref, buf, 1);
    pdf_obj* d = pdf_resolve_indirect(c, ref);
    pdf_dict_put(c, d, PDF_NAME(Filter), PDF_NAME(DCTDecode));
    pdf_dict_del(c, d, PDF_NAME(DecodeParms));
    pdf_dict_del(c, d, PDF_NAME(Decode));
    pdf_dict_del(c, d, PDF_NAME(SMaskInData));
    pdf_dict_put_int(c, d, PDF_NAME(Width), w);
    pdf_dict_put_int(c, d, PDF_NAME(Height), h);
    pdf_dict_put_int(c, d, PDF_NAME(BitsPerComponent), 8);
    // keep_icc leaves an ICCBased colour space in place. Otherwise the colour space becomes device
    // gray or RGB to match n.
    if (!keep_icc) pdf_dict_put(c, d, PDF_NAME(ColorSpace), n == 1 ? PDF_NAME(DeviceGray) : PDF_NAME(DeviceRGB));
  }
  fz_always(c) { pdf_drop_obj(c, ref); }
  fz_catch(c) { fz_rethrow(c); }
}

// K = -1 selects pure Group 4 coding. The Decode entry and the ImageMask flag stay as they were.
void replace_with_g4_c(fz_context* c, pdf_document* pdf, int num, fz_buffer* buf, int w, int h) {
  pdf_obj* ref = pdf_new_indirect(c, pdf, num, 0);
  fz_try(c) {
    pdf_update_stream(c, pdf, ref, buf, 1);
    pdf_obj* d = pdf_resolve_indirect(c, ref);
    pdf_dict_put(c, d, PDF_NAME(Filter), PDF_NAME(CCITTFaxDecode));
    pdf_obj* parms = pdf_dict_put_dict(c, d, PDF_NAME(DecodeParms), 3);
    pdf_dict_put_int(c, parms, PDF_NAME(K), -1);
    pdf_dict_put_int(c, parms, PDF_NAME(Columns), w);
    pdf_dict_put_int(c, parms, PDF_NAME(Rows), h);
    pdf_dict_put_int(c, d, PDF_NAME(Width), w);
    pdf_dict_put_int(c, d, PDF_NAME(Height), h);
    pdf_dict_put_int(c, d, PDF_NAME(BitsPerComponent), 1);
  }
  fz_always(c) { pdf_drop_obj(c, ref); }
  fz_catch(c) { fz_rethrow(c); }
}

// Box-filter downsampling of interleaved 8-bit samples.
std::vector<unsigned char> downsample(const unsigned char* src, int w, int h, int n, ptrdiff_t stride, int nw,
                                      int nh) {
  // out holds nw*nh*n bytes. acc sums one output row's boxes per component.
  std::vector<unsigned char> out(static_cast<size_t>(nw) * nh * n);
  std::vector<unsigned long> acc(static_cast<size_t>(nw) * n);
  for (int oy = 0; oy < nh; ++oy) {
    // Row bands split h evenly. For h=10 and nh=4, the bands are 0-2, 2-5, 5-7 and 7-10. The max
    // guarantees at least one source row when upscaling.
    int y0 = static_cast<int>(static_cast<long long>(oy) * h / nh);
    int y1 = std::max(y0 + 1, static_cast<int>(static_cast<long long>(oy + 1) * h / nh));
    std::fill(acc.begin(), acc.end(), 0);
    std::vector<int> counts(nw, 0);
    for (int y = y0; y < y1; ++y) {
      const unsigned char* row = src + y * stride;
      for (int ox = 0; ox < nw; ++ox) {
        int x0 = static_cast<int>(static_cast<long long>(ox) * w / nw);
        int x1 = std::max(x0 + 1, static_cast<int>(static_cast<long long>(ox + 1) * w / nw));
        for (int x = x0; x < x1; ++x)
          for (int k = 0; k < n; ++k) acc[static_cast<size_t>(ox) * n + k] += row[x * n + k];
        counts[ox] += x1 - x0;
      }
    }
    unsigned char* orow = out.data() + static_cast<size_t>(oy) * nw * n;
    for (int ox = 0; ox < nw; ++ox)
      for (int k = 0; k < n; ++k)
        orow[ox * n + k] = static_cast<unsigned char>((acc[static_cast<size_t>(ox) * n + k] + counts[ox] / 2) / counts[ox]);
  }
  return out;
}

// quality is the JPEG quality, target is the dpi to shrink to, threshold is the dpi above which
// shrinking starts, and gray turns RGB into gray.
struct Plan {
  int quality;
  int target;
  double threshold;
  bool gray;
};

// New size when the image is shown above the threshold resolution, else the old one.
std::pair<int, int> target_size(int w, int h, double eff_dpi, const Plan& plan) {
  // An image shown exactly at the threshold keeps its size.
  if (eff_dpi <= plan.threshold) return {w, h};
  double f = plan.target / eff_dpi;
  // For example, at 300 dpi with a target of 150, f = 0.5 and 600x400 becomes 300x200. Neither
  // side drops below 1.
  return {std::max(1, static_cast<int>(std::lround(w * f))), std::max(1, static_cast<int>(std::lround(h * f)))};
}

void rewrite_bitonal(pdf_document* pdf, int num, const ImageInfo& info, double eff_dpi, const Plan& plan) {
  int w = info.width, h = info.height;
  // The decoded samples are loaded, one bit each, with rows padded to whole bytes.
  fz::Buffer raw(fz::call([&] { return pdf_load_stream_number(fz::ctx(), pdf, num); }));
  Bytes bits = fz::buffer_bytes(raw.get());
  // For example, w=10 gives 2 bytes per row.
  size_t stride = (static_cast<size_t>(w) + 7) / 8;
  // Short or empty sample data leaves the image unchanged.
  if (w <= 0 || h <= 0 || bits.size() < stride * h) return;
  // Named variables, not a structured binding: clang 14 cannot capture one in the lambdas below.
  const auto size = target_size(w, h, eff_dpi, plan);
  const int nw = size.first, nh = size.second;
  // Ink is the sample value that paints: 0 unless the decode array is inverted.
  const int ink = info.decode_inverted ? 1 : 0;
  auto bit = [&](int x, int y) {
    return (static_cast<unsigned char>(bits[y * stride + x / 8]) >> (7 - x % 8)) & 1;
  };
  size_t nstride = (static_cast<size_t>(nw) + 7) / 8;
  std::vector<unsigned char> out(nstride * nh, 0);
  for (int oy = 0; oy < nh; ++oy) {
    int y0 = static_cast<int>(static_cast<long long>(oy) * h / nh);
    int y1 = std::max(y0 + 1, static_cast<int>(static_cast<long long>(oy + 1) * h / nh));
    for (int ox = 0; ox < nw; ++ox) {
      int x0 = static_cast<int>(static_cast<long long>(ox) * w / nw);
      int x1 = std::max(x0 + 1, static_cast<int>(static_cast<long long>(ox + 1) * w / nw));
      int inked = 0, total = 0;
      for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x, ++total) inked += bit(x, y) == ink;
      // A quarter of the box inked keeps thin strokes visible after downsampling.
      int v = (inked * 4 >= total) ? ink : 1 - ink;
      // Bits are packed most significant first, the same order bit() reads.
      if (v) out[oy * nstride + ox / 8] |= static_cast<unsigned char>(0x80 >> (ox % 8));
    }
  }
  const unsigned char* data = out.data();
  fz::Buffer g4(fz::call([&] { return fz_compress_ccitt_fax_g4(fz::ctx(), data, nw, nh); }));
  // The G4 data replaces the stream only if it is shorter. This runs even at unchanged size, where
  // a better coding alone may shrink the stream.
  if (!g4 || g4->len >= info.raw_length) return;
  fz_buffer* b = g4.get();
  fz::call([&] { replace_with_g4_c(fz::ctx(), pdf, num, b, nw, nh); });
}

void rewrite_continuous(pdf_document* pdf, int num, fz_image* img, const ImageInfo& info, double eff_dpi,
                        const Plan& plan) {
  // The image is decoded at full size. Subsampling is not requested.
  fz::Pixmap pix(fz::call([&] { return fz_get_pixmap_from_image(fz::ctx(), img, nullptr, nullptr, nullptr, nullptr); }));
  fz_context* c = fz::ctx();
  if (pix->alpha) return;
  fz_colorspace* cs = pix->colorspace;
  if (!cs) return;
  enum fz_colorspace_type type = fz_colorspace_type(c, cs);
  // Any other colour space, such as CMYK, is left unchanged.
  if (type != FZ_COLORSPACE_GRAY && type != FZ_COLORSPACE_RGB) return;
  if (plan.gray && type == FZ_COLORSPACE_RGB) {
    fz_pixmap* src = pix.get();
    pix = fz::Pixmap(fz::call([&] {
      return fz_convert_pixmap(fz::ctx(), src, fz_device_gray(fz::ctx()), nullptr, nullptr, fz_default_color_params, 0);
    }));
  }
  int w = pix->w, h = pix->h, n = pix->n;
  // An image left with a component count other than 1 or 3 is not encoded.
  if (w <= 0 || h <= 0 || (n != 1 && n != 3)) return;
  // Named variables, not a structured binding: clang 14 cannot capture one in the lambdas below.
  const auto size = target_size(w, h, eff_dpi, plan);
  const int nw = size.first, nh = size.second;
  Bytes jpeg;
  if (nw != w || nh != h) {
    std::vector<unsigned char> small = downsample(pix->samples, w, h, n, pix->stride, nw, nh);
    jpeg = encode_jpeg(small.data(), nw, nh, n, plan.quality);
  } else if (pix->stride == static_cast<ptrdiff_t>(w) * n) {
    jpeg = encode_jpeg(pix->samples, w, h, n, plan.quality);
  } else {
    return;
  }
  if (jpeg.size() >= info.raw_length) return;
  // For example, an RGB image with ICC N=3 keeps its profile. After gray conversion n is 1, so
  // DeviceGray is set instead.
  bool keep_icc = info.icc_n == n;
  fz::Buffer buf = fz::buffer_from_bytes(jpeg);
  fz_buffer* b = buf.get();
  fz::call([&] { replace_with_jpeg_c(fz::ctx(), pdf, num, b, nw, nh, n, keep_icc ? 1 : 0); });
}

}  // namespace

Bytes encode_jpeg(const unsigned char* samples, int width, int height, int n, const JpegSettings& settings) {
  // JPEG output here supports one or three components only.
  if (width <= 0 || height <= 0 || (n != 1 && n != 3)) throw std::invalid_argument("unsupported JPEG input");
  JpegSettings s = settings;
  // Quality is clamped to 1 to 100, so 0 becomes 1 and 150 becomes 100.
  s.quality = std::clamp(s.quality, 1, 100);
  unsigned char* out = nullptr;
  unsigned long len = 0;
  char message[JMSG_LENGTH_MAX] = {0};
  bool ok = encode_jpeg_c(samples, width, height, n, &s, &out, &len, message);
  Bytes data;
  if (ok && out) data.assign(reinterpret_cast<const char*>(out), len);
  // Freed on both paths, because libjpeg may have allocated the buffer before failing.
  std::free(out);
  if (!ok) throw std::runtime_error(std::string("JPEG encoding failed: ") + message);
  return data;
}

Bytes encode_jpeg(const unsigned char* samples, int width, int height, int n, int quality) {
  JpegSettings s;
  s.quality = quality;
  return encode_jpeg(samples, width, height, n, s);
}

void recompress_images(const fz::Doc& doc, int quality, int dpi_target, std::optional<int> dpi_threshold,
                       bool set_to_gray) {
  pdf_document* pdf = doc.pdf();
  if (!pdf) return;
  std::set<int> nums;
  int pages = doc.page_count();
  for (int p = 0; p < pages; ++p)
    for (int num : page_image_xrefs(doc, p)) nums.insert(num);
  // With no images on any page, nothing is loaded or run.
  if (nums.empty()) return;

  // Hold every image so the interpreter hands back the very same objects while the pages run.
  std::map<int, fz::Image> held;
  for (int num : nums) {
    try {
      fz::Image img(fz::call([&] { return load_image_c(fz::ctx(), pdf, num); }));
      held.emplace(num, std::move(img));
    } catch (const fz::PdfError&) {
      // an image MuPDF can't load stays as it is
    }
  }
  std::map<fz_image*, double> dpi;
  for (int p = 0; p < pages; ++p) run_page_into(doc, p, placement_device(&dpi).get());

  // The threshold defaults to the target. With a target of 150 and no threshold, only images shown
  // above 150 dpi are shrunk.
  Plan plan{quality, dpi_target, static_cast<double>(dpi_threshold.value_or(dpi_target)), set_to_gray};
  for (auto& [num, img] : held) {
    auto it = dpi.find(img.get());
    if (it == dpi.end()) continue;  // never shown on a page: nothing tells us its resolution
    int n = num;
    ImageInfo info = fz::call([&] { return image_info_c(fz::ctx(), pdf, n); });
    // Colour-key masks match exact sample values, which lossy or resampled output would not keep,
    // so those images are skipped.
    if (!info.is_image || info.color_key) continue;
    try {
      // Image masks and one-bit grays go through the bitonal path. Every other image is decoded
      // through the held fz_image.
      if (info.image_mask || info.gray_1bit)
        rewrite_bitonal(pdf, num, info, it->second, plan);
      else
        rewrite_continuous(pdf, num, img.get(), info, it->second, plan);
    } catch (const fz::PdfError&) {
      // an image that can't be decoded is left untouched
    }
  }
  // The held images are released before the store is emptied.
  held.clear();
  // Cached decodes of the old streams must not be shown for the new ones.
  fz::call([&] { fz_empty_store(fz::ctx()); });
}

}  // namespace vellora
