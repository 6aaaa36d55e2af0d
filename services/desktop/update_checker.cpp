/*
 * Fetches a JSON update manifest over HTTPS and decides whether it names a version newer than the
 * running one. It serves three callers: a background thread that checks on a schedule and posts
 * each new version once to the user interface, a one-off manual check on its own detached thread,
 * and the builders of banner and dialog texts. Settings and the debug sink are process-wide behind
 * one mutex and are copied out before use. Fetch failures become an empty result plus a debug
 * message, never an exception. The background thread shares a State with its owner through a
 * shared_ptr, so stopping only sets a flag.
 */
#include "services/desktop/update_checker.h"

#ifndef _WIN32
#include <pthread.h>
#endif

#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>

#include "services/core/text.h"
#include "services/desktop/http.h"

namespace vellora {

namespace {

std::mutex g_settings_mutex;
UpdateSettings g_settings;
std::function<void(const std::string&)> g_debug_sink;

void debug(const std::string& message) {
  std::function<void(const std::string&)> sink;
  {
    std::lock_guard lock(g_settings_mutex);
    // The sink is copied under the lock and called outside it, so a sink that changes settings
    // cannot deadlock.
    sink = g_debug_sink;
  }
  if (sink) sink(message);
}

std::string text_of(const Value& v) {
  // Null reads as "None"; other non-strings give their JSON text.
  if (v.is_null()) return "None";
  if (v.is_string()) return v.get<std::string>();
  return v.dump();
}

std::string field_text(const Value& m, const char* key) {
  // A missing key, a null value and a manifest that is not an object all give an empty string.
  if (!m.is_object() || !m.contains(key) || m[key].is_null()) return {};
  return text_of(m[key]);
}

}  // namespace

UpdateSettings update_settings() {
  std::lock_guard lock(g_settings_mutex);
  return g_settings;
}

void set_update_settings(UpdateSettings settings) {
  std::lock_guard lock(g_settings_mutex);
  g_settings = std::move(settings);
}

void set_update_debug_sink(std::function<void(const std::string&)> sink) {
  std::lock_guard lock(g_settings_mutex);
  g_debug_sink = std::move(sink);
}

std::vector<unsigned long long> parse_version(const std::string& version) {
  std::vector<unsigned long long> out;
  size_t i = 0;
  while (i < version.size()) {
    // Every run of digits is one part, whatever separates them: "v2.10-beta3" reads as 2, 10, 3.
    if (version[i] < '0' || version[i] > '9') {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < version.size() && version[j] >= '0' && version[j] <= '9') ++j;
    out.push_back(std::stoull(version.substr(i, j - i)));  // throws past 64 bits: read as no version
    i = j;
  }
  // A text without any digits reads as version 0.
  if (out.empty()) out.push_back(0);
  return out;
}

bool is_newer_version(const std::string& latest, const std::string& current) {
  try {
    auto a = parse_version(latest), b = parse_version(current);
    size_t n = std::max(a.size(), b.size());
    // Zero padding makes "2.1" and "2.1.0" equal; the vectors then compare part by part, so 2.10
    // is newer than 2.9.
    a.resize(n, 0);
    b.resize(n, 0);
    return a > b;
  } catch (...) {
    // A version that cannot be parsed, such as a part past 64 bits, never counts as newer.
    return false;
  }
}

bool is_https_url(const std::string& url) {
  if (url.size() <= 8) return false;
  std::string scheme = text::to_lower_ascii(url.substr(0, 8));
  return scheme == "https://";
}

namespace {

std::optional<Value> fetch_impl(const std::string& url, double timeout_seconds, const std::string& ca_file) {
  // An empty address means no check and returns nothing quietly; a non-https address throws so the
  // caller logs why.
  if (url.empty()) return std::nullopt;
  if (!is_https_url(url)) throw std::runtime_error("refused non-https address");
  http::Request req;
  req.url = url;
  req.headers = {"Accept: application/json"};
  req.user_agent = std::string("Vellora/") + APP_VERSION + " (Windows; x64)";
  req.protocols = "https";
  req.redirects = http::Redirects::any;  // to https only, as the protocols say
  req.timeout_s = timeout_seconds;
  req.max_body = MANIFEST_MAX_BYTES;
  req.ca_file = ca_file;
  http::Response res = http::perform(req);
  // Any status other than 200 counts as no manifest.
  if (res.status != 200) return std::nullopt;
  Value doc = Value::parse(res.body);  // rejects malformed UTF-8 too
  // Only the presence of latest_version is checked here; its value is read later.
  if (!doc.is_object() || !doc.contains("latest_version")) return std::nullopt;
  return doc;
}

}  // namespace

std::optional<Value> fetch_update_manifest(const std::string& url, double timeout_seconds) {
  try {
    return fetch_impl(url, timeout_seconds, update_settings().ca_file);
  } catch (const std::exception& e) {
    debug(std::string("Silently skipped update check: ") + e.what());
  } catch (...) {
    debug("Silently skipped update check: unknown error");
  }
  return std::nullopt;
}

std::optional<Value> fetch_update_manifest() {
  return fetch_update_manifest(update_settings().manifest_url, UPDATE_FETCH_TIMEOUT);
}

std::optional<Value> check_for_update(const std::string& url, const std::string& current_version,
                                      double timeout_seconds) {
  auto manifest = fetch_update_manifest(url, timeout_seconds);
  if (!manifest) return std::nullopt;
  // Whitespace around the manifest's version text is ignored.
  std::string latest = text::trim_ascii(field_text(*manifest, "latest_version"));
  if (is_newer_version(latest, current_version)) return manifest;
  return std::nullopt;
}

// ---------------------------------------------------------------------------------------------------
// Background checker. The thread shares only this state with its owner, so neither outlives the other.

struct BackgroundUpdateChecker::State {
  UpdateCheckerOptions options;
  std::atomic<bool> stop{false};
  std::atomic<bool> alive{false};
  mutable std::mutex mutex;  // guards notified (the thread writes it, tests and accessors read it)
  std::string notified;
  bool has_notified = false;

  // Waits in 0.5 s steps; true when stopped.
  bool wait(double seconds) const {
    // Counting in half-second steps rounds the wait up to the next half second, and a stop is
    // noticed within 0.5 s.
    double waited = 0;
    while (waited < seconds) {
      if (stop) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      waited += 0.5;
    }
    return stop.load();
  }

  void notify(const Value& manifest) {
    auto root = options.app_root;
    // With no root or no post callback nothing is shown, yet check_once has already recorded the
    // version as notified.
    if (!root || !root->post) return;
    auto on_found = options.on_update_found;
    try {
      // The root, callback and manifest are captured by value, because the task runs later on the
      // user-interface thread and must not need this State.
      root->post([root, on_found, manifest] {
        try {
          if (on_found)
            on_found(manifest);
          else if (root->show_banner)
            root->show_banner(manifest);
        } catch (const std::exception& e) {
          debug(std::string("Error showing update notification: ") + e.what());
        } catch (...) {
          // Nothing may escape from a notification into the UI loop.
        }
      });
    } catch (...) {
      // The window may be gone by now; the check then has no one to tell.
    }
  }

  void check_once() {
    try {
      auto manifest = check_for_update(options.manifest_url, options.current_version, UPDATE_FETCH_TIMEOUT);
      if (!manifest) return;
      std::string latest = text::trim_ascii(field_text(*manifest, "latest_version"));
      {
        std::lock_guard lock(mutex);
        // The lock covers the test and the update together, so the thread and a direct check_once
        // cannot both announce one version; a later, different version notifies again.
        if (latest.empty() || (has_notified && latest == notified)) return;
        notified = latest;
        has_notified = true;
      }
      notify(*manifest);
    } catch (const std::exception& e) {
      debug(std::string("Error during update check loop: ") + e.what());
    } catch (...) {
      debug("Error during update check loop: unknown error");
    }
  }

  static void loop(std::shared_ptr<State> self) {
    // The first check comes only after the initial delay; a stop during any wait ends the loop
    // without another check.
    if (!self->wait(self->options.initial_delay_seconds)) {
      while (!self->stop) {
        self->check_once();
        if (self->wait(self->options.interval_seconds)) break;
      }
    }
    // alive is cleared only when the loop ends, so start cannot launch a second thread while this
    // one still runs.
    self->alive = false;
  }
};

BackgroundUpdateChecker::BackgroundUpdateChecker(UpdateCheckerOptions options) : state_(std::make_shared<State>()) {
  // An empty address is taken from the settings once, at construction; later settings changes do
  // not reach this checker.
  if (options.manifest_url.empty()) options.manifest_url = update_settings().manifest_url;
  // Checks come at least 60 s apart, and the first waits at least 0.5 s.
  options.interval_seconds = std::max(60.0, options.interval_seconds);
  options.initial_delay_seconds = std::max(0.5, options.initial_delay_seconds);
  state_->options = std::move(options);
}

// The thread keeps its own reference to the state; dropping the checker only signals it.
BackgroundUpdateChecker::~BackgroundUpdateChecker() { stop(); }

void BackgroundUpdateChecker::start() {
  bool expected = false;
  // alive is claimed only from false, so a start while a thread is still running, even one already
  // told to stop, does nothing.
  if (!state_->alive.compare_exchange_strong(expected, true)) return;
  // The flag is cleared only after alive is claimed, so a new thread does not see an earlier stop
  // and quit at once.
  state_->stop = false;
  try {
    std::thread t([s = state_] {
#if defined(__linux__)
      pthread_setname_np(pthread_self(), "Vellora-UpdChk");  // Linux caps names at 15 characters
#endif
      State::loop(s);
    });
    // The detached thread stays valid through its own shared_ptr copy of the state.
    t.detach();
  } catch (...) {
    // If the thread cannot be created, alive is released so a later start can try again.
    state_->alive = false;
  }
}

void BackgroundUpdateChecker::stop() { state_->stop = true; }
bool BackgroundUpdateChecker::running() const { return state_->alive; }
void BackgroundUpdateChecker::check_once() { state_->check_once(); }
double BackgroundUpdateChecker::interval_seconds() const { return state_->options.interval_seconds; }
double BackgroundUpdateChecker::initial_delay_seconds() const { return state_->options.initial_delay_seconds; }
std::string BackgroundUpdateChecker::notified_version() const {
  std::lock_guard lock(state_->mutex);
  return state_->notified;
}

namespace {
std::shared_ptr<BackgroundUpdateChecker> g_active;  // user-interface thread only
}

std::shared_ptr<BackgroundUpdateChecker> start_background_checker(UpdateCheckerOptions options) {
  // The replaced checker is only signalled; its thread ends by itself at its next half-second
  // step.
  if (g_active) g_active->stop();
  g_active = std::make_shared<BackgroundUpdateChecker>(std::move(options));
  g_active->start();
  return g_active;
}

void stop_background_checker() {
  if (g_active) g_active->stop();
  g_active.reset();
}

std::shared_ptr<BackgroundUpdateChecker> active_background_checker() { return g_active; }

// ---------------------------------------------------------------------------------------------------
// Texts of the notices.

UpdateNotice update_notice(const Value& manifest) {
  UpdateNotice n;
  // A missing key shows "New"; a null value shows "None".
  n.version = manifest.is_object() && manifest.contains("latest_version") ? text_of(manifest["latest_version"]) : "New";
  n.release_date = field_text(manifest, "release_date");
  std::string page = field_text(manifest, "download_page_url");
  // An address that is missing or not https falls back to the built-in download page.
  n.page = is_https_url(page) ? page : std::string(DOWNLOAD_PAGE_URL);
  std::string installer = field_text(manifest, "installer_url");
  // installer_url is preferred and download_url is the fallback; if neither is https there is no
  // installer and installer_or_page answers the page.
  if (installer.empty()) installer = field_text(manifest, "download_url");
  if (is_https_url(installer)) n.installer = installer;
  if (manifest.is_object() && manifest.contains("release_notes")) {
    const Value& notes = manifest["release_notes"];
    if (notes.is_string()) {
      if (!notes.get<std::string>().empty()) n.notes.push_back(notes.get<std::string>());
    } else if (notes.is_array()) {
      for (const Value& note : notes) n.notes.push_back(text_of(note));
    } else if (!notes.is_null() && notes != Value(false) && notes != Value(0)) {
      n.notes.push_back(text_of(notes));
    }
  }
  return n;
}

std::string UpdateNotice::banner_text() const {
  return std::string("✨ Update Available: ") + APP_NAME + " v" + version + " is now available!";
}
std::string UpdateNotice::dialog_title() const { return "Vellora Update — v" + version; }
std::string UpdateNotice::heading() const { return std::string("A New Version of ") + APP_NAME + " is Available!"; }
std::string UpdateNotice::version_line() const {
  std::string line = "Latest version: v" + version + " (Current: v" + APP_VERSION + ")";
  if (!release_date.empty()) line += " · Released " + release_date;
  return line;
}
std::vector<std::string> UpdateNotice::note_lines() const {
  // With no notes a single default line is shown.
  if (notes.empty()) return {"• Performance improvements and bug fixes."};
  std::vector<std::string> lines;
  for (const auto& n : notes) lines.push_back("• " + n);
  return lines;
}
std::string UpdateNotice::installer_or_page() const { return installer && !installer->empty() ? *installer : page; }

ManualCheckResult classify_manual_check(const std::optional<Value>& manifest) {
  ManualCheckResult r;
  // An empty result covers an unreachable server, a refused address, a non-200 answer and a
  // manifest without latest_version alike.
  if (!manifest) {
    r.kind = ManualCheckResult::Unreachable;
    r.title = "Check for Updates";
    r.message = std::string("Unable to reach the update server.\n\n") +
                "Please ensure you are connected to the internet and try again.\nWebsite: " + DOWNLOAD_PAGE_URL;
    return r;
  }
  r.manifest = manifest;
  std::string latest = text::trim_ascii(field_text(*manifest, "latest_version"));
  if (is_newer_version(latest, APP_VERSION)) {
    // Newer leaves title and message empty; the caller builds the notice from the manifest
    // instead.
    r.kind = ManualCheckResult::Newer;
    return r;
  }
  r.kind = ManualCheckResult::UpToDate;
  r.title = "Up to Date";
  r.message = std::string(APP_NAME) + " is up to date!\n\nCurrent version: v" + APP_VERSION +
              "\nLatest available: v" + text_of((*manifest)["latest_version"]) +
              "\n\nNo new updates are required at this time.";
  return r;
}

void start_manual_check(std::function<void(std::optional<Value>)> deliver) {
  std::string url = update_settings().manifest_url;
  // The address is read on the calling thread; deliver runs on the worker thread with the result,
  // which may be empty.
  std::thread([deliver = std::move(deliver), url] {
    std::optional<Value> manifest = fetch_update_manifest(url, MANUAL_FETCH_TIMEOUT);
    try {
      deliver(std::move(manifest));
    } catch (...) {
      // A detached thread: an escaping exception would end the program.
    }
  }).detach();
}

}  // namespace vellora
