#include "services/ops/optimize_internal.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <string_view>

#include "services/core/text.h"
#include "services/pdf/font_subset.h"
#include "services/pdf/image_rewrite.h"
#include "services/pdf/input_check.h"
#include "services/pdf/page_tree.h"
#include "services/core/progress.h"
#include "services/core/number_text.h"
#include "services/pdf/document_io.h"
#include "services/pdf/content_checks.h"

namespace vellora {

namespace {

struct Preset {
  int quality;
  int dpi_target;
  int dpi_threshold;
  double target_reduction;
};

Preset preset_for(const std::string& level) {
  if (level == "low") return {28, 96, 110, 0.6};
  if (level == "high") return {68, 170, 200, 0.25};
  return {42, 120, 140, 0.48};
}

std::string one_decimal(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1f", v);
  return buf;
}

int text_page_count(const std::vector<size_t>& lens) {
  return static_cast<int>(std::count_if(lens.begin(), lens.end(), [](size_t n) { return n > 0; }));
}

struct PassDef {
  const char* label;
  int quality, dpi_target, dpi_threshold;
  bool subset_fonts, recompress;
};

}  // namespace

// The runner writes sizes the same way.
std::string _fmt_human(long long n) { return format_size(n); }

std::vector<size_t> _page_text_lens(const fz::Doc& doc) {
  std::vector<size_t> out;
  int n = doc.page_count();
  out.reserve(n);
  for (int i = 0; i < n; ++i) out.push_back(text::length(text::trim_ascii(fz::page_text(doc, i))));
  return out;
}

namespace {

// Opens bytes without copying them: the bytes must outlive the document. Inputs run to tens of
// megabytes and every pass opens them again.
fz::Doc open_view(const Bytes& data) {
  const auto* p = reinterpret_cast<const unsigned char*>(data.data());
  size_t n = data.size();
  fz::Buffer buf(fz::call([&] { return fz_new_buffer_from_shared_data(fz::ctx(), p, n); }));
  fz_buffer* b = buf.get();
  fz::Stream stm(fz::call([&] { return fz_open_buffer(fz::ctx(), b); }));
  fz_stream* s = stm.get();
  return fz::Doc(fz::call([&] { return pdf_open_document_with_stream(fz::ctx(), s); }));
}

// What the integrity check needs of the input, read once.
struct InputFacts {
  int pages = 0;
  std::vector<size_t> lens;
  Outline toc;
};

InputFacts input_facts(const fz::Doc& doc) { return {doc.page_count(), _page_text_lens(doc), read_toc(doc)}; }

IntegrityCheck integrity_against(const InputFacts& in, const Bytes& candidate,
                                 const std::optional<Outline>& expected_toc, double min_text_ratio) {
  fz::Doc out;
  try {
    out = open_view(candidate);
  } catch (const std::exception& e) {
    return {false, std::string("open failed: ") + e.what(), candidate};
  }
  int pin = in.pages, pout = out.page_count();
  if (pin != pout)
    return {false, "page count changed " + std::to_string(pin) + " \u2192 " + std::to_string(pout), candidate};

  const std::vector<size_t>& lin = in.lens;
  std::vector<size_t> lout = _page_text_lens(out);
  int o_with = text_page_count(lin), r_with = text_page_count(lout);
  if (o_with > 0 && r_with < std::max(1, static_cast<int>(0.95 * o_with)))
    return {false,
            "OCR pages lost (" + std::to_string(r_with) + "/" + std::to_string(o_with) + " pages still have text)",
            candidate};
  for (int i = 0; i < pin; ++i) {
    if (lin[i] >= 20 && static_cast<double>(lout[i]) < min_text_ratio * static_cast<double>(lin[i]))
      return {false,
              "page " + std::to_string(i + 1) + " OCR/text reduced (" + std::to_string(lout[i]) + " < " +
                  std::to_string(lin[i]) + ")",
              candidate};
  }

  const Outline& expected = expected_toc ? *expected_toc : in.toc;
  if (!expected.empty()) {
    Outline have = read_toc(out);
    if (have.empty()) {
      write_toc(out, expected);
      Bytes mended = save_pdf(out);
      fz::Doc again = open_view(mended);
      if (read_toc(again).empty()) return {false, "bookmarks could not be restored", mended};
      return {true, "ok", mended};
    }
    if (static_cast<int>(have.size()) < std::max(1, static_cast<int>(0.9 * expected.size()))) {
      write_toc(out, expected);
      return {true, "ok", save_pdf(out)};
    }
  }
  return {true, "ok", candidate};
}

// One pass; `facts` caches what the check needs of this input when the caller keeps it across passes.
std::optional<Bytes> run_pass(const Bytes& input, int quality, int dpi_target, int dpi_threshold, bool subset_fonts,
                              bool recompress, const Outline& toc, std::optional<InputFacts>* facts) {
  std::optional<InputFacts> local;
  if (!facts) facts = &local;
  Bytes saved;
  try {
    fz::Doc doc = open_view(input);
    if (!*facts) *facts = input_facts(doc);
    if (subset_fonts) subset_document_fonts(doc);
    if (recompress) recompress_images(doc, quality, dpi_target, dpi_threshold, false);
    if (!toc.empty()) write_toc(doc, toc);
    saved = save_pdf(doc);
  } catch (const std::exception&) {
    // a pass that can't open, recompress or save its copy yields nothing; the next pass tries another way
    return std::nullopt;
  }
  try {
    IntegrityCheck check = integrity_against(**facts, saved, toc, 0.9);
    if (check.ok) return std::move(check.candidate);
  } catch (const std::exception&) {
    // a candidate we can't check is no candidate
  }
  return std::nullopt;
}

}  // namespace

IntegrityCheck _compress_integrity_ok(const Bytes& input, const Bytes& candidate,
                                      const std::optional<Outline>& expected_toc, double min_text_ratio) {
  InputFacts facts;
  try {
    facts = input_facts(open_view(input));
  } catch (const std::exception& e) {
    return {false, std::string("open failed: ") + e.what(), candidate};
  }
  return integrity_against(facts, candidate, expected_toc, min_text_ratio);
}

OptimizeResult compress_pdf(const Bytes& data, const std::string& level, const ProgressCb& progress,
                            std::optional<double> target_reduction) {
  // Every pass on the input itself shares one reading of its text and outline.
  std::optional<InputFacts> facts;
  auto runner = [&](const Bytes& in, int q, int t, int h, bool subset, bool recompress, const Outline& toc) {
    return run_pass(in, q, t, h, subset, recompress, toc, &in == &data ? &facts : nullptr);
  };
  return compress_pdf_with(runner, data, level, progress, target_reduction);
}

namespace {

// The request as read once: the level word, its preset, and what the input holds that the notes report.
struct Compression {
  const Bytes& data;
  long long in_size;
  std::string level;
  Preset preset;
  double target;  // fraction of the input to save
  InputFacts facts;
  int text_pages;
  int bookmarks;
};

// The best result so far, with what the result's meta reports about it.
struct BestPass {
  std::optional<Bytes> bytes;
  std::string label;
  int passes = 0;
  int quality = 0, dpi_target = 0;
};

std::string pass_status(const PassDef& p) {
  return std::string("Compress pass \u201c") + p.label + "\u201d (q=" + std::to_string(p.quality) + ", " +
         std::to_string(p.dpi_target) + " dpi)\u2026";
}

// Runs the passes from the strongest to the lossless one on the input and keeps the smallest result;
// a result that reaches 75 % of the target saving ends the series.
BestPass choose_best_pass(const CompressPass& run_pass, const Compression& job, const ProgressCb& progress) {
  const int q = job.preset.quality, t = job.preset.dpi_target, h = job.preset.dpi_threshold;
  const PassDef passes[] = {
      {"images+subset", q, t, h, true, true},
      {"images-only", q, t, h, false, true},
      {"milder-images", std::min(q + 18, 85), std::min(t + 30, 200), std::min(h + 30, 220), false, true},
      {"lossless", q, t, h, false, false},
  };
  const double good_enough = static_cast<double>(job.in_size) * (1.0 - job.target * 0.75);

  BestPass best;
  best.quality = q;
  best.dpi_target = t;
  int k = 0;
  for (const PassDef& p : passes) {
    report_pct(progress, 20 + 15 * k++, pass_status(p));
    std::optional<Bytes> r =
        run_pass(job.data, p.quality, p.dpi_target, p.dpi_threshold, p.subset_fonts, p.recompress, job.facts.toc);
    if (!r) continue;
    auto size = static_cast<long long>(r->size());
    // A lossy pass that saved nothing is a last resort: it neither counts nor ends the series.
    if (size >= job.in_size && std::string(p.label) != "lossless") {
      if (!best.bytes) {
        best.bytes = std::move(r);
        best.label = p.label;
      }
      continue;
    }
    if (!best.bytes || size < static_cast<long long>(best.bytes->size())) {
      best.bytes = std::move(r);
      best.label = p.label;
    }
    ++best.passes;
    if (static_cast<double>(size) < good_enough) break;
  }
  return best;
}

// When an image pass won but saved less than 85 % of the target, one stronger image pass on its result;
// it replaces the best only when it is smaller and still passes the check against the input.
void second_image_pass(const CompressPass& run_pass, const Compression& job, BestPass& best,
                       const ProgressCb& progress) {
  if (!best.bytes) return;
  auto best_size = static_cast<long long>(best.bytes->size());
  bool saved_too_little = best_size < job.in_size && static_cast<double>(job.in_size - best_size) <
                                                         job.target * 0.85 * static_cast<double>(job.in_size);
  if (!saved_too_little || job.level == "high" || best.label.rfind("images", 0) != 0) return;

  report_pct(progress, 85, "Second image pass (OCR-safe)\u2026");
  const Preset& p = job.preset;
  int q2 = std::max(22, p.quality - 12), t2 = std::max(72, p.dpi_target - 24), h2 = std::max(t2 + 10, p.dpi_threshold - 20);
  std::optional<Bytes> r = run_pass(*best.bytes, q2, t2, h2, false, true, job.facts.toc);
  if (!r) return;
  try {
    IntegrityCheck check = integrity_against(job.facts, *r, std::nullopt, 0.9);
    if (check.ok && check.candidate.size() < best.bytes->size()) {
      best.bytes = std::move(check.candidate);
      best.label += "+pass2";
      ++best.passes;
      best.quality = q2;
      best.dpi_target = t2;
    }
  } catch (const std::exception&) {
    // a second result that can't be checked is not taken: the first result stands
  }
}

// The input handed back unchanged, with the note that says why.
OptimizeResult kept_original(const Compression& job, const ProgressCb& progress, const std::string& status,
                             Value meta) {
  report_done(progress, 100, status);
  Value out = {{"original_size", job.in_size},
               {"compressed_size", job.in_size},
               {"reduction_percent", 0},
               {"level", job.level}};
  out.update(meta);
  return {job.data, out};
}

OptimizeResult compressed_result(const Compression& job, const BestPass& best, Bytes result,
                                 const ProgressCb& progress) {
  auto out_size = static_cast<long long>(result.size());
  double reduction =
      std::round((1.0 - static_cast<double>(out_size) / static_cast<double>(job.in_size)) * 1000.0) / 10.0;
  int out_rows = 0, out_text_pages = 0, out_pages = 0;
  {
    fz::Doc doc = open_view(result);
    out_rows = static_cast<int>(read_toc(doc).size());
    out_text_pages = text_page_count(_page_text_lens(doc));
    out_pages = doc.page_count();
  }
  Value meta = {{"original_size", job.in_size},
                {"compressed_size", out_size},
                {"reduction_percent", reduction},
                {"level", job.level},
                {"passes", best.passes},
                {"strategy", best.label},
                {"quality", best.quality},
                {"dpi_target", best.dpi_target},
                {"ocr_ok", true},
                {"preserved_toc", out_rows > 0 || job.facts.toc.empty()},
                {"bookmark_count", out_rows},
                {"bookmark_count_original", job.bookmarks},
                {"text_pages", out_text_pages},
                {"text_pages_original", job.text_pages},
                {"page_count", out_pages},
                {"note", "Compressed " + one_decimal(reduction) + "% smaller (" + _fmt_human(job.in_size) + " \u2192 " +
                             _fmt_human(out_size) + "); OCR kept (" + std::to_string(out_text_pages) + "/" +
                             std::to_string(out_pages) + " text pages); bookmarks kept (" +
                             std::to_string(out_rows) + "); strategy=" + best.label + "."}};
  // Name only what the file had and the result kept.
  std::string kept = out_text_pages > 0 && out_rows > 0 ? " \u00b7 text & bookmarks kept"
                     : out_text_pages > 0             ? " \u00b7 text kept"
                     : out_rows > 0                   ? " \u00b7 bookmarks kept"
                                                      : "";
  report_done(progress, 100, "Compressed " + one_decimal(reduction) + "%" + kept);
  return {std::move(result), meta};
}

}  // namespace

OptimizeResult compress_pdf_with(const CompressPass& run_pass, const Bytes& data, const std::string& level,
                                 const ProgressCb& progress, std::optional<double> target_reduction) {
  report_pct(progress, 3, "Opening PDF\u2026");
  std::string word = text::to_lower_ascii(text::trim_ascii(level));
  if (word.empty()) word = "medium";
  const Preset preset = preset_for(word);
  const double target = target_reduction.value_or(preset.target_reduction);

  if (data.empty()) {
    Value meta = {{"original_size", 0}, {"compressed_size", 0}, {"reduction_percent", 0},
                  {"level", word},      {"note", "Empty file"}};
    return {data, meta};
  }

  InputFacts facts = input_facts(open_view(data));
  const int text_pages = text_page_count(facts.lens), bookmarks = static_cast<int>(facts.toc.size());
  const Compression job{data, static_cast<long long>(data.size()), word, preset, target, std::move(facts),
                        text_pages, bookmarks};
  report_pct(progress, 10,
             "Protecting OCR (" + std::to_string(text_pages) + "/" + std::to_string(job.facts.pages) +
                 " text pages) + " + std::to_string(bookmarks) + " bookmark(s)\u2026");

  BestPass best = choose_best_pass(run_pass, job, progress);
  second_image_pass(run_pass, job, best, progress);

  const bool input_has_toc = !job.facts.toc.empty();
  if (!best.bytes)
    return kept_original(job, progress, "Kept original (could not compress safely)",
                         {{"ocr_ok", true},
                          {"preserved_toc", input_has_toc},
                          {"bookmark_count", bookmarks},
                          {"text_pages", text_pages},
                          {"note",
                           "Compression skipped \u2014 every attempt would have damaged OCR text and/or bookmarks. "
                           "Original kept."}});

  // The chosen result is checked once more; the check may write the outline back into it.
  IntegrityCheck final_check;
  try {
    final_check = integrity_against(job.facts, *best.bytes, std::nullopt, 0.9);
  } catch (const std::exception& e) {
    final_check = {false, e.what(), {}};
  }
  if (!final_check.ok)
    return kept_original(job, progress, "Kept original (OCR/bookmark protection)",
                         {{"ocr_ok", false},
                          {"preserved_toc", input_has_toc},
                          {"note", "Compression rejected (" + final_check.reason + "); original kept."}});
  if (static_cast<long long>(final_check.candidate.size()) >= job.in_size)
    return kept_original(job, progress, "No size gain \u2014 kept original",
                         {{"passes", best.passes},
                          {"ocr_ok", true},
                          {"preserved_toc", input_has_toc},
                          {"bookmark_count", bookmarks},
                          {"text_pages", text_pages},
                          {"note", "Already compact; no further safe reduction available."}});
  return compressed_result(job, best, std::move(final_check.candidate), progress);
}

namespace {

// What a repair mended, in the order a reader meets it: the file's index of its objects, then its page
// tree when that was rebuilt.
Value repair_fixes(const PdfInputState& st, bool tree_rebuilt) {
  Value fixed = Value::array();
  if (st.repaired)
    fixed.push_back("the cross-reference table (the file's index of its objects) was damaged or missing; it "
                    "was rebuilt from the objects found in the file");
  if (!tree_rebuilt) return fixed;
  if (st.repaired_pages > 0)
    fixed.push_back("the document had lost its page list; " + std::to_string(st.repaired_pages) +
                    " page(s) found in the file were put back in order");
  if (st.tree_loop)
    fixed.push_back("the page tree led back into itself (a loop); it was rebuilt with each of its " +
                    std::to_string(st.readable_pages) + " page(s) once, in order");
  if (st.repaired_pages <= 0 && st.declared_pages != st.readable_pages)
    fixed.push_back("the page tree claimed " + std::to_string(st.declared_pages) + " page(s) but holds " +
                    std::to_string(st.readable_pages) + "; the page count was corrected");
  return fixed;
}

// References to objects numbered past the end of the table (cut off with the end of the file) become
// null: an object added later takes the next number and would answer to them.
void drop_refs_past_end_c(fz_context* c, pdf_obj* obj, int len) {
  bool dict = pdf_is_dict(c, obj);
  int n = dict ? pdf_dict_len(c, obj) : pdf_array_len(c, obj);
  for (int k = 0; k < n; ++k) {
    pdf_obj* v = dict ? pdf_dict_get_val(c, obj, k) : pdf_array_get(c, obj, k);
    if (!pdf_is_indirect(c, v)) {
      if (pdf_is_dict(c, v) || pdf_is_array(c, v)) drop_refs_past_end_c(c, v, len);
    } else if (pdf_to_num(c, v) >= len) {
      if (dict)
        pdf_dict_put(c, obj, pdf_dict_get_key(c, obj, k), PDF_NULL);
      else
        pdf_array_put(c, obj, k, PDF_NULL);
    }
  }
}

// Reads objects 1 onwards (the table's length is asked anew each time: a rebuild may change it); when
// `past_end` is set, references numbered from it on are dropped from every object read.
void read_objects_c(fz_context* c, pdf_document* pdf, int past_end) {
  for (int num = 1; num < pdf_xref_len(c, pdf); ++num) {
    pdf_obj* obj = nullptr;
    fz_try(c) {
      pdf_xref_entry* e = pdf_get_xref_entry_no_null(c, pdf, num);
      if (e && (e->type == 'n' || e->type == 'o')) obj = pdf_load_object(c, pdf, num);
      if (past_end > 0 && (pdf_is_dict(c, obj) || pdf_is_array(c, obj))) drop_refs_past_end_c(c, obj, past_end);
    }
    fz_always(c) { pdf_drop_obj(c, obj); }
    fz_catch(c) {}  // an object that cannot be read is no part of what is salvaged
  }
}

// Reads every object once. MuPDF rebuilds the cross-reference table when it first meets an object
// that does not parse, and a rebuild in the middle of a page-tree walk leaves the walk on objects of
// the old table; met here, it happens before anything is edited. True when the table was rebuilt.
// References past the end of the settled table are then dropped.
bool settle_objects(const fz::Doc& doc) {
  pdf_document* pdf = doc.pdf();
  if (!pdf) return false;
  return fz::call([&] {
    fz_context* c = fz::ctx();
    read_objects_c(c, pdf, 0);
    read_objects_c(c, pdf, pdf_xref_len(c, pdf));
    return pdf_was_repaired(c, pdf) != 0;
  });
}

bool stream_paints_c(fz_context* c, pdf_obj* stm) {
  if (!pdf_is_stream(c, stm)) return false;
  fz_buffer* buf = pdf_load_stream(c, stm);
  unsigned char* p = nullptr;
  size_t n = fz_buffer_storage(c, buf, &p);
  std::string_view ops(reinterpret_cast<const char*>(p), n);
  bool paints = ops.find("Tj") != ops.npos || ops.find("TJ") != ops.npos || ops.find("Do") != ops.npos;
  fz_drop_buffer(c, buf);
  return paints;
}

// Pages whose content draws text or pictures and that show nothing: a font or picture they need was
// lost with the damaged part of the file.
int pages_showing_nothing(const Bytes& pdf) {
  fz::Doc doc = open_view(pdf);
  pdf_document* p = doc.pdf();
  int blank = 0;
  for (int i = 0, n = doc.page_count(); i < n; ++i) {
    try {
      fz::Page page = doc.load_page(i);
      if (page_has_visible_content(page.get())) continue;
      bool paints = fz::call([&] {
        fz_context* c = fz::ctx();
        pdf_obj* contents = pdf_dict_get(c, fz::lookup_page_obj_c(c, p, i), PDF_NAME(Contents));
        if (!pdf_is_array(c, contents)) return stream_paints_c(c, contents);
        for (int k = 0, m = pdf_array_len(c, contents); k < m; ++k)
          if (stream_paints_c(c, pdf_array_get(c, contents, k))) return true;
        return false;
      });
      if (paints) ++blank;
    } catch (const std::exception&) {
      // a page too large to look at is not counted
    }
  }
  return blank;
}

// Adds to `out` the names of the fonts a content stream selects ("/F1 12 Tf").
void fonts_selected_c(fz_context* c, pdf_obj* stm, std::set<std::string>& out) {
  if (!pdf_is_stream(c, stm)) return;
  fz_buffer* buf = nullptr;
  fz_try(c) { buf = pdf_load_stream(c, stm); }
  fz_catch(c) { return; }  // a stream that cannot be read selects nothing we can name
  unsigned char* p = nullptr;
  size_t n = fz_buffer_storage(c, buf, &p);
  std::string_view ops(reinterpret_cast<const char*>(p), n);
  for (size_t at = ops.find("Tf"); at != ops.npos; at = ops.find("Tf", at + 2)) {
    size_t slash = ops.rfind('/', at);
    if (slash == ops.npos || at - slash > 128) continue;
    size_t end = ops.find_first_of(" \t\r\n", slash);
    if (end == ops.npos || end >= at) continue;
    // Between the name and the operator only the size may stand.
    if (ops.substr(end, at - end).find_first_not_of(" \t\r\n0123456789.+-") != ops.npos) continue;
    out.insert(std::string(ops.substr(slash + 1, end - slash - 1)));
  }
  fz_drop_buffer(c, buf);
}

// A font a page selects whose object was lost (cut off with the end of a download, with the font
// list or all the page's resources) becomes a standard font: MuPDF draws such text in one anyway,
// other readers draw nothing. Returns how many fonts, by name, were replaced.
int replace_lost_fonts(const fz::Doc& doc) {
  pdf_document* pdf = doc.pdf();
  if (!pdf) return 0;
  return fz::call([&] {
    fz_context* c = fz::ctx();
    std::set<std::string> replaced;
    for (int i = 0, n = pdf_count_pages(c, pdf); i < n; ++i) {
      pdf_obj* page = fz::lookup_page_obj_c(c, pdf, i);
      std::set<std::string> used;
      pdf_obj* contents = pdf_dict_get(c, page, PDF_NAME(Contents));
      if (pdf_is_array(c, contents))
        for (int k = 0, m = pdf_array_len(c, contents); k < m; ++k) fonts_selected_c(c, pdf_array_get(c, contents, k), used);
      else
        fonts_selected_c(c, contents, used);
      if (used.empty()) continue;
      pdf_obj* res = pdf_dict_get_inheritable(c, page, PDF_NAME(Resources));
      if (!pdf_is_dict(c, res)) res = pdf_dict_put_dict(c, page, PDF_NAME(Resources), 2);
      pdf_obj* fonts = pdf_dict_get(c, res, PDF_NAME(Font));
      if (!pdf_is_dict(c, fonts)) fonts = pdf_dict_put_dict(c, res, PDF_NAME(Font), 2);
      for (const std::string& name : used) {
        if (pdf_is_dict(c, pdf_dict_gets(c, fonts, name.c_str()))) continue;
        pdf_obj* standard = pdf_dict_puts_dict(c, fonts, name.c_str(), 4);
        pdf_dict_put(c, standard, PDF_NAME(Type), PDF_NAME(Font));
        pdf_dict_put(c, standard, PDF_NAME(Subtype), PDF_NAME(Type1));
        pdf_dict_put_name(c, standard, PDF_NAME(BaseFont), "Helvetica");
        pdf_dict_put(c, standard, PDF_NAME(Encoding), PDF_NAME(WinAnsiEncoding));
        replaced.insert(name);
      }
    }
    return static_cast<int>(replaced.size());
  });
}

// The bytes up to the end of the last complete object. MuPDF's rebuild of the cross-reference table
// gives up on a file that ends part-way through an object, as a cut-off download does.
Bytes up_to_last_object(const Bytes& data) {
  size_t end = data.rfind("endobj");
  if (end == std::string::npos) return {};
  return data.substr(0, end + 6) + "\n";
}

// Repairs `data` as examined; refusals hand back `input` (the bytes as the user gave them).
OptimizeResult repair_examined(const Bytes& data, PdfInputState state, const Bytes& input) {
  Value issues = Value::array();
  auto refuse = [&](std::optional<int> pages) {
    Value meta = {{"repaired", false}, {"issues", issues}};
    if (pages) meta["pages"] = *pages;
    return OptimizeResult{input, meta};
  };
  fz::Doc doc;
  // A page tree that misstates its pages (a /Count that lies, a node that leads back into itself, a
  // catalogue that lost it) is rebuilt flat with every page a careful reader finds, in order; what
  // was wrong is said.
  const bool rebuild_tree = state.needs_rebuild() && (state.tree_loop || state.declared_pages != state.readable_pages ||
                                                      state.repaired_pages > 0);
  Bytes present;
  try {
    if (rebuild_tree) present = read_as_present(data);
    doc = open_view(present.empty() ? data : present);  // MuPDF's opening rebuilds broken cross-reference data
  } catch (const std::exception& e) {
    issues.push_back(std::string("Open failed: ") + e.what());
    return refuse(std::nullopt);
  }
  if (state.needs_password) {
    issues.push_back("the file is protected by a password (remove it with Unlock PDF first)");
    return refuse(std::nullopt);
  }
  try {
    // ... or only when it first meets an object that does not parse (a page object whose header is
    // damaged): the file is read whole before its page tree is touched.
    if (settle_objects(doc)) state.repaired = true;
    Value fixed = Value::array();
    if (data.size() < input.size())
      fixed.push_back("the file ends part-way through (a cut-off download); the incomplete part at its end was "
                      "set aside");
    for (auto& f : repair_fixes(state, rebuild_tree)) fixed.push_back(std::move(f));
    // The document is rewritten whole, as MuPDF's own repair does: links, forms and resources shared
    // between pages stay as they are. Lost page objects leave the page tree first, and a file cut off
    // before its page tree gets one made of the page objects it still holds.
    int pages = prune_page_tree(doc);
    const bool adopted = pages == 0 && (pages = adopt_orphan_pages(doc)) > 0;
    if (adopted)
      fixed.push_back("the document had lost its page list; " + std::to_string(pages) +
                      " page(s) found in the file were put back in order");
    if (pages == 0) {
      issues.push_back("Document has no pages");
      return refuse(0);
    }
    int fonts_replaced = replace_lost_fonts(doc);
    if (fonts_replaced > 0)
      fixed.push_back(std::to_string(fonts_replaced) + " font(s) the pages use were lost; their text is shown in a "
                      "standard font");
    Outline toc = read_toc(doc);
    Bytes fresh = save_pdf(doc);
    Check valid = validate_pdf_bytes(doc, fresh, 0.85, true);
    if (!valid.ok) {
      issues.push_back("Validation failed: " + valid.reason);
      return refuse(pages);
    }
    // Compared with the pages as found, not with the page tree as it misstated them.
    FinalizeResult fin = finalize_pdf_result(present.empty() ? data : present, fresh, toc);
    if (!fin.facts.value("ocr_ok", true)) {
      issues.push_back("Validation failed: " + fin.facts.value("ocr_check", std::string("text would be lost")));
      return refuse(pages);
    }
    // What could not be recovered is said, never passed over.
    Value lost = Value::array();
    if (present.empty() && state.declared_pages > pages)
      lost.push_back(std::to_string(state.declared_pages - pages) + " of " + std::to_string(state.declared_pages) +
                     " pages could not be recovered (the file is cut off or damaged); get a complete copy of the "
                     "file again from where it came from");
    if (adopted && (state.repaired || data.size() < input.size()))
      lost.push_back("the file is cut off before its list of pages, so how many pages it had is not known: pages "
                     "after the " + std::to_string(pages) + " found may be missing; get a complete copy of the "
                     "file again from where it came from");
    if (state.missing_content_pages > 0)
      lost.push_back("the content of " + std::to_string(state.missing_content_pages) +
                     " page(s) is lost; they are kept as blank pages");
    if (int blank = pages_showing_nothing(fin.bytes); blank == pages) {
      issues.push_back("no page of it shows anything: the fonts or pictures its pages need are lost");
      return refuse(pages);
    } else if (blank > 0) {
      lost.push_back(std::to_string(blank) + " of " + std::to_string(pages) +
                     " pages show nothing: the fonts or pictures they need are lost; get a complete copy of the "
                     "file again from where it came from");
    }
    Value meta = {{"repaired", true},
                  {"issues", lost},
                  {"fixed", fixed},
                  {"pages", pages},
                  {"ocr_ok", fin.facts.value("ocr_ok", true)},
                  {"preserved_toc", fin.facts.value("preserved_toc", false)}};
    return {fin.bytes, meta};
  } catch (const std::exception& e) {
    issues.push_back(std::string("the file's structure is damaged beyond what can be rebuilt (") + e.what() + ")");
    return refuse(std::nullopt);
  }
}

}  // namespace

OptimizeResult repair_pdf(const Bytes& data) {
  PdfInputState state = examine_pdf_input(data);
  if (!state.opens) {
    // What a cut-off file holds up to its last complete object is read instead; when even that cannot
    // be read, the refusal gives the reason the file itself could not be opened.
    Bytes whole = up_to_last_object(data);
    if (!whole.empty() && whole.size() < data.size()) {
      PdfInputState whole_state = examine_pdf_input(whole);
      if (whole_state.opens) return repair_examined(whole, whole_state, data);
    }
  }
  return repair_examined(data, state, data);
}

}  // namespace vellora
