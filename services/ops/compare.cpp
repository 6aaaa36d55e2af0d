// Visual comparison: equal pages render to equal samples; text is read only for pages that differ.
#include "services/ops/compare.h"

#include <algorithm>
#include <cstring>

#include "services/core/types.h"
#include "services/fz/fz.h"
#include "services/pdf/document_io.h"

namespace vellora {

namespace {

// Renders match only when width, height and component count agree and every row's first w*n bytes
// are equal; bytes past that in a wider stride are not compared, so row padding cannot cause a
// difference.
bool same_render(fz_pixmap* a, fz_pixmap* b) {
  if (a->w != b->w || a->h != b->h || a->n != b->n) return false;
  size_t row = static_cast<size_t>(a->w) * a->n;
  for (int y = 0; y < a->h; ++y)
    if (std::memcmp(a->samples + static_cast<size_t>(y) * a->stride, b->samples + static_cast<size_t>(y) * b->stride,
                    row) != 0)
      return false;
  return true;
}

// Turns one fact into report text: a missing or null key gives "0", booleans give "True" or
// "False", strings come out without JSON quotes, and anything else uses its JSON dump, so a page
// number 3 prints as "3".
std::string text_of(const Value& facts, const char* key) {
  if (!facts.contains(key) || facts[key].is_null()) return "0";
  const Value& v = facts[key];
  if (v.is_boolean()) return v.get<bool>() ? "True" : "False";
  if (v.is_string()) return v.get<std::string>();
  return v.dump();
}

}  // namespace

Value compare_pdfs(const Bytes& data_a, const Bytes& data_b, int dpi) {
  fz::Doc a = open_pdf(data_a);
  fz::Doc b = open_pdf(data_b);
  int na = a.page_count(), nb = b.page_count();
  Value diffs = Value::array();
  // Pages are paired by position up to the longer document; pages past the shorter one are
  // reported as added or removed without being rendered.
  for (int p = 1; p <= std::max(na, nb); ++p) {
    if (p > na) {
      diffs.push_back({{"page", p}, {"type", "added_in_b"}});
      continue;
    }
    if (p > nb) {
      diffs.push_back({{"page", p}, {"type", "removed_in_b"}});
      continue;
    }
    bool same;
    {
      // The pages and both renders are released when this block ends, so only one pair of pixmaps
      // is held at a time.
      fz::Page pa = a.load_page(p - 1), pb = b.load_page(p - 1);
      fz::Pixmap ra = fz::render_page(pa.get(), static_cast<float>(dpi));
      fz::Pixmap rb = fz::render_page(pb.get(), static_cast<float>(dpi));
      same = same_render(ra.get(), rb.get());
    }
    if (!same) {
      // Text is extracted only for pages whose renders differ, so a text-only check never runs on
      // matching pages.
      bool text_changed = fz::page_text(a, p - 1) != fz::page_text(b, p - 1);
      diffs.push_back({{"page", p}, {"type", "modified"}, {"text_changed", text_changed}});
    }
  }
  Value facts = Value::object();
  facts["pages_a"] = na;
  facts["pages_b"] = nb;
  facts["difference_count"] = diffs.size();
  facts["differences"] = diffs;
  facts["identical"] = diffs.empty();
  return facts;
}

std::string format_compare_report(const Value& facts, const std::string& name_a, const std::string& name_b) {
  std::string out = "PDF COMPARISON REPORT\n" + std::string(21, '=') + "\n";
  out += "File A: " + name_a + " (" + text_of(facts, "pages_a") + " pages)\n";
  out += "File B: " + name_b + " (" + text_of(facts, "pages_b") + " pages)\n";
  // Counts as identical only when the flag is a boolean true; anything else prints False and
  // leaves out the closing match line.
  bool identical = facts.contains("identical") && facts["identical"].is_boolean() && facts["identical"].get<bool>();
  out += "Identical: " + std::string(identical ? "True" : "False") + "\n";
  out += "Differences: " + text_of(facts, "difference_count") + "\n";
  if (facts.contains("differences") && facts["differences"].is_array()) {
    for (const auto& d : facts["differences"]) {
      // A missing type gives an empty string, which falls through to the generic "Page N: type"
      // line.
      std::string page = text_of(d, "page"), type = d.contains("type") ? text_of(d, "type") : "";
      out += "\n";
      if (type == "modified")
        out += "Page " + page + ": content differs (text changed: " +
               (d.value("text_changed", false) == true ? "yes" : "no") + ")";
      else if (type == "added_in_b")
        out += "Page " + page + ": only in File B";
      else if (type == "removed_in_b")
        out += "Page " + page + ": only in File A";
      else
        out += "Page " + page + ": " + type;
    }
  }
  if (identical) out += "\nNo differences found \u2014 the PDFs match.";
  return out;
}

}  // namespace vellora
