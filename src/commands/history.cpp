#include "commands/history.hpp"
#include "commands/book_files.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "core/fs_util.hpp"
#include "core/ids.hpp"
#include "ipc/modules.hpp"

namespace vernaco::commands {

namespace fs = std::filesystem;

const json::RecordDef<SnapshotInfo>& SnapshotInfo::record_def() {
  static const json::RecordDef<SnapshotInfo> def{"SnapshotInfo",
                                                 {json::field("id", &SnapshotInfo::id),
                                                  json::field("savedAt", &SnapshotInfo::savedAt),
                                                  json::field("wordCount", &SnapshotInfo::wordCount)}};
  return def;
}

std::optional<std::int64_t> parse_snapshot_stamp(std::string_view text) {
  std::size_t i = 0;
  bool neg = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    neg = text[0] == '-';
    i = 1;
  }
  if (i == text.size()) return std::nullopt;
  // Accumulate as a negative number so that the minimum is reachable.
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  std::int64_t v = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c < '0' || c > '9') return std::nullopt;
    int d = c - '0';
    if (v < (kMin + d) / 10) return std::nullopt;
    v = v * 10 - d;
  }
  if (!neg) {
    if (v == kMin) return std::nullopt;
    v = -v;
  }
  return v;
}

std::vector<std::int64_t> snapshot_stamps(const fs::path& dir) {
  std::vector<std::int64_t> out;
  std::error_code ec;
  fs::directory_iterator it(dir, ec), end;
  if (ec) return out;
  for (; it != end; it.increment(ec)) {
    if (ec) break;
    std::string name = it->path().filename().string();
    constexpr std::string_view kExt = ".json";
    if (name.size() <= kExt.size() || name.compare(name.size() - kExt.size(), kExt.size(), kExt) != 0) continue;
    auto stamp = parse_snapshot_stamp(std::string_view(name).substr(0, name.size() - kExt.size()));
    if (stamp) out.push_back(*stamp);
  }
  std::sort(out.begin(), out.end(), std::greater<>());
  return out;
}

namespace {

fs::path snapshot_file(const fs::path& dir, std::int64_t stamp) { return dir / (std::to_string(stamp) + ".json"); }

}  // namespace

Status take_snapshot(const fs::path& dir, std::string_view bytes) {
  // <book>/history/<scene id>: the book folder itself must still be there.
  VTRY(create_dirs_within(dir.parent_path().parent_path(), dir));
  std::int64_t stamp = now_millis();
  // Two snapshots within one millisecond would share a name; the later one
  // takes the next free stamp so neither is lost.
  for (int tries = 0; tries < 1000 && path_exists(snapshot_file(dir, stamp)); ++tries) {
    if (stamp == std::numeric_limits<std::int64_t>::max()) break;
    ++stamp;
  }
  // Nothing is pruned when the new snapshot could not be written: that would
  // only shorten the history.
  VTRY(atomic_write_text(snapshot_file(dir, stamp), bytes));
  auto stamps = snapshot_stamps(dir);
  std::size_t kept = 0;
  for (std::int64_t s : stamps) {
    // The snapshot just taken always stays, even when the clock was set back
    // and it sorts below older ones.
    if (s == stamp || kept < kSnapshotsKept - 1) {
      if (s != stamp) ++kept;
      continue;
    }
    ::unlink(snapshot_file(dir, s).c_str());
  }
  return {};
}

Status maybe_snapshot(AppHandle& app, const BookFolder& folderName, const SceneFile& next, const fs::path& scenePath) {
  auto dir = history_dir(app, folderName, next.id);
  if (!dir) return {};
  auto previous = read_file(scenePath);
  if (!previous) {
    // A new scene has no file yet. A file that exists but cannot be read is
    // not replaced: it could not be kept first.
    std::error_code ec;
    auto st = fs::symlink_status(scenePath, ec);
    if (ec || st.type() == fs::file_type::not_found) return {};
    return fail("The saved scene could not be read, so it was not replaced: " + previous.error());
  }
  auto stored = scene_from_bytes(*previous);
  if (!stored) {
    // A damaged file is kept in the history before it is replaced, whatever
    // the age of the newest snapshot; if that fails the save stops.
    if (previous->empty()) return {};
    auto kept = take_snapshot(*dir, *previous);
    if (!kept) return fail("The saved scene is damaged and could not be kept in its history, so it was not replaced: " +
                           kept.error());
    return {};
  }
  if (json::strict_equal(stored->doc, next.doc)) return {};
  std::int64_t now = now_millis();
  auto stamps = snapshot_stamps(*dir);
  if (!stamps.empty() && now - stamps.front() < kSnapshotMinGapMs) return {};
  (void)take_snapshot(*dir, *previous);
  return {};
}

namespace {

Status snapshot_scene_now(AppHandle& app, const BookFolder& folderName, std::string sceneId) {
  VTRY_ASSIGN(auto dir, history_dir(app, folderName, sceneId));
  VTRY_ASSIGN(auto path, scene_path(app, folderName, sceneId));
  VTRY_ASSIGN(auto bytes, read_file(path));
  // Unlike the automatic snapshot, a snapshot asked for is reported when it
  // could not be written.
  return take_snapshot(dir, bytes);
}

Result<std::vector<SnapshotInfo>> list_scene_snapshots(AppHandle& app, const BookFolder& folderName, std::string sceneId) {
  VTRY_ASSIGN(auto dir, history_dir(app, folderName, sceneId));
  std::vector<SnapshotInfo> out;
  for (std::int64_t stamp : snapshot_stamps(dir)) {
    SnapshotInfo info;
    info.id = std::to_string(stamp);
    info.savedAt = rfc3339_millis(stamp);
    if (auto bytes = read_file(snapshot_file(dir, stamp)))
      if (auto scene = scene_from_bytes(*bytes)) info.wordCount = scene->wordCount;
    out.push_back(std::move(info));
  }
  return out;
}

Result<SceneFile> read_scene_snapshot(AppHandle& app, const BookFolder& folderName, std::string sceneId,
                                      std::string snapshotId) {
  if (!parse_snapshot_stamp(snapshotId)) return fail("Invalid snapshot");
  VTRY_ASSIGN(auto dir, history_dir(app, folderName, sceneId));
  VTRY_ASSIGN(auto bytes, read_file(dir / (snapshotId + ".json")));
  return scene_from_bytes(bytes);
}

const ipc::ModuleRegistrar history_registrar([](std::vector<ipc::Command>& t) {
  using namespace vernaco::ipc;
  t.push_back(command("snapshot_scene_now", Mode::Blocking, &snapshot_scene_now, App{},
                      Arg<BookFolder>("folderName"), Arg<std::string>("sceneId")));
  t.push_back(command("list_scene_snapshots", Mode::Blocking, &list_scene_snapshots, App{},
                      Arg<BookFolder>("folderName"), Arg<std::string>("sceneId")));
  t.push_back(command("read_scene_snapshot", Mode::Blocking, &read_scene_snapshot, App{},
                      Arg<BookFolder>("folderName"), Arg<std::string>("sceneId"), Arg<std::string>("snapshotId")));
});

}  // namespace
}  // namespace vernaco::commands
