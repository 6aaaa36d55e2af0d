// The setup program's window: a four-page wizard (Welcome, Install location, Installing, Finished)
// over Tk's themed widgets. The installation runs on the worker port and never touches a widget: its
// log lines, questions, result and failure come back to the user-interface thread as posted calls
// that do nothing once the window is gone.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "setup/installation.h"
#include "widgets/tk.h"

namespace vellora::setup {

// The boxes and the folder dialog the wizard shows; tests replace them with a recorder.
class WizardPrompts {
 public:
  virtual ~WizardPrompts() = default;
  virtual void info(const std::string& parent, const std::string& title, const std::string& message) = 0;
  virtual void error(const std::string& parent, const std::string& title, const std::string& message) = 0;
  virtual bool ask_yes_no(const std::string& parent, const std::string& title, const std::string& message) = 0;
  virtual std::optional<std::string> choose_folder(const std::string& parent, const std::string& initial) = 0;
};

// Tk's own message boxes and folder dialog.
class TkWizardPrompts : public WizardPrompts {
 public:
  void info(const std::string& parent, const std::string& title, const std::string& message) override;
  void error(const std::string& parent, const std::string& title, const std::string& message) override;
  bool ask_yes_no(const std::string& parent, const std::string& title, const std::string& message) override;
  std::optional<std::string> choose_folder(const std::string& parent, const std::string& initial) override;
};

// What the wizard works with. `install` and `launch` are called as named: `install` on the worker
// thread, everything else on the user-interface thread.
struct WizardParts {
  std::function<std::optional<Payload>()> find_payload;
  // Installs the payload into the folder and answers the installed program file; throws with the
  // message the user sees.
  std::function<std::string(const Payload&, const std::string& dir, const LogFn&, const ConfirmFn&)> install;
  // Starts the installed program; false (after logging why) when it could not be started.
  std::function<bool(const std::string& exe, const LogFn&)> launch;
  std::function<bool(const std::string& path)> is_file;
  // Throws with the reason when a folder cannot be installed into (relative, "..", reserved characters).
  std::function<void(const std::string& dir)> check_dir;
  std::string default_dir;
  std::string ui_font = "Segoe UI";
  std::string mono_font = "Consolas";
  WizardPrompts* prompts = nullptr;  // Tk's boxes when null
};

// The parts for this machine: the bundle's payload, the real installation and start.
WizardParts machine_wizard_parts(const SetupFolders& where);

// The page texts, as the wizard shows them.
std::string welcome_text();
std::string package_line(const std::optional<Payload>& payload);
std::string finished_text(const std::string& install_dir);

class SetupWizard {
 public:
  enum Page { Welcome = 0, Location = 1, Installing = 2, Finished = 3 };

  // Builds the window as a new toplevel and shows the Welcome page.
  explicit SetupWizard(WizardParts parts);
  ~SetupWizard();
  SetupWizard(const SetupWizard&) = delete;
  SetupWizard& operator=(const SetupWizard&) = delete;

  // The wizard's handlers, as its buttons call them.
  void show_page(int page);
  void next_step();
  void back_step();
  void do_install();
  void start_app_only();
  void browse();
  void log(const std::string& line);
  // The Close button and the window's close box: refused while an installation runs.
  void request_close();

  int page() const { return page_; }
  bool installing() const { return installing_; }
  bool window_exists() const;
  std::string install_dir_text() const;
  void set_install_dir_text(const std::string& text);
  const std::optional<std::string>& installed_exe() const { return exe_; }

  // Widget paths, for tests and captures.
  struct Paths {
    std::string window, name, step, package, welcome, finished, entry, log, progress;
    std::string back, close, next, start;
    std::vector<std::string> pages;
  };
  const Paths& paths() const { return paths_; }

 private:
  struct Shared;
  std::string cmd(std::function<void()> fn);
  void build();
  void install_succeeded(const std::string& exe);
  void install_failed(const std::string& message);
  WizardPrompts& prompts();

  WizardParts parts_;
  TkWizardPrompts tk_prompts_;
  Paths paths_;
  std::string dir_var_;
  int page_ = 0;
  bool installing_ = false;
  std::optional<std::string> exe_;
  std::vector<std::unique_ptr<tk::Command>> commands_;
  std::shared_ptr<Shared> shared_;
  tk::Liveness alive_;
};

// Runs the wizard until its window closes; 0 then.
int run_gui(WizardParts parts);

// The program's entry: on other systems prints "This Setup wizard is for Windows." and answers 2;
// otherwise runs the wizard (0), or shows any failure in a box and answers 1.
int setup_main(const std::function<WizardParts()>& make_parts);

}  // namespace vellora::setup
