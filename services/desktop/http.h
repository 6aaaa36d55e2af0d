// One HTTP client for every caller that talks to a server (update manifest, local model server,
// translation service), over libcurl. Certificate verification is always on; proxies are never used
// for loopback addresses; redirects are followed only as the request allows and only to allowed
// protocols; the reply body is capped; a status outside 200..299 is an error unless the caller asks
// to see it.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace vellora::http {

enum class Redirects {
  none,       // a 3xx reply is an error
  same_host,  // followed only to the same scheme, host and port
  any,        // followed to any host, by the allowed protocols only
};

struct Request {
  std::string method = "GET";  // "GET" or "POST"
  std::string url;
  std::string body;                  // POST only
  std::vector<std::string> headers;  // "Name: value"
  std::string user_agent;
  std::string protocols = "https";  // allowed schemes, comma-separated ("http", "https", "http,https")
  Redirects redirects = Redirects::none;
  bool loopback_only = false;  // refuse any host but 127.0.0.0/8, ::1 and localhost
  double timeout_s = 30;       // whole transfer
  double connect_timeout_s = 0;  // 0: the transfer's time-out
  size_t max_body = 64 * 1024;   // larger replies fail
  std::string ca_file;           // empty: the system's authorities
  bool check_status = true;      // a status outside 200..299 throws
};

struct Response {
  long status = 0;
  std::string body;
  std::string url;  // the address that answered, after redirects
};

class HttpError : public std::runtime_error {
 public:
  enum class Kind {
    refused,    // the address or a redirect is not allowed
    connect,    // no connection (refused, unreachable, name not found)
    timeout,    // the time-out passed
    tls,        // the certificate or the TLS handshake failed
    too_large,  // the reply exceeded max_body
    status,     // an HTTP status outside 200..299
    transfer,   // any other transfer failure
  };
  HttpError(Kind kind, const std::string& what, long status = 0)
      : std::runtime_error(what), kind(kind), status(status) {}
  Kind kind;
  long status;
};

// libcurl is loaded (this soname) by the first request, not when the program starts. Without it every
// request fails as an unreachable network does (HttpError::Kind::connect).
extern const char* const kCurlLibrary;

// Loads libcurl under another name from now on; tests stand in one that is not installed.
void set_http_library(const std::string& name);

// Performs the request; throws HttpError. Never includes the request or reply body in a message.
Response perform(const Request& request);

// "application/x-www-form-urlencoded" encoding of one value.
std::string form_encode(const std::string& value);

// Whether the address's host is a loopback one (127.0.0.0/8, ::1, localhost).
bool is_loopback_url(const std::string& url);

}  // namespace vellora::http
