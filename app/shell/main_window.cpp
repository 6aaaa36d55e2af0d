/*
 * Implements the main window object, which owns the header bar, the content area and at most one
 * open PDFWorkspace. The content area switches between three views: home (the document shell with
 * its recent list), the batch tool screen, and a document in the shell's document host. show_home,
 * enter_batch_view and _open_pdf_workspace move between them, and every path that drops an open
 * workspace first asks workspace_->request_close and changes nothing if it refuses. The header's
 * tool search keeps three members together (search_popup_, search_rows_, search_ids_), and
 * _close_search_popup clears all three. destroy is the exit path: it sets destroyed_, which ends
 * the loop in run.
 */
#include "app/shell/main_window.h"

#include <tk.h>

#include <algorithm>

#include "app/shell/app_icons.h"
#include "app/shell/help_window.h"
#include "app/shell/startup.h"
#include "app/shell/update_ui.h"
#include "services/desktop/product_brand.h"
#include "services/desktop/recent_files.h"
#include "services/desktop/ui_theme.h"
#include "services/desktop/update_checker.h"
#include "widgets/dialogs.h"
#include "services/core/text.h"

namespace vellora::app {

namespace fs = std::filesystem;

// The text is trimmed and lower-cased once; each field is lower-cased before the substring test.
// The break stops after the first field that matches, so each tool appears at most once, in
// ui_tools order. Example: "  MERGE " becomes "merge" and matches any tool with "merge" in its
// name, description or category.
std::vector<Tool> tools_matching(const std::string& text) {
  std::string want = text::to_lower_ascii(text::trim_ascii(text));
  std::vector<Tool> out;
  if (want.empty()) return out;
  for (const Tool& t : ui_tools()) {
    for (const std::string& field : {t.name, t.description, category_value(t.category)})
      if (text::to_lower_ascii(field).find(want) != std::string::npos) {
        out.push_back(t);
        break;
      }
  }
  return out;
}

std::string home_subtitle() {
  return std::string(BRAND_TAGLINE) + "  ·  v" + APP_VERSION + "  ·  " + std::to_string(ui_tools().size()) +
         " tools · Local-first";
}

std::string open_failure_text(const fs::path& path, const std::string& reason) {
  return "Could not open \u201c" + path.filename().string() + "\u201d.\n\n" + reason;
}

PDFSuiteApp::PDFSuiteApp() {
  const Theme& th = get_theme();
  tk::Interp& in = tk::Interp::get();
  in.try_call({".", "configure", "-background", th.bg});
  // Files dropped from the file manager need the tkdnd extension; without it the batch screen says so.
  try {
    // package require returns the loaded version string; keeping it in the optional is what
    // drag_and_drop_available reports.
    tkdnd_version_ = in.str({"package", "require", "tkdnd"});
  } catch (const std::exception&) {
    // No tkdnd: the batch screen tells the user that dropping files is unavailable.
  }
  in.call({"wm", "title", ".", APP_NAME});
  in.try_call({"wm", "geometry", ".", "1180x740"});
  in.try_call({"wm", "minsize", ".", 960, 620});
  apply_window_icon(window_icon_candidates(resource_dir()));
  // Pending events and idle work run here, so the window exists on its display before the screen
  // size is read below.
  in.update();
  try {
    // The screen size is floored at 1140x740 before halving. Example: 1920x1080 gives x = 960 -
    // 550 = 410 and y = 540 - 350 = 190, which centres the 1100x700 window. At the floors, x is 20
    // and y is 20.
    long long sw = std::max(1140LL, in.integer({"winfo", "screenwidth", "."}));
    long long sh = std::max(740LL, in.integer({"winfo", "screenheight", "."}));
    long long x = std::max(0LL, sw / 2 - 550), y = std::max(0LL, sh / 2 - 350);
    in.try_call({"wm", "geometry", ".", "1100x700+" + std::to_string(x) + "+" + std::to_string(y)});
  } catch (...) {
    // No screen size: the window manager places the window.
  }
  in.try_call({"raise", "."});
  in.try_call({"wm", "attributes", ".", "-topmost", 1});
  // The timers live in timers_ with this object and are tied to token(). -topmost is cleared after
  // 900 ms, and the window is forced visible again at 50 and 300 ms.
  timers_.emplace_back(900, token(), [] { tk::Interp::get().try_call({"wm", "attributes", ".", "-topmost", 0}); });
  timers_.emplace_back(50, token(), [this] { _force_visible(); });
  timers_.emplace_back(300, token(), [this] { _force_visible(); });
  in.try_call({"focus", "-force", "."});
  build_views();
  close_cmd_ = std::make_unique<tk::Command>([this](const std::vector<std::string>&) { destroy(); });
  // The script of close_cmd_ is kept as the close box handler, and the destructor compares against
  // it. The close box goes through destroy, which can refuse.
  in.try_call({"wm", "protocol", ".", "WM_DELETE_WINDOW", close_cmd_->script()});
  // Ctrl + wheel anywhere zooms the open document; other wheel events pass on.
  wheel_cmd_ = std::make_unique<StoppingCommand>([this](const std::vector<std::string>& a) {
    int state = 0;
    try {
      // Field 0 is Tk's %s modifier state. Bit value 4 is the Control modifier, so without Ctrl,
      // or without an open document, the handler returns false and the event goes on to the
      // widget's own bindings.
      state = std::stoi(a.at(0));
    } catch (...) {
      // Tk always sends a number; anything else counts as no modifier.
    }
    if (!workspace_ || !(state & 4)) return false;
    int delta = 0, button = 0;
    try {
      delta = std::stoi(a.at(1));
      button = std::stoi(a.at(2));
    } catch (...) {
      // Tk always sends numbers; anything else scrolls nothing.
    }
    // The workspace decides: true stops the event (Tk's break), false lets normal scrolling
    // happen.
    return workspace_->_on_ctrl_wheel(delta, button);
  });
  // The three fields passed are state, delta and button. <MouseWheel> events carry their delta in
  // %D with button 0. X11 sends wheel steps as buttons 4 and 5, with delta 0 and the button number
  // in its place. Binding on "all" covers every widget.
  for (const char* ev : {"<MouseWheel>", "<Shift-MouseWheel>", "<Control-MouseWheel>"})
    wheel_cmd_->bind("all", ev, {"%s", "%D", "0"});
  wheel_cmd_->bind("all", "<Button-4>", {"%s", "0", "4"});
  wheel_cmd_->bind("all", "<Button-5>", {"%s", "0", "5"});
  show_home();
  _start_update_checker();
}

PDFSuiteApp::~PDFSuiteApp() {
  // alive_ is ended before the workspace and the rest go; callbacks scheduled with token() carry
  // this object's token.
  alive_.end();
  workspace_.reset();
  // The main window may outlive this object: its close box must not call into it any more.
  if (!close_cmd_ || !tk::Interp::exists()) return;
  tk::Interp& in = tk::Interp::get();
  try {
    // The protocol is cleared only while it is still this object's script; a handler installed by
    // anything else is left alone.
    if (in.str({"wm", "protocol", ".", "WM_DELETE_WINDOW"}) == close_cmd_->script().str())
      in.call({"wm", "protocol", ".", "WM_DELETE_WINDOW", ""});
  } catch (...) {
    // The main window is gone already, and its close box with it.
  }
}

void PDFSuiteApp::build_views() {
  const Theme& th = get_theme();
  tk::Interp& in = tk::Interp::get();
  // Root column 0 and row 1 take the extra space: the header in row 0 keeps its height, and the
  // content in row 1 grows.
  in.call({"grid", "columnconfigure", ".", 0, "-weight", 1});
  in.call({"grid", "rowconfigure", ".", 1, "-weight", 1});
  header_ = std::make_unique<tk::Frame>(root_, tk::FrameStyle{th.bg_elevated});
  header_->configure({"-height", 64});
  // With propagation off, the header keeps its configured 64-pixel height whatever its children
  // request.
  in.try_call({"grid", "propagate", header_->path(), 0});
  header_->grid({"-row", 0, "-column", 0, "-sticky", "ew"});
  // Header column 2 holds the search entry, so the entry takes any extra width.
  in.call({"grid", "columnconfigure", header_->path(), 2, "-weight", 1});
  in.call({"grid", "rowconfigure", header_->path(), 0, "-weight", 1});
  tk::TextStyle bs;
  bs.size = 22;
  bs.bold = true;
  bs.fg = th.accent;
  bs.bg = th.bg_card;
  bs.anchor = "center";
  badge_photo_ = load_badge_photo(badge_image_candidates(resource_dir()));
  // When no badge image loads, the badge is a text label three characters wide in the same style.
  if (badge_photo_) {
    badge_ = std::make_unique<tk::Label>(*header_, "", bs);
    badge_->configure({"-image", badge_photo_->name(), "-width", 48, "-height", 48});
  } else {
    badge_ = std::make_unique<tk::Label>(*header_, "KX", bs);
    badge_->configure({"-width", 3});
  }
  badge_->grid({"-row", 0, "-column", 0, "-padx", std::vector<tk::Word>{16, 8}, "-pady", 8});
  title_box_ = std::make_unique<tk::Frame>(*header_, tk::FrameStyle{th.bg_elevated});
  title_box_->grid({"-row", 0, "-column", 1, "-sticky", "w", "-pady", 6});
  title_row_ = std::make_unique<tk::Frame>(*title_box_, tk::FrameStyle{th.bg_elevated});
  title_row_->pack({"-anchor", "w"});
  tk::TextStyle ts;
  ts.size = 18;
  ts.bold = true;
  title_a_ = std::make_unique<tk::Label>(*title_row_, std::string(APP_NAME_SHORT) + " ", ts);
  title_a_->pack({"-side", "left"});
  ts.fg = th.accent;
  // ts.fg is changed only after the first label is made, so only the second part of the title uses
  // the accent colour.
  title_b_ = std::make_unique<tk::Label>(*title_row_, "PDF Solution", ts);
  title_b_->pack({"-side", "left"});
  tk::TextStyle ss;
  ss.size = 11;
  ss.fg = th.text_muted;
  header_sub_ = std::make_unique<tk::Label>(*title_box_, home_subtitle(), ss);
  header_sub_->pack({"-anchor", "w"});
  search_ = std::make_unique<tk::Entry>(*header_, "  Search tools…");
  search_->grid({"-row", 0, "-column", 2, "-sticky", "ew", "-padx", 12});
  search_->bind("<KeyRelease>", [this](const std::vector<std::string>& a) {
    // Return, KP_Enter and Escape have their own bindings below. Skipping their key release keeps
    // it from rebuilding the list right after those handlers closed or used it.
    if (!a.empty() && (a[0] == "Return" || a[0] == "KP_Enter" || a[0] == "Escape")) return;
    _on_search_typed();
  }, {"%K"});
  search_->bind("<Return>", [this](const auto&) { _open_first_search_match(); });
  search_->bind("<KP_Enter>", [this](const auto&) { _open_first_search_match(); });
  search_->bind("<Escape>", [this](const auto&) { _close_search_popup(); });
  search_->bind("<FocusOut>", [this](const auto&) {
    // A click on a row takes the focus first; close once that click has run.
    tk::after(200, token(), [this] {
      std::string f;
      try {
        f = tk::Interp::get().str({"focus"});
      } catch (...) {
        // No focus to read (window closing): treat as focus elsewhere and close the list.
      }
      if (f != search_->path()) _close_search_popup();
    });
  });
  right_box_ = std::make_unique<tk::Frame>(*header_, tk::FrameStyle{th.bg_elevated});
  right_box_->grid({"-row", 0, "-column", 3, "-sticky", "e", "-padx", 12, "-pady", 8});
  tk::ButtonStyle hs;
  hs.fg = th.accent;
  hs.width = 70;
  hs.height = 32;
  help_btn_ = std::make_unique<tk::Button>(*right_box_, "Help", [this] { _open_help(); }, hs);
  help_btn_->pack({"-side", "right"});
  tk::ButtonStyle backs = tk::ButtonStyles::accent();
  backs.width = 110;
  backs.height = 32;
  // The back button is made here but packed only by _show_back_btn.
  back_btn_ = std::make_unique<tk::Button>(*right_box_, "← Home", [this] { show_home(); }, backs);

  content_ = std::make_unique<tk::Frame>(root_, tk::FrameStyle{th.bg});
  content_->grid({"-row", 1, "-column", 0, "-sticky", "nsew"});
  in.call({"grid", "columnconfigure", content_->path(), 0, "-weight", 1});
  in.call({"grid", "rowconfigure", content_->path(), 0, "-weight", 1});
  // The batch screen starts hidden; home is shown at the end of the constructor.
  batch_ = make_batch_screen(*content_, *this);
  batch_->hide();
  ShellCallbacks cb;
  cb.on_open_pdf = [this](std::optional<fs::path> p) { _open_pdf_workspace(std::move(p)); };
  cb.on_run_tool = [this](const Tool& t) { show_tool(t); };
  cb.on_save_as = [this] { _shell_save_as(); };
  cb.on_close_doc = [this] { _shell_close_doc(); };
  cb.on_help = [this] { _open_help(); };
  cb.on_exit = [this] { destroy(); };
  cb.status_cb = [this](const std::string& s) { _set_status(s); };
  cb.has_document = [this] { return workspace_ != nullptr; };
  cb.get_workspace = [this] { return workspace_.get(); };
  shell_ = std::make_unique<DocumentShell>(*content_, APP_NAME, std::move(cb));
  shell_->grid({"-row", 0, "-column", 0, "-sticky", "nsew"});
}

void PDFSuiteApp::_close_search_popup() {
  // The row widgets are released before the popup that contains them. Clearing search_ids_ makes
  // search_matches() report none.
  search_rows_.clear();
  search_popup_.reset();
  search_ids_.clear();
}

// The list is rebuilt from scratch on every key release. Blank text leaves it closed.
void PDFSuiteApp::_on_search_typed() {
  std::string text = search_->get();
  std::vector<Tool> found = tools_matching(text);
  _close_search_popup();
  if (text::trim_ascii(text).empty()) return;
  const Theme& th = get_theme();
  tk::Interp& in = tk::Interp::get();
  try {
    search_popup_ = std::make_unique<tk::Toplevel>(root_, "Search tools", th.border);
    const std::string d = search_popup_->path();
    // The popup stays withdrawn while it is filled and placed, so it does not flash at a default
    // position. overrideredirect removes the window manager's frame, and transient keeps it with
    // the main window.
    in.try_call({"wm", "withdraw", d});
    in.try_call({"wm", "overrideredirect", d, 1});
    in.try_call({"wm", "transient", d, "."});
    auto inner = std::make_unique<tk::Frame>(*search_popup_, tk::FrameStyle{th.bg_card});
    inner->pack({"-fill", "both", "-expand", 1, "-padx", 1, "-pady", 1});
    if (found.empty()) {
      tk::TextStyle ms;
      ms.fg = th.text_muted;
      ms.bg = th.bg_card;
      auto none = std::make_unique<tk::Label>(*inner, "No tool matches \u201c" + text::trim_ascii(text) + "\u201d", ms);
      none->configure({"-padx", 14, "-pady", 8});
      none->pack({"-fill", "x"});
      // When nothing matches, the message label is kept in search_rows_, and search_ids_ stays
      // empty.
      search_rows_.push_back(std::move(none));
    }
    // At most 10 rows are shown even when more tools match. Row 0, drawn bold, is found[0], which
    // is also what Enter opens.
    for (size_t i = 0; i < found.size() && i < 10; ++i) {
      const Tool& t = found[i];
      tk::TextStyle rs;
      rs.bg = th.bg_card;
      rs.bold = i == 0;  // Enter opens this one
      auto row = std::make_unique<tk::Label>(*inner, t.name + "  \u00b7  " + category_value(t.category), rs);
      row->configure({"-padx", 14, "-pady", 6, "-cursor", "hand2"});
      row->pack({"-fill", "x"});
      std::string id = t.id;
      tk::Label* r = row.get();
      row->bind("<Enter>", [r, th = &th](const auto&) {
        tk::Interp::get().try_call({r->path(), "configure", "-background", th->accent, "-foreground", th->text_on_accent});
      });
      row->bind("<Leave>", [r, th = &th](const auto&) {
        tk::Interp::get().try_call({r->path(), "configure", "-background", th->bg_card, "-foreground", th->text});
      });
      row->bind("<ButtonPress-1>", [this, id](const auto&) {
        // Routing is deferred with after 0 because _close_search_popup destroys this very label
        // while its own binding is running.
        tk::after(0, token(), [this, id] {
          _close_search_popup();
          search_->set("");
          shell_->route_tool(id);
        });
      });
      search_ids_.push_back(t.id);
      search_rows_.push_back(std::move(row));
    }
    // The inner frame is kept with the rows, so every piece lives until the popup is closed.
    search_rows_.push_back(std::move(inner));
    // Sizes only: a full update would run the next key's handler inside this one, which closes
    // this popup under our feet.
    in.call({"update", "idletasks"});
    const std::string& e = search_->path();
    // The popup sits just under the entry and is at least as wide as it. Example: an entry at root
    // (300, 20), 30 high and 400 wide, with a popup requesting 350 wide, gives the geometry
    // 400xH+300+50.
    long long x = in.integer({"winfo", "rootx", e}), y = in.integer({"winfo", "rooty", e}) + in.integer({"winfo", "height", e});
    long long w = std::max(in.integer({"winfo", "width", e}), in.integer({"winfo", "reqwidth", d}));
    long long h = in.integer({"winfo", "reqheight", d});
    in.call({"wm", "geometry", d, std::to_string(w) + "x" + std::to_string(h) + "+" + std::to_string(x) + "+" + std::to_string(y)});
    in.call({"wm", "deiconify", d});
    in.try_call({"raise", d});
  } catch (...) {
    // Any failure while building or placing removes the partly built popup.
    _close_search_popup();
  }
}

void PDFSuiteApp::_open_first_search_match() {
  // The matches are recomputed from the entry's current text rather than taken from search_ids_.
  // Blank text closes the list and sets no status.
  std::vector<Tool> found = tools_matching(search_->get());
  _close_search_popup();
  if (found.empty()) {
    if (!text::trim_ascii(search_->get()).empty()) _set_status("No tool matches \u201c" + text::trim_ascii(search_->get()) + "\u201d");
    return;
  }
  search_->set("");
  shell_->route_tool(found.front().id);
}

void PDFSuiteApp::run() {
  while (!destroyed_ && Tk_GetNumMainWindows() > 0) Tcl_DoOneEvent(TCL_ALL_EVENTS);
}

void PDFSuiteApp::_force_visible() {
  tk::Interp& in = tk::Interp::get();
  in.try_call({"wm", "deiconify", "."});
  in.try_call({"raise", "."});
  in.try_call({"focus", "-force", "."});
}

void PDFSuiteApp::_start_update_checker() {
  try {
    UpdateCheckerOptions o;
    o.app_root = make_update_root(root_, *content_);
    // One check a day (86400 s), the first one 6 s after start.
    o.interval_seconds = 86400.0;
    o.initial_delay_seconds = 6.0;
    start_background_checker(std::move(o));
  } catch (...) {
    // Update checks are optional: the application runs without them.
  }
}

bool PDFSuiteApp::destroy() {
  // A second call returns true at once. A "No" to the run question, or a workspace that refuses to
  // close, returns false before anything is torn down, and the application keeps running.
  if (destroyed_) return true;
  // Quitting ends a running batch run with the program: ask first, and leave no half-written folder.
  if (batch_ && batch_->busy()) {
    if (!tk::dialogs().ask_yes_no(root_, "Run in progress",
                                  "A run is in progress. Quit now and stop it?\n\nThe files it has not finished "
                                  "are removed; run the tool again later."))
      return false;
    batch_->abandon_run();
  }
  if (workspace_) {
    if (!workspace_->request_close()) return false;
  }
  try {
    stop_background_checker();
  } catch (...) {
    // Closing: a checker that will not stop ends with the process.
  }
  // destroyed_ is set before teardown, so run stops after the current event and later calls return
  // at once.
  destroyed_ = true;
  _close_search_popup();
  workspace_.reset();
  shell_.reset();
  batch_.reset();
  // Destroying "." removes Tk's main window, which also ends the loop in run.
  tk::Interp::get().try_call({"destroy", "."});
  return true;
}

void PDFSuiteApp::_set_status(const std::string& text) {
  try {
    // Both the batch screen and an open workspace get the text; either may be absent.
    if (batch_) batch_->set_status(text);
    // With a document open the batch screen is out of sight: the workspace's own line shows it.
    if (workspace_) workspace_->show_status(text);
  } catch (...) {
    // The batch screen goes with its window; a status line is not worth an error.
  }
}

void PDFSuiteApp::_open_help() { open_help_window(root_); }

void PDFSuiteApp::_show_back_btn() {
  // -padx {0 8} puts 8 pixels on the right side only. back_shown_ mirrors whether the button is
  // packed.
  back_btn_->pack({"-side", "right", "-padx", std::vector<tk::Word>{0, 8}});
  back_shown_ = true;
}

void PDFSuiteApp::_hide_back_btn() {
  tk::Interp::get().try_call({"pack", "forget", back_btn_->path()});
  back_shown_ = false;
}

void PDFSuiteApp::_show_home_view() {
  try {
    shell_->grid({"-row", 0, "-column", 0, "-sticky", "nsew"});
    shell_->show_recent();
    shell_->refresh_recent();
  } catch (...) {
    // Home shows without the recent list when the list cannot be drawn.
  }
}

void PDFSuiteApp::show_home() {
  // With a document open, home is reached through _close_workspace(false), which shows home
  // itself. A refused close leaves everything as it was.
  if (workspace_) {
    if (!workspace_->request_close()) return;
    _close_workspace(false);
    return;
  }
  _hide_back_btn();
  header_sub_->set_text(home_subtitle());
  batch_->hide();
  _show_home_view();
}

void PDFSuiteApp::show_tool(const Tool& tool) { batch_->show_tool(tool); }

std::string description_here(const Tool& tool) {
  std::string d = tool.description;
#ifndef _WIN32
  // Office files are converted by LibreOffice on this system, not by Word.
  const std::string word = "(needs MS Word)";
  // Only the first occurrence is replaced, and only in builds for systems other than Windows.
  if (size_t at = d.find(word); at != std::string::npos) d.replace(at, word.size(), "(converted with LibreOffice)");
#endif
  return d;
}

void PDFSuiteApp::enter_batch_view(const Tool& tool) {
  // grid remove, unlike grid forget, keeps the shell's grid options, so a later plain grid call
  // restores it.
  tk::Interp::get().try_call({"grid", "remove", shell_->path()});
  header_sub_->set_text(description_here(tool));
  _show_back_btn();
}

bool PDFSuiteApp::close_document_for_batch() {
  if (!workspace_) return true;
  if (!workspace_->request_close()) return false;
  // keep_frame is true: the header subtitle and back button are left to the batch screen rather
  // than reset to home.
  _close_workspace(true);
  return true;
}

// Forwards to the free function app::output_dir in startup.cpp.
fs::path PDFSuiteApp::output_dir() const { return app::output_dir(); }

void PDFSuiteApp::_open_pdf_workspace(std::optional<fs::path> path) {
  // The steps are ordered so that every early return (busy workspace, cancelled dialog, missing
  // file, cancelled password, read error, refused close) leaves the current view and any open
  // document as they were.
  if (workspace_ && workspace_->refuse_while_busy("Open")) return;
  if (!path) {
    path = tk::dialogs().open_file(root_, "Open PDF", {{"PDF files", {"*.pdf"}}, {"All files", {"*.*"}}});
    if (!path) return;
  }
  std::error_code ec;
  if (!fs::is_regular_file(*path, ec)) {
    tk::dialogs().error(root_, "Open PDF", "File not found:\n" + path->string());
    return;
  }
  // A protected file asks for its password before anything on screen changes; Cancel keeps it all.
  std::string password;
  try {
    auto unlocked = read_pdf_for_opening(*path, [this](const std::string& t, const std::string& m) {
      return tk::dialogs().ask_password(root_, t, m);
    });
    if (!unlocked) return;
    password = unlocked->password;
  } catch (const std::exception& e) {
    tk::dialogs().error(root_, "Open PDF failed", open_failure_text(*path, e.what()));
    return;
  }
  if (workspace_) {
    if (!workspace_->request_close()) return;
    _close_workspace(true);
  }
  batch_->hide();
  shell_->grid({"-row", 0, "-column", 0, "-sticky", "nsew"});
  shell_->show_document_host();
  tk::Interp& in = tk::Interp::get();
  // Leftover children of the document host are destroyed before the new workspace is built there.
  for (const auto& child : in.list({"winfo", "children", shell_->document_host().path()}))
    in.try_call({"destroy", child});
  _show_back_btn();
  header_sub_->set_text("Document — " + path->filename().string());
  try {
    // The "zoomed" state is tried first and the -zoomed attribute second. When both fail, the
    // window is sized to the screen minus 16x48, placed at 0,0, and floored at 1100x720. Example:
    // a 1366x768 screen gives 1350x720+0+0.
    if (!in.try_call({"wm", "state", ".", "zoomed"}) && !in.try_call({"wm", "attributes", ".", "-zoomed", 1})) {
      in.try_call({"wm", "attributes", ".", "-fullscreen", 0});
      long long sw = std::max(1100LL, in.integer({"winfo", "screenwidth", "."}) - 16);
      long long sh = std::max(720LL, in.integer({"winfo", "screenheight", "."}) - 48);
      in.try_call({"wm", "geometry", ".", std::to_string(sw) + "x" + std::to_string(sh) + "+0+0"});
    }
    // Pending geometry work runs so the document host has its real size before the workspace is
    // built inside it.
    in.update();
    // The workspace's close callback is deferred with after 0, so _shell_close_doc, which resets
    // workspace_, never runs inside the workspace's own callback.
    workspace_ = std::make_unique<PDFWorkspace>(shell_->document_host(), *path, app::output_dir(),
                                                [this] { tk::after(0, token(), [this] { _shell_close_doc(); }); },
                                                [this](const std::string& s) { _set_status(s); }, false, password);
    // Fit-to-view is repeated at 100, 350 and 700 ms, tied to the workspace's token. workspace_ is
    // checked again at each call, since the document may have been closed by then.
    for (int ms : {100, 350, 700}) {
      tk::Token wt = workspace_->token();
      tk::after(ms, wt, [this] {
        if (workspace_) workspace_->_zoom_fit();
      });
    }
    add_recent(*path, workspace_->_page_count());
    _set_status("Maximized · Fit to view · Scroll pages · Ctrl+zoom · top menus / left panel");
    batch_->log("Opened: " + path->filename().string());
  } catch (const std::exception& e) {
    // A failure drops any half-built workspace, restores the window title and falls back to home.
    workspace_.reset();
    tk::Interp::get().try_call({"wm", "title", ".", APP_NAME});
    tk::dialogs().error(root_, "Open PDF failed", open_failure_text(*path, e.what()));
    show_home();
  }
}

void PDFSuiteApp::_close_workspace(bool keep_frame) {
  workspace_.reset();
  tk::Interp::get().try_call({"wm", "title", ".", APP_NAME});
  // With keep_frame true, only the workspace and the title are reset; false also returns the
  // header and content to home.
  if (keep_frame) return;
  _hide_back_btn();
  header_sub_->set_text(home_subtitle());
  batch_->hide();
  _show_home_view();
}

void PDFSuiteApp::_shell_close_doc() {
  if (workspace_) {
    if (!workspace_->request_close()) return;
    _close_workspace(false);
    return;
  }
  // Without a document, the shell only returns to its home view.
  _show_home_view();
}

void PDFSuiteApp::_shell_save_as() {
  if (!workspace_) {
    tk::dialogs().info(root_, "Save As", "Open a PDF first.");
    return;
  }
  try {
    workspace_->_save_as();
  } catch (const std::exception& e) {
    tk::dialogs().error(root_, "Save As", e.what());
  }
}

}  // namespace vellora::app
