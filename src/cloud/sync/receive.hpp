#pragma once
// Receiving a shared book as a new folder of the library: joining it (its
// newest snapshot, with a collaboration record) and restoring a named
// version (any snapshot, as a separate unshared book). Both assemble the
// book in a temporary folder of the library and move it in only when whole.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "cloud/sync/remote.hpp"

namespace vernaco::cloud::sync {

namespace fs = std::filesystem;
using api::CloudResult;
using json::Json;
using collab::CollabCtx;

inline constexpr std::string_view kAlreadyJoined = "You already have this book on this computer.";

// (done, total)
using JoinProgressFn = std::function<void(std::uint64_t, std::uint64_t)>;

CloudResult<std::string> join_with_progress(const CollabCtx& c, std::string_view owner_handle,
                                            std::string_view book_id, std::string_view owner_email,
                                            const JoinProgressFn& progress);
CloudResult<std::string> join(const CollabCtx& c, std::string_view owner_handle, std::string_view book_id,
                              std::string_view owner_email);

CloudResult<std::string> milestone_restore(const CollabCtx& c, const commands::BookFolder& folder_name,
                                           std::string_view snapshot_id, std::string_view label);

}  // namespace vernaco::cloud::sync
