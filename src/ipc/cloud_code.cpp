/*
 * Maps cloud failure codes to their texts and back, and core error kinds to codes. One table,
 * kCodes, feeds the lookups in both directions and the list of all codes, and a compile-time check
 * ties its row order to the enum. That check is what lets to_text index the table directly, while
 * the reverse lookup searches it.
 */
#include "ipc/cloud_code.hpp"

#include <array>
#include <utility>

namespace vernaco {

namespace {

using C = CloudCode;

constexpr std::array<std::pair<CloudCode, std::string_view>, 61> kCodes{{
    {C::Error, "error"},
    {C::Offline, "offline"},
    {C::Crypto, "crypto"},
    {C::Keyring, "keyring"},
    {C::Busy, "busy"},
    {C::Unavailable, "unavailable"},
    {C::Damaged, "damaged"},
    {C::Changing, "changing"},
    {C::Empty, "empty"},
    {C::SignedOut, "signed_out"},
    {C::WrongRecoveryKey, "wrong_recovery_key"},
    {C::WeakPassword, "weak_password"},
    {C::BadEmail, "bad_email"},
    {C::NoSignup, "no_signup"},
    {C::NoReset, "no_reset"},
    {C::TooOld, "too_old"},
    {C::NoSnapshot, "no_snapshot"},
    {C::NoBook, "no_book"},
    {C::NotShared, "not_shared"},
    {C::StillShared, "still_shared"},
    {C::OwnerOnly, "owner_only"},
    {C::ShareEnded, "share_ended"},
    {C::SharedAsFiles, "shared_as_files"},
    {C::AlreadyJoined, "already_joined"},
    {C::NotAShare, "not_a_share"},
    {C::NotOwner, "not_owner"},
    {C::WrongBook, "wrong_book"},
    {C::Unreadable, "unreadable"},
    {C::TooBig, "too_big"},
    {C::NothingNew, "nothing_new"},
    {C::NoExchange, "no_exchange"},
    {C::NewerFormat, "newer_format"},
    {C::NeedFirst, "need_first"},
    {C::AlreadyOpened, "already_opened"},
    {C::AlreadyHave, "already_have"},
    {C::Behind, "behind"},
    {C::BaseGone, "base_gone"},
    {C::OverQuota, "over_quota"},
    {C::DataDeleted, "data_deleted"},
    {C::NotVerified, "not_verified"},
    {C::WrongPassword, "wrong_password"},
    {C::BadRequest, "bad_request"},
    {C::BadCode, "bad_code"},
    {C::BadDays, "bad_days"},
    {C::BadReset, "bad_reset"},
    {C::BadRole, "bad_role"},
    {C::EmailTaken, "email_taken"},
    {C::Exists, "exists"},
    {C::Limit, "limit"},
    {C::MissingBlob, "missing_blob"},
    {C::MissingBlobs, "missing_blobs"},
    {C::NoAccess, "no_access"},
    {C::NoAccount, "no_account"},
    {C::NoBlob, "no_blob"},
    {C::NoInvite, "no_invite"},
    {C::NoLink, "no_link"},
    {C::NoMember, "no_member"},
    {C::NotFound, "not_found"},
    {C::Owner, "owner"},
    {C::Self, "self"},
    {C::Taken, "taken"},
}};

// The table is in declaration order, so a code's text is found by index.
constexpr bool in_order() {
  // Swapping the Keyring and Busy rows would put Busy, value 4, at index 3 and stop the build. A
  // missing row fails too: the array's unfilled last element has code 0, which is not its index.
  for (std::size_t i = 0; i < kCodes.size(); ++i)
    if (static_cast<std::size_t>(kCodes[i].first) != i) return false;
  // The enum's end is taken from Taken, so Taken has to stay the last enumerator. If a code is
  // declared after it, this line must name that one instead, or the new code could lack a row
  // unnoticed.
  return static_cast<std::size_t>(C::Taken) + 1 == kCodes.size();
}
static_assert(in_order(), "every code once, in declaration order");

constexpr std::array<CloudCode, kCodes.size()> kAll = [] {
  std::array<CloudCode, kCodes.size()> out{};
  for (std::size_t i = 0; i < kCodes.size(); ++i) out[i] = kCodes[i].first;
  return out;
}();

}  // namespace

// There is no range check, so the code must be a declared enumerator. The view points at a string
// literal and stays valid for the whole run.
std::string_view to_text(CloudCode code) { return kCodes[static_cast<std::size_t>(code)].second; }

// The match is exact, including case. An unknown text gives nullopt rather than Error, which lets
// CloudError keep the service's own word in unlisted_code.
std::optional<CloudCode> cloud_code_from_text(std::string_view text) {
  for (const auto& [code, name] : kCodes)
    if (name == text) return code;
  return std::nullopt;
}

std::span<const CloudCode> all_cloud_codes() { return kAll; }

CloudCode cloud_code_for(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::Offline: return CloudCode::Offline;
    case ErrorKind::Busy: return CloudCode::Busy;
    // "unavailable" is kept for a command this copy lacks; a core part that
    // refuses something it does not offer fails as any other error.
    case ErrorKind::Unavailable:
    // These kinds are listed instead of using a default, so a compiler that warns about unhandled
    // enumerators can point out a new one. Corrupt, for instance, becomes Error, not Damaged.
    case ErrorKind::Other:
    case ErrorKind::Invalid:
    case ErrorKind::NotFound:
    case ErrorKind::Corrupt:
    case ErrorKind::Conflict: break;
  }
  return CloudCode::Error;
}

}  // namespace vernaco
