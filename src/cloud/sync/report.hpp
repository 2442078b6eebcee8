#pragma once
// What one sync of a shared book did, as the interface receives it.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/record.hpp"

namespace vernaco::cloud::sync {

struct SyncReport {
  std::optional<std::string> head;
  std::uint64_t pulled = 0;
  std::uint64_t pushed = 0;
  std::uint64_t merged = 0;
  std::vector<std::string> conflicts;
  std::vector<std::string> warnings;
  bool upToDate = false;
  static const json::RecordDef<SyncReport>& record_def();
};

// A named version of a shared book.
struct Milestone {
  std::string snapshotId;
  std::string label;
  std::string createdBy;
  std::int64_t createdAt = 0;
  static const json::RecordDef<Milestone>& record_def();
};

// The payload of "collab-progress" while a shared book is received.
struct JoinProgress {
  std::string bookId;
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  static const json::RecordDef<JoinProgress>& record_def();
};

}  // namespace vernaco::cloud::sync
