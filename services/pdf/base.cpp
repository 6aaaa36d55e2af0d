/*
 * Opens, saves and checks PDF bytes through MuPDF, and also builds ZIP archives, page labels and
 * whole-file reads and writes. A save first reserves an estimated size. It then lets
 * pdf_write_document stream into the result through an fz_output whose write and tell callbacks
 * share one StringSink. Validation reopens the saved bytes, compares them with the source page by
 * page, and then scans the output's FlateDecode images. Problems come back as a Check, while save
 * and file errors are thrown.
 */
#include "services/pdf/base.h"

#include <zip.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <fstream>
#include <set>
#include <stdexcept>

#include "services/core/text.h"

namespace vellora {

fz::Doc open_pdf(const Bytes& data) { return fz::open_pdf_bytes(data); }

namespace {

// The save streams straight into the result string: no intermediate buffer and no final copy of a
// document that may be hundreds of megabytes.
struct StringSink {
  Bytes* data;
  // Stays set once an append throws, so every later write also fails rather than leaving a hole in
  // the file.
  bool failed;
};

// C++ exceptions must not unwind through MuPDF's C writer, so a failed append is caught here and
// turned into fz_throw, which save_with's fz_catch then reports as a PdfError.
void sink_write(fz_context* c, void* state, const void* bytes, size_t n) {
  auto* sink = static_cast<StringSink*>(state);
  try {
    sink->data->append(static_cast<const char*>(bytes), n);
  } catch (...) {
    sink->failed = true;
  }
  if (sink->failed) fz_throw(c, FZ_ERROR_GENERIC, "out of memory while saving");
}

// The sink only appends, so the current length is the write offset; without this callback the
// writer could not ask for its position.
int64_t sink_tell(fz_context*, void* state) {
  return static_cast<int64_t>(static_cast<StringSink*>(state)->data->size());
}

// Rough size of the saved file: what was read from disk plus the streams built in memory. Reserving it
// up front spares a merged bundle of hundreds of megabytes its repeated regrowth.
size_t save_size_estimate_c(fz_context* c, pdf_document* pdf) {
  // A non-positive file_size adds nothing; object 0 heads the free list, so the loop starts at 1,
  // and only streams held in memory (stm_buf) are added on top.
  size_t total = pdf->file_size > 0 ? static_cast<size_t>(pdf->file_size) : 0;
  // Example: 16 MiB read and 1000 objects with no streams in memory reserve 16,777,216 + 1,048,576
  // + 64,000 + 4,096 bytes.
  int n = pdf_xref_len(c, pdf);
  for (int i = 1; i < n; ++i) {
    pdf_xref_entry* e = pdf_get_xref_entry(c, pdf, i);
    if (e && e->stm_buf) total += e->stm_buf->len;
  }
  // headroom for object syntax, the cross-reference table and streams re-encoded on the way out
  return total + total / 16 + static_cast<size_t>(n) * 64 + 4096;
}

Bytes save_with(pdf_document* pdf, const pdf_write_options& opts) {
  Bytes result;
  try {
    // fz::call turns a MuPDF error into an exception; that and any length or allocation error from
    // reserve are swallowed, and the save runs without the reservation.
    result.reserve(fz::call([&] { return save_size_estimate_c(fz::ctx(), pdf); }));
  } catch (const std::exception&) {
    // only a hint
  }
  // fz_try is built on setjmp, so everything used inside is fixed in locals beforehand, and out,
  // which changes inside, is declared with fz_var so fz_always still sees it after a jump.
  StringSink sink{&result, false};
  StringSink* sp = &sink;
  const pdf_write_options* o = &opts;
  fz_context* c = fz::ctx();
  fz_output* out = nullptr;
  fz_var(out);
  bool failed = false;
  std::string msg;
  fz_try(c) {
    out = fz_new_output(c, 64 * 1024, sp, sink_write, nullptr, nullptr);
    out->tell = sink_tell;
    pdf_write_document(c, pdf, out, const_cast<pdf_write_options*>(o));
    // Closing flushes the buffered tail through sink_write; dropping the output alone would lose
    // it.
    fz_close_output(c, out);
  }
  fz_always(c) { fz_drop_output(c, out); }
  fz_catch(c) {
    failed = true;
    msg = fz_caught_message(c);
  }
  if (failed) throw fz::PdfError(msg);
  // A save much smaller than its estimate (most pages deleted) gives the spare memory back.
  if (result.capacity() > result.size() + result.size() / 2 + (1u << 20)) result.shrink_to_fit();
  // Shrink test example: with 100 MiB reserved, a 60 MiB result is shrunk (100 > 60 + 30 + 1)
  // while a 70 MiB one keeps its capacity (106 is not below 100).
  return result;
}

}  // namespace

Bytes save_pdf_with(const fz::Doc& doc, const pdf_write_options& opts) {
  pdf_document* pdf = doc.pdf();
  if (!pdf) throw fz::PdfError("document is not a PDF");
  return save_with(pdf, opts);
}

Bytes save_pdf(const fz::Doc& doc, bool compact) {
  pdf_document* pdf = doc.pdf();
  if (!pdf) throw fz::PdfError("document is not a PDF");
  pdf_write_options opts = pdf_default_write_options;
  opts.do_garbage = 4;
  opts.do_compress = 1;
  if (!compact) return save_with(pdf, opts);
  opts.do_compress_images = 1;
  opts.do_compress_fonts = 1;
  opts.do_clean = 1;
  // Only a PdfError triggers the retry, which drops the compact extras but keeps level-4 garbage
  // collection and deflate; a failure of the retry itself propagates.
  try {
    return save_with(pdf, opts);
  } catch (const fz::PdfError&) {
    // Cleaning can fail on content streams MuPDF cannot rewrite; save without it.
    pdf_write_options plain = pdf_default_write_options;
    plain.do_garbage = 4;
    plain.do_compress = 1;
    return save_with(pdf, plain);
  }
}

// Any non-blank text is enough; otherwise a 36 dpi render is scanned, where any sample below 240
// counts, so pale tints near white read as blank.
bool page_has_visible_content(fz_page* page) {
  if (!text::trim_ascii(fz::page_text(page)).empty()) return true;
  fz::Pixmap pix = fz::render_page(page, 36.0f, false);
  fz_context* c = fz::ctx();
  unsigned char* s = fz_pixmap_samples(c, pix.get());
  int w = fz_pixmap_width(c, pix.get()), h = fz_pixmap_height(c, pix.get());
  int n = fz_pixmap_components(c, pix.get());
  ptrdiff_t stride = fz_pixmap_stride(c, pix.get());
  if (!s || w <= 0 || h <= 0) return false;
  for (int y = 0; y < h; ++y) {
    const unsigned char* row = s + y * stride;
    for (int i = 0; i < w * n; ++i)
      if (row[i] < 240) return true;
  }
  return false;
}

namespace {

// Walks XObject dictionaries depth first through Form resources; the visited set of object numbers
// stops cycles and repeats, and direct objects, whose number is 0, are skipped.
void collect_images(pdf_obj* resources, std::set<int>& visited, std::vector<int>& out) {
  fz_context* c = fz::ctx();
  pdf_obj* xobjs = pdf_dict_get(c, resources, PDF_NAME(XObject));
  int n = pdf_dict_len(c, xobjs);
  for (int i = 0; i < n; ++i) {
    pdf_obj* x = pdf_dict_get_val(c, xobjs, i);
    int num = pdf_to_num(c, x);
    if (num <= 0 || !visited.insert(num).second) continue;
    pdf_obj* sub = pdf_dict_get(c, x, PDF_NAME(Subtype));
    if (pdf_name_eq(c, sub, PDF_NAME(Image))) {
      out.push_back(num);
    } else if (pdf_name_eq(c, sub, PDF_NAME(Form))) {
      collect_images(pdf_dict_get(c, x, PDF_NAME(Resources)), visited, out);
    }
  }
}

}  // namespace

// Resources are looked up inheritably, so a page using its parent node's resources is covered;
// visited is per page, so an image shared by pages is listed for each.
std::vector<int> page_image_xrefs(const fz::Doc& doc, int page_index) {
  pdf_document* pdf = doc.pdf();
  if (!pdf) return {};
  std::vector<int> out;
  std::set<int> visited;
  fz::call([&] {
    fz_context* c = fz::ctx();
    pdf_obj* page = pdf_lookup_page_obj(c, pdf, page_index);
    pdf_obj* res = pdf_dict_get_inheritable(c, page, PDF_NAME(Resources));
    collect_images(res, visited, out);
  });
  return out;
}

Check image_streams_valid(const fz::Doc& doc) {
  pdf_document* pdf = doc.pdf();
  if (!pdf) return {};
  int pages = doc.page_count();
  for (int p = 0; p < pages; ++p) {
    for (int num : page_image_xrefs(doc, p)) {
      // Only a FlateDecode stream can hide a raw JPEG or PNG file that viewers then fail to show.
      bool flate = fz::call([&] {
        fz_context* c = fz::ctx();
        pdf_obj* obj = pdf_load_object(c, pdf, num);
        pdf_obj* filter = pdf_dict_get(c, obj, PDF_NAME(Filter));
        int is_flate = pdf_is_name(c, filter) && pdf_name_eq(c, filter, PDF_NAME(FlateDecode));
        pdf_drop_obj(c, obj);
        return is_flate;
      });
      if (!flate) continue;
      // The stream is decoded, so the header test sees inflated bytes: an FF D8 start or the PNG
      // signature means a complete image file sits where raw pixels are expected.
      fz::Buffer buf(fz::call([&] { return pdf_load_stream_number(fz::ctx(), pdf, num); }));
      Bytes data = fz::buffer_bytes(buf.get());
      if (data.size() < 4) continue;
      const auto* u = reinterpret_cast<const unsigned char*>(data.data());
      if (u[0] == 0xFF && u[1] == 0xD8)
        return {false, "image xref " + std::to_string(num) + ": FlateDecode stream contains JPEG data"};
      if (u[0] == 0x89 && u[1] == 0x50 && u[2] == 0x4E && u[3] == 0x47)
        return {false, "image xref " + std::to_string(num) + ": FlateDecode stream contains PNG data"};
    }
  }
  return {};
}

// Stops at the first problem, in this order: output unopenable, page count, then per page text
// loss and blankness, then the output's image streams.
Check validate_pdf_bytes(const fz::Doc& original, const Bytes& result, double min_text_ratio, bool check_text) {
  fz::Doc out;
  try {
    out = open_pdf(result);
  } catch (const std::exception& e) {
    return {false, std::string("cannot open output: ") + e.what()};
  }
  int n_in = original.page_count(), n_out = out.page_count();
  if (n_in != n_out)
    return {false, "page count " + std::to_string(n_out) + " != " + std::to_string(n_in)};
  for (int i = 0; i < n_in; ++i) {
    fz::Page pin = original.load_page(i), pout = out.load_page(i);
    std::string tin = fz::page_text(pin.get());
    if (check_text) {
      std::string tout = fz::page_text(pout.get());
      size_t lin = text::length(tin), lout = text::length(tout);
      // Pages without source text skip this; with 0.85, a page of 200 characters fails when fewer
      // than 170 remain.
      if (lin > 0 && static_cast<double>(lout) < min_text_ratio * static_cast<double>(lin))
        return {false, "page " + std::to_string(i + 1) + " lost text (" + std::to_string(lout) + " < " +
                           std::to_string(lin) + ")"};
    }
    if (page_has_visible_content(pin.get()) && !page_has_visible_content(pout.get()))
      return {false, "page " + std::to_string(i + 1) + " appears blank"};
  }
  return image_streams_valid(out);
}

Check validate_pdf_bytes(const Bytes& original, const Bytes& result, double min_text_ratio, bool check_text) {
  fz::Doc in;
  try {
    in = open_pdf(original);
  } catch (const std::exception& e) {
    return {false, std::string("cannot open output: ") + e.what()};
  }
  return validate_pdf_bytes(in, result, min_text_ratio, check_text);
}

// Entries come from zip_source_buffer without copying, so the map's data must stay alive until
// zip_close writes them; zip_source_keep adds a reference so closing leaves src readable.
Bytes write_zip(const FileMap& files) {
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* src = zip_source_buffer_create(nullptr, 0, 0, &err);
  if (!src) throw std::runtime_error(std::string("cannot create ZIP archive: ") + zip_error_strerror(&err));
  zip_t* za = zip_open_from_source(src, ZIP_TRUNCATE, &err);
  if (!za) {
    zip_source_free(src);
    throw std::runtime_error(std::string("cannot create ZIP archive: ") + zip_error_strerror(&err));
  }
  zip_source_keep(src);
  time_t now = std::time(nullptr);
  for (const auto& [name, data] : files) {
    zip_source_t* s = zip_source_buffer(za, data.data(), data.size(), 0);
    zip_int64_t idx = s ? zip_file_add(za, name.c_str(), s, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) : -1;
    // A source that zip_file_add refused still belongs to the caller, and the error text is copied
    // before zip_discard frees the archive.
    if (idx < 0) {
      if (s) zip_source_free(s);
      std::string msg = zip_strerror(za);
      zip_discard(za);
      zip_source_free(src);
      throw std::runtime_error("cannot add " + name + " to ZIP archive: " + msg);
    }
    // Fastest deflate: the entries are mostly PDFs and images whose streams are compressed already.
    zip_set_file_compression(za, idx, ZIP_CM_DEFLATE, 1);
    zip_file_set_mtime(za, idx, now, 0);
  }
  if (zip_close(za) < 0) {
    std::string msg = zip_strerror(za);
    zip_discard(za);
    zip_source_free(src);
    throw std::runtime_error("cannot write ZIP archive: " + msg);
  }
  Bytes out;
  if (zip_source_open(src) == 0) {
    zip_stat_t st;
    zip_stat_init(&st);
    zip_source_stat(src, &st);
    out.resize(st.size);
    zip_int64_t got = zip_source_read(src, out.data(), st.size);
    zip_source_close(src);
    if (got < 0 || static_cast<zip_uint64_t>(got) != st.size) {
      zip_source_free(src);
      throw std::runtime_error("cannot read ZIP archive back");
    }
  }
  zip_source_free(src);
  return out;
}

// Greedy lowercase numerals: 1994 takes m, cm, xc, iv for mcmxciv; zero or negative input gives an
// empty string.
std::string roman_numeral(long long n) {
  static const std::pair<int, const char*> table[] = {{1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"},
                                                      {100, "c"},  {90, "xc"},  {50, "l"},  {40, "xl"},
                                                      {10, "x"},   {9, "ix"},   {5, "v"},   {4, "iv"},
                                                      {1, "i"}};
  std::string out;
  for (auto [v, s] : table)
    while (n >= v) {
      out += s;
      n -= v;
    }
  return out;
}

std::string format_page_number(long long index, const std::string& fmt, long long start) {
  long long n = start + index;
  if (fmt == "roman") return roman_numeral(n);
  if (fmt == "alpha") {
    // C++ % keeps the sign of n, so the second modulo brings it into 0..25: 1 gives a, 27 wraps to
    // a, 0 gives z.
    long long m = ((n - 1) % 26 + 26) % 26;
    return std::string(1, static_cast<char>('a' + m));
  }
  return std::to_string(n);
}

void write_pdf_file(const std::filesystem::path& path, const Bytes& data) {
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  if (!f) throw std::runtime_error("Cannot write " + path.string());
  f.write(data.data(), static_cast<std::streamsize>(data.size()));
  f.close();
  // Checked again after close because a write error may only surface when the buffer is flushed.
  if (!f) throw std::runtime_error("Cannot write " + path.string());
}

void save_pdf_file(const fz::Doc& doc, const std::filesystem::path& path) { write_pdf_file(path, save_pdf(doc)); }

Bytes read_file_bytes(const std::filesystem::path& path) {
  // Opened at the end so tellg gives the size; a short read, seen through gcount, is an error.
  std::ifstream f(path, std::ios::binary | std::ios::ate);
  if (!f) throw std::runtime_error("Cannot read " + path.string());
  // One read of the whole file: scanned documents run to tens of megabytes.
  std::streamoff size = f.tellg();
  if (size < 0) throw std::runtime_error("Cannot read " + path.string());
  Bytes data(static_cast<size_t>(size), '\0');
  f.seekg(0);
  f.read(data.data(), size);
  if (f.gcount() != size) throw std::runtime_error("Cannot read " + path.string());
  return data;
}

}  // namespace vellora
