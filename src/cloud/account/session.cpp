/*
 * Keeps a signed-in session across restarts in two halves: a small JSON file and a libsecret
 * keyring entry. remember writes both; recall reads the file first, because the e-mail in it names
 * the keyring entry to look up; forget deletes the entry but leaves the e-mail. Changes to the
 * file go through update_meta, which holds one process-wide mutex from the read to the write.
 * Whatever can't be read back counts as defaults or as no session, not as an error.
 */
#include "cloud/account/session.hpp"

#include <libsecret/secret.h>

#include <cstdlib>

#include "core/utf8.hpp"
#include "core/base64.hpp"
#include "core/fs_util.hpp"
#include "core/ids.hpp"
#include "core/record.hpp"

namespace vernaco::cloud::account {

namespace {

struct MetaRecord {
  std::string device_id;
  std::optional<std::string> email;
  static const json::RecordDef<MetaRecord>& record_def() {
    static const json::RecordDef<MetaRecord> def{
        "Meta", {json::field("device_id", &MetaRecord::device_id), json::field("email", &MetaRecord::email)}};
    return def;
  }
};

// JSON shape of the keyring secret, with the master key as base64 text. remember writes the same
// two keys by hand, so a renamed field has to change in both places. The destructor overwrites the
// decoded strings when recall is done with them.
struct StoredRecord {
  std::string token;
  std::string mk;
  ~StoredRecord() {
    crypto::wipe(token);
    crypto::wipe(mk);
  }
  static const json::RecordDef<StoredRecord>& record_def() {
    static const json::RecordDef<StoredRecord> def{
        "Stored", {json::field("token", &StoredRecord::token), json::field("mk", &StoredRecord::mk)}};
    return def;
  }
};

// Not recursive: a change callback given to update_meta must not call read_meta, update_meta or
// device_id, which would lock it a second time on the same thread.
std::mutex& meta_mutex() {
  static std::mutex mu;
  return mu;
}

// The caller holds meta_mutex. An unreadable file or unparsable text gives an empty Meta, and
// device_id then makes a new id.
Meta read_meta_unlocked(AppHandle& app) {
  auto path = meta_path(app);
  if (!path) return {};
  auto bytes = read_file(*path);
  if (!bytes) return {};
  auto rec = json::from_text<MetaRecord>(*bytes);
  if (!rec) return {};
  return Meta{std::move(rec->device_id), std::move(rec->email)};
}

// ---- libsecret ----

constexpr const char* kService = "Vernaco Cloud";

// The service and account attributes identify an entry, so store, lookup and clear must pass the
// same pair. The null name ends the list.
const SecretSchema* schema() {
  static const SecretSchema s = {"com.pelvo.tamsu-revaro.CloudSession",
                                 SECRET_SCHEMA_NONE,
                                 {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &s;
}

// Account names are lower-cased e-mails; an empty or non-text one is refused
// as the credential store would.
std::optional<std::string> account_name(std::string_view email) {
  // An embedded NUL is refused because the name reaches libsecret as a C string and would be cut
  // there, landing on another account's entry.
  if (email.empty() || utf8_error_text(email) || email.find('\0') != std::string_view::npos) return std::nullopt;
  return unicode_full_lower(email);
}

}  // namespace

// ---- cloud_account.json -----------------------------------------------------------

Result<std::filesystem::path> meta_path(AppHandle& app) {
  VTRY_ASSIGN(auto dir, app.app_data_dir());
  VTRY(create_dirs(dir));
  return dir / "cloud_account.json";
}

Meta read_meta(AppHandle& app) {
  std::lock_guard lock(meta_mutex());
  return read_meta_unlocked(app);
}

Status write_meta(AppHandle& app, const Meta& meta) {
  VTRY_ASSIGN(auto path, meta_path(app));
  return atomic_write_text(path, json::to_pretty(MetaRecord{meta.device_id, meta.email}));
}

void update_meta(AppHandle& app, const std::function<void(Meta&)>& change) {
  std::lock_guard lock(meta_mutex());
  Meta m = read_meta_unlocked(app);
  change(m);
  (void)write_meta(app, m);
}

std::string device_id(AppHandle& app) {
  std::string id;
  update_meta(app, [&](Meta& m) {
    // An id of 15 characters or fewer, such as the empty one from a missing file, is replaced. A
    // longer one is kept, so the id stays the same once it has been stored.
    if (m.device_id.size() <= 15) m.device_id = "dev-" + uuid_v4();
    id = m.device_id;
  });
  return id;
}

std::string device_name() {
  for (const char* var : {"COMPUTERNAME", "HOSTNAME", "HOST"}) {
    const char* v = std::getenv(var);
    if (v && !utf8_error_text(v)) return v;
  }
  return "This computer";
}

// ---- keyring ------------------------------------------------------------------------

std::optional<std::string> Keyring::read(std::string_view email) {
  auto account = account_name(email);
  if (!account) return std::nullopt;
  GError* err = nullptr;
  gchar* secret = secret_password_lookup_nonpageable_sync(schema(), nullptr, &err, "service", kService, "account",
                                                          account->c_str(), nullptr);
  if (err) g_error_free(err);
  if (!secret) return std::nullopt;
  std::string out(secret);
  secret_password_free(secret);
  return out;
}

Status Keyring::write(std::string_view email, std::string_view secret) {
  auto account = account_name(email);
  if (!account) return fail("no keyring account for that e-mail");
  std::string label = std::string(kService) + " (" + *account + ")";
  // The view may lack the terminating NUL that libsecret needs. This copy supplies it and is wiped
  // right after the store.
  std::string value(secret);
  GError* err = nullptr;
  gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(), nullptr,
                                           &err, "service", kService, "account", account->c_str(), nullptr);
  crypto::wipe(value);
  std::string why = err ? err->message : "the keyring refused the secret";
  if (err) g_error_free(err);
  if (!ok) return fail(why);
  return {};
}

bool Keyring::erase(std::string_view email) {
  auto account = account_name(email);
  if (!account) return true;
  GError* err = nullptr;
  secret_password_clear_sync(schema(), nullptr, &err, "service", kService, "account", account->c_str(), nullptr);
  if (err) g_error_free(err);
  // Whatever the deletion said, what counts is whether a later start could
  // still find the entry.
  auto left = read(email);
  if (left) crypto::wipe(*left);
  return !left;
}

// ---- sessions ----------------------------------------------------------------------

void remember(AppHandle& app, const Unlocked& s) {
  update_meta(app, [&](Meta& m) { m.email = s.email; });
  std::string stored;
  {
    json::Writer w(false);
    w.begin_object();
    w.key("token");
    w.string(s.token);
    w.key("mk");
    std::string mk64 = base64_encode(s.mk.view());
    w.string(mk64);
    crypto::wipe(mk64);
    w.end_object();
    stored = w.take();
  }
  (void)Keyring::write(s.email, stored);
  crypto::wipe(stored);
}

std::optional<Unlocked> recall(AppHandle& app) {
  Meta m = read_meta(app);
  if (!m.email) return std::nullopt;
  auto secret = Keyring::read(*m.email);
  if (!secret) return std::nullopt;
  auto rec = json::from_text<StoredRecord>(*secret);
  crypto::wipe(*secret);
  if (!rec) return std::nullopt;
  std::string mk;
  // Strict base64 and the exact key length are both required, so a damaged entry counts as no
  // session instead of opening one with an unusable key.
  if (!crypto::base64_decode_strict(rec->mk, mk) || mk.size() != crypto::kKeyLen) {
    crypto::wipe(mk);
    return std::nullopt;
  }
  Unlocked s(*m.email, rec->token, SecretBytes(mk));
  crypto::wipe(mk);
  return s;
}

bool forget(AppHandle& app, std::string_view email) {
  bool gone = Keyring::erase(email);
  // Runs whatever erase reported. With the entry gone, recall finds this e-mail but no secret and
  // returns nothing.
  update_meta(app, [&](Meta& m) { m.email = std::string(email); });
  return gone;
}

}  // namespace vernaco::cloud::account
