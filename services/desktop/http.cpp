/*
 * Sends HTTP requests through libcurl, which is loaded on first use rather than linked. perform
 * parses each address with curl's URL parser, checks its scheme against the allowed protocols and,
 * when asked, that its host is loopback, then runs one transfer per hop on a single easy handle
 * with curl's own redirect following off. Each 3xx reply with a location is checked against the
 * request's redirect rule and repeated at the new address, up to ten hops. Replies land in a
 * capped buffer, and curl failures are sorted into HttpError kinds.
 */
#include "services/desktop/http.h"

#include <arpa/inet.h>
#include <curl/curl.h>
// The functions are called through pointers taken from the library, not through these checking macros.
#undef curl_easy_setopt
#undef curl_easy_getinfo

#include <cmath>
#include <memory>
#include <mutex>

#include "platform/dynamic_library.h"
#include "services/core/text.h"

namespace vellora::http {

const char* const kCurlLibrary = "libcurl.so.4";

namespace {

// libcurl's easy and URL interfaces. Linking it would load it, TLS, Kerberos and LDAP with it on every
// start of the program; most starts never talk to a server.
struct Curl {
  // Members are set up before this body runs, lib first and then every function pointer, so
  // curl_global_init is already resolved here; lib must stay the first member.
  explicit Curl(const std::string& name) : lib(name) {
    // Once per process, before the first handle, as libcurl requires.
    if (this->curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
      throw platform::LibraryError("The library " + name + " could not start");
  }
  platform::DynamicLibrary lib;
// Each member is a pointer typed from the library's own declaration and resolved by name from lib
// when a Curl is constructed.
#define CURL_FN(fn) decltype(&::fn) fn = lib.function<decltype(::fn)>(#fn)
  CURL_FN(curl_global_init);
  CURL_FN(curl_easy_init);
  CURL_FN(curl_easy_cleanup);
  CURL_FN(curl_easy_reset);
  CURL_FN(curl_easy_setopt);
  CURL_FN(curl_easy_perform);
  CURL_FN(curl_easy_getinfo);
  CURL_FN(curl_easy_strerror);
  CURL_FN(curl_slist_append);
  CURL_FN(curl_slist_free_all);
  CURL_FN(curl_url);
  CURL_FN(curl_url_cleanup);
  CURL_FN(curl_url_set);
  CURL_FN(curl_url_get);
  CURL_FN(curl_free);
#undef CURL_FN
};

platform::LazyLibrary<Curl>& curl_library() {
  static platform::LazyLibrary<Curl> library(kCurlLibrary);
  return library;
}

// Without libcurl nothing can be reached: the callers see what they see when the network is down.
std::shared_ptr<const Curl> curl_api() {
  try {
    return curl_library().get();
  } catch (const platform::LibraryError& e) {
    throw HttpError(HttpError::Kind::connect, e.what());
  }
}

struct UrlParts {
  std::string scheme, host, port;
};

// Scheme, host and port of an absolute address; throws HttpError(refused) when it does not parse.
UrlParts parts_of(const Curl& api, const std::string& url) {
  // The unique_ptr frees the URL handle on every exit, including the throw just below.
  std::unique_ptr<CURLU, void (*)(CURLU*)> u(api.curl_url(), api.curl_url_cleanup);
  if (!u || api.curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
    throw HttpError(HttpError::Kind::refused, "not a valid address");
  UrlParts p;
  auto get = [&](CURLUPart part, std::string& out, unsigned flags) {
    char* v = nullptr;
    if (api.curl_url_get(u.get(), part, &v, flags) == CURLUE_OK && v) out = v;
    api.curl_free(v);
  };
  get(CURLUPART_SCHEME, p.scheme, 0);
  get(CURLUPART_HOST, p.host, 0);
  get(CURLUPART_PORT, p.port, CURLU_DEFAULT_PORT);
  // Lowercased because protocol_allowed and the redirect check compare scheme and host as plain
  // text.
  p.scheme = text::to_lower_ascii(p.scheme);
  p.host = text::to_lower_ascii(p.host);
  return p;
}

bool loopback_host(std::string host) {
  if (host == "localhost") return true;
  // Curl reports an IPv6 host in brackets, as "[::1]"; inet_pton needs them stripped.
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  in_addr v4{};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
  return false;
}

bool protocol_allowed(const std::string& scheme, const std::string& protocols) {
  size_t start = 0;
  // Splits on commas, trimming and lowercasing each piece, so "http, HTTPS" allows "https"; an
  // empty list yields a single empty piece.
  while (start <= protocols.size()) {
    size_t comma = protocols.find(',', start);
    std::string one = protocols.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (text::to_lower_ascii(text::trim_ascii(one)) == scheme) return true;
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return false;
}

struct Sink {
  std::string data;
  size_t cap = 0;
  bool too_large = false;
};

size_t collect(char* ptr, size_t size, size_t nmemb, void* user) {
  auto* sink = static_cast<Sink*>(user);
  size_t n = size * nmemb;
  // A reply of exactly cap bytes is accepted; one byte more fails the transfer.
  if (sink->data.size() + n > sink->cap) {
    // Flagged so perform can report too_large instead of the write error curl returns for the
    // short count.
    sink->too_large = true;
    return 0;  // aborts the transfer
  }
  sink->data.append(ptr, n);
  return n;
}

std::string size_text(size_t bytes) {
  // 64 * 1024 gives "64 KiB", 1048576 gives "1 MiB", 1000 gives "1000 bytes"; zero gives "0 MiB".
  if (bytes % (1024 * 1024) == 0) return std::to_string(bytes / (1024 * 1024)) + " MiB";
  if (bytes % 1024 == 0) return std::to_string(bytes / 1024) + " KiB";
  return std::to_string(bytes) + " bytes";
}

HttpError transfer_error(const Curl& api, CURLcode rc, const char* detail) {
  // Curl's error buffer is more specific when it was filled; otherwise the generic text for the
  // code is used.
  std::string what = detail && *detail ? detail : api.curl_easy_strerror(rc);
  using K = HttpError::Kind;
  switch (rc) {
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return HttpError(K::connect, what);
    case CURLE_OPERATION_TIMEDOUT:
      return HttpError(K::timeout, what);
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ISSUER_ERROR:
      return HttpError(K::tls, what);
    case CURLE_UNSUPPORTED_PROTOCOL:
      return HttpError(K::refused, what);
    default:
      return HttpError(K::transfer, what);
  }
}

// Rounds up to whole milliseconds and never goes below 1, so 2.5 s gives 2500 and 0 gives 1 rather
// than curl's 0, which means no limit.
long millis(double seconds) { return std::max(1L, static_cast<long>(std::ceil(seconds * 1000))); }

}  // namespace

void set_http_library(const std::string& name) { curl_library().reload_as(name); }

bool is_loopback_url(const std::string& url) {
  try {
    return loopback_host(parts_of(*curl_api(), url).host);
  } catch (const HttpError&) {
    // An address that does not parse, or a missing library, reads as not loopback.
    return false;
  }
}

std::string form_encode(const std::string& value) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  out.reserve(value.size() * 3);
  for (unsigned char c : value) {
    // Unreserved characters pass unchanged, a space becomes '+', and every other byte becomes %XX
    // in capitals: "a b&é" in UTF-8 gives "a+b%26%C3%A9".
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

Response perform(const Request& req) {
  using K = HttpError::Kind;
  if (req.url.empty()) throw HttpError(K::refused, "no address given");
  // Holding the shared pointer keeps api valid for the whole request.
  const auto loaded = curl_api();
  const Curl& api = *loaded;
  std::unique_ptr<CURL, void (*)(CURL*)> curl(api.curl_easy_init(), api.curl_easy_cleanup);
  if (!curl) throw HttpError(K::transfer, "could not start an HTTP transfer");
  std::unique_ptr<curl_slist, void (*)(curl_slist*)> headers(nullptr, api.curl_slist_free_all);
  // The header list is built once and reused by every hop; release followed by reset hands the
  // grown list's new head back to the guard.
  for (const auto& h : req.headers) headers.reset(api.curl_slist_append(headers.release(), h.c_str()));

  // Parsed once: same_host redirects are compared with the first address, not with the previous
  // hop.
  const UrlParts origin = parts_of(api, req.url);
  std::string url = req.url;
  std::string method = req.method;
  for (int hop = 0;; ++hop) {
    // Every hop is checked again, so a redirect cannot reach a scheme, or a host outside loopback,
    // that the request refuses.
    UrlParts here = parts_of(api, url);
    if (!protocol_allowed(here.scheme, req.protocols))
      throw HttpError(K::refused, "refused " + here.scheme + " address (allowed: " + req.protocols + ")");
    const bool loopback = loopback_host(here.host);
    if (req.loopback_only && !loopback) throw HttpError(K::refused, "refused address outside this machine");

    CURL* c = curl.get();
    // The reset clears the previous hop's options; all of them are set again below.
    api.curl_easy_reset(c);
    char errbuf[CURL_ERROR_SIZE] = {0};
    Sink sink;
    sink.cap = req.max_body;
    api.curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
    api.curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    api.curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, req.protocols.c_str());
    // Redirects are followed by this loop, not by curl, so each target passes the checks above.
    api.curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    if (loopback) api.curl_easy_setopt(c, CURLOPT_PROXY, "");  // "" turns off proxies from the environment too
    if (method == "POST") {
      api.curl_easy_setopt(c, CURLOPT_POST, 1L);
      // POSTFIELDS does not copy the body; req stays alive for the whole call.
      api.curl_easy_setopt(c, CURLOPT_POSTFIELDS, req.body.data());
      api.curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
    } else {
      api.curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    }
    if (headers) api.curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    if (!req.user_agent.empty()) api.curl_easy_setopt(c, CURLOPT_USERAGENT, req.user_agent.c_str());
    api.curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    api.curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!req.ca_file.empty()) api.curl_easy_setopt(c, CURLOPT_CAINFO, req.ca_file.c_str());
    api.curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, millis(req.timeout_s));
    api.curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS,
                     millis(req.connect_timeout_s > 0 ? req.connect_timeout_s : req.timeout_s));
    api.curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // Lets curl refuse early when the reply announces a larger length; the sink's cap catches the
    // rest.
    api.curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(req.max_body));
    api.curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
    api.curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);

    CURLcode rc = api.curl_easy_perform(c);
    if (sink.too_large || rc == CURLE_FILESIZE_EXCEEDED)
      throw HttpError(K::too_large, "reply larger than " + size_text(req.max_body));
    if (rc != CURLE_OK) throw transfer_error(api, rc, errbuf);
    long status = 0;
    api.curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);

    // A 3xx reply without a location falls through to the status check below.
    if (status >= 300 && status < 400) {
      char* location = nullptr;
      api.curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &location);
      if (location && *location) {
        if (req.redirects == Redirects::none)
          throw HttpError(K::refused, "refused a redirect (HTTP " + std::to_string(status) + ")", status);
        std::string next = location;
        UrlParts to = parts_of(api, next);
        if (req.redirects == Redirects::same_host &&
            (to.scheme != origin.scheme || to.host != origin.host || to.port != origin.port))
          throw HttpError(K::refused, "refused a redirect to another host", status);
        // Hops 0 to 9 may redirect, so up to ten redirects are followed and the eleventh is
        // refused.
        if (hop >= 10) throw HttpError(K::refused, "too many redirects", status);
        // 307 and 308 repeat the request as it was; the others continue with a GET.
        if (status != 307 && status != 308) method = "GET";
        url = next;
        continue;
      }
    }
    if (req.check_status && (status < 200 || status > 299))
      throw HttpError(K::status, "HTTP Error " + std::to_string(status), status);
    return Response{status, std::move(sink.data), url};
  }
}

}  // namespace vellora::http
