// run_tool: files in, outputs written into the run folder, log lines out.
#include <stdexcept>

#include "services/core/text.h"
#include "services/core/files.h"
#include "services/core/number_text.h"
#include "services/core/types.h"
#include "services/core/page_ranges.h"
#include "services/tools/processor.h"
#include "services/tools/tools_registry.h"

namespace vellora {

namespace {

const char* kDeleteError =
    "Please choose which pages to delete.\nExamples: 2   |   1,3,5   |   2-4   |   1-2,5,8-10";
const char* kOcrError =
    "You chose specific pages for OCR, but no valid pages were entered.\n\nExamples:\n"
    "  \u2022 Single page:  2\n  \u2022 Several pages:  1,3,5\n  \u2022 A range:  2-4\n"
    "  \u2022 Mixed:  1-2,5,8-10\n\nOr set \u201cPages to OCR\u201d back to Entire PDF.";
const char* kSignError =
    "Choose which pages to sign.\n\nExamples:\n"
    "  \u2022 Single page:  2\n  \u2022 Several pages:  1,3,5\n  \u2022 A range:  2-4\n"
    "  \u2022 Mixed:  1-2,5,8-10\n\nOr set scope to Entire PDF.";

Value pages_value(const std::vector<int>& pages) {
  Value v = Value::array();
  for (int p : pages) v.push_back(p);
  return v;
}

std::string scope_of(const Value& opts, const std::string& dflt) {
  if (!opts.contains("scope") || opts["scope"].is_null()) return dflt;
  std::string s = text::to_lower_ascii(text::trim_ascii(value_text(opts["scope"])));
  return s.empty() ? dflt : s;
}

void normalise_options(const std::string& tool_id, Value& o) {
  if (tool_id == "redact") {
    if (o.contains("terms") && o["terms"].is_string()) {
      std::string text = o["terms"].get<std::string>();
      Value terms = Value::array();
      size_t start = 0;
      while (start <= text.size()) {
        size_t comma = text.find(',', start);
        std::string item = text::trim_ascii(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (!item.empty()) terms.push_back(item);
        if (comma == std::string::npos) break;
        start = comma + 1;
      }
      o["terms"] = terms;
    }
  } else if (tool_id == "remove_pages") {
    auto pages = expand_pages(o.contains("pages") ? o["pages"] : Value());
    if (pages.empty()) throw std::invalid_argument(kDeleteError);
    o["pages"] = pages_value(pages);
  } else if (tool_id == "ocr") {
    std::string scope = scope_of(o, "all");
    if (scope == "pages" || scope == "range" || scope == "ranges" || scope == "specific" || scope == "page") {
      auto pages = expand_pages(o.contains("pages") ? o["pages"] : Value());
      if (pages.empty()) throw std::invalid_argument(kOcrError);
      o["pages"] = pages_value(pages);
    } else {
      o["pages"] = nullptr;
    }
  } else if (tool_id == "extract_pages" || tool_id == "split") {
    if (o.contains("ranges") && o["ranges"].is_string()) {
      Value pairs = Value::array();
      for (auto [a, b] : parse_page_ranges(o["ranges"])) pairs.push_back(Value::array({a, b}));
      o["ranges"] = pairs;
    }
  } else if (tool_id == "digital_sign") {
    std::string scope = scope_of(o, "pages");
    if (scope == "all" || scope == "entire" || scope == "whole") {
      o["pages"] = nullptr;
    } else {
      auto pages = expand_pages(o.contains("pages") ? o["pages"] : Value());
      if (pages.empty()) throw std::invalid_argument(kSignError);
      o["pages"] = pages_value(pages);
    }
    for (const char* key : {"signature_image", "signature_path", "signature"}) {
      if (!o.contains(key)) continue;
      const Value& v = o[key];
      if (v.is_null() || (v.is_string() && text::trim_ascii(v.get<std::string>()).empty())) o[key] = "";
    }
  }
}

std::string size_of(const Value& meta, const char* key) {
  const Value& v = meta.contains(key) ? meta[key] : Value(0);
  long long n = v.is_number() ? static_cast<long long>(v.get<double>()) : 0;
  return format_size(n);
}

std::string text_of(const Value& meta, const char* key, const std::string& dflt = "") {
  if (!meta.contains(key) || meta[key].is_null()) return dflt;
  return value_text(meta[key]);
}

bool non_empty(const Value& meta, const char* key) {
  if (!meta.contains(key) || meta[key].is_null()) return false;
  const Value& v = meta[key];
  if (v.is_string() || v.is_array() || v.is_object()) return !v.empty();
  if (v.is_boolean()) return v.get<bool>();
  if (v.is_number()) return v.get<double>() != 0;
  return true;
}

std::vector<int> int_list(const Value& v) {
  std::vector<int> out;
  if (v.is_array())
    for (const auto& m : v)
      if (m.is_number()) out.push_back(static_cast<int>(m.get<double>()));
  return out;
}

void add_note(std::vector<std::string>& lines, const Value& meta) {
  if (non_empty(meta, "note")) lines.push_back(text_of(meta, "note"));
}

void summary_lines(const std::string& tool_id, const Value& meta, const FileMap& outputs,
                   std::vector<std::string>& lines) {
  if (meta.contains("reduction_percent")) {
    lines.push_back("Size: " + size_of(meta, "original_size") + " \u2192 " + size_of(meta, "compressed_size") + " (" +
                    text_of(meta, "reduction_percent") + "% smaller)");
    return;
  }
  if (meta.contains("files") && meta["files"].is_array()) {
    for (const auto& f : meta["files"])
      if (f.is_object() && f.contains("reduction_percent"))
        lines.push_back("Compressed: " + size_of(f, "original_size") + " \u2192 " + size_of(f, "compressed_size"));
    return;
  }
  if (tool_id == "compare") {
    lines.push_back("Compare: " + text_of(meta, "pages_a") + " vs " + text_of(meta, "pages_b") + " pages, " +
                    text_of(meta, "difference_count") + " difference(s), identical=" + text_of(meta, "identical"));
    if (!outputs.empty()) lines.push_back("Detailed report saved to " + outputs[0].first);
    return;
  }
  if (tool_id == "summarize") {
    size_t points = meta.contains("key_points") && meta["key_points"].is_array() ? meta["key_points"].size() : 0;
    lines.push_back("Summary: " + std::to_string(points) + " main point(s) \u00b7 " + text_of(meta, "word_count", "0") +
                    " words read \u00b7 engine=" + text_of(meta, "engine", "?"));
    if (non_empty(meta, "headline")) lines.push_back("Headline: " + text_of(meta, "headline"));
    add_note(lines, meta);
    lines.push_back("Output: Word document (.docx) \u2014 Times New Roman 14, main points list.");
    return;
  }
  if (tool_id == "translate") {
    lines.push_back("Translation \u2192 " + text_of(meta, "target_language") +
                    " (engine=" + text_of(meta, "engine", "google_translate") + ")");
    if (non_empty(meta, "headline")) lines.push_back("Headline: " + text_of(meta, "headline"));
    add_note(lines, meta);
    lines.push_back("Output: Word document (.docx) with full translation.");
    return;
  }
  if (tool_id == "repair") {
    Value issues = meta.contains("issues") && meta["issues"].is_array() ? meta["issues"] : Value::array();
    lines.push_back("Repaired: " + text_of(meta, "repaired") + " \u2014 " + value_text(issues));
    return;
  }
  if (tool_id == "ocr") {
    std::string scope = text_of(meta, "scope", "all");
    std::string page_count = text_of(meta, "page_count", "0");
    if (scope == "all")
      lines.push_back("OCR scope: entire PDF of " + page_count);
    else
      lines.push_back("OCR scope: " + text_of(meta, "selected_count", page_count) + " selected page(s) of " +
                      page_count);
    std::string skipped = meta.contains("skipped_searchable") ? text_of(meta, "skipped_searchable")
                                                              : text_of(meta, "skipped_pages", "0");
    lines.push_back("OCR: " + text_of(meta, "ocr_pages", "0") + " page(s) processed, " + skipped +
                    " skipped (already searchable)");
    if (non_empty(meta, "selected_pages") && scope != "all")
      lines.push_back("Selected pages: " + format_pages_preview(int_list(meta["selected_pages"])));
    add_note(lines, meta);
    return;
  }
  if (tool_id == "uniform_pages") {
    std::string target = meta.contains("target_name") ? text_of(meta, "target_name") : text_of(meta, "target");
    lines.push_back("Uniform size: " + target + " (" + text_of(meta, "fit_mode", "fit") + ") \u2014 " +
                    text_of(meta, "changed_count", "0") + " page(s) resized, " + text_of(meta, "unchanged_count", "0") +
                    " already matching");
    add_note(lines, meta);
    return;
  }
  if (tool_id == "manage_pages" || tool_id == "remove_pages") {
    add_note(lines, meta);
    if (meta.contains("original_size") && meta.contains("result_size"))
      lines.push_back("Size: " + size_of(meta, "original_size") + " \u2192 " + size_of(meta, "result_size") +
                      " (lossless compact save; OCR & quality preserved)");
    if (meta.contains("bookmarks_before"))
      lines.push_back("Bookmarks remapped: " + text_of(meta, "bookmarks_before") + " \u2192 " +
                      text_of(meta, "bookmarks_after"));
    return;
  }
  if (tool_id == "bookmarks") {
    if (meta.contains("bookmark_count")) lines.push_back("Bookmarks: " + text_of(meta, "bookmark_count"));
    if (meta.contains("removed")) lines.push_back("Removed: " + text_of(meta, "removed"));
    add_note(lines, meta);
    return;
  }
  if (tool_id == "digital_sign") {
    std::vector<int> signed_pages = meta.contains("signed_pages") ? int_list(meta["signed_pages"]) : std::vector<int>{};
    std::string count = meta.contains("signed_count") ? text_of(meta, "signed_count")
                                                      : std::to_string(signed_pages.size());
    std::string preview = signed_pages.empty() ? "\u2014" : format_pages_preview(signed_pages);
    lines.push_back("Signed " + count + " page(s): " + preview);
    if (meta.value("has_signature_image", false) == true)
      lines.push_back("Light-blue signature image applied (details in black)");
    if (non_empty(meta, "detail_lines"))
      lines.push_back("Detail lines on each signed page: " + text_of(meta, "detail_lines"));
    if (meta.value("preserved_toc", false) == true) lines.push_back("Bookmarks restored after save");
    add_note(lines, meta);
    return;
  }
  if (meta.contains("note")) lines.push_back(text_of(meta, "note"));
}

}  // namespace

std::vector<std::string> run_tool(const std::vector<std::filesystem::path>& files,
                                  const std::filesystem::path& output_dir, const std::string& tool_id,
                                  ToolOptions& opts) {
  return run_tool(files, output_dir, tool_id, opts, HANDLERS());
}

std::vector<std::string> run_tool(const std::vector<std::filesystem::path>& files,
                                  const std::filesystem::path& output_dir, const std::string& tool_id,
                                  ToolOptions& opts, const HandlerTable& table) {
  namespace fs = std::filesystem;
  if (!opts.values.is_object()) opts.values = Value::object();
  // Inputs are read before anything is created, so a missing file leaves no trace behind.
  std::vector<Bytes> data;
  std::vector<std::string> names;
  for (const auto& f : files) {
    std::error_code ec;
    if (!fs::is_regular_file(f, ec))
      throw std::runtime_error("Input file not found: " + f.string() + "\nCheck that the file still exists and try again.");
    data.push_back(read_file_bytes(f));
    names.push_back(f.filename().string());
  }
  normalise_options(tool_id, opts.values);
  ToolResult result = process_tool(table, tool_id, data, names, opts);
  fs::create_directories(output_dir);
  std::vector<std::string> lines;
  for (const auto& [name, bytes] : result.outputs) {
    // Output names come from handlers; a name must never lead outside the run folder.
    fs::path leaf = fs::path(name).filename();
    if (leaf.empty() || leaf == "." || leaf == "..") throw std::runtime_error("Invalid output name: " + name);
    fs::path target = output_dir / leaf;
    write_file_bytes(target, bytes);
    lines.push_back("Saved: " + target.string() + " (" + format_size(static_cast<long long>(bytes.size())) + ")");
  }
  if (!result.meta.empty()) summary_lines(tool_id, result.meta, result.outputs, lines);
  if (lines.empty()) lines.push_back("Done (no file output \u2014 see metadata above)");
  return lines;
}

}  // namespace vellora
