/*
 * Page-management operations on PDFs: merge, split, extract, delete, insert (pages of other PDFs
 * or blank pages) and rotate. Each operation opens its inputs through open_input, which turns
 * password, damage and library errors into an InputOpenError naming the input's index. It then
 * changes or copies pages on an fz::Doc and saves the result with save_pdf_pages. The outline is
 * read before each change and written back afterwards with its page numbers remapped by the
 * underscore helpers at the end. Split and extract pass each part through a ProtectionCopier built
 * from the input bytes, and the delete and insert modes share their result metadata through
 * finish_managed.
 */
#include "services/ops/organize_internal.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <tuple>

#include "services/core/text.h"
#include "services/core/types.h"
#include "services/fz/fz.h"
#include "services/pdf/document_io.h"
#include "services/pdf/input_check.h"
#include "services/pdf/page_tree.h"
#include "services/pdf/preserve.h"
#include "services/core/progress.h"

namespace vellora {

namespace {

// The same message serves every operation that finds a document with no pages.
const char* kNoPages = "PDF has no pages.";

// Reads the caller's bytes in place (no copy of a large bundle): every document opened here is closed
// before the operation returns, while the caller still holds the bytes.
fz::Doc open_input(const Bytes& data, size_t index, bool refuse_empty = false) {
  try {
    fz::Doc doc = open_pdf_in_place(data);
    // Without its password the pages would be copied as undecryptable garbage.
    pdf_document* pdf = doc.pdf();
    if (fz::call([&] { return pdf_needs_password(fz::ctx(), pdf); }))
      throw InputOpenError(index, "password required", true);
    // A cut-off file opens with fewer pages than it declares: its pages must not vanish from a bundle.
    PdfInputState st = examine_open_pdf(doc, data);
    if (st.damaged()) throw InputOpenError(index, damage_description(st));
    // A file to be joined in that brings no page would vanish from the result without a word.
    if (refuse_empty && st.readable_pages == 0) throw InputOpenError(index, "it has no pages");
    return doc;
  } catch (const InputOpenError&) {
    // Errors raised above pass on unchanged, so only library errors reach the wrapping below.
    throw;
  } catch (const fz::PdfError& e) {
    // A library failure while opening or examining the file becomes an InputOpenError carrying
    // this input's index.
    throw InputOpenError(index, e.what());
  }
}

// Zero-pads to three digits so split part names sort in page order, e.g. 7 gives "007". From 1000
// on the number simply grows wider.
std::string padded(int n) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%03d", n);
  return buf;
}

// One decimal place for the reported page size, e.g. 595.28 gives "595.3".
std::string one_decimal(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", v);
  return buf;
}

// Turns page numbers into a Value array for the result metadata.
Value int_list(const std::vector<int>& v) {
  Value out = Value::array();
  for (int p : v) out.push_back(p);
  return out;
}

// Copies src pages [lo..hi] (1-based, direction kept) into a new document with the outline rows of that
// window, and returns it compact-saved.
Bytes copy_window(const fz::Doc& src, const Outline& toc, int first, int last) {
  fz::Doc part = fz::new_pdf_document();
  // The 1-based window is passed 0-based. When first > last the range is descending, so the part
  // holds the pages in reverse.
  insert_pdf_preserving(part, src, first - 1, last - 1);
  Outline rows;
  if (first <= last) {
    // For an ascending window, the filtering and renumbering of rows is left to
    // filter_toc_for_pages.
    rows = filter_toc_for_pages(toc, first, last);
  } else {
    // For a reversed window, rows on pages between last and first are renumbered from the top.
    // With first=5 and last=3, a row on page 5 lands on 1 and a row on page 3 lands on 3.
    for (const auto& r : toc)
      if (r.page <= first && r.page >= last) rows.push_back({r.level, r.title, first - r.page + 1});
  }
  // A window with no bookmarks gets no outline at all, rather than an empty one.
  if (!rows.empty()) write_toc(part, rows);
  return save_pdf_pages(part);
}

void set_rotation_c(fz_context* c, pdf_document* pdf, int index, int angle) {
  pdf_obj* page = fz::lookup_page_obj_c(c, pdf, index);
  // The current angle is read with inheritance, so a /Rotate set on a parent node counts.
  int cur = pdf_to_int(c, pdf_dict_get_inheritable(c, page, PDF_NAME(Rotate)));
  // The sum is normalised into 0..359 even for negative angles. For example, cur 90 with angle
  // -180 gives ((-90 % 360) + 360) % 360 = 270.
  int rot = ((cur + angle) % 360 + 360) % 360;
  // The angle is written on the page itself, so it overrides anything inherited and sibling pages
  // keep their rotation.
  pdf_dict_put_int(c, page, PDF_NAME(Rotate), rot);
}

// nums must be sorted ascending for binary_search; manage_pages_remove sorts them before calling
// the scrub.
bool num_in(int num, const int* nums, int n) { return std::binary_search(nums, nums + n, num); }

// Object number of the page an internal link goes to, or 0.
int link_target_num_c(fz_context* c, pdf_document* pdf, pdf_obj* annot) {
  // A link names its target either directly in /Dest or through a GoTo action's /D. Any other
  // action yields 0.
  pdf_obj* dest = pdf_dict_get(c, annot, PDF_NAME(Dest));
  if (!dest) {
    pdf_obj* action = pdf_dict_get(c, annot, PDF_NAME(A));
    if (!action || !pdf_name_eq(c, pdf_dict_get(c, action, PDF_NAME(S)), PDF_NAME(GoTo))) return 0;
    dest = pdf_dict_get(c, action, PDF_NAME(D));
  }
  // Named destinations, given as a name or a string, are resolved to their actual destination.
  if (pdf_is_name(c, dest) || pdf_is_string(c, dest)) dest = pdf_lookup_dest(c, pdf, dest);
  // A resolved destination may be a dictionary that holds its array under /D.
  if (pdf_is_dict(c, dest)) dest = pdf_dict_get(c, dest, PDF_NAME(D));
  if (!pdf_is_array(c, dest)) return 0;
  // The first array entry is the target page. Only an indirect reference yields an object number;
  // anything else gives 0.
  pdf_obj* target = pdf_array_get(c, dest, 0);
  return pdf_is_indirect(c, target) ? pdf_to_num(c, target) : 0;
}

// A deleted page must not live on in the file: links to it go, and its content is emptied so that
// nothing that still refers to the page object (a named destination, a form field) keeps its text.
void scrub_removed_pages_c(fz_context* c, pdf_document* pdf, pdf_obj** removed, const int* nums, int n_removed) {
  // Runs after the deletions, so only surviving pages are scanned for links.
  int count = pdf_count_pages(c, pdf);
  for (int i = 0; i < count; ++i) {
    pdf_obj* page = fz::lookup_page_obj_c(c, pdf, i);
    pdf_obj* annots = pdf_dict_get(c, page, PDF_NAME(Annots));
    // The array is walked backwards so deleting entry k does not shift the entries still to be
    // visited.
    for (int k = pdf_array_len(c, annots) - 1; k >= 0; --k) {
      pdf_obj* a = pdf_array_get(c, annots, k);
      // Only Link annotations are checked; other annotation types stay even if they mention a
      // removed page.
      if (!pdf_name_eq(c, pdf_dict_get(c, a, PDF_NAME(Subtype)), PDF_NAME(Link))) continue;
      if (num_in(link_target_num_c(c, pdf, a), nums, n_removed)) pdf_array_delete(c, annots, k);
    }
  }
  // The removed page objects stay valid here because the caller holds a kept reference to each
  // one.
  for (int i = 0; i < n_removed; ++i) {
    pdf_dict_del(c, removed[i], PDF_NAME(Contents));
    pdf_dict_del(c, removed[i], PDF_NAME(Resources));
    pdf_dict_del(c, removed[i], PDF_NAME(Annots));
    pdf_dict_dels(c, removed[i], "Thumb");
  }
}

// Adds `count` empty pages of w by h points, placing them at consecutive indices from `at` so they
// stay in order.
void insert_blank_c(fz_context* c, pdf_document* pdf, int at, int count, float w, float h) {
  for (int k = 0; k < count; ++k) {
    // Each blank page gets its own empty resource dictionary.
    pdf_obj* res = pdf_new_dict(c, pdf, 1);
    pdf_obj* page = nullptr;
    fz_var(page);
    fz_try(c) {
      page = pdf_add_page(c, pdf, fz_make_rect(0, 0, w, h), 0, res, nullptr);
      pdf_insert_page(c, pdf, at + k, page);
    }
    // The local references to the page and its resources are dropped whether or not the insert
    // succeeded.
    fz_always(c) {
      pdf_drop_obj(c, page);
      pdf_drop_obj(c, res);
    }
    // A failure is rethrown, so fz::call can turn it into a C++ exception.
    fz_catch(c) { fz_rethrow(c); }
  }
}

// Saves the changed document and builds the ResultMeta every page-management mode shares, with the
// mode's own keys in between; `note` gets the resulting page count.
template <class Note>
PagesResult finish_managed(const fz::Doc& doc, const char* mode, int original_pages, const Value& own_keys,
                           int bookmarks_before, int bookmarks_after, size_t original_size, Note note) {
  PagesResult out;
  // The document is saved first, so result_pages and result_size describe the saved output.
  out.bytes = save_pdf_pages(doc);
  int pages = doc.page_count();
  Value& m = out.meta;
  m["mode"] = mode;
  m["original_pages"] = original_pages;
  m["result_pages"] = pages;
  // The mode's own keys are written after the shared page counts and before the bookmark and size
  // keys.
  for (const auto& [k, v] : own_keys.items()) m[k] = v;
  m["bookmarks_before"] = bookmarks_before;
  m["bookmarks_after"] = bookmarks_after;
  m["original_size"] = original_size;
  m["result_size"] = out.bytes.size();
  // The final note reads, for example, "Removed 2 page(s); 8 page(s) remain. Bookmarks: 5 → 4."
  m["note"] = note(pages) + " Bookmarks: " + std::to_string(bookmarks_before) + " \u2192 " +
              std::to_string(bookmarks_after) + ".";
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Merge, split, extract

Bytes merge_pdfs(const std::vector<Bytes>& files, const std::optional<std::vector<int>>& order,
                 const ProgressCb& progress) {
  std::vector<int> seq;
  // With no explicit order the files are merged as given. An order may repeat an index, which
  // copies that file again.
  if (order && !order->empty()) {
    seq = *order;
  } else {
    for (size_t i = 0; i < files.size(); ++i) seq.push_back(static_cast<int>(i));
  }
  if (seq.empty()) throw std::invalid_argument("No PDF provided.");
  // Every index is checked before anything is opened, so a bad order fails without partial work.
  // The message counts files from 1.
  for (int idx : seq)
    if (idx < 0 || static_cast<size_t>(idx) >= files.size())
      throw std::invalid_argument("The merge order names file " + std::to_string(idx + 1) + ", but only " +
                                  std::to_string(files.size()) + " file(s) were given.");
  long long total = static_cast<long long>(seq.size());
  report(progress, 0, static_cast<double>(total), "starting", "Merging " + std::to_string(total) + " file(s)\u2026");
  fz::Doc out = fz::new_pdf_document();
  std::vector<std::pair<Outline, int>> tocs;
  for (size_t step = 0; step < seq.size(); ++step) {
    int idx = seq[step];
    report_file(progress, static_cast<long long>(step + 1), total, "file " + std::to_string(idx + 1));
    // refuse_empty makes a file with no readable pages an error instead of silently contributing
    // nothing.
    fz::Doc src = open_input(files[idx], idx, true);
    PageTreeCache tree(src);
    insert_pdf_preserving(out, src);
    // Each outline is paired with its source's page count, so merge_tocs_sequential can shift
    // later files' pages past the earlier ones.
    tocs.emplace_back(read_toc(src), src.page_count());
  }
  // Guards against saving an output that ended up with no pages.
  if (out.page_count() == 0) throw std::invalid_argument(kNoPages);
  Outline joined = merge_tocs_sequential(tocs);
  if (!joined.empty()) write_toc(out, joined);
  Bytes result = save_pdf_pages(out);
  report_done(progress, total, "Merged " + std::to_string(total) + " file(s)");
  return result;
}

FileMap split_all_pages(const Bytes& data, const ProgressCb& progress) {
  fz::Doc src = open_input(data, 0);
  PageTreeCache tree(src);
  Outline toc = read_toc(src);
  int n = src.page_count();
  if (n == 0) throw std::invalid_argument(kNoPages);
  report(progress, 0, n, "starting", "Splitting " + std::to_string(n) + " page(s)\u2026");
  ProtectionCopier protection(data);
  FileMap parts;
  for (int i = 0; i < n; ++i) {
    report_page(progress, i + 1, n, "page", "Extracting page " + std::to_string(i + 1));
    // Each part is a one-page window carrying that page's bookmarks, with the input's protection
    // applied.
    parts.put("page_" + padded(i + 1) + ".pdf", protection.apply(copy_window(src, toc, i + 1, i + 1)));
  }
  report_done(progress, n, "Split into " + std::to_string(n) + " file(s)");
  return parts;
}

FileMap split_by_ranges(const Bytes& data, const std::vector<PageRange>& ranges, const ProgressCb& progress) {
  fz::Doc src = open_input(data, 0);
  PageTreeCache tree(src);
  Outline toc = read_toc(src);
  long long n = src.page_count();
  if (n == 0) throw std::invalid_argument(kNoPages);
  // The progress total is at least 1 so the denominator is never zero. With no ranges, the result
  // is an empty map.
  long long total = std::max<long long>(1, static_cast<long long>(ranges.size()));
  report(progress, 0, static_cast<double>(total), "starting",
         "Splitting into " + std::to_string(total) + " range(s)\u2026");
  ProtectionCopier protection(data);
  FileMap parts;
  for (size_t k = 0; k < ranges.size(); ++k) {
    // Both ends are clamped, start into 1..n and end into start..n, so every part is ascending and
    // inside the document. With n=10, range (8,3) gives 8-8 and (12,20) gives 10-10. The file name
    // uses the clamped span.
    long long start = std::clamp<long long>(ranges[k].first, 1, n);
    long long end = std::clamp<long long>(ranges[k].second, start, n);
    std::string span = std::to_string(start) + "-" + std::to_string(end);
    report(progress, static_cast<double>(k + 1), static_cast<double>(total), "working", "Range " + span);
    parts.put("part_" + std::to_string(k + 1) + "_" + span + ".pdf",
              protection.apply(copy_window(src, toc, static_cast<int>(start), static_cast<int>(end))));
  }
  report_done(progress, total, "Split into " + std::to_string(parts.size()) + " part(s)");
  return parts;
}

FileMap extract_pages(const Bytes& data, const std::vector<PageRange>& ranges, const std::string& prefix,
                      std::string* outside_note) {
  fz::Doc src = open_input(data, 0);
  PageTreeCache tree(src);
  Outline toc = read_toc(src);
  long long n = src.page_count();
  ProtectionCopier protection(data);
  FileMap parts;
  std::string note;
  std::string has = " (it has " + std::to_string(n) + (n == 1 ? " page)" : " pages)");
  for (const auto& [s, e] : ranges) {
    // A range that misses the document entirely gives no file (a file named "12-15" must not hold
    // some other page); one that overlaps it gives the pages it covers, and the note says which not.
    long long lo = std::min(s, e), hi = std::max(s, e);
    std::string range = std::to_string(s) + "-" + std::to_string(e);
    // For example, with n=10, range 12-15 lies wholly outside, so it adds a note and produces no
    // file.
    if (hi < 1 || lo > n) {
      note += (note.empty() ? "" : " ") + ("Range " + range + " is not in this PDF" + has + "; no file was made.");
      continue;
    }
    // Partial overlap: the note lists the missing pages. With n=10 and range 0-12, missing is
    // "0-0, 11-12" and pages 1-10 are extracted. When hi is n+1, the missing part is written as a
    // single number such as "11".
    if (lo < 1 || hi > n) {
      long long in_lo = std::max(1LL, lo), in_hi = std::min(n, hi);
      std::string missing;
      if (lo < 1) missing = std::to_string(lo) + "-0";
      if (hi > n) missing += (missing.empty() ? "" : ", ") + (hi == n + 1 ? std::to_string(hi) : std::to_string(n + 1) + "-" + std::to_string(hi));
      note += (note.empty() ? "" : " ") + ("Range " + range + ": pages " + missing + " are not in this PDF" + has +
                                           "; only pages " + std::to_string(in_lo) + "-" + std::to_string(in_hi) +
                                           " were extracted.");
    }
    // Each end is clamped separately, so a reversed request such as 9-2 stays reversed and
    // copy_window copies it backwards. The file name keeps the numbers as requested.
    int first = static_cast<int>(std::clamp<long long>(s, 1, n));
    int last = static_cast<int>(std::clamp<long long>(e, 1, n));
    parts.put(prefix + "_" + std::to_string(s) + "-" + std::to_string(e) + ".pdf",
              protection.apply(copy_window(src, toc, first, last)));
  }
  // The note is only handed back when the caller asks for it; it is empty when every range fit.
  if (outside_note) *outside_note = note;
  return parts;
}

// ---------------------------------------------------------------------------------------------
// Delete and insert

PagesResult manage_pages_remove(const Bytes& data, const std::vector<int>& pages_to_remove,
                                const ProgressCb& progress) {
  fz::Doc doc = open_input(data, 0);
  int n = doc.page_count();
  if (n == 0) throw std::invalid_argument(kNoPages);
  if (pages_to_remove.empty())
    throw std::invalid_argument("No pages selected to delete. Enter page numbers or ranges (e.g. 1, 3-5, 8).");
  // The set drops duplicates and out-of-range numbers and sorts the rest ascending.
  std::set<int> remove;
  for (int p : pages_to_remove)
    if (p >= 1 && p <= n) remove.insert(p);
  if (remove.empty())
    throw std::invalid_argument("None of the specified pages exist in this PDF (it has " + std::to_string(n) +
                                (n == 1 ? " page" : " pages") + ").");
  // Deleting every page is refused here, after invalid numbers have been dropped.
  if (static_cast<int>(remove.size()) == n)
    throw std::invalid_argument(
        "Cannot delete every page. Keep at least one page, or use another tool if you want an empty document.");

  Outline toc = read_toc(doc);
  long long total = static_cast<long long>(remove.size());
  report(progress, 0, static_cast<double>(total), "starting", "Deleting " + std::to_string(total) + " page(s)\u2026");
  pdf_document* pdf = doc.pdf();
  std::vector<fz::Obj> removed_objs;
  std::vector<int> nums;
  for (int p : remove) {
    int idx = p - 1;
    // A reference is kept on each page object before deletion, so the scrub below can still empty
    // it once the page tree no longer holds it.
    pdf_obj* o = fz::call([&] { return pdf_keep_obj(fz::ctx(), fz::lookup_page_obj_c(fz::ctx(), pdf, idx)); });
    removed_objs.emplace_back(o);
    nums.push_back(pdf_to_num(fz::ctx(), o));
  }
  // Sorted so num_in can binary-search the removed object numbers.
  std::sort(nums.begin(), nums.end());
  long long step = 0;
  // Pages are deleted from the highest number down, so the indices of pages still to delete do not
  // shift.
  for (auto it = remove.rbegin(); it != remove.rend(); ++it) {
    int p = *it;
    report(progress, static_cast<double>(++step), static_cast<double>(total), "working",
           "Deleting page " + std::to_string(p));
    fz::call([&] { pdf_delete_page(fz::ctx(), pdf, p - 1); });
  }
  std::vector<pdf_obj*> raw;
  for (auto& o : removed_objs) raw.push_back(o.get());
  fz::call([&] {
    scrub_removed_pages_c(fz::ctx(), pdf, raw.data(), nums.data(), static_cast<int>(nums.size()));
  });
  prune_page_tree(doc);

  std::vector<int> removed(remove.begin(), remove.end());
  // Bookmarks on removed pages are dropped and later ones moved up. The count that write_toc
  // returns is reported as bookmarks_after.
  int after = write_toc(doc, _remap_toc_after_remove(toc, removed));
  Value own = Value::object();
  own["removed_pages"] = int_list(removed);
  own["removed_count"] = removed.size();
  int before = static_cast<int>(toc.size());
  PagesResult out = finish_managed(doc, "remove", n, own, before, after, data.size(), [&](int left) {
    return "Removed " + std::to_string(removed.size()) + " page(s); " + std::to_string(left) + " page(s) remain.";
  });
  // The completion message reuses the note built by finish_managed.
  report_done(progress, total, out.meta["note"].get<std::string>());
  return out;
}

PagesResult manage_pages_insert(const Bytes& base, const std::vector<Bytes>& inserts, const std::string& position,
                                long long at_page, const std::optional<std::vector<int>>& source_pages,
                                bool keep_source_bookmarks) {
  if (inserts.empty())
    throw std::invalid_argument(
        "Select the base PDF plus at least one PDF whose pages you want to insert.\n"
        "File order: 1st = existing PDF, 2nd+ = pages to insert.");
  fz::Doc doc = open_input(base, 0);
  int n = doc.page_count();
  if (n == 0) throw std::invalid_argument("Base PDF has no pages.");
  // The insert position is 1-based, ranging from 1 up to n+1 for the end.
  int insert_at = _resolve_insert_at(position, at_page, n);
  Outline toc = read_toc(doc);
  int inserted = 0;
  Outline moved;
  Value sources = Value::array();
  for (size_t j = 0; j < inserts.size(); ++j) {
    // Insert files are indexed from 1 in errors because index 0 is the base document.
    fz::Doc src = open_input(inserts[j], j + 1, true);
    PageTreeCache tree(src);
    int m = src.page_count();
    if (m == 0) continue;
    std::vector<int> wanted;
    // One page selection applies to every insert file. Numbers outside a file's range are dropped,
    // and a file left with none contributes nothing.
    if (source_pages && !source_pages->empty()) {
      std::set<int> pick;
      for (int p : *source_pages)
        if (p >= 1 && p <= m) pick.insert(p);
      wanted.assign(pick.begin(), pick.end());
      if (wanted.empty()) continue;
    } else {
      for (int p = 1; p <= m; ++p) wanted.push_back(p);
    }
    // The runs land one after another, so one copy keeps links between them as well.
    int dest_first = insert_at + inserted;
    std::vector<int> zero_based;
    for (int p : wanted) zero_based.push_back(p - 1);
    insert_pdf_preserving(doc, src, zero_based, dest_first - 1);
    if (keep_source_bookmarks) {
      Outline src_toc = read_toc(src);
      int dest = dest_first;
      // Bookmarks are shifted run by run because the chosen pages land contiguously. For example,
      // wanted {2,3,7} with dest_first 5 maps pages 2-3 to 5-6 and page 7 to 7.
      for (auto [a, b] : _contiguous_runs(wanted)) {
        Outline rows = _shift_source_toc(src_toc, a, b, dest);
        moved.insert(moved.end(), rows.begin(), rows.end());
        dest += b - a + 1;
      }
    }
    // The running total places the next file's pages right after this one's.
    inserted += static_cast<int>(wanted.size());
    Value entry = Value::object();
    entry["pages"] = wanted.size();
    entry["source_pages"] = int_list(wanted);
    sources.push_back(entry);
  }
  if (inserted == 0)
    throw std::invalid_argument("No pages were inserted. Check the insert PDF(s) and page selection.");

  // Base bookmarks are first pushed past the inserted pages, then the moved source rows are
  // spliced in as one block.
  int after = write_toc(doc, _join_inserted_toc(_remap_toc_after_insert(toc, insert_at, inserted), moved, insert_at,
                                                inserted));
  Value own = Value::object();
  own["inserted_count"] = inserted;
  own["insert_at"] = insert_at;
  own["position"] = position;
  own["sources"] = sources;
  return finish_managed(doc, "insert", n, own, static_cast<int>(toc.size()), after, base.size(), [&](int pages) {
    return "Inserted " + std::to_string(inserted) + " page(s) at position " + std::to_string(insert_at) + "; now " +
           std::to_string(pages) + " page(s).";
  });
}

PagesResult manage_pages_insert_blank(const Bytes& data, long long count, const std::string& position,
                                      long long at_page, const std::string& page_size) {
  // A count below 1 becomes 1; above MAX_BLANK_PAGES it is refused.
  count = std::max<long long>(1, count);
  if (count > MAX_BLANK_PAGES) throw std::invalid_argument("Cannot insert more than 500 blank pages at once.");
  fz::Doc doc = open_input(data, 0);
  int n = doc.page_count();
  if (n == 0) throw std::invalid_argument(kNoPages);
  int insert_at = _resolve_insert_at(position, at_page, n);
  Outline toc = read_toc(doc);

  // Named page sizes, in PDF points.
  static const std::vector<std::pair<std::string, std::pair<float, float>>> kSizes = {
      {"a4", {595.28f, 841.89f}},   {"letter", {612.f, 792.f}},  {"legal", {612.f, 1008.f}},
      {"a3", {841.89f, 1190.55f}}, {"a5", {419.53f, 595.28f}}};
  std::string size_word = text::to_lower_ascii(text::trim_ascii(page_size));
  // A blank or unrecognised size word falls through to matching an existing page.
  if (size_word.empty()) size_word = "match";
  float w = 0, h = 0;
  bool named = false;
  for (const auto& [name, wh] : kSizes)
    if (name == size_word) {
      std::tie(w, h) = wh;
      named = true;
    }
  if (!named) {
    // The page just before the insert point sets the size, clamped into 1..n. Inserting at 1 uses
    // page 1, and inserting at n+1 uses page n.
    int ref = std::clamp(insert_at - 1, 1, n);
    fz::Page page = doc.load_page(ref - 1);
    fz_page* pg = page.get();
    fz_rect r = fz::call([&] { return fz_bound_page(fz::ctx(), pg); });
    w = r.x1 - r.x0;
    h = r.y1 - r.y0;
  }
  pdf_document* pdf = doc.pdf();
  int cnt = static_cast<int>(count);
  fz::call([&] { insert_blank_c(fz::ctx(), pdf, insert_at - 1, cnt, w, h); });
  // Only existing bookmarks move; blank pages get none.
  int after = write_toc(doc, _remap_toc_after_insert(toc, insert_at, cnt));
  Value own = Value::object();
  own["inserted_count"] = cnt;
  own["insert_at"] = insert_at;
  own["position"] = position;
  own["page_size"] = one_decimal(w) + "x" + one_decimal(h);
  return finish_managed(doc, "insert_blank", n, own, static_cast<int>(toc.size()), after, data.size(), [&](int pages) {
    return "Inserted " + std::to_string(cnt) + " blank page(s) at position " + std::to_string(insert_at) + "; now " +
           std::to_string(pages) + " page(s).";
  });
}

PagesResult manage_pages(const std::vector<Bytes>& files, const std::string& mode,
                         const std::optional<std::vector<int>>& pages, const std::string& position, long long at_page,
                         long long blank_count, const std::string& blank_size, bool keep_source_bookmarks) {
  if (files.empty()) throw std::invalid_argument("No PDF provided.");
  std::string word = text::to_lower_ascii(text::trim_ascii(mode));
  // A blank mode means delete. The aliases map several words onto the same three operations.
  if (word.empty()) word = "remove";
  // No progress callback is passed. Absent pages become an empty list, which manage_pages_remove
  // rejects.
  if (word == "remove" || word == "delete") return manage_pages_remove(files[0], pages.value_or(std::vector<int>{}));
  if (word == "insert" || word == "insert_pdf") {
    // The first file is the base, and every later file is a source of pages to insert.
    std::vector<Bytes> inserts(files.begin() + 1, files.end());
    return manage_pages_insert(files[0], inserts, position, at_page, pages, keep_source_bookmarks);
  }
  if (word == "insert_blank" || word == "blank")
    return manage_pages_insert_blank(files[0], blank_count, position, at_page, blank_size);
  throw std::invalid_argument("Unknown mode '" + mode + "'. Use remove, insert, or insert_blank.");
}

// ---------------------------------------------------------------------------------------------
// Rotate

Bytes rotate_pdf(const Bytes& data, int angle, const std::optional<std::vector<int>>& pages,
                 const ProgressCb& progress) {
  // /Rotate only takes quarter turns; any other angle would make an invalid page.
  if (angle % 90 != 0) throw std::invalid_argument("Rotation must be 90, 180 or 270 degrees.");
  fz::Doc doc = open_input(data, 0);
  int n = doc.page_count();
  if (n == 0) throw std::invalid_argument(kNoPages);
  std::vector<int> targets;
  // A non-empty list is used as given, including duplicates, so a page listed twice turns twice.
  if (pages && !pages->empty()) {
    targets = *pages;
  } else {
    for (int p = 1; p <= n; ++p) targets.push_back(p);
  }
  // The total counts requested entries, including any skipped as out of range below.
  long long total = std::max<long long>(1, static_cast<long long>(targets.size()));
  report(progress, 0, static_cast<double>(total), "starting", "Rotating " + std::to_string(total) + " page(s)\u2026");
  pdf_document* pdf = doc.pdf();
  // Held in an optional so it can be ended before the save at the end.
  std::optional<PageTreeCache> tree(std::in_place, doc);
  for (size_t step = 0; step < targets.size(); ++step) {
    int p = targets[step];
    // Numbers outside 1..n are skipped without an error.
    if (p < 1 || p > n) continue;
    report_page(progress, static_cast<long long>(step + 1), total, "page", "Rotating page " + std::to_string(p));
    fz::call([&] { set_rotation_c(fz::ctx(), pdf, p - 1, angle); });
  }
  tree.reset();
  Bytes result = save_pdf_pages(doc);
  report_done(progress, total, "Rotated " + std::to_string(total) + " page(s)");
  return result;
}

// ---------------------------------------------------------------------------------------------
// Internal steps

int _resolve_insert_at(const std::string& position, long long at_page, int page_count) {
  // Non-positive at_page counts as 1; unknown words mean the end. With n=10, "after" 10 gives 11
  // and "before" 0 gives 1.
  std::string word = text::to_lower_ascii(text::trim_ascii(position));
  if (word.empty()) word = "end";
  long long p = at_page == 0 ? 1 : std::max<long long>(1, at_page);
  long long end = static_cast<long long>(page_count) + 1;
  if (word == "start" || word == "beginning" || word == "begin") return 1;
  if (word == "before") return static_cast<int>(std::clamp<long long>(p, 1, end));
  if (word == "after") return static_cast<int>(std::clamp<long long>(p + 1, 1, end));
  return static_cast<int>(end);
}

std::vector<std::pair<int, int>> _contiguous_runs(const std::vector<int>& pages) {
  // The set sorts and deduplicates first, so {7,2,3,3} yields the runs (2,3) and (7,7).
  std::set<int> sorted(pages.begin(), pages.end());
  std::vector<std::pair<int, int>> runs;
  for (int p : sorted) {
    if (!runs.empty() && runs.back().second + 1 == p)
      runs.back().second = p;
    else
      runs.emplace_back(p, p);
  }
  return runs;
}

Outline _remap_toc_after_remove(const Outline& toc, const std::vector<int>& removed) {
  std::set<int> gone(removed.begin(), removed.end());
  Outline out;
  for (const auto& r : toc) {
    // Only the row on a deleted page goes; rows nested under it keep their own levels.
    if (gone.count(r.page)) continue;
    // The page moves up by the number of removed pages before it. With {2,5} removed, page 7
    // becomes 5.
    int below = static_cast<int>(std::distance(gone.begin(), gone.lower_bound(r.page)));
    out.push_back({r.level, r.title, r.page - below});
  }
  return out;
}

Outline _remap_toc_after_insert(const Outline& toc, int insert_at, int count) {
  Outline out;
  // Rows at or after the insert point shift by count. With insert_at 3 and count 2, page 3 becomes
  // 5 while page 2 stays.
  for (const auto& r : toc) out.push_back({r.level, r.title, r.page >= insert_at ? r.page + count : r.page});
  return out;
}

Outline _join_inserted_toc(const Outline& base, const Outline& inserted_rows, int insert_at, int count) {
  // The inserted rows go in as one block before the first bookmark that pointed at or after the insert
  // position. Sorting everything by page would hang base bookmarks under an inserted one; here every
  // base bookmark keeps its parent, and the block joins the siblings of the bookmark it precedes.
  size_t at = base.size();
  // The base rows are already remapped, so the first one after the block points at insert_at+count
  // or later.
  for (size_t i = 0; i < base.size(); ++i)
    if (base[i].page >= insert_at + count) {
      at = i;
      break;
    }
  // The block takes the level of the row it precedes, or level 1 when it goes at the end.
  int top = at < base.size() ? base[at].level : 1;
  int block_min = 0;
  // The block's shallowest level is shifted to `top`, e.g. levels 2,3 with top 1 become 1,2. An
  // empty block leaves base unchanged.
  for (const auto& r : inserted_rows) block_min = block_min == 0 ? r.level : std::min(block_min, r.level);
  Outline out(base.begin(), base.begin() + static_cast<std::ptrdiff_t>(at));
  for (const auto& r : inserted_rows) out.push_back({r.level - block_min + top, r.title, r.page});
  out.insert(out.end(), base.begin() + static_cast<std::ptrdiff_t>(at), base.end());
  return out;
}

Outline _shift_source_toc(const Outline& toc, int first, int last, int dest_first) {
  Outline out;
  for (const auto& r : toc)
    if (r.page >= first && r.page <= last) out.push_back({r.level, r.title, dest_first + (r.page - first)});
  return out;
}

}  // namespace vellora
