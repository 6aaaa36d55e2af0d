/*
 * Keeps one open PDF together with its password, its unsaved flag and a private temporary folder
 * whose document.pdf mirrors it. Opening parses the bytes on the calling thread, then writes the
 * working file in a std::async task that opens its own copy of the document. Every later write or
 * read of that file first joins or finishes the pending task, so only one writer touches it at a
 * time. Replacing the document writes the new version to the working file before the swap.
 * teardown removes the folder once. The free functions ask for a file's password, map tool aliases
 * and route a tool request to its outcome.
 */
#include "app/workspace/workspace_session.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <random>

#include "services/core/text.h"
#include "services/core/files.h"
#include "services/core/types.h"
#include "services/pdf/document.h"

namespace vellora::app {

namespace fs = std::filesystem;

// Built once, when the program's statics are initialised.
const std::set<std::string> BATCH_TOOL_IDS = batch_tool_ids();

namespace {

// Tries up to 100 random names made of 8 characters from the 37 in the string below.
// create_directory returns false when the name already exists, so a collision simply tries another
// name; after 100 failures it throws.
fs::path make_work_dir() {
  std::random_device rd;
  std::mt19937_64 rng(rd());
  const char* digits = "abcdefghijklmnopqrstuvwxyz0123456789_";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = "vrex_ws_";
    for (int i = 0; i < 8; ++i) name += digits[rng() % 37];
    fs::path p = fs::temp_directory_path() / name;
    if (fs::create_directory(p)) return p;
  }
  throw std::runtime_error("Could not create a temporary folder");
}

// Compares the last four characters case-insensitively, so "a.PDF" passes; a name shorter than
// four characters never does.
bool ends_with_pdf(const std::string& s) {
  if (s.size() < 4) return false;
  return text::to_lower_ascii(s.substr(s.size() - 4)) == ".pdf";
}

}  // namespace

WorkspaceSession::WorkspaceSession(const fs::path& pdf_path, fs::path output_dir, WorkspacePrompts prompts,
                                   std::string password)
    : output_dir_(std::move(output_dir)),
      prompts_(std::move(prompts)),
      source_path_(pdf_path),
      display_name_(pdf_path.filename().string()),
      password_(std::move(password)) {
  work_dir_ = make_work_dir();
  // If opening fails, the folder is removed and the session is marked torn down before the
  // exception goes on, so nothing is left behind.
  try {
    open_and_flush_in_background(read_file_bytes(pdf_path));
  } catch (...) {
    doc_.reset();
    std::error_code ec;
    fs::remove_all(work_dir_, ec);
    torn_down_ = true;
    throw;
  }
}

WorkspaceSession::~WorkspaceSession() { teardown(); }

void WorkspaceSession::open_and_flush_in_background(Bytes data) {
  // Parsing comes first, so a damaged file or a wrong password throws before any state changes.
  pdf::Document fresh = pdf::Document::open(data, password_);
  // The previous flush must end first so that two tasks never write document.pdf at once.
  join_background_flush();
  // The working file can be created: a folder or disk that refuses it fails the opening, not later.
  fs::create_directories(work_dir_);
  fs::path target = work_dir_ / "document.pdf";
  {
    std::ofstream probe(target, std::ios::binary | std::ios::trunc);
    if (!probe) throw std::runtime_error("Cannot write the working file " + target.string());
  }
  doc_ = std::move(fresh);
  ++doc_generation_;
  // A document of its own on the worker: MuPDF documents are not shared between threads, and the
  // compact save rewrites the document it saves.
  auto shared = std::make_shared<const Bytes>(std::move(data));
  // The bytes are shared with the task; it opens its own copy, then drops the bytes before saving
  // so they are freed early.
  pending_flush_ = std::async(std::launch::async, [shared, target, password = password_]() mutable {
    pdf::Document copy = pdf::Document::open(*shared, password);
    shared.reset();
    write_file_bytes(target, copy.save());
  });
}

void WorkspaceSession::join_background_flush() const noexcept {
  if (!pending_flush_.valid()) return;
  try {
    pending_flush_.get();
  } catch (...) {
    // The flush's own failure was reported when it ran; here only its end matters.
  }
}

void WorkspaceSession::finish_working_file() const {
  // get() leaves the future invalid, so a second call returns at once.
  if (!pending_flush_.valid()) return;
  try {
    pending_flush_.get();
  } catch (...) {
    // The document on screen opened from the same bytes; write the file from it instead.
    write_file_bytes(work_dir_ / "document.pdf", doc_.save());
  }
}

fs::path WorkspaceSession::work_path() const {
  // Waits for the background write, so the returned path names a complete file.
  finish_working_file();
  return work_dir_ / "document.pdf";
}

int WorkspaceSession::page_count() const { return doc_ ? doc_.page_count() : 0; }

void WorkspaceSession::flush_working_file() {
  // This flush supersedes one still running; that one's outcome no longer matters.
  join_background_flush();
  fs::create_directories(work_dir_);
  write_file_bytes(work_dir_ / "document.pdf", doc_.save());
}

// A reload counts as an unsaved change. The page is clamped to the new count, e.g. page 9 of a
// 5-page result becomes 4.
int WorkspaceSession::reload_from_working_file(int current_page) {
  pdf::Document fresh = pdf::Document::open(read_file_bytes(work_path()), password_);
  doc_ = std::move(fresh);
  ++doc_generation_;
  dirty_ = true;
  int n = page_count();
  return n == 0 ? 0 : std::clamp(current_page, 0, n - 1);
}

int WorkspaceSession::replace_doc_from_bytes(const Bytes& data, std::optional<int> goto_page, int current_page,
                                             std::optional<std::string> password) {
  // The result's own password wins when it has one; unlock passes an empty one, so the new
  // document opens and is kept without a password.
  const std::string& opening = password ? *password : password_;
  pdf::Document fresh = pdf::Document::open(data, opening);
  // The working file must hold the new document before it takes the old one's place: a workspace
  // that cannot write it keeps the document it had.
  join_background_flush();
  fs::create_directories(work_dir_);
  write_file_bytes(work_dir_ / "document.pdf", fresh.save());
  doc_ = std::move(fresh);
  if (password) password_ = *password;
  ++doc_generation_;
  dirty_ = true;
  int n = page_count();
  if (n == 0) return 0;
  // A requested page is clamped to both ends; otherwise the current page is kept, capped at the
  // last page.
  if (goto_page) return std::clamp(*goto_page, 0, n - 1);
  return std::min(current_page, n - 1);
}

std::string WorkspaceSession::save_as_initial_name() const {
  // "report" is offered as "report.pdf"; "a.PDF" is offered as it is.
  return ends_with_pdf(display_name_) ? display_name_ : display_name_ + ".pdf";
}

WorkspaceSession::SaveOutcome WorkspaceSession::save_as(std::string* status) {
  // Without a save prompt this counts as Cancelled. A failed write keeps the unsaved flag and the
  // name as they were.
  auto chosen = prompts_.save_path ? prompts_.save_path(save_as_initial_name(), output_dir_) : std::nullopt;
  if (!chosen) return SaveOutcome::Cancelled;
  try {
    write_file_bytes(*chosen, doc_.save());
  } catch (const std::exception& e) {
    if (prompts_.error) prompts_.error("Save failed", e.what());
    return SaveOutcome::Failed;
  }
  dirty_ = false;
  display_name_ = chosen->filename().string();
  if (status) *status = "Saved: " + chosen->string();
  if (prompts_.info) prompts_.info("Saved", "Document saved:\n" + chosen->string());
  return SaveOutcome::Saved;
}

// Leaving is allowed at once when the document is clean. Otherwise Cancel (or no prompt) keeps it
// open, No leaves without saving, and Yes leaves only if the save succeeds.
bool WorkspaceSession::confirm_leave(const std::string& question) {
  if (!dirty_ || torn_down_) return true;
  auto answer = prompts_.ask_yes_no_cancel ? prompts_.ask_yes_no_cancel("Unsaved changes", question) : std::nullopt;
  if (!answer) return false;
  if (!*answer) return true;
  return save_as() == SaveOutcome::Saved;
}

void WorkspaceSession::open_other(const fs::path& path, const std::string& password) {
  // The new password must already be in place because opening reads password_; it is restored if
  // opening throws. The path, name and flag change only after success.
  std::string previous = std::exchange(password_, password);
  try {
    open_and_flush_in_background(read_file_bytes(path));
  } catch (...) {
    password_ = previous;
    throw;
  }
  source_path_ = path;
  display_name_ = path.filename().string();
  dirty_ = false;
}

// Runs once only. The flush is joined before the folder is removed, so the task is not writing
// into it.
void WorkspaceSession::teardown() {
  if (torn_down_) return;
  torn_down_ = true;
  join_background_flush();
  try {
    doc_.reset();
  } catch (...) {
    // Closing: MuPDF failing to drop a damaged document leaves nothing to do.
  }
  std::error_code ec;
  fs::remove_all(work_dir_, ec);
  dirty_ = false;
}

std::optional<UnlockedPdf> read_pdf_for_opening(
    const fs::path& path,
    const std::function<std::optional<std::string>(const std::string& title, const std::string& message)>& ask) {
  // An unprotected file comes back with an empty password. Otherwise it keeps asking until the
  // password opens the file or the user cancels. Only PasswordRequired is caught, so other errors
  // propagate.
  UnlockedPdf out{read_file_bytes(path), ""};
  if (!pdf::Document::needs_password(out.data)) return out;
  const std::string name = "\u201c" + path.filename().string() + "\u201d";
  std::string question = name + " is protected by a password.\nEnter its password to open it:";
  while (true) {
    std::optional<std::string> answer = ask ? ask("Password required", question) : std::nullopt;
    if (!answer) return std::nullopt;
    try {
      pdf::Document::open(out.data, *answer);
      out.password = *answer;
      return out;
    } catch (const pdf::PasswordRequired&) {
      question = "The password is not correct.\nEnter the password of " + name + " again:";
    }
  }
}

std::string normalize_tool_id(const std::string& id) {
  std::string s = text::to_lower_ascii(text::trim_ascii(id));
  // Maps alias ids to their tool ids after trimming and lowering the id; any other id passes
  // through unchanged.
  if (s == "comments" || s == "sign") return "sign_annotate";
  if (s == "edit_text") return "annotate";
  if (s == "pages") return "manage_pages";
  return s;
}

RouteOutcome route_tool(const std::string& tool_id, bool has_document,
                        const std::function<bool(const std::string&)>& apply) {
  // The UI tool list is read once and cached. If ids repeat, the last match wins.
  const Tool* tool = nullptr;
  static const std::vector<Tool> ui = ui_tools();
  for (const auto& t : ui)
    if (t.id == tool_id) tool = &t;
  // "Uniform Page Size" has a batch handler and options form but no in-place operation.
  bool batch = BATCH_TOOL_IDS.count(tool_id) > 0 || tool_id == "uniform_pages";
  // With a document open, an applied tool ends here. A known tool that is not a batch tool and was
  // not applied cannot run. Anything else falls through to the no-document cases: an unknown id, a
  // tool that needs a PDF first, or a batch run.
  if (has_document) {
    if (apply && apply(tool_id)) return {RouteOutcome::AppliedToDocument, "Tool: " + (tool ? tool->name : tool_id), "", tool};
    if (tool && !batch)
      return {RouteOutcome::CouldNotRun,
              "\u201c" + tool->name + "\u201d is coming to the workspace; it cannot run on the open document yet.", "",
              tool};
  }
  if (!tool) return {RouteOutcome::Unavailable, "Tool unavailable: " + tool_id, "", nullptr};
  if (!batch)
    return {RouteOutcome::OpenPdfFirst, "",
            "Open a PDF, then use \u201c" + tool->name +
                "\u201d from the left panel or menus.\n\nIt will apply to the document already on screen.",
            tool};
  return {RouteOutcome::RunBatch, "", "", tool};
}

}  // namespace vellora::app
