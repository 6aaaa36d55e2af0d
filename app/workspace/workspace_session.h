// The open document of a workspace and its working file: the temporary folder with "document.pdf",
// replacing and reloading the document, the unsaved flag, Save As and the closing questions. Free of
// Tk: the questions and file choices come through `WorkspacePrompts`.
#pragma once

#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <set>
#include <string>

#include "services/pdf/document.h"
#include "services/tools/tools_registry.h"
#include "services/core/types.h"

namespace vellora::app {

extern const std::set<std::string> BATCH_TOOL_IDS;

struct WorkspacePrompts {
  // true Yes, false No, nothing Cancel.
  std::function<std::optional<bool>(const std::string& title, const std::string& message)> ask_yes_no_cancel;
  std::function<std::optional<std::filesystem::path>(const std::string& initial_name,
                                                     const std::filesystem::path& initial_dir)>
      save_path;
  std::function<void(const std::string& title, const std::string& message)> info;
  std::function<void(const std::string& title, const std::string& message)> error;
};

// Reads a PDF to open it, asking for its password while the file is protected and the given one does
// not open it. `ask` gets the question and answers nothing on Cancel. Returns nothing when the user
// cancelled; otherwise the bytes and the password that opens them (empty for an open file).
struct UnlockedPdf {
  Bytes data;
  std::string password;
};
std::optional<UnlockedPdf> read_pdf_for_opening(
    const std::filesystem::path& path,
    const std::function<std::optional<std::string>(const std::string& title, const std::string& message)>& ask);

class WorkspaceSession {
 public:
  enum class SaveOutcome { Saved, Cancelled, Failed };

  // Opens the PDF and starts writing the working file; on failure to open it or to create the working
  // file removes the temporary folder and throws. The compact save of a freshly opened file runs in
  // the background from a copy of its own, so a long document shows at once; `work_path` waits for it.
  WorkspaceSession(const std::filesystem::path& pdf_path, std::filesystem::path output_dir, WorkspacePrompts prompts,
                   std::string password = "");
  ~WorkspaceSession();
  WorkspaceSession(const WorkspaceSession&) = delete;
  WorkspaceSession& operator=(const WorkspaceSession&) = delete;

  const pdf::Document& doc() const { return doc_; }
  // Changes whenever another document takes the place of `doc`, so views know their pictures are stale.
  unsigned doc_generation() const { return doc_generation_; }
  int page_count() const;
  const std::filesystem::path& source_path() const { return source_path_; }
  const std::string& display_name() const { return display_name_; }
  const std::filesystem::path& work_dir() const { return work_dir_; }
  // The working file, complete: waits for a flush still running in the background.
  std::filesystem::path work_path() const;
  const std::filesystem::path& output_dir() const { return output_dir_; }
  bool dirty() const { return dirty_; }
  bool torn_down() const { return torn_down_; }
  // The password that opens the document (empty when it is not protected). Held in memory only.
  const std::string& password() const { return password_; }

  void flush_working_file();
  // Waits for the background flush; when it failed, writes the working file here and throws what
  // that write throws.
  void finish_working_file() const;
  // Opens the working file as the document; marks dirty. Returns the current page clamped.
  int reload_from_working_file(int current_page);
  // Replaces the document by `data`; flushes; marks dirty. Returns the page to show. `password`, when
  // given, becomes the password that opens the new bytes (empty: they are not protected); the old
  // document and password stay when the bytes do not open.
  int replace_doc_from_bytes(const Bytes& data, std::optional<int> goto_page, int current_page,
                             std::optional<std::string> password = std::nullopt);
  // The name Save As offers.
  std::string save_as_initial_name() const;
  // Save As through the prompts; `status` receives "Saved: {path}" on success.
  SaveOutcome save_as(std::string* status = nullptr);
  // The unsaved-changes question before leaving; true when leaving may go on. A Yes whose save is
  // cancelled or fails keeps the document, as Cancel does.
  bool confirm_leave(const std::string& question);
  // Makes `path` the document (clean); throws when it cannot be opened, keeping the current one.
  void open_other(const std::filesystem::path& path, const std::string& password = "");
  // Closes the document and removes the temporary folder; harmless twice.
  void teardown();

 private:
  std::filesystem::path output_dir_;
  WorkspacePrompts prompts_;
  std::filesystem::path source_path_;
  std::string display_name_;
  std::filesystem::path work_dir_;
  // Opens `data` as the document and writes the working file from a second copy in the background.
  void open_and_flush_in_background(Bytes data);
  void join_background_flush() const noexcept;

  std::string password_;  // opens the document and its working file when the file is protected
  pdf::Document doc_;
  mutable std::future<void> pending_flush_;
  unsigned doc_generation_ = 0;
  bool dirty_ = false;
  bool torn_down_ = false;
};

// Lower-cased, trimmed, aliases resolved ("comments", "sign" -> "sign_annotate", "edit_text" ->
// "annotate", "pages" -> "manage_pages").
std::string normalize_tool_id(const std::string& id);

// What choosing a tool in the shell leads to.
struct RouteOutcome {
  enum Kind { AppliedToDocument, CouldNotRun, Unavailable, OpenPdfFirst, RunBatch } kind;
  std::string status;    // for the status line (empty when none)
  std::string box_text;  // for the "Open a PDF first" box
  const Tool* tool = nullptr;
};
// `apply` is the open workspace's apply_tool_id (empty when no workspace is open).
RouteOutcome route_tool(const std::string& tool_id, bool has_document,
                        const std::function<bool(const std::string&)>& apply);

}  // namespace vellora::app
