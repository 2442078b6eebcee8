#pragma once
// The update check and download: asks the configured endpoint (with the
// operating system, the architecture and the running version filled in)
// whether a newer version exists, downloads its package and accepts it only
// when its minisign signature verifies against the configured public key.
#include <cstdint>
#include <optional>
#include <string>

#include "core/json.hpp"
#include "core/result.hpp"
#include "update/fetch.hpp"
#include "update/package.hpp"

namespace vernaco::update {

inline constexpr std::size_t kMaxPackageBytes = 1024u * 1024 * 1024;

struct Config {
  std::string endpoint;  // with {{target}}, {{arch}} and {{current_version}}
  std::string pubkey;    // Base64 of a minisign public-key file
  bool allow_loopback_http = false;
  std::size_t max_package_bytes = kMaxPackageBytes;
};

// The settings object of the application configuration ({"endpoints": [...],
// "pubkey": "...", "allowLoopbackHttp": false}), with the test overrides
// VERNACO_UPDATE_ENDPOINT (which also allows plain HTTP to 127.0.0.1) and
// VERNACO_UPDATE_PUBKEY applied.
Config config_from(const json::Json& settings);

struct Release {
  std::string version;
  std::string current_version;
  std::string date;
  std::string body;  // the release notes
  std::string url;
  std::string signature;
  json::Json raw;
};

std::string os_name();    // "linux"
std::string arch_name();  // "x86_64", "aarch64", …
std::string fill_endpoint(const std::string& endpoint, const std::string& current_version);

// Numeric "1.2.3" (a leading "v" and a pre-release tail allowed); none when
// it is not a version.
struct SemVer {
  unsigned long major = 0, minor = 0, patch = 0;
  std::string pre;
};
std::optional<SemVer> parse_semver(std::string_view text);
bool newer(const SemVer& a, const SemVer& b);  // a > b

// None when the running version is current.
Result<std::optional<Release>> check(const Config& config, const std::string& current_version);

// The package, downloaded into its working folder beside `program_dir`
// (nothing is left there when this fails), only when its signature
// verifies and its signed version is the one on offer and newer than the
// running one.
Result<Package> download(const Config& config, const Release& release, const fs::path& program_dir,
                         const Progress* progress = nullptr);

// Verifies `package` against `signature_text` with the configured key.
Status verify_package(const Config& config, const std::string& signature_text, std::string_view package);
// As verify_package, and the version the signed comment names ("version:X.Y.Z")
// must be `release.version` and newer than `release.current_version`.
Status verify_release(const Config& config, const Release& release, std::string_view package);

}  // namespace vernaco::update
