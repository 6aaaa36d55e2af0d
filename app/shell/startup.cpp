/*
 * Runs the program's start: run_application takes the single-instance lock, or else brings the
 * marked window of the running instance forward and reports it. run_main creates the output
 * folder, builds PDFSuiteApp, shows and marks its window, schedules the first PDF named on the
 * command line, and runs the event loop. Each step writes a line to startup.log through
 * _startup_log, which swallows its own errors. path_from_file_url and _pdf_paths_from_argv turn
 * command-line words into existing file paths.
 */
#include "app/shell/startup.h"

#include <cctype>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>

#include "services/core/text.h"
#include "app/shell/main_window.h"
#include "platform/single_instance.h"
#include "services/desktop/app_paths.h"
#include "services/core/files.h"
#include "services/pdf/document.h"
#include "services/ops/ocr.h"
#include "services/desktop/product_brand.h"
#include "widgets/dialogs.h"
#include "widgets/tk.h"

namespace vellora::app {

namespace fs = std::filesystem;

std::string startup_log_entry(std::chrono::system_clock::time_point t, const std::string& message) {
  std::time_t secs = std::chrono::system_clock::to_time_t(t);
  // The sub-second part is taken modulo one second and moved into 0..999999 for times before the
  // epoch. Example: 12.5 ms past a second prints ".012500". A whole second prints no fraction.
  auto micros = std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count() % 1000000;
  if (micros < 0) micros += 1000000;
  std::tm tm{};
  // localtime_r is the POSIX thread-safe form; the time is local, not UTC.
  localtime_r(&secs, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  std::string out = buf;
  if (micros != 0) {
    char frac[16];
    std::snprintf(frac, sizeof frac, ".%06lld", static_cast<long long>(micros));
    out += frac;
  }
  return out + "  " + message + "\n";
}

fs::path startup_log_path() { return app_data_dir() / "startup.log"; }

void _startup_log(const std::string& message) {
  try {
    fs::path p = startup_log_path();
    std::error_code ec;
    fs::create_directories(p.parent_path(), ec);
    // Each entry opens the file in append mode and closes it again; binary mode keeps the "\n" as
    // written.
    std::ofstream out(p, std::ios::app | std::ios::binary);
    out << startup_log_entry(std::chrono::system_clock::now(), message);
  } catch (...) {
    // The start-up log is for support only; it must never stop the start.
  }
}

namespace {

std::string strip_quotes(std::string s, char q) {
  while (!s.empty() && s.front() == q) s.erase(s.begin());
  while (!s.empty() && s.back() == q) s.pop_back();
  return s;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string path_from_file_url(const std::string& text) {
  if (text.size() < 5) return text;
  std::string scheme = text::to_lower_ascii(text.substr(0, 5));
  if (scheme != "file:") return text;
  std::string rest = text.substr(5);
  if (rest.rfind("//", 0) == 0) {
    size_t slash = rest.find('/', 2);
    rest = slash == std::string::npos ? std::string() : rest.substr(slash);
  }
  // The path ends where a query or fragment begins.
  size_t cut = rest.find_first_of("?#");
  if (cut != std::string::npos) rest = rest.substr(0, cut);
  std::string out;
  for (size_t i = 0; i < rest.size(); ++i) {
    // A "%" needs two more characters to decode. When either is not a hex digit, or they are
    // missing, the "%" is kept as it is.
    if (rest[i] == '%' && i + 2 < rest.size()) {
      int hi = hex_value(rest[i + 1]);
      int lo = hex_value(rest[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += rest[i];
  }
  if (out.size() >= 3 && out[0] == '/' && out[2] == ':') out.erase(0, 1);
  return out;
}

std::vector<fs::path> _pdf_paths_from_argv(const std::vector<std::string>& args) {
  std::vector<fs::path> out;
  for (const auto& raw : args) {
    // The argument is trimmed, then double quotes are stripped, then single quotes.
    std::string s = strip_quotes(strip_quotes(text::trim_ascii(raw), '"'), '\'');
    if (s.empty()) continue;
    s = path_from_file_url(s);
    try {
      fs::path p(s);
      // Missing paths and directories are skipped; any regular file passes, whatever its
      // extension.
      if (!fs::is_regular_file(p)) continue;
      // canonical resolves the path to an absolute one with links followed.
      out.push_back(fs::canonical(p));
    } catch (...) {
      // A path that cannot be resolved is not a PDF to open; the others still open.
    }
  }
  return out;
}

int _pdf_page_count(const fs::path& path) {
  try {
    // Any failure to read or parse the file counts as 0 pages.
    return pdf::Document::open(read_file_bytes(path)).page_count();
  } catch (...) {
    return 0;
  }
}

fs::path output_dir() { return home_dir(current_os(), process_env()) / "Documents" / INSTALL_DIRNAME; }

void run_main(const std::vector<std::string>& args) {
  // This overload throws on failure, and run_application reports that as a fatal error.
  fs::create_directories(output_dir());
  record_app_update();
  _startup_log(std::string("start name=") + APP_NAME);
  PDFSuiteApp app;
  tk::Interp& in = tk::Interp::get();
  // The main window is withdrawn and then deiconified, with an update after each step, before it
  // is forced to the front.
  in.try_call({"wm", "withdraw", "."});
  in.update();
  _startup_log("root created (withdrawn)");
  try {
    in.call({"wm", "deiconify", "."});
    in.update();
    app._force_visible();
  } catch (const std::exception& e) {
    _startup_log(std::string("show window error: ") + e.what());
  }
  in.try_call({"wm", "title", ".", APP_NAME});
  // A second start finds this window by its mark: the title changes with the open document.
  try {
    // winfo id can return a "0x"-prefixed number; base 0 lets stoul read it.
    platform::mark_main_window(std::stoul(in.str({"winfo", "id", "."}), nullptr, 0), process_mutex_name());
  } catch (const std::exception& e) {
    _startup_log(std::string("mark window error: ") + e.what());
  }
  auto files = _pdf_paths_from_argv(args);
  if (!files.empty()) {
    _startup_log("open from argv: " + files.front().string());
    fs::path first = files.front();
    // The callback holds app by reference. app lives until the app.run() below returns, and the
    // callback can only run inside that loop.
    tk::after(300, app.token(), [&app, first] { app._open_pdf_workspace(first); });
  }
  app.run();
  _startup_log("mainloop ended");
}

int run_application(int argc, char** argv) {
  // Tesseract is located before any screen exists; the OCR operations report it missing when used.
  ensure_tesseract_env();
  // A null lock means another instance holds the mutex name.
  std::unique_ptr<platform::InstanceLock> lock = platform::acquire_instance_lock(process_mutex_name());
  if (!lock) {
    platform::activate_marked_window(process_mutex_name());
    std::string text = std::string(APP_NAME) + " is already running.\nCheck your taskbar or press Alt+Tab.\n\n" +
#ifdef _WIN32
                       "Close it first if you want to open another PDF from Explorer.";
#else
                       "Close it first if you want to open another PDF from the file manager.";
#endif
    std::cerr << text << "\n";
    try {
      tk::Interp::get().try_call({"wm", "withdraw", "."});
      tk::Interp::get().call({"tk_messageBox", "-title", APP_NAME, "-icon", "info", "-type", "ok", "-message", text});
    } catch (...) {
      // No display for the message: it has gone to standard error above.
    }
    return 0;
  }
  // argv[0], the program name, is left out; with argc 0 the list is empty.
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  try {
    run_main(args);
  } catch (const std::exception& e) {
    // The exception's dynamic type name is logged and shown beside its message.
    _startup_log(std::string("FATAL: ") + e.what() + "\n" + typeid(e).name());
    try {
      tk::Interp::get().call({"tk_messageBox", "-title", APP_NAME, "-icon", "error", "-type", "ok", "-message",
                              std::string(e.what()) + "\n\n" + typeid(e).name()});
    } catch (...) {
      // No display for the message: the error has gone to the start-up log.
    }
    std::cerr << "FATAL: " << e.what() << "\n";
    return 1;
  }
  return 0;
}

}  // namespace vellora::app
