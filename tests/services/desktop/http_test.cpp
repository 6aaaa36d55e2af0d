#include "services/desktop/http.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

using namespace vellora;
using namespace std::chrono_literals;

namespace {

// A plain HTTP server on 127.0.0.1 (any free port) with the routes the cases need; counts its hits.
class Server {
 public:
  Server() {
    server_.Get("/ok", [this](const httplib::Request& req, httplib::Response& res) {
      ++hits;
      // The X-Probe header is echoed back so a test can see request headers arrive. Without that
      // header the body is "fine " with a trailing space, which other tests expect.
      res.set_content("fine " + req.get_header_value("X-Probe"), "text/plain");
    });
    server_.Post("/echo", [this](const httplib::Request& req, httplib::Response& res) {
      ++hits;
      res.set_content(req.body, "text/plain");
    });
    server_.Get("/fail", [this](const auto&, auto& res) {
      ++hits;
      res.status = 500;
      res.set_content("secret document text", "text/plain");
    });
    // Five thousand bytes is more than the 4096 cap tried first and exactly equal to the 5000 cap
    // tried second. This route does not count hits.
    server_.Get("/big", [](const auto&, auto& res) { res.set_content(std::string(5000, 'x'), "text/plain"); });
    server_.Get("/slow", [this](const auto&, auto& res) {
      // Polls in 100 ms steps for up to about 5 s and ends early once the destructor sets
      // stopping_, so stop() is not held up by a sleeping handler.
      for (int i = 0; i < 50 && !stopping_; ++i) std::this_thread::sleep_for(100ms);
      res.set_content("late", "text/plain");
    });
    server_.Get("/here", [this](const auto&, auto& res) { res.set_redirect(url("/ok")); });
    // A 307 keeps the method and body on the redirect, unlike the 302 that set_redirect sends by
    // default.
    server_.Post("/here-post", [this](const auto&, auto& res) { res.set_redirect(url("/echo"), 307); });
    // other_target is filled in by the test after construction and points at a second server on
    // another port.
    server_.Get("/away", [this](const auto&, auto& res) { res.set_redirect(other_target); });
    // Anything else: a forward proxy would be asked for an absolute address.
    server_.set_error_handler([](const auto&, auto&) {});
    // bind_to_any_port returns the port the system chose, and url() puts that port into every
    // address.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // Waits up to 5 s for the listen loop to start so the first request does not meet a server
    // that is not yet serving.
    for (int i = 0; i < 500 && !server_.is_running(); ++i) std::this_thread::sleep_for(10ms);
  }
  ~Server() {
    // This is set before stop() so a /slow handler already running leaves its loop, and join()
    // does not wait the full 5 s.
    stopping_ = true;
    server_.stop();
    thread_.join();
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  int port() const { return port_; }
  // Atomic because the handlers increment it on the server thread while the test reads it.
  std::atomic<int> hits{0};
  std::string other_target;

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
};

// A loopback port that was free a moment ago and has no listener now.
int released_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  // Binding to port 0 makes the system pick a free loopback port, which getsockname then reports.
  // Closing the socket frees the port again with no listener.
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);
  return ntohs(a.sin_port);
}

http::Request get(const std::string& url) {
  http::Request r;
  r.url = url;
  r.protocols = "http";
  // Five seconds bounds each request so a broken case fails instead of hanging the suite.
  r.timeout_s = 5;
  return r;
}

http::HttpError::Kind failure_kind(const http::Request& r) {
  try {
    http::perform(r);
  } catch (const http::HttpError& e) {
    return e.kind;
  }
  // Reached only when perform returned normally. The case is marked failed here, and the transfer
  // kind returned also makes the caller's comparison fail unless it expected transfer.
  ADD_FAILURE() << r.url << " did not fail";
  return http::HttpError::Kind::transfer;
}

// Environment variables set for one test and put back afterwards.
class EnvGuard {
 public:
  void set(const char* name, const char* value) {
    const char* old = std::getenv(name);
    // Each call records the value as it was just before, even for a name set twice, so unwinding
    // in reverse ends with the original value.
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~EnvGuard() {
    // Reverse order matters when one name was set more than once: the earliest saved value, the
    // true original, is restored last.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second)
        setenv(it->first.c_str(), it->second->c_str(), 1);
      else
        unsetenv(it->first.c_str());
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace

TEST(Http, GetPostAndHeaders) {
  Server s;
  auto r = get(s.url("/ok"));
  r.headers = {"X-Probe: 42"};
  auto res = http::perform(r);
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(res.body, "fine 42");

  http::Request post = get(s.url("/echo"));
  post.method = "POST";
  // The length 7 is passed explicitly because the literal holds a NUL at which a plain const char*
  // constructor would stop.
  post.body = std::string("a\0b=c&d", 7);  // bytes pass as they are, NUL included
  EXPECT_EQ(http::perform(post).body, post.body);
}

TEST(Http, StatusOutside2xxFailsWithoutTheBody) {
  Server s;
  try {
    http::perform(get(s.url("/fail")));
    FAIL() << "HTTP 500 must fail";
  } catch (const http::HttpError& e) {
    EXPECT_EQ(e.kind, http::HttpError::Kind::status);
    EXPECT_EQ(e.status, 500);
    // The error text must not contain the response body, here the text the /fail route returns.
    EXPECT_EQ(std::string(e.what()).find("secret"), std::string::npos) << e.what();
  }
  auto r = get(s.url("/fail"));
  // With check_status off, a 500 comes back as a normal result instead of an exception.
  r.check_status = false;
  EXPECT_EQ(http::perform(r).status, 500);
}

TEST(Http, RedirectRules) {
  Server s, other;
  s.other_target = other.url("/ok");
  using K = http::HttpError::Kind;
  struct Case {
    const char* path;
    http::Redirects mode;
    bool followed;
  } cases[] = {
      {"/here", http::Redirects::none, false},      {"/here", http::Redirects::same_host, true},
      {"/here", http::Redirects::any, true},        {"/away", http::Redirects::none, false},
      {"/away", http::Redirects::same_host, false},  // another port is another server
      {"/away", http::Redirects::any, true},
  };
  for (const auto& c : cases) {
    // hits is read before each case so a test can show that a refused redirect leaves the second
    // server untouched.
    int before = other.hits;
    auto r = get(s.url(c.path));
    r.redirects = c.mode;
    if (c.followed) {
      EXPECT_EQ(http::perform(r).body, "fine ") << c.path << " " << static_cast<int>(c.mode);
    } else {
      EXPECT_EQ(failure_kind(r), K::refused) << c.path << " " << static_cast<int>(c.mode);
      EXPECT_EQ(other.hits, before) << "a refused redirect must not reach its target";
    }
  }
  // A 307 repeats the POST with its body.
  auto post = get(s.url("/here-post"));
  post.method = "POST";
  post.body = "keep me";
  post.redirects = http::Redirects::same_host;
  EXPECT_EQ(http::perform(post).body, "keep me");
}

TEST(Http, ProtocolsLoopbackSizeAndTime) {
  Server s;
  using K = http::HttpError::Kind;
  auto https_only = get(s.url("/ok"));
  https_only.protocols = "https";
  // The scheme is checked before any connection is made, which is why hits is still zero.
  EXPECT_EQ(failure_kind(https_only), K::refused);
  EXPECT_EQ(s.hits, 0);

  // Refused before any connection is tried (a documentation address that routes nowhere).
  auto outside = get("http://192.0.2.1:11434/api/tags");
  // With loopback_only set, a host that is not loopback is refused without a connection attempt,
  // so this case returns at once instead of waiting for a timeout.
  outside.loopback_only = true;
  EXPECT_EQ(failure_kind(outside), K::refused);
  EXPECT_TRUE(http::is_loopback_url("http://127.0.0.1:11434"));
  EXPECT_TRUE(http::is_loopback_url("http://127.1.2.3/x"));
  EXPECT_TRUE(http::is_loopback_url("http://localhost:1/"));
  EXPECT_TRUE(http::is_loopback_url("http://[::1]:11434/"));
  EXPECT_FALSE(http::is_loopback_url("http://128.0.0.1/"));
  EXPECT_FALSE(http::is_loopback_url("http://localhost.example.com/"));
  EXPECT_FALSE(http::is_loopback_url("not an address"));

  auto big = get(s.url("/big"));
  big.max_body = 4096;
  // 4096 is below the 5000-byte body, so the read stops with too_large. A cap equal to the body
  // size is allowed.
  EXPECT_EQ(failure_kind(big), K::too_large);
  big.max_body = 5000;
  EXPECT_EQ(http::perform(big).body.size(), 5000u);

  auto slow = get(s.url("/slow"));
  slow.timeout_s = 0.5;
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(failure_kind(slow), K::timeout);
  // The 3 s bound is well below the server's 5 s delay, which shows the 0.5 s timeout cut the wait
  // short.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);

  // Nothing listens on a port just released.
  EXPECT_EQ(failure_kind(get("http://127.0.0.1:" + std::to_string(released_port()) + "/")), K::connect);
}

TEST(Http, WithoutLibcurlRequestsFailAsAnUnreachableNetwork) {
  Server s;
  // A library name that cannot be loaded makes each request fail as a connect error that names the
  // library. The setting is put back to kCurlLibrary below so later requests work again.
  http::set_http_library("libcurl-absent.so.4");
  try {
    http::perform(get(s.url("/ok")));
    ADD_FAILURE() << "a request without libcurl must fail";
  } catch (const http::HttpError& e) {
    EXPECT_EQ(e.kind, http::HttpError::Kind::connect);
    EXPECT_NE(std::string(e.what()).find("libcurl-absent.so.4"), std::string::npos) << e.what();
  }
  // No hit shows the failure happened before any network traffic.
  EXPECT_EQ(s.hits, 0);
  http::set_http_library(http::kCurlLibrary);
  EXPECT_EQ(http::perform(get(s.url("/ok"))).body, "fine ");
  EXPECT_EQ(s.hits, 1);
}

TEST(Http, LoopbackIgnoresProxySettings) {
  Server target, proxy;
  EnvGuard env;
  // Both spellings of no_proxy are unset so no exemption list exists, and only the loopback
  // handling can keep the request away from the proxy.
  env.set("no_proxy", nullptr);
  env.set("NO_PROXY", nullptr);
  env.set("http_proxy", proxy.url("").c_str());
  env.set("HTTPS_PROXY", proxy.url("").c_str());
  env.set("ALL_PROXY", proxy.url("").c_str());
  EXPECT_EQ(http::perform(get(target.url("/ok"))).body, "fine ");
  EXPECT_EQ(target.hits, 1);
  // The second server plays the proxy. Its zero count shows a loopback request goes direct despite
  // every proxy variable set above.
  EXPECT_EQ(proxy.hits, 0);
}

TEST(Http, FormEncoding) {
  struct Case {
    std::string in, out;
  } cases[] = {{"abc-_.~XYZ09", "abc-_.~XYZ09"},
               {"a b&c=d+e", "a+b%26c%3Dd%2Be"},
               {"\u0939\u093f", "%E0%A4%B9%E0%A4%BF"},
               {"line\nbreak", "line%0Abreak"}};
  // Unreserved characters stay as they are, a space becomes +, reserved characters and newlines
  // are percent-encoded in uppercase hex, and multi-byte UTF-8 text is encoded byte by byte.
  for (const auto& c : cases) EXPECT_EQ(http::form_encode(c.in), c.out) << c.in;
}
