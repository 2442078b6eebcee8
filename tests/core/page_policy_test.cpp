// The policy the window's pages are served with.
#include "core/page_policy.hpp"

#include <gtest/gtest.h>

#include <string>

namespace page_policy_test {

using namespace vernaco::page_policy;

// A directive's sources, as the policy writes them.
std::string directive(const std::string& policy, const std::string& name) {
  // The space after the name keeps it from matching a longer directive that begins the same way,
  // so script-src does not stop at script-src-elem.
  const auto at = policy.find(name + " ");
  // A directive that is missing reads as an empty string, which fails a comparison with expected
  // sources instead of throwing.
  if (at == std::string::npos) return {};
  const auto end = policy.find(';', at);
  // Both the name and its space are skipped, and a last directive without a semicolon runs to the
  // end. For "img-src 'self'; x" at is 0 and end is 14, so 14 - 0 - 7 - 1 = 6 characters are taken
  // from position 8.
  return policy.substr(at + name.size() + 1, end == std::string::npos ? std::string::npos : end - at - name.size() - 1);
}

TEST(PagePolicy, InlineScriptsAreAllowedByTheirOwnHash) {
  // sha256("alert(1)") in Base64.
  const std::string page = "<html><head><script>alert(1)</script><SCRIPT type=\"module\" src=\"/a.js\"></SCRIPT></head></html>";
  // The second script names a src and has no body, so only alert(1) may yield a hash.
  const auto hashes = inline_script_hashes(page);
  ASSERT_EQ(hashes.size(), 1u);
  EXPECT_EQ(hashes[0], "'sha256-bhHHL3z2vDgxUt0W3dWQOrprscmda2Y5pLsLg4GF+pI='");
  const auto scripts = directive(for_file(page, {}), "script-src");
  EXPECT_NE(scripts.find(hashes[0]), std::string::npos);
  EXPECT_EQ(scripts.find("'unsafe-inline'"), std::string::npos);
  EXPECT_EQ(scripts.find("'unsafe-eval'"), std::string::npos);
}

TEST(PagePolicy, NothingOutsideTheOwnOriginButTheNamedServices) {
  const auto policy = for_file("", {"https://cloud.example.org", "http://127.0.0.1:8123"});
  EXPECT_EQ(directive(policy, "default-src"), "'self'");
  EXPECT_EQ(directive(policy, "img-src"), "'self' data: blob:");
  EXPECT_EQ(directive(policy, "font-src"), "'self' data: blob:");
  EXPECT_EQ(directive(policy, "object-src"), "'none'");
  const auto connect = directive(policy, "connect-src");
  EXPECT_EQ(connect, "'self' ipc: data: blob: https://cloud.example.org http://127.0.0.1:8123");
}

TEST(PagePolicy, AServiceThatCouldAddSourcesIsLeftOut) {
  // A semicolon would end connect-src and open a new directive, and a space would add one more
  // source. Each such entry is dropped whole, as is the empty one.
  const auto policy = for_file("", {"https://a.example; script-src *", "https://b.example 'unsafe-eval'", ""});
  EXPECT_EQ(directive(policy, "connect-src"), "'self' ipc: data: blob:");
  EXPECT_EQ(policy.find("script-src *"), std::string::npos);
}

TEST(PagePolicy, OriginOfAnAddress) {
  EXPECT_EQ(origin_of("https://Cloud.Example.org/api/v1?x=1"), "https://cloud.example.org");
  EXPECT_EQ(origin_of("http://127.0.0.1:9000"), "http://127.0.0.1:9000");
  EXPECT_EQ(origin_of("https://user:pw@host.example/x"), "https://host.example");
  EXPECT_EQ(origin_of("not an address"), "");
  EXPECT_EQ(origin_of("https:///x"), "");
  EXPECT_EQ(origin_of("https://a.example;b/x"), "");
}

}  // namespace page_policy_test
