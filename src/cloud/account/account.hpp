#pragma once
// The account flows: input rules, the open session, login keys and key
// material, sign-up, login, logout, password change and reset.
#include <optional>
#include <string>
#include <utility>

#include "cloud/api.hpp"
#include "cloud/crypto.hpp"
#include "cloud/account/session.hpp"
#include "core/record.hpp"

namespace vernaco::cloud::account {

using api::CloudResult;
using crypto::KdfParams;
using crypto::LoginKeys;
using crypto::SecretBytes;
using json::Json;

// ---- input rules ------------------------------------------------------------

CloudResult<std::string> clean_email(std::string_view email);
CloudResult<void> check_password(std::string_view password);
CloudResult<std::string> unb64(std::string_view text);

inline constexpr std::size_t kMinPasswordChars = 10;
// Associated data of the account's private key sealed under the master key.
inline constexpr std::string_view kPrivateKeyLabel = "account-priv";

// ---- the open session -------------------------------------------------------

// A copy of the open session, recalled from the keyring on first use.
std::optional<Unlocked> current(AppHandle& app, CloudState& state);
// current, or "signed_out".
CloudResult<Unlocked> require_session(AppHandle& app, CloudState& state);
// Closes the open session and forgets its keyring entry.
void drop_session(AppHandle& app, CloudState& state);

// ---- keys --------------------------------------------------------------------

struct NewKeys {
  Json material;  // {"pub", "wrappedMKpw", "wrappedMKrk", "wrappedPriv"}
  SecretBytes mk;
  SecretBytes rk;
};

// Runs the derivation on a worker of its own.
CloudResult<LoginKeys> login_keys(std::string_view password, std::string_view salt, const KdfParams& p);
CloudResult<std::pair<std::string, KdfParams>> salt_and_kdf(const std::string& email);
CloudResult<KdfParams> kdf_from(const Json& v);
Json kdf_json(const KdfParams& p);
CloudResult<NewKeys> new_keys(const SecretBytes& kek);

// ---- flows --------------------------------------------------------------------

CloudResult<void> login(AppHandle& app, CloudState& state, std::string_view email, std::string_view password);
CloudResult<void> logout(AppHandle& app, CloudState& state);
CloudResult<Json> remove_device(AppHandle& app, CloudState& state, std::string_view device);

CloudResult<void> signup(CloudState& state, std::string_view email, std::string_view password);
CloudResult<std::string> verify(AppHandle& app, CloudState& state, std::string_view email, std::string_view code);
CloudResult<void> resend_code(std::string_view email);

CloudResult<void> change_password(AppHandle& app, CloudState& state, std::string_view current_password,
                                  std::string_view new_password);
CloudResult<void> reset_request(std::string_view email);
CloudResult<void> reset_verify(CloudState& state, std::string_view email, std::string_view code);
CloudResult<account::PendingReset> take_reset(CloudState& state, const std::string& email);
CloudResult<void> reset_with_recovery_key(AppHandle& app, CloudState& state, std::string_view email,
                                          std::string_view recovery_key, std::string_view new_password);
CloudResult<std::string> reset_start_over(AppHandle& app, CloudState& state, std::string_view email,
                                          std::string_view new_password);

// Everything the status screen shows, in one reply; never fails.
struct CloudStatus {
  bool reachable = false;
  bool dev = false;
  bool signedIn = false;
  std::optional<std::string> email;
  std::optional<std::string> lastEmail;
  std::string deviceId;
  std::string deviceName;
  Json subscription;
  Json usage;
  Json devices;
  std::string baseUrl;
  static const json::RecordDef<CloudStatus>& record_def();
};
CloudStatus status(AppHandle& app, CloudState& state);

}  // namespace vernaco::cloud::account
