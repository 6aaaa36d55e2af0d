// What the batch tool screen decides, kept apart from its widgets so it runs without a display: the
// values the options form stores, reading dropped or picked files, the page-selection texts, the
// progress panel's texts, run folders and the worker's sequence of effects.
#pragma once

#include <chrono>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "services/tools/tools_registry.h"

namespace vellora::app {

inline const std::string NO_FILES_TEXT = "No files \u2014 drag & drop here or click Select Files";

// ---- options form ----
// The label a dropdown shows for a stored value: the matching choice's label, else the value's own text.
std::string dropdown_display(const ToolOption& option, const Value& current);
// The labels a dropdown lists (only the default's text when the option has no choices).
std::vector<std::string> dropdown_labels(const ToolOption& option);
// The value stored when a label is chosen: the first choice with that label, else the text unchanged.
Value dropdown_value(const ToolOption& option, const std::string& chosen_label);
Value slider_value(double position);
Value checkbox_value(bool ticked);
// Whether a checkbox starts ticked: the current value, else the default, read as a truth value.
bool checkbox_initial(const ToolOption& option, const Value& current);
// A value as the form shows it in a text or number entry.
std::string entry_text(const Value& v);

// ---- files ----
// Trims blanks, then double quotes, then single quotes at both ends.
std::string clean_path_text(const std::string& text);
// "file:" URLs become their decoded path (no leading "/" before a drive letter); other texts stay.
std::string file_url_to_path(const std::string& text);
// Splits drop data into path texts. `tcl_split` is the interpreter's list reading (nullopt when it
// fails or none is given); otherwise braced runs or runs of non-blanks are the items.
std::vector<std::string> parse_drop_data(
    const std::string& data,
    const std::function<std::optional<std::vector<std::string>>(const std::string&)>& tcl_split = {});

// The tool's extensions lower-cased without dots, sorted.
std::vector<std::string> allowed_extensions(const Tool& tool);

struct Judged {
  std::optional<std::filesystem::path> file;  // absolute, links resolved
  std::string reason;                          // why it was skipped
};
Judged judge_path(const std::string& text, const std::vector<std::string>& allowed);

struct Collected {
  std::vector<std::filesystem::path> taken;
  std::vector<std::string> reasons;
};
Collected collect_files(const std::vector<std::string>& texts, const std::vector<std::string>& allowed);

bool takes_several_files(const Tool& tool);
// The new input list after taking files: appended without repeats, replaced, or the first file alone.
std::vector<std::filesystem::path> combine_selection(const std::vector<std::filesystem::path>& current,
                                                     const std::vector<std::filesystem::path>& taken,
                                                     bool several, bool append);
// The "No matching files" message.
std::string no_match_message(const std::vector<std::string>& allowed, const std::vector<std::string>& reasons);
// The log lines after adding: the count, "  + " names, then the skipped ones.
std::vector<std::string> added_log_lines(const Collected& c);
// One line of the file text box: "  name  (N KB)".
std::string file_display_line(const std::filesystem::path& file, unsigned long long size);

// ---- Extract Pages panel ----
std::string selection_preview(const std::string& selection, long long page_count);
std::string page_count_hint(const std::optional<std::filesystem::path>& first_file, long long page_count);
struct QuickRange {
  std::optional<std::string> selection;  // the new Selection text
  std::string warning_title, warning;    // when refused
};
QuickRange quick_range(const std::string& from, const std::string& to, long long page_count);
// Pages of a PDF file, 0 when it cannot be read.
long long pdf_page_count(const std::filesystem::path& file);

// ---- run ----
std::string idle_label(const Tool& tool);
std::string process_status(const Tool& tool);
// "{id}_YYYYMMDD_HHMMSS" in `output_dir`, created here; a name already taken gets "_2", "_3"... so a
// run never writes into an earlier run's folder.
std::filesystem::path claim_run_folder(const std::filesystem::path& output_dir, const std::string& tool_id,
                                       std::chrono::system_clock::time_point when);
// "[HH:MM:SS] message" in local time.
std::string log_line(const std::string& message, std::chrono::system_clock::time_point when);

struct ProgressView {
  double fraction = 0;
  std::string label, colour, detail;
};
ProgressView progress_view(long long current, long long total, const std::string& status, const std::string& detail);
// The log line a progress report adds, or nullopt when it only moves the panel.
std::optional<std::string> progress_log_line(long long current, long long total, const std::string& status,
                                             const std::string& detail);

// The effects of a run in the order the screen must show them. The screen implements each by queuing
// it on the user-interface thread.
class RunReporter {
 public:
  virtual ~RunReporter() = default;
  virtual void started(const std::string& tool_name) = 0;
  virtual void progress(long long current, long long total, const std::string& status, const std::string& detail) = 0;
  virtual void log(const std::string& line) = 0;
  virtual void succeeded(const std::filesystem::path& run_folder) = 0;
  virtual void failed(const std::string& error, const std::string& trace) = 0;
  virtual void finished() = 0;
};

using RunToolFn = std::function<std::vector<std::string>(const std::vector<std::filesystem::path>&,
                                                         const std::filesystem::path&, const std::string&, ToolOptions&)>;

struct RunRequest {
  std::string tool_id, tool_name;
  std::vector<std::filesystem::path> files;
  Value options = Value::object();
  std::filesystem::path run_folder;
};

// The run inputs fixed at Process: the merge list's order and no options for the merge tool, copies of
// the selection and options otherwise.
RunRequest make_run_request(const Tool& tool, const std::vector<std::filesystem::path>& selected,
                            const std::vector<std::filesystem::path>& merge_order, const Value& options,
                            const std::filesystem::path& run_folder);

// Log lines for the split ranges that run past the end of the file: the tool cuts them to the last
// page, and the user must hear which pages each part really holds.
std::vector<std::string> range_clip_notes(const Value& ranges, long long page_count, const std::string& file_name);

// The worker's body: runs the tool and reports every effect in order; never throws.
void run_batch(const RunRequest& request, const RunToolFn& run, RunReporter& reporter);

// At most `n` characters of UTF-8 text, never cutting one in half.
std::string utf8_prefix(const std::string& s, size_t n);

// An error's text and the chain of nested errors as trace lines.
std::string error_trace(const std::exception& e);

}  // namespace vellora::app
