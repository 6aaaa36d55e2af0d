/*
 * Exercises the update checker against local HTTPS and plain HTTP servers on the loopback address.
 * It covers version parsing and comparison, manifest fetching under certificate, scheme, timeout
 * and size limits, the background checker thread and its one-banner-per-version rule, the manual
 * check texts, and the notice built from a manifest. Before each test the fixture points the
 * module's global settings at the local server and the test certificate authority, and it resets
 * them afterwards so no configuration leaks between tests. Each server listens on its own thread
 * and counts hits, so a test can prove that a refused request never arrived.
 */
#include "services/desktop/update_checker.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "tests/support/fixtures.h"
#include "tests/support/test_pki.h"

using namespace vellora;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

using fixtures::the_pki;

// HTTPS server on 127.0.0.1 with the routes the cases need.
class ManifestServer {
 public:
  // Each route serves one case. /newer echoes request headers and the current latest_ value. The
  // others return wrong statuses, wrong shapes, an undecodable body, oversized or just-fitting
  // bodies, a slow reply, or redirects.
  ManifestServer(const fs::path& cert, const fs::path& key) : server_(cert.c_str(), key.c_str()) {
    server_.Get("/newer", [this](const httplib::Request& req, httplib::Response& res) {
      // The counter is atomic because this handler runs on the server thread while tests read hits
      // from the test thread.
      ++hits;
      // latest_ is shared with set_latest on the test thread, so it is read only under the mutex.
      std::lock_guard lock(mutex_);
      Value m = {{"latest_version", latest_}, {"user_agent", req.get_header_value("User-Agent")},
                 {"accept", req.get_header_value("Accept")}};
      res.set_content(m.dump(), "application/json");
    });
    server_.Get("/older", [](const auto&, auto& res) { res.set_content(R"({"latest_version": "1.9"})", "application/json"); });
    server_.Get("/same", [](const auto&, auto& res) { res.set_content(R"({"latest_version": " 2.1 "})", "application/json"); });
    server_.Get("/nocontent", [](const auto&, auto& res) { res.status = 204; });
    server_.Get("/notfound", [](const auto&, auto& res) {
      res.status = 404;
      res.set_content(R"({"latest_version": "9.0"})", "application/json");
    });
    server_.Get("/array", [](const auto&, auto& res) { res.set_content(R"([{"latest_version": "9.0"}])", "application/json"); });
    server_.Get("/missing", [](const auto&, auto& res) { res.set_content(R"({"version": "9.0"})", "application/json"); });
    // The body carries a byte that never appears in valid UTF-8 text, so parsing fails even though
    // the status and JSON shape look right.
    server_.Get("/garbage", [](const auto&, auto& res) { res.set_content("{\"latest_version\": \"9\xff\"}", "application/json"); });
    // This body with a 70 KiB pad is refused while the 60 KiB one below is accepted, so the
    // fetch's body limit lies between the two sizes.
    server_.Get("/big", [](const auto&, auto& res) {
      res.set_content(Value{{"latest_version", "9.0"}, {"pad", std::string(70 * 1024, 'x')}}.dump(), "application/json");
    });
    server_.Get("/fits", [](const auto&, auto& res) {
      res.set_content(Value{{"latest_version", "9.0"}, {"pad", std::string(60 * 1024, 'x')}}.dump(), "application/json");
    });
    server_.Get("/slow", [this](const auto&, auto& res) {
      // Waits up to 40×100 ms = 4 s but checks stopping_ on each turn, so the destructor need not
      // sit out the whole delay.
      for (int i = 0; i < 40 && !stopping_; ++i) std::this_thread::sleep_for(100ms);
      res.set_content(R"({"latest_version": "9.0"})", "application/json");
    });
    server_.Get("/to-https", [this](const auto&, auto& res) { res.set_redirect(url("/newer")); });
    // http_target is assigned by a test after construction; the handler reads it when the request
    // arrives.
    server_.Get("/to-http", [this](const auto&, auto& res) { res.set_redirect(http_target); });
    // Binding to any free loopback port avoids fixed ports. listen_after_bind then serves on the
    // thread until stop() is called.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~ManifestServer() {
    // stopping_ is set before stop() so that a /slow handler still running leaves its loop, and
    // the join below returns promptly.
    stopping_ = true;
    server_.stop();
    thread_.join();
  }
  std::string url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port_) + path; }
  void set_latest(const std::string& v) {
    std::lock_guard lock(mutex_);
    latest_ = v;
  }
  std::atomic<int> hits{0};
  std::string http_target;

 private:
  httplib::SSLServer server_;
  int port_ = 0;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::string latest_ = "9.0.0";
};

// Plain HTTP server that counts what reaches it.
class PlainServer {
 public:
  // Only /newer exists here. hits stays 0 when the checker refuses an http address or an
  // https-to-http redirect.
  PlainServer() {
    server_.Get("/newer", [this](const auto&, auto& res) {
      ++hits;
      res.set_content(R"({"latest_version": "9.0"})", "application/json");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~PlainServer() {
    server_.stop();
    thread_.join();
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  std::atomic<int> hits{0};

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

class UpdateChecker : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fixture's server member is built before SetUp runs, so its URL and the test CA file can
    // become the default settings every test starts from.
    set_update_settings({server_.url("/newer"), the_pki().ca.string()});
    // The sink may be called from checker threads, so messages are appended under log_mutex_, and
    // log() returns a copy.
    set_update_debug_sink([this](const std::string& m) {
      std::lock_guard lock(log_mutex_);
      log_.push_back(m);
    });
  }
  void TearDown() override {
    // Clears the sink and settings so a later test does not send messages into a destroyed fixture
    // or reuse this server's address.
    set_update_debug_sink({});
    set_update_settings({});
  }
  std::vector<std::string> log() {
    std::lock_guard lock(log_mutex_);
    return log_;
  }
  ManifestServer server_{the_pki().server_cert, the_pki().server_key};
  std::mutex log_mutex_;
  std::vector<std::string> log_;
};

}  // namespace

TEST(UpdateVersions, ParseAndCompare) {
  // parse_version takes each run of digits in order: "2.10-beta3" gives 2, 10, 3, and text with no
  // digits gives a single 0.
  EXPECT_EQ(parse_version("2.1.0"), (std::vector<unsigned long long>{2, 1, 0}));
  EXPECT_EQ(parse_version("2.10-beta3"), (std::vector<unsigned long long>{2, 10, 3}));
  EXPECT_EQ(parse_version(""), (std::vector<unsigned long long>{0}));
  EXPECT_EQ(parse_version("vNext"), (std::vector<unsigned long long>{0}));
  struct Case {
    std::string latest, current;
    bool newer;
  } cases[] = {
      {"2.1", "2.1.0", false},   {"2.1.1", "2.1.0", true}, {"2.10", "2.9", true},
      {"2.1.0-beta2", "2.1.0", true}, {"", "2.1.0", false}, {"2.0.9", "2.1.0", false},
      {"99999999999999999999999", "2.1.0", false},  // unreadable: not newer
  };
  // "2.1" is not newer than "2.1.0", but the suffix number makes "2.1.0-beta2" ({2,1,0,2}) newer
  // than {2,1,0}. A part too large to read makes the version count as not newer.
  for (const auto& c : cases) EXPECT_EQ(is_newer_version(c.latest, c.current), c.newer) << c.latest;
  // The one-argument form compares against the built-in current version, which the user agent
  // below shows as 2.1.0, so equal input is not newer.
  EXPECT_FALSE(is_newer_version("2.1.0"));
}

TEST_F(UpdateChecker, FetchAnswersOnlyForStatus200ObjectWithVersion) {
  // The /newer route echoes the request headers, so these checks show what the fetch sends: a
  // product user agent and an Accept of application/json.
  auto m = fetch_update_manifest(server_.url("/newer"), 5);
  ASSERT_TRUE(m);
  EXPECT_EQ((*m)["latest_version"], "9.0.0");
  EXPECT_EQ((*m)["user_agent"], "Vellora/2.1.0 (Windows; x64)");
  EXPECT_EQ((*m)["accept"], "application/json");
  // A manifest counts only when the status is 200 and the body is a JSON object holding
  // latest_version. A 204, a 404 even with a valid body, an array, a missing key and an
  // undecodable body all yield nothing.
  for (std::string path : {"/nocontent", "/notfound", "/array", "/missing", "/garbage"})
    EXPECT_FALSE(fetch_update_manifest(server_.url(path), 5)) << path;
  // An empty address yields nothing rather than falling back to the configured one, which the
  // no-argument call uses.
  EXPECT_FALSE(fetch_update_manifest("", 5));
  // The default address is the configured one.
  EXPECT_TRUE(fetch_update_manifest());
}

TEST_F(UpdateChecker, CheckReturnsOnlyNewerManifests) {
  // check_for_update returns the manifest only when its version is newer than the given current
  // one, so an equal 9.0.0 or an older 1.9 gives nothing.
  EXPECT_TRUE(check_for_update(server_.url("/newer"), "2.1.0", 5));
  EXPECT_FALSE(check_for_update(server_.url("/newer"), "9.0.0", 5));
  EXPECT_FALSE(check_for_update(server_.url("/older"), "2.1.0", 5));
  EXPECT_FALSE(check_for_update(server_.url("/same"), "2.1.0", 5));  // trimmed, 2.1 == 2.1.0
  EXPECT_FALSE(check_for_update(server_.url("/nocontent"), "2.1.0", 5));
}

TEST_F(UpdateChecker, UntrustedCertificateIsRefused) {
  // The rogue certificate is not issued by the test authority, so the TLS handshake fails and the
  // route handler never runs, as hits == 0 shows.
  ManifestServer rogue(the_pki().rogue_cert, the_pki().rogue_key);
  EXPECT_FALSE(fetch_update_manifest(rogue.url("/newer"), 5));
  EXPECT_EQ(rogue.hits, 0);
  auto lines = log();
  ASSERT_FALSE(lines.empty());
  // rfind at position 0 is a starts-with test: the failure is reported through the debug sink
  // instead of being thrown.
  EXPECT_EQ(lines.back().rfind("Silently skipped update check: ", 0), 0u) << lines.back();
  // Without the test authority even the good server is not trusted.
  set_update_settings({server_.url("/newer"), ""});
  // With an empty authority path the test CA is not trusted, so even the correct server fails
  // verification.
  EXPECT_FALSE(fetch_update_manifest(server_.url("/newer"), 5));
}

TEST_F(UpdateChecker, SlowServerTimesOut) {
  auto started = std::chrono::steady_clock::now();
  // A 1-second timeout against the 4-second /slow handler. Finishing within 3 s shows that the
  // timeout, not the server, ended the call.
  EXPECT_FALSE(fetch_update_manifest(server_.url("/slow"), 1));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
}

TEST_F(UpdateChecker, HttpsOnlyAddressesRedirectsAndBodyCap) {
  PlainServer plain;
  server_.http_target = plain.url("/newer");
  // A plain http address is refused before any connection, and a redirect from https to http is
  // not followed; hits == 0 shows neither reached the plain server.
  EXPECT_FALSE(fetch_update_manifest(plain.url("/newer"), 5));
  EXPECT_FALSE(fetch_update_manifest(server_.url("/to-http"), 5));
  EXPECT_EQ(plain.hits, 0);
  // A redirect that stays on https is followed and yields the /newer manifest.
  auto m = fetch_update_manifest(server_.url("/to-https"), 5);
  ASSERT_TRUE(m);
  EXPECT_EQ((*m)["latest_version"], "9.0.0");
  EXPECT_FALSE(fetch_update_manifest(server_.url("/big"), 5));
  EXPECT_TRUE(fetch_update_manifest(server_.url("/fits"), 5));
}

namespace {
// An application root that runs posted steps at once and records what it showed.
struct RecordingRoot {
  std::shared_ptr<AppRoot> root = std::make_shared<AppRoot>();
  std::mutex mutex;
  std::vector<std::string> banners;
  RecordingRoot() {
    // post runs each step at once on the calling thread, so banners are recorded before check_once
    // returns and tests need not wait.
    root->post = [](std::function<void()> step) { step(); };
    // Captures this, so the RecordingRoot must outlive any checker holding root. The mutex makes
    // the struct non-copyable, so the captured pointer cannot go stale through a copy.
    root->show_banner = [this](const Value& m) {
      std::lock_guard lock(mutex);
      banners.push_back(m["latest_version"]);
    };
  }
  std::vector<std::string> shown() {
    std::lock_guard lock(mutex);
    return banners;
  }
};
}  // namespace

TEST_F(UpdateChecker, BackgroundCheckerAnnouncesEachVersionOnce) {
  RecordingRoot rec;
  // The config fields are root, current version, address, interval and initial delay. The 10 and 0
  // given here come back as 60 and 0.5, so both are raised to those values.
  BackgroundUpdateChecker checker({rec.root, "2.1.0", server_.url("/newer"), 10, 0});
  EXPECT_EQ(checker.interval_seconds(), 60);
  EXPECT_EQ(checker.initial_delay_seconds(), 0.5);
  checker.check_once();
  // A second check that sees the same version shows no second banner.
  checker.check_once();
  EXPECT_EQ(rec.shown(), std::vector<std::string>{"9.0.0"});
  server_.set_latest("9.1");
  checker.check_once();
  EXPECT_EQ(rec.shown(), (std::vector<std::string>{"9.0.0", "9.1"}));
  EXPECT_EQ(checker.notified_version(), "9.1");
  server_.set_latest("1.0");
  // 1.0 is below the current 2.1.0, so nothing is shown and the notified version stays 9.1.
  checker.check_once();
  EXPECT_EQ(rec.shown().size(), 2u);
}

TEST_F(UpdateChecker, CallbackReplacesBannerAndNoRootStaysSilent) {
  RecordingRoot rec;
  std::vector<std::string> found;
  BackgroundUpdateChecker with_cb({rec.root, "2.1.0", server_.url("/newer"), 60, 1,
                                   [&](const Value& m) { found.push_back(m["latest_version"]); }});
  // When a callback is configured, it receives the manifest instead of the root's banner.
  with_cb.check_once();
  EXPECT_EQ(found, std::vector<std::string>{"9.0.0"});
  EXPECT_TRUE(rec.shown().empty());
  // With no root and no callback, the check still runs and records the version without throwing.
  BackgroundUpdateChecker rootless({nullptr, "2.1.0", server_.url("/newer")});
  EXPECT_NO_THROW(rootless.check_once());
  EXPECT_EQ(rootless.notified_version(), "9.0.0");
}

TEST_F(UpdateChecker, ThreadChecksAfterFirstDelayAndEndsOnStop) {
  RecordingRoot rec;
  // start_background_checker launches the thread and registers it as the active checker. After the
  // 0.5 s delay its first check shows one banner.
  auto checker = start_background_checker({rec.root, "2.1.0", server_.url("/newer"), 60, 0.5});
  EXPECT_EQ(active_background_checker(), checker);
  EXPECT_TRUE(checker->running());
  auto deadline = std::chrono::steady_clock::now() + 10s;
  while (rec.shown().empty() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(50ms);
  EXPECT_EQ(rec.shown(), std::vector<std::string>{"9.0.0"});
  // A second checker replaces the first, which stops.
  auto second = start_background_checker({rec.root, "2.1.0", server_.url("/newer"), 60, 30});
  deadline = std::chrono::steady_clock::now() + 5s;
  while (checker->running() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(checker->running());
  EXPECT_TRUE(second->running());
  // stop_background_checker clears the active checker at once, but the thread ends a little later,
  // so running() is polled.
  stop_background_checker();
  EXPECT_EQ(active_background_checker(), nullptr);
  deadline = std::chrono::steady_clock::now() + 5s;
  while (second->running() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(second->running());
  EXPECT_EQ(server_.hits, 1);  // the second never reached its first check
  // Starting again after the thread ended runs a new thread with the same notified version.
  checker->start();
  EXPECT_TRUE(checker->running());
  checker->stop();
}

TEST_F(UpdateChecker, ManualCheckOutcomes) {
  std::promise<std::optional<Value>> got;
  // start_manual_check reports on another thread. The promise carries the result back, and get()
  // blocks until it arrives.
  start_manual_check([&](std::optional<Value> m) { got.set_value(std::move(m)); });
  auto result = classify_manual_check(got.get_future().get());
  EXPECT_EQ(result.kind, ManualCheckResult::Newer);
  ASSERT_TRUE(result.manifest);

  // No manifest is classified as unreachable, with a fixed dialog title and message.
  auto none = classify_manual_check(std::nullopt);
  EXPECT_EQ(none.kind, ManualCheckResult::Unreachable);
  EXPECT_EQ(none.title, "Check for Updates");
  EXPECT_EQ(none.message,
            "Unable to reach the update server.\n\nPlease ensure you are connected to the internet and try again.\n"
            "Website: https://www.vellorapdf.in/product-dovrin-pdf.html");

  // The version is trimmed for the comparison, so " 2.1.0 " equals the current version, but the
  // message shows the manifest's text untrimmed.
  auto same = classify_manual_check(Value{{"latest_version", " 2.1.0 "}});
  EXPECT_EQ(same.kind, ManualCheckResult::UpToDate);
  EXPECT_EQ(same.title, "Up to Date");
  EXPECT_EQ(same.message,
            "Vellora PDF Solution is up to date!\n\nCurrent version: v2.1.0\nLatest available: v 2.1.0 \n\n"
            "No new updates are required at this time.");
}

TEST(UpdateNotices, TextsAndAddresses) {
  // update_notice reads the manifest's fields. An empty installer_url is passed over for
  // download_url, as installer_or_page shows.
  auto full = update_notice({{"latest_version", "2.2.0"},
                             {"release_date", "2026-12-20"},
                             {"download_page_url", "https://example.test/get"},
                             {"installer_url", ""},
                             {"download_url", "https://example.test/setup.exe"},
                             {"release_notes", {"Faster OCR", "Court index import"}}});
  EXPECT_EQ(full.dialog_title(), "Vellora Update — v2.2.0");
  EXPECT_EQ(full.heading(), "A New Version of Vellora PDF Solution is Available!");
  EXPECT_EQ(full.version_line(), "Latest version: v2.2.0 (Current: v2.1.0) · Released 2026-12-20");
  EXPECT_EQ(full.banner_text(), "✨ Update Available: Vellora PDF Solution v2.2.0 is now available!");
  EXPECT_EQ(full.page, "https://example.test/get");
  EXPECT_EQ(full.installer_or_page(), "https://example.test/setup.exe");
  EXPECT_EQ(full.note_lines(), (std::vector<std::string>{"• Faster OCR", "• Court index import"}));

  // Each missing field gets a default: version "New", the built-in download page, no installer,
  // and one generic note.
  auto bare = update_notice(Value::object());
  EXPECT_EQ(bare.version, "New");
  EXPECT_EQ(bare.version_line(), "Latest version: vNew (Current: v2.1.0)");
  EXPECT_EQ(bare.page, DOWNLOAD_PAGE_URL);
  EXPECT_FALSE(bare.installer);
  EXPECT_EQ(bare.installer_or_page(), DOWNLOAD_PAGE_URL);
  EXPECT_EQ(bare.note_lines(), std::vector<std::string>{"• Performance improvements and bug fixes."});

  // A single string under release_notes becomes one bullet, just as a list gives one bullet per
  // item.
  auto one = update_notice({{"latest_version", "3"}, {"release_notes", "Only one note"}});
  EXPECT_EQ(one.note_lines(), std::vector<std::string>{"• Only one note"});

  // Addresses from the manifest are used only when they are https.
  auto unsafe = update_notice({{"latest_version", "3"},
                               {"download_page_url", "http://example.test/get"},
                               {"installer_url", "file:///etc/passwd"}});
  EXPECT_EQ(unsafe.page, DOWNLOAD_PAGE_URL);
  EXPECT_FALSE(unsafe.installer);
  EXPECT_TRUE(is_https_url("HTTPS://a.test/x"));
  EXPECT_FALSE(is_https_url("https://"));
  EXPECT_FALSE(is_https_url("javascript:alert(1)"));
}
