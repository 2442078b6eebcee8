#pragma once
// One file per scene in a book's "scenes" folder, named after the scene id.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_handle.hpp"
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

struct SceneWithLocation {
  std::string chapterId;
  std::string chapterTitle;
  std::string sceneId;
  std::string sceneTitle;
  SceneFile scene;
  static const json::RecordDef<SceneWithLocation>& record_def();
};

inline constexpr std::string_view kInvalidSceneId = "Invalid scene id";

// At least one character, each an ASCII letter, digit, "-" or "_".
bool is_valid_scene_id(std::string_view id);

// Library root / folderName / "scenes" / sceneId ".json". The scene id is
// checked before the folder name; nothing on disk is created but the root.
Result<std::filesystem::path> scene_path(AppHandle& app, std::string_view folderName, std::string_view sceneId);

// A scene file's content (the reader of files and snapshots).
Result<SceneFile> scene_from_bytes(std::string_view bytes);
std::string scene_to_pretty(const SceneFile& scene);

// A new scene with one empty paragraph; refuses to replace an existing file.
Result<SceneFile> create_scene(AppHandle& app, std::string_view folderName, std::string_view sceneId);
Result<SceneFile> read_scene(AppHandle& app, std::string_view folderName, std::string_view sceneId);
// Stamps updatedAt, keeps the previous version in the scene's history when
// one is due, then replaces the file atomically. The "scenes" folder must
// exist already.
Status write_scene(AppHandle& app, std::string_view folderName, SceneFile scene);
Status delete_scene(AppHandle& app, std::string_view folderName, std::string_view sceneId);
// Every readable scene the manifest lists, in manuscript order.
// Adds the size of the scene files it read to *file_bytes when given.
Result<std::vector<SceneWithLocation>> read_all_scenes(AppHandle& app, std::string_view folderName,
                                                       std::size_t* file_bytes = nullptr);
Result<std::uint32_t> get_book_word_count(AppHandle& app, std::string_view folderName);

}  // namespace vernaco::commands
