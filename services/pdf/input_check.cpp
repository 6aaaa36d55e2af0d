// Examines PDF bytes with MuPDF before a tool uses them, and builds the refusal texts for inputs
// that cannot be used. examine_c walks the page tree as it stands and fills a PdfInputState from
// one TreeCount: leaves, kids whose object is gone, pages whose content does not resolve to
// streams, and loops. When that walk finds no page, it can force a repair on a throwaway copy.
// read_as_present repairs and flattens the tree, then saves a copy. ExaminedInputs keeps a
// thread-local stack of states tied to exact Bytes objects, so examine_pdf_input can answer
// without reopening them. ProtectionCopier uses qpdf to copy a source's encryption onto results.
#define POINTERHOLDER_TRANSITION 4

#include "services/pdf/input_check.h"

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include <stdexcept>
#include <vector>

#include "services/fz/fz.h"
#include "services/pdf/document_io.h"
#include "services/pdf/page_tree.h"

namespace vellora {

namespace {

// Totals from one walk; loop is also set when the walk goes deeper than 64 levels.
struct TreeCount {
  int pages = 0;
  int lost = 0;
  int missing_content = 0;
  bool loop = false;
};

// A /Contents entry that does not resolve to a stream counts as missing, for example an array
// whose second entry points at a deleted object; an empty array counts as present.
bool content_missing_c(fz_context* c, pdf_obj* page) {
  pdf_obj* contents = pdf_dict_get(c, page, PDF_NAME(Contents));
  if (!contents) return false;  // a page without content is blank by design
  if (pdf_is_array(c, contents)) {
    int n = pdf_array_len(c, contents);
    for (int i = 0; i < n; ++i)
      if (!pdf_is_stream(c, pdf_array_get(c, contents, i))) return true;
    return false;
  }
  return !pdf_is_stream(c, contents);
}

// Walks the page tree as it stands in the file; nodes met twice (loops, shared nodes) count once. Each
// leaf goes to `leaves` when given.
void walk_tree_c(fz_context* c, pdf_obj* node, int depth, pdf_mark_list* seen, TreeCount* out, pdf_obj* leaves) {
  // At depth 0 this is the /Pages root itself, so a file without one yields zero pages and zero
  // lost pages rather than one lost page.
  if (!pdf_is_dict(c, node)) {
    // A kid whose object is gone: the page (or the pages below it) is lost.
    if (depth > 0) ++out->lost;
    return;
  }
  // Past 64 levels the walk stops and reports a loop; this also bounds recursion through direct
  // nodes, which are never put in the mark list.
  if (depth > 64) {
    out->loop = true;
    return;
  }
  if (is_page_tree_node_c(c, node)) {
    // Only inner nodes are remembered: a loop needs one, and a manual has thousands of leaves.
    if (pdf_is_indirect(c, node) && pdf_mark_list_push(c, seen, node)) {
      out->loop = true;
      return;
    }
    pdf_obj* kids = pdf_dict_get(c, node, PDF_NAME(Kids));
    // A node without /Kids gives a length of 0 and contributes nothing.
    int n = pdf_array_len(c, kids);
    for (int i = 0; i < n; ++i) walk_tree_c(c, pdf_array_get(c, kids, i), depth + 1, seen, out, leaves);
    return;
  }
  // Any dictionary that is not an inner node counts as a page.
  ++out->pages;
  if (content_missing_c(c, node)) ++out->missing_content;
  if (leaves) pdf_array_push(c, leaves, node);
}

// The mark list is freed in fz_always so it is released whether or not the walk throws.
TreeCount count_tree_c(fz_context* c, pdf_document* pdf, pdf_obj* leaves) {
  pdf_obj* root = pdf_dict_getp(c, pdf_trailer(c, pdf), "Root/Pages");
  pdf_mark_list seen;
  pdf_mark_list_init(c, &seen);
  TreeCount count;
  fz_try(c) { walk_tree_c(c, root, 0, &seen, &count, leaves); }
  fz_always(c) { pdf_mark_list_free(c, &seen); }
  fz_catch(c) { fz_rethrow(c); }
  return count;
}

// MuPDF repairs a file on opening only when its cross-reference data is broken; a file whose
// trailer lost its /Root opens cleanly with no pages. A forced repair scans the objects themselves.
bool force_repair_c(fz_context* c, pdf_document* pdf) {
  // Errors are swallowed and only reported as false; callers decide whether to count pages again.
  bool ok = true;
  fz_try(c) {
    pdf_repair_xref(c, pdf);
    pdf_repair_trailer(c, pdf);
  }
  fz_catch(c) { ok = false; }
  return ok;
}

// A document that needs a password returns with all page fields at zero and repaired_pages at -1,
// which damaged() and needs_rebuild() both exclude.
void examine_c(fz_context* c, pdf_document* pdf, PdfInputState* st, bool may_repair) {
  pdf_obj* trailer = pdf_trailer(c, pdf);
  st->encrypted = pdf_dict_get(c, trailer, PDF_NAME(Encrypt)) != nullptr;
  st->needs_password = pdf_needs_password(c, pdf) != 0;
  if (st->needs_password) return;
  st->repaired = pdf_was_repaired(c, pdf) != 0;
  pdf_obj* root = pdf_dict_getp(c, trailer, "Root/Pages");
  // A missing /Count reads as 0, so declared_pages differs from any non-zero readable count.
  st->declared_pages = pdf_to_int(c, pdf_dict_get(c, root, PDF_NAME(Count)));
  TreeCount count = count_tree_c(c, pdf, nullptr);
  st->readable_pages = count.pages;
  st->lost_pages = count.lost;
  st->missing_content_pages = count.missing_content;
  st->tree_loop = count.loop;
  // A forced repair changes the open document, hence may_repair. For example, a trailer without
  // /Root gives 0 pages; if the repair then finds 12, repaired_pages becomes 12, damaged() is
  // false and needs_rebuild() is true.
  if (may_repair && count.pages == 0 && !st->encrypted && force_repair_c(c, pdf)) st->repaired_pages = count_tree_c(c, pdf, nullptr).pages;
}

// Hangs every leaf directly from the root, each taking down what it inherited from the nodes above.
void flatten_tree_c(fz_context* c, pdf_document* pdf) {
  // These four attributes are the ones a page may inherit from the nodes above it.
  static pdf_obj* const inherited[] = {PDF_NAME(Resources), PDF_NAME(MediaBox), PDF_NAME(CropBox), PDF_NAME(Rotate)};
  pdf_obj* root = pdf_dict_getp(c, pdf_trailer(c, pdf), "Root/Pages");
  if (!pdf_is_dict(c, root)) fz_throw(c, FZ_ERROR_GENERIC, "no page tree");
  pdf_obj* leaves = pdf_new_array(c, pdf, 16);
  fz_try(c) {
    count_tree_c(c, pdf, leaves);
    int n = pdf_array_len(c, leaves);
    for (int i = 0; i < n; ++i) {
      pdf_obj* leaf = pdf_array_get(c, leaves, i);
      // Inherited values must be copied before the /Parent links change; afterwards, the
      // inheritable lookup would only reach the root.
      for (pdf_obj* key : inherited)
        if (!pdf_dict_get(c, leaf, key)) {
          pdf_obj* value = pdf_dict_get_inheritable(c, leaf, key);
          if (value) pdf_dict_put(c, leaf, key, value);
        }
    }
    for (int i = 0; i < n; ++i) pdf_dict_put(c, pdf_array_get(c, leaves, i), PDF_NAME(Parent), root);
    // The old intermediate nodes lose their only references once /Kids is replaced.
    pdf_dict_put(c, root, PDF_NAME(Kids), leaves);
    pdf_dict_put_int(c, root, PDF_NAME(Count), n);
    // A root that had a /Parent, as in a loop, would still inherit from it; removing the key makes
    // it the top of the tree.
    pdf_dict_del(c, root, PDF_NAME(Parent));
  }
  // pdf_dict_put takes its own reference to the array, so dropping ours here leaves the tree's
  // copy in place.
  fz_always(c) { pdf_drop_obj(c, leaves); }
  fz_catch(c) { fz_rethrow(c); }
}

// For example, "" becomes "\"the PDF\"" and "a.pdf" becomes "\"a.pdf\"".
std::string quoted(const std::string& name) { return "\"" + (name.empty() ? std::string("the PDF") : name) + "\""; }

}  // namespace

// fz_open_memory reads the caller's buffer without copying it. The document keeps its own
// reference to the stream, so stm may be dropped on return.
fz::Doc open_pdf_in_place(const Bytes& data) {
  const auto* p = reinterpret_cast<const unsigned char*>(data.data());
  size_t n = data.size();
  fz::Stream stm(fz::call([&] { return fz_open_memory(fz::ctx(), p, n); }));
  fz_stream* s = stm.get();
  return fz::Doc(fz::call([&] { return pdf_open_document_with_stream(fz::ctx(), s); }));
}

// A forced repair is tried only when the tree shows no page, and its outcome is not checked;
// flatten_tree_c then throws if there is still no /Pages dictionary.
Bytes read_as_present(const Bytes& data) {
  fz::Doc doc = open_pdf_in_place(data);
  pdf_document* pdf = doc.pdf();
  fz::call([&] {
    fz_context* c = fz::ctx();
    if (count_tree_c(c, pdf, nullptr).pages == 0) force_repair_c(c, pdf);
    flatten_tree_c(c, pdf);
  });
  return save_pdf(doc, false);
}

// opens is set only after the document opens, so an error thrown later during examination leaves
// open_error empty and keeps the fields already filled.
PdfInputState examine_pdf_input(const Bytes& data) {
  if (auto known = examined_input(data)) return *known;
  PdfInputState st;
  try {
    fz::Doc doc = open_pdf_in_place(data);
    st.opens = true;
    pdf_document* pdf = doc.pdf();
    PdfInputState* out = &st;
    fz::call([&] { examine_c(fz::ctx(), pdf, out, true); });
  } catch (const std::exception& e) {
    if (!st.opens) st.open_error = e.what();
  }
  return st;
}

// This pass runs with may_repair false, so the caller's document is not repaired.
PdfInputState examine_open_pdf(const fz::Doc& doc, const Bytes& data) {
  if (auto known = examined_input(data)) return *known;
  PdfInputState st;
  st.opens = true;
  pdf_document* pdf = doc.pdf();
  PdfInputState* out = &st;
  try {
    fz::call([&] { examine_c(fz::ctx(), pdf, out, false); });
  } catch (const std::exception&) {
    return st;
  }
  // Only a forced repair tells whether a file without a readable page holds pages at all, and that
  // repair must not change the document the caller works on.
  if (st.readable_pages == 0 && !st.needs_password && !st.encrypted) return examine_pdf_input(data);
  return st;
}

namespace {

// An entry matches only the same Bytes object with the same buffer pointer and size, so a copy, a
// reallocation or a resize no longer matches.
struct Examined {
  const Bytes* bytes;
  const char* data;
  size_t size;
  PdfInputState state;
};

// Used as a stack: each ExaminedInputs appends its entries and removes them again in its
// destructor, so scopes must end in reverse order of creation.
thread_local std::vector<Examined> examined_inputs;

}  // namespace

// Pairs beyond the shorter of the two vectors are ignored, and inputs whose state is empty get no
// entry.
ExaminedInputs::ExaminedInputs(const std::vector<Bytes>& files, const std::vector<std::optional<PdfInputState>>& states) {
  for (size_t i = 0; i < files.size() && i < states.size(); ++i) {
    if (!states[i]) continue;
    examined_inputs.push_back({&files[i], files[i].data(), files[i].size(), *states[i]});
    ++count_;
  }
}

ExaminedInputs::~ExaminedInputs() { examined_inputs.resize(examined_inputs.size() - count_); }

// The search runs from the newest entry, so an inner scope's state for the same bytes wins.
std::optional<PdfInputState> examined_input(const Bytes& data) {
  for (auto it = examined_inputs.rbegin(); it != examined_inputs.rend(); ++it)
    if (it->bytes == &data && it->data == data.data() && it->size == data.size()) return it->state;
  return std::nullopt;
}

std::string unreadable_refusal(const std::string& name, const std::string& error) {
  return "Cannot open " + quoted(name) + ": it is damaged or is not a PDF (" + error +
         "). Check the file, or run Repair PDF on it first.";
}

// rfind(prefix, 0) == 0 is a starts-with test on the two prefixes.
std::string not_pdf_refusal(const std::string& name, const Bytes& data) {
  std::string what = data.empty() ? "the file is empty (0 bytes)"
                     : data.rfind("\x89PNG", 0) == 0 || data.rfind("\xff\xd8\xff", 0) == 0
                         ? "it is a picture, not a PDF"
                         : "it is not a PDF";
  return "Cannot open " + quoted(name) + ": " + what +
         ". Nothing was written. Check that you chose the right file, or get the PDF again from where it came from.";
}

std::string password_refusal(const std::string& name) {
  return "Cannot open " + quoted(name) + ": it is protected by a password. Remove the password with Unlock PDF first.";
}

// The checks run in order. With 10 declared pages, 3 readable and 7 lost, the text is "only 3 of
// its 10 pages can be read"; when pages are lost but /Count is not above the readable count, the
// second form is used.
std::string damage_description(const PdfInputState& st) {
  if (st.readable_pages == 0) return "no page of it can be read";
  if (st.lost_pages > 0 && st.readable_pages < st.declared_pages)
    return "only " + std::to_string(st.readable_pages) + " of its " + std::to_string(st.declared_pages) +
           " pages can be read";
  if (st.lost_pages > 0) return "some of its pages are lost; " + std::to_string(st.readable_pages) + " can be read";
  return "the content of " + std::to_string(st.missing_content_pages) + " page(s) is missing";
}

std::string damaged_refusal(const std::string& name, const PdfInputState& st) {
  return "Cannot use " + quoted(name) + ": the file is damaged or incomplete (" + damage_description(st) +
         "). Nothing was written. Use a complete copy of the file (download it again), or run Repair PDF on it "
         "first.";
}

PdfInputState require_whole_input(const Bytes& data, const std::string& name, bool allow_damaged) {
  PdfInputState st = examine_pdf_input(data);
  if (!st.opens) throw std::runtime_error(unreadable_refusal(name, st.open_error));
  if (st.needs_password) throw std::runtime_error(password_refusal(name));
  // damaged() is false for files that need a password, so the two checks above it cannot overlap
  // with this one.
  if (!allow_damaged && st.damaged()) throw std::runtime_error(damaged_refusal(name, st));
  return st;
}

// Holds the parsed source so the header names no qpdf type; it must live as long as apply() may
// copy its encryption.
struct ProtectionCopier::Source {
  QPDF qpdf;
};

ProtectionCopier::ProtectionCopier(const Bytes& source) {
  // Only files that carry an /Encrypt dictionary and open without a password are worth parsing twice.
  PdfInputState st = examine_pdf_input(source);
  // A source without /Encrypt, or one that needs a password, leaves source_ null and active_
  // false.
  if (!st.encrypted || st.needs_password) return;
  source_ = new Source;
  try {
    source_->qpdf.setSuppressWarnings(true);
    source_->qpdf.processMemoryFile("source.pdf", source.data(), source.size());
    // A qpdf parse failure only disables copying; results are then returned as they are.
    active_ = source_->qpdf.isEncrypted();
  } catch (const std::exception&) {
    active_ = false;
  }
}

ProtectionCopier::~ProtectionCopier() { delete source_; }

// Errors from qpdf while reading or writing the result propagate to the caller.
Bytes ProtectionCopier::apply(const Bytes& result) const {
  if (!active_) return result;
  QPDF out;
  out.setSuppressWarnings(true);
  out.processMemoryFile("result.pdf", result.data(), result.size());
  // A result that is already encrypted is returned unchanged, not encrypted again.
  if (out.isEncrypted()) return result;
  QPDFWriter w(out);
  w.setOutputMemory();
  w.copyEncryptionParameters(source_->qpdf);
  w.write();
  auto buf = w.getBufferSharedPointer();
  return Bytes(reinterpret_cast<const char*>(buf->getBuffer()), buf->getSize());
}

// Parses the source for a single result; use a ProtectionCopier when one source yields several
// results.
Bytes with_protection_of(const Bytes& source, const Bytes& result) { return ProtectionCopier(source).apply(result); }

}  // namespace vellora
