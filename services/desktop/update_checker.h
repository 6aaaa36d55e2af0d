// Tells the user when a newer release exists: fetches the release manifest over verified HTTPS,
// compares versions, and hands announcements to the window layer. Never downloads or runs anything.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "services/desktop/product_brand.h"
#include "services/core/types.h"

namespace vellora {

inline constexpr size_t MANIFEST_MAX_BYTES = 64 * 1024;
inline constexpr double UPDATE_FETCH_TIMEOUT = 6.0;
inline constexpr double MANUAL_FETCH_TIMEOUT = 7.0;

// Where the manifest lives and which certificate authorities vouch for it (empty: the system's).
// Set before any check starts; checks read a copy.
struct UpdateSettings {
  std::string manifest_url = UPDATE_MANIFEST_URL;
  std::string ca_file;
};
UpdateSettings update_settings();
void set_update_settings(UpdateSettings settings);

// Debug messages of the checker; nothing receives them unless a sink is set.
void set_update_debug_sink(std::function<void(const std::string&)> sink);

std::vector<unsigned long long> parse_version(const std::string& version);
bool is_newer_version(const std::string& latest, const std::string& current = APP_VERSION);

// Only https:// addresses are fetched or opened.
bool is_https_url(const std::string& url);

// The manifest object (it has "latest_version"), or nothing on any failure.
std::optional<Value> fetch_update_manifest();
std::optional<Value> fetch_update_manifest(const std::string& url, double timeout_seconds = UPDATE_FETCH_TIMEOUT);
// The manifest when its version is newer than `current_version`.
std::optional<Value> check_for_update(const std::string& url, const std::string& current_version = APP_VERSION,
                                      double timeout_seconds = UPDATE_FETCH_TIMEOUT);

// The main window as the checker sees it. `post` may be called from any thread and must drop the
// step when the window is gone; `show_banner` runs on the user-interface thread.
struct AppRoot {
  std::function<void(std::function<void()>)> post;
  std::function<void(const Value&)> show_banner;
};

struct UpdateCheckerOptions {
  std::shared_ptr<AppRoot> app_root;
  std::string current_version = APP_VERSION;
  std::string manifest_url;  // empty: the configured manifest address
  double interval_seconds = 86400;
  double initial_delay_seconds = 6;
  std::function<void(const Value&)> on_update_found;
};

class BackgroundUpdateChecker {
 public:
  explicit BackgroundUpdateChecker(UpdateCheckerOptions options);
  ~BackgroundUpdateChecker();
  BackgroundUpdateChecker(const BackgroundUpdateChecker&) = delete;
  BackgroundUpdateChecker& operator=(const BackgroundUpdateChecker&) = delete;

  // Starts the checker thread unless it is alive.
  void start();
  // Signals the thread; does not wait for it.
  void stop();
  bool running() const;

  // One step of the loop: check, and announce a version not announced before.
  void check_once();

  double interval_seconds() const;
  double initial_delay_seconds() const;
  std::string notified_version() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

std::shared_ptr<BackgroundUpdateChecker> start_background_checker(UpdateCheckerOptions options);
void stop_background_checker();
std::shared_ptr<BackgroundUpdateChecker> active_background_checker();

// What the banner and the update dialog show for a manifest.
struct UpdateNotice {
  std::string version;
  std::string release_date;
  std::string page;                      // https only; the product's download page otherwise
  std::optional<std::string> installer;  // https only
  std::vector<std::string> notes;

  std::string banner_text() const;
  std::string dialog_title() const;
  std::string heading() const;
  std::string version_line() const;
  std::vector<std::string> note_lines() const;
  // The installer address, or the page when there is none.
  std::string installer_or_page() const;
};
UpdateNotice update_notice(const Value& manifest);

// The manual check's answer to show.
struct ManualCheckResult {
  enum Kind { Unreachable, Newer, UpToDate } kind = Unreachable;
  std::string title;    // message box title (empty for Newer: the update dialog shows)
  std::string message;  // message box text
  std::optional<Value> manifest;
};
ManualCheckResult classify_manual_check(const std::optional<Value>& manifest);

// Fetches on a detached thread and hands the result to `deliver` on that thread.
void start_manual_check(std::function<void(std::optional<Value>)> deliver);

}  // namespace vellora
