// The batch tool screen: input files from the file dialog or dropped from the desktop, the options form
// built from the tool's catalogue entry, the Extract Pages panel, and the Process action that runs the
// tool on a worker thread with its progress panel and log.
//
// A run belongs to the tool screen it was started from. When the user opens another tool while it is
// still going, its later lines, progress and status stay in the run's own log (`RunLog`) and never
// reach the new tool's screen; its closing "Done" or "Error" box still appears.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/batch/batch_logic.h"
#include "app/batch/batch_screen.h"
#include "app/batch/merge_list_ui.h"

namespace vellora::app {

// The lines of one run, whether or not they reached the screen.
struct RunLog {
  std::mutex m;
  std::vector<std::string> lines;
  bool finished = false;
  bool abandoned = false;  // the window closed while it ran: what it leaves is removed
};

class BatchToolScreen : public BatchScreen {
 public:
  BatchToolScreen(const tk::Widget& content, BatchHost& host, RunToolFn run = {});
  ~BatchToolScreen() override;

  tk::Frame& frame() override { return *frame_; }
  void show_tool(const Tool& tool) override;
  void hide() override;
  bool busy() const override { return busy_; }
  const Tool* current_tool() const override { return current_tool_ ? &*current_tool_ : nullptr; }
  void set_status(const std::string& text) override;
  void log(const std::string& line) override;

  // The screen's actions.
  void pick_files();
  void clear_files();
  void add_files(const std::vector<std::string>& texts, bool append = true);
  void drop(const std::string& data);  // a drop event's data
  void process();
  void open_output();
  // The window is closing during a run: the run's folder goes now, and again if the run still
  // writes into it before the program ends.
  void abandon_run() override;
  void apply_quick_range();
  void sync_page_selection();

  const std::vector<std::filesystem::path>& selected_files() const { return selected_files_; }
  const Value& option_values() const { return option_values_; }
  long long pdf_page_count() const { return pdf_page_count_; }
  std::shared_ptr<RunLog> last_run_log() const { return last_run_; }
  bool drag_and_drop_ready() const { return dnd_targets_ > 0; }

  // Widgets, for the window tests.
  tk::Button& process_button() { return *process_btn_; }
  tk::Button& select_button() { return *select_btn_; }
  tk::Button& open_output_button() { return *open_btn_; }
  tk::Label& status_label() { return *status_label_; }
  tk::Label& file_label() { return *file_label_; }
  tk::Label& drop_hint() { return *drop_hint_; }
  tk::TextBox& file_box() { return *file_box_; }
  tk::TextBox& log_box() { return *log_box_; }
  ReorderableFileList& merge_list() { return *merge_list_; }
  tk::Label& progress_label() { return *progress_label_; }
  tk::Label& progress_detail() { return *progress_detail_; }
  tk::ProgressBar& progress_bar() { return *progress_bar_; }
  tk::Frame& progress_panel() { return *progress_panel_; }
  tk::Frame& options_frame() { return *options_; }
  tk::Entry* from_entry() { return from_entry_.get(); }
  tk::Entry* to_entry() { return to_entry_.get(); }
  tk::Entry* selection_entry() { return selection_entry_.get(); }
  tk::Label* preview_label() { return preview_label_.get(); }
  tk::Label* page_count_label() { return count_hint_.get(); }
  std::string log_text() const;

 private:
  class Reporter;
  void build();
  void setup_drag_drop();
  void release_drop_bindings() noexcept;
  void configure_tool_ui();
  void build_options();
  void clear_form();
  void build_page_select_options();
  void update_page_count_ui();
  void refresh_file_display();
  // The count above the list and the status line's hint, from the files now selected.
  void show_file_count();
  void show_progress(bool show = true);
  void update_progress(long long current, long long total, const std::string& status, const std::string& detail);
  void set_hint(const std::string& text, const std::string& colour);
  void ready_hint();
  void clear_log();

  BatchHost& host_;
  RunToolFn run_;
  tk::Liveness alive_;

  std::optional<Tool> current_tool_;
  std::vector<std::filesystem::path> selected_files_;
  Value option_values_ = Value::object();
  bool busy_ = false;
  long long pdf_page_count_ = 0;
  unsigned long long generation_ = 0;  // which tool screen is on: bumped by every show_tool
  std::shared_ptr<RunLog> last_run_;
  std::filesystem::path last_run_folder_;
  int dnd_targets_ = 0;

  std::unique_ptr<tk::Frame> frame_, left_, right_, files_panel_, buttons_row_, options_, progress_panel_;
  std::unique_ptr<tk::Button> select_btn_, clear_btn_, process_btn_, open_btn_;
  std::unique_ptr<tk::Label> file_label_, drop_hint_, options_heading_, log_heading_, status_label_;
  std::unique_ptr<tk::TextBox> file_box_, log_box_;
  std::unique_ptr<ReorderableFileList> merge_list_;
  std::unique_ptr<tk::Label> progress_label_, progress_detail_;
  std::unique_ptr<tk::ProgressBar> progress_bar_;
  bool progress_shown_ = false;

  std::vector<std::unique_ptr<tk::Widget>> form_;  // the options form's widgets, parents first
  std::unique_ptr<tk::Entry> from_entry_, to_entry_, selection_entry_;
  std::unique_ptr<tk::Label> preview_label_, count_hint_;
  std::vector<std::unique_ptr<tk::Command>> dnd_commands_;
  // The toplevel's drop bindings this screen set, with their scripts, to take back when it goes.
  std::string dnd_top_;
  std::vector<std::pair<std::string, std::string>> dnd_top_scripts_;
  tk::Timer dnd_timer_;
};

std::unique_ptr<BatchToolScreen> make_batch_tool_screen(const tk::Widget& content, BatchHost& host, RunToolFn run = {});

}  // namespace vellora::app
