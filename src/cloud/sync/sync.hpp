#pragma once
// Syncing a shared book both ways: up to four passes of pull, merge, write
// and push, the retry when the service says the book moved on, and what the
// collaboration record keeps of it.
#include <atomic>
#include <string_view>

#include "cloud/sync/report.hpp"
#include "cloud/collab/state.hpp"

namespace vernaco::cloud::sync {

namespace fs = std::filesystem;
using api::CloudResult;
using json::Json;
using collab::CollabCtx;

inline constexpr std::string_view kSyncBusy = "A sync is already running.";

// Holds the one-sync-at-a-time flag for its life; `held` is false when the
// flag was already set.
class SyncFlag {
 public:
  explicit SyncFlag(std::atomic<bool>& flag) : flag_(flag) {
    bool expected = false;
    held_ = flag_.compare_exchange_strong(expected, true);
  }
  ~SyncFlag() {
    if (held_) flag_.exchange(false);
  }
  SyncFlag(const SyncFlag&) = delete;
  SyncFlag& operator=(const SyncFlag&) = delete;
  bool held() const { return held_; }

 private:
  std::atomic<bool>& flag_;
  bool held_ = false;
};

// The caller holds the sync flag.
CloudResult<SyncReport> sync_with(const CollabCtx& c, const commands::BookFolder& folder_name, bool automatic);

}  // namespace vernaco::cloud::sync
