/*
 * Performs the GET with libcurl, one request per hop, and decides on each redirect itself. The
 * address is checked first; then curl feeds the header and body callbacks, which share one
 * Transfer per request and stop it by returning 0 after setting a flag. Once curl returns, those
 * flags are read before curl's own code, because they tell why it stopped. A redirect within the
 * starting origin goes round the loop again, and any other answer is returned with its status.
 */
#include "update/fetch.hpp"

#include <curl/curl.h>

#include <memory>
#include <string_view>

#include "core/fs_util.hpp"
#include "core/transfer.hpp"

namespace vernaco::update {

namespace {

// The loop counts hops from 0 to 5, so up to six requests are made: the first and five redirects.
constexpr int kMaxRedirects = 5;
constexpr std::string_view kUserAgent = "Vernaco/1.0.4";

struct Origin {
  std::string scheme, host, port;
  bool operator==(const Origin&) const = default;
};

// Splits an address with curl's own parser, so what is checked here is read the same way as what
// is fetched. An address curl cannot parse, or one without a scheme, gives none.
std::optional<Origin> origin_of(const std::string& url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), &curl_url_cleanup);
  if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return std::nullopt;
  auto part = [&](CURLUPart p, unsigned flags) -> std::optional<std::string> {
    char* v = nullptr;
    if (curl_url_get(u.get(), p, &v, flags) != CURLUE_OK || !v) return std::nullopt;
    std::string s(v);
    curl_free(v);
    return s;
  };
  auto scheme = part(CURLUPART_SCHEME, 0);
  auto host = part(CURLUPART_HOST, 0);
  // Fills in the scheme's usual port when the address names none, so an https address with :443
  // and one without compare equal.
  auto port = part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!scheme || !host || !port) return std::nullopt;
  return Origin{*scheme, *host, *port};
}

// Made afresh for each hop, so a redirect's body does not count towards the final answer's size or
// progress. The CURL handle is borrowed; fetch owns it.
struct Transfer {
  std::string body;
  std::size_t max_bytes = 0;
  std::uint64_t received = 0;  // bytes of the final answer's body
  bool too_long = false;
  bool started = false;
  bool write_failed = false;
  int to_fd = -1;
  const Progress* progress = nullptr;
  CURL* handle = nullptr;
};

bool is_2xx(long status) { return status >= 200 && status < 300; }

long status_of(CURL* h) {
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  return status;
}

// Sees the end of each answer's head: a declared length over the cap ends
// the transfer before a byte of its body is read.
size_t on_header(char* data, size_t size, size_t n, void* p) {
  auto* t = static_cast<Transfer*>(p);
  const size_t len = size * n;
  const std::string_view line(data, len);
  // An empty line closes the head. A max_bytes of 0 means no cap, here and in on_body.
  if ((line == "\r\n" || line == "\n") && t->max_bytes) {
    curl_off_t length = -1;
    curl_easy_getinfo(t->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (length > 0 && static_cast<std::uint64_t>(length) > t->max_bytes) {
      t->too_long = true;
      // Returning less than len makes curl abort; too_long lets fetch tell this from a real
      // transfer failure.
      return 0;
    }
  }
  return len;
}

size_t on_body(char* data, size_t size, size_t n, void* p) {
  auto* t = static_cast<Transfer*>(p);
  const size_t len = size * n;
  // Tested before the chunk is counted or kept. With a cap of 100 and 90 received, a chunk of 10
  // passes and one of 11 ends the transfer.
  if (t->max_bytes && t->received + len > t->max_bytes) {
    t->too_long = true;
    return 0;
  }
  // Redirect and error pages report no progress and stay out of the caller's file; their text goes
  // to the body in memory.
  const bool success = is_2xx(status_of(t->handle));
  const bool counted = t->progress && success;
  if (counted && !t->started) {
    t->started = true;
    curl_off_t length = -1;
    curl_easy_getinfo(t->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (t->progress->started) t->progress->started(length > 0 ? static_cast<std::uint64_t>(length) : 0);
  }
  t->received += len;
  if (success && t->to_fd >= 0) {
    if (!write_all_text(t->to_fd, std::string_view(data, len))) {
      t->write_failed = true;
      return 0;
    }
  } else {
    t->body.append(data, len);
  }
  // Reported after the chunk has been stored, so a failed write is not shown as progress.
  if (counted && t->progress->chunk) t->progress->chunk(len);
  return len;
}

Error transfer_error(CURLcode rc, const Transfer& t) {
  auto failure = transfer::failure_of(rc);
  // A connection lost midway through the body cut it short.
  if (failure == transfer::Failure::NoConnection && t.received > 0) failure = transfer::Failure::CutShort;
  switch (failure) {
    case transfer::Failure::TimedOut:
      return Error("The update server stopped answering. Try again later.", ErrorKind::Offline);
    case transfer::Failure::CutShort:
      return Error("The download of the update was cut short. Try again later.", ErrorKind::Offline);
    case transfer::Failure::NoSecureConnection:
      return Error("No secure connection to the update server could be made.", ErrorKind::Offline);
    case transfer::Failure::NoConnection: break;
  }
  return Error("The update server could not be reached. Check your internet connection.", ErrorKind::Offline);
}

}  // namespace

Status address_allowed(const std::string& url, const FetchRules& rules) {
  auto o = origin_of(url);
  if (!o) return fail(ErrorKind::Invalid, "The update address is not a web address.");
  if (o->scheme == "https") return {};
  // Compares the literal host, so "localhost" is refused even when loopback is allowed.
  if (o->scheme == "http" && rules.allow_loopback_http && o->host == "127.0.0.1") return {};
  return fail(ErrorKind::Invalid, "Updates are only fetched over a secure connection.");
}

Result<Fetched> fetch(const std::string& first_url, const FetchRules& rules, const Progress* progress, int to_fd) {
  // A static local is initialised once even when several threads arrive together. A failure is
  // remembered too, and later calls fail at once.
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  if (!ready) return fail("The network could not be set up.");
  VTRY(address_allowed(first_url, rules));
  const auto start = origin_of(first_url);
  std::string url = first_url;
  for (int hop = 0; hop <= kMaxRedirects; ++hop) {
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> h(curl_easy_init(), &curl_easy_cleanup);
    if (!h) return fail("The network could not be set up.");
    Transfer t;
    t.max_bytes = rules.max_bytes;
    t.progress = progress;
    t.handle = h.get();
    t.to_fd = to_fd;
    curl_easy_setopt(h.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(h.get(), CURLOPT_USERAGENT, std::string(kUserAgent).c_str());
    // Keeps curl from using signals for its timeouts, which do not mix with the worker threads.
    curl_easy_setopt(h.get(), CURLOPT_NOSIGNAL, 1L);
    // Applies to each hop separately: at the default 60 seconds, six slow requests could take six
    // minutes in all.
    curl_easy_setopt(h.get(), CURLOPT_TIMEOUT_MS, rules.timeout_ms);
    curl_easy_setopt(h.get(), CURLOPT_CONNECTTIMEOUT_MS, rules.timeout_ms);
    transfer::StallWatch stall;
    transfer::limit_stalls(h.get(), stall);
    curl_easy_setopt(h.get(), CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h.get(), CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h.get(), CURLOPT_SSL_VERIFYHOST, 2L);
    // Redirects are looked at here, one by one.
    curl_easy_setopt(h.get(), CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h.get(), CURLOPT_HEADERFUNCTION, &on_header);
    curl_easy_setopt(h.get(), CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(h.get(), CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(h.get(), CURLOPT_WRITEDATA, &t);
    CURLcode rc = curl_easy_perform(h.get());
    // Both flags come before rc, since a stopped callback also shows up there as a curl error and
    // would get a misleading network message.
    if (t.too_long) return fail(ErrorKind::Invalid, "The update is larger than this program accepts.");
    if (t.write_failed) return fail("The update could not be saved on this computer. Is the disk full?");
    if (rc != CURLE_OK) return fail(transfer_error(rc, t));
    long status = 0;
    curl_easy_getinfo(h.get(), CURLINFO_RESPONSE_CODE, &status);
    if (status >= 300 && status < 400) {
      char* next = nullptr;
      curl_easy_getinfo(h.get(), CURLINFO_REDIRECT_URL, &next);
      if (!next) return fail("The update server sent a redirect without an address.");
      // The text curl returns belongs to the handle, which is closed at the end of this pass, so
      // it is copied.
      std::string target(next);
      auto o = origin_of(target);
      // Compared with the first address, not the previous hop. As the scheme is part of the
      // origin, an https start cannot be led down to http.
      if (!o || !start || !(*o == *start))
        return fail(ErrorKind::Invalid, "The update server sent this program to another address.");
      url = target;
      continue;
    }
    // A 404 or 500 also counts as a completed fetch; the caller must look at the status.
    return Fetched{status, std::move(t.body)};
  }
  return fail("The update server sent too many redirects.");
}

}  // namespace vernaco::update
