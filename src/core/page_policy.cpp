#include "core/page_policy.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <cctype>

#include "core/base64.hpp"

namespace vernaco::page_policy {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

std::string sha256(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_sha256(), nullptr) != 1) return {};
  return std::string(reinterpret_cast<const char*>(digest), len);
}

// An origin may only be written into the policy when it cannot end a
// directive or add a source of its own.
bool plain_origin(std::string_view o) {
  return !o.empty() && std::all_of(o.begin(), o.end(), [](unsigned char c) {
    return std::isalnum(c) || c == ':' || c == '/' || c == '.' || c == '-' || c == '[' || c == ']';
  });
}

}  // namespace

std::string origin_of(std::string_view url) {
  const auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos || scheme_end == 0) return {};
  const auto rest = url.substr(scheme_end + 3);
  const auto host_end = rest.find_first_of("/?#");
  auto authority = rest.substr(0, host_end);
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);
  if (authority.empty()) return {};
  std::string out = lower(url.substr(0, scheme_end)) + "://" + lower(authority);
  return plain_origin(out) ? out : std::string{};
}

std::vector<std::string> inline_script_hashes(std::string_view html) {
  std::vector<std::string> out;
  const std::string text = lower(html);
  size_t at = 0;
  while ((at = text.find("<script", at)) != std::string::npos) {
    const size_t tag_end = text.find('>', at);
    if (tag_end == std::string::npos) break;
    const std::string_view tag(text.data() + at, tag_end - at);
    const size_t close = text.find("</script", tag_end);
    if (close == std::string::npos) break;
    if (tag.find(" src=") == std::string_view::npos && tag.find("\tsrc=") == std::string_view::npos &&
        tag.find("\nsrc=") == std::string_view::npos) {
      // The hash is of the script's own bytes, as they stand in the page.
      const auto body = html.substr(tag_end + 1, close - tag_end - 1);
      out.push_back("'sha256-" + base64_encode(sha256(body)) + "'");
    }
    at = close;
  }
  return out;
}

std::string for_file(std::string_view html, const std::vector<std::string>& services) {
  std::string scripts = "'self' 'wasm-unsafe-eval'";
  for (const auto& h : inline_script_hashes(html)) scripts += " " + h;
  std::string connect = "'self' ipc: data: blob:";
  for (const auto& s : services)
    if (plain_origin(s)) connect += " " + s;
  return "default-src 'self'; "
         "script-src " + scripts + "; "
         // The editor and its libraries set styles on elements and add style sheets of their own.
         "style-src 'self' 'unsafe-inline'; "
         "img-src 'self' data: blob:; "
         "font-src 'self' data: blob:; "
         "media-src 'self' data: blob:; "
         "connect-src " + connect + "; "
         "worker-src 'self' blob:; "
         // The world map is a page of its own origin; the city generator is a web page the author names.
         "frame-src 'self' https:; "
         "object-src 'none'; "
         "base-uri 'none'; "
         "form-action 'none'";
}

}  // namespace vernaco::page_policy
