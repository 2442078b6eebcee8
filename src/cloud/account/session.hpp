#pragma once
// The cloud client's state for the whole process, and the session kept
// across restarts: the token and master key in the system keyring, the
// device id and last e-mail (nothing secret) in cloud_account.json.
#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "cloud/crypto.hpp"
#include "core/app_handle.hpp"
#include "core/json.hpp"
#include "core/result.hpp"

namespace vernaco::cloud::account {

using crypto::SecretBytes;

struct PendingSignup {
  std::string email;
  SecretBytes mk;
  SecretBytes rk;
};

// An open session.
struct Unlocked {
  std::string email;
  std::string token;
  SecretBytes mk;

  Unlocked() = default;
  Unlocked(std::string e, std::string t, SecretBytes k) : email(std::move(e)), token(std::move(t)), mk(std::move(k)) {}
  Unlocked(const Unlocked&) = default;
  Unlocked(Unlocked&&) = default;
  Unlocked& operator=(const Unlocked&) = default;
  Unlocked& operator=(Unlocked&&) = default;
  ~Unlocked() { crypto::wipe(token); }
};

struct PendingReset {
  std::string email;
  std::string resetToken;
  std::string wrappedMKrk;
  std::string salt;
  json::Json kdf;
  ~PendingReset() { crypto::wipe(resetToken); }
};

// One per process, managed by the shell. Each part has its own guard; no
// operation holds two of the three mutexes at once, and none is held while a
// request waits for the service.
struct CloudState {
  std::mutex signup_mu;
  std::optional<PendingSignup> signup;
  std::mutex session_mu;
  std::optional<Unlocked> session;
  std::mutex reset_mu;
  std::optional<PendingReset> reset;
  std::atomic<bool> backup_busy{false};
  std::atomic<bool> sync_busy{false};
};

// ---- cloud_account.json ---------------------------------------------------------

struct Meta {
  std::string device_id;
  std::optional<std::string> email;
};

Result<std::filesystem::path> meta_path(AppHandle& app);
// Defaults on any failure.
Meta read_meta(AppHandle& app);
Status write_meta(AppHandle& app, const Meta& meta);
// Every read-modify-write of the file goes through here, one at a time in
// the process, so a device id and the last e-mail are never lost to a race.
void update_meta(AppHandle& app, const std::function<void(Meta&)>& change);

std::string device_id(AppHandle& app);
std::string device_name();

// ---- keyring --------------------------------------------------------------------

// The Stored secret of the keyring entry of (service, lower-cased e-mail).
struct Keyring {
  // nullopt when there is no entry or the keyring cannot be read.
  static std::optional<std::string> read(std::string_view email);
  static Status write(std::string_view email, std::string_view secret);
  // True when no entry is left afterwards (also when none existed or the
  // keyring cannot be reached, so nothing can be recalled from it).
  static bool erase(std::string_view email);
};

// Remembers the session: last e-mail and the keyring secret. Never fails.
void remember(AppHandle& app, const Unlocked& s);
std::optional<Unlocked> recall(AppHandle& app);
// Deletes the keyring entry and keeps the e-mail as last e-mail. True when
// the entry is gone.
bool forget(AppHandle& app, std::string_view email);

}  // namespace vernaco::cloud::account
