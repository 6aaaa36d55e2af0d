#include "services/pdf/document_io.h"

#include <bit>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "services/core/files.h"

namespace vellora {

fz::Doc open_pdf(const Bytes& data) { return fz::open_pdf_bytes(data); }

namespace {

// The save streams straight into the result string: no intermediate buffer and no final copy of a
// document that may be hundreds of megabytes.
struct StringSink {
  Bytes* data;
  bool failed;
};

void sink_write(fz_context* c, void* state, const void* bytes, size_t n) {
  auto* sink = static_cast<StringSink*>(state);
  try {
    sink->data->append(static_cast<const char*>(bytes), n);
  } catch (...) {
    sink->failed = true;
  }
  if (sink->failed) fz_throw(c, FZ_ERROR_GENERIC, "out of memory while saving");
}

int64_t sink_tell(fz_context*, void* state) {
  return static_cast<int64_t>(static_cast<StringSink*>(state)->data->size());
}

// Rough size of the saved file: what was read from disk plus the streams built in memory. Reserving it
// up front spares a merged bundle of hundreds of megabytes its repeated regrowth.
size_t save_size_estimate_c(fz_context* c, pdf_document* pdf) {
  size_t total = pdf->file_size > 0 ? static_cast<size_t>(pdf->file_size) : 0;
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
    result.reserve(fz::call([&] { return save_size_estimate_c(fz::ctx(), pdf); }));
  } catch (const std::exception&) {
    // only a hint
  }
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
  return result;
}

}  // namespace

Bytes save_pdf_with(const fz::Doc& doc, const pdf_write_options& opts) {
  pdf_document* pdf = doc.pdf();
  if (!pdf) throw fz::PdfError("document is not a PDF");
  return save_with(pdf, opts);
}

namespace {

// MuPDF 1.21 renumbers objects on a compacting save but leaves the trailer's /Encrypt reference as it
// was, so a document that keeps its encryption would point at some other object (readers report
// "unknown encryption handler"). Held directly in the trailer, the dictionary has no number to lose.
void inline_encrypt_dict_c(fz_context* c, pdf_document* pdf) {
  pdf_obj* trailer = pdf_trailer(c, pdf);
  pdf_obj* enc = pdf_dict_get(c, trailer, PDF_NAME(Encrypt));
  if (enc && pdf_is_indirect(c, enc) && pdf_is_dict(c, enc))
    pdf_dict_put_drop(c, trailer, PDF_NAME(Encrypt), pdf_deep_copy_obj(c, pdf_resolve_indirect(c, enc)));
}

}  // namespace

namespace {

// Linear duplicate merging: every object is keyed by a hash of its syntax and its raw stream bytes
// (references counted by the object they resolve to after merging), so the search costs one pass over
// the file instead of comparing every pair of objects. Equal keys are confirmed object by object.
// Page and page-tree objects stay distinct: one page object listed twice is no longer two pages.
struct Dedup {
  pdf_document* pdf;
  std::vector<int> canon;  // object number -> the number it merges into (itself when distinct)
  std::vector<uint64_t> stream_hash;  // raw stream bytes of stream objects, 0 otherwise
  std::vector<char> is_stream;

  int resolve(int num) const {
    if (num <= 0 || num >= static_cast<int>(canon.size())) return num;
    while (canon[num] != num) num = canon[num];  // a later pass may merge an earlier pass's survivor
    return num;
  }
};

uint64_t mix(uint64_t h, uint64_t v) {
  h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
  return h * 0xff51afd7ed558ccdULL;
}

uint64_t bytes_hash(const void* p, size_t n) {
  return std::hash<std::string_view>{}(std::string_view(static_cast<const char*>(p), n));
}

uint64_t hash_obj_c(fz_context* c, const Dedup& d, pdf_obj* o, bool stream_dict, int depth) {
  if (depth > 64) return 0x5eed;
  if (pdf_is_indirect(c, o)) return mix(1, static_cast<uint64_t>(d.resolve(pdf_to_num(c, o))));
  if (pdf_is_null(c, o)) return 2;
  if (pdf_is_bool(c, o)) return mix(3, pdf_to_bool(c, o));
  if (pdf_is_int(c, o)) return mix(4, static_cast<uint64_t>(pdf_to_int64(c, o)));
  if (pdf_is_real(c, o)) return mix(5, std::bit_cast<uint32_t>(pdf_to_real(c, o)));
  if (pdf_is_name(c, o)) {
    const char* n = pdf_to_name(c, o);
    return mix(6, bytes_hash(n, std::strlen(n)));
  }
  if (pdf_is_string(c, o)) return mix(7, bytes_hash(pdf_to_str_buf(c, o), pdf_to_str_len(c, o)));
  uint64_t h;
  if (pdf_is_array(c, o)) {
    int n = pdf_array_len(c, o);
    h = mix(8, static_cast<uint64_t>(n));
    for (int i = 0; i < n; ++i) h = mix(h, hash_obj_c(c, d, pdf_array_get(c, o, i), false, depth + 1));
    return h;
  }
  if (pdf_is_dict(c, o)) {
    int n = pdf_dict_len(c, o);
    h = 9;
    for (int i = 0; i < n; ++i) {
      pdf_obj* k = pdf_dict_get_key(c, o, i);
      // A stream's length may be an indirect number of its own; the raw bytes compared cover it.
      if (stream_dict && pdf_name_eq(c, k, PDF_NAME(Length))) continue;
      h = mix(h, hash_obj_c(c, d, k, false, depth + 1));
      h = mix(h, hash_obj_c(c, d, pdf_dict_get_val(c, o, i), false, depth + 1));
    }
    return h;
  }
  return 10;
}

bool same_obj_c(fz_context* c, const Dedup& d, pdf_obj* a, pdf_obj* b, bool stream_dict, int depth) {
  if (depth > 64) return false;
  bool ia = pdf_is_indirect(c, a), ib = pdf_is_indirect(c, b);
  if (ia || ib) return ia && ib && d.resolve(pdf_to_num(c, a)) == d.resolve(pdf_to_num(c, b));
  if (pdf_is_array(c, a)) {
    if (!pdf_is_array(c, b) || pdf_array_len(c, a) != pdf_array_len(c, b)) return false;
    for (int i = 0, n = pdf_array_len(c, a); i < n; ++i)
      if (!same_obj_c(c, d, pdf_array_get(c, a, i), pdf_array_get(c, b, i), false, depth + 1)) return false;
    return true;
  }
  if (pdf_is_dict(c, a)) {
    if (!pdf_is_dict(c, b)) return false;
    int na = pdf_dict_len(c, a), nb = pdf_dict_len(c, b), i = 0, j = 0;
    for (;;) {
      while (i < na && stream_dict && pdf_name_eq(c, pdf_dict_get_key(c, a, i), PDF_NAME(Length))) ++i;
      while (j < nb && stream_dict && pdf_name_eq(c, pdf_dict_get_key(c, b, j), PDF_NAME(Length))) ++j;
      if (i == na || j == nb) return i == na && j == nb;
      if (pdf_objcmp(c, pdf_dict_get_key(c, a, i), pdf_dict_get_key(c, b, j)) ||
          !same_obj_c(c, d, pdf_dict_get_val(c, a, i), pdf_dict_get_val(c, b, j), false, depth + 1))
        return false;
      ++i;
      ++j;
    }
  }
  return pdf_objcmp(c, a, b) == 0;
}

// A stream's raw bytes: those held in memory (every stream a page copy made) are looked at where they
// are; others are loaded into `hold`, which the caller drops.
size_t raw_stream_c(fz_context* c, pdf_document* pdf, int num, unsigned char** p, fz_buffer** hold) {
  *hold = nullptr;
  pdf_xref_entry* e = pdf_get_xref_entry_no_null(c, pdf, num);
  if (e->stm_buf) return fz_buffer_storage(c, e->stm_buf, p);
  *hold = pdf_load_raw_stream_number(c, pdf, num);
  return fz_buffer_storage(c, *hold, p);
}

bool same_raw_stream_c(fz_context* c, pdf_document* pdf, int a, int b) {
  fz_buffer* ha = nullptr;
  fz_buffer* hb = nullptr;
  bool same = false;
  fz_var(ha);
  fz_var(hb);
  fz_try(c) {
    unsigned char *pa = nullptr, *pb = nullptr;
    size_t la = raw_stream_c(c, pdf, a, &pa, &ha);
    size_t lb = raw_stream_c(c, pdf, b, &pb, &hb);
    same = la == lb && (la == 0 || std::memcmp(pa, pb, la) == 0);
  }
  fz_always(c) {
    fz_drop_buffer(c, hb);
    fz_drop_buffer(c, ha);
  }
  fz_catch(c) { fz_rethrow(c); }
  return same;
}

// The object behind `num` when it is one that may merge (no page, page-tree node or catalog), else null.
pdf_obj* mergeable_c(fz_context* c, pdf_document* pdf, int num) {
  pdf_xref_entry* e = pdf_get_xref_entry_no_null(c, pdf, num);
  if (!e || (e->type != 'n' && e->type != 'o')) return nullptr;
  pdf_obj* o = pdf_load_object(c, pdf, num);
  pdf_drop_obj(c, o);  // the xref entry keeps it
  pdf_obj* type = pdf_dict_get(c, o, PDF_NAME(Type));
  if (pdf_name_eq(c, type, PDF_NAME(Page)) || pdf_name_eq(c, type, PDF_NAME(Pages)) ||
      pdf_name_eq(c, type, PDF_NAME(Catalog)))
    return nullptr;
  return o;
}

// Streams that hash alike are compared byte for byte before they merge, so the hash need not read
// every byte of a large image: its length, both ends (a deflated stream ends in the checksum of its
// content) and a few samples in between tell different streams apart.
uint64_t sampled_hash(const unsigned char* p, size_t n) {
  constexpr size_t kEnd = 1024, kSample = 256;
  if (n <= 2 * kEnd + 4 * kSample) return mix(n, bytes_hash(p, n));
  uint64_t h = mix(n, bytes_hash(p, kEnd));
  h = mix(h, bytes_hash(p + n - kEnd, kEnd));
  for (size_t k = 1; k <= 3; ++k) h = mix(h, bytes_hash(p + n / 4 * k, kSample));
  return h;
}

uint64_t stream_hash_c(fz_context* c, pdf_document* pdf, int num) {
  fz_buffer* hold = nullptr;
  unsigned char* p = nullptr;
  uint64_t h = 0;
  fz_var(hold);
  fz_try(c) {
    size_t n = raw_stream_c(c, pdf, num, &p, &hold);
    h = mix(11, sampled_hash(p, n));
  }
  fz_always(c) { fz_drop_buffer(c, hold); }
  fz_catch(c) { fz_rethrow(c); }
  return h;
}

// Replaces every reference to a merged object by one to the object it merged into.
void redirect_refs_c(fz_context* c, pdf_document* pdf, const Dedup& d, pdf_obj* o, int depth) {
  if (depth > 64) return;
  if (pdf_is_array(c, o)) {
    for (int i = 0, n = pdf_array_len(c, o); i < n; ++i) {
      pdf_obj* v = pdf_array_get(c, o, i);
      if (pdf_is_indirect(c, v)) {
        int to = d.resolve(pdf_to_num(c, v));
        if (to != pdf_to_num(c, v)) pdf_array_put_drop(c, o, i, pdf_new_indirect(c, pdf, to, 0));
      } else {
        redirect_refs_c(c, pdf, d, v, depth + 1);
      }
    }
  } else if (pdf_is_dict(c, o)) {
    for (int i = 0, n = pdf_dict_len(c, o); i < n; ++i) {
      pdf_obj* v = pdf_dict_get_val(c, o, i);
      if (pdf_is_indirect(c, v)) {
        int to = d.resolve(pdf_to_num(c, v));
        if (to != pdf_to_num(c, v)) pdf_dict_put_drop(c, o, pdf_dict_get_key(c, o, i), pdf_new_indirect(c, pdf, to, 0));
      } else {
        redirect_refs_c(c, pdf, d, v, depth + 1);
      }
    }
  }
}

// Merges identical objects; returns how many objects now merge into another.
int merge_duplicates(pdf_document* pdf) {
  Dedup d{pdf, {}, {}, {}};
  int len = fz::call([&] { return pdf_xref_len(fz::ctx(), pdf); });
  d.canon.resize(static_cast<size_t>(len));
  d.stream_hash.assign(static_cast<size_t>(len), 0);
  d.is_stream.assign(static_cast<size_t>(len), 0);
  std::vector<pdf_obj*> objs(static_cast<size_t>(len), nullptr);
  for (int num = 0; num < len; ++num) d.canon[num] = num;
  for (int num = 1; num < len; ++num) {
    try {
      objs[num] = fz::call([&] { return mergeable_c(fz::ctx(), pdf, num); });
      if (objs[num] && fz::call([&] { return pdf_obj_num_is_stream(fz::ctx(), pdf, num); })) {
        d.is_stream[num] = 1;
        d.stream_hash[num] = fz::call([&] { return stream_hash_c(fz::ctx(), pdf, num); });
      }
    } catch (const fz::PdfError&) {
      objs[num] = nullptr;  // an object that does not load is left to the writer
    }
  }
  // Objects that refer to merged ones may become equal in turn: repeat until a pass merges nothing.
  int merged = 0;
  for (int pass = 0; pass < 8; ++pass) {
    std::unordered_map<uint64_t, std::vector<int>> seen;
    seen.reserve(static_cast<size_t>(len));
    int found = 0;
    for (int num = 1; num < len; ++num) {
      pdf_obj* o = objs[num];
      if (!o || d.canon[num] != num) continue;
      bool st = d.is_stream[num];
      uint64_t h = fz::call([&] { return hash_obj_c(fz::ctx(), d, o, st, 0); });
      h = mix(h, d.stream_hash[num]);
      auto& bucket = seen[h];
      int match = 0;
      for (int other : bucket) {
        if (d.is_stream[other] != d.is_stream[num]) continue;
        pdf_obj* p = objs[other];
        bool same = fz::call([&] {
          return same_obj_c(fz::ctx(), d, o, p, st, 0) && (!st || same_raw_stream_c(fz::ctx(), pdf, other, num));
        });
        if (same) {
          match = other;
          break;
        }
      }
      if (match) {
        d.canon[num] = match;
        ++found;
      } else {
        bucket.push_back(num);
      }
    }
    merged += found;
    if (found == 0) break;
  }
  if (merged == 0) return 0;
  for (int num = 1; num < len; ++num) {
    if (!objs[num] || d.canon[num] != num) continue;
    pdf_obj* o = objs[num];
    fz::call([&] { redirect_refs_c(fz::ctx(), pdf, d, o, 0); });
  }
  // Pages, page-tree nodes and the trailer were not candidates but refer to merged objects too.
  fz::call([&] {
    fz_context* c = fz::ctx();
    redirect_refs_c(c, pdf, d, pdf_trailer(c, pdf), 0);
    for (int num = 1; num < len; ++num) {
      if (objs[num]) continue;
      pdf_xref_entry* e = pdf_get_xref_entry_no_null(c, pdf, num);
      if (e && (e->type == 'n' || e->type == 'o') && e->obj) redirect_refs_c(c, pdf, d, e->obj, 0);
    }
  });
  return merged;
}

}  // namespace

Bytes save_pdf(const fz::Doc& doc, bool compact) {
  pdf_document* pdf = doc.pdf();
  if (!pdf) throw fz::PdfError("document is not a PDF");
  fz::call([&] { inline_encrypt_dict_c(fz::ctx(), pdf); });
  bool encrypted = fz::call([&] { return pdf_dict_get(fz::ctx(), pdf_trailer(fz::ctx(), pdf), PDF_NAME(Encrypt)) != nullptr; });
  // Identical objects are merged by hash in one pass; MuPDF's own search compares every pair of objects,
  // which a document of thousands of pages cannot afford. An encrypted document keeps that search:
  // hashing would decrypt every stream.
  int garbage = encrypted ? 4 : (merge_duplicates(pdf), 2);
  pdf_write_options opts = pdf_default_write_options;
  opts.do_garbage = garbage;
  opts.do_compress = 1;
  if (!compact) return save_with(pdf, opts);
  opts.do_compress_images = 1;
  opts.do_compress_fonts = 1;
  // Cleaning the content of a document whose encryption is kept makes MuPDF 1.21 write streams or an
  // /Encrypt reference that no reader can decrypt: such a document keeps its content streams as they are.
  opts.do_clean = encrypted ? 0 : 1;
  try {
    return save_with(pdf, opts);
  } catch (const fz::PdfError&) {
    // Cleaning can fail on content streams MuPDF cannot rewrite; save without it.
    pdf_write_options plain = pdf_default_write_options;
    plain.do_garbage = garbage;
    plain.do_compress = 1;
    return save_with(pdf, plain);
  }
}

Bytes save_pdf_pages(const fz::Doc& doc) {
  pdf_document* pdf = doc.pdf();
  if (!pdf) throw fz::PdfError("document is not a PDF");
  fz::call([&] { inline_encrypt_dict_c(fz::ctx(), pdf); });
  bool encrypted = fz::call([&] { return pdf_dict_get(fz::ctx(), pdf_trailer(fz::ctx(), pdf), PDF_NAME(Encrypt)) != nullptr; });
  // Comparing an encrypted document's objects would decrypt every stream on the way.
  if (!encrypted) merge_duplicates(pdf);
  pdf_write_options opts = pdf_default_write_options;
  opts.do_garbage = 2;
  opts.do_compress = 1;
  opts.do_compress_images = 1;
  opts.do_compress_fonts = 1;
  return save_with(pdf, opts);
}

void save_pdf_file(const fz::Doc& doc, const std::filesystem::path& path) { write_file_bytes(path, save_pdf(doc)); }

}  // namespace vellora
