// How a single-document editor saves, free of Tk: the per-editor targets and texts, the order of the
// writes, Save As (also onto the working file itself), Apply & return, and the unsaved-changes
// question. Questions, file choices and boxes come in through `SaveFlowPorts`, so the whole flow is
// tested without a display.
//
// Two rules hold for every editor: a Yes to the unsaved-changes question whose save is cancelled or
// fails keeps the editor open (nothing is given up without a No); and a save whose write of the working
// file fails tells the user and keeps the changes pending, never "Saved" over a stale working file.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "services/core/types.h"

namespace vellora::app {

enum class WriteOrder {
  WorkingThenTarget,        // the working file first, then the output file
  TargetThenWorking,        // the output file first, then the working file
  FolderWorkingTarget,      // the output folder created, the working file, then the output file
};

// The values one editor fills into the contract. Message texts may hold {out} (full path), {name}
// (file name) and {n} (page count).
struct EditorSaveRules {
  std::string mode;          // the workspace mode: "bookmarks", "pages", "edit", "markup"
  std::string editor;        // class name, for messages in tests
  std::string target_suffix; // appended to the stem; stamped targets add "{stamp}.pdf"
  bool stamped = false;      // the target carries the local time of the save
  WriteOrder order = WriteOrder::WorkingThenTarget;
  std::string save_as_title; // empty: the dialog has no title of its own
  std::string save_as_suffix;
  bool save_as_in_output_dir = false;
  std::string question;      // the unsaved-changes question
  bool request_close_closes_document = false;
  bool apply_before_save_as = false;  // toolbar: "Apply & return" before "Save As…"
  std::string save_status, save_box, save_as_status, save_as_box;  // empty: not shown
};

// The four editors' rows: "bookmarks", "pages", "edit", "markup".
const std::vector<EditorSaveRules>& EDITOR_SAVE_RULES();
// Throws std::out_of_range for an unknown mode.
const EditorSaveRules& editor_save_rules(const std::string& mode);

// Local time as "%Y%m%d_%H%M%S".
std::string save_time_stamp(std::chrono::system_clock::time_point when);
// The message with {out}, {name} and {n} filled in.
std::string fill_save_message(const std::string& text, const std::filesystem::path& path, int page_count);
// Whether two paths name the same file once made absolute and normalised (the file need not exist).
bool same_file_path(const std::filesystem::path& a, const std::filesystem::path& b);

struct SaveFlowPorts {
  std::function<void()> prepare;  // the editor's preparation before every write (may throw)
  std::function<Bytes()> bytes;   // the document's bytes (may throw)
  // Writes bytes to a path, creating missing folders; the default is write_file_bytes.
  std::function<void(const std::filesystem::path&, const Bytes&)> write;
  std::function<std::optional<bool>(const std::string& title, const std::string& message)> ask_yes_no_cancel;
  std::function<std::optional<std::filesystem::path>(const std::string& title, const std::string& initial_name,
                                                     const std::filesystem::path& initial_dir)>
      save_path;
  std::function<void(const std::string& title, const std::string& message)> info, warning, error;
  std::function<void(const std::string& text, const std::string& colour)> status;
  std::function<int()> page_count;
};

struct SaveReport {
  enum Outcome { Saved, Cancelled, Failed, WorkingFileStale } outcome = Cancelled;
  std::filesystem::path path;  // the file written (or meant)
  std::string error;
};

inline const std::string STATUS_GREEN = "#27ae60";
inline const std::string STATUS_RED = "#c0392b";
inline const std::string STATUS_ORANGE = "#e67e22";
inline const std::string STATUS_BLUE = "#1565C0";
inline const std::string STATUS_GREY = "gray";

class EditorSaveFlow {
 public:
  // `session_path` set: session mode (hosted by the workspace on its working file).
  EditorSaveFlow(const EditorSaveRules& rules, std::filesystem::path pdf_path, std::filesystem::path output_dir,
                 std::optional<std::filesystem::path> session_path, SaveFlowPorts ports);

  const EditorSaveRules& rules() const { return *rules_; }
  bool session_mode() const { return session_path_.has_value(); }
  const std::optional<std::filesystem::path>& session_path() const { return session_path_; }
  const std::filesystem::path& output_dir() const { return output_dir_; }
  std::string stem() const;
  bool dirty() const { return dirty_; }
  void set_dirty(bool d) { dirty_ = d; }

  // The output file of Save at `now`.
  std::filesystem::path save_target(std::chrono::system_clock::time_point now) const;
  std::string save_as_initial_name() const;

  SaveReport save(std::chrono::system_clock::time_point now = std::chrono::system_clock::now());
  SaveReport save_as();
  // Writes the working file; false after the "Apply failed" box.
  bool apply();
  // The unsaved-changes question before leaving: true when leaving may go on (not dirty, No, or Yes
  // and a save that wrote everything).
  bool confirm_leave();

 private:
  void write_working(const Bytes& data);
  SaveReport finish(SaveReport r, bool save_as);

  const EditorSaveRules* rules_;
  std::filesystem::path pdf_path_, output_dir_;
  std::optional<std::filesystem::path> session_path_;
  SaveFlowPorts ports_;
  bool dirty_ = false;
};

}  // namespace vellora::app
