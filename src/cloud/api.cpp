/*
 * Sends requests to the cloud service over libcurl and turns the outcome into JSON, raw bytes or a
 * CloudError. call, get_bytes and put_bytes check the token, build an Outgoing and hand it to
 * perform, which repeats perform_once for redirects within the first origin. The curl callbacks
 * fill an Exchange as data arrives, and the entry points then judge it in order: size limit,
 * refused redirect, transport failure and status, then the body. That order matters, because a
 * stop forced by on_body also shows up as a transport failure.
 */
#include "cloud/api.hpp"

#include <curl/curl.h>

#include <cstdlib>
#include <memory>
#include <mutex>

#include "core/transfer.hpp"
#include "core/utf8.hpp"

namespace vernaco::cloud::api {

namespace {

constexpr const char* kNoConnection = "Couldn't reach Vernaco Cloud. Check your internet connection.";
constexpr const char* kTimedOut = "Vernaco Cloud took too long to answer. Try again in a moment.";
constexpr int kMaxRedirects = 10;
constexpr std::string_view kTooLong = "Vernaco Cloud sent something unexpected: the answer is too long.";
constexpr std::string_view kCutShort =
    "The connection to Vernaco Cloud broke off before everything arrived. Try again in a moment.";
constexpr std::string_view kOtherAddress =
    "Vernaco Cloud sent the request on to another address, and Vernaco only talks to Vernaco Cloud itself.";
constexpr std::string_view kTooMany = "Vernaco Cloud sent something unexpected: the answer holds too many items.";
// The most values an answer may hold: its bytes are capped, but a parsed
// "[{},{},…]" of 64 MiB would take gigabytes. No answer of the service
// comes near it.
constexpr std::size_t kMaxAnswerValues = 1'000'000;

// Whether parsing `body` would build at most `max` values: every value but
// the first follows a "[", "{" or ",", outside strings. Counted before
// anything is built.
bool within_value_bound(std::string_view body, std::size_t max) {
  // Starts at 1 for the outermost value. "[1,2]" goes to 2 at the bracket and 3 at the comma: the
  // array and its two numbers. "[]" counts 2 for a single value, so for valid JSON the count may
  // be too high but not too low.
  std::size_t values = 1;
  bool in_string = false;
  for (std::size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    if (in_string) {
      // Skips the character after a backslash, so an escaped quote doesn't end the string and the
      // commas behind it stay uncounted.
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{' || c == ',') {
      if (++values > max) return false;
    }
  }
  return true;
}

void ensure_curl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

// One exchange as the transport saw it.
struct Exchange {
  CURLcode code = CURLE_OK;
  std::string client_text;  // the client's description of a failure
  bool head_done = false;   // the final answer's head arrived complete
  long status = 0;
  std::string body;
  std::string redirect;  // absolute target of a 3xx answer, if any
  std::size_t limit = kMaxJsonAnswer;
  bool too_long = false;  // the body passed the limit and was cut off
  bool redirect_refused = false;  // sent elsewhere than its own origin, or too often
};

size_t on_body(char* p, size_t size, size_t n, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  // Tested before the append, so body never grows past limit; exactly limit bytes still pass.
  // Returning 0 for a non-empty chunk makes curl fail with a write error, and too_long tells that
  // case from a real failure.
  if (ex->body.size() + size * n > ex->limit) {
    ex->too_long = true;
    return 0;  // ends the transfer
  }
  ex->body.append(p, size * n);
  return size * n;
}

size_t on_header(char* p, size_t size, size_t n, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  std::string_view line(p, size * n);
  if (line.rfind("HTTP/", 0) == 0) {
    // A new answer starts (an interim 1xx answer may come first).
    ex->head_done = false;
    auto sp = line.find(' ');
    // In "HTTP/1.1 204 No Content" the first space is at 8, so the three characters from 9 on give
    // 204. The std::string supplies the NUL that strtol needs.
    ex->status = sp == std::string_view::npos ? 0 : std::strtol(std::string(line.substr(sp + 1, 3)).c_str(), nullptr, 10);
  } else if (line == "\r\n" || line == "\n") {
    // A blank line ends a head. After an interim 100 head_done stays false, so a connection lost
    // at that point still counts as no answer.
    if (ex->status >= 200) ex->head_done = true;
  }
  return size * n;
}

std::string lower_ascii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// scheme://host:port of an absolute address, or empty when it has none.
std::string origin_of(const std::string& url) {
  // CURLU_DEFAULT_PORT fills in the scheme's port when none is written, and case is folded. So
  // https on host Example without a port and on example with port 443 both give
  // "https|example|443|". An address that can't be parsed gives an empty string, which perform
  // doesn't accept as a match.
  std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
  if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return {};
  std::string out;
  for (CURLUPart part : {CURLUPART_SCHEME, CURLUPART_HOST, CURLUPART_PORT}) {
    char* v = nullptr;
    if (curl_url_get(u.get(), part, &v, CURLU_DEFAULT_PORT) != CURLUE_OK) return {};
    out += lower_ascii(v);
    out += '|';
    curl_free(v);
  }
  return out;
}

// One client per thread, reset before every request: its connection cache
// stays, so a run of requests (a backup's checks and uploads, a restore's
// downloads) shares one connection to the service.
CURL* thread_handle() {
  // The reset drops the previous request's options, such as a custom method, headers or a body,
  // but keeps live connections. The thread owns the handle, so callers must not clean it up.
  thread_local std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
  if (handle) curl_easy_reset(handle.get());
  return handle.get();
}

const char* method_name(Method m) {
  switch (m) {
    case Method::Get: return "GET";
    case Method::Post: return "POST";
    case Method::Put: return "PUT";
    case Method::Patch: return "PATCH";
    case Method::Delete: return "DELETE";
  }
  return "GET";
}

// A token goes into a header line: anything that could end the line or
// smuggle another header is refused before a request is made.
bool header_safe(std::string_view token) {
  for (unsigned char c : token)
    if (c < 0x21 || c > 0x7E) return false;
  return true;
}

struct Outgoing {
  Method method;
  std::string url;
  std::vector<std::string> headers;
  std::optional<std::string> body;
  long timeout_ms;
  std::size_t limit = kMaxJsonAnswer;
};

tl::expected<Exchange, CloudError> perform_once(const Outgoing& out) {
  ensure_curl();
  CURL* c = thread_handle();
  if (!c) return tl::unexpected(CloudError::make(CloudCode::Error, "the HTTP client could not be started"));
  Exchange ex;
  ex.limit = out.limit;
  char errbuf[CURL_ERROR_SIZE] = {0};
  curl_slist* raw = nullptr;
  for (const auto& h : out.headers) raw = curl_slist_append(raw, h.c_str());
  // curl doesn't copy the header list, so list has to outlive curl_easy_perform.
  std::unique_ptr<curl_slist, SlistDeleter> list(raw);

  CURL* h = c;
  curl_easy_setopt(h, CURLOPT_URL, out.url.c_str());
  curl_easy_setopt(h, CURLOPT_USERAGENT, std::string(kUserAgent).c_str());
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  // One total time-out for the whole exchange; the connection gets no
  // separate, longer one.
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, out.timeout_ms);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, out.timeout_ms);
  // A blob's 600 s still ends after a minute without a byte.
  transfer::StallWatch stall;
  transfer::limit_stalls(h, stall);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  // Redirects are judged here, one by one, so none leaves the origin.
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, list.get());
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &ex);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &ex);
  // The default branch only swaps the verb. When a body is set below, CURLOPT_POSTFIELDS makes
  // curl send it the way it sends a POST, with PUT, PATCH or DELETE in place of the word POST.
  switch (out.method) {
    case Method::Get: curl_easy_setopt(h, CURLOPT_HTTPGET, 1L); break;
    case Method::Post: curl_easy_setopt(h, CURLOPT_POST, 1L); break;
    default: curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method_name(out.method)); break;
  }
  if (out.body) {
    // curl reads straight from this buffer, so out.body must stay untouched until the transfer
    // ends. The explicit size lets binary data with zero bytes through; without it curl would stop
    // at the first one.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, out.body->data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(out.body->size()));
  } else if (out.method == Method::Post) {
    // Without body data or a size, curl would ask its read callback for the content of a POST. A
    // size of 0 sends an empty body.
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
  }

  ex.code = curl_easy_perform(h);
  // The handle outlives this watch: the next transfer sets its own.
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 1L);
  if (ex.code != CURLE_OK) ex.client_text = errbuf[0] ? errbuf : curl_easy_strerror(ex.code);
  // With following switched off, curl still works out the absolute target from the Location
  // header. A 3xx without one, such as 304, leaves redirect empty and later becomes a failure, as
  // it isn't 2xx. The string belongs to the handle, so it is copied.
  if (ex.head_done && ex.status >= 300 && ex.status < 400) {
    char* target = nullptr;
    if (curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &target) == CURLE_OK && target) ex.redirect = target;
  }
  return ex;
}

// Sends the request, following redirects only within the same origin.
tl::expected<Exchange, CloudError> perform(Outgoing& out) {
  const std::string origin = origin_of(out.url);
  for (int hop = 0;; ++hop) {
    auto ex = perform_once(out);
    if (!ex || ex->redirect.empty()) return ex;
    // hop counts from 0, so ten redirects are followed and one in the eleventh answer is refused.
    // An empty origin is tested by itself, as two unparsable addresses would otherwise compare
    // equal. Targets are compared with the first address, not with the previous hop.
    if (hop == kMaxRedirects || origin.empty() || origin_of(ex->redirect) != origin) {
      ex->redirect_refused = true;
      return ex;
    }
    out.url = ex->redirect;
    // After a 303 the result is fetched with GET, so the body and its Content-Type go. Other
    // redirects repeat the same method and body at the new address.
    if (ex->status == 303) {
      out.method = Method::Get;
      out.body.reset();
      std::erase_if(out.headers, [](const std::string& h) { return h.rfind("Content-Type:", 0) == 0; });
    }
  }
}

bool is_2xx(long s) { return s >= 200 && s <= 299; }

std::vector<std::string> auth_headers(const std::optional<std::string>& token) {
  std::vector<std::string> h;
  if (token) h.push_back("Authorization: Bearer " + *token);
  return h;
}

tl::expected<void, CloudError> check_token(const std::optional<std::string>& token) {
  if (token && !header_safe(*token)) return refuse(CloudCode::Error, "Vernaco Cloud sent something unreadable.");
  return {};
}

}  // namespace

// ---- errors -------------------------------------------------------------------

CloudError from_crypto(const crypto::CryptoError& e) {
  using K = crypto::CryptoError::Kind;
  switch (e.kind) {
    case K::DecryptionFailed:
      return CloudError::make(CloudCode::Crypto, "That didn't unlock. The password or key is wrong, or the data was changed.");
    case K::Malformed: return CloudError::make(CloudCode::Crypto, "Unreadable data: " + e.text);
    case K::KeyDerivation: return CloudError::make(CloudCode::Crypto, "Password hashing failed: " + e.text);
    case K::BadRecoveryKey:
      return CloudError::make(CloudCode::Crypto, "That recovery key doesn't look right. Check it for typing mistakes.");
  }
  return CloudError::make(CloudCode::Crypto, "Unreadable data");
}

CloudError from_text(Error error) {
  CloudError e = CloudError::make(cloud_code_for(error.kind), std::move(error).text());
  e.kind = error.kind;
  return e;
}

CloudError offline(bool timed_out) { return CloudError::make(CloudCode::Offline, timed_out ? kTimedOut : kNoConnection); }

CloudError failure(long status, std::string_view body) {
  Json extra = nullptr;
  // The bound is checked before parsing, as in call. If the body has too many values, is empty or
  // isn't JSON, extra stays null and the defaults below stand: a 502 with an HTML page gives the
  // code "error" and a message ending in "(error 502).".
  if (within_value_bound(body, kMaxAnswerValues))
    if (auto parsed = json::parse(body)) extra = std::move(*parsed);
  std::string code = "error";
  std::string message = "Vernaco Cloud had a problem (error " + std::to_string(status) + ").";
  if (extra.is_object()) {
    if (auto it = extra.find("error"); it != extra.end() && it->is_string()) code = it->get<std::string>();
    if (auto it = extra.find("message"); it != extra.end() && it->is_string()) message = it->get<std::string>();
  }
  return CloudError::from_service(code, std::move(message), std::move(extra));
}

// ---- requests -----------------------------------------------------------------

std::string base_url() {
  std::string base(kBuiltInBaseUrl);
  // The environment variable replaces the built-in address if it is valid UTF-8. Trailing slashes
  // are then cut because paths are appended as they stand and so have to bring their own leading
  // slash.
  if (const char* env = std::getenv("VERNACO_CLOUD_URL"); env && !utf8_error_text(env)) base = env;
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

std::string path_segment(std::string_view s) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    // Only these characters pass unchanged. "a/b" becomes "a%2Fb", so a slash in a value can't
    // split the segment: 0x2F gives the digits 2 and 15, hence F. c is unsigned so that c >> 4
    // stays between 0 and 15 for bytes from 0x80 up.
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(digits[c >> 4]);
      out.push_back(digits[c & 15]);
    }
  }
  return out;
}

CloudResult<Json> call(Method method, std::string_view path, const std::optional<std::string>& token,
                       const std::optional<Json>& body) {
  VTRY(check_token(token));
  Outgoing out{method, base_url() + std::string(path), auth_headers(token), std::nullopt, kShortTimeoutMs};
  out.headers.push_back("Accept: application/json");
  // The empty value removes the header. curl would otherwise announce larger bodies with "Expect:
  // 100-continue" and wait for a go-ahead before sending them.
  out.headers.push_back("Expect:");
  if (body) {
    out.body = json::write_compact(*body);
    out.headers.push_back("Content-Type: application/json");
  }
  auto ex = perform(out);
  // Bodies carry authentication keys and wrapped keys.
  if (out.body) crypto::wipe(*out.body);
  if (!ex) return tl::unexpected(ex.error());
  // Comes before the look at ex->code, since the cut-off transfer carries an error code that would
  // pass for a broken connection or answer.
  if (ex->too_long) return refuse(CloudCode::Error, std::string(kTooLong));
  if (ex->redirect_refused) return refuse(CloudCode::Error, std::string(kOtherAddress));
  if (ex->code != CURLE_OK && !ex->head_done) return tl::unexpected(offline(transfer::failure_of(ex->code) == transfer::Failure::TimedOut));
  // An error status outranks a body that broke off: the status is still reported, with an empty
  // body so that half a JSON text isn't parsed.
  if (!is_2xx(ex->status)) return tl::unexpected(failure(ex->status, ex->code == CURLE_OK ? ex->body : ""));
  if (ex->code != CURLE_OK)
    return refuse(CloudCode::Error, "Vernaco Cloud sent something unexpected: error reading the answer: " + ex->client_text);
  if (!within_value_bound(ex->body, kMaxAnswerValues)) return refuse(CloudCode::Error, std::string(kTooMany));
  auto parsed = json::parse(ex->body);
  if (!parsed)
    return refuse(CloudCode::Error, "Vernaco Cloud sent something unexpected: error decoding the answer: " + parsed.error());
  return std::move(*parsed);
}

CloudResult<Json> get(std::string_view path, const std::optional<std::string>& token) {
  return call(Method::Get, path, token, std::nullopt);
}

CloudResult<Json> post(std::string_view path, const std::optional<std::string>& token, const Json& body) {
  return call(Method::Post, path, token, body);
}

CloudResult<std::string> get_bytes(std::string_view path, const std::string& token, std::size_t max_bytes) {
  VTRY(check_token(token));
  Outgoing out{Method::Get, base_url() + std::string(path), auth_headers(token), std::nullopt, kLongTimeoutMs,
               max_bytes};
  out.headers.push_back("Accept:");
  auto ex = perform(out);
  if (!ex) return tl::unexpected(ex.error());
  if (ex->too_long) return refuse(CloudCode::Error, std::string(kTooLong));
  if (ex->redirect_refused) return refuse(CloudCode::Error, std::string(kOtherAddress));
  // Unlike call, which reports a 2xx answer that breaks off as Error, this uses Offline, with a
  // message of its own for a transfer that was cut short.
  if (transfer::failure_of(ex->code) == transfer::Failure::CutShort && ex->head_done && is_2xx(ex->status))
    return refuse(CloudCode::Offline, std::string(kCutShort));
  // A complete head with an error status falls through to the next check, so a 404 whose body
  // broke off is still reported as a 404.
  if (ex->code != CURLE_OK && (!ex->head_done || is_2xx(ex->status)))
    return tl::unexpected(offline(transfer::failure_of(ex->code) == transfer::Failure::TimedOut));
  if (!is_2xx(ex->status)) return tl::unexpected(failure(ex->status, ex->code == CURLE_OK ? ex->body : ""));
  return std::move(ex->body);
}

CloudResult<Json> put_bytes(std::string_view path, const std::string& token, std::string_view bytes) {
  VTRY(check_token(token));
  Outgoing out{Method::Put, base_url() + std::string(path), auth_headers(token), std::string(bytes), kLongTimeoutMs};
  out.headers.push_back("Content-Type: application/octet-stream");
  out.headers.push_back("Accept:");
  out.headers.push_back("Expect:");
  auto ex = perform(out);
  if (!ex) return tl::unexpected(ex.error());
  if (ex->too_long) return refuse(CloudCode::Error, std::string(kTooLong));
  if (ex->redirect_refused) return refuse(CloudCode::Error, std::string(kOtherAddress));
  if (ex->code != CURLE_OK && !ex->head_done) return tl::unexpected(offline(transfer::failure_of(ex->code) == transfer::Failure::TimedOut));
  if (!is_2xx(ex->status)) return tl::unexpected(failure(ex->status, ex->code == CURLE_OK ? ex->body : ""));
  if (ex->code != CURLE_OK) return refuse(CloudCode::Error, "error reading the answer: " + ex->client_text);
  if (!within_value_bound(ex->body, kMaxAnswerValues)) return refuse(CloudCode::Error, std::string(kTooMany));
  // The answer to an upload has to be JSON too: a 2xx with an empty or other body ends as an
  // error.
  auto parsed = json::parse(ex->body);
  if (!parsed) return refuse(CloudCode::Error, "error decoding the answer: " + parsed.error());
  return std::move(*parsed);
}

}  // namespace vernaco::cloud::api
