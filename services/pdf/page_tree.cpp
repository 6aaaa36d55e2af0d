#include "services/pdf/page_tree.h"

namespace vellora {

bool is_page_tree_node_c(fz_context* c, pdf_obj* node) {
  return pdf_name_eq(c, pdf_dict_get(c, node, PDF_NAME(Type)), PDF_NAME(Pages)) ||
         pdf_is_array(c, pdf_dict_get(c, node, PDF_NAME(Kids)));
}

namespace {

// `seen` holds the inner nodes met so far: one met again (a loop, or a node hung in two places) is
// taken out where it is met the second time.
int prune_c(fz_context* c, pdf_obj* node, int depth, pdf_mark_list* seen) {
  pdf_obj* kids = pdf_dict_get(c, node, PDF_NAME(Kids));
  int total = 0;
  for (int i = 0; i < pdf_array_len(c, kids);) {
    pdf_obj* kid = pdf_array_get(c, kids, i);
    int below = 0;
    if (!pdf_is_dict(c, kid)) {
      below = 0;
    } else if (!is_page_tree_node_c(c, kid)) {
      below = 1;
    } else {
      bool again = pdf_is_indirect(c, kid) && pdf_mark_list_push(c, seen, kid);
      below = !again && depth < 64 ? prune_c(c, kid, depth + 1, seen) : 0;
    }
    if (below == 0) {
      pdf_array_delete(c, kids, i);
      continue;
    }
    total += below;
    ++i;
  }
  pdf_dict_put_int(c, node, PDF_NAME(Count), total);
  return total;
}

// A file cut off before its catalogue or page tree (Ghostscript and LibreOffice write them after the
// pages) gets new ones.
pdf_obj* page_root_c(fz_context* c, pdf_document* doc) {
  pdf_obj* root = pdf_dict_getp(c, pdf_trailer(c, doc), "Root/Pages");
  if (pdf_is_dict(c, root) || !pdf_is_dict(c, pdf_trailer(c, doc))) return root;
  bool has_catalog = pdf_is_dict(c, pdf_dict_get(c, pdf_trailer(c, doc), PDF_NAME(Root)));
  pdf_obj* pages = nullptr;
  pdf_obj* catalog = nullptr;
  fz_var(pages);
  fz_var(catalog);
  fz_try(c) {
    pages = pdf_add_new_dict(c, doc, 2);
    pdf_dict_put(c, pages, PDF_NAME(Type), PDF_NAME(Pages));
    if (!has_catalog) {
      catalog = pdf_add_new_dict(c, doc, 2);
      pdf_dict_put(c, catalog, PDF_NAME(Type), PDF_NAME(Catalog));
    }
    // New objects may start a section of the cross-reference table of its own: the trailer that is
    // written is the one asked for after them.
    pdf_obj* trailer = pdf_trailer(c, doc);
    if (catalog) pdf_dict_put(c, trailer, PDF_NAME(Root), catalog);
    pdf_dict_put(c, pdf_dict_get(c, trailer, PDF_NAME(Root)), PDF_NAME(Pages), pages);
  }
  fz_always(c) {
    pdf_drop_obj(c, pages);
    pdf_drop_obj(c, catalog);
  }
  fz_catch(c) { fz_rethrow(c); }
  return pdf_dict_getp(c, pdf_trailer(c, doc), "Root/Pages");
}

int adopt_c(fz_context* c, pdf_document* doc) {
  pdf_obj* root = page_root_c(c, doc);
  if (!pdf_is_dict(c, root)) return 0;
  pdf_obj* kids = pdf_dict_put_array(c, root, PDF_NAME(Kids), 8);
  int found = 0, len = pdf_xref_len(c, doc);
  for (int num = 1; num < len; ++num) {
    pdf_xref_entry* e = pdf_get_xref_entry_no_null(c, doc, num);
    if (!e || (e->type != 'n' && e->type != 'o')) continue;
    pdf_obj* ref = pdf_new_indirect(c, doc, num, 0);
    fz_try(c) {
      if (pdf_name_eq(c, pdf_dict_get(c, ref, PDF_NAME(Type)), PDF_NAME(Page))) {
        pdf_dict_put(c, ref, PDF_NAME(Parent), root);
        pdf_array_push(c, kids, ref);
        ++found;
      }
    }
    fz_always(c) { pdf_drop_obj(c, ref); }
    fz_catch(c) {}  // an object that no longer parses is no page
  }
  pdf_dict_put_int(c, root, PDF_NAME(Count), found);
  return found;
}

}  // namespace

int prune_page_tree(const fz::Doc& doc) {
  pdf_document* pdf = doc.pdf();
  if (!pdf) return doc.page_count();
  return fz::call([&] {
    fz_context* c = fz::ctx();
    pdf_obj* root = pdf_dict_getp(c, pdf_trailer(c, pdf), "Root/Pages");
    if (!pdf_is_dict(c, root)) return 0;
    pdf_mark_list seen;
    pdf_mark_list_init(c, &seen);
    int pages = 0;
    fz_try(c) {
      if (pdf_is_indirect(c, root)) pdf_mark_list_push(c, &seen, root);
      pages = prune_c(c, root, 0, &seen);
    }
    fz_always(c) { pdf_mark_list_free(c, &seen); }
    fz_catch(c) { fz_rethrow(c); }
    return pages;
  });
}

int adopt_orphan_pages(const fz::Doc& doc) {
  pdf_document* pdf = doc.pdf();
  if (!pdf) return 0;
  return fz::call([&] { return adopt_c(fz::ctx(), pdf); });
}

PageTreeCache::PageTreeCache(const fz::Doc& doc) {
  pdf_document* pdf = doc.pdf();
  if (!pdf) return;
  fz::call([&] { pdf_load_page_tree(fz::ctx(), pdf); });
  pdf_ = pdf;
}

PageTreeCache::~PageTreeCache() {
  if (!pdf_) return;
  pdf_document* pdf = pdf_;
  try {
    fz::call([&] { pdf_drop_page_tree(fz::ctx(), pdf); });
  } catch (const fz::PdfError&) {
    // dropping the cache frees memory only
  }
}

}  // namespace vellora
