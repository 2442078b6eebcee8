#include "commands/scenes.hpp"

#include <unistd.h>

#include <cerrno>
#include <limits>

#include "commands/history.hpp"
#include "commands/manifest.hpp"
#include "commands/picture_book.hpp"
#include "core/fs_util.hpp"
#include "core/ids.hpp"
#include "ipc/modules.hpp"

namespace vernaco::commands {

using json::field;
using json::RecordDef;

const RecordDef<SceneWithLocation>& SceneWithLocation::record_def() {
  using S = SceneWithLocation;
  static const RecordDef<S> def{"SceneWithLocation",
                                {field("chapterId", &S::chapterId), field("chapterTitle", &S::chapterTitle),
                                 field("sceneId", &S::sceneId), field("sceneTitle", &S::sceneTitle),
                                 field("scene", &S::scene)}};
  return def;
}

Result<SceneFile> create_scene(AppHandle& app, const BookFolder& folderName, std::string_view sceneId) {
  SceneFile scene;
  scene.schemaVersion = 1;
  scene.id = std::string(sceneId);
  scene.wordCount = 0;
  scene.updatedAt = now_rfc3339();
  scene.doc = json::Json{{"type", "doc"}, {"content", json::Json::array({json::Json{{"type", "paragraph"}}})}};
  VTRY_ASSIGN(auto path, scene_path(app, folderName, sceneId));
  // A new scene never replaces a stored one: an id that already has a file
  // (even an unreadable one) is refused rather than emptied.
  std::error_code ec;
  if (std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found && !ec)
    return fail("A scene with this id already exists.");
  VTRY(atomic_write_text(path, scene_to_pretty(scene)));
  return scene;
}

Result<SceneFile> read_scene(AppHandle& app, const BookFolder& folderName, std::string_view sceneId) {
  VTRY_ASSIGN(auto path, scene_path(app, folderName, sceneId));
  VTRY_ASSIGN(auto bytes, read_file(path));
  return scene_from_bytes(bytes);
}

Status write_scene(AppHandle& app, const BookFolder& folderName, SceneFile scene) {
  scene.updatedAt = now_rfc3339();
  VTRY_ASSIGN(auto path, scene_path(app, folderName, scene.id));
  VTRY(maybe_snapshot(app, folderName, scene, path));
  return atomic_write_text(path, scene_to_pretty(scene));
}

Status delete_scene(AppHandle& app, const BookFolder& folderName, std::string_view sceneId) {
  VTRY_ASSIGN(auto path, scene_path(app, folderName, sceneId));
  VTRY_ASSIGN(auto history, history_dir(app, folderName, sceneId));
  // The last text goes into the history first (whatever the age of the
  // newest snapshot), so a deleted scene can still be found once its undo is
  // gone; when it cannot be kept the scene stays.
  auto bytes = read_file(path);
  if (!bytes) {
    std::error_code ec;
    if (std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found && !ec)
      return fail("The scene could not be read, so it was not deleted: " + bytes.error());
  } else if (!bytes->empty()) {
    if (auto kept = take_snapshot(history, *bytes); !kept)
      return fail("The scene could not be kept in its history, so it was not deleted: " + kept.error());
  }
  if (::unlink(path.c_str()) != 0) return fail(os_error_text(errno));
  return {};
}

namespace {

// Adds the size of each scene file read to *file_bytes when given.
template <class F>
Status for_each_listed_scene(AppHandle& app, const BookFolder& folderName, F&& fn,
                             std::size_t* file_bytes = nullptr) {
  VTRY_ASSIGN(auto manifest, read_manifest(app, folderName));
  for (const auto& chapter : manifest.structure)
    for (const auto& node : chapter.scenes) {
      // A listed scene that cannot be read is left out without a word.
      auto bytes = scene_path(app, folderName, node.id).and_then(read_file);
      if (!bytes) continue;
      auto scene = scene_from_bytes(*bytes);
      if (!scene) continue;
      if (file_bytes) *file_bytes += bytes->size();
      fn(chapter, node, std::move(*scene));
    }
  return {};
}

}  // namespace

Result<std::vector<SceneWithLocation>> read_all_scenes(AppHandle& app, const BookFolder& folderName,
                                                       std::size_t* file_bytes) {
  std::vector<SceneWithLocation> out;
  VTRY(for_each_listed_scene(
      app, folderName,
      [&](const ChapterNode& c, const SceneNode& n, SceneFile s) {
        out.push_back(SceneWithLocation{c.id, c.title, n.id, n.title, std::move(s)});
      },
      file_bytes));
  return out;
}

Result<std::uint32_t> get_book_word_count(AppHandle& app, const BookFolder& folderName) {
  std::uint64_t total = 0;
  VTRY(for_each_listed_scene(app, folderName,
                             [&](const ChapterNode&, const SceneNode&, SceneFile s) { total += s.wordCount; }));
  // A picture book's words are on its pages; a damaged page file counts none.
  VTRY_ASSIGN(auto manifest, read_manifest(app, folderName));
  if (manifest.bookType == "children")
    if (auto doc = read_picture_book(app, folderName)) total += picture_book_words(*doc);
  // A total beyond the reply's range stays at its maximum instead of wrapping.
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(total > kMax ? kMax : total);
}

namespace {

// The reply is about the size of the scene files (their compact text is a
// little shorter than the pretty files), so it is written into room sized
// from them: a whole book's reply then never grows and moves while it is
// written.
Result<ipc::CompactJson> read_all_scenes_command(AppHandle& app, const BookFolder& folderName) {
  std::size_t bytes = 0;
  VTRY_ASSIGN(auto scenes, read_all_scenes(app, folderName, &bytes));
  std::size_t hint = bytes + 2;
  for (const auto& s : scenes)
    hint += 96 + s.chapterId.size() + s.chapterTitle.size() + s.sceneId.size() + s.sceneTitle.size();
  return ipc::CompactJson{json::to_compact(scenes, hint)};
}
const ipc::ModuleRegistrar scenes_registrar([](std::vector<ipc::Command>& t) {
  using namespace vernaco::ipc;
  t.push_back(command("create_scene", Mode::Blocking, &create_scene, App{}, Arg<BookFolder>("folderName"),
                      Arg<std::string>("sceneId")));
  t.push_back(command("read_scene", Mode::Blocking, &read_scene, App{}, Arg<BookFolder>("folderName"),
                      Arg<std::string>("sceneId")));
  t.push_back(command("write_scene", Mode::Blocking, &write_scene, App{}, Arg<BookFolder>("folderName"),
                      Arg<SceneFile>("scene")));
  t.push_back(command("delete_scene", Mode::Blocking, &delete_scene, App{}, Arg<BookFolder>("folderName"),
                      Arg<std::string>("sceneId")));
  t.push_back(command("read_all_scenes", Mode::Blocking, &read_all_scenes_command, App{},
                      Arg<BookFolder>("folderName")));
  t.push_back(command("get_book_word_count", Mode::Blocking, &get_book_word_count, App{},
                      Arg<BookFolder>("folderName")));
});

}  // namespace
}  // namespace vernaco::commands
