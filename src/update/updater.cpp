/*
 * Finds, fetches and approves updates. check turns the server's answer into a Release, or into
 * nothing when there is no update to offer, and download takes that Release, writes the package to
 * disk and returns it only after verify_release agrees. The two steps share no state beyond the
 * Config and the Release passed in. Signature checks go through verified, which both public verify
 * functions use, and version rules rest on parse_semver and newer.
 */
#include "update/updater.hpp"

#include <cstdlib>

#include "update/minisign.hpp"

namespace vernaco::update {

namespace {

constexpr std::size_t kMaxManifestBytes = 1024u * 1024;

void replace_all(std::string& s, std::string_view what, const std::string& with) {
  // The search goes on after the inserted text, so a replacement that contains the placeholder
  // itself cannot loop forever.
  for (std::size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + with.size()))
    s.replace(at, what.size(), with);
}

// A missing field and one of another type both read as empty, so callers test for emptiness alone.
std::string text_field(const json::Json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

Error unexpected_answer(std::string what) {
  return Error("The update server sent something unexpected: " + std::move(what), ErrorKind::Invalid);
}

// Returns the signature rather than a bare status, so that verify_release reads the trusted
// comment only from one that has passed.
Result<Signature> verified(const Config& config, const std::string& signature_text, std::string_view package) {
  if (config.pubkey.empty()) return fail(ErrorKind::Unavailable, "This program has no key to check updates with.");
  VTRY_ASSIGN(auto key, parse_public_key(config.pubkey));
  VTRY_ASSIGN(auto sig, parse_signature(signature_text));
  VTRY(verify(key, sig, package));
  return sig;
}

// Build tails are gone after parsing, so 1.2.3+5 and 1.2.3 count as the same version.
bool same(const SemVer& a, const SemVer& b) { return !newer(a, b) && !newer(b, a); }

}  // namespace

Config config_from(const json::Json& settings) {
  Config c;
  if (settings.is_object()) {
    // Only the first endpoint is used. Settings of the wrong shape leave the defaults, and with
    // them an empty endpoint that makes check report no update.
    if (auto it = settings.find("endpoints"); it != settings.end() && it->is_array() && !it->empty() &&
                                              it->front().is_string())
      c.endpoint = it->front().get<std::string>();
    c.pubkey = text_field(settings, "pubkey");
    if (auto it = settings.find("allowLoopbackHttp"); it != settings.end() && it->is_boolean())
      c.allow_loopback_http = it->get<bool>();
  }
  // Read after the settings so that the environment wins; a variable set to nothing is ignored.
  if (const char* e = std::getenv("VERNACO_UPDATE_ENDPOINT"); e && *e) {
    c.endpoint = e;
    c.allow_loopback_http = true;
  }
  if (const char* k = std::getenv("VERNACO_UPDATE_PUBKEY"); k && *k) c.pubkey = k;
  return c;
}

std::string os_name() { return "linux"; }

std::string arch_name() {
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__aarch64__)
  return "aarch64";
#elif defined(__i386__)
  return "i686";
#elif defined(__arm__)
  return "armv7";
#else
  return "unknown";
#endif
}

// "{{target}}-{{arch}}/{{current_version}}" becomes "linux-x86_64/1.0.4" for version 1.0.4 on
// 64-bit x86.
std::string fill_endpoint(const std::string& endpoint, const std::string& current_version) {
  std::string url = endpoint;
  replace_all(url, "{{target}}", os_name());
  replace_all(url, "{{arch}}", arch_name());
  replace_all(url, "{{current_version}}", current_version);
  return url;
}

// Traced with "v1.2.3-rc.1+7": the "v" goes, the loop reads 1, 2 and 3, and "-rc.1+7" is left. The
// plus sits at index 5, so four characters from index 1 give the pre-release "rc.1".
std::optional<SemVer> parse_semver(std::string_view t) {
  if (!t.empty() && (t.front() == 'v' || t.front() == 'V')) t.remove_prefix(1);
  SemVer v;
  unsigned long* parts[3] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    // Each part needs at least one digit, so "1..3" and "1.2" are turned down.
    if (t.empty() || t.front() < '0' || t.front() > '9') return std::nullopt;
    unsigned long n = 0;
    while (!t.empty() && t.front() >= '0' && t.front() <= '9') {
      n = n * 10 + static_cast<unsigned long>(t.front() - '0');
      if (n > 1'000'000'000ul) return std::nullopt;
      t.remove_prefix(1);
    }
    *parts[i] = n;
    if (i < 2) {
      if (t.empty() || t.front() != '.') return std::nullopt;
      t.remove_prefix(1);
    }
  }
  if (!t.empty() && t.front() == '+') t = {};
  if (!t.empty()) {
    if (t.front() != '-') return std::nullopt;
    auto plus = t.find('+');
    v.pre = std::string(t.substr(1, plus == std::string_view::npos ? std::string_view::npos : plus - 1));
    // "1.2.3-" and "1.2.3-+7" announce a pre-release and name none, so neither is a version.
    if (v.pre.empty()) return std::nullopt;
  }
  return v;
}

// A strict order: for equal versions it is false both ways round, which same relies on.
bool newer(const SemVer& a, const SemVer& b) {
  if (a.major != b.major) return a.major > b.major;
  if (a.minor != b.minor) return a.minor > b.minor;
  if (a.patch != b.patch) return a.patch > b.patch;
  // A release is newer than its own pre-releases.
  if (a.pre.empty() != b.pre.empty()) return a.pre.empty();
  return a.pre > b.pre;
}

Result<std::optional<Release>> check(const Config& config, const std::string& current_version) {
  if (config.endpoint.empty()) return std::optional<Release>();
  FetchRules rules{config.allow_loopback_http, kMaxManifestBytes, 30'000};
  VTRY_ASSIGN(auto answer, fetch(fill_endpoint(config.endpoint, current_version), rules));
  // 204 carries no content and stands for no update; it has to be handled before the body is
  // parsed.
  if (answer.status == 204) return std::optional<Release>();
  if (answer.status < 200 || answer.status >= 300)
    return fail(ErrorKind::Offline, "The update server answered with error " + std::to_string(answer.status) + ".");
  auto parsed = json::parse(answer.body);
  if (!parsed || !parsed->is_object()) return fail(unexpected_answer("not a release description"));
  const json::Json& j = *parsed;
  Release r;
  r.raw = j;
  r.version = text_field(j, "version");
  r.current_version = current_version;
  r.date = text_field(j, "pub_date");
  r.body = text_field(j, "notes");
  const json::Json* where = &j;
  // With a platforms object, the address and signature come from the entry for this system, such
  // as "linux-x86_64"; otherwise they are read from the top level. Version, date and notes come
  // from the top level either way.
  if (auto p = j.find("platforms"); p != j.end() && p->is_object()) {
    auto mine = p->find(os_name() + "-" + arch_name());
    if (mine == p->end() || !mine->is_object()) return std::optional<Release>();  // nothing for this computer
    where = &*mine;
  }
  r.url = text_field(*where, "url");
  r.signature = text_field(*where, "signature");
  auto offered = parse_semver(r.version);
  auto running = parse_semver(current_version);
  // A malformed offer is an error even when it would not be newer. A running version that cannot
  // be read gives no update instead, since nothing can be compared with it.
  if (!offered) return fail(unexpected_answer("the version \"" + r.version + "\" is not a version"));
  if (r.url.empty() || r.signature.empty()) return fail(unexpected_answer("no package address or signature"));
  if (!running || !newer(*offered, *running)) return std::optional<Release>();
  // The package address comes from the server's answer, so it is held to the same address rules as
  // the endpoint before the offer is shown.
  VTRY(address_allowed(r.url, rules));
  return std::optional<Release>(std::move(r));
}

Status verify_package(const Config& config, const std::string& signature_text, std::string_view package) {
  // The map drops the signature and keeps only success or the error.
  return verified(config, signature_text, package).map([](const Signature&) {});
}

Status verify_release(const Config& config, const Release& release, std::string_view package) {
  VTRY_ASSIGN(auto sig, verified(config, release.signature, package));
  // The offer's own version is covered by no signature: only the signed one
  // says what the package is.
  const std::string named = signed_version(sig.trusted_comment);
  // signed_version returns an empty text when the comment names no version or names several, and
  // that fails to parse here as well.
  auto signed_as = parse_semver(named);
  if (!signed_as)
    return fail(ErrorKind::Corrupt, "The update's signature doesn't say which version it is, so it isn't installed.");
  auto offered = parse_semver(release.version);
  // An offer of 1.3.0 whose package is signed as 1.2.0 stops here, so an older signed package
  // cannot pass under a newer number.
  if (!offered || !same(*signed_as, *offered))
    return fail(ErrorKind::Corrupt, "The update is signed as version " + named + ", not the " + release.version +
                                        " on offer, so it isn't installed.");
  auto running = parse_semver(release.current_version);
  // Unlike check, a running version that cannot be read is an error here: without it nothing shows
  // that the package is newer.
  if (!running || !newer(*signed_as, *running))
    return fail(ErrorKind::Corrupt, "The update is signed as version " + named + ", no newer than the " + release.current_version +
                                        " running here, so it isn't installed.");
  return {};
}

Result<Package> download(const Config& config, const Release& release, const fs::path& program_dir,
                         const Progress* progress) {
  // A build without a key installs nothing; no need to download first.
  if (config.pubkey.empty()) return fail(ErrorKind::Unavailable, "This program has no key to check updates with.");
  FetchRules rules{config.allow_loopback_http, config.max_package_bytes, 600'000};
  // The package is a local, so each early return below destroys it and removes its folder.
  VTRY_ASSIGN(auto package, Package::create(program_dir));
  VTRY_ASSIGN(auto answer, fetch(release.url, rules, progress, package.fd()));
  if (answer.status < 200 || answer.status >= 300)
    return fail(ErrorKind::Offline, "The update server answered with error " + std::to_string(answer.status) + ".");
  // Must come before bytes, which is empty until the file has been mapped.
  VTRY(package.finish());
  VTRY(verify_release(config, release, package.bytes()));
  return package;
}

}  // namespace vernaco::update
