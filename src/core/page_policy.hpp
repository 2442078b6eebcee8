#pragma once
// The content security policy the window's own pages are served with: the
// interface loads, runs and connects only to its own origin and the few
// services it is built to use, so a value from a book that slipped past its
// reader still fetches nothing.
#include <string>
#include <string_view>
#include <vector>

namespace vernaco::page_policy {

// "scheme://host[:port]" of an address, or empty when it has none.
std::string origin_of(std::string_view url);

// The "'sha256-…'" source of each inline script of an HTML page, in order.
std::vector<std::string> inline_script_hashes(std::string_view html);

// The policy for one served file: `html` is the page's text (empty for any
// other file), `services` the outside origins the page may connect to.
std::string for_file(std::string_view html, const std::vector<std::string>& services);

}  // namespace vernaco::page_policy
