/*
 * Callers build a CollabCtx with ctx and pass it to these functions, which find the book's record
 * from its folder and report failure through CloudResult. info is the exception: it takes the app
 * and account state, because it also has to answer while signed out. CollabInfo and Presence are
 * the replies meant for the interface, each with a JSON description, whereas BookKey stays inside
 * the program and carries the opened key.
 */
#pragma once
// Collaboration membership: turning sharing on, the book key, members and
// roles, guest links, leaving and presence, invitations, and the lists of
// shared and removed books.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cloud/collab/state.hpp"

namespace vernaco::cloud::collab {

using api::CloudResult;

// Purpose labels of the three copies of a book key.
inline constexpr std::string_view kOwnerCopyLabel = "vernaco/book-key/owner/v1";
// A label is part of what each copy is sealed with, so changing its text makes the existing copies
// impossible to open.
inline constexpr std::string_view kMemberCopyLabel = "vernaco/book-key/member/v1";
inline constexpr std::string_view kGuestCopyLabel = "vernaco/book-key/guest/v1";

// label, a zero byte, the collab id
std::string copy_ad(std::string_view label, std::string_view collab_id);

// A default object means that the book isn't shared; the optional fields are then all empty.
struct CollabInfo {
  bool shared = false;
  std::optional<MemberRole> role;
  bool isOwner = false;
  // In "file" mode this holds the partner's name, and only when the user isn't the owner.
  std::optional<std::string> ownerEmail;
  // Filled from the cloud record only; file exchanges leave it empty.
  std::optional<std::int64_t> lastSyncedAt;
  // "cloud" or "file", or empty for a book that isn't shared.
  std::optional<std::string> mode;
  static const json::RecordDef<CollabInfo>& record_def();
};

struct Presence {
  MemberRole role;
  // True when head differs from the last snapshot in the local record.
  bool behind = false;
  std::optional<std::string> head;
  bool granted = true;
  // Passed on just as the server sent it, and null if the reply had none.
  Json locks;
  static const json::RecordDef<Presence>& record_def();
};

std::optional<CollabInfo> file_info(const fs::path& data, std::string_view book_id);
CloudResult<CollabInfo> info(AppHandle& app, account::CloudState& state, const commands::BookFolder& folder_name);

struct BookKey {
  crypto::SecretBytes key;
  // The server's answer to the book's info request, kept so that a caller who needs more of it
  // doesn't have to ask twice.
  Json info;
};
CloudResult<BookKey> book_key(const CollabCtx& c, const CollabState& s);

// "/v1/shared/{owner}/books/{collab}" with both segments percent-encoded.
std::string book_address(const CollabState& s);

std::string handle_from_token(std::string_view token);
std::string urlencode(std::string_view text);
CloudResult<std::string> unb64(std::string_view text);
std::string guest_url(std::string_view token_id, std::string_view key_text);

CloudResult<CollabState> enable(const CollabCtx& c, const commands::BookFolder& folder_name);
CloudResult<void> invite(const CollabCtx& c, const commands::BookFolder& folder_name, std::string_view email,
                         const MemberRole& role);
// The owner gets the server's lists with addresses added to the links; other members get empty
// ones.
CloudResult<Json> people(const CollabCtx& c, const commands::BookFolder& folder_name);
CloudResult<void> set_role(const CollabCtx& c, const commands::BookFolder& folder_name, std::string_view member_handle,
                           const MemberRole& role);
CloudResult<void> remove_member(const CollabCtx& c, const commands::BookFolder& folder_name, std::string_view member_handle);
CloudResult<std::string> guest_link_create(const CollabCtx& c, const commands::BookFolder& folder_name, const MemberRole& role,
                                           std::string_view label, std::uint32_t days);
CloudResult<void> guest_link_revoke(const CollabCtx& c, const commands::BookFolder& folder_name, std::string_view token_id);
// Removes the local record and link keys but leaves the book's folder in place.
CloudResult<void> leave(const CollabCtx& c, const commands::BookFolder& folder_name);
CloudResult<Presence> presence(const CollabCtx& c, const commands::BookFolder& folder_name,
                               const std::optional<std::string>& scene_id, std::string_view name);
CloudResult<Json> invites(const CollabCtx& c);
CloudResult<void> decline(const CollabCtx& c, std::string_view owner_handle, std::string_view book_id);
CloudResult<Json> shared_books(const CollabCtx& c);
// (folder name, title) of local copies whose share has ended; never fails.
std::vector<std::pair<std::string, std::string>> removed_books(const CollabCtx& c);
CloudResult<void> delete_removed(const CollabCtx& c, const commands::BookFolder& folder_name);

}  // namespace vernaco::cloud::collab
