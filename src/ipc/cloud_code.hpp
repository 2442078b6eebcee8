#pragma once
// Every failure code a cloud, collaboration or exchange command can answer
// with: the ones this program decides itself and the ones the service sends.
// The text of each is what the interface and the service see; the interface
// keeps the same list (interface/src/bridge/cloudCodes.ts).
#include <optional>
#include <span>
#include <string_view>

#include "core/result.hpp"

namespace vernaco {

enum class CloudCode {
  // Decided here.
  Error,             // an underlying failure, told in its own words
  Offline,           // the service could not be reached or stalled
  Crypto,            // a key or sealed data did not open
  Keyring,           // the system keyring refused
  Busy,              // another run of the same kind is going on
  Unavailable,       // not built into this copy
  Damaged,           // a stored or received file is unreadable
  Changing,          // the book kept changing under a backup
  Empty,             // a shared book has no snapshot yet
  SignedOut,
  WrongRecoveryKey,
  WeakPassword,
  BadEmail,
  NoSignup,
  NoReset,
  TooOld,            // the sides agreed too long ago to merge
  NoSnapshot,
  NoBook,
  NotShared,
  StillShared,
  OwnerOnly,
  ShareEnded,
  SharedAsFiles,
  AlreadyJoined,
  NotAShare,
  NotOwner,
  WrongBook,
  Unreadable,
  TooBig,
  NothingNew,
  NoExchange,
  NewerFormat,
  NeedFirst,
  AlreadyOpened,
  AlreadyHave,
  // Sent by the service.
  Behind,            // another device wrote a newer snapshot first
  BaseGone,          // the snapshot a change builds on is no longer kept
  OverQuota,
  DataDeleted,
  NotVerified,
  WrongPassword,
  BadRequest,
  BadCode,
  BadDays,
  BadReset,
  BadRole,
  EmailTaken,
  Exists,
  Limit,
  MissingBlob,
  MissingBlobs,
  NoAccess,
  NoAccount,
  NoBlob,
  NoInvite,
  NoLink,
  NoMember,
  NotFound,
  Owner,
  Self,
  Taken,
};

std::string_view to_text(CloudCode code);
std::optional<CloudCode> cloud_code_from_text(std::string_view text);
// Every code, in declaration order.
std::span<const CloudCode> all_cloud_codes();

// The code a core failure of this kind becomes when a cloud command fails
// with it.
CloudCode cloud_code_for(ErrorKind kind);

}  // namespace vernaco
