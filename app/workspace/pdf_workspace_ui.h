// The document workspace: one open PDF shown as a continuous page strip, with its file bar (Home,
// Open…, Save As, title, unsaved mark, page and zoom controls, window controls) and status line.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/editors/document_editor.h"
#include "app/shell/event_binding.h"
#include "app/workspace/busy_runner.h"
#include "app/workspace/page_strip_viewer.h"
#include "app/workspace/workspace_session.h"
#include "widgets/photo.h"
#include "widgets/widgets.h"

namespace vellora::app {

// A Tk widget of any class the themed layer does not wrap (canvas, scroll bars).
class RawWidget : public tk::Widget {
 public:
  RawWidget(const tk::Widget& parent, const std::string& cls, const tk::Words& options) : Widget(parent, cls, options) {}
};

inline const std::string FULL_SCREEN_LABEL = "\u26f6 Full screen";
inline const std::string EXIT_FULL_SCREEN_LABEL = "\u26f6 Exit full screen";

// The main window's title while a document is open.
std::string document_window_title(const std::string& document_name);

class PDFWorkspace : public tk::Frame {
 public:
  PDFWorkspace(const tk::Widget& master, const std::filesystem::path& pdf_path, std::filesystem::path output_dir,
               std::function<void()> on_close, std::function<void(const std::string&)> status_cb = {},
               bool hide_tool_ribbon = false, std::string password = "");
  ~PDFWorkspace() override;

  bool request_close();
  bool apply_tool_id(const std::string& tool_id);
  void _save_as();
  void _close();
  void _open_other();
  void _minimize_window();
  void _toggle_fullscreen();
  void _exit_fullscreen();
  void _show_viewer();
  // Editor modes: enter one by its mode name ("pages", "bookmarks", "edit", "markup"); leave the
  // active one through its own back action (false when its editor stayed open).
  void _enter_mode(const std::string& mode);
  void _return_from_mode();
  bool _leave_mode();
  DocumentEditor* editor() { return sub_.get(); }
  // Page operations (each asks its questions, then runs on the worker port).
  void _ocr_page();
  void _ocr_all();
  void _rotate_90();
  void _delete_page();
  void _insert_blank();
  void _insert_pdf();
  void _page_numbers();
  void _watermark();
  void _crop();
  void _redact();
  void _protect();
  void _unlock();
  bool _run_busy(const std::string& title, std::function<OperationWork()> prepare,
                 std::function<void(const OperationResult&)> complete = {}, bool indeterminate = false,
                 bool note_in_end_status = false);
  void _set_progress(double fraction, const std::string& detail = "");
  void _hide_progress();
  bool busy() const { return runner_ && runner_->busy(); }
  // Refuses an action while an operation runs: true (after a status message) when refused.
  bool refuse_while_busy(const std::string& action);
  tk::Frame& ribbon() { return *ribbon_; }
  tk::Button* ribbon_button(const std::string& text);
  tk::ProgressBar& progress_bar() { return *progress_; }
  tk::Label& progress_label() { return *progress_lbl_; }
  bool progress_shown() const { return progress_shown_; }
  void _flush_working_file();
  void _reload_from_working_file();
  void _replace_doc_from_bytes(const Bytes& data, const std::string& note = "", std::optional<int> goto_page = {});
  void _status(const std::string& text);
  // Writes the status line only (for texts that come from the window around the workspace).
  void show_status(const std::string& text);
  void _update_dirty();
  int _page_count() const;

  // Viewer.
  void _load_page(int index);
  void _prev_page();
  void _next_page();
  void _zoom_by(double delta, bool capture_focus = true);
  void _zoom_fit();
  void _zoom_actual();
  // Wheel handlers answer true when the event stops here.
  bool _on_wheel_maybe_zoom(int delta, int button, int state);
  bool _on_ctrl_wheel(int delta, int button);
  void _schedule_render();
  void _render_page();
  void _capture_zoom_focus(bool toward_mouse = false);
  std::pair<int, int> _viewport_size();
  void _sync_page_from_scroll();

  const pdf::Document& doc() const { return session_->doc(); }
  WorkspaceSession& session() { return *session_; }
  int current_page() const { return current_page_; }
  double zoom() const { return zoom_; }
  bool dirty() const { return session_->dirty(); }
  const std::string& mode() const { return mode_; }
  bool _fullscreen = false;
  tk::Button& fs_btn() { return *fs_btn_; }
  tk::Label& page_lbl() { return *page_lbl_; }
  tk::Label& zoom_lbl() { return *zoom_lbl_; }
  tk::Label& title_lbl() { return *title_lbl_; }
  tk::Label& dirty_lbl() { return *dirty_lbl_; }
  tk::Label& status_lbl() { return *status_lbl_; }
  RawWidget& canvas() { return *canvas_; }
  RawWidget& vbar() { return *vbar_; }
  // Pages whose raster is on the canvas now (absolute indexes).
  std::vector<int> rasterised_pages() const;
  int layout_start() const { return layout_start_; }
  const std::vector<PageRect>& layout() const { return layout_; }

 private:
  void build();
  void bind_input();
  void fit_bar();
  void build_ribbon();
  void flow_ribbon();
  // Drops editors that closed themselves once the event loop is idle (never inside their callbacks).
  void retire_editor();
  // The bytes the services get (decrypted when the document is protected) and the wrapper that
  // protects a result again with the session's password.
  OperationWork protected_work(std::function<OperationResult(const Bytes&, const ProgressPost&)> fn);
  // The document's name in the file bar and the window title.
  void show_document_name();
  // Rasters for the pages near the view; `visible_first` draws the pages in view now and their
  // neighbours a moment later, so the page the user looks at is not kept waiting for them.
  void rasterise_visible(bool visible_first = false);
  // Puts the raster of page `index` on the canvas at its place in the layout.
  void place_raster(int index, const tk::Photo& photo);
  void on_configure();
  std::string toplevel() const;

  std::function<void()> on_close_;
  std::function<void(const std::string&)> status_cb_;
  bool hide_tool_ribbon_;
  std::unique_ptr<WorkspaceSession> session_;
  int current_page_ = 0;
  std::string mode_ = "view";
  std::optional<std::string> pre_fs_geometry_;

  // Viewer state.
  double zoom_ = 1.0, fit_scale_ = 1.0, scale_ = 1.0;
  double shown_zoom_ = 1.0;  // the factor the status line last described
  bool actual_pending_ = false;
  std::vector<PageRect> layout_;
  int layout_start_ = 0;
  std::map<int, tk::Photo> photos_;  // rasterised pages by page index, all made at photos_scale_
  double photos_scale_ = 0;
  unsigned photos_generation_ = 0;
  double content_w_ = 1.0, content_h_ = 1.0;
  std::optional<std::pair<double, double>> zoom_page_frac_, zoom_viewport_pt_;
  std::pair<int, int> last_canvas_size_{0, 0};
  tk::Timer render_job_, sync_job_, raster_job_;
  std::vector<tk::Timer> fit_jobs_;

  std::unique_ptr<BusyRunner> runner_;
  std::unique_ptr<DocumentEditor> sub_;
  std::vector<std::unique_ptr<DocumentEditor>> retired_;
  bool progress_shown_ = false;
  std::unique_ptr<tk::Frame> bar_, file_group_, nav_group_, ribbon_, host_, viewer_, bottom_;
  std::vector<std::unique_ptr<tk::Widget>> ribbon_widgets_;
  std::vector<std::pair<std::string, tk::Button*>> ribbon_buttons_;
  std::vector<tk::Frame*> ribbon_groups_;
  std::vector<std::pair<int, int>> ribbon_cells_;
  std::vector<std::unique_ptr<tk::Frame>> ribbon_rows_;  // one frame per row, so rows do not share columns
  std::unique_ptr<tk::Label> progress_lbl_;
  std::unique_ptr<tk::ProgressBar> progress_;
  std::unique_ptr<tk::Button> home_btn_, open_btn_, save_btn_, prev_btn_, next_btn_, minus_btn_, plus_btn_, fit_btn_,
      actual_btn_, fs_btn_, min_btn_;
  std::unique_ptr<tk::Label> title_lbl_, dirty_lbl_, page_lbl_, zoom_lbl_, status_lbl_;
  std::unique_ptr<RawWidget> canvas_, vbar_, hbar_;
  std::unique_ptr<tk::Command> yscroll_cmd_;
  std::vector<std::unique_ptr<StoppingCommand>> stoppers_;
  std::vector<tk::Timer> later_;
};

}  // namespace vellora::app
