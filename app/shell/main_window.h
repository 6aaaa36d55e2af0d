// The application's main window: header bar, content area with the document shell and the batch
// tool screen, at most one open document workspace, and the exit procedure.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/batch/batch_screen.h"
#include "app/shell/document_shell_ui.h"
#include "app/shell/event_binding.h"
#include "app/workspace/pdf_workspace_ui.h"
#include "widgets/widgets.h"

namespace vellora::app {

// The tools the menus offer whose name, description or category heading holds `text` (trimmed,
// letter case ignored), in menu order; none for a blank text.
std::vector<Tool> tools_matching(const std::string& text);

// A tool's description as true on this system (what converts office files here).
std::string description_here(const Tool& tool);

// "{tagline}  ·  v{version}  ·  {n} tools · Local-first"
std::string home_subtitle();
// The "Open PDF failed" message: the file's name, then what went wrong and what to try.
std::string open_failure_text(const std::filesystem::path& path, const std::string& reason);

class PDFSuiteApp : public BatchHost {
 public:
  PDFSuiteApp();
  ~PDFSuiteApp() override;
  PDFSuiteApp(const PDFSuiteApp&) = delete;
  PDFSuiteApp& operator=(const PDFSuiteApp&) = delete;

  tk::Root& root() { return root_; }
  tk::Token token() const { return alive_.token(); }
  void run();  // the event loop, until the window is destroyed

  void _force_visible();
  void _start_update_checker();
  // The exit procedure; false when the open document refused to close.
  bool destroy();
  bool destroyed() const { return destroyed_; }
  void _set_status(const std::string& text);
  void _open_help();
  void show_home();
  void show_tool(const Tool& tool);
  void _open_pdf_workspace(std::optional<std::filesystem::path> path);
  void _close_workspace(bool keep_frame);
  void _shell_save_as();
  void _shell_close_doc();
  void _show_home_view();
  void _show_back_btn();
  void _hide_back_btn();

  PDFWorkspace* workspace() { return workspace_.get(); }
  DocumentShell& shell() { return *shell_; }
  BatchScreen& batch_screen() { return *batch_; }
  tk::Label& header_sub() { return *header_sub_; }
  tk::Label& badge() { return *badge_; }
  tk::Button& back_btn() { return *back_btn_; }
  bool back_btn_shown() const { return back_shown_; }
  tk::Frame& content() { return *content_; }
  tk::Entry& search_entry() { return *search_; }
  // The header's tool search: the tools the list under the box offers now, and the first one's screen.
  const std::vector<std::string>& search_matches() const { return search_ids_; }
  tk::Widget* search_popup() { return search_popup_.get(); }
  void _on_search_typed();
  void _open_first_search_match();
  void _close_search_popup();

  // BatchHost
  void enter_batch_view(const Tool& tool) override;
  bool close_document_for_batch() override;
  std::filesystem::path output_dir() const override;
  bool drag_and_drop_available() const override { return tkdnd_version_.has_value(); }

 private:
  void build_views();
  bool on_wheel(int state);

  tk::Root root_;
  tk::Liveness alive_;
  bool destroyed_ = false;
  bool back_shown_ = false;
  std::unique_ptr<tk::Frame> header_, title_box_, title_row_, right_box_, content_;
  std::optional<tk::Photo> badge_photo_;
  std::optional<std::string> tkdnd_version_;  // the drag-and-drop extension, when it loaded
  std::unique_ptr<tk::Label> badge_, title_a_, title_b_, header_sub_;
  std::unique_ptr<tk::Entry> search_;
  std::unique_ptr<tk::Toplevel> search_popup_;
  std::vector<std::unique_ptr<tk::Widget>> search_rows_;
  std::vector<std::string> search_ids_;
  std::unique_ptr<tk::Button> help_btn_, back_btn_;
  std::unique_ptr<DocumentShell> shell_;
  std::unique_ptr<BatchScreen> batch_;
  std::unique_ptr<PDFWorkspace> workspace_;
  std::unique_ptr<StoppingCommand> wheel_cmd_;
  std::unique_ptr<tk::Command> close_cmd_;
  std::vector<tk::Timer> timers_;
};

}  // namespace vellora::app
