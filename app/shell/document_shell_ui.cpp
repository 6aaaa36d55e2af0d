/*
 * Builds the main window's shell: a menu bar across the top with drop-down lists that open on
 * hover, a tools rail down the left, and a centre area that switches between a home page of recent
 * files and a host frame for the open document. The menu buttons and the drop-down share
 * open_label_, dropdown_ and two timers. Entering a button opens its list after 80 ms. Leaving a
 * button or the list schedules a 160 ms check that dismisses the list unless the pointer is over
 * the bar, a button or the list. Menu and rail commands reach the rest of the program only through
 * the ShellCallbacks in cb_ and through app::route_tool. Recent-file tiles are rebuilt from
 * list_recent whenever the home page is built.
 */
#include "app/shell/document_shell_ui.h"

#include "app/shell/app_icons.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <iomanip>
#include <sstream>

#include "services/core/text.h"
#include "services/desktop/product_brand.h"
#include "services/desktop/ui_theme.h"
#include "widgets/dialogs.h"

namespace vellora::app {

namespace fs = std::filesystem;

// Top menus in bar order. The third field chooses how menu_items fills each list: file, view and
// help are built by hand, and "tools" lists every tool whose category is among the menu's
// categories.
const std::vector<TopMenu>& _TOP_MENUS() {
  static const std::vector<TopMenu> menus = {
      {"File", {}, "file"},
      {"Edit", {Category::EDIT}, "tools"},
      {"Organize", {Category::ORGANIZE}, "tools"},
      {"Convert", {Category::CONVERT_TO, Category::CONVERT_FROM}, "tools"},
      {"Optimize", {Category::OPTIMIZE}, "tools"},
      {"Protect", {Category::SECURITY}, "tools"},
      {"View", {}, "view"},
      {"Help", {}, "help"},
  };
  return menus;
}

// Rail rows: the action key for run_rail_action, the emoji used when no drawn icon loads, the
// button label, and the hint shown in the status bar on hover.
const std::vector<RailAction>& _LEFT_PANEL() {
  static const std::vector<RailAction> rail = {
      {"open", "📂", "Open", "Open a PDF"},
      {"find", "🔍", "Find text", "Search in the open document"},
      {"comments", "💬", "Comments", "Annotate / markup the PDF"},
      {"sign", "✍️", "Fill & Sign", "Sign or place a signature"},
      {"edit_text", "✏️", "Edit text", "Edit text on the page"},
      {"pages", "📑", "Pages", "Manage pages"},
      {"bookmarks", "🔖", "Bookmarks", "Edit bookmarks / outline"},
  };
  return rail;
}

namespace {

// Maps rail actions to tool ids for route_tool. "open" and "find" are handled in run_rail_action
// before this lookup, and two actions share one tool.
const std::map<std::string, std::string>& rail_tools() {
  static const std::map<std::string, std::string> m = {{"comments", "sign_annotate"}, {"sign", "sign_annotate"},
                                                       {"edit_text", "annotate"},    {"pages", "manage_pages"},
                                                       {"bookmarks", "bookmarks"}};
  return m;
}

}  // namespace

// Rewrites a timestamp of the form year-month-dayThour:minute[:sec[.frac]][Z|±hh:mm] in local time
// as "DD Mon YYYY, HH:MM". When any part cannot be read, it returns the input unchanged.
std::string format_opened_at(const std::string& opened_at) {
  std::string s = opened_at;
  // A trailing Z means UTC and is rewritten as +00:00, so the offset parser below handles it.
  if (!s.empty() && (s.back() == 'Z' || s.back() == 'z')) s = s.substr(0, s.size() - 1) + "+00:00";
  int Y, M, D, h, m, sec = 0;
  // The date and the hours and minutes take at least 16 characters; seconds default to 0 when
  // absent.
  if (std::sscanf(s.c_str(), "%4d-%2d-%2dT%2d:%2d", &Y, &M, &D, &h, &m) != 5 || s.size() < 16) return opened_at;
  size_t pos = 16;
  // Optional seconds start at position 16. Fractional digits after them are skipped, since only
  // minutes are shown.
  if (pos < s.size() && s[pos] == ':') {
    if (std::sscanf(s.c_str() + pos + 1, "%2d", &sec) != 1) return opened_at;
    pos += 3;
    if (pos < s.size() && s[pos] == '.') {
      ++pos;
      while (pos < s.size() && std::isdigit(static_cast<unsigned char>(s[pos]))) ++pos;
    }
  }
  long offset = 0;
  bool has_offset = false;
  // Anything left over must be a +hh:mm or -hh:mm offset; any other trailing text makes the whole
  // string unreadable. Example: "+05:30" gives 5*3600 + 30*60 = 19800 s.
  if (pos < s.size()) {
    char sign = s[pos];
    int oh = 0, om = 0;
    if ((sign != '+' && sign != '-') || std::sscanf(s.c_str() + pos + 1, "%2d:%2d", &oh, &om) != 2) return opened_at;
    offset = (oh * 3600L + om * 60L) * (sign == '-' ? -1 : 1);
    has_offset = true;
  }
  // Only the field ranges are checked (60 allows a leap second). The calendar calls below
  // normalise any remaining overflow.
  if (M < 1 || M > 12 || D < 1 || D > 31 || h > 23 || m > 59 || sec > 60) return opened_at;
  std::tm tm{};
  tm.tm_year = Y - 1900;
  tm.tm_mon = M - 1;
  tm.tm_mday = D;
  tm.tm_hour = h;
  tm.tm_min = m;
  tm.tm_sec = sec;
  std::time_t t;
  if (has_offset) {
    // timegm reads the fields as UTC, and subtracting the offset gives the true instant. Example:
    // 10:00 with +05:30 becomes 04:30 UTC, which localtime_r then shifts into the local zone.
    t = timegm(&tm) - offset;
  } else {
    // -1 lets mktime decide whether daylight saving applies at that date.
    tm.tm_isdst = -1;
    t = std::mktime(&tm);  // a time without offset is already local
  }
  std::tm local{};
  localtime_r(&t, &local);
  static const char* MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char buf[40];
  std::snprintf(buf, sizeof buf, "%02d %s %04d, %02d:%02d", local.tm_mday, MONTHS[local.tm_mon], local.tm_year + 1900,
                local.tm_hour, local.tm_min);
  return buf;
}

// A missing file gets the "Missing — " prefix and the missing flag, which build_tile uses for its
// red styling. A page count of 0 is treated as unknown and left out; 12 pages gives "<time>  ·  12
// pages · <path>".
RecentTileText recent_tile_text(const RecentEntry& entry, bool exists) {
  RecentTileText t;
  t.missing = !exists;
  t.name_line = "📄  " + entry.name;
  std::string details = exists ? entry.path : "Missing — " + entry.path;
  if (entry.page_count != 0) details = std::to_string(entry.page_count) + " pages · " + details;
  t.details_line = format_opened_at(entry.opened_at) + "  ·  " + details;
  return t;
}

// Layout grid: row 0 holds the menu bar across both columns; row 1 holds the rail in column 0 and
// the centre in column 1. Only column 1 and row 1 stretch. home_ and doc_host_ share one cell of
// centre_, and doc_host_ is removed here so the home page shows first.
DocumentShell::DocumentShell(const tk::Widget& master, std::string app_name, ShellCallbacks callbacks)
    : tk::Frame(master, tk::FrameStyle{get_theme().bg}), app_name_(std::move(app_name)), cb_(std::move(callbacks)) {
  tk::Interp& in = tk::Interp::get();
  in.call({"grid", "columnconfigure", path(), 1, "-weight", 1});
  in.call({"grid", "rowconfigure", path(), 1, "-weight", 1});
  build_menu_bar();
  build_rail();
  const Theme& th = get_theme();
  centre_ = std::make_unique<tk::Frame>(*this, tk::FrameStyle{th.bg});
  centre_->grid({"-row", 1, "-column", 1, "-sticky", "nsew"});
  in.call({"grid", "columnconfigure", centre_->path(), 0, "-weight", 1});
  in.call({"grid", "rowconfigure", centre_->path(), 0, "-weight", 1});
  home_ = std::make_unique<tk::Frame>(*centre_, tk::FrameStyle{});
  home_->grid({"-row", 0, "-column", 0, "-sticky", "nsew"});
  in.call({"grid", "columnconfigure", home_->path(), 0, "-weight", 1});
  in.call({"grid", "rowconfigure", home_->path(), 1, "-weight", 1});
  doc_host_ = std::make_unique<tk::Frame>(*centre_, tk::FrameStyle{});
  doc_host_->grid({"-row", 0, "-column", 0, "-sticky", "nsew"});
  in.call({"grid", "columnconfigure", doc_host_->path(), 0, "-weight", 1});
  in.call({"grid", "rowconfigure", doc_host_->path(), 0, "-weight", 1});
  in.call({"grid", "remove", doc_host_->path()});
  show_recent();

  // The press and Escape bindings go on the toplevel, so a click anywhere in the window can close
  // an open list. The Command and AddedBinding objects are kept in members so the bound scripts
  // stay valid while the shell lives.
  std::string top = in.str({"winfo", "toplevel", path()});
  // %W passes the clicked widget's path. Tk paths nest, so a path that begins with the drop-down's
  // path is inside it. Each command checks its token and does nothing once the token has expired.
  auto press = std::make_unique<tk::Command>([this, t = token()](const std::vector<std::string>& a) {
    if (t.expired() || !dropdown_ || a.empty()) return;
    // A press inside the drop-down or on the menu interface keeps it.
    if (a[0].rfind(dropdown_->path(), 0) == 0) return;
    if (!pointer_over_menu_interface()) dismiss();
  });
  auto escape = std::make_unique<tk::Command>([this, t = token()](const std::vector<std::string>&) {
    if (!t.expired()) dismiss();
  });
  toplevel_bindings_.push_back(std::make_unique<AddedBinding>(top, "<ButtonPress-1>", press->script({"%W"}).str()));
  toplevel_bindings_.push_back(std::make_unique<AddedBinding>(top, "<Escape>", escape->script().str()));
  toplevel_cmds_.push_back(std::move(press));
  toplevel_cmds_.push_back(std::move(escape));
  // Destroying the shell also closes an open list, so the separate drop-down toplevel goes with
  // it.
  on_destroy([this] { dismiss(); });
}

// Cancels both menu timers so neither open_menu nor close_check runs after the shell is gone.
DocumentShell::~DocumentShell() {
  alive_.end();
  open_job_.cancel();
  close_job_.cancel();
}

void DocumentShell::status(const std::string& text) {
  if (cb_.status_cb) cb_.status_cb(text);
}

// Each button is stored by label in buttons_, and its label is appended to button_order_, which
// keeps bar order for the hover hit test and for width fitting.
void DocumentShell::build_menu_bar() {
  const Theme& th = get_theme();
  bar_ = std::make_unique<tk::Frame>(*this, tk::FrameStyle{th.bg_elevated});
  bar_->configure({"-height", 46});
  // With propagation off, the bar keeps its 46 px height instead of shrinking to fit its children.
  tk::Interp::get().try_call({"pack", "propagate", bar_->path(), 0});
  bar_->grid({"-row", 0, "-column", 0, "-columnspan", 2, "-sticky", "ew"});
  for (const auto& menu : _TOP_MENUS()) {
    tk::ButtonStyle s;
    s.bg = th.bg_elevated;
    s.hover = th.bg_card_hover;
    s.fg = th.text;
    s.bold = true;
    s.size = 15;
    s.width = 110;
    s.height = 36;
    std::string label = menu.label;
    auto b = std::make_unique<tk::Button>(*bar_, label, [this, label] { open_menu(label); }, s);
    b->pack({"-side", "left", "-padx", 3, "-pady", 5});
    b->bind("<Enter>", [this, label](const auto&) { on_button_enter(label); });
    b->bind("<Leave>", [this](const auto&) { on_leave(); });
    button_order_.push_back(label);
    buttons_[label] = std::move(b);
  }
  tk::TextStyle ns;
  ns.fg = th.accent;
  ns.bold = true;
  ns.size = 14;
  bar_name_ = std::make_unique<tk::Label>(*bar_, "  " + app_name_, ns);
  bar_name_->pack({"-side", "right", "-padx", 8});
  // Every resize of the bar refits the button widths.
  bar_->bind("<Configure>", [this](const auto&) { fit_menu_buttons(); });
  // While a list is open, moving over the bar switches to the list of the button under the pointer
  // at once, without on_button_enter's 80 ms delay. Bounds are inclusive root coordinates.
  bar_->bind("<Motion>", [this](const auto&) {
    if (!dropdown_) return;
    try {
      tk::Interp& in = tk::Interp::get();
      auto xy = in.list({"winfo", "pointerxy", path()});
      int x = std::stoi(xy.at(0)), y = std::stoi(xy.at(1));
      for (const auto& label : button_order_) {
        const std::string& p = buttons_[label]->path();
        long long bx = in.integer({"winfo", "rootx", p}), by = in.integer({"winfo", "rooty", p});
        long long bw = in.integer({"winfo", "width", p}), bh = in.integer({"winfo", "height", p});
        if (x >= bx && x <= bx + bw && y >= by && y <= by + bh) {
          if (open_label_ != label) open_menu(label);
          return;
        }
      }
    } catch (...) {
      // Pointer or buttons gone meanwhile: no menu to switch to.
    }
  });
  bar_->bind("<Leave>", [this](const auto&) { on_leave(); });
}

void DocumentShell::fit_menu_buttons() {
  // The buttons are 110 px wide while the bar has room; in a narrower window they give up their
  // spare width first, so the product name at the right end stays whole.
  try {
    tk::Interp& in = tk::Interp::get();
    long long bar = in.integer({"winfo", "width", bar_->path()});
    // A width of 1 or less means the bar is not laid out yet; a later Configure event refits it.
    if (bar <= 1 || button_order_.empty()) return;
    // Each button takes its width, Tk's inset around its image, and 3 px of margin on each side.
    const tk::Button& first = *buttons_[button_order_.front()];
    // The inset is the button's requested width minus its configured -width, that is, what Tk adds
    // around the image; it is clamped at 0 below.
    long long inset = in.integer({"winfo", "reqwidth", first.path()}) - std::stoll(first.cget("-width"));
    long long room = bar - (in.integer({"winfo", "reqwidth", bar_name_->path()}) + 16) -
                     (6 + std::max<long long>(0, inset)) * static_cast<long long>(button_order_.size());
    std::vector<long long> least;
    long long least_total = 0, full_total = 0;
    for (const auto& label : button_order_) {
      least.push_back(in.integer({"font", "measure", buttons_[label]->cget("-font"), label}) + 16);
      least_total += least.back();
      full_total += std::max<long long>(110, least.back());
    }
    // Each button needs at least its label width plus 16 px. When all of them fit at max(110,
    // least), each gets that width. Otherwise each gets its least width plus an equal share of the
    // spare room. Example: room 700 with 8 buttons of least 60 gives full_total 880, which is over
    // 700, so spare = (700 - 480) / 8 = 27 and each button is 87 px wide.
    long long spare = std::max<long long>(0, room - least_total) / static_cast<long long>(least.size());
    for (size_t i = 0; i < button_order_.size(); ++i) {
      tk::Button& b = *buttons_[button_order_[i]];
      long long width = full_total <= room ? std::max<long long>(110, least[i]) : least[i] + spare;
      if (std::to_string(width) != b.cget("-width")) b.configure({"-width", width});
    }
  } catch (const tk::TkError&) {
    // The bar is being destroyed: nothing to fit.
  }
}

tk::Button* DocumentShell::menu_button(const std::string& label) {
  auto it = buttons_.find(label);
  return it == buttons_.end() ? nullptr : it->second.get();
}

// Cancels both timers. With a list already open it switches straight to this button's list;
// otherwise the list opens after 80 ms, so a pointer merely crossing the bar opens nothing.
void DocumentShell::on_button_enter(const std::string& label) {
  close_job_.cancel();
  open_job_.cancel();
  if (dropdown_) {
    if (open_label_ != label) open_menu(label);
    return;
  }
  open_job_ = tk::Timer(80, token(), [this, label] { open_menu(label); });
}

// Leaving a button, the bar or the list gives the pointer 160 ms to reach another part of the menu
// before close_check runs.
void DocumentShell::on_leave() {
  open_job_.cancel();
  close_job_ = tk::Timer(160, token(), [this] { close_check(); });
}

void DocumentShell::close_check() {
  close_job_.cancel();
  if (!pointer_over_menu_interface()) dismiss();
}

// Works in root coordinates. Tk reports -1 for both coordinates when the pointer is on another
// screen, which counts as outside. The list counts 4 px beyond its edges, so the gap between the
// bar and the list does not close it.
bool DocumentShell::pointer_over_menu_interface() {
  try {
    tk::Interp& in = tk::Interp::get();
    auto xy = in.list({"winfo", "pointerxy", path()});
    long long x = std::stoll(xy.at(0)), y = std::stoll(xy.at(1));
    if (x < 0 || y < 0) return false;
    auto inside = [&](const std::string& p, int widen) {
      long long rx = in.integer({"winfo", "rootx", p}) - widen, ry = in.integer({"winfo", "rooty", p}) - widen;
      long long rw = in.integer({"winfo", "width", p}) + 2 * widen, rh = in.integer({"winfo", "height", p}) + 2 * widen;
      return x >= rx && x <= rx + rw && y >= ry && y <= ry + rh;
    };
    for (const auto& [label, b] : buttons_)
      if (inside(b->path(), 0)) return true;
    if (inside(bar_->path(), 0)) return true;
    if (dropdown_ && inside(dropdown_->path(), 4)) return true;
  } catch (...) {
    // Widgets gone while the click travels: the click is outside.
  }
  return false;
}

// Resets children before the toplevel, the reverse of creation order. An empty open_label_ means
// no list is open.
void DocumentShell::close_dropdown() {
  open_job_.cancel();
  close_job_.cancel();
  dropdown_rows_.clear();
  dropdown_inner_.reset();
  dropdown_.reset();
  open_label_.reset();
}

// Besides closing the list, restores every menu button's colours; buttons already destroyed are
// skipped.
void DocumentShell::dismiss() {
  close_dropdown();
  const Theme& th = get_theme();
  for (auto& [label, b] : buttons_) {
    if (!b->exists()) continue;
    tk::Interp::get().try_call({b->path(), "configure", "-background", th.bg_elevated, "-foreground", th.text});
  }
}

// Rows are built fresh each time a list opens, so the recent files and the enabled state of Save
// As and Close reflect that moment. An unknown label gives an empty list.
std::vector<MenuItem> DocumentShell::menu_items(const std::string& label) {
  std::vector<MenuItem> items;
  const TopMenu* menu = nullptr;
  for (const auto& m : _TOP_MENUS())
    if (m.label == label) menu = &m;
  if (!menu) return items;
  auto cmd = [](std::string text, std::function<void()> fn) { return MenuItem{MenuItem::Cmd, std::move(text), std::move(fn)}; };
  MenuItem sep{MenuItem::Sep, "", {}};
  if (menu->kind == "file") {
    items.push_back(cmd("Open PDF…", [this] { cb_.on_open_pdf(std::nullopt); }));
    items.push_back(sep);
    auto recent = list_recent();
    if (recent.empty()) items.push_back({MenuItem::Disabled, "(no recent files)", {}});
    // Shows at most the first ten recent entries; each command captures its path by value.
    for (size_t i = 0; i < recent.size() && i < 10; ++i) {
      fs::path p = recent[i].path;
      items.push_back(cmd(recent[i].name, [this, p] { cb_.on_open_pdf(p); }));
    }
    items.push_back(sep);
    // Without an open document there is nothing to save or close.
    bool has_doc = cb_.has_document && cb_.has_document();
    if (cb_.on_save_as && has_doc) items.push_back(cmd("Save As…", cb_.on_save_as));
    else items.push_back({MenuItem::Disabled, "Save As…", {}});
    // Without an on_close_doc callback, Close document just shows the home page.
    if (has_doc) items.push_back(cmd("Close document", cb_.on_close_doc ? cb_.on_close_doc : [this] { show_recent(); }));
    else items.push_back({MenuItem::Disabled, "Close document", {}});
    items.push_back(sep);
    items.push_back(cmd("Clear recent files", [this] {
      if (tk::dialogs().ask_yes_no(*this, "Clear recent", "Clear all recent files?")) {
        clear_recent();
        refresh_recent();
      }
    }));
    if (cb_.on_exit) items.push_back(cmd("Exit", cb_.on_exit));
  } else if (menu->kind == "view") {
    items.push_back(cmd("Fit to view", [this] { forward_view("_zoom_fit"); }));
    items.push_back(cmd("Zoom in", [this] { forward_view("_zoom_by+"); }));
    items.push_back(cmd("Zoom out", [this] { forward_view("_zoom_by-"); }));
    items.push_back(cmd("Actual size (100%)", [this] { forward_view("_zoom_actual"); }));
    items.push_back(sep);
    items.push_back(cmd("Home (recent files)", [this] { show_recent(); }));
    items.push_back(cmd("Maximize window", [this] {
      tk::Interp& in = tk::Interp::get();
      std::string top = in.str({"winfo", "toplevel", path()});
      // When Tk refuses the zoomed window state, the -zoomed window attribute is tried instead.
      if (!in.try_call({"wm", "state", top, "zoomed"})) in.try_call({"wm", "attributes", top, "-zoomed", 1});
    }));
    items.push_back(cmd("Minimize window", [this] {
      tk::Interp& in = tk::Interp::get();
      in.try_call({"wm", "iconify", in.str({"winfo", "toplevel", path()})});
    }));
  } else if (menu->kind == "help") {
    if (cb_.on_help) items.push_back(cmd("Help", cb_.on_help));
    items.push_back(cmd("About", [this] { tk::dialogs().info(*this, app_name_, app_name_ + "\n" + MAKER_CREDIT); }));
  } else {
    // Lists each tool from ui_tools whose category is one of the menu's, so Convert holds both
    // conversion directions.
    for (const auto& t : ui_tools()) {
      if (std::find(menu->categories.begin(), menu->categories.end(), t.category) == menu->categories.end()) continue;
      std::string id = t.id;
      items.push_back(cmd(t.name, [this, id] { route_tool(id); }));
    }
    if (items.empty()) items.push_back({MenuItem::Disabled, "(no tools available)", {}});
  }
  return items;
}

// Opening the label already shown only cancels a pending close. Otherwise the old list closes
// first; a new toplevel is built withdrawn, filled, sized, placed under the bar and shown. Any
// error along the way dismisses everything.
void DocumentShell::open_menu(const std::string& label) {
  if (dropdown_ && open_label_ == label) {
    close_job_.cancel();
    return;
  }
  close_dropdown();
  tk::Button* button = menu_button(label);
  if (!button) {
    dismiss();
    return;
  }
  const Theme& th = get_theme();
  tk::Interp& in = tk::Interp::get();
  auto items = menu_items(label);
  try {
    dropdown_ = std::make_unique<tk::Toplevel>(*this, label, th.border);
    const std::string d = dropdown_->path();
    // The list stays withdrawn while it is filled, so it does not appear at a default place.
    // overrideredirect drops window-manager decorations, and transient ties the list to the main
    // window.
    in.try_call({"wm", "withdraw", d});
    in.try_call({"wm", "overrideredirect", d, 1});
    in.try_call({"wm", "attributes", d, "-topmost", 1});
    in.try_call({"wm", "transient", d, in.str({"winfo", "toplevel", path()})});
    dropdown_inner_ = std::make_unique<tk::Frame>(*dropdown_, tk::FrameStyle{th.bg_card});
    dropdown_inner_->pack({"-fill", "both", "-expand", 1, "-padx", 1, "-pady", 1});
    dropdown_->bind("<Enter>", [this](const auto&) { close_job_.cancel(); });
    dropdown_inner_->bind("<Enter>", [this](const auto&) { close_job_.cancel(); });
    dropdown_inner_->bind("<Leave>", [this](const auto&) { on_leave(); });
    dropdown_->bind("<Escape>", [this](const auto&) { dismiss(); });
    for (auto& item : items) {
      if (item.kind == MenuItem::Sep) {
        auto line = std::make_unique<tk::Frame>(*dropdown_inner_, tk::FrameStyle{th.border});
        line->configure({"-height", 1});
        line->pack({"-fill", "x", "-padx", 8, "-pady", 4});
        dropdown_rows_.push_back(std::move(line));
        continue;
      }
      tk::TextStyle ts;
      ts.bg = th.bg_card;
      ts.fg = item.kind == MenuItem::Disabled ? th.text_muted : th.text;
      auto row = std::make_unique<tk::Label>(*dropdown_inner_, item.text, ts);
      row->configure({"-padx", 16, "-pady", 7});
      row->pack({"-fill", "x"});
      if (item.kind == MenuItem::Cmd) {
        row->configure({"-cursor", "hand2"});
        tk::Label* r = row.get();
        // Captures the row and the theme by pointer. The row lives in dropdown_rows_ until the
        // list closes, and the binding goes with it.
        row->bind("<Enter>", [this, r, th = &th](const auto&) {
          close_job_.cancel();
          tk::Interp::get().try_call({r->path(), "configure", "-background", th->accent, "-foreground", th->text_on_accent});
        });
        row->bind("<Leave>", [this, r, th = &th](const auto&) {
          tk::Interp::get().try_call({r->path(), "configure", "-background", th->bg_card, "-foreground", th->text});
          // Leaving a row also starts the close check; entering the next row cancels it again.
          close_job_ = tk::Timer(160, token(), [this] { close_check(); });
        });
        auto action = item.action;
        std::string menu_label = label;
        row->bind("<ButtonPress-1>", [this, action, menu_label](const auto&) {
          // The row goes with the menu, and this handler with it: copy what the command needs
          // first, then run it on the next turn of the event loop.
          auto run = action;
          auto where = menu_label;
          dismiss();
          tk::after(0, token(), [this, action = std::move(run), menu_label = std::move(where)] {
            try {
              action();
            } catch (const std::exception& e) {
              status(menu_label + ": " + e.what());
            }
          });
        });
      }
      dropdown_rows_.push_back(std::move(row));
    }
    open_label_ = label;
    // Highlights the open menu's button and restores the colours of all the others.
    for (auto& [l, b] : buttons_)
      in.try_call({b->path(), "configure", "-background", l == label ? th.accent_soft : th.bg_elevated, "-foreground",
                   l == label ? th.accent : th.text});
    // Sizes only: a full update would let the pointer's next crossing open another list inside this call.
    in.call({"update", "idletasks"});
    const std::string& bp = button->path();
    long long bx = in.integer({"winfo", "rootx", bp}), by = in.integer({"winfo", "rooty", bp});
    long long bw = in.integer({"winfo", "width", bp}), bh = in.integer({"winfo", "height", bp});
    // The list's top sits one pixel above the bar's lower edge, so the list overlaps the bar's
    // last row.
    long long top = bar_ ? in.integer({"winfo", "rooty", bar_->path()}) + in.integer({"winfo", "height", bar_->path()}) - 1
                         : by + bh;
    // At least as wide as its button and never narrower than 220 px.
    long long w = std::max({in.integer({"winfo", "reqwidth", d}), bw, 220LL});
    long long h = in.integer({"winfo", "reqheight", d});
    long long sw = in.integer({"winfo", "screenwidth", d}), sh = in.integer({"winfo", "screenheight", d});
    long long x = bx;
    // Kept 8 px inside the right screen edge. Example: screen width 1920 and list width 300 with
    // the button at x 1700 gives x = 1920 - 300 - 8 = 1612. When the list would run past the
    // bottom, it opens above the button instead.
    if (x + w > sw - 8) x = std::max(8LL, sw - w - 8);
    long long y = top;
    if (y + h > sh - 8) y = std::max(8LL, by - h);
    in.call({"wm", "geometry", d,
             std::to_string(w) + "x" + std::to_string(h) + "+" + std::to_string(x) + "+" + std::to_string(y)});
    in.call({"wm", "deiconify", d});
    in.try_call({"raise", d});
  } catch (...) {
    dismiss();
  }
}

// Each rail button shows a drawn icon above its label when load_rail_icon finds one, and the emoji
// text otherwise. Each photo is moved into rail_icons_, because the button refers to the image
// only by its name.
void DocumentShell::build_rail() {
  const Theme& th = get_theme();
  rail_ = std::make_unique<tk::Frame>(*this, tk::FrameStyle{th.bg_sidebar});
  rail_->configure({"-width", 118});
  tk::Interp::get().try_call({"pack", "propagate", rail_->path(), 0});
  rail_->grid({"-row", 1, "-column", 0, "-sticky", "ns"});
  tk::TextStyle hs;
  hs.fg = th.accent;
  hs.bold = true;
  hs.size = 11;
  hs.bg = th.bg_sidebar;
  rail_heading_ = std::make_unique<tk::Label>(*rail_, "Tools", hs);
  rail_heading_->pack({"-pady", std::vector<tk::Word>{12, 6}});
  for (const auto& row : _LEFT_PANEL()) {
    auto holder = std::make_unique<tk::Frame>(*rail_, tk::FrameStyle{});
    holder->pack({"-padx", 6, "-pady", 3});
    tk::ButtonStyle s;
    s.width = 100;
    s.height = 52;
    s.size = 11;
    std::string action = row.action, hint = row.hint;
    // Tk cannot draw the rows' emoji with the fonts a Linux desktop has: the drawn icon stands in.
    std::optional<tk::Photo> icon = load_rail_icon(resource_dir(), action);
    auto b = std::make_unique<tk::Button>(*holder, icon ? row.label : row.icon + "\n" + row.label,
                                          [this, action] { run_rail_action(action); }, s);
    if (icon) {
      b->configure({"-image", icon->name(), "-compound", "top"});
      rail_icons_.push_back(std::move(*icon));
    }
    b->configure({"-highlightthickness", 1, "-highlightbackground", th.border});
    // rail_buttons_ holds non-owning pointers; ownership stays in rail_widgets_.
    rail_buttons_[action] = b.get();
    b->pack();
    b->bind("<Enter>", [this, hint](const auto&) { status(hint); });
    rail_widgets_.push_back(std::move(holder));
    rail_widgets_.push_back(std::move(b));
  }
}

tk::Button* DocumentShell::rail_button(const std::string& action) {
  auto it = rail_buttons_.find(action);
  return it == rail_buttons_.end() ? nullptr : it->second;
}

// Actions that are neither handled here nor found in rail_tools do nothing.
void DocumentShell::run_rail_action(const std::string& action) {
  if (action == "open") return cb_.on_open_pdf(std::nullopt);
  if (action == "find") return find_text();
  auto it = rail_tools().find(action);
  if (it != rail_tools().end()) route_tool(it->second);
}

// app::route_tool gets an apply function only when there is both a document and a workspace;
// otherwise it decides from has_doc alone. Its outcome selects status text, an info box, or a
// batch run through on_run_tool.
void DocumentShell::route_tool(const std::string& tool_id) {
  bool has_doc = cb_.has_document && cb_.has_document();
  PDFWorkspace* ws = has_doc && cb_.get_workspace ? cb_.get_workspace() : nullptr;
  std::function<bool(const std::string&)> apply;
  if (ws) apply = [ws](const std::string& id) { return ws->apply_tool_id(id); };
  RouteOutcome out = app::route_tool(tool_id, has_doc, apply);
  switch (out.kind) {
    case RouteOutcome::AppliedToDocument:
    case RouteOutcome::CouldNotRun:
    case RouteOutcome::Unavailable:
      status(out.status);
      break;
    case RouteOutcome::OpenPdfFirst:
      tk::dialogs().info(*this, "Open a PDF first", out.box_text);
      break;
    case RouteOutcome::RunBatch:
      if (out.tool) cb_.on_run_tool(*out.tool);
      break;
  }
}

// Zoom steps are +0.15 and -0.15. An error is reported under the method name, with both zoom
// directions reported as _zoom_by.
void DocumentShell::forward_view(const std::string& op) {
  PDFWorkspace* ws = cb_.get_workspace ? cb_.get_workspace() : nullptr;
  if (!ws) return status("Open a PDF to use view controls");
  std::string name = op == "_zoom_by+" || op == "_zoom_by-" ? "_zoom_by" : op;
  try {
    if (op == "_zoom_fit") ws->_zoom_fit();
    else if (op == "_zoom_by+") ws->_zoom_by(0.15);
    else if (op == "_zoom_by-") ws->_zoom_by(-0.15);
    else if (op == "_zoom_actual") ws->_zoom_actual();
  } catch (const std::exception& e) {
    status(name + ": " + e.what());
  }
}

// A registered on_find_text receives the trimmed term. Otherwise the workspace document is
// searched with the term as typed, and the first matching page is loaded and reported as a 1-based
// page number.
void DocumentShell::find_text() {
  if (!(cb_.has_document && cb_.has_document())) {
    tk::dialogs().info(*this, "Find text", "Open a PDF first, then use Find text.");
    return;
  }
  auto term = tk::dialogs().ask_text(*this, "Find text", "Search for:");
  if (!term || text::trim_ascii(*term).empty()) return;
  if (cb_.on_find_text) return cb_.on_find_text(text::trim_ascii(*term));
  PDFWorkspace* ws = cb_.get_workspace ? cb_.get_workspace() : nullptr;
  if (!ws || !ws->doc()) return status("Find: document not ready");
  try {
    if (std::optional<int> page = ws->doc().search(*term)) {
      ws->_load_page(*page);
      status("Found on page " + std::to_string(*page + 1));
      return;
    }
    tk::dialogs().info(*this, "Find text", "No matches for:\n" + *term);
  } catch (const std::exception& e) {
    status(std::string("Find failed: ") + e.what());
  }
}

// Rebuilds the home page every time it is shown, so the tiles follow the current recent list.
void DocumentShell::show_recent() {
  mode_ = "recent";
  tk::Interp& in = tk::Interp::get();
  in.try_call({"grid", "remove", doc_host_->path()});
  home_->grid({"-row", 0, "-column", 0, "-sticky", "nsew"});
  build_home();
  status("Recent files — double-click to open");
}

void DocumentShell::show_document_host() {
  mode_ = "document";
  tk::Interp& in = tk::Interp::get();
  in.try_call({"grid", "remove", home_->path()});
  doc_host_->grid({"-row", 0, "-column", 0, "-sticky", "nsew"});
}

// Rebuilds only while the home page is showing; show_recent rebuilds anyway when home is shown
// next.
void DocumentShell::refresh_recent() {
  if (mode_ == "recent") build_home();
}

// Clears home_widgets_ first, so the previous page's widgets are destroyed before new ones take
// the same grid cells.
void DocumentShell::build_home() {
  home_widgets_.clear();
  const Theme& th = get_theme();
  auto header = std::make_unique<tk::Frame>(*home_, tk::FrameStyle{});
  header->grid({"-row", 0, "-column", 0, "-sticky", "ew", "-padx", 24, "-pady", std::vector<tk::Word>{20, 8}});
  tk::TextStyle hs;
  hs.size = 22;
  hs.bold = true;
  auto title = std::make_unique<tk::Label>(*header, "Home", hs);
  title->pack({"-side", "left"});
  tk::TextStyle ss;
  ss.fg = th.text_muted;
  auto sub = std::make_unique<tk::Label>(*header, "  Recently opened PDFs — double-click to reopen", ss);
  sub->pack({"-side", "left", "-pady", std::vector<tk::Word>{6, 0}});
  tk::ButtonStyle acc = tk::ButtonStyles::accent();
  acc.width = 110;
  acc.height = 34;
  auto open = std::make_unique<tk::Button>(*header, "Open PDF", [this] { cb_.on_open_pdf(std::nullopt); }, acc);
  open->pack({"-side", "right"});
  auto list = std::make_unique<tk::ScrollableFrame>(*home_, th.bg);
  list->grid({"-row", 1, "-column", 0, "-sticky", "nsew", "-padx", 16, "-pady", std::vector<tk::Word>{0, 16}});
  tk::Frame& inner = list->interior();
  auto entries = list_recent();
  if (entries.empty()) {
    auto card = std::make_unique<tk::Frame>(inner, tk::FrameStyle{th.bg_card, th.border, 1});
    card->pack({"-fill", "x", "-padx", 8, "-pady", 40});
    tk::TextStyle a;
    a.size = 16;
    a.bold = true;
    a.bg = th.bg_card;
    a.anchor = "center";
    auto l1 = std::make_unique<tk::Label>(*card, "No recent files yet", a);
    l1->pack({"-pady", std::vector<tk::Word>{28, 6}});
    tk::TextStyle b;
    b.fg = th.text_muted;
    b.bg = th.bg_card;
    b.anchor = "center";
    auto l2 = std::make_unique<tk::Label>(*card, "Open a PDF to start working — it will appear here next time.", b);
    l2->pack({"-pady", std::vector<tk::Word>{0, 12}});
    tk::ButtonStyle big = tk::ButtonStyles::accent();
    big.width = 160;
    big.height = 40;
    auto btn = std::make_unique<tk::Button>(*card, "📂  Open a PDF", [this] { cb_.on_open_pdf(std::nullopt); }, big);
    btn->pack({"-pady", std::vector<tk::Word>{0, 28}});
    home_widgets_.push_back(std::move(l1));
    home_widgets_.push_back(std::move(l2));
    home_widgets_.push_back(std::move(btn));
    home_widgets_.push_back(std::move(card));
  } else {
    for (const auto& e : entries) build_tile(inner, e);
  }
  home_widgets_.push_back(std::move(title));
  home_widgets_.push_back(std::move(sub));
  home_widgets_.push_back(std::move(open));
  home_widgets_.push_back(std::move(header));
  home_widgets_.push_back(std::move(list));
}

void DocumentShell::open_recent_entry(const RecentEntry& entry, bool exists) {
  if (!exists) {
    tk::dialogs().warning(*this, "File missing", "This file is no longer available:\n" + entry.path);
    return;
  }
  cb_.on_open_pdf(fs::path(entry.path));
}

// exists is checked once here. The tile's colours, its Open button and its double-click all use
// that value until the page is rebuilt. A missing file gets a danger border, a red name and a grey
// Open button.
void DocumentShell::build_tile(tk::Widget& list, const RecentEntry& entry) {
  const Theme& th = get_theme();
  bool exists = entry.exists();
  RecentTileText text = recent_tile_text(entry, exists);
  auto card = std::make_unique<tk::Frame>(list, tk::FrameStyle{th.bg_card, exists ? th.border : th.danger, 1});
  card->pack({"-fill", "x", "-padx", 6, "-pady", 5});
  auto left = std::make_unique<tk::Frame>(*card, tk::FrameStyle{th.bg_card});
  left->pack({"-side", "left", "-fill", "x", "-expand", 1, "-padx", 14, "-pady", 12});
  tk::TextStyle ns;
  ns.size = 14;
  ns.bold = true;
  ns.bg = th.bg_card;
  ns.fg = exists ? th.text : th.danger;
  auto name = std::make_unique<tk::Label>(*left, text.name_line, ns);
  name->pack({"-anchor", "w"});
  tk::TextStyle ds;
  ds.size = 11;
  ds.bg = th.bg_card;
  ds.fg = th.text_muted;
  auto details = std::make_unique<tk::Label>(*left, text.details_line, ds);
  details->pack({"-anchor", "w"});
  auto right = std::make_unique<tk::Frame>(*card, tk::FrameStyle{th.bg_card});
  right->pack({"-side", "right", "-padx", 10});
  tk::ButtonStyle os = tk::ButtonStyles::accent();
  if (!exists) {
    os.bg = "#9ca3af";
    os.hover = "#9ca3af";
  }
  os.width = 70;
  os.height = 30;
  RecentEntry copy = entry;
  auto open = std::make_unique<tk::Button>(*right, "Open", [this, copy, exists] { open_recent_entry(copy, exists); }, os);
  open->pack({"-side", "left", "-padx", 4});
  tk::ButtonStyle xs;
  xs.bg = th.bg_input;
  xs.fg = th.text_muted;
  xs.width = 36;
  xs.height = 30;
  // The page is rebuilt on the next event-loop turn, because rebuilding now would destroy this
  // button inside its own command.
  auto remove = std::make_unique<tk::Button>(*right, "✕", [this, copy] {
    remove_recent(copy.path);
    tk::after(0, token(), [this] { build_home(); });
  }, xs);
  remove->pack({"-side", "left"});
  // A double-click on the card, either of its frames or either label opens the file, or warns that
  // it is missing.
  for (tk::Widget* w : std::initializer_list<tk::Widget*>{card.get(), left.get(), right.get(), name.get(), details.get()})
    w->bind("<Double-Button-1>", [this, copy, exists](const auto&) { open_recent_entry(copy, exists); });
  home_widgets_.push_back(std::move(open));
  home_widgets_.push_back(std::move(remove));
  home_widgets_.push_back(std::move(name));
  home_widgets_.push_back(std::move(details));
  home_widgets_.push_back(std::move(left));
  home_widgets_.push_back(std::move(right));
  home_widgets_.push_back(std::move(card));
}

}  // namespace vellora::app
