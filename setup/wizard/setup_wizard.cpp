/*
 * Builds the setup wizard's window through Tcl/Tk commands sent to the shared interpreter and
 * hands the installation to a worker thread. The constructor creates all four pages in one grid
 * cell and raises one at a time; next_step and back_step move between them, do_install checks the
 * folder and starts the worker, and install_succeeded or install_failed bring the wizard to
 * Finished or back to Location. The worker reaches the window only through calls posted with the
 * liveness token. A question from the worker blocks it on a promise that the user-interface thread
 * fulfils, while it keeps polling the shared "gone" flag so a closed window ends the wait.
 * setup_main turns any exception into an error box, or into a line on stderr when no box can be
 * shown.
 */
#include "setup/wizard/setup_wizard.h"

#include <tk.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <sstream>

#include "setup/script_text.h"
#include "widgets/worker.h"

namespace vellora::setup {

namespace {

using namespace std::chrono_literals;

// BLUE marks the package line when a payload was found and RED when it is missing; GREY is used
// for the step label and the location note.
constexpr char RED[] = "#c0392b";
constexpr char BLUE[] = "#1565C0";
constexpr char GREY[] = "#555";

// STEP_TEXTS and NEXT_TEXTS are indexed by the Page value 0..3, so show_page needs a page in that
// range; the Installing text goes on a Next button that is disabled.
const char* const STEP_TEXTS[] = {"Step 1 of 4 \u2014 Welcome", "Step 2 of 4 \u2014 Install location",
                                  "Step 3 of 4 \u2014 Installing", "Step 4 of 4 \u2014 Finished"};
const char* const NEXT_TEXTS[] = {"Next \u2192", "Install \u2192", "Please wait\u2026", "Finish"};

// Every Tcl call in this file goes through the one interpreter returned by tk::Interp::get().
tk::Interp& in() { return tk::Interp::get(); }

// Builds a font description as a list of family, size and, when asked, "bold"; for example ("Segoe
// UI", 18, true) gives the three words "Segoe UI", "18" and "bold".
tk::Word font(const std::string& family, int points, bool bold = false) {
  std::vector<std::string> f{family, std::to_string(points)};
  if (bold) f.push_back("bold");
  return tk::Word(f);
}

// Puts a newline only between lines, so {"a", "", "b"} gives "a\n\nb" with no trailing newline,
// and an empty list gives "".
std::string join_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + lines[i];
  return out;
}

// Strips spaces, tabs, CR and LF at both ends; "  C:\X \n" gives a = 2 and b = 5, so substr(2, 4)
// is "C:\X". An empty or all-blank string gives "".
std::string trimmed(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return {};
  size_t b = s.find_last_not_of(" \t\r\n");
  return s.substr(a, b - a + 1);
}

// ttk buttons use state flags: "!disabled" clears the disabled flag and "disabled" sets it.
void set_enabled(const std::string& button, bool enabled) {
  in().call({button, "state", enabled ? "!disabled" : "disabled"});
}

void message_box(const std::string& parent, const std::string& icon, const std::string& type,
                 const std::string& title, const std::string& message, std::string* answer = nullptr) {
  tk::Words words{"tk_messageBox", "-icon", icon, "-type", type, "-title", title, "-message", message};
  // -parent is added only when the parent is named and still exists, because tk_messageBox rejects
  // a window path that does not exist; this lets setup_main show a box with no parent after the
  // wizard is gone.
  if (!parent.empty() && in().str({"winfo", "exists", parent}) == "1") {
    words.push_back("-parent");
    words.push_back(parent);
  }
  std::string r = in().str(words);
  // answer receives the name of the button tk_messageBox returns, such as "yes" or "no".
  if (answer) *answer = r;
}

}  // namespace

// What the worker shares with the window: set when the window goes, so a worker waiting for an
// answer stops waiting.
struct SetupWizard::Shared {
  // Atomic because the user-interface thread sets it while a worker thread waiting in confirm
  // reads it.
  std::atomic<bool> gone{false};
};

void TkWizardPrompts::info(const std::string& parent, const std::string& title, const std::string& message) {
  message_box(parent, "info", "ok", title, message);
}

void TkWizardPrompts::error(const std::string& parent, const std::string& title, const std::string& message) {
  message_box(parent, "error", "ok", title, message);
}

bool TkWizardPrompts::ask_yes_no(const std::string& parent, const std::string& title, const std::string& message) {
  std::string answer;
  message_box(parent, "question", "yesno", title, message, &answer);
  // Only the "yes" button counts as agreement; any other answer is taken as no.
  return answer == "yes";
}

std::optional<std::string> TkWizardPrompts::choose_folder(const std::string& parent, const std::string& initial) {
  // With -mustexist 0 the user may name a folder that does not exist yet, which the installation
  // can create.
  tk::Words words{"tk_chooseDirectory", "-title", "Install location", "-mustexist", 0};
  if (!initial.empty()) {
    words.push_back("-initialdir");
    words.push_back(initial);
  }
  if (!parent.empty() && in().str({"winfo", "exists", parent}) == "1") {
    words.push_back("-parent");
    words.push_back(parent);
  }
  std::string chosen = in().str(words);
  // An empty result means the dialog was cancelled; otherwise "file nativename" converts the
  // chosen path to the platform's separators.
  if (chosen.empty()) return std::nullopt;
  return in().str({"file", "nativename", chosen});
}

WizardParts machine_wizard_parts(const SetupFolders& where) {
  // The SetupSystem is a function-local static, so every lambda below uses the same object without
  // capturing it, and it outlives any wizard or worker that calls them.
  static SetupSystem sys = machine_system();
  WizardParts p;
  p.find_payload = [where] { return find_payload_exe(sys, where); };
  p.install = [where](const Payload& payload, const std::string& dir, const LogFn& log, const ConfirmFn& confirm) {
    // perform_install's result holds more, but the wizard keeps only the installed program path.
    return perform_install(sys, where, payload, dir, log, confirm).exe;
  };
  p.launch = [](const std::string& exe, const LogFn& log) { return launch(sys, exe, log); };
  p.is_file = [](const std::string& path) { return sys.files.is_file(path); };
  p.check_dir = [](const std::string& dir) { check_install_dir(sys.os, dir); };
  p.default_dir = default_install_dir(sys);
  return p;
}

std::string welcome_text() {
  return join_lines({std::string("Welcome to ") + APP_NAME + " Setup (v" + APP_VERSION + ").",
                     "",
                     "This wizard will:",
                     "  1. Install the full offline application",
                     "  2. Install the embedded runtime (UI and PDF libraries",
                     "     are included inside the app \u2014 no separate downloads)",
                     "  3. Create Desktop and Start Menu shortcuts",
                     "  4. Register the app in Windows \u201cInstalled apps\u201d",
                     "  5. Finish \u2014 you start the app when you choose (not automatic)",
                     "",
                     std::string("Support: ") + SUPPORT_EMAIL});
}

std::string package_line(const std::optional<Payload>& payload) {
  if (!payload) return "ERROR: Application package is missing from this Setup.";
  // Divides by 1048576 and rounds down to whole megabytes, so a 5,000,000-byte payload shows "4
  // MB" and anything under 1 MB shows "0 MB".
  return "Package ready: " + path_name(payload->path) + " (" + std::to_string(payload->size / 1048576) + " MB)";
}

std::string finished_text(const std::string& install_dir) {
  return join_lines({std::string(APP_NAME) + " is installed.", "", "The app was NOT started automatically.", "",
                     "Install folder:", install_dir, "",
                     "\u2022 Click \u201cStart app\u201d when you want to open it, or",
                     "\u2022 Use the Desktop / Start Menu shortcut, or",
                     "\u2022 Click \u201cFinish\u201d to close Setup only.", "",
                     "It should appear under Settings \u2192 Apps \u2192 Installed apps",
                     std::string("as \u201c") + APP_NAME + "\u201d."});
}

SetupWizard::SetupWizard(WizardParts parts) : parts_(std::move(parts)), shared_(std::make_shared<Shared>()) {
  // build runs in the body, after every member exists, because its handlers use shared_ and
  // alive_.
  build();
}

SetupWizard::~SetupWizard() {
  // The flag is set and liveness ended before the window is destroyed, so a worker waiting in
  // confirm returns false and late posts and timers do nothing.
  shared_->gone = true;
  alive_.end();
  if (window_exists()) in().try_call({"destroy", paths_.window});
}

// Uses the injected prompts when WizardParts provides them, otherwise Tk's own boxes in
// tk_prompts_.
WizardPrompts& SetupWizard::prompts() { return parts_.prompts ? *parts_.prompts : tk_prompts_; }

std::string SetupWizard::cmd(std::function<void()> fn) {
  // The Command objects stay in commands_ for the wizard's whole life, so the names given to
  // widgets as -command stay valid; the command ignores its Tcl arguments.
  commands_.push_back(std::make_unique<tk::Command>([fn = std::move(fn)](const std::vector<std::string>&) { fn(); }));
  return commands_.back()->name();
}

bool SetupWizard::window_exists() const {
  // Checks that a path is set and that the interpreter still exists before asking winfo, so this
  // can be called during teardown.
  return !paths_.window.empty() && tk::Interp::exists() && in().str({"winfo", "exists", paths_.window}) == "1";
}

// The folder text is a Tcl variable bound to the entry with -textvariable, so typing and
// set_install_dir_text change the same value.
std::string SetupWizard::install_dir_text() const { return in().str({"set", dir_var_}); }

void SetupWizard::set_install_dir_text(const std::string& text) { in().call({"set", dir_var_, text}); }

void SetupWizard::build() {
  // Each wizard gets a new toplevel name (.setup1, .setup2, ...), so a later wizard cannot clash
  // with a window an earlier one left behind.
  static int counter = 0;
  const std::string w = ".setup" + std::to_string(++counter);
  paths_.window = w;
  dir_var_ = in().unique_name("setupdir");
  in().call({"set", dir_var_, parts_.default_dir});

  in().call({"toplevel", w});
  in().call({"wm", "title", w, std::string(APP_NAME) + " \u2014 Setup"});
  in().call({"wm", "geometry", w, "640x540"});
  in().call({"wm", "minsize", w, 580, 500});
  // The close box goes through request_close, which refuses to close while an installation runs.
  in().call({"wm", "protocol", w, "WM_DELETE_WINDOW", cmd([this] { request_close(); })});
  // Whoever destroys the window, late posts and timers must find it gone.
  commands_.push_back(std::make_unique<tk::Command>([this, w](const std::vector<std::string>& args) {
    // A <Destroy> binding on a toplevel also fires for each child widget, with %W naming the
    // destroyed widget; only the toplevel's own path counts.
    if (!args.empty() && args[0] == w) {
      shared_->gone = true;
      alive_.end();
    }
  }));
  in().call({"bind", w, "<Destroy>", commands_.back()->script({"%W"})});

  const std::string outer = w + ".outer";
  in().call({"ttk::frame", outer, "-padding", 18});
  in().call({"pack", outer, "-fill", "both", "-expand", 1});
  paths_.name = outer + ".name";
  in().call({"ttk::label", paths_.name, "-text", APP_NAME, "-font", font(parts_.ui_font, 18, true), "-foreground",
             "#8B0000"});
  in().call({"pack", paths_.name, "-anchor", "w"});
  in().call({"ttk::label", outer + ".audience", "-text", AUDIENCE_LINE, "-font", font(parts_.ui_font, 11, true)});
  in().call({"pack", outer + ".audience", "-anchor", "w", "-pady", tk::Word(std::vector<std::string>{"2", "4"})});
  paths_.step = outer + ".step";
  in().call({"ttk::label", paths_.step, "-foreground", GREY});
  in().call({"pack", paths_.step, "-anchor", "w"});

  // The button row first, so a small window shrinks the pages rather than the buttons.
  const std::string row = outer + ".buttons";
  in().call({"ttk::frame", row});
  in().call({"pack", row, "-side", "bottom", "-fill", "x"});
  paths_.back = row + ".back";
  paths_.close = row + ".close";
  paths_.next = row + ".next";
  paths_.start = row + ".start";
  in().call({"ttk::button", paths_.back, "-text", "\u2190 Back", "-command", cmd([this] { back_step(); })});
  in().call({"ttk::button", paths_.close, "-text", "Close", "-command", cmd([this] { request_close(); })});
  in().call({"ttk::button", paths_.next, "-text", NEXT_TEXTS[0], "-command", cmd([this] { next_step(); })});
  in().call({"ttk::button", paths_.start, "-text", "Start app", "-command", cmd([this] { start_app_only(); })});
  // Widgets packed on the right stack leftward in pack order, so the row reads Back ... Start app,
  // Next, Close.
  in().call({"pack", paths_.back, "-side", "left"});
  in().call({"pack", paths_.close, "-side", "right"});
  in().call({"pack", paths_.next, "-side", "right", "-padx", tk::Word(std::vector<std::string>{"0", "6"})});
  in().call({"pack", paths_.start, "-side", "right", "-padx", tk::Word(std::vector<std::string>{"0", "6"})});

  const std::string area = outer + ".pages";
  in().call({"ttk::frame", area});
  in().call({"pack", area, "-fill", "both", "-expand", 1, "-pady", 12});
  // The four pages share grid cell (0, 0), and the weights let that cell fill the area; show_page
  // raises the one to show.
  in().call({"grid", "rowconfigure", area, 0, "-weight", 1});
  in().call({"grid", "columnconfigure", area, 0, "-weight", 1});
  for (int i = 0; i < 4; ++i) {
    std::string page = area + ".p" + std::to_string(i);
    in().call({"ttk::frame", page});
    in().call({"grid", page, "-row", 0, "-column", 0, "-sticky", "nsew"});
    paths_.pages.push_back(page);
  }

  // Welcome
  const std::string& p0 = paths_.pages[0];
  paths_.welcome = p0 + ".text";
  in().call({"ttk::label", paths_.welcome, "-text", welcome_text(), "-justify", "left", "-font", font(parts_.ui_font, 10)});
  in().call({"pack", paths_.welcome, "-anchor", "w"});
  // This lookup only sets the label; next_step and do_install call find_payload again, so later
  // checks do not depend on it.
  std::optional<Payload> payload = parts_.find_payload();
  paths_.package = p0 + ".package";
  in().call({"ttk::label", paths_.package, "-text", package_line(payload), "-font", font(parts_.ui_font, 9),
             "-foreground", payload ? BLUE : RED});
  in().call({"pack", paths_.package, "-anchor", "w", "-pady", tk::Word(std::vector<std::string>{"12", "0"})});

  // Install location
  const std::string& p1 = paths_.pages[1];
  in().call({"ttk::label", p1 + ".label", "-text", "Install location:", "-font", font(parts_.ui_font, 10)});
  in().call({"pack", p1 + ".label", "-anchor", "w"});
  in().call({"ttk::frame", p1 + ".row"});
  in().call({"pack", p1 + ".row", "-fill", "x"});
  paths_.entry = p1 + ".row.entry";
  in().call({"ttk::entry", paths_.entry, "-textvariable", dir_var_});
  in().call({"ttk::button", p1 + ".row.browse", "-text", "Browse\u2026", "-command", cmd([this] { browse(); })});
  in().call({"pack", paths_.entry, "-side", "left", "-fill", "x", "-expand", 1});
  in().call({"pack", p1 + ".row.browse", "-side", "left", "-padx", tk::Word(std::vector<std::string>{"6", "0"})});
  in().call({"ttk::label", p1 + ".note", "-foreground", GREY, "-justify", "left", "-text",
             "Default location does not need Administrator rights.\n"
             "Everything required to run the app is installed into this folder."});
  in().call({"pack", p1 + ".note", "-anchor", "w", "-pady", tk::Word(std::vector<std::string>{"8", "0"})});

  // Installing
  const std::string& p2 = paths_.pages[2];
  paths_.progress = p2 + ".progress";
  paths_.log = p2 + ".log";
  in().call({"ttk::progressbar", paths_.progress, "-mode", "indeterminate"});
  in().call({"pack", paths_.progress, "-side", "bottom", "-fill", "x", "-pady", tk::Word(std::vector<std::string>{"6", "0"})});
  // The log is created disabled so the user cannot type into it; log() enables it only for its own
  // insert.
  in().call({"text", paths_.log, "-height", 16, "-wrap", "word", "-font", font(parts_.mono_font, 9), "-state", "disabled"});
  in().call({"pack", paths_.log, "-fill", "both", "-expand", 1});

  // Finished
  paths_.finished = paths_.pages[3] + ".text";
  in().call({"ttk::label", paths_.finished, "-justify", "left", "-font", font(parts_.ui_font, 10)});
  in().call({"pack", paths_.finished, "-anchor", "w"});

  show_page(Welcome);
  in().try_call({"raise", w});
  // The window is kept on top only when setting -topmost worked, and only for 400 ms; the timer
  // holds a liveness token, so it does nothing once the wizard is gone.
  if (in().try_call({"wm", "attributes", w, "-topmost", 1}))
    tk::after(400, alive_.token(), [w] { tk::Interp::get().try_call({"wm", "attributes", w, "-topmost", 0}); });
}

// Next is enabled on every page but Installing, Back only on Location and Start app only on
// Finished; show_page(Location), for example, shows "Install →" with Back enabled and Start app
// disabled.
void SetupWizard::show_page(int page) {
  page_ = page;
  in().call({paths_.step, "configure", "-text", STEP_TEXTS[page]});
  in().call({paths_.next, "configure", "-text", NEXT_TEXTS[page]});
  set_enabled(paths_.next, page != Installing);
  set_enabled(paths_.back, page == Location);
  set_enabled(paths_.start, page == Finished);
  in().call({"raise", paths_.pages[page]});
}

void SetupWizard::next_step() {
  // On Installing nothing happens, since the worker decides when that page ends.
  switch (page_) {
    case Welcome:
      if (!parts_.find_payload()) {
        prompts().error(paths_.window, "Missing package", "This Setup is incomplete (application payload missing).");
        return;
      }
      show_page(Location);
      return;
    case Location:
      do_install();
      return;
    case Finished:
      request_close();
      return;
    default:
      return;
  }
}

void SetupWizard::back_step() {
  if (page_ == Location) show_page(Welcome);
}

void SetupWizard::browse() {
  if (auto chosen = prompts().choose_folder(paths_.window, install_dir_text())) set_install_dir_text(*chosen);
}

void SetupWizard::log(const std::string& line) {
  // A disabled text widget ignores inserts, so the state is set to normal around the insert and
  // back to disabled after it; "see end" scrolls to the new line.
  in().call({paths_.log, "configure", "-state", "normal"});
  in().call({paths_.log, "insert", "end", line + "\n"});
  in().call({paths_.log, "see", "end"});
  in().call({paths_.log, "configure", "-state", "disabled"});
}

void SetupWizard::request_close() {
  if (installing_) {
    prompts().info(paths_.window, "Installation in progress",
                   "Setup is still installing. Please wait until the installation has finished, then close Setup.");
    return;
  }
  // Destroying the window ends the event loop in run_gui.
  if (window_exists()) in().call({"destroy", paths_.window});
}

void SetupWizard::do_install() {
  // Guards against a second start while the worker is still running.
  if (installing_) return;
  std::string dir = trimmed(install_dir_text());
  // A blank entry falls back to the default folder, so "   " installs into default_dir.
  if (dir.empty()) dir = parts_.default_dir;
  try {
    // A folder check failure shows the reason and leaves the wizard on Location without starting
    // anything.
    parts_.check_dir(dir);
  } catch (const std::exception& e) {
    prompts().error(paths_.window, "Install failed", e.what());
    return;
  }
  // A missing payload is not refused here; the worker throws for it, so that message reaches the
  // user through install_failed.
  std::optional<Payload> payload = parts_.find_payload();
  installing_ = true;
  show_page(Installing);
  in().call({paths_.progress, "start", 12});

  tk::Token token = alive_.token();
  // The worker's closures hold their own copy of the shared_ptr, so the flag stays valid even
  // after the wizard has been destroyed.
  std::shared_ptr<Shared> shared = shared_;
  tk::WorkerPort* worker = &tk::worker_port();
  LogFn log_fn = [this, token, worker](const std::string& line) { worker->post(token, [this, line] { log(line); }); };
  ConfirmFn confirm = [this, token, shared, worker](const std::string& question) {
    auto answer = std::make_shared<std::promise<bool>>();
    std::future<bool> reply = answer->get_future();
    worker->post(token, [this, answer, question] { answer->set_value(prompts().ask_yes_no(paths_.window, APP_NAME, question)); });
    // If the window goes away, the posted question never runs and the promise is never set, which
    // is why the wait polls gone every 100 ms instead of blocking.
    while (reply.wait_for(100ms) != std::future_status::ready)
      if (shared->gone) return false;
    return reply.get();
  };
  // The install function is copied into the worker's closure, so the worker does not read parts_.
  auto install = parts_.install;
  worker->start([this, token, payload, dir, install, log_fn, confirm, worker] {
    try {
      if (!payload)
        throw std::runtime_error(
            "Application package not found inside this Setup.\nPlease use the full Vellora-PDF-Solution-Setup.exe "
            "from your vendor.");
      std::string exe = install(*payload, dir, log_fn, confirm);
      worker->post(token, [this, exe] { install_succeeded(exe); });
    } catch (const std::exception& e) {
      std::string message = e.what();
      worker->post(token, [this, message] { install_failed(message); });
    } catch (...) {
      worker->post(token, [this] { install_failed("The installation stopped with an unknown error. Press Install again."); });
    }
  });
}

void SetupWizard::install_succeeded(const std::string& exe) {
  // Clearing installing_ first lets Close and Install work again.
  installing_ = false;
  in().call({paths_.progress, "stop"});
  exe_ = exe;
  log("Ready: " + exe);
  const std::string folder = path_parent(exe);
  in().call({paths_.finished, "configure", "-text", finished_text(folder)});
  show_page(Finished);
  prompts().info(paths_.window, "Installation complete",
                 join_lines({std::string(APP_NAME) + " is installed.", "", "The app did not start automatically.",
                             "Click \u201cStart app\u201d when you are ready, or use the Desktop shortcut.", "",
                             "Install folder:", folder, "", "Look for it in Settings \u2192 Apps \u2192 Installed apps."}));
}

void SetupWizard::install_failed(const std::string& message) {
  installing_ = false;
  in().call({paths_.progress, "stop"});
  log("Installation failed:");
  std::istringstream lines(message);
  // Each line of a multi-line message is logged with a two-space indent under the heading.
  for (std::string line; std::getline(lines, line);) log("  " + line);
  prompts().error(paths_.window, "Install failed", message);
  // Going back to Location lets the user change the folder and press Install again.
  show_page(Location);
}

void SetupWizard::start_app_only() {
  // Needs a program path from a successful installation that still names an existing file.
  if (!exe_ || !parts_.is_file(*exe_)) {
    prompts().error(paths_.window, "Not found", "Installed app not found. Re-run Setup.");
    return;
  }
  std::string why;
  // why keeps the last line launch logged, so the error box shows the most recent reason.
  bool started = parts_.launch(*exe_, [this, &why](const std::string& line) {
    log(line);
    why = line;
  });
  if (started) {
    prompts().info(paths_.window, "Starting", std::string(APP_NAME) + " is starting.\nYou can close Setup with Finish.");
  } else {
    prompts().error(paths_.window, "Could not start",
                    std::string(APP_NAME) + " could not be started.\n\n" + why +
                        "\n\nStart it from its Desktop or Start Menu shortcut, or run Setup again.");
  }
}

int run_gui(WizardParts parts) {
  tk::Interp& tcl = tk::Interp::get();
  // The root window "." is hidden, so only the wizard's toplevel shows.
  tcl.try_call({"wm", "withdraw", "."});
  SetupWizard wizard(std::move(parts));
  while (wizard.window_exists()) Tcl_DoOneEvent(TCL_ALL_EVENTS);
  return 0;
}

int setup_main(const std::function<WizardParts()>& make_parts) {
  // On other systems the function returns 2 before Tk is touched.
  if (current_os() != OsKind::Windows) {
    std::puts("This Setup wizard is for Windows.");
    return 2;
  }
  std::string failure;
  try {
    return run_gui(make_parts());
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
    failure = "Setup stopped with an unknown error.";
  }
  try {
    tk::Interp& tcl = tk::Interp::get();
    tcl.try_call({"wm", "withdraw", "."});
    // The box has no parent because the wizard's window may already be gone; if even this fails,
    // the message goes to stderr.
    message_box("", "error", "ok", APP_NAME, failure);
  } catch (...) {
    std::fprintf(stderr, "%s\n", failure.c_str());
  }
  return 1;
}

}  // namespace vellora::setup
