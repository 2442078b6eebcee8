#pragma once
// A shared book at the service as a chain of snapshots: the list of the
// snapshots after this copy's base, one snapshot's sealed list of files, and
// the sealed, content-addressed files themselves. Nothing here writes a
// local file.
#include <map>
#include <string>
#include <string_view>

#include "cloud/collab/collab.hpp"

namespace vernaco::cloud::sync {

namespace fs = std::filesystem;
using api::CloudResult;
using json::Json;
using collab::CollabState;
using collab::CollabCtx;
using collab::book_key;

inline constexpr std::string_view kTooOldMessage =
    "Your copy is too far behind to merge. Get a fresh copy of the book from the owner's latest version.";

// path -> blob id
using PathMap = std::map<std::string, std::string>;

std::string snapshots_address(const CollabState& s);
std::string blob_address(const CollabState& s, std::string_view blob_id);

// The snapshots after the state's lastSnapshot, as the service answered;
// "base_gone" becomes "too_old".
CloudResult<Json> fetch_list(const CollabCtx& c, const CollabState& s);
// One snapshot's opened list of files.
CloudResult<Json> read_listing(const CollabCtx& c, const CollabState& s, std::string_view book_key,
                               std::string_view snapshot_id);
// One file's plain content, checked against its id.
CloudResult<std::string> fetch_plain(const CollabCtx& c, const CollabState& s, std::string_view book_key,
                                     std::string_view blob_id);

// Milliseconds since 1970 in 13 digits, "-", 8 random hex digits.
std::string new_snapshot_id();
// The sealed list of files of a new snapshot, in standard Base64.
CloudResult<std::string> sealed_listing(const CollabState& s, std::string_view book_key,
                                        std::string_view snapshot_id, const PathMap& files);

// Downloads of one sync, kept so that a file needed twice (checked, then
// taken over) is fetched once.
class Fetcher {
 public:
  Fetcher(const CollabCtx& c, const CollabState& s, std::string_view book_key) : c_(c), s_(s), key_(book_key) {}
  CloudResult<std::string> plain(const std::string& blob_id);
  // The content parsed as JSON, null when it is not JSON.
  CloudResult<Json> parsed(const std::string& blob_id);

 private:
  const CollabCtx& c_;
  const CollabState& s_;
  std::string_view key_;
  std::map<std::string, std::string> cache_;
};

}  // namespace vernaco::cloud::sync
