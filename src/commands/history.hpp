#pragma once
// Earlier versions of a scene, kept as snapshot files in the book's
// "history/<scene id>" folder, each named by its time in milliseconds.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/book_files.hpp"
#include "commands/scene_file.hpp"
#include "core/app_handle.hpp"
#include "core/record.hpp"
#include "core/result.hpp"

namespace vernaco::commands {

inline constexpr std::int64_t kSnapshotMinGapMs = 600000;
inline constexpr std::size_t kSnapshotsKept = 40;

struct SnapshotInfo {
  std::string id;
  std::string savedAt;
  std::uint32_t wordCount = 0;
  static const json::RecordDef<SnapshotInfo>& record_def();
};

// The decimal text of a signed 64-bit integer: optional sign, digits only.
std::optional<std::int64_t> parse_snapshot_stamp(std::string_view text);

// Stamps of the snapshots in a folder, newest first; empty when unreadable.
std::vector<std::int64_t> snapshot_stamps(const std::filesystem::path& dir);
// Stores `bytes` as a new snapshot and prunes to the newest 40 (never the
// one just written). Reports a failure to create the folder or write.
Status take_snapshot(const std::filesystem::path& dir, std::string_view bytes);
// Called by write_scene before it replaces the file at `scenePath`. Returns
// an error only when the previous file could not be read or kept and must
// therefore not be overwritten; an ordinary snapshot failure is swallowed.
Status maybe_snapshot(AppHandle& app, const BookFolder& folderName, const SceneFile& next,
                      const std::filesystem::path& scenePath);

}  // namespace vernaco::commands
