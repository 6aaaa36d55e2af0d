#include "services/pdf/preserve.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "services/core/text.h"
#include "services/pdf/document_io.h"
#include "services/pdf/page_tree.h"

namespace vellora {

namespace {

int value_to_int(const Value& v) {
  if (v.is_number_integer()) return v.get<int>();
  if (v.is_number()) return static_cast<int>(v.get<double>());
  if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
  if (v.is_string()) {
    std::string s = text::trim_ascii(v.get<std::string>());
    size_t pos = 0;
    int n = std::stoi(s, &pos);  // throws for text that is no number
    if (pos != s.size()) throw std::invalid_argument("invalid literal for int(): '" + s + "'");
    return n;
  }
  throw std::invalid_argument("outline row value is not a number");
}

std::string value_to_text(const Value& v) { return v.is_string() ? v.get<std::string>() : v.dump(); }

}  // namespace

Outline outline_from_value(const Value& rows) {
  Outline out;
  if (!rows.is_array()) return out;
  for (const auto& r : rows) {
    if (!r.is_array() || r.size() < 3) continue;
    out.push_back({value_to_int(r[0]), value_to_text(r[1]), value_to_int(r[2])});
  }
  return out;
}

Value outline_to_value(const Outline& rows) {
  Value v = Value::array();
  for (const auto& r : rows) v.push_back(Value::array({r.level, r.title, r.page}));
  return v;
}

namespace {

// In reading order, each item before its children, without recursion: a hostile outline nests tens
// of thousands of levels deep.
void walk_outline(fz_outline* first, Outline& out) {
  std::vector<std::pair<fz_outline*, int>> todo;
  if (first) todo.push_back({first, 1});
  while (!todo.empty()) {
    auto [node, level] = todo.back();
    todo.pop_back();
    // A bookmark to a web address targets no page of the document.
    bool external = node->uri && fz_is_external_link(fz::ctx(), node->uri);
    int page = (!external && node->page.page >= 0) ? node->page.page + 1 : -1;
    out.push_back({level, node->title ? node->title : "", page});
    if (node->next) todo.push_back({node->next, level});
    if (node->down) todo.push_back({node->down, level + 1});
  }
}

}  // namespace

Outline read_toc(const fz::Doc& doc) {
  try {
    fz::Outline root = fz::load_outline(doc);
    Outline out;
    walk_outline(root.get(), out);
    return out;
  } catch (const std::exception&) {
    return {};
  }
}

Outline normalize_toc(const Outline& toc, int page_count) {
  Outline out;
  int prev = 0;
  for (const auto& r : toc) {
    int level = std::min(std::max(r.level, 1), prev + 1);
    prev = level;
    std::string title = text::trim_ascii(r.title);
    if (title.empty()) title = "Page " + std::to_string(r.page);
    if (r.page >= 1 && r.page <= page_count) out.push_back({level, title, r.page});
  }
  return out;
}

namespace {

void remove_outline_c(fz_context* c, pdf_document* pdf) {
  pdf_obj* root = pdf_dict_get(c, pdf_trailer(c, pdf), PDF_NAME(Root));
  pdf_dict_del(c, root, PDF_NAME(Outlines));
}

// Builds the outline tree; runs inside fz::call (no C++ objects with destructors here).
void write_outline_c(fz_context* c, pdf_document* pdf, const OutlineRow* rows, const int* counts, int n,
                     pdf_obj** items, pdf_obj** parents, pdf_obj** last_child, int depth_slots) {
  pdf_obj* root = pdf_dict_get(c, pdf_trailer(c, pdf), PDF_NAME(Root));
  pdf_obj* outlines = pdf_add_new_dict(c, pdf, 4);
  // Every item made so far is dropped however the loop ends: a page MuPDF cannot look up part-way
  // must not leave the items before it behind.
  fz_try(c) {
    pdf_dict_put(c, outlines, PDF_NAME(Type), PDF_NAME(Outlines));
    pdf_dict_put_int(c, outlines, PDF_NAME(Count), n);
    // parents[L] is the parent for rows of level L+1 (index 0: the outline root)
    parents[0] = outlines;
    for (int i = 0; i < depth_slots; ++i) last_child[i] = nullptr;
    for (int i = 0; i < n; ++i) {
      int lv = rows[i].level;
      pdf_obj* item = pdf_add_new_dict(c, pdf, 6);
      items[i] = item;
      pdf_obj* parent = parents[lv - 1];
      pdf_dict_put_drop(c, item, PDF_NAME(Title), pdf_new_text_string(c, rows[i].title.c_str()));
      pdf_dict_put(c, item, PDF_NAME(Parent), parent);
      pdf_obj* page = fz::lookup_page_obj_c(c, pdf, rows[i].page - 1);
      fz_rect box = pdf_to_rect(c, pdf_dict_get_inheritable(c, page, PDF_NAME(MediaBox)));
      pdf_obj* dest = pdf_dict_put_array(c, item, PDF_NAME(Dest), 5);
      pdf_array_push(c, dest, page);
      pdf_array_push(c, dest, PDF_NAME(XYZ));
      pdf_array_push_int(c, dest, 0);
      pdf_array_push_real(c, dest, box.y1);
      pdf_array_push_int(c, dest, 0);
      if (counts[i] > 0) pdf_dict_put_int(c, item, PDF_NAME(Count), counts[i]);
      // sibling chain, keyed by the parent's depth
      pdf_obj* prev = last_child[lv - 1];
      if (prev) {
        pdf_dict_put(c, prev, PDF_NAME(Next), item);
        pdf_dict_put(c, item, PDF_NAME(Prev), prev);
      } else {
        pdf_dict_put(c, parent, PDF_NAME(First), item);
      }
      pdf_dict_put(c, parent, PDF_NAME(Last), item);
      last_child[lv - 1] = item;
      parents[lv] = item;
      last_child[lv] = nullptr;
    }
    pdf_dict_put(c, root, PDF_NAME(Outlines), outlines);
  }
  fz_always(c) {
    for (int i = 0; i < n; ++i) pdf_drop_obj(c, items[i]);
    pdf_drop_obj(c, outlines);
  }
  fz_catch(c) { fz_rethrow(c); }
}

}  // namespace

int write_toc(const fz::Doc& doc, const Outline& toc) {
  pdf_document* pdf = doc.pdf();
  if (!pdf) return 0;
  Outline rows = normalize_toc(toc, doc.page_count());
  auto remove = [&] {
    try {
      fz::call([&] { remove_outline_c(fz::ctx(), pdf); });
    } catch (const std::exception&) {
      // An outline MuPDF cannot remove stays; the pages are unaffected.
    }
  };
  bool valid = !rows.empty() && rows[0].level == 1;
  for (size_t i = 1; valid && i < rows.size(); ++i)
    if (rows[i].level > rows[i - 1].level + 1) valid = false;
  if (!valid) {
    remove();
    return 0;
  }
  int n = static_cast<int>(rows.size());
  std::vector<int> counts(n, 0);
  for (int i = 0; i < n; ++i)
    for (int j = i + 1; j < n && rows[j].level > rows[i].level; ++j) ++counts[i];
  int max_level = 0;
  for (auto& r : rows) max_level = std::max(max_level, r.level);
  std::vector<pdf_obj*> items(n, nullptr), parents(max_level + 2, nullptr), last(max_level + 2, nullptr);
  try {
    remove();
    fz::call([&] {
      write_outline_c(fz::ctx(), pdf, rows.data(), counts.data(), n, items.data(), parents.data(), last.data(),
                      static_cast<int>(last.size()));
    });
  } catch (const std::exception&) {
    remove();
    return 0;
  }
  return n;
}

Outline filter_toc_for_pages(const Outline& toc, int from_page, int to_page) {
  Outline out;
  for (const auto& r : toc)
    if (r.page >= from_page && r.page <= to_page) out.push_back({r.level, r.title, r.page - from_page + 1});
  return out;
}

Outline merge_tocs_sequential(const std::vector<std::pair<Outline, int>>& sources) {
  Outline out;
  int offset = 0;
  for (const auto& [toc, count] : sources) {
    for (const auto& r : toc)
      if (r.page >= 1 && r.page <= count) out.push_back({r.level, r.title, r.page + offset});
    offset += count;
  }
  return out;
}

namespace {

bool same_box(fz_rect a, fz_rect b) {
  return std::fabs(a.x0 - b.x0) < 0.01f && std::fabs(a.y0 - b.y0) < 0.01f && std::fabs(a.x1 - b.x1) < 0.01f &&
         std::fabs(a.y1 - b.y1) < 0.01f;
}

// When the result page shows a smaller part of the original page (a crop: the visible box, in PDF
// space, lies inside the original's and differs from it), that part in the original page's coordinates.
std::optional<fz_rect> crop_window(fz_page* in, fz_page* out) {
  pdf_page* pin = pdf_page_from_fz_page(fz::ctx(), in);
  pdf_page* pout = pdf_page_from_fz_page(fz::ctx(), out);
  if (!pin || !pout) return std::nullopt;
  fz_rect shown_in{}, shown_out{};
  fz_matrix ctm_in{}, ctm_out{};
  fz::call([&] {
    fz_context* c = fz::ctx();
    fz_rect unused;
    pdf_page_transform(c, pin, &unused, &ctm_in);
    pdf_page_transform(c, pout, &unused, &ctm_out);
    shown_in = fz_transform_rect(fz_bound_page(c, in), fz_invert_matrix(ctm_in));
    shown_out = fz_transform_rect(fz_bound_page(c, out), fz_invert_matrix(ctm_out));
  });
  if (same_box(shown_in, shown_out)) return std::nullopt;
  if (!same_box(fz_intersect_rect(shown_in, shown_out), shown_out)) return std::nullopt;
  return fz_transform_rect(shown_out, ctm_in);
}

// Length of a page's text, trimmed, counting only characters whose centre lies in `clip`.
size_t text_length_in(fz_page* page, const std::optional<fz_rect>& clip) {
  fz_stext_options opts{};
  opts.flags = FZ_STEXT_PRESERVE_LIGATURES | FZ_STEXT_PRESERVE_WHITESPACE | FZ_STEXT_MEDIABOX_CLIP;
  fz_stext_options* o = &opts;
  fz::StextPage st(fz::call([&] { return fz_new_stext_page_from_page(fz::ctx(), page, o); }));
  std::string text;
  for (fz_stext_block* b = st->first_block; b; b = b->next) {
    if (b->type != FZ_STEXT_BLOCK_TEXT) continue;
    for (fz_stext_line* l = b->u.t.first_line; l; l = l->next) {
      for (fz_stext_char* ch = l->first_char; ch; ch = ch->next) {
        if (clip) {
          fz_point mid{(ch->quad.ll.x + ch->quad.ur.x) / 2, (ch->quad.ll.y + ch->quad.ur.y) / 2};
          if (!fz_is_point_inside_rect(mid, *clip)) continue;
        }
        char buf[8];
        int n = fz_runetochar(buf, ch->c);
        text.append(buf, static_cast<size_t>(n));
      }
      text += '\n';
    }
  }
  return text::length(text::trim_ascii(text));
}

}  // namespace

Check ocr_text_intact(const fz::Doc& original, const fz::Doc& result, double min_ratio) {
  int n = original.page_count();
  if (n != result.page_count()) return {true, "page count changed (skip OCR compare)"};
  for (int i = 0; i < n; ++i) {
    size_t lin = 0, lout = 0;
    fz::Page pin = original.load_page(i), pout = result.load_page(i);
    // Text that a crop moved outside the visible box was not lost: only what the result still frames counts.
    if (auto window = crop_window(pin.get(), pout.get())) {
      lin = text_length_in(pin.get(), window);
      lout = text_length_in(pout.get(), std::nullopt);
    } else {
      lin = text::length(text::trim_ascii(fz::page_text(pin.get())));
      if (lin == 0) continue;
      lout = text::length(text::trim_ascii(fz::page_text(pout.get())));
    }
    if (lin == 0) continue;
    if (static_cast<double>(lout) < min_ratio * static_cast<double>(lin))
      return {false, "page " + std::to_string(i + 1) + " OCR/text reduced (" + std::to_string(lout) + " < " +
                         std::to_string(lin) + ")"};
  }
  return {};
}

Check ocr_text_intact(const Bytes& original, const Bytes& result, double min_ratio) {
  fz::Doc a, b;
  try {
    a = open_pdf(original);
    b = open_pdf(result);
  } catch (const std::exception& e) {
    return {false, std::string("open failed: ") + e.what()};
  }
  return ocr_text_intact(a, b, min_ratio);
}

// ---------------------------------------------------------------------------------------------
// Page copy that keeps annotations and links.

namespace {

// Page index (0-based) an internal destination points at, or -1.
int dest_page_c(fz_context* c, pdf_document* src, pdf_obj* dest, pdf_obj** view) {
  *view = nullptr;
  if (pdf_is_name(c, dest) || pdf_is_string(c, dest)) dest = pdf_lookup_dest(c, src, dest);
  if (pdf_is_dict(c, dest)) dest = pdf_dict_get(c, dest, PDF_NAME(D));
  if (!pdf_is_array(c, dest)) return -1;
  pdf_obj* target = pdf_array_get(c, dest, 0);
  *view = dest;
  if (pdf_is_int(c, target)) return -1;  // a page of another document
  if (!pdf_is_dict(c, target)) return -1;
  return pdf_lookup_page_number(c, src, target);
}

// Flattens a form widget so it carries its full field name and inherited values without its
// field parent (which would drag other pages along).
pdf_obj* flat_widget_c(fz_context* c, pdf_document* src, pdf_obj* annot) {
  pdf_obj* copy = pdf_copy_dict(c, annot);
  if (pdf_dict_get(c, annot, PDF_NAME(Parent))) {
    char* name = pdf_field_name(c, annot);
    pdf_dict_put_text_string(c, copy, PDF_NAME(T), name);
    fz_free(c, name);
    static pdf_obj* inherit[] = {PDF_NAME(FT), PDF_NAME(V), PDF_NAME(Ff), PDF_NAME(DA), PDF_NAME(Opt), PDF_NAME(DV),
                                 PDF_NAME(Q), PDF_NAME(MaxLen)};
    for (pdf_obj* key : inherit)
      if (!pdf_dict_get(c, copy, key)) {
        pdf_obj* v = pdf_dict_get_inheritable(c, annot, key);
        if (v) pdf_dict_put(c, copy, key, v);
      }
    pdf_dict_del(c, copy, PDF_NAME(Parent));
  }
  pdf_dict_del(c, copy, PDF_NAME(P));
  return copy;
}

struct PendingLink {
  pdf_obj* annot;     // source link annotation
  pdf_obj* view;      // source destination array
  int dest_index;     // copied page (index into the new pages) that holds the link
  int target_index;   // copied page the link goes to
};

// The page entries a copy takes along; inherited ones are taken down onto the new page. Nothing that
// names other pages (/Parent, /Annots, /B, /Thumb) comes with them.
pdf_obj* const kPageCopyKeys[] = {PDF_NAME(Contents), PDF_NAME(Resources), PDF_NAME(MediaBox), PDF_NAME(CropBox),
                                  PDF_NAME(BleedBox), PDF_NAME(TrimBox),   PDF_NAME(ArtBox),   PDF_NAME(Rotate),
                                  PDF_NAME(UserUnit)};

// New page objects in dst for the listed src pages, not yet in its page tree; out[k] holds a reference
// the caller drops.
void graft_pages_c(fz_context* c, pdf_document* dst, pdf_document* src, pdf_graft_map* map, const int* src_pages,
                   int n, pdf_obj** out) {
  for (int k = 0; k < n; ++k) {
    pdf_obj* sp = fz::lookup_page_obj_c(c, src, src_pages[k]);
    pdf_obj* dict = pdf_new_dict(c, dst, 4);
    fz_try(c) {
      pdf_dict_put(c, dict, PDF_NAME(Type), PDF_NAME(Page));
      for (pdf_obj* key : kPageCopyKeys) {
        pdf_obj* v = pdf_dict_get_inheritable(c, sp, key);
        if (v) pdf_dict_put_drop(c, dict, key, pdf_graft_mapped_object(c, map, v));
      }
      out[k] = pdf_add_object(c, dst, dict);
    }
    fz_always(c) { pdf_drop_obj(c, dict); }
    fz_catch(c) { fz_rethrow(c); }
  }
}

// The node holding the last page, and the page's place in its /Kids, found by going down the last kid
// of every node; null when the tree does not end in a page that way.
pdf_obj* last_page_slot_c(fz_context* c, pdf_document* dst, int* index) {
  pdf_obj* node = pdf_dict_getp(c, pdf_trailer(c, dst), "Root/Pages");
  for (int depth = 0; depth < 64 && pdf_is_dict(c, node); ++depth) {
    pdf_obj* kids = pdf_dict_get(c, node, PDF_NAME(Kids));
    int len = pdf_array_len(c, kids);
    if (len == 0) return nullptr;
    pdf_obj* last = pdf_array_get(c, kids, len - 1);
    if (!pdf_is_dict(c, last)) return nullptr;
    if (!is_page_tree_node_c(c, last)) {
      *index = len - 1;
      return node;
    }
    node = last;
  }
  return nullptr;
}

// Puts the new pages into dst's page tree, the first at `at`, the rest right after it in the same
// node. Inserting one page at a time looks the position up from the root every time, which turns a
// merge of thousands of pages quadratic.
void insert_pages_c(fz_context* c, pdf_document* dst, int at, pdf_obj** pages, int n) {
  if (n == 0) return;
  // A page tree whose lookups are cached keeps its cache only through MuPDF's own insertion.
  if (dst->fwd_page_map) {
    for (int k = 0; k < n; ++k) pdf_insert_page(c, dst, at + k, pages[k]);
    return;
  }
  int i = -1, from = 0;
  int count = pdf_count_pages(c, dst);
  pdf_obj* parent = count > 0 && at >= count ? last_page_slot_c(c, dst, &i) : nullptr;
  if (!parent) {
    pdf_insert_page(c, dst, at, pages[0]);
    from = 1;
    parent = pdf_dict_get(c, pages[0], PDF_NAME(Parent));
    pdf_obj* kids = pdf_dict_get(c, parent, PDF_NAME(Kids));
    int first_num = pdf_to_num(c, pages[0]);
    i = pdf_array_len(c, kids) - 1;
    while (i >= 0 && pdf_to_num(c, pdf_array_get(c, kids, i)) != first_num) --i;
    if (i < 0) {
      for (int k = 1; k < n; ++k) pdf_insert_page(c, dst, at + k, pages[k]);
      return;
    }
  }
  pdf_obj* kids = pdf_dict_get(c, parent, PDF_NAME(Kids));
  for (int k = from; k < n; ++k) {
    pdf_array_insert(c, kids, pages[k], i + 1 + k - from);
    pdf_dict_put(c, pages[k], PDF_NAME(Parent), parent);
  }
  int added = n - from, depth = 0;
  for (pdf_obj* node = parent; node && depth < 256; node = pdf_dict_get(c, node, PDF_NAME(Parent)), ++depth)
    pdf_dict_put_int(c, node, PDF_NAME(Count), pdf_dict_get_int(c, node, PDF_NAME(Count)) + added);
}

void copy_annots_c(fz_context* c, pdf_document* dst, pdf_document* src, pdf_graft_map* map, const int* src_pages,
                   int n, pdf_obj* const* dst_pages, const int* src_to_dst, int src_count, PendingLink* pending,
                   int* n_pending, int max_pending) {
  for (int k = 0; k < n; ++k) {
    pdf_obj* sp = fz::lookup_page_obj_c(c, src, src_pages[k]);
    pdf_obj* dp = dst_pages[k];
    pdf_obj* annots = pdf_dict_get(c, sp, PDF_NAME(Annots));
    int na = pdf_array_len(c, annots);
    if (na == 0) continue;
    pdf_obj* out = pdf_dict_put_array(c, dp, PDF_NAME(Annots), na);
    // /P and popup back-references would pull the whole source page tree across: lift them first.
    pdf_obj** saved_p = (pdf_obj**)fz_calloc(c, na, sizeof(pdf_obj*));
    fz_try(c) {
      for (int i = 0; i < na; ++i) {
        pdf_obj* a = pdf_array_get(c, annots, i);
        pdf_obj* p = pdf_dict_get(c, a, PDF_NAME(P));
        if (p) {
          saved_p[i] = pdf_keep_obj(c, p);
          pdf_dict_del(c, a, PDF_NAME(P));
        }
      }
      for (int i = 0; i < na; ++i) {
        pdf_obj* a = pdf_array_get(c, annots, i);
        if (!pdf_is_dict(c, a)) continue;
        pdf_obj* sub = pdf_dict_get(c, a, PDF_NAME(Subtype));
        if (pdf_name_eq(c, sub, PDF_NAME(Link))) {
          pdf_obj* dest = pdf_dict_get(c, a, PDF_NAME(Dest));
          pdf_obj* action = pdf_dict_get(c, a, PDF_NAME(A));
          int internal = 0;
          pdf_obj* target_dest = nullptr;
          if (dest) {
            internal = 1;
            target_dest = dest;
          } else if (action && pdf_name_eq(c, pdf_dict_get(c, action, PDF_NAME(S)), PDF_NAME(GoTo))) {
            internal = 1;
            target_dest = pdf_dict_get(c, action, PDF_NAME(D));
          }
          if (internal) {
            pdf_obj* view = nullptr;
            int tp = dest_page_c(c, src, target_dest, &view);
            if (tp >= 0 && tp < src_count && src_to_dst[tp] >= 0 && *n_pending < max_pending) {
              pending[*n_pending].annot = pdf_keep_obj(c, a);
              pending[*n_pending].view = pdf_keep_obj(c, view);
              pending[*n_pending].dest_index = k;
              pending[*n_pending].target_index = src_to_dst[tp];
              ++*n_pending;
            }
            continue;  // rebuilt once every page exists, or dropped with its target
          }
          pdf_obj* g = pdf_graft_mapped_object(c, map, a);
          pdf_dict_put(c, g, PDF_NAME(P), dp);
          pdf_array_push_drop(c, out, g);
        } else if (pdf_name_eq(c, sub, PDF_NAME(Widget))) {
          pdf_obj* flat = flat_widget_c(c, src, a);
          pdf_obj* g = nullptr;
          fz_try(c) {
            pdf_obj* copied = pdf_graft_mapped_object(c, map, flat);
            g = pdf_add_object_drop(c, dst, copied);
            pdf_dict_put(c, g, PDF_NAME(P), dp);
            pdf_array_push(c, out, g);
            pdf_obj* root = pdf_dict_get(c, pdf_trailer(c, dst), PDF_NAME(Root));
            pdf_obj* form = pdf_dict_get(c, root, PDF_NAME(AcroForm));
            if (!form) {
              form = pdf_dict_put_dict(c, root, PDF_NAME(AcroForm), 2);
              pdf_obj* sform = pdf_dict_get(c, pdf_dict_get(c, pdf_trailer(c, src), PDF_NAME(Root)), PDF_NAME(AcroForm));
              pdf_obj* keys[] = {PDF_NAME(DA), PDF_NAME(DR)};
              for (pdf_obj* key : keys) {
                pdf_obj* v = pdf_dict_get(c, sform, key);
                if (v) pdf_dict_put_drop(c, form, key, pdf_graft_mapped_object(c, map, v));
              }
              pdf_obj* need = pdf_dict_gets(c, sform, "NeedAppearances");
              if (need) pdf_dict_puts(c, form, "NeedAppearances", need);
            }
            pdf_obj* fields = pdf_dict_get(c, form, PDF_NAME(Fields));
            if (!pdf_is_array(c, fields)) fields = pdf_dict_put_array(c, form, PDF_NAME(Fields), 4);
            pdf_array_push(c, fields, g);
          }
          fz_always(c) {
            pdf_drop_obj(c, flat);
            pdf_drop_obj(c, g);
          }
          fz_catch(c) { fz_rethrow(c); }
        } else {
          pdf_obj* g = pdf_graft_mapped_object(c, map, a);
          if (pdf_is_dict(c, g) && pdf_is_indirect(c, g)) pdf_dict_put(c, g, PDF_NAME(P), dp);
          pdf_array_push_drop(c, out, g);
        }
      }
    }
    fz_always(c) {
      for (int i = 0; i < na; ++i)
        if (saved_p[i]) {
          pdf_dict_put(c, pdf_array_get(c, annots, i), PDF_NAME(P), saved_p[i]);
          pdf_drop_obj(c, saved_p[i]);
        }
      fz_free(c, saved_p);
    }
    fz_catch(c) { fz_rethrow(c); }
  }
}

void rebuild_links_c(fz_context* c, pdf_document* dst, pdf_graft_map* map, pdf_obj* const* dst_pages,
                     PendingLink* pending, int n) {
  for (int i = 0; i < n; ++i) {
    PendingLink* l = &pending[i];
    pdf_obj* dp = dst_pages[l->dest_index];
    pdf_obj* tp = dst_pages[l->target_index];
    pdf_obj* link = pdf_new_dict(c, dst, 6);
    fz_try(c) {
      pdf_dict_put(c, link, PDF_NAME(Type), PDF_NAME(Annot));
      pdf_dict_put(c, link, PDF_NAME(Subtype), PDF_NAME(Link));
      pdf_obj* rect = pdf_dict_get(c, l->annot, PDF_NAME(Rect));
      pdf_dict_put_drop(c, link, PDF_NAME(Rect), pdf_graft_mapped_object(c, map, rect));
      pdf_obj* border = pdf_dict_get(c, l->annot, PDF_NAME(Border));
      if (border) pdf_dict_put_drop(c, link, PDF_NAME(Border), pdf_graft_mapped_object(c, map, border));
      else {
        pdf_obj* b = pdf_dict_put_array(c, link, PDF_NAME(Border), 3);
        pdf_array_push_int(c, b, 0);
        pdf_array_push_int(c, b, 0);
        pdf_array_push_int(c, b, 0);
      }
      pdf_obj* dest = pdf_dict_put_array(c, link, PDF_NAME(Dest), 6);
      pdf_array_push(c, dest, tp);
      int len = pdf_array_len(c, l->view);
      if (len <= 1) pdf_array_push(c, dest, PDF_NAME(Fit));
      for (int j = 1; j < len; ++j) pdf_array_push_drop(c, dest, pdf_graft_mapped_object(c, map, pdf_array_get(c, l->view, j)));
      pdf_dict_put(c, link, PDF_NAME(P), dp);
      pdf_obj* annots = pdf_dict_get(c, dp, PDF_NAME(Annots));
      if (!pdf_is_array(c, annots)) annots = pdf_dict_put_array(c, dp, PDF_NAME(Annots), 1);
      pdf_array_push_drop(c, annots, pdf_add_object(c, dst, link));
    }
    fz_always(c) { pdf_drop_obj(c, link); }
    fz_catch(c) { fz_rethrow(c); }
  }
}

}  // namespace

namespace {

int count_annots_c(fz_context* c, pdf_document* src, const int* pages, int n) {
  int total = 0;
  for (int k = 0; k < n; ++k)
    total += pdf_array_len(c, pdf_dict_get(c, fz::lookup_page_obj_c(c, src, pages[k]), PDF_NAME(Annots)));
  return total;
}

}  // namespace

void insert_pdf_preserving(const fz::Doc& dest, const fz::Doc& src, int from_page, int to_page, int start_at) {
  int src_count = src.page_count();
  if (src_count == 0) return;
  int from = from_page < 0 ? 0 : std::min(from_page, src_count - 1);
  int to = to_page < 0 ? src_count - 1 : std::min(to_page, src_count - 1);
  std::vector<int> pages;
  if (from <= to)
    for (int p = from; p <= to; ++p) pages.push_back(p);
  else
    for (int p = from; p >= to; --p) pages.push_back(p);
  insert_pdf_preserving(dest, src, pages, start_at);
}

void insert_pdf_preserving(const fz::Doc& dest, const fz::Doc& src, const std::vector<int>& pages, int start_at) {
  pdf_document* dst = dest.pdf();
  pdf_document* sp = src.pdf();
  if (!dst || !sp) throw fz::PdfError("page copy needs PDF documents");
  int src_count = src.page_count();
  for (int p : pages)
    if (p < 0 || p >= src_count) throw fz::PdfError("page copy: source page out of range");
  if (pages.empty()) return;
  int dest_count = dest.page_count();
  int start = (start_at < 0 || start_at > dest_count) ? dest_count : start_at;
  // src_to_dst: the copied page (index into `pages`) each source page became, its first copy.
  std::vector<int> src_to_dst(src_count, -1);
  for (size_t k = 0; k < pages.size(); ++k)
    if (src_to_dst[pages[k]] < 0) src_to_dst[pages[k]] = static_cast<int>(k);

  // The source's page tree stays as it is: page lookups by number need not walk it.
  PageTreeCache src_tree(src);
  fz::GraftMap map(fz::call([&] { return pdf_new_graft_map(fz::ctx(), dst); }));
  pdf_graft_map* m = map.get();
  const int* pg = pages.data();
  int n_pages = static_cast<int>(pages.size());
  std::vector<pdf_obj*> copied(pages.size(), nullptr);
  // Room for every annotation of the copied pages, so no internal link is ever cut off by a cap.
  int max_pending = fz::call([&] { return count_annots_c(fz::ctx(), sp, pg, n_pages); });
  std::vector<PendingLink> pending(std::max(1, max_pending));
  int n_pending = 0;
  auto release = [&] {
    for (int i = 0; i < n_pending; ++i) {
      pdf_drop_obj(fz::ctx(), pending[i].annot);
      pdf_drop_obj(fz::ctx(), pending[i].view);
    }
    for (pdf_obj* p : copied) pdf_drop_obj(fz::ctx(), p);
  };
  try {
    pdf_obj** out = copied.data();
    fz::call([&] { graft_pages_c(fz::ctx(), dst, sp, m, pg, n_pages, out); });
    fz::call([&] { insert_pages_c(fz::ctx(), dst, start, out, n_pages); });
    fz::call([&] {
      copy_annots_c(fz::ctx(), dst, sp, m, pg, n_pages, out, src_to_dst.data(), src_count, pending.data(),
                    &n_pending, static_cast<int>(pending.size()));
    });
    fz::call([&] { rebuild_links_c(fz::ctx(), dst, m, out, pending.data(), n_pending); });
  } catch (...) {
    release();
    throw;
  }
  release();
}

// ---------------------------------------------------------------------------------------------

FinalizeResult finalize_pdf_result(const Bytes& original, const Bytes& result, const std::optional<Outline>& toc,
                                   bool require_same_pages, double min_text_ratio) {
  FinalizeResult out;
  out.bytes = result;
  out.facts = Value::object();
  fz::Doc in, res;
  try {
    in = open_pdf(original);
    res = open_pdf(result);
  } catch (const std::exception& e) {
    out.facts["error"] = e.what();
    return out;
  }
  out.facts["preserved_toc"] = false;
  out.facts["ocr_ok"] = true;
  // An encrypted result (protect) cannot be read without its password: comparing it would find no text
  // and hand back the unencrypted input, so it stands as it is.
  pdf_document* res_pdf = res.pdf();
  if (res_pdf && fz::call([&] { return pdf_needs_password(fz::ctx(), res_pdf); })) {
    out.facts["ocr_check"] = "encrypted result";
    return out;
  }
  int n_in = in.page_count(), n_out = res.page_count();
  if (require_same_pages && n_in != n_out) {
    out.facts["ocr_ok"] = false;
    out.facts["note"] = "page count mismatch";
    return out;
  }
  Outline wanted = toc ? *toc : read_toc(in);
  if (n_in == n_out && !wanted.empty() && read_toc(res).empty()) {
    write_toc(res, wanted);
    out.bytes = save_pdf(res);
    res = open_pdf(out.bytes);
    out.facts["preserved_toc"] = true;
  }
  if (n_in == n_out) {
    Check c = ocr_text_intact(in, res, min_text_ratio);
    out.facts["ocr_ok"] = c.ok;
    out.facts["ocr_check"] = c.reason;
    if (!c.ok) {
      out.facts["note"] = "OCR/text would be damaged (" + c.reason + "); original bytes kept";
      out.bytes = original;
    }
  } else {
    out.facts["ocr_check"] = "page count changed";
  }
  return out;
}

}  // namespace vellora
