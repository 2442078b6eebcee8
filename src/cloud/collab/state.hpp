#pragma once
// The collaboration record of one shared book on this device, one JSON file
// per book in the "collab" folder of the per-user data folder, and the
// command context every collaboration command starts from.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cloud/api.hpp"
#include "cloud/crypto.hpp"
#include "commands/book_files.hpp"
#include "cloud/account/session.hpp"
#include "cloud/shared/roles.hpp"
#include "core/app_handle.hpp"
#include "core/record.hpp"

namespace vernaco::cloud::collab {

using api::CloudResult;

namespace fs = std::filesystem;
using api::CloudResult;
using json::Json;
using shared::MemberRole;

inline constexpr std::string_view kNotASharedBook = "That isn't a shared book.";

struct GuestLinkNote {
  std::string tokenId;
  MemberRole role;
  std::string label;
  std::int64_t expiresAt = 0;
  // Only read, from files written before link keys moved to the keyring;
  // never written.
  std::optional<std::string> secret;
  ~GuestLinkNote() {
    if (secret) crypto::wipe(*secret);
  }
  GuestLinkNote() = default;
  GuestLinkNote(const GuestLinkNote&) = default;
  GuestLinkNote(GuestLinkNote&&) = default;
  GuestLinkNote& operator=(const GuestLinkNote&) = default;
  GuestLinkNote& operator=(GuestLinkNote&&) = default;
  static const json::RecordDef<GuestLinkNote>& record_def();
};

struct CollabState {
  std::string bookId;
  std::string collabId;
  std::string ownerHandle;
  std::string ownerEmail;
  MemberRole role;
  std::optional<std::string> lastSnapshot;
  std::map<std::string, std::string> base;
  std::optional<std::int64_t> lastSyncedAt;
  std::vector<GuestLinkNote> guestLinks;
  static const json::RecordDef<CollabState>& record_def();
};

// What every collaboration command works with.
struct CollabCtx {
  fs::path library;
  fs::path data;
  std::string token;
  crypto::SecretBytes mk;
  ~CollabCtx() { crypto::wipe(token); }
};

// Signed in, or "signed_out".
CloudResult<CollabCtx> ctx(AppHandle& app, account::CloudState& state);

// Ids that may name a file: 1 to 128 ASCII letters, digits, "-" and "_".
bool is_shared_id(std::string_view id);

fs::path state_path(const CollabCtx& c, std::string_view book_id);
// None for an id that may not name a file, or an unreadable record.
std::optional<CollabState> load_state(const CollabCtx& c, std::string_view book_id);
// Moves keys read from older files into the keyring before writing.
CloudResult<void> save_state(const CollabCtx& c, CollabState& record);

struct FolderState {
  std::string book_id;
  std::optional<CollabState> state;
};
CloudResult<FolderState> state_for_folder(const CollabCtx& c, const commands::BookFolder& folder_name);
// "not_shared" when the book has no record.
CloudResult<CollabState> require_state(const CollabCtx& c, const commands::BookFolder& folder_name);

// Reads, changes and saves one book's record while no other change of the
// same book's record runs in this process. The lock covers only the files,
// never a request. "not_shared" when the record is gone meanwhile.
CloudResult<CollabState> update_state(const CollabCtx& c, std::string_view book_id,
                                      const std::function<CloudResult<void>(CollabState&)>& change);

// Forgets a shared book on this device: its record file and every guest-link
// key kept for it. Failures are ignored.
void forget_state(const CollabCtx& c, std::string_view book_id);

// ---- guest-link keys in the system keyring --------------------------------

namespace link_keys {
std::optional<std::string> read(std::string_view book_id, std::string_view token_id);
Status write(std::string_view book_id, std::string_view token_id, std::string_view key_text);
void erase(std::string_view book_id, std::string_view token_id);
// Every key kept for the book.
void erase_book(std::string_view book_id);
}  // namespace link_keys

// The key text of a note: the keyring's, else the one an older file carried.
std::optional<std::string> note_key(std::string_view book_id, const GuestLinkNote& note);

}  // namespace vernaco::cloud::collab
