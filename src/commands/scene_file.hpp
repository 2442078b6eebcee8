#pragma once
// The scene file: one per scene in a book's "scenes" folder, named after the
// scene id, and the same record in every snapshot of the scene's history.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "core/record.hpp"
#include "core/result.hpp"

namespace vernaco::commands {

struct SceneFile {
  std::uint32_t schemaVersion = 0;
  std::string id;
  std::uint32_t wordCount = 0;
  std::string updatedAt;
  json::Json doc;  // the editor's document, stored without interpretation
  static const json::RecordDef<SceneFile>& record_def();
};

inline constexpr std::string_view kInvalidSceneId = "Invalid scene id";

// At least one character, each an ASCII letter, digit, "-" or "_".
bool is_valid_scene_id(std::string_view id);

// A scene file's content (the reader of files and snapshots).
Result<SceneFile> scene_from_bytes(std::string_view bytes);
std::string scene_to_pretty(const SceneFile& scene);

}  // namespace vernaco::commands
