#pragma once
// The last step of a pass: this user's changes that their role allows are
// uploaded as sealed blobs the service lacks, and a new snapshot lists the
// book's files. Refused changes stay on this computer, with a warning.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cloud/sync/pass.hpp"

namespace vernaco::cloud::sync {

namespace fs = std::filesystem;
using api::CloudResult;
using json::Json;
using shared::SharedSet;

struct PushOutcome {
  enum class Kind { Nothing, Stored, Behind } kind = Kind::Nothing;
  std::string snapshot_id;
  PathMap files;
  std::uint64_t changes = 0;
  std::uint64_t removals = 0;
  std::optional<CloudError> refusal;  // the service's "behind"
};

CloudResult<PushOutcome> push(PassContext& p, const PathMap& remote, const std::optional<std::string>& last,
                              const SharedSet& to_send, const std::vector<std::string>& removals);

}  // namespace vernaco::cloud::sync
