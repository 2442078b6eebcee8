#pragma once
// One pass of a sync, before anything is sent: pull the others' snapshots
// (each author judged by their role), compare the local files with the base
// and the others' state, merge what both sides changed, and write the
// results into the book.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "cloud/shared/roles.hpp"
#include "cloud/shared/shared_files.hpp"
#include "cloud/sync/remote.hpp"
#include "cloud/sync/report.hpp"

namespace vernaco::cloud::sync {

namespace fs = std::filesystem;
using api::CloudResult;
using json::Json;
using shared::SharedSet;
using shared::SharedCollection;
using collab::CollabState;
using collab::CollabCtx;

struct PassContext {
  const CollabCtx& c;
  const CollabState& s;  // lastSnapshot and base as this pass starts
  std::string_view key;
  fs::path book;
  shared::MemberRole role;
  SyncReport& report;
  Fetcher& fetch;
};

struct Pulled {
  PathMap remote;
  std::optional<std::string> last;
};
CloudResult<Pulled> pull(PassContext& p, const Json& list);

struct Reconciled {
  SharedCollection local;
  PathMap local_ids;
  SharedSet to_write;
  std::vector<std::string> to_remove;
  SharedSet to_send;
  std::vector<std::string> local_removals;
  std::uint64_t pulled = 0;
  std::uint64_t merged = 0;
};
CloudResult<Reconciled> reconcile(PassContext& p, const PathMap& remote);

// Writes and removes what the pass decided. A file the user saved after the
// pass read it is left alone and its path returned: that change waits for
// the next sync.
CloudResult<std::set<std::string>> apply(PassContext& p, const Reconciled& r);

}  // namespace vernaco::cloud::sync
