#pragma once
// The scenes of a book: creating, reading, writing (with history) and
// deleting scene files, and reading them all in manuscript order.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "commands/book_files.hpp"
#include "commands/scene_file.hpp"
#include "core/app_handle.hpp"
#include "core/json.hpp"
#include "core/record.hpp"
#include "core/result.hpp"

namespace vernaco::commands {

struct SceneWithLocation {
  std::string chapterId;
  std::string chapterTitle;
  std::string sceneId;
  std::string sceneTitle;
  SceneFile scene;
  static const json::RecordDef<SceneWithLocation>& record_def();
};

// A new scene with one empty paragraph; refuses to replace an existing file.
Result<SceneFile> create_scene(AppHandle& app, const BookFolder& folderName, std::string_view sceneId);
Result<SceneFile> read_scene(AppHandle& app, const BookFolder& folderName, std::string_view sceneId);
// Stamps updatedAt, keeps the previous version in the scene's history when
// one is due, then replaces the file atomically. The "scenes" folder must
// exist already.
Status write_scene(AppHandle& app, const BookFolder& folderName, SceneFile scene);
Status delete_scene(AppHandle& app, const BookFolder& folderName, std::string_view sceneId);
// Every readable scene the manifest lists, in manuscript order.
// Adds the size of the scene files it read to *file_bytes when given.
Result<std::vector<SceneWithLocation>> read_all_scenes(AppHandle& app, const BookFolder& folderName,
                                                       std::size_t* file_bytes = nullptr);
Result<std::uint32_t> get_book_word_count(AppHandle& app, const BookFolder& folderName);

}  // namespace vernaco::commands
