/*
 * Keeps the local side of sharing: one JSON record per book in the data folder's "collab"
 * directory, and the guest link keys in the system keyring through libsecret. A folder leads to
 * its record by way of the id in its manifest, so state_for_folder reads the manifest first and
 * load_state then the file. The keys are never written to the record; a key found in an older file
 * moves to the keyring at the next save. update_state and forget_state hold the same per-book
 * mutex, so loading, changing and saving a record can't overlap with its removal.
 */
#include "cloud/collab/state.hpp"

#include <libsecret/secret.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "cloud/account/account.hpp"
#include "cloud/shared/shared_files.hpp"
#include "core/fs_util.hpp"

namespace vernaco::cloud::collab {

using api::CloudResult;
using shared::read_manifest_value;

using json::field;

const json::RecordDef<GuestLinkNote>& GuestLinkNote::record_def() {
  using N = GuestLinkNote;
  static const json::RecordDef<N> def = [] {
    auto secret = field("secret", &N::secret);
    // Always true, so a note is written without its key. The field is still listed so that a key
    // in an older file can be read and moved by save_state.
    secret.omit = [](const N&) { return true; };
    json::RecordDef<N> d{"GuestLinkNote",
                         {field("tokenId", &N::tokenId), field("role", &N::role), field("label", &N::label),
                          field("expiresAt", &N::expiresAt), secret}};
    d.object_only = true;
    return d;
  }();
  return def;
}

const json::RecordDef<CollabState>& CollabState::record_def() {
  using S = CollabState;
  static const json::RecordDef<S> def = [] {
    json::RecordDef<S> d{"CollabState",
                         {field("bookId", &S::bookId), field("collabId", &S::collabId),
                          field("ownerHandle", &S::ownerHandle), field("ownerEmail", &S::ownerEmail),
                          field("role", &S::role), field("lastSnapshot", &S::lastSnapshot), field("base", &S::base),
                          field("lastSyncedAt", &S::lastSyncedAt),
                          field("guestLinks", &S::guestLinks, json::Presence::Default)}};
    d.object_only = true;
    return d;
  }();
  return def;
}

// Collects what the other calls need: the library and data paths, the token and the account's key.
// The sign-in is checked first, so a signed-out user gets SignedOut and not a path error.
CloudResult<CollabCtx> ctx(AppHandle& app, account::CloudState& state) {
  auto s = account::current(app, state);
  if (!s) return api::refuse(CloudCode::SignedOut, "You're signed out of Vernaco Cloud. Sign in again.");
  auto root = tamsu_root_dir(app);
  if (!root) return tl::unexpected(api::from_text(root.error()));
  auto data = app.app_data_dir();
  if (!data) return tl::unexpected(api::from_text(data.error()));
  return CollabCtx{std::move(*root), std::move(*data), s->token, s->mk};
}

// Ids become file names, so only letters, digits, '-' and '_' are allowed, up to 128 characters.
// With no dot or slash, "../x" is refused and can't lead out of the collab folder.
bool is_shared_id(std::string_view id) {
  if (id.empty() || id.size() > 128) return false;
  for (char c : id)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
      return false;
  return true;
}

// Joins the id into the path unchecked; callers run is_shared_id first.
fs::path state_path(const CollabCtx& c, std::string_view book_id) {
  return c.data / "collab" / (std::string(book_id) + ".json");
}

// A bad id, a missing file and unreadable JSON all give nullopt, so the caller sees each of them
// as a book that isn't shared.
std::optional<CollabState> load_state(const CollabCtx& c, std::string_view book_id) {
  if (!is_shared_id(book_id)) return std::nullopt;
  auto bytes = read_file(state_path(c, book_id));
  if (!bytes) return std::nullopt;
  auto s = json::from_text<CollabState>(*bytes);
  crypto::wipe(*bytes);  // an older file may hold link keys
  if (!s) return std::nullopt;
  return std::move(*s);
}

// Takes the record by non-const reference because keys are removed from it on the way. It takes no
// lock itself; update_state holds the book's mutex around it.
CloudResult<void> save_state(const CollabCtx& c, CollabState& record) {
  if (!is_shared_id(record.bookId)) return api::refuse(CloudCode::Error, std::string(kNotASharedBook));
  // A key that came from an older file goes to the keyring first; the file
  // is never written while the keyring lacks it.
  for (auto& note : record.guestLinks) {
    if (!note.secret) continue;
    if (auto w = link_keys::write(record.bookId, note.tokenId, *note.secret); !w)
      return api::refuse(CloudCode::Keyring, "Your system keyring didn't keep a guest link's key, so the sharing record wasn't saved: " +
                                        w.error());
    // Wiped before the reset, since dropping the string alone would leave its bytes in freed
    // memory.
    crypto::wipe(*note.secret);
    note.secret.reset();
  }
  const fs::path file = state_path(c, record.bookId);
  if (auto made = create_dirs(file.parent_path()); !made) return tl::unexpected(api::from_text(made.error()));
  if (auto w = atomic_write_text(file, json::to_pretty(record)); !w) return tl::unexpected(api::from_text(w.error()));
  return {};
}

CloudResult<FolderState> state_for_folder(const CollabCtx& c, const commands::BookFolder& folder) {
  if (!folder.shareable()) return api::refuse(CloudCode::Error, std::string(commands::kInvalidBookFolder));
  VTRY_ASSIGN(Json manifest, read_manifest_value(c.library / folder.name()));
  FolderState out;
  if (manifest.is_object()) {
    auto it = manifest.find("id");
    if (it != manifest.end() && it->is_string()) out.book_id = it->get<std::string>();
  }
  // A manifest without a text id leaves book_id empty. load_state refuses that, so the folder
  // comes back without a record, not as an error.
  out.state = load_state(c, out.book_id);
  return out;
}

CloudResult<CollabState> require_state(const CollabCtx& c, const commands::BookFolder& folder) {
  VTRY_ASSIGN(FolderState f, state_for_folder(c, folder));
  if (!f.state) return api::refuse(CloudCode::NotShared, "This book isn't shared yet.");
  // This is a snapshot taken without the lock. Changes belong in update_state, which loads the
  // record again.
  return std::move(*f.state);
}

namespace {

// One mutex per book id for the life of the process: few books are shared,
// and a mutex that outlives its users cannot be freed under one of them.
std::mutex& book_mutex(std::string_view book_id) {
  static std::mutex table_mu;
  static std::unordered_map<std::string, std::unique_ptr<std::mutex>> table;
  // This lock covers only the table. The reference stays valid after it is released, because each
  // mutex has its own heap allocation that doesn't move when the map grows.
  std::lock_guard lock(table_mu);
  auto& slot = table[std::string(book_id)];
  if (!slot) slot = std::make_unique<std::mutex>();
  return *slot;
}

}  // namespace

CloudResult<CollabState> update_state(const CollabCtx& c, std::string_view book_id,
                                      const std::function<CloudResult<void>(CollabState&)>& change) {
  if (!is_shared_id(book_id)) return api::refuse(CloudCode::Error, std::string(kNotASharedBook));
  // Held until the save is done, so two updates can't both start from the same old record. The
  // mutex isn't recursive: change must not call update_state or forget_state for the same book.
  std::lock_guard lock(book_mutex(book_id));
  auto s = load_state(c, book_id);
  if (!s) return api::refuse(CloudCode::NotShared, "This book isn't shared yet.");
  // An error from change returns before the save, leaving the file as it was.
  VTRY(change(*s));
  VTRY(save_state(c, *s));
  return std::move(*s);
}

void forget_state(const CollabCtx& c, std::string_view book_id) {
  if (!is_shared_id(book_id)) return;
  // Without the lock, an update that had already loaded the record could save it after the unlink
  // and bring it back.
  std::lock_guard lock(book_mutex(book_id));
  link_keys::erase_book(book_id);
  ::unlink(state_path(c, book_id).c_str());
}

// ---- keyring ------------------------------------------------------------------

namespace link_keys {

namespace {

constexpr const char* kService = "Vernaco Cloud guest link";

// The attribute names must match those passed in the calls below, and the null name ends the list.
const SecretSchema* schema() {
  static const SecretSchema s = {"com.pelvo.tamsu-revaro.GuestLink",
                                 SECRET_SCHEMA_NONE,
                                 {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {"book", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {"token", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &s;
}

// The libsecret calls take C strings, which end at the first zero byte: "ab" followed by a zero
// and "c" would be looked up as "ab".
bool usable(std::string_view s) { return !s.empty() && s.find('\0') == std::string_view::npos; }

}  // namespace

std::optional<std::string> read(std::string_view book_id, std::string_view token_id) {
  if (!is_shared_id(book_id) || !usable(token_id)) return std::nullopt;
  std::string book(book_id), token(token_id);
  GError* err = nullptr;
  // The attributes are a variadic list of name and value pairs that needs the closing nullptr. A
  // missing entry and a keyring error both end in nullopt.
  gchar* secret = secret_password_lookup_nonpageable_sync(schema(), nullptr, &err, "service", kService, "book",
                                                          book.c_str(), "token", token.c_str(), nullptr);
  if (err) g_error_free(err);
  if (!secret) return std::nullopt;
  std::string out(secret);
  // The lookup returned non-pageable memory, which has to go back through this call and not
  // through g_free or free.
  secret_password_free(secret);
  return out;
}

Status write(std::string_view book_id, std::string_view token_id, std::string_view key_text) {
  if (!is_shared_id(book_id) || !usable(token_id)) return fail("that guest link can't have a keyring entry");
  std::string book(book_id), token(token_id), value(key_text);
  std::string label = std::string(kService) + " (" + book + ")";
  GError* err = nullptr;
  // Storing under the same service, book and token replaces the earlier entry, so writing a key
  // again doesn't create a second one.
  gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(), nullptr,
                                           &err, "service", kService, "book", book.c_str(), "token", token.c_str(),
                                           nullptr);
  crypto::wipe(value);
  // The message is copied because g_error_free releases it.
  std::string why = err ? err->message : "the keyring refused the key";
  if (err) g_error_free(err);
  if (!ok) return fail(why);
  return {};
}

void erase(std::string_view book_id, std::string_view token_id) {
  if (!is_shared_id(book_id) || !usable(token_id)) return;
  std::string book(book_id), token(token_id);
  GError* err = nullptr;
  // The outcome isn't reported; callers remove keys as clean-up and carry on either way.
  secret_password_clear_sync(schema(), nullptr, &err, "service", kService, "book", book.c_str(), "token",
                             token.c_str(), nullptr);
  if (err) g_error_free(err);
}

void erase_book(std::string_view book_id) {
  if (!is_shared_id(book_id)) return;
  std::string book(book_id);
  GError* err = nullptr;
  // With the token attribute left out, the search matches the entries of all the book's links at
  // once.
  secret_password_clear_sync(schema(), nullptr, &err, "service", kService, "book", book.c_str(), nullptr);
  if (err) g_error_free(err);
}

}  // namespace link_keys

// A key still held in the note comes from an older file and may not be in the keyring yet, so it
// is preferred. The caller gets its own copy and should wipe it.
std::optional<std::string> note_key(std::string_view book_id, const GuestLinkNote& note) {
  if (note.secret) return note.secret;
  return link_keys::read(book_id, note.tokenId);
}

}  // namespace vernaco::cloud::collab
