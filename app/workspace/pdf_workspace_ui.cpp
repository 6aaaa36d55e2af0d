/*
 * Shows a PDF as a scrolling strip of pages inside a Tk frame, with a toolbar, a ribbon of tools
 * and a status line, and swaps the strip for an editor while an editor mode is active. Document
 * state, saving and prompts belong to a WorkspaceSession, and long tasks go through a BusyRunner
 * that reports back through the status and progress callbacks wired up in the constructor.
 * Navigation and zoom set current_page_, zoom_ and an optional zoom focus, then _schedule_render
 * debounces a call to _render_page. _render_page lays out a window of pages, draws their frames
 * and scrolls to the focus, and rasterise_visible then fills in page rasters (photos_) as the view
 * moves. Rendering and scroll sync run only while mode_ is "view", and most timers and callbacks
 * carry token() so they can check that the workspace is still alive.
 */
#include "app/workspace/pdf_workspace_ui.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "app/editors/editor_modes.h"
#include "services/desktop/product_brand.h"
#include "services/desktop/ui_theme.h"
#include "widgets/dialogs.h"

namespace vellora::app {

namespace fs = std::filesystem;

// Joins the document name, a spaced em dash and APP_NAME; show_document_name passes this to the
// window title with the full name, never the shortened one.
std::string document_window_title(const std::string& document_name) {
  return document_name + " \u2014 " + APP_NAME;
}

namespace {

// Unpacks one page's size into a (width, height) pair for the fit, layout and zoom arithmetic
// below.
std::pair<double, double> page_size_pt(const pdf::Document& doc, int i) {
  pdf::PageSize s = doc.page_size(i);
  return {s.width, s.height};
}

// Turns a Tk event field into an int by parsing it as a double and rounding: "-120" gives -120 and
// "2.6" gives 3. Text that std::stod rejects, such as an empty or non-numeric field, or a value
// out of range, returns fallback instead of throwing.
int to_int(const std::string& s, int fallback = 0) {
  try {
    return static_cast<int>(std::lround(std::stod(s)));
  } catch (...) {
    return fallback;
  }
}

}  // namespace

// The order of the steps matters. session_ must exist before build(), because build reads
// display_name and fit_bar uses it. build() must run before _load_page(0), because that sets
// page_lbl_ and schedules a render on canvas_.
PDFWorkspace::PDFWorkspace(const tk::Widget& master, const fs::path& pdf_path, fs::path output_dir,
                           std::function<void()> on_close, std::function<void(const std::string&)> status_cb,
                           bool hide_tool_ribbon, std::string password)
    : tk::Frame(master, tk::FrameStyle{}),
      on_close_(std::move(on_close)),
      status_cb_(status_cb ? std::move(status_cb) : [](const std::string&) {}),
      hide_tool_ribbon_(hide_tool_ribbon) {
  // The session's questions and messages open dialogs parented on this frame, so they stay over
  // the workspace window.
  WorkspacePrompts prompts;
  prompts.ask_yes_no_cancel = [this](const std::string& t, const std::string& m) {
    return tk::dialogs().ask_yes_no_cancel(*this, t, m);
  };
  prompts.save_path = [this](const std::string& name, const fs::path& dir) {
    return tk::dialogs().save_file(*this, "Save PDF as", {{"PDF", {"*.pdf"}}}, name, ".pdf", dir);
  };
  prompts.info = [this](const std::string& t, const std::string& m) { tk::dialogs().info(*this, t, m); };
  prompts.error = [this](const std::string& t, const std::string& m) { tk::dialogs().error(*this, t, m); };
  session_ = std::make_unique<WorkspaceSession>(pdf_path, std::move(output_dir), std::move(prompts), std::move(password));
  BusyPorts ports;
  ports.status = [this](const std::string& t) { _status(t); };
  ports.set_progress = [this](double f, const std::string& d) { _set_progress(f, d); };
  ports.hide_progress = [this] { _hide_progress(); };
  ports.info = [this](const std::string& t, const std::string& m) { tk::dialogs().info(*this, t, m); };
  ports.error = [this](const std::string& t, const std::string& m) { tk::dialogs().error(*this, t, m); };
  // Flushes only pending idle redraws, so the busy runner can show progress without handling user
  // input mid-task.
  ports.let_draw = [] { tk::Interp::get().try_call({"update", "idletasks"}); };
  runner_ = std::make_unique<BusyRunner>(std::move(ports), token());
  build();
  show_document_name();
  // The ribbon is built and gridded in build() and removed here. Every later regrid checks
  // hide_tool_ribbon_, so the ribbon stays hidden.
  if (hide_tool_ribbon_) tk::Interp::get().try_call({"grid", "remove", ribbon_->path()});
  _load_page(0);
  // The window's final size can arrive over several layout passes, so the view is fitted again at
  // 80, 200, 450 and 800 ms. The timers are kept in fit_jobs_ and carry token().
  for (int ms : {80, 200, 450, 800}) fit_jobs_.emplace_back(ms, token(), [this] { _zoom_fit(); });
  _status("Fit to view · Scroll pages · Ctrl+scroll zoom · menus / left panel for tools");
}

// alive_ is ended first, then the active editor and any retired editors are destroyed, and the
// session is torn down last if it was created.
PDFWorkspace::~PDFWorkspace() {
  alive_.end();
  sub_.reset();
  retired_.clear();
  if (session_) session_->teardown();
}

void PDFWorkspace::build() {
  const Theme& th = get_theme();
  tk::Interp& in = tk::Interp::get();
  // Grid rows are 0 for the toolbar, 1 for the ribbon, 2 for the document or editor host and 3 for
  // the status area. Only row 2 gets weight, so only the document area grows with the window.
  grid({"-row", 0, "-column", 0, "-sticky", "nsew"});
  in.call({"grid", "columnconfigure", path(), 0, "-weight", 1});
  in.call({"grid", "rowconfigure", path(), 2, "-weight", 1});

  bar_ = std::make_unique<tk::Frame>(*this, tk::FrameStyle{th.bg_elevated});
  bar_->grid({"-row", 0, "-column", 0, "-sticky", "ew"});
  // Two groups: the file (buttons, name, unsaved mark) and the page and zoom controls. The controls
  // move to a second row when a narrow window would leave the name no room (see fit_bar).
  file_group_ = std::make_unique<tk::Frame>(*bar_, tk::FrameStyle{th.bg_elevated});
  nav_group_ = std::make_unique<tk::Frame>(*bar_, tk::FrameStyle{th.bg_elevated});
  in.call({"grid", "columnconfigure", bar_->path(), 0, "-weight", 1});
  file_group_->grid({"-row", 0, "-column", 0, "-sticky", "ew"});
  nav_group_->grid({"-row", 0, "-column", 1, "-sticky", "e"});
  // Every toolbar button is 30 px high. Passing a background colour also sets white text and a
  // darkened hover colour, and an empty bg keeps the theme's look.
  auto btn = [&](tk::Frame& parent, const std::string& text, std::function<void()> fn, int w, std::string bg = "") {
    tk::ButtonStyle s;
    s.width = w;
    s.height = 30;
    if (!bg.empty()) {
      s.bg = bg;
      s.hover = darken_hex(bg);
      s.fg = "#ffffff";
    }
    auto b = std::make_unique<tk::Button>(parent, text, std::move(fn), s);
    return b;
  };
  tk::Frame& file = *file_group_;
  tk::Frame& nav = *nav_group_;
  home_btn_ = btn(file, "← Home", [this] { _close(); }, 90, "#7f8c8d");
  open_btn_ = btn(file, "Open…", [this] { _open_other(); }, 70);
  save_btn_ = btn(file, "💾 Save As…", [this] { _save_as(); }, 100, "#27ae60");
  for (auto* b : {home_btn_.get(), open_btn_.get(), save_btn_.get()}) b->pack({"-side", "left", "-padx", 3, "-pady", 6});
  tk::TextStyle title_style;
  title_style.size = 13;
  title_style.bold = true;
  title_lbl_ = std::make_unique<tk::Label>(file, "  " + session_->display_name(), title_style);
  title_lbl_->pack({"-side", "left", "-padx", 4});
  tk::TextStyle mark_style;
  mark_style.fg = "#e67e22";
  mark_style.bold = true;
  dirty_lbl_ = std::make_unique<tk::Label>(file, "", mark_style);
  dirty_lbl_->configure({"-width", 10});
  dirty_lbl_->pack({"-side", "left"});

  // The navigation widgets are packed with -side right in list order, so the first one packed sits
  // rightmost. On screen they read, from left to right: ◀, page, ▶, −, zoom, +, Fit, 100%, full
  // screen, Min.
  min_btn_ = btn(nav, "— Min", [this] { _minimize_window(); }, 56);
  fs_btn_ = btn(nav, FULL_SCREEN_LABEL, [this] { _toggle_fullscreen(); }, 140);
  actual_btn_ = btn(nav, "100%", [this] { _zoom_actual(); }, 44);
  fit_btn_ = btn(nav, "Fit", [this] { _zoom_fit(); }, 40);
  plus_btn_ = btn(nav, "+", [this] { _zoom_by(ZOOM_STEP); }, 32);
  tk::TextStyle nav_style;
  nav_style.anchor = "center";
  nav_style.justify = "center";
  zoom_lbl_ = std::make_unique<tk::Label>(nav, "Fit", nav_style);
  zoom_lbl_->configure({"-width", 6});
  minus_btn_ = btn(nav, "−", [this] { _zoom_by(-ZOOM_STEP); }, 32);
  next_btn_ = btn(nav, "▶", [this] { _next_page(); }, 36);
  page_lbl_ = std::make_unique<tk::Label>(nav, "1 / 1", nav_style);
  page_lbl_->configure({"-width", 10});
  prev_btn_ = btn(nav, "◀", [this] { _prev_page(); }, 36);
  for (tk::Widget* w : std::initializer_list<tk::Widget*>{min_btn_.get(), fs_btn_.get(), actual_btn_.get(),
                                                          fit_btn_.get(), plus_btn_.get(), zoom_lbl_.get(),
                                                          minus_btn_.get(), next_btn_.get(), page_lbl_.get(),
                                                          prev_btn_.get()})
    w->pack({"-side", "right", "-padx", 2, "-pady", 6});
  // Every resize of the bar shortens the name again and may move the navigation group to its own
  // row.
  bar_->bind("<Configure>", [this](const auto&) { fit_bar(); });

  ribbon_ = std::make_unique<tk::Frame>(*this, tk::FrameStyle{th.bg_card});
  ribbon_->grid({"-row", 1, "-column", 0, "-sticky", "ew"});
  build_ribbon();

  host_ = std::make_unique<tk::Frame>(*this, tk::FrameStyle{});
  host_->grid({"-row", 2, "-column", 0, "-sticky", "nsew"});
  in.call({"grid", "columnconfigure", host_->path(), 0, "-weight", 1});
  in.call({"grid", "rowconfigure", host_->path(), 0, "-weight", 1});
  viewer_ = std::make_unique<tk::Frame>(*host_, tk::FrameStyle{});
  viewer_->grid({"-row", 0, "-column", 0, "-sticky", "nsew"});
  in.call({"grid", "columnconfigure", viewer_->path(), 0, "-weight", 1});
  in.call({"grid", "rowconfigure", viewer_->path(), 0, "-weight", 1});
  // A raw Tk canvas draws the page strip. The fleur cursor hints that dragging pans the view, as
  // bound in bind_input.
  canvas_ = std::make_unique<RawWidget>(*viewer_, "canvas",
                                        tk::Words{"-background", "#1e1e1e", "-highlightthickness", 0, "-cursor",
                                                  "fleur", "-width", 200, "-height", 200});
  // Each scroll bar calls the canvas's yview or xview directly, so dragging a bar moves the canvas
  // without going through this class.
  vbar_ = std::make_unique<RawWidget>(*viewer_, "scrollbar",
                                      tk::Words{"-orient", "vertical", "-command",
                                                std::vector<std::string>{canvas_->path(), "yview"}});
  hbar_ = std::make_unique<RawWidget>(*viewer_, "scrollbar",
                                      tk::Words{"-orient", "horizontal", "-command",
                                                std::vector<std::string>{canvas_->path(), "xview"}});
  // The vertical view moves the scroll bar and brings newly visible pages' rasters in.
  yscroll_cmd_ = std::make_unique<tk::Command>([this, t = token()](const std::vector<std::string>& a) {
    // Tk passes the first and last visible fractions. Calls with fewer arguments are ignored, as
    // are calls made after the workspace's token has expired.
    if (t.expired() || a.size() < 2) return;
    tk::Interp::get().try_call({vbar_->path(), "set", a[0], a[1]});
    // Whatever moved the view (wheel, drag, scroll bar), the page indicator follows it.
    sync_job_ = tk::Timer(40, token(), [this] { _sync_page_from_scroll(); });
    // This pass runs without visible_first, so it loads every wanted page that scrolled into the
    // neighbourhood in one go.
    raster_job_ = tk::Timer(30, token(), [this] { rasterise_visible(); });
  });
  // Vertical view changes go through yscroll_cmd_ for page sync and rasterising, while horizontal
  // ones only update the horizontal bar.
  canvas_->configure({"-yscrollcommand", yscroll_cmd_->script(),
                      "-xscrollcommand", std::vector<std::string>{hbar_->path(), "set"}});
  canvas_->grid({"-row", 0, "-column", 0, "-sticky", "nsew"});
  vbar_->grid({"-row", 0, "-column", 1, "-sticky", "ns"});
  hbar_->grid({"-row", 1, "-column", 0, "-sticky", "ew"});

  bottom_ = std::make_unique<tk::Frame>(*this, tk::FrameStyle{});
  bottom_->grid({"-row", 3, "-column", 0, "-sticky", "ew"});
  tk::TextStyle status_style;
  status_style.fg = "gray";
  status_style.size = 11;
  status_lbl_ = std::make_unique<tk::Label>(*bottom_, "", status_style);
  status_lbl_->pack({"-side", "top", "-fill", "x", "-expand", 1, "-padx", 8});
  tk::TextStyle progress_style;
  progress_style.fg = th.accent;
  progress_style.size = 11;
  // The progress label and bar are created here but not placed in any geometry manager.
  progress_lbl_ = std::make_unique<tk::Label>(*bottom_, "", progress_style);
  progress_ = std::make_unique<tk::ProgressBar>(*bottom_, 300);
  progress_->set(0);
  bind_input();
}

void PDFWorkspace::bind_input() {
  // The wheel handler gets the delta (%D), a button number and the modifier state (%s). The Ctrl
  // handler gets only delta and button. Each returns whether it consumed the event.
  auto wheel = std::make_unique<StoppingCommand>([this](const std::vector<std::string>& a) {
    return _on_wheel_maybe_zoom(to_int(a.at(0)), to_int(a.at(1)), to_int(a.at(2)));
  });
  auto ctrl = std::make_unique<StoppingCommand>([this](const std::vector<std::string>& a) {
    return _on_ctrl_wheel(to_int(a.at(0)), to_int(a.at(1)));
  });
  for (const std::string& w : {canvas_->path(), viewer_->path(), host_->path(), path()}) {
    // Where the wheel arrives as buttons 4 and 5, the delta is passed as 0 and the button number
    // carries the direction. The same bindings go on the canvas, viewer, host and frame, so the
    // wheel works over any of them.
    ctrl->bind(w, "<Control-MouseWheel>", {"%D", "0"});
    ctrl->bind(w, "<Control-Button-4>", {"0", "4"});
    ctrl->bind(w, "<Control-Button-5>", {"0", "5"});
    wheel->bind(w, "<MouseWheel>", {"%D", "0", "%s"});
    wheel->bind(w, "<Button-4>", {"0", "4", "%s"});
    wheel->bind(w, "<Button-5>", {"0", "5", "%s"});
  }
  // The commands are moved into stoppers_ so they live as long as the bindings that invoke them.
  stoppers_.push_back(std::move(wheel));
  stoppers_.push_back(std::move(ctrl));
  // Escape is consumed only while in full screen; otherwise it returns false and the event carries
  // on to other bindings.
  auto escape = std::make_unique<StoppingCommand>([this, t = token()](const std::vector<std::string>&) {
    if (t.expired() || !exists() || !_fullscreen) return false;
    _exit_fullscreen();
    return true;
  });
  escape->bind(path(), "<Escape>", {});
  stoppers_.push_back(std::move(escape));
  bind("<Control-plus>", [this](const auto&) { _zoom_by(ZOOM_STEP); });
  bind("<Control-equal>", [this](const auto&) { _zoom_by(ZOOM_STEP); });
  bind("<Control-minus>", [this](const auto&) { _zoom_by(-ZOOM_STEP); });
  bind("<Control-Key-0>", [this](const auto&) { _zoom_fit(); });
  bind("<Prior>", [this](const auto&) { _prev_page(); });
  bind("<Next>", [this](const auto&) { _next_page(); });
  bind("<Home>", [this](const auto&) { _load_page(0); });
  bind("<End>", [this](const auto&) { _load_page(_page_count() - 1); });
  // Configure also fires for child widgets through this binding. Only the frame's own resize,
  // where %W equals path(), triggers on_configure.
  bind("<Configure>", [this](const std::vector<std::string>& a) {
    if (!a.empty() && a[0] == path()) on_configure();
  }, {"%W"});
  tk::Interp& in = tk::Interp::get();
  // The canvas takes the keyboard when clicked and answers the workspace's keys while it has it.
  in.try_call({canvas_->path(), "configure", "-takefocus", 1});
  // The bindtags run the canvas's own bindings, then the Canvas class, then the workspace frame
  // and its toplevel. That order lets the keys bound on path() (Prior, Next, Ctrl+plus and so on)
  // work while the canvas has focus.
  in.try_call({"bindtags", canvas_->path(),
               std::vector<std::string>{canvas_->path(), "Canvas", path(), toplevel(), "all"}});
  // A button press focuses the canvas and marks the drag anchor. Motion then calls scan dragto
  // with gain 1, so the view pans by exactly the pointer's movement.
  for (const char* ev : {"<ButtonPress-1>", "<ButtonPress-2>"})
    canvas_->bind(ev, [this](const std::vector<std::string>& a) {
      tk::Interp::get().try_call({"focus", canvas_->path()});
      tk::Interp::get().try_call({canvas_->path(), "scan", "mark", a.at(0), a.at(1)});
    }, {"%x", "%y"});
  for (const char* ev : {"<B1-Motion>", "<B2-Motion>"})
    canvas_->bind(ev, [this](const std::vector<std::string>& a) {
      tk::Interp::get().try_call({canvas_->path(), "scan", "dragto", a.at(0), a.at(1), 1});
    }, {"%x", "%y"});
  auto queue_sync = [this](const auto&) { sync_job_ = tk::Timer(40, token(), [this] { _sync_page_from_scroll(); }); };
  canvas_->bind("<Configure>", queue_sync);
  canvas_->bind("<ButtonRelease-1>", queue_sync);
  canvas_->bind("<B1-Motion>", queue_sync);
  (void)in;
}

// Falls back to "." when winfo fails, so callers always get a window path to pass to wm commands.
std::string PDFWorkspace::toplevel() const {
  try {
    return tk::Interp::get().str({"winfo", "toplevel", path()});
  } catch (...) {
    return ".";
  }
}

// Gives zero when there is no session; _load_page relies on this to do nothing.
int PDFWorkspace::_page_count() const { return session_ ? session_->page_count() : 0; }

// Shows the text in the local status label and also forwards it to the shell callback. Each part
// is guarded on its own, so a failure in one does not stop the other.
void PDFWorkspace::_status(const std::string& text) {
  try {
    status_lbl_->set_text(text);
  } catch (...) {
    // The label goes with its window; a status line is not worth an error.
  }
  try {
    status_cb_(text);
  } catch (...) {
    // The shell's status line is optional; the workspace works without it.
  }
}

// Unlike _status, this sets only the local label and does not forward the text to the shell
// callback.
void PDFWorkspace::show_status(const std::string& text) {
  try {
    if (status_lbl_) status_lbl_->set_text(text);
  } catch (...) {
    // The label is already gone while the window closes: nothing left to tell.
  }
}

// fit_bar shortens the label first, and the title then gets the full name passed through
// tk::displayable.
void PDFWorkspace::show_document_name() {
  fit_bar();
  tk::Interp::get().try_call({"wm", "title", toplevel(), tk::displayable(document_window_title(session_->display_name()))});
}

void PDFWorkspace::fit_bar() {
  // The name is shortened in its middle to the room left beside the controls (the full name stays in
  // the header and the window title); with less than NAME_ROOM_PX left, the controls take a row of
  // their own.
  constexpr long long NAME_ROOM_PX = 220;
  std::string name = "  " + session_->display_name();
  try {
    tk::Interp& in = tk::Interp::get();
    // A width of 0 or 1 means the bar has not been laid out yet, so the whole name is kept.
    long long bar = in.integer({"winfo", "width", bar_->path()});
    if (bar > 1) {
      const std::string font = title_lbl_->cget("-font");
      // inset is the label's padding, its requested width minus its text width. For example, a
      // requested width of 260 and a measured text width of 240 give 20.
      long long inset = in.integer({"winfo", "reqwidth", title_lbl_->path()}) -
                        in.integer({"font", "measure", font, title_lbl_->text()});
      // The file group without the name: its buttons, the unsaved mark and their margins.
      long long file_rest = in.integer({"winfo", "reqwidth", file_group_->path()}) -
                            in.integer({"winfo", "reqwidth", title_lbl_->path()});
      long long nav = in.integer({"winfo", "reqwidth", nav_group_->path()});
      // Worked example: bar 900, file_rest 330, nav 420, inset 20 gives room = 900 - 330 - 420 -
      // 20 - 8 = 122. That is below 220, so the controls move to row 1 and the name gets 122 + 420
      // = 542 px.
      long long room = bar - file_rest - nav - std::max(0LL, inset) - 8;
      bool two_rows = room < NAME_ROOM_PX;
      if (two_rows) room += nav;
      std::string row = two_rows ? "1" : "0", column = two_rows ? "0" : "1";
      // grid info returns a flat key/value list. The navigation group is regridded only when its
      // row or column actually changes, so a resize that changes nothing does not regrid it.
      auto info = in.list({"grid", "info", nav_group_->path()});
      auto at = [&](const std::string& key) {
        for (size_t i = 0; i + 1 < info.size(); ++i)
          if (info[i] == key) return info[i + 1];
        return std::string();
      };
      if (at("-row") != row || at("-column") != column)
        nav_group_->grid({"-row", row, "-column", column, "-sticky", "e"});
      name = tk::elide_to_width(font, name, room);
    }
  } catch (const tk::TkError&) {
    // The bar is not laid out yet or is being destroyed: show the whole name.
  }
  // The label is set only when its text would change, comparing against the displayable form of
  // the name.
  if (title_lbl_->text() != tk::displayable(name)) title_lbl_->set_text(name);
}

// The unsaved mark follows the session's dirty flag, and callers refresh it after every change,
// save or reload.
void PDFWorkspace::_update_dirty() { dirty_lbl_->set_text(session_->dirty() ? "● Unsaved" : ""); }

void PDFWorkspace::_flush_working_file() { session_->flush_working_file(); }

// The session reloads the working file and returns the page to show. _load_page then clamps that
// page to the new page count and renders it.
void PDFWorkspace::_reload_from_working_file() {
  current_page_ = session_->reload_from_working_file(current_page_);
  _update_dirty();
  _load_page(current_page_);
}

// goto_page is optional, and the session decides the resulting page from it and the current page.
// An empty note leaves the status line unchanged.
void PDFWorkspace::_replace_doc_from_bytes(const Bytes& data, const std::string& note, std::optional<int> goto_page) {
  current_page_ = session_->replace_doc_from_bytes(data, goto_page, current_page_);
  _update_dirty();
  _load_page(current_page_);
  if (!note.empty()) _status(note);
}

// Save As is refused while a task is running or while an editor will not close. Only a Saved
// outcome refreshes the unsaved mark, the name and the status.
void PDFWorkspace::_save_as() {
  if (refuse_while_busy("Save As")) return;
  if (!_leave_mode()) return;
  std::string status;
  if (session_->save_as(&status) == WorkspaceSession::SaveOutcome::Saved) {
    _update_dirty();
    show_document_name();
    _status(status);
  }
}

// Runs the same checks as request_close, then tears down the session and hands control back
// through on_close_ when one was given.
void PDFWorkspace::_close() {
  if (refuse_while_busy("Closing the document")) return;
  if (!_leave_mode()) return;
  if (!session_->confirm_leave("Save before leaving this document?")) return;
  session_->teardown();
  if (on_close_) on_close_();
}

// For the shell's close path: returns whether closing may go ahead. An already torn-down session
// returns true at once, so a second request does not prompt again.
bool PDFWorkspace::request_close() {
  if (session_->torn_down()) return true;
  if (refuse_while_busy("Closing the document")) return false;
  if (!_leave_mode()) return false;
  if (!session_->confirm_leave("Save before leaving?")) return false;
  session_->teardown();
  return true;
}

// The steps run in order: refuse if busy, leave any editor, offer to save, pick a file, unlock it,
// then open it. Any step can end the action, and an exception while reading or opening shows an
// error and keeps the current document.
void PDFWorkspace::_open_other() {
  if (refuse_while_busy("Open")) return;
  if (!_leave_mode()) return;
  if (session_->dirty()) {
    auto answer = tk::dialogs().ask_yes_no_cancel(*this, "Unsaved changes", "Save current document before opening another?");
    // An empty answer means Cancel and ends the action. Yes continues only if the save actually
    // completed, and No continues without saving.
    if (!answer) return;
    if (*answer && session_->save_as() != WorkspaceSession::SaveOutcome::Saved) return;
  }
  auto chosen = tk::dialogs().open_file(*this, "Open PDF", {{"PDF", {"*.pdf"}}, {"All", {"*.*"}}});
  if (!chosen) return;
  try {
    auto unlocked = read_pdf_for_opening(*chosen, [this](const std::string& t, const std::string& m) {
      return tk::dialogs().ask_password(*this, t, m);
    });
    if (!unlocked) return;
    session_->open_other(*chosen, unlocked->password);
  } catch (const std::exception& e) {
    tk::dialogs().error(*this, "Cannot open PDF", e.what());
    return;
  }
  // The new document starts at its first page. _show_viewer also retires any editor and renders.
  current_page_ = 0;
  show_document_name();
  _update_dirty();
  _show_viewer();
  _status("Opened: " + session_->display_name());
}

// Returns true when the id names a known tool, even if the current editor refused to close or the
// action threw. It returns false for "find" and for ids it does not know.
bool PDFWorkspace::apply_tool_id(const std::string& tool_id) {
  std::string id = normalize_tool_id(tool_id);
  if (id == "find") {
    _status("Use Find text on the left panel");
    return false;
  }
  std::function<void()> action;
  bool mode_tool = false;
  static const std::map<std::string, void (PDFWorkspace::*)()> operations = {
      {"ocr", &PDFWorkspace::_ocr_all},          {"rotate", &PDFWorkspace::_rotate_90},
      {"remove_pages", &PDFWorkspace::_delete_page}, {"page_numbers", &PDFWorkspace::_page_numbers},
      {"watermark", &PDFWorkspace::_watermark},  {"crop", &PDFWorkspace::_crop},
      {"redact", &PDFWorkspace::_redact},        {"protect", &PDFWorkspace::_protect},
      {"unlock", &PDFWorkspace::_unlock}};
  if (auto op = operations.find(id); op != operations.end()) {
    auto fn = op->second;
    action = [this, fn] { (this->*fn)(); };
  } else if (auto m = MODE_TOOLS().find(id); m != MODE_TOOLS().end() && find_editor_mode(m->second)) {
    mode_tool = true;
    std::string mode = m->second;
    action = [this, mode] { _enter_mode(mode); };
  } else {
    return false;
  }
  // Operation tools leave the active editor first. Mode tools skip this because _enter_mode leaves
  // the current mode itself. If the editor stays open, the id was still handled, so the result is
  // true.
  if (!mode_tool && !_leave_mode()) return true;
  try {
    action();
  } catch (const std::exception& e) {
    _status(std::string("Tool failed: ") + e.what());
    tk::dialogs().error(*this, "Tool", e.what());
  }
  return true;
}

// Returns true, and says in the status line which task is blocking, when a BusyRunner task is in
// progress; callers then stop.
bool PDFWorkspace::refuse_while_busy(const std::string& action) {
  if (!busy()) return false;
  _status(action + " must wait: " + runner_->title() + " is still running");
  return true;
}

// Searches the ribbon buttons by their exact label and returns the first match, or nullptr when
// none matches. The pointer stays owned by ribbon_widgets_.
tk::Button* PDFWorkspace::ribbon_button(const std::string& text) {
  for (auto& [t, b] : ribbon_buttons_)
    if (t == text) return b;
  return nullptr;
}

// Each group is a frame with a grey heading over a row of accent-coloured buttons. ribbon_widgets_
// owns every widget, ribbon_buttons_ maps labels to buttons, and ribbon_groups_ holds the group
// frames that flow_ribbon arranges.
void PDFWorkspace::build_ribbon() {
  const Theme& th = get_theme();
  struct Btn {
    std::string text;
    int width;
    std::function<void()> action;
  };
  auto group = [&](const std::string& title, const std::vector<Btn>& buttons) {
    auto box = std::make_unique<tk::Frame>(*ribbon_, tk::FrameStyle{});
    ribbon_groups_.push_back(box.get());
    tk::TextStyle ts;
    ts.size = 10;
    ts.bold = true;
    ts.fg = "gray";
    auto heading = std::make_unique<tk::Label>(*box, title, ts);
    heading->pack({"-anchor", "w"});
    auto row = std::make_unique<tk::Frame>(*box, tk::FrameStyle{});
    row->pack({"-anchor", "w"});
    for (const auto& b : buttons) {
      tk::ButtonStyle s{th.accent, "#6d0000", th.text_on_accent, 11, false, b.width, 30};
      auto action = b.action;
      // The action is copied into the button's callback, so it outlives the temporary Btn list.
      auto button = std::make_unique<tk::Button>(*row, b.text, [action] { action(); }, s);
      button->pack({"-side", "left", "-padx", 2});
      ribbon_buttons_.emplace_back(b.text, button.get());
      ribbon_widgets_.push_back(std::move(button));
    }
    ribbon_widgets_.push_back(std::move(heading));
    ribbon_widgets_.push_back(std::move(row));
    ribbon_widgets_.push_back(std::move(box));
  };
  // Ribbon buttons run their operation as the routing does: an active mode is left first.
  auto op = [this](void (PDFWorkspace::*fn)()) {
    return [this, fn] {
      if (!_leave_mode()) return;
      (this->*fn)();
    };
  };
  group("Page", {{"OCR page", 78, op(&PDFWorkspace::_ocr_page)},
                 {"OCR all", 70, op(&PDFWorkspace::_ocr_all)},
                 {"Rotate ⟳", 72, op(&PDFWorkspace::_rotate_90)},
                 {"Delete page", 88, op(&PDFWorkspace::_delete_page)},
                 {"Blank page", 84, op(&PDFWorkspace::_insert_blank)},
                 {"Insert PDF", 80, op(&PDFWorkspace::_insert_pdf)}});
  // The Edit group comes from the editor_modes() table and is left out when that table is empty.
  // _enter_mode rethrows when an editor cannot be built, so errors are caught here and shown.
  std::vector<Btn> modes;
  for (const auto& m : editor_modes()) {
    std::string mode = m.mode;
    modes.push_back({m.button, m.button_width, [this, mode] {
                       try {
                         _enter_mode(mode);
                       } catch (const std::exception& e) {
                         _status(std::string("Tool failed: ") + e.what());
                         tk::dialogs().error(*this, "Tool", e.what());
                       }
                     }});
  }
  if (!modes.empty()) group("Edit", modes);
  group("Mark", {{"Page #", 64, op(&PDFWorkspace::_page_numbers)},
                 {"Watermark", 84, op(&PDFWorkspace::_watermark)},
                 {"Crop", 56, op(&PDFWorkspace::_crop)},
                 {"Redact", 64, op(&PDFWorkspace::_redact)}});
  group("Secure", {{"Protect", 70, op(&PDFWorkspace::_protect)}, {"Unlock", 70, op(&PDFWorkspace::_unlock)}});
  // A window narrower than the ribbon wraps its groups onto a second row rather than hiding them.
  ribbon_->bind("<Configure>", [this](const std::vector<std::string>& a) {
    if (!a.empty() && a[0] == ribbon_->path()) flow_ribbon();
  }, {"%W"});
  flow_ribbon();
}

// Places the groups left to right, wrapping greedily. Example: for a width of 600 and group widths
// (reqwidth + 16) of 250, 200, 280 and 150, the cells come out as (0,0), (0,1), (1,0) and (1,1),
// because 450 + 280 is more than 600.
void PDFWorkspace::flow_ribbon() {
  tk::Interp& in = tk::Interp::get();
  long long width = 0;
  try {
    width = in.integer({"winfo", "width", ribbon_->path()});
  } catch (...) {
    return;
  }
  // Under 50 px the ribbon has not been laid out, so a huge width keeps every group on one row.
  if (width < 50) width = 100000;  // not laid out yet: one row
  std::vector<std::pair<int, int>> cells;
  long long x = 0;
  int row = 0, col = 0;
  for (tk::Frame* g : ribbon_groups_) {
    long long w = in.integer({"winfo", "reqwidth", g->path()}) + 16;
    // The col > 0 test means a group wider than the ribbon still takes a row of its own instead of
    // leaving an empty one.
    if (col > 0 && x + w > width) {
      ++row;
      col = 0;
      x = 0;
    }
    cells.emplace_back(row, col++);
    x += w;
  }
  // If the arrangement is unchanged, nothing is repacked, so the Configure events the repacking
  // causes do not trigger more work.
  if (cells == ribbon_cells_) return;
  ribbon_cells_ = cells;
  size_t rows = cells.empty() ? 0 : static_cast<size_t>(cells.back().first) + 1;
  // Row frames are only ever added. Extra rows from an earlier, narrower layout stay, but empty.
  while (ribbon_rows_.size() < rows) {
    auto frame = std::make_unique<tk::Frame>(*ribbon_, tk::FrameStyle{});
    frame->grid({"-row", static_cast<int>(ribbon_rows_.size()), "-column", 0, "-sticky", "nw"});
    ribbon_rows_.push_back(std::move(frame));
  }
  // All groups are forgotten first, then packed into their row frames with -in.
  for (tk::Frame* g : ribbon_groups_) in.try_call({"pack", "forget", g->path()});
  for (size_t i = 0; i < ribbon_groups_.size(); ++i) {
    const std::string& g = ribbon_groups_[i]->path();
    in.call({"pack", g, "-in", ribbon_rows_[cells[i].first]->path(), "-side", "left", "-padx", 8, "-pady", 4, "-anchor", "nw"});
    in.call({"raise", g});  // the row frames were made after the groups and would hide them
  }
}

// ---- editor modes ----

void PDFWorkspace::_enter_mode(const std::string& mode) {
  // Runs in order: check that the mode exists, refuse while busy, close any current editor, write
  // the working file, hide the strip and ribbon, then build the editor in host_. If the factory
  // throws, the view is restored and the exception propagates.
  const EditorMode* row = find_editor_mode(mode);
  if (!row) return;
  if (refuse_while_busy("Editing")) return;
  if (!_leave_mode()) return;
  // The editor opens the working file: it must hold the document now, or the editor would show a
  // stale one.
  _flush_working_file();
  fs::path work = session_->work_path();
  tk::Interp& in = tk::Interp::get();
  in.try_call({"grid", "remove", viewer_->path()});
  in.try_call({"grid", "remove", ribbon_->path()});
  // mode_ is set before the editor is built, so _schedule_render and the scroll handlers already
  // stop acting on the hidden strip.
  mode_ = mode;
  EditorContext ctx;
  ctx.pdf_path = work;
  ctx.output_dir = session_->output_dir();
  ctx.session_path = work;
  ctx.password = session_->password();
  // The editor's close callback returns to the viewer only while the workspace's token is alive.
  ctx.on_close = [this, t = token()] {
    if (!t.expired()) _return_from_mode();
  };
  ctx.host_status = [this](const std::string& s) { _status(s); };
  try {
    sub_ = row->factory(*host_, std::move(ctx));
  } catch (...) {
    // No editor: the page strip and the ribbon come back as they were.
    sub_.reset();
    mode_ = "view";
    viewer_->grid({"-row", 0, "-column", 0, "-sticky", "nsew"});
    if (!hide_tool_ribbon_) ribbon_->grid({"-row", 1, "-column", 0, "-sticky", "ew"});
    _load_page(current_page_);
    throw;
  }
  _status(mode_entered_status(mode));
}

// Asks the active editor to close. A completed close returns through _return_from_mode, which sets
// mode_ back to "view". If mode_ is still something else afterwards, the close did not go through
// and the caller must stop.
bool PDFWorkspace::_leave_mode() {
  if (mode_ == "view" || !sub_) return true;
  sub_->_close();
  return mode_ == "view";
}

// The editor may be running its own callback at this point, so it is only hidden and moved to
// retired_. retired_ is cleared by a zero-delay callback once the current call has unwound.
void PDFWorkspace::retire_editor() {
  if (!sub_) return;
  tk::Interp::get().try_call({"grid", "remove", sub_->path()});
  retired_.push_back(std::move(sub_));
  tk::after(0, token(), [this] { retired_.clear(); });
}

// The document is reloaded only when the working file exists and is larger than 100 bytes. If the
// reload fails, the earlier document stays open. Either way the viewer comes back.
void PDFWorkspace::_return_from_mode() {
  // Called from inside the editor's own button: it is hidden now and deleted when idle.
  retire_editor();
  std::error_code ec;
  fs::path work = session_->work_dir() / "document.pdf";
  if (fs::exists(work, ec) && fs::file_size(work, ec) > 100) {
    try {
      current_page_ = session_->reload_from_working_file(current_page_);
      _update_dirty();
    } catch (const std::exception& e) {
      tk::dialogs().error(*this, "Reload failed",
                          std::string("The document could not be reloaded after editing; the earlier version stays "
                                      "open.\n\n") +
                              e.what());
    }
  }
  _show_viewer();
  _status("Back to document — continue editing or Save As");
}

// Tries wm iconify first, then setting the iconic state. The user is told only if both fail.
void PDFWorkspace::_minimize_window() {
  tk::Interp& in = tk::Interp::get();
  if (in.try_call({"wm", "iconify", toplevel()})) return;
  if (in.try_call({"wm", "state", toplevel(), "iconic"})) return;
  _status("Minimize not available");
}

// The window's geometry is saved, when it can be read, so _exit_fullscreen can restore it. The
// view is fitted again 120 ms after the change, once the window has its new size.
void PDFWorkspace::_toggle_fullscreen() {
  tk::Interp& in = tk::Interp::get();
  try {
    if (!_fullscreen) {
      try {
        pre_fs_geometry_ = in.str({"wm", "geometry", toplevel()});
      } catch (...) {
        pre_fs_geometry_.reset();
      }
      in.call({"wm", "attributes", toplevel(), "-fullscreen", 1});
      in.update();
      // Without a window manager to honour the request, cover the screen ourselves.
      if (in.str({"wm", "attributes", toplevel(), "-fullscreen"}) != "1") {
        long long sw = in.integer({"winfo", "screenwidth", toplevel()});
        long long sh = in.integer({"winfo", "screenheight", toplevel()});
        in.try_call({"wm", "geometry", toplevel(), std::to_string(sw) + "x" + std::to_string(sh) + "+0+0"});
      }
      _fullscreen = true;
      fs_btn_->set_text(EXIT_FULL_SCREEN_LABEL);
      _status("Full screen \u2014 Esc or \u201c" + EXIT_FULL_SCREEN_LABEL + "\u201d \u00b7 Ctrl+scroll to zoom");
      later_.emplace_back(120, token(), [this] { _zoom_fit(); });
    } else {
      _exit_fullscreen();
    }
  } catch (const std::exception& e) {
    _status(std::string("Fullscreen: ") + e.what());
  }
}

// Restores the saved geometry only when entering full screen managed to read one.
void PDFWorkspace::_exit_fullscreen() {
  tk::Interp& in = tk::Interp::get();
  in.try_call({"wm", "attributes", toplevel(), "-fullscreen", 0});
  if (pre_fs_geometry_) in.try_call({"wm", "geometry", toplevel(), *pre_fs_geometry_});
  _fullscreen = false;
  fs_btn_->set_text(FULL_SCREEN_LABEL);
  later_.emplace_back(120, token(), [this] { _zoom_fit(); });
}

// Retires any editor, returns to view mode, regrids the strip (and the ribbon unless it is hidden)
// and renders the current page.
void PDFWorkspace::_show_viewer() {
  retire_editor();
  mode_ = "view";
  viewer_->grid({"-row", 0, "-column", 0, "-sticky", "nsew"});
  if (!hide_tool_ribbon_) ribbon_->grid({"-row", 1, "-column", 0, "-sticky", "ew"});
  _load_page(current_page_);
}

// ---- viewer ----

void PDFWorkspace::_load_page(int index) {
  int n = _page_count();
  if (n == 0) return;
  current_page_ = std::clamp(index, 0, n - 1);
  page_lbl_->set_text(std::to_string(current_page_ + 1) + " / " + std::to_string(n));
  zoom_page_frac_ = std::make_pair(0.5, 0.5);
  zoom_viewport_pt_.reset();
  _schedule_render();
}

void PDFWorkspace::_prev_page() {
  if (current_page_ > 0) _load_page(current_page_ - 1);
}

void PDFWorkspace::_next_page() {
  if (current_page_ < _page_count() - 1) _load_page(current_page_ + 1);
}

// The focus is captured only when none is pending, so several steps before the next render all
// keep the first focus. When zoom_after returns no value, no render is scheduled.
void PDFWorkspace::_zoom_by(double delta, bool capture_focus) {
  if (capture_focus && !zoom_page_frac_) _capture_zoom_focus(false);
  auto z = zoom_after(zoom_, delta);
  if (!z) return;
  zoom_ = *z;
  _schedule_render();
}

// zoom_ is relative to the fit scale, so 1.0 means the whole page fits the view.
void PDFWorkspace::_zoom_fit() {
  zoom_ = 1.0;
  zoom_page_frac_ = std::make_pair(0.5, 0.5);
  zoom_viewport_pt_.reset();
  _schedule_render();
  _status("Fit to view — page centered in window");
}

// The zoom is derived from the current fit scale by actual_size_zoom, falling back to 1.25 when
// the sizes cannot be read. actual_pending_ makes the next render report the zoom even if zoom_
// did not change.
void PDFWorkspace::_zoom_actual() {
  _capture_zoom_focus(false);
  try {
    auto [vw, vh] = _viewport_size();
    auto [pw, ph] = page_size_pt(doc(), current_page_);
    zoom_ = actual_size_zoom(fit_scale(pw, ph, vw, vh));
  } catch (...) {
    zoom_ = 1.25;
  }
  actual_pending_ = true;
  _schedule_render();
  _status("Zoom 100%");
}

// Bit 4 of the Tk state is the Control modifier, so Ctrl+wheel takes the zoom path. Outside view
// mode the event is not consumed, so the editor can handle it.
bool PDFWorkspace::_on_wheel_maybe_zoom(int delta, int button, int state) {
  if (state & 4) return _on_ctrl_wheel(delta, button);
  if (mode_ != "view") return false;
  auto units = wheel_scroll_units(delta, button);
  if (!units) return false;
  tk::Interp::get().try_call({canvas_->path(), "yview", "scroll", *units, "units"});
  sync_job_ = tk::Timer(40, token(), [this] { _sync_page_from_scroll(); });
  return true;
}

// Ctrl+wheel is always consumed, even in editor modes or after the window has gone. It zooms about
// the point under the pointer.
bool PDFWorkspace::_on_ctrl_wheel(int delta, int button) {
  if (!exists() || mode_ != "view") return true;
  _capture_zoom_focus(true);
  double step = ctrl_wheel_step(delta, button);
  if (step != 0.0) _zoom_by(step, false);
  return true;
}

// Canvas sizes below 80 px mean it has not been mapped yet. The host size minus 28 px is used
// instead, with at least 200, and 900x650 if even that fails. Example: a 1x1 canvas in a 1000x700
// host gives 972x672. Both results are floored at 120.
std::pair<int, int> PDFWorkspace::_viewport_size() {
  tk::Interp& in = tk::Interp::get();
  int w = 0, h = 0;
  try {
    w = static_cast<int>(in.integer({"winfo", "width", canvas_->path()}));
    h = static_cast<int>(in.integer({"winfo", "height", canvas_->path()}));
  } catch (...) {
    // Window not mapped yet: the default size above stands.
  }
  if (w < 80 || h < 80) {
    try {
      w = std::max(200, static_cast<int>(in.integer({"winfo", "width", host_->path()})) - 28);
      h = std::max(200, static_cast<int>(in.integer({"winfo", "height", host_->path()})) - 28);
    } catch (...) {
      w = 900;
      h = 650;
    }
  }
  return {std::max(120, w), std::max(120, h)};
}

// Converts a viewport point (the pointer or the centre) to canvas coordinates, picks the page at
// that height and stores the point as a fraction of that page. Only pointer zooms also store the
// viewport point, so the render keeps that page point under the pointer.
void PDFWorkspace::_capture_zoom_focus(bool toward_mouse) {
  tk::Interp& in = tk::Interp::get();
  try {
    const std::string& c = canvas_->path();
    auto [vw, vh] = _viewport_size();
    double vx = vw / 2.0, vy = vh / 2.0;
    bool have_vp = false;
    if (toward_mouse) {
      try {
        auto xy = in.list({"winfo", "pointerxy", c});
        vx = std::stod(xy.at(0)) - in.integer({"winfo", "rootx", c});
        vy = std::stod(xy.at(1)) - in.integer({"winfo", "rooty", c});
      } catch (...) {
        // No pointer position: zoom about the view's centre.
      }
      have_vp = true;
    }
    double cx = std::stod(in.str({c, "canvasx", vx})), cy = std::stod(in.str({c, "canvasy", vy}));
    current_page_ = page_index_at_y(layout_, layout_start_, cy, current_page_);
    int local = current_page_ - layout_start_;
    if (local >= 0 && local < static_cast<int>(layout_.size()))
      zoom_page_frac_ = page_fraction(layout_[local], cx, cy);
    else
      zoom_page_frac_ = std::make_pair(0.5, 0.5);
    if (have_vp) zoom_viewport_pt_ = std::make_pair(vx, vy);
    else zoom_viewport_pt_.reset();
  } catch (...) {
    zoom_page_frac_ = std::make_pair(0.5, 0.5);
    zoom_viewport_pt_.reset();
  }
}

// Debounced by 20 ms; nothing is rendered while an editor mode is active.
void PDFWorkspace::_schedule_render() {
  if (mode_ != "view") return;
  render_job_ = tk::Timer(20, token(), [this] { _render_page(); });
}

// Lays out the pages of page_window around the focus page at the new scale and draws a white frame
// for each. It then scrolls so the focus point is kept, and starts rasterising. A failure anywhere
// is reported as a preview error.
void PDFWorkspace::_render_page() {
  render_job_.cancel();
  int n = _page_count();
  if (mode_ != "view" || n == 0) return;
  tk::Interp& in = tk::Interp::get();
  const std::string& c = canvas_->path();
  try {
    int focus = std::clamp(current_page_, 0, n - 1);
    auto frac = zoom_page_frac_.value_or(std::make_pair(0.5, 0.5));
    frac.first = std::clamp(frac.first, 0.0, 1.0);
    frac.second = std::clamp(frac.second, 0.0, 1.0);
    auto vp = zoom_viewport_pt_;
    // Pending layout only: handling events here could close the document or change its pages while
    // this render holds them; a resize still arrives as its own event and renders again.
    in.call({"update", "idletasks"});
    auto [vw, vh] = _viewport_size();
    last_canvas_size_ = {vw, vh};
    auto [fw, fh] = page_size_pt(doc(), focus);
    fit_scale_ = fit_scale(fw, fh, vw, vh);
    // fit_scale_ fits the focus page to the viewport, and scale_ combines it with zoom_ for every
    // page in the window.
    scale_ = render_scale(fit_scale_, zoom_, fw, fh);
    auto [first, last] = page_window(n, focus);
    std::vector<std::pair<int, int>> sizes;
    for (int i = first; i < last; ++i) {
      auto [pw, ph] = page_size_pt(doc(), i);
      // Each page's pixel size is rounded and kept at least 1 px, so even a tiny page gets a
      // visible frame.
      sizes.emplace_back(std::max(1, static_cast<int>(std::lround(pw * scale_))),
                         std::max(1, static_cast<int>(std::lround(ph * scale_))));
    }
    layout_ = layout_strip(sizes, vw, vh, &content_w_, &content_h_);
    layout_start_ = first;
    // Rasters made at this scale stay, so a page change or a fit that changes nothing renders only
    // the pages that were not near the view before.
    if (scale_ != photos_scale_ || session_->doc_generation() != photos_generation_) photos_.clear();
    photos_scale_ = scale_;
    photos_generation_ = session_->doc_generation();
    // Rasters of pages outside the new window [first, last) are dropped.
    std::erase_if(photos_, [&](const auto& kv) { return kv.first < first || kv.first >= last; });
    // Deleting everything removes frames and images alike. The kept rasters are placed again just
    // below.
    in.call({c, "delete", "all"});
    for (size_t i = 0; i < layout_.size(); ++i) {
      const auto& r = layout_[i];
      std::string idx = std::to_string(first + static_cast<int>(i));
      in.call({c, "create", "rectangle", r.x, r.y, r.x + r.w, r.y + r.h, "-fill", "#ffffff", "-outline", "#3a3a3a",
               "-tags", std::vector<std::string>{"frame", "f" + idx}});
    }
    for (const auto& [index, photo] : photos_) place_raster(index, photo);
    in.call({c, "configure", "-scrollregion", std::vector<tk::Word>{0, 0, content_w_, content_h_}});
    // focus lies within [first, last), so focus - first indexes its rect in layout_.
    const PageRect& fr = layout_[focus - first];
    if (vp) {
      double px = fr.x + frac.first * fr.w, py = fr.y + frac.second * fr.h;
      // For a pointer zoom, the canvas point at the stored fraction of the focus page is scrolled
      // back under the stored viewport point.
      auto [fx, fy] = scroll_fractions_keeping(px, py, vp->first, vp->second, content_w_, content_h_);
      in.try_call({c, "xview", "moveto", fx});
      in.try_call({c, "yview", "moveto", fy});
    } else {
      auto [fx, fy] = scroll_fractions_for_page(fr, vw, vh, content_w_, content_h_, true);
      in.try_call({c, "xview", "moveto", fx});
      in.try_call({c, "yview", "moveto", fy});
    }
    current_page_ = focus;
    page_lbl_->set_text(std::to_string(current_page_ + 1) + " / " + std::to_string(n));
    // The focus is consumed, so later renders use the defaults until something captures a new one.
    zoom_page_frac_.reset();
    zoom_viewport_pt_.reset();
    zoom_lbl_->set_text(zoom_label(zoom_));
    // The zoom is reported only when it changed or after 100% was asked for.
    if (std::abs(zoom_ - shown_zoom_) > 1e-9 || actual_pending_) _status(zoom_status(zoom_, actual_pending_));
    shown_zoom_ = zoom_;
    actual_pending_ = false;
    // Pages in view are rasterised now, and the rest of the neighbourhood follows in a short
    // timer.
    rasterise_visible(true);
  } catch (const std::exception& e) {
    _status(std::string("Preview error: ") + e.what());
  }
}

// Deletes rasters that left the wanted neighbourhood and renders the missing wanted pages at
// scale_. With visible_first it renders only the pages in view and schedules another pass for the
// rest.
void PDFWorkspace::rasterise_visible(bool visible_first) {
  raster_job_.cancel();
  if (mode_ != "view" || layout_.empty() || !session_ || !doc()) return;
  tk::Interp& in = tk::Interp::get();
  const std::string& c = canvas_->path();
  double top = 0;
  try {
    top = std::stod(in.str({c, "canvasy", 0}));
  } catch (...) {
    return;
  }
  // The result holds indices local to layout_ (page minus layout_start_); the binary_search calls
  // below need it sorted.
  std::vector<int> want = pages_to_rasterise(layout_, top, last_canvas_size_.second);
  // Drop rasters that left the neighbourhood so the budget holds while scrolling.
  for (auto it = photos_.begin(); it != photos_.end();) {
    if (!std::binary_search(want.begin(), want.end(), it->first - layout_start_)) {
      in.try_call({c, "delete", "p" + std::to_string(it->first)});
      it = photos_.erase(it);
    } else {
      ++it;
    }
  }
  // With a margin of 0.0 only pages actually in view are wanted. A follow-up pass is scheduled
  // only if some wanted page beyond them still lacks a raster.
  if (visible_first) {
    std::vector<int> in_view = pages_to_rasterise(layout_, top, last_canvas_size_.second, RASTER_PIXEL_BUDGET, 0.0);
    bool later = false;
    for (int i : want)
      if (!photos_.count(layout_start_ + i) && !std::binary_search(in_view.begin(), in_view.end(), i)) later = true;
    want = in_view;
    // Long enough for the canvas to be drawn first: Tk draws when no event is waiting.
    if (later) raster_job_ = tk::Timer(15, token(), [this] { rasterise_visible(); });
  }
  for (int i : want) {
    int index = layout_start_ + i;
    if (photos_.count(index)) continue;
    try {
      // The render DPI is scale_ * 72, so scale_ acts as pixels per page unit; at 1.5, pages
      // render at 108.
      pdf::PageImage img = doc().render(index, scale_ * 72.0);
      tk::Photo photo;
      photo.put_rgb(img.rgb.data(), img.width, img.height, img.stride);
      place_raster(index, photo);
      // A page that fails to render gets no entry, so the next pass tries it again.
      photos_.emplace(index, std::move(photo));
    } catch (const std::exception& e) {
      _status(std::string("Preview error: ") + e.what());
    }
  }
}

// Puts the raster at the top-left of its page frame, tagged "p<index>" so rasterise_visible can
// delete it alone.
void PDFWorkspace::place_raster(int index, const tk::Photo& photo) {
  const PageRect& r = layout_[index - layout_start_];
  tk::Interp::get().call({canvas_->path(), "create", "image", r.x, r.y, "-anchor", "nw", "-image", photo.name(),
                          "-tags", std::vector<std::string>{"page", "p" + std::to_string(index)}});
}

std::vector<int> PDFWorkspace::rasterised_pages() const {
  std::vector<int> out;
  for (const auto& [i, p] : photos_) out.push_back(i);
  return out;
}

// The current page becomes the page at the viewport's vertical centre. The label is rewritten only
// when that page changes.
void PDFWorkspace::_sync_page_from_scroll() {
  sync_job_.cancel();
  if (mode_ != "view" || layout_.empty()) return;
  try {
    tk::Interp& in = tk::Interp::get();
    auto [vw, vh] = last_canvas_size_;
    (void)vw;
    double cy = std::stod(in.str({canvas_->path(), "canvasy", vh / 2}));
    int page = page_index_at_y(layout_, layout_start_, cy, current_page_);
    if (page != current_page_) {
      current_page_ = page;
      page_lbl_->set_text(std::to_string(current_page_ + 1) + " / " + std::to_string(_page_count()));
    }
  } catch (...) {
    // Scrolled while the window closes: no label left to update.
  }
}

// Any resize of the frame renders again in view mode. When the zoom is within 0.02 of fit and the
// canvas changed by more than 40 px, the page centre becomes the zoom focus. The first resize,
// with no earlier size recorded, skips that reset.
void PDFWorkspace::on_configure() {
  if (mode_ != "view") return;
  try {
    tk::Interp& in = tk::Interp::get();
    int w = static_cast<int>(in.integer({"winfo", "width", canvas_->path()}));
    int h = static_cast<int>(in.integer({"winfo", "height", canvas_->path()}));
    auto [lw, lh] = last_canvas_size_;
    if ((lw || lh) && (std::abs(w - lw) > 40 || std::abs(h - lh) > 40) && std::abs(zoom_ - 1.0) < 0.02) {
      zoom_page_frac_ = std::make_pair(0.5, 0.5);
      zoom_viewport_pt_.reset();
    }
  } catch (...) {
    return;
  }
  _schedule_render();
}

}  // namespace vellora::app
