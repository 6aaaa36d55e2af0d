// The home screen of the main window: the menu bar with hover drop-downs, the tools rail, and the
// centre that shows either the recently opened PDFs or the document host.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/shell/event_binding.h"
#include "app/workspace/pdf_workspace_ui.h"
#include "services/desktop/recent_files.h"
#include "services/tools/tools_registry.h"
#include "widgets/photo.h"
#include "widgets/widgets.h"

namespace vellora::app {

struct ShellCallbacks {
  std::function<void(std::optional<std::filesystem::path>)> on_open_pdf;  // required
  std::function<void(const Tool&)> on_run_tool;                          // required
  std::function<void()> on_save_as;
  std::function<void()> on_close_doc;
  std::function<void()> on_help;
  std::function<void()> on_exit;
  std::function<void(const std::string&)> on_find_text;
  std::function<void(const std::string&)> status_cb;
  std::function<bool()> has_document;
  std::function<PDFWorkspace*()> get_workspace;
};

struct MenuItem {
  enum Kind { Cmd, Sep, Disabled } kind;
  std::string text;
  std::function<void()> action;
};

struct TopMenu {
  std::string label;
  std::vector<Category> categories;
  std::string kind;  // "file", "tools", "view", "help"
};
const std::vector<TopMenu>& _TOP_MENUS();

struct RailAction {
  std::string action, icon, label, hint;
};
const std::vector<RailAction>& _LEFT_PANEL();

// What a recent-file tile shows.
struct RecentTileText {
  std::string name_line;     // "📄  name"
  std::string details_line;  // "05 Mar 2026, 14:07  ·  12 pages · /path"
  bool missing = false;
};
// `opened_at` (ISO 8601, "Z" read as "+00:00") in local time as "05 Mar 2026, 14:07"; unchanged when
// it cannot be read.
std::string format_opened_at(const std::string& opened_at);
RecentTileText recent_tile_text(const RecentEntry& entry, bool exists);

class DocumentShell : public tk::Frame {
 public:
  DocumentShell(const tk::Widget& master, std::string app_name, ShellCallbacks callbacks);
  ~DocumentShell() override;

  tk::Frame& document_host() { return *doc_host_; }
  void show_recent();
  void show_document_host();
  void refresh_recent();
  const std::string& mode() const { return mode_; }

  // Menus.
  std::vector<MenuItem> menu_items(const std::string& label);
  void open_menu(const std::string& label);
  void dismiss();
  const std::optional<std::string>& open_label() const { return open_label_; }
  tk::Widget* dropdown() { return dropdown_.get(); }
  tk::Button* menu_button(const std::string& label);
  void on_button_enter(const std::string& label);
  void on_leave();
  void close_check();
  bool pointer_over_menu_interface();
  bool open_pending() const { return open_job_.pending(); }
  bool close_pending() const { return close_job_.pending(); }

  // Routing.
  void route_tool(const std::string& tool_id);
  void run_rail_action(const std::string& action);
  void find_text();
  void forward_view(const std::string& op);
  tk::Frame& home_page() { return *home_; }
  tk::Frame& rail() { return *rail_; }
  // The rail's button for an action of _LEFT_PANEL ("open", "pages"...); null for an unknown one.
  tk::Button* rail_button(const std::string& action);

 private:
  // Closes the open dropdown and cancels its pending open and close.
  void close_dropdown();
  void build_menu_bar();
  void fit_menu_buttons();
  void build_rail();
  void build_home();
  void build_tile(tk::Widget& list, const RecentEntry& entry);
  void status(const std::string& text);
  void open_recent_entry(const RecentEntry& entry, bool exists);

  std::string app_name_;
  ShellCallbacks cb_;
  std::string mode_ = "recent";
  std::map<std::string, std::unique_ptr<tk::Button>> buttons_;
  std::vector<std::string> button_order_;
  std::unique_ptr<tk::Toplevel> dropdown_;
  std::unique_ptr<tk::Frame> dropdown_inner_;
  std::vector<std::unique_ptr<tk::Widget>> dropdown_rows_;
  std::optional<std::string> open_label_;
  tk::Timer open_job_, close_job_;
  std::unique_ptr<tk::Frame> bar_, rail_, centre_, home_, doc_host_;
  std::unique_ptr<tk::Label> bar_name_, rail_heading_;
  std::vector<std::unique_ptr<tk::Widget>> rail_widgets_;
  std::vector<tk::Photo> rail_icons_;  // live as long as the rail's buttons show them
  std::map<std::string, tk::Button*> rail_buttons_;
  std::vector<std::unique_ptr<tk::Widget>> home_widgets_;
  std::unique_ptr<tk::Frame> rail_holder_dummy_;
  std::vector<std::unique_ptr<tk::Command>> toplevel_cmds_;
  std::vector<std::unique_ptr<AddedBinding>> toplevel_bindings_;  // on the main window, for those commands
};

}  // namespace vellora::app
