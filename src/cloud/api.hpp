#pragma once
// The one door to the cloud service: its base address, JSON requests, raw
// downloads and uploads, and how every transport failure or refusal becomes
// a CloudError. Stateless: each request builds its own client.
#include <optional>
#include <string>
#include <string_view>

#include "cloud/crypto.hpp"
#include "core/json.hpp"
#include "core/result.hpp"
#include "ipc/cloud_error.hpp"

namespace vernaco::cloud::api {

using json::Json;

template <class T>
using CloudResult = tl::expected<T, CloudError>;

inline constexpr std::string_view kUserAgent = "Vernaco/1.0.4";
inline constexpr std::string_view kBuiltInBaseUrl = "https://cloud.vernaco.app";
inline constexpr long kShortTimeoutMs = 60'000;
inline constexpr long kLongTimeoutMs = 600'000;
// The most a JSON answer may hold; anything longer is cut off and refused.
inline constexpr std::size_t kMaxJsonAnswer = 64u * 1024 * 1024;

// ---- errors -----------------------------------------------------------------

CloudError from_crypto(const crypto::CryptoError& e);
// An underlying failure in its own words, with the code its kind maps to;
// the kind stays with the error.
CloudError from_text(Error error);
inline tl::unexpected<CloudError> refuse(CloudCode code, std::string message) {
  return tl::unexpected(CloudError::make(code, std::move(message)));
}
inline tl::unexpected<CloudError> refuse(const crypto::CryptoError& e) { return tl::unexpected(from_crypto(e)); }

// "offline" with the time-out or the no-connection message.
CloudError offline(bool timed_out);
// A refusal: status outside 2xx and its body as received.
CloudError failure(long status, std::string_view body);

// ---- requests ---------------------------------------------------------------

// VERNACO_CLOUD_URL (when set and text) or the built-in address, without
// trailing slashes. Read afresh on every request.
std::string base_url();

enum class Method { Get, Post, Put, Patch, Delete };

CloudResult<Json> call(Method method, std::string_view path, const std::optional<std::string>& token,
                       const std::optional<Json>& body);
CloudResult<Json> get(std::string_view path, const std::optional<std::string>& token);
CloudResult<Json> post(std::string_view path, const std::optional<std::string>& token, const Json& body);
// A body longer than `max_bytes` is cut off and refused.
CloudResult<std::string> get_bytes(std::string_view path, const std::string& token,
                                   std::size_t max_bytes = kMaxJsonAnswer);
CloudResult<Json> put_bytes(std::string_view path, const std::string& token, std::string_view bytes);

// One path segment with every character outside the unreserved set
// percent-encoded.
std::string path_segment(std::string_view s);

}  // namespace vernaco::cloud::api
