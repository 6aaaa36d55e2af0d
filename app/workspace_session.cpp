/*
 * Holds one open PDF with a private temporary folder and a working copy written there, and tracks
 * whether the document has unsaved changes. The constructor creates the folder and writes the
 * first working copy; replace, reload and open swap the document and rewrite that copy; `save_as`
 * and `confirm_leave` use the `WorkspacePrompts` callbacks for the questions and the file choice.
 * `teardown` runs once, also from the destructor, and deletes the folder. Tool routing is
 * separate: it maps a tool id to an outcome from the tool list and the batch set.
 */
#include "app/workspace_session.h"

#include <algorithm>
#include <cctype>
#include <random>

#include "services/base.h"

namespace vellora::app {

namespace fs = std::filesystem;

// Tool ids that `route_tool` treats as batch jobs: they end in RunBatch instead of CouldNotRun or
// OpenPdfFirst.
const std::set<std::string> BATCH_TOOL_IDS = {
    "merge",       "split",       "repair",       "compare",     "compress",     "summarize",
    "translate",   "ppt_to_pdf",  "html_to_pdf",  "pdf_to_pdfa", "pdf_to_word",  "word_to_pdf",
    "excel_to_pdf", "image_to_pdf", "pdf_to_image", "extract_pages"};

namespace {

fs::path make_work_dir() {
  std::random_device rd;
  std::mt19937_64 rng(rd());
  const char* digits = "abcdefghijklmnopqrstuvwxyz0123456789_";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = "vrex_ws_";
    // The 37 characters are indexed by `rng() % 37`, giving 8 random characters after the prefix.
    for (int i = 0; i < 8; ++i) name += digits[rng() % 37];
    fs::path p = fs::temp_directory_path() / name;
    // `create_directory` returns false when the folder already exists, so a name collision just
    // tries another name, up to 100 times.
    if (fs::create_directory(p)) return p;
  }
  throw std::runtime_error("Could not create a temporary folder");
}

bool ends_with_pdf(const std::string& s) {
  if (s.size() < 4) return false;
  std::string tail = s.substr(s.size() - 4);
  // Case-insensitive, so "Brief.PDF" counts, and names shorter than four characters never do.
  std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return std::tolower(c); });
  return tail == ".pdf";
}

}  // namespace

WorkspaceSession::WorkspaceSession(const fs::path& pdf_path, fs::path output_dir, WorkspacePrompts prompts)
    : output_dir_(std::move(output_dir)),
      prompts_(std::move(prompts)),
      source_path_(pdf_path),
      display_name_(pdf_path.filename().string()) {
  work_dir_ = make_work_dir();
  try {
    doc_ = open_pdf(read_file_bytes(pdf_path));
    flush_working_file();
  } catch (...) {
    doc_.reset();
    std::error_code ec;
    fs::remove_all(work_dir_, ec);
    torn_down_ = true;
    throw;
  }
}

WorkspaceSession::~WorkspaceSession() { teardown(); }

int WorkspaceSession::page_count() const { return doc_ ? doc_.page_count() : 0; }

void WorkspaceSession::flush_working_file() {
  fs::create_directories(work_dir_);
  write_pdf_file(work_path(), save_pdf(doc_, true));
}

int WorkspaceSession::reload_from_working_file(int current_page) {
  // Opening into a local first means a failed open throws before `doc_` changes.
  fz::Doc fresh = open_pdf(read_file_bytes(work_path()));
  doc_ = std::move(fresh);
  dirty_ = true;
  int n = page_count();
  // `std::clamp` needs lo <= hi, so an empty document returns 0. With 5 pages, page 7 becomes 4.
  return n == 0 ? 0 : std::clamp(current_page, 0, n - 1);
}

int WorkspaceSession::replace_doc_from_bytes(const Bytes& data, std::optional<int> goto_page, int current_page) {
  fz::Doc fresh = open_pdf(data);
  doc_ = std::move(fresh);
  flush_working_file();
  dirty_ = true;
  int n = page_count();
  if (n == 0) return 0;
  if (goto_page) return std::clamp(*goto_page, 0, n - 1);
  // Only capped from above: with 3 pages, `goto_page` 9 gives 2, and without it current page 5
  // gives 2.
  return std::min(current_page, n - 1);
}

std::string WorkspaceSession::save_as_initial_name() const {
  return ends_with_pdf(display_name_) ? display_name_ : display_name_ + ".pdf";
}

WorkspaceSession::SaveOutcome WorkspaceSession::save_as(std::string* status) {
  // A missing `save_path` callback counts as Cancel.
  auto chosen = prompts_.save_path ? prompts_.save_path(save_as_initial_name(), output_dir_) : std::nullopt;
  if (!chosen) return SaveOutcome::Cancelled;
  try {
    write_pdf_file(*chosen, save_pdf(doc_, true));
  } catch (const std::exception& e) {
    if (prompts_.error) prompts_.error("Save failed", e.what());
    return SaveOutcome::Failed;
  }
  // The document counts as saved only after the write succeeded. `source_path_` keeps the opened
  // file; only the shown name follows the new file.
  dirty_ = false;
  display_name_ = chosen->filename().string();
  if (status) *status = "Saved: " + chosen->string();
  if (prompts_.info) prompts_.info("Saved", "Document saved:\n" + chosen->string());
  return SaveOutcome::Saved;
}

bool WorkspaceSession::confirm_leave(const std::string& question) {
  if (!dirty_ || torn_down_) return true;
  // With no question callback the answer is Cancel, so leaving is refused.
  auto answer = prompts_.ask_yes_no_cancel ? prompts_.ask_yes_no_cancel("Unsaved changes", question) : std::nullopt;
  if (!answer) return false;
  if (!*answer) return true;
  return save_as() == SaveOutcome::Saved;
}

void WorkspaceSession::open_other(const fs::path& path) {
  fz::Doc fresh = open_pdf(read_file_bytes(path));
  doc_ = std::move(fresh);
  source_path_ = path;
  display_name_ = path.filename().string();
  dirty_ = false;
  flush_working_file();
}

void WorkspaceSession::teardown() {
  if (torn_down_) return;
  // The flag is set first, so a second call, or the destructor after an explicit call, returns at
  // once.
  torn_down_ = true;
  try {
    doc_.reset();
  } catch (...) {
  }
  std::error_code ec;
  // The error_code overload reports failure instead of throwing, which keeps the destructor from
  // throwing.
  fs::remove_all(work_dir_, ec);
  dirty_ = false;
}

std::string normalize_tool_id(const std::string& id) {
  std::string s = id;
  auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
  while (!s.empty() && blank(s.back())) s.pop_back();
  size_t start = 0;
  while (start < s.size() && blank(s[start])) ++start;
  s = s.substr(start);
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  // For example "  Sign " becomes "sign", then "sign_annotate".
  if (s == "comments" || s == "sign") return "sign_annotate";
  if (s == "edit_text") return "annotate";
  if (s == "pages") return "manage_pages";
  return s;
}

RouteOutcome route_tool(const std::string& tool_id, bool has_document,
                        const std::function<bool(const std::string&)>& apply) {
  const Tool* tool = nullptr;
  static const std::vector<Tool> ui = ui_tools();
  for (const auto& t : ui)
    if (t.id == tool_id) tool = &t;
  // "Uniform Page Size" has a batch handler and options form but no in-place operation.
  bool batch = BATCH_TOOL_IDS.count(tool_id) > 0 || tool_id == "uniform_pages";
  if (has_document) {
    // With a document open, the open workspace gets the first try. A known tool that is not a
    // batch tool and fails there stops at CouldNotRun, while unknown and batch tools fall through
    // to the checks below.
    if (apply && apply(tool_id)) return {RouteOutcome::AppliedToDocument, "Tool: " + (tool ? tool->name : tool_id), "", tool};
    if (tool && !batch)
      return {RouteOutcome::CouldNotRun, "Could not run \u201c" + tool->name + "\u201d on the open document.", "", tool};
  }
  if (!tool) return {RouteOutcome::Unavailable, "Tool unavailable: " + tool_id, "", nullptr};
  if (!batch)
    return {RouteOutcome::OpenPdfFirst, "",
            "Open a PDF, then use \u201c" + tool->name +
                "\u201d from the left panel or menus.\n\nIt will apply to the document already on screen.",
            tool};
  // A batch tool reaches here with no document open, or with a document open when `apply` declined
  // it.
  return {RouteOutcome::RunBatch, "", "", tool};
}

}  // namespace vellora::app
