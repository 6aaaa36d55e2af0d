/*
 * Turns the batch screen's inputs into decisions and texts without touching any widget. It covers
 * option-form values, dropped or picked path texts judged against a tool's extensions, Extract
 * Pages previews and quick ranges, and progress labels and log lines. Path texts go through
 * clean_path_text, then file_url_to_path, judge_path, collect_files and combine_selection. A run
 * claims its folder with claim_run_folder, fixes its inputs with make_run_request, then run_batch
 * calls the tool and reports each effect through a RunReporter in a fixed order that ends with
 * finished(). No function here keeps state between calls; the caller holds the selection and
 * options.
 */
#include "app/batch/batch_logic.h"

#include <cxxabi.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <regex>
#include <set>
#include <typeinfo>

#include "services/core/text.h"
#include "services/core/files.h"
#include "services/core/types.h"
#include "services/pdf/document_io.h"
#include "services/core/page_ranges.h"
#include "services/desktop/ui_theme.h"

namespace vellora::app {

namespace fs = std::filesystem;

namespace {

std::string lower(std::string s) { return text::to_lower_ascii(std::move(s)); }

// Removes every leading and trailing c but none inside, e.g. `"a"b"` with '"' gives `a"b`. A
// string made only of c, or an empty one, gives "".
std::string strip_chars(std::string s, char c) {
  size_t a = s.find_first_not_of(c);
  if (a == std::string::npos) return "";
  size_t b = s.find_last_not_of(c);
  return s.substr(a, b - a + 1);
}

// Only exactly 1 takes the singular; 0 and negatives get the "s", so plural(0, "page") is "0
// pages".
std::string plural(long long n, const std::string& word) { return std::to_string(n) + " " + word + (n == 1 ? "" : "s"); }

// An empty string is refused, so quick_range turns away a blank From or To before std::stoll could
// throw on it.
bool all_digits(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return c >= '0' && c <= '9'; });
}

// Falls back to the whole path when there is no last component, as for "/" or a path ending in a
// separator, so messages never show an empty name.
std::string name_of(const fs::path& p) {
  std::string n = p.filename().string();
  return n.empty() ? p.string() : n;
}

}  // namespace

// ---- options form ----

std::string utf8_prefix(const std::string& s, size_t n) { return text::prefix(s, n); }


// Strings show without their quotes and null shows as an empty entry. Any other value shows in its
// dump() text.
std::string entry_text(const Value& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_null()) return "";
  return v.dump();
}

// One label per choice, in choice order, with duplicates kept. An option without choices still
// gets a one-entry list, so the box never opens empty.
std::vector<std::string> dropdown_labels(const ToolOption& option) {
  std::vector<std::string> out;
  for (const auto& [value, label] : option.choices) out.push_back(label);
  if (out.empty()) out.push_back(entry_text(option.default_));
  return out;
}

// Matches by the stored value's entry text, and the first choice whose value equals it wins. A
// value no choice knows shows as its own text.
std::string dropdown_display(const ToolOption& option, const Value& current) {
  std::string text = entry_text(current);
  for (const auto& [value, label] : option.choices)
    if (value == text) return label;
  return text;
}

// A label that matches no choice is stored as the label text itself.
Value dropdown_value(const ToolOption& option, const std::string& chosen_label) {
  for (const auto& [value, label] : option.choices)
    if (label == chosen_label) return value;
  return chosen_label;
}

// Truncates toward zero: 3.9 gives 3 and -0.5 gives 0, so the option always holds a whole number.
Value slider_value(double position) { return static_cast<long long>(std::trunc(position)); }

// Stored as 1 or 0 rather than a boolean; checkbox_initial reads a nonzero number as ticked, so
// the value round-trips.
Value checkbox_value(bool ticked) { return ticked ? 1 : 0; }

bool checkbox_initial(const ToolOption& option, const Value& current) {
  const Value& v = current.is_null() ? option.default_ : current;
  if (v.is_boolean()) return v.get<bool>();
  // 0 and 0.0 start unticked; any other number starts ticked.
  if (v.is_number()) return v.get<double>() != 0;
  // Any non-empty string ticks the box, including "0" or "false".
  if (v.is_string()) return !v.get<std::string>().empty();
  return false;
}

// ---- files ----

std::string clean_path_text(const std::string& text) {
  // Order matters: `'"a"'` keeps its double quotes, because the double-quote pass sees a single
  // quote at each end first; only the last pass strips the single quotes, leaving `"a"`.
  return strip_chars(strip_chars(text::trim_ascii(text), '"'), '\'');
}

std::string file_url_to_path(const std::string& text) {
  // The scheme is matched without case, so FILE:/x is read too. Shorter texts and other texts come
  // back unchanged.
  if (text.size() < 5 || lower(text.substr(0, 5)) != "file:") return text;
  std::string rest = text.substr(5);
  if (rest.rfind("//", 0) == 0) {
    size_t slash = rest.find('/', 2);
    rest = slash == std::string::npos ? "" : rest.substr(slash);
  }
  std::string out;
  // Percent escapes are decoded byte by byte, so %20 becomes a space and multi-byte UTF-8
  // sequences rebuild their bytes. A % without two hex digits after it is kept as is.
  for (size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] == '%' && i + 2 < rest.size() && std::isxdigit(static_cast<unsigned char>(rest[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(rest[i + 2]))) {
      out += static_cast<char>(std::stoi(rest.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += rest[i];
    }
  }
  if (out.size() >= 3 && out[0] == '/' && out[2] == ':') out.erase(0, 1);
  return out;
}

std::vector<std::string> parse_drop_data(
    const std::string& data, const std::function<std::optional<std::vector<std::string>>(const std::string&)>& tcl_split) {
  std::string text = text::trim_ascii(data);
  if (text.empty()) return {};
  std::vector<std::string> items;
  std::optional<std::vector<std::string>> split;
  // The interpreter's split is preferred because it knows Tcl list quoting. An empty or failed
  // result falls back to the regex.
  if (tcl_split) split = tcl_split(text);
  if (split && !split->empty()) {
    items = *split;
  } else {
    // Each match is either a braced item, taken without its braces so paths with spaces stay
    // whole, or a run of non-blanks. For example, {/a b.pdf} /c.pdf gives "/a b.pdf" and "/c.pdf".
    static const std::regex item(R"(\{([^}]*)\}|(\S+))");
    for (std::sregex_iterator it(text.begin(), text.end(), item), end; it != end; ++it)
      items.push_back((*it)[1].matched ? (*it)[1].str() : (*it)[2].str());
  }
  std::vector<std::string> out;
  // Every item is unquoted, and items that end up empty are dropped.
  for (const auto& i : items) {
    std::string c = clean_path_text(i);
    if (!c.empty()) out.push_back(c);
  }
  return out;
}

std::vector<std::string> allowed_extensions(const Tool& tool) {
  std::set<std::string> exts;
  for (auto e : tool.extensions) {
    e = lower(e);
    // ".PDF" and "pdf" both become "pdf", and the set removes the repeat and sorts the result.
    // Only one leading dot is removed.
    if (!e.empty() && e[0] == '.') e.erase(0, 1);
    if (!e.empty()) exts.insert(e);
  }
  return {exts.begin(), exts.end()};
}

Judged judge_path(const std::string& raw, const std::vector<std::string>& allowed) {
  // Cleaning happens before URL decoding, so a quoted file: URL is still recognised.
  std::string text = file_url_to_path(clean_path_text(raw));
  try {
    fs::path p(text);
    if (!fs::exists(p)) {
      std::string last = p.filename().string();
      // A path ending in a separator has an empty filename, so the message names the parent folder
      // instead.
      if (last.empty()) last = p.parent_path().filename().string();
      return {std::nullopt, (last.empty() ? text : last) + " (not found)"};
    }
    if (fs::is_directory(p)) {
      fs::path clean = p.filename().empty() ? p.parent_path() : p;
      return {std::nullopt, name_of(clean) + " (folder)"};
    }
    if (!fs::is_regular_file(p)) return {std::nullopt, name_of(p) + " (not a file)"};
    if (!allowed.empty()) {
      // Only the last extension is compared, lower-cased. report.PDF passes for "pdf",
      // archive.tar.gz is checked as "gz", and a file without an extension fails any non-empty
      // list.
      std::string ext = lower(p.extension().string());
      if (!ext.empty()) ext.erase(0, 1);
      if (std::find(allowed.begin(), allowed.end(), ext) == allowed.end()) {
        std::string list;
        for (const auto& a : allowed) list += (list.empty() ? "" : "/") + a;
        return {std::nullopt, name_of(p) + " (need ." + list + ")"};
      }
    }
    // canonical resolves links and dot segments, which lets combine_selection spot the same file
    // reached by two spellings. It can throw, and the handler below turns that into a reason.
    return {fs::canonical(fs::absolute(p)), ""};
  } catch (const std::exception& e) {
    return {std::nullopt, text + " (" + e.what() + ")"};
  }
}

// Keeps input order in both lists, and each text lands in exactly one of them.
Collected collect_files(const std::vector<std::string>& texts, const std::vector<std::string>& allowed) {
  Collected c;
  for (const auto& t : texts) {
    Judged j = judge_path(t, allowed);
    if (j.file)
      c.taken.push_back(*j.file);
    else
      c.reasons.push_back(j.reason);
  }
  return c;
}

bool takes_several_files(const Tool& tool) {
  // The merge screen takes several files whatever the tool's allow_multiple says.
  return tool.allow_multiple || tool.special_ui == std::optional<std::string>("merge_reorder");
}

std::vector<fs::path> combine_selection(const std::vector<fs::path>& current, const std::vector<fs::path>& taken,
                                        bool several, bool append) {
  // Nothing taken leaves the list as it was, even when the call would otherwise replace it.
  if (taken.empty()) return current;
  // A single-file tool ignores append and the current list.
  if (!several) return {taken.front()};
  // Replacing starts from an empty list, but the taken files are still de-duplicated among
  // themselves.
  std::vector<fs::path> out = append ? current : std::vector<fs::path>{};
  auto resolved = [](const fs::path& p) {
    std::error_code ec;
    // weakly_canonical also handles paths that no longer exist. On an error the path is compared
    // as given.
    fs::path r = fs::weakly_canonical(p, ec);
    return ec ? p : r;
  };
  std::set<fs::path> seen;
  for (const auto& p : out) seen.insert(resolved(p));
  // The path as given, not its resolved form, goes into the list. A repeat keeps its first
  // position.
  for (const auto& p : taken)
    if (seen.insert(resolved(p)).second) out.push_back(p);
  return out;
}

// Allowed ["pdf","png"] shows as "Allowed: .pdf, .png", and an empty list as "any". At most 8
// reasons follow, one per line.
std::string no_match_message(const std::vector<std::string>& allowed, const std::vector<std::string>& reasons) {
  std::string list;
  for (const auto& a : allowed) list += (list.empty() ? "." : ", .") + a;
  if (list.empty()) list = "any";
  std::string msg = "Dropped files do not match this tool.\n\nAllowed: " + list;
  for (size_t i = 0; i < reasons.size() && i < 8; ++i) msg += "\n" + reasons[i];
  return msg;
}

std::vector<std::string> added_log_lines(const Collected& c) {
  // Names are capped at 10 and skip reasons at 5, but both counts give the full totals.
  std::vector<std::string> out{"Added " + std::to_string(c.taken.size()) + " file(s)"};
  for (size_t i = 0; i < c.taken.size() && i < 10; ++i) out.push_back("  + " + name_of(c.taken[i]));
  if (!c.reasons.empty()) {
    std::string line = "Skipped " + std::to_string(c.reasons.size()) + ": ";
    for (size_t i = 0; i < c.reasons.size() && i < 5; ++i) line += (i ? ", " : "") + c.reasons[i];
    out.push_back(line);
  }
  return out;
}

std::string file_display_line(const fs::path& file, unsigned long long size) {
  // Integer division rounds down, so a 1500-byte file shows 1 KB and anything under 1024 bytes
  // shows 0 KB.
  return "  " + name_of(file) + "  (" + std::to_string(size / 1024) + " KB)";
}

// ---- Extract Pages panel ----

std::string selection_preview(const std::string& selection, long long page_count) {
  std::string text = text::trim_ascii(selection);
  if (text.empty()) return "Preview: nothing selected yet \u2014 pick a range or type pages above.";
  // A text that parses to no ranges is called invalid; anything that parses goes on to
  // expand_pages.
  if (parse_page_ranges(Value(text)).empty()) return "Preview: invalid range. Try 1-3 or 1,3,5.";
  // A page count of 0 or less means the count is unknown, so the expansion gets no upper bound.
  auto pages = expand_pages(Value(text), page_count > 0 ? std::optional<long long>(page_count) : std::nullopt);
  return "Will extract: " + format_pages_preview(pages) + "  (" + plural(static_cast<long long>(pages.size()), "page") +
         ")";
}

std::string page_count_hint(const std::optional<fs::path>& first_file, long long n) {
  if (!first_file) return "Select a PDF first to see its page count.";
  std::string name = name_of(*first_file);
  // n of 0 or less is the value pdf_page_count gives for an unreadable file.
  if (n <= 0) return "File: " + name + "  \u00b7  could not read page count";
  return "File: " + name + "  \u00b7  " + plural(n, "page") + " total  (valid pages: 1\u2013" + std::to_string(n) + ")";
}

QuickRange quick_range(const std::string& from_text, const std::string& to_text, long long n) {
  std::string from = text::trim_ascii(from_text), to = text::trim_ascii(to_text);
  // Digits only, and not so many that they overflow: no page number comes near that.
  if (!all_digits(from) || !all_digits(to) || from.size() > 9 || to.size() > 9)
    return {std::nullopt, "Invalid range", "Enter whole page numbers in From and To\n(e.g. From 2  To 5)."};
  long long a = std::stoll(from), b = std::stoll(to);
  // Reversed numbers are swapped, so From 5 To 2 gives "2-5".
  if (a > b) std::swap(a, b);
  // Without a known count (n <= 0) any digits pass, even 0.
  if (n > 0 && (a < 1 || b > n))
    return {std::nullopt, "Out of range",
            "This PDF has " + std::to_string(n) + " page(s).\nChoose pages between 1 and " + std::to_string(n) + "."};
  // Equal ends give a single page: From 3 To 3 gives "3".
  return {a == b ? std::to_string(a) : std::to_string(a) + "-" + std::to_string(b), "", ""};
}

long long pdf_page_count(const fs::path& file) {
  try {
    // Any read or parse error counts as 0, the unknown-count value that the hints and
    // range_clip_notes test for.
    return open_pdf(read_file_bytes(file)).page_count();
  } catch (const std::exception&) {
    return 0;
  }
}

// ---- run ----

std::string idle_label(const Tool& tool) {
  // show_file_count quotes the text after the two spaces in its status line.
  if (tool.special_ui == std::optional<std::string>("merge_reorder")) return "\u25b6  Merge in this order";
  if (tool.special_ui == std::optional<std::string>("page_select_extract")) return "\u25b6  Extract selected pages";
  return "\u25b6  Process";
}

std::string process_status(const Tool& tool) {
  if (tool.special_ui == std::optional<std::string>("merge_reorder")) return "Select PDFs, then drag rows to set merge order";
  if (tool.special_ui == std::optional<std::string>("page_select_extract"))
    return "Select a PDF, then choose pages or a range to extract";
  return "Select files to begin";
}

namespace {
std::tm local_tm(std::chrono::system_clock::time_point when) {
  std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm tm{};
  // localtime_r fills this local struct instead of a shared static one.
  localtime_r(&t, &tm);
  return tm;
}
std::string format_time(std::chrono::system_clock::time_point when, const char* fmt) {
  std::tm tm = local_tm(when);
  char buf[64];
  // strftime returns 0 when the result would not fit in 64 bytes, which gives an empty string.
  size_t n = std::strftime(buf, sizeof buf, fmt, &tm);
  return std::string(buf, n);
}
}  // namespace

fs::path claim_run_folder(const fs::path& output_dir, const std::string& tool_id, std::chrono::system_clock::time_point when) {
  // Creates the whole parent chain and throws on failure; Process shows that as an error dialog.
  fs::create_directories(output_dir);
  std::string base = tool_id + "_" + format_time(when, "%Y%m%d_%H%M%S");
  // Tries base, then base_2, base_3 and so on. Two runs started in the same second get different
  // folders.
  for (int n = 1;; ++n) {
    fs::path candidate = output_dir / (n == 1 ? base : base + "_" + std::to_string(n));
    // create_directory answers false for a folder that exists: that name belongs to another run.
    if (fs::create_directory(candidate)) return candidate;
  }
}

std::string log_line(const std::string& message, std::chrono::system_clock::time_point when) {
  return "[" + format_time(when, "%H:%M:%S") + "] " + message;
}

ProgressView progress_view(long long current, long long total, const std::string& status_word, const std::string& detail) {
  // total is raised to at least 1 and current is kept within 0..total, so the fraction stays in
  // 0..1. A report of 7 of 0 shows 1/1.
  total = std::max<long long>(1, total);
  current = std::clamp<long long>(current, 0, total);
  ProgressView v;
  v.fraction = static_cast<double>(current) / static_cast<double>(total);
  // Rounded to nearest: 1 of 3 is 33% and 2 of 3 is 67%.
  long long pct = static_cast<long long>(std::nearbyint(v.fraction * 100.0));
  std::string p = std::to_string(pct), c = std::to_string(current), t = std::to_string(total);
  // Status words match without case. The skip, ocr and error labels ignore the detail; the others
  // show the detail when there is one.
  std::string s = lower(status_word);
  const std::string accent = get_theme().accent;
  auto or_detail = [&](const std::string& fallback) { return detail.empty() ? fallback : detail; };
  if (s == "done") {
    v.label = or_detail("Complete \u2014 " + c + "/" + t + " (" + p + "%)");
    v.colour = "#27ae60";
  } else if (s == "percent") {
    v.label = or_detail(p + "%");
    v.colour = accent;
  } else if (s == "skip") {
    v.label = "Page " + c + "/" + t + "  \u00b7  skipped";
    v.colour = "#1E88E5";
  } else if (s == "ocr") {
    v.label = "Page " + c + "/" + t + "  \u00b7  OCR\u2026";
    v.colour = accent;
  } else if (s == "file") {
    v.label = or_detail("File " + c + "/" + t);
    v.colour = accent;
  } else if (s == "error") {
    v.label = c + "/" + t + "  \u00b7  error";
    v.colour = "#c0392b";
  } else if (s == "starting") {
    v.label = or_detail("Starting\u2026 (" + t + ")");
    v.colour = accent;
  } else if (s == "page" || s == "working") {
    v.label = or_detail("Page " + c + "/" + t + "  (" + p + "%)");
    v.colour = accent;
  } else {
    v.label = or_detail(c + "/" + t + "  (" + p + "%)");
    v.colour = accent;
  }
  // The detail line never repeats the label. When the detail is empty or became the label, it
  // shows the percentage instead, e.g. "50% complete".
  v.detail = !detail.empty() && detail != v.label ? detail : p + "% complete";
  return v;
}

std::optional<std::string> progress_log_line(long long current, long long total, const std::string& status,
                                             const std::string& detail) {
  std::string s = lower(status);
  // done, skip, error and file reports always reach the log.
  bool logs = s == "done" || s == "skip" || s == "error" || s == "file";
  // Page-level reports are logged only when their detail signals a finish: "OK" matched with its
  // case, or "complete" or "done" in any case. All other reports only move the panel.
  if (!logs && (s == "ocr" || s == "page" || s == "working") && !detail.empty()) {
    std::string d = lower(detail);
    logs = detail.find("OK") != std::string::npos || d.find("complete") != std::string::npos ||
           d.find("done") != std::string::npos;
  }
  if (!logs) return std::nullopt;
  // The status keeps its own case in the line, e.g. "[3/10] file: a.pdf".
  std::string line = "[" + std::to_string(current) + "/" + std::to_string(total) + "] " + status;
  if (!detail.empty()) line += ": " + detail;
  return line;
}

RunRequest make_run_request(const Tool& tool, const std::vector<fs::path>& selected, const std::vector<fs::path>& merge_order,
                            const Value& options, const fs::path& run_folder) {
  RunRequest r;
  r.tool_id = tool.id;
  r.tool_name = tool.name;
  r.run_folder = run_folder;
  if (tool.special_ui == std::optional<std::string>("merge_reorder")) {
    // The list's order, not the selection's order, fixes the merge order; options stay
    // RunRequest's empty object.
    r.files = merge_order;
  } else {
    r.files = selected;
    r.options = options;
  }
  return r;
}

namespace {
void trace_into(const std::exception& e, std::string& out, int depth) {
  // Written for the person reading the log: what went wrong and what led to it, no code names.
  out += std::string("\n  ") + (depth ? "because: " : "") + e.what();
  // Only exceptions thrown through std::throw_with_nested carry a nested_exception; any other
  // exception ends the chain.
  const auto* nested = dynamic_cast<const std::nested_exception*>(&e);
  // Stops past depth 16, so a very deep chain cannot grow the text without bound.
  if (!nested || !nested->nested_ptr() || depth > 16) return;
  try {
    std::rethrow_exception(nested->nested_ptr());
  } catch (const std::exception& inner) {
    trace_into(inner, out, depth + 1);
  } catch (...) {
    out += "\n  because of an error that carries no text";
  }
}
}  // namespace

namespace {
// A run that failed before writing anything leaves no folder behind.
void remove_if_empty(const std::filesystem::path& folder) {
  std::error_code ec;
  // Errors go into ec, so a folder that is already gone or cannot be read is left without
  // throwing.
  if (fs::is_directory(folder, ec) && fs::is_empty(folder, ec)) fs::remove(folder, ec);
}
}  // namespace

std::string error_trace(const std::exception& e) {
  // An error nested in another gives "Details:", then the outer text, then "because: " and the
  // inner text, each on its own indented line.
  std::string out = "Details:";
  trace_into(e, out, 0);
  return out;
}

std::vector<std::string> range_clip_notes(const Value& ranges, long long page_count, const std::string& file_name) {
  std::vector<std::string> out;
  // Without a known page count nothing can be judged, so no notes are given.
  if (page_count <= 0) return out;
  std::vector<PageRange> asked;
  try {
    asked = parse_page_ranges(ranges);
  } catch (const std::exception&) {
    return out;
  }
  std::string pages = std::to_string(page_count) + (page_count == 1 ? " page" : " pages");
  for (auto [a, b] : asked) {
    // Ranges wholly inside the file are skipped; a range is noted when either end passes the last
    // page.
    if (std::max(a, b) <= page_count) continue;
    std::string span = std::to_string(a) + "-" + std::to_string(b);
    // With 5 pages, 4-9 gives start 4 and end 5, so "pages 4-5". 7-9 clamps both ends to 5, so
    // "only page 5".
    long long start = std::clamp<long long>(a, 1, page_count);
    long long end = std::clamp<long long>(b, start, page_count);
    std::string holds = start == end ? "only page " + std::to_string(start)
                                     : "pages " + std::to_string(start) + "-" + std::to_string(end);
    out.push_back("Range " + span + ": " + file_name + " has " + pages + ", so this part holds " + holds + ".");
  }
  return out;
}

void run_batch(const RunRequest& request, const RunToolFn& run, RunReporter& reporter) {
  reporter.started(request.tool_name);
  ToolOptions opts;
  // Non-object options become an empty object, so tools can look up keys without a type check.
  opts.values = request.options.is_object() ? request.options : Value::object();
  // Each progress report from the tool moves the panel, and adds a log line when progress_log_line
  // picks it.
  opts.progress = [&reporter](long long c, long long t, const std::string& s, const std::string& d) {
    reporter.progress(c, t, s, d);
    if (auto line = progress_log_line(c, t, s, d)) reporter.log(*line);
  };
  reporter.log("Output: " + request.run_folder.string());
  // Clip notes come before the tool runs, only for split in ranges mode, and are judged against
  // the first file.
  if (request.tool_id == "split" && !request.files.empty() && opts.values.contains("ranges") &&
      opts.values.value("mode", Value("")) == Value("ranges"))
    for (const auto& note : range_clip_notes(opts.values["ranges"], pdf_page_count(request.files.front()),
                                             request.files.front().filename().string()))
      reporter.log(note);
  try {
    auto lines = run(request.files, request.run_folder, request.tool_id, opts);
    for (const auto& l : lines) reporter.log(l);
    // A final 100/100 done report fills the bar even if the tool's own last report fell short.
    reporter.progress(100, 100, "done", "Complete");
    reporter.succeeded(request.run_folder);
  } catch (const std::exception& e) {
    // The folder is removed only if the tool left it empty, so any partial output stays on disk.
    remove_if_empty(request.run_folder);
    reporter.failed(e.what(), error_trace(e));
  } catch (...) {
    remove_if_empty(request.run_folder);
    reporter.failed("Unknown error", "Details:\n  (an error that carries no text)");
  }
  // finished() is reached on success and on both failure paths; the screen clears its busy state
  // there.
  reporter.finished();
}

}  // namespace vellora::app
