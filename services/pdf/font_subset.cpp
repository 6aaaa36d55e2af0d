/*
 * Shrinks embedded TrueType font programs down to the glyphs that the pages actually draw.
 * subset_fonts first scans every object number for font dictionaries and sorts each one with
 * font_dict_info_c. It then loads every font that is not skipped through MuPDF and maps the
 * resulting fz_font back to its dictionary number. Next it runs every page into a device that
 * records glyph ids per fz_font, groups those glyphs per FontFile2 stream, and passes each stream
 * to subset_truetype, deflating the result and writing it back. The loaded fonts stay held until
 * the pages have run, so the pointers the device records can be looked up in font_of. Any doubt,
 * such as optional content or a drawn font that cannot be placed, leaves fonts untouched.
 */
#include "services/pdf/font_subset.h"

#include "services/pdf/page_device.h"

#include <hb-subset.h>
#include <hb.h>

#include <map>
#include <set>

namespace vellora {

namespace {

// NOT_FONT is any other object. OTHER_FONT is loaded only so its drawn glyphs can be traced.
// SUBSETTABLE also names a FontFile2 stream to rewrite. SKIP_LOAD is never loaded on its own.
enum FontKind { NOT_FONT = 0, OTHER_FONT, SUBSETTABLE, SKIP_LOAD };

struct FontDictInfo {
  int kind = NOT_FONT;
  int file_num = 0;  // the FontFile2 stream of a subsettable font
};

// Simple TrueType fonts and Type0 fonts over a CIDFontType2 carry their program in FontFile2.
FontDictInfo font_dict_info_c(fz_context* c, pdf_document* pdf, int num) {
  FontDictInfo info;
  // The object reference loaded here is dropped in fz_always, whether the checks succeed or throw.
  pdf_obj* obj = pdf_load_object(c, pdf, num);
  fz_try(c) {
    if (pdf_is_dict(c, obj) && pdf_name_eq(c, pdf_dict_get(c, obj, PDF_NAME(Type)), PDF_NAME(Font))) {
      pdf_obj* sub = pdf_dict_get(c, obj, PDF_NAME(Subtype));
      pdf_obj* descriptor_owner = nullptr;
      if (pdf_name_eq(c, sub, PDF_NAME(CIDFontType0)) || pdf_name_eq(c, sub, PDF_NAME(CIDFontType2)) ||
          pdf_name_eq(c, sub, PDF_NAME(Type3))) {
        // Descendant CID fonts and Type3 fonts are not loaded directly. A CIDFontType2 is reached
        // through its Type0 parent, below.
        info.kind = SKIP_LOAD;
      } else {
        info.kind = OTHER_FONT;
        if (pdf_name_eq(c, sub, PDF_NAME(TrueType))) {
          descriptor_owner = obj;
        } else if (pdf_name_eq(c, sub, PDF_NAME(Type0))) {
          // Only the first DescendantFonts entry is examined.
          pdf_obj* desc = pdf_array_get(c, pdf_dict_get(c, obj, PDF_NAME(DescendantFonts)), 0);
          if (pdf_name_eq(c, pdf_dict_get(c, desc, PDF_NAME(Subtype)), PDF_NAME(CIDFontType2))) descriptor_owner = desc;
        }
        if (descriptor_owner) {
          pdf_obj* ff = pdf_dict_getp(c, descriptor_owner, "FontDescriptor/FontFile2");
          // Requiring an object number above 0 keeps only indirect streams, because the rewrite
          // later addresses the file by its number.
          if (pdf_is_stream(c, ff) && pdf_to_num(c, ff) > 0) {
            info.kind = SUBSETTABLE;
            info.file_num = pdf_to_num(c, ff);
          }
        }
      }
    }
  }
  fz_always(c) { pdf_drop_obj(c, obj); }
  fz_catch(c) { fz_rethrow(c); }
  return info;
}

// Wraps the object number in an indirect reference because pdf_load_font takes an object. The
// returned descriptor belongs to the caller, which here is HeldFont.
pdf_font_desc* load_font_c(fz_context* c, pdf_document* pdf, int num) {
  pdf_obj* ref = pdf_new_indirect(c, pdf, num, 0);
  pdf_font_desc* desc = nullptr;
  fz_try(c) { desc = pdf_load_font(c, pdf, nullptr, ref); }
  fz_always(c) { pdf_drop_obj(c, ref); }
  fz_catch(c) { fz_rethrow(c); }
  return desc;
}

// A move-only owner of one loaded font descriptor. Move construction nulls the source, so each
// descriptor is dropped exactly once, even when the vector holding these reallocates.
struct HeldFont {
  pdf_font_desc* desc = nullptr;
  HeldFont() = default;
  explicit HeldFont(pdf_font_desc* d) : desc(d) {}
  HeldFont(HeldFont&& o) noexcept : desc(std::exchange(o.desc, nullptr)) {}
  HeldFont& operator=(HeldFont&&) = delete;
  ~HeldFont() {
    // A destructor receives no context, so the current one is fetched.
    if (desc) pdf_drop_font(fz::ctx(), desc);
  }
};

// ---- Glyphs drawn per font, including invisible text (an OCR layer) ----

struct GlyphDevice {
  // Must stay the first member: MuPDF passes back &super, which is cast to GlyphDevice*, and
  // fz_new_device_of_size allocates the whole struct.
  fz_device super;
  // Owned by the caller and shared by the devices of every page, so glyphs accumulate across the
  // document.
  std::map<fz_font*, std::set<unsigned>>* glyphs;
};

void record_text(fz_device* dev, const fz_text* text) {
  auto* d = reinterpret_cast<GlyphDevice*>(dev);
  for (const fz_text_span* span = text->head; span; span = span->next) {
    // Creates an entry for the span's font even when none of its glyph ids is kept. As a result,
    // an unplaceable font still shows up in the later lookup loop.
    auto& set = (*d->glyphs)[span->font];
    for (int i = 0; i < span->len; ++i)
      if (span->items[i].gid >= 0) set.insert(static_cast<unsigned>(span->items[i].gid));
  }
}

// Every text callback funnels into record_text, so filled, stroked, clipping and invisible text
// all count alike.
void dev_fill_text(fz_context*, fz_device* dev, const fz_text* t, fz_matrix, fz_colorspace*, const float*, float,
                   fz_color_params) {
  record_text(dev, t);
}
void dev_stroke_text(fz_context*, fz_device* dev, const fz_text* t, const fz_stroke_state*, fz_matrix, fz_colorspace*,
                     const float*, float, fz_color_params) {
  record_text(dev, t);
}
void dev_clip_text(fz_context*, fz_device* dev, const fz_text* t, fz_matrix, fz_rect) { record_text(dev, t); }
void dev_clip_stroke_text(fz_context*, fz_device* dev, const fz_text* t, const fz_stroke_state*, fz_matrix, fz_rect) {
  record_text(dev, t);
}
void dev_ignore_text(fz_context*, fz_device* dev, const fz_text* t, fz_matrix) { record_text(dev, t); }

// Only the text callbacks are set. Paths, images and shadings reach this device without being
// recorded.
fz::Device glyph_device(std::map<fz_font*, std::set<unsigned>>* glyphs) {
  return fz::Device(fz::call([&] {
    auto* gd = reinterpret_cast<GlyphDevice*>(fz_new_device_of_size(fz::ctx(), sizeof(GlyphDevice)));
    gd->glyphs = glyphs;
    gd->super.fill_text = dev_fill_text;
    gd->super.stroke_text = dev_stroke_text;
    gd->super.clip_text = dev_clip_text;
    gd->super.clip_stroke_text = dev_clip_stroke_text;
    gd->super.ignore_text = dev_ignore_text;
    return &gd->super;
  }));
}

// Form fields draw new appearances from these fonts with any character: they keep every glyph.
void form_font_nums_c(fz_context* c, pdf_document* pdf, std::set<int>* out, int* has_optional_content) {
  // Also reports whether the catalog has OCProperties, which makes subset_fonts give up entirely.
  pdf_obj* root = pdf_dict_get(c, pdf_trailer(c, pdf), PDF_NAME(Root));
  *has_optional_content = pdf_dict_get(c, root, PDF_NAME(OCProperties)) != nullptr;
  pdf_obj* fonts = pdf_dict_getp(c, root, "AcroForm/DR/Font");
  int n = pdf_dict_len(c, fonts);
  // A font given directly rather than by reference yields number 0, which the scan starting at 1
  // never meets.
  for (int i = 0; i < n; ++i) out->insert(pdf_to_num(c, pdf_dict_get_val(c, fonts, i)));
}

// pdf_update_stream with the compressed flag set stores the already-deflated bytes as they are.
// The filter becomes FlateDecode, the old DecodeParms are removed, and Length1 records the decoded
// font length that a FontFile2 stream carries.
void replace_font_file_c(fz_context* c, pdf_document* pdf, int num, fz_buffer* deflated, int length1) {
  pdf_obj* ref = pdf_new_indirect(c, pdf, num, 0);
  fz_try(c) {
    pdf_update_stream(c, pdf, ref, deflated, 1);
    pdf_obj* d = pdf_resolve_indirect(c, ref);
    pdf_dict_put(c, d, PDF_NAME(Filter), PDF_NAME(FlateDecode));
    pdf_dict_del(c, d, PDF_NAME(DecodeParms));
    pdf_dict_put_int(c, d, PDF_NAME(Length1), length1);
  }
  fz_always(c) { pdf_drop_obj(c, ref); }
  fz_catch(c) { fz_rethrow(c); }
}

// The deflated block is handed to a buffer that takes ownership of it.
fz_buffer* deflate_c(fz_context* c, const unsigned char* data, size_t len) {
  size_t out_len = 0;
  unsigned char* out = fz_new_deflated_data(c, &out_len, data, len, FZ_DEFLATE_BEST);
  return fz_new_buffer_from_data(c, out, out_len);
}

void subset_fonts(const fz::Doc& doc) {
  pdf_document* pdf = doc.pdf();
  if (!pdf) return;
  std::set<int> form_fonts;
  int has_oc = 0;
  std::set<int>* ff = &form_fonts;
  int* oc = &has_oc;
  fz::call([&] { form_font_nums_c(fz::ctx(), pdf, ff, oc); });
  // Hidden layers draw nothing we can see here, yet their glyphs must stay.
  if (has_oc) return;

  int len = fz::call([&] { return pdf_xref_len(fz::ctx(), pdf); });
  std::vector<HeldFont> held;
  std::map<fz_font*, int> font_of;        // drawn font -> font dictionary
  std::map<int, int> file_of;             // subsettable font dictionary -> FontFile2 stream
  std::set<int> untouchable;              // font files that keep every glyph
  // Object 0 heads the free list, so the scan starts at 1.
  for (int num = 1; num < len; ++num) {
    FontDictInfo info;
    try {
      info = fz::call([&] { return font_dict_info_c(fz::ctx(), pdf, num); });
    } catch (const fz::PdfError&) {
      continue;
    }
    if (info.kind == NOT_FONT || info.kind == SKIP_LOAD) continue;
    try {
      // Fonts whose files will not be cut are loaded too, so that every drawn font can be traced
      // back to a dictionary.
      HeldFont f(fz::call([&] { return load_font_c(fz::ctx(), pdf, num); }));
      font_of[f.desc->font] = num;
      held.push_back(std::move(f));
    } catch (const fz::PdfError&) {
      if (info.kind == SUBSETTABLE) untouchable.insert(info.file_num);  // glyphs unknown: leave the file alone
      continue;
    }
    // Only fonts that loaded are entered here. A failed load has already marked its file as
    // untouchable.
    if (info.kind == SUBSETTABLE) file_of[num] = info.file_num;
  }
  // Without a single subsettable file there is nothing to cut, so the pages are not run.
  if (file_of.empty()) return;

  std::map<fz_font*, std::set<unsigned>> glyphs;
  int pages = doc.page_count();
  // A fresh device is built for each page, but all of them write into the one glyphs map.
  for (int p = 0; p < pages; ++p) run_page_into(doc, p, glyph_device(&glyphs).get());

  // Glyphs per font file; a file also reached through a font we could not place is never cut.
  std::map<int, std::set<unsigned>> per_file;
  // Take a Type0 font whose load failed but whose text is drawn. Its fz_font is missing from
  // font_of, so the whole pass stops with no file rewritten. Type3 fonts have no file to protect
  // and are passed over.
  for (auto& [font, set] : glyphs) {
    auto it = font_of.find(font);
    if (it == font_of.end()) {
      if (font->t3procs) continue;
      return;  // a font drawn from a dictionary we did not see: its file may be one of ours
    }
    auto f = file_of.find(it->second);
    // Drawn fonts with no FontFile2 to cut, the OTHER_FONT kind, contribute nothing.
    if (f == file_of.end()) continue;
    // Two dictionaries sharing one file merge their glyphs. For example, {3,5} and {5,9} give
    // {3,5,9}.
    per_file[f->second].insert(set.begin(), set.end());
  }
  // A file used by a form field's font keeps every glyph, even when the pages draw it too.
  for (auto& [dict, file] : file_of)
    if (form_fonts.count(dict)) untouchable.insert(file);

  for (auto& [file, set] : per_file) {
    // Files whose fonts draw nothing never enter per_file and so are never cut either.
    if (set.empty() || untouchable.count(file)) continue;
    try {
      int fnum = file;
      fz::Buffer data(fz::call([&] { return pdf_load_stream_number(fz::ctx(), pdf, fnum); }));
      Bytes original = fz::buffer_bytes(data.get());
      Bytes cut = subset_truetype(original, std::vector<unsigned>(set.begin(), set.end()));
      // The subset is kept only when it is shorter than the decoded original.
      if (cut.empty() || cut.size() >= original.size()) continue;
      const auto* bytes = reinterpret_cast<const unsigned char*>(cut.data());
      size_t n = cut.size();
      fz::Buffer deflated(fz::call([&] { return deflate_c(fz::ctx(), bytes, n); }));
      fz_buffer* b = deflated.get();
      int length1 = static_cast<int>(cut.size());
      // A throw at any point leaves this font's stream as it was. Files rewritten earlier in the
      // loop stay rewritten.
      fz::call([&] { replace_font_file_c(fz::ctx(), pdf, fnum, b, length1); });
    } catch (const std::exception&) {
      // this font stays as it was
    }
  }
  // The fonts are released first, then the store is emptied so cached font data of the old streams
  // is not reused.
  held.clear();
  fz::call([&] { fz_empty_store(fz::ctx()); });
}

}  // namespace

Bytes subset_truetype(const Bytes& font_file, const std::vector<unsigned>& glyphs) {
  // HB_MEMORY_MODE_READONLY borrows font_file's bytes without copying, so they must outlive every
  // face built here, which they do within this call.
  hb_blob_t* blob = hb_blob_create(font_file.data(), static_cast<unsigned>(font_file.size()),
                                   HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  hb_face_t* face = hb_face_create(blob, 0);
  // The face holds its own reference to the blob, so releasing this one here is fine.
  hb_blob_destroy(blob);
  Bytes out;
  // A face with no glyphs means HarfBuzz could not read the font, and the empty result makes the
  // caller skip it.
  if (hb_face_get_glyph_count(face) == 0) {
    hb_face_destroy(face);
    return out;
  }
  hb_subset_input_t* input = hb_subset_input_create_or_fail();
  if (input) {
    hb_set_t* gids = hb_subset_input_glyph_set(input);
    for (unsigned g : glyphs) hb_set_add(gids, g);
    // Simple fonts reach their glyphs through the cmap by character code: keep it whole.
    hb_set_add(hb_subset_input_set(input, HB_SUBSET_SETS_NO_SUBSET_TABLE_TAG), HB_TAG('c', 'm', 'a', 'p'));
    hb_set_t* drop = hb_subset_input_set(input, HB_SUBSET_SETS_DROP_TABLE_TAG);
    // PDF text is drawn by glyph id, so the layout and kerning tables are dropped. A signature
    // would no longer match the changed font.
    for (hb_tag_t t : {HB_TAG('G', 'S', 'U', 'B'), HB_TAG('G', 'P', 'O', 'S'), HB_TAG('G', 'D', 'E', 'F'),
                       HB_TAG('k', 'e', 'r', 'n'), HB_TAG('D', 'S', 'I', 'G')})
      hb_set_add(drop, t);
    // RETAIN_GIDS keeps every surviving glyph at its old id, so the ids in content streams still
    // point at the same outlines. NO_HINTING drops the hinting instructions.
    hb_subset_input_set_flags(input, HB_SUBSET_FLAGS_RETAIN_GIDS | HB_SUBSET_FLAGS_NO_HINTING);
    hb_face_t* sub = hb_subset_or_fail(face, input);
    if (sub) {
      hb_blob_t* res = hb_face_reference_blob(sub);
      unsigned len = 0;
      const char* data = hb_blob_get_data(res, &len);
      // An empty blob leaves out empty, which callers treat as refusal.
      if (data && len) out.assign(data, len);
      hb_blob_destroy(res);
      hb_face_destroy(sub);
    }
    hb_subset_input_destroy(input);
  }
  hb_face_destroy(face);
  return out;
}

// Any failure inside subset_fonts is swallowed here.
void subset_document_fonts(const fz::Doc& doc) {
  try {
    subset_fonts(doc);
  } catch (const std::exception&) {
    // a second attempt would meet the same fault; the document keeps the fonts it had
  }
}

}  // namespace vellora
