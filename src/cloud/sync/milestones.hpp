#pragma once
// Named versions of a shared book: a label sealed with a key derived from
// the book key, attached at the service to one snapshot.
#include <string_view>
#include <vector>

#include "cloud/sync/report.hpp"
#include "cloud/collab/state.hpp"

namespace vernaco::cloud::sync {

namespace fs = std::filesystem;
using api::CloudResult;
using json::Json;
using collab::CollabCtx;

// What a sealed label is bound to: its purpose, a zero byte, the collab id.
std::string label_ad(std::string_view collab_id);

CloudResult<std::vector<Milestone>> milestones(const CollabCtx& c, const commands::BookFolder& folder_name);
// The caller holds the sync flag: this syncs first, then names the head.
CloudResult<void> milestone_create(const CollabCtx& c, const commands::BookFolder& folder_name, std::string_view label);
CloudResult<void> milestone_delete(const CollabCtx& c, const commands::BookFolder& folder_name, std::string_view snapshot_id);

}  // namespace vernaco::cloud::sync
