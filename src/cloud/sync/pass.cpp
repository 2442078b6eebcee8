/*
 * Works out, file by file, what a sync has to change in the book and what it has to send. File
 * versions are compared by blob id, so contents are fetched just where a decision or a write needs
 * them. pull turns the others' snapshots into one accepted map of path to id; reconcile sets that
 * map against the base and the local files; apply carries out the local part. The local files that
 * reconcile reads also serve apply as proof that nothing was saved in between, so both must work
 * on the same Reconciled. Warnings and conflicts gather in the report shared through PassContext.
 */
#include "cloud/sync/pass.hpp"

#include "cloud/shared/merge.hpp"
#include "cloud/shared/roles.hpp"
#include "core/fs_util.hpp"

namespace vernaco::cloud::sync {

using api::CloudResult;
using shared::kBookJson;
using shared::read_manifest_value;
using shared::collect_shared_full;
using shared::build_book_json;
using shared::write_shared;
using shared::path_is_safe;
using shared::name_fits_disk;
using shared::scene_title;
using shared::archive_scene;
using shared::keep_removed;
using shared::read_file_list;
using shared::SceneMerge;
using shared::merge_scene;
using shared::merge_book;
using shared::same_book;
using shared::merge_layout;
using shared::merge_comments;
using shared::MemberRole;
using shared::Role;
using shared::to_text;
using shared::may_change_everything;
using shared::Refusal;
using shared::path_allowed;
using shared::scene_change_allowed;

namespace {

std::string text_or(const Json& v, const char* key, std::string_view fallback) {
  if (v.is_object())
    if (auto it = v.find(key); it != v.end() && it->is_string()) return it->get<std::string>();
  return std::string(fallback);
}

// The pointer leads into the map itself and holds while that entry stays in it; null means the
// path is absent.
const std::string* find(const PathMap& m, const std::string& path) {
  auto it = m.find(path);
  return it == m.end() ? nullptr : &it->second;
}

// Absence counts as a value: two absent files are the same, and an absent file differs from any
// present one. The comparisons in pull and reconcile rely on this to see additions and removals.
bool same(const std::string* a, const std::string* b) {
  if (!a || !b) return a == b;
  return *a == *b;
}

Json parse_or_null(std::string_view bytes) {
  auto v = json::parse(bytes);
  return v ? std::move(*v) : Json(nullptr);
}

// The shared file at `path` as it stands now, read the way the shared file
// set reads it; none when there is none.
std::optional<std::string> current_shared(const fs::path& book, const std::string& path) {
  // book.json is not read from disk under that name. It is rebuilt from the manifest and the
  // optional matter file, so a change to either shows up as a change to this path.
  if (path == kBookJson) {
    auto manifest = read_manifest_value(book);
    if (!manifest) return std::nullopt;
    std::optional<Json> matter;
    if (auto bytes = read_file(book / commands::kBookMatterFile))
      if (auto v = json::parse(*bytes)) matter = std::move(*v);
    return build_book_json(*manifest, matter ? &*matter : nullptr);
  }
  auto bytes = read_file(book / path);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

// Compares bytes, not times. A file that was absent at the reading must still be absent, so one
// created since then also counts as changed.
bool unchanged_since_read(const PassContext& p, const Reconciled& r, const std::string& path) {
  auto it = r.local.files.find(path);
  auto now = current_shared(p.book, path);
  if (it == r.local.files.end()) return !now;
  return now && *now == it->second;
}

}  // namespace

// Walks the snapshots in list order and judges each by its difference from the one before, under
// the role given with it. Accepted differences are laid over the base one at a time. Nothing is
// written to the book, and any failed read ends the whole pull.
CloudResult<Pulled> pull(PassContext& p, const Json& list) {
  Pulled out;
  out.remote = p.s.base;
  // What the last listing said, refused changes included, whereas out.remote holds accepted
  // changes alone. The first snapshot is compared with the base.
  PathMap previous = p.s.base;
  std::vector<std::string> warnings;
  const Json* snapshots = nullptr;
  if (list.is_object())
    if (auto it = list.find("snapshots"); it != list.end() && it->is_array()) snapshots = &*it;
  if (snapshots) {
    for (const Json& snap : *snapshots) {
      const std::string id = text_or(snap, "id", "");
      // A snapshot without a role is judged as a viewer's.
      const MemberRole role = MemberRole::of(text_or(snap, "revaroRole", to_text(Role::Viewer)));
      const std::string name = text_or(snap, "revaroName", "Someone");
      VTRY_ASSIGN(Json listing, read_listing(p.c, p.s, p.key, id));
      VTRY_ASSIGN(PathMap files, read_file_list(listing));
      std::set<std::string> paths;
      for (const auto& [k, v] : files) paths.insert(k);
      // The earlier paths are added because a removed file is missing from the new listing and
      // would otherwise go unseen.
      for (const auto& [k, v] : previous) paths.insert(k);
      for (const std::string& path : paths) {
        const std::string* now = find(files, path);
        const std::string* before = find(previous, path);
        if (same(now, before)) continue;
        Refusal reason;
        if (!path_is_safe(path) || !name_fits_disk(path)) {
          // A name that can't be written locally is left out of this copy's
          // view of the book, so it never stops a later sync.
          if (!now) continue;
          // A bad path is named as the reason first; the length is blamed when the path itself is
          // fine.
          reason = path_is_safe(path) ? "its name is too long for this computer" : "that file name isn't allowed";
        } else {
          reason = path_allowed(role, path);
        }
        // For roles with limited rights the path alone isn't enough. Removals are refused, and a
        // scene is fetched in its old and new form so that the change inside it can be judged. A
        // new scene has no old form, and scene_change_allowed is told so.
        if (!reason && !may_change_everything(role.role)) {
          if (!now) {
            reason = "it removed a file";
          } else if (commands::is_scene_entry(path)) {
            std::optional<Json> old_scene;
            if (before) {
              VTRY_ASSIGN(Json v, p.fetch.parsed(*before));
              old_scene = std::move(v);
            }
            VTRY_ASSIGN(Json new_scene, p.fetch.parsed(*now));
            reason = scene_change_allowed(role.role, old_scene, new_scene);
          }
        }
        // A refused change leaves the accepted version standing. If the base has A and a viewer's
        // snapshot has a refused B, out.remote stays at A.
        if (!reason) {
          if (now) out.remote[path] = *now;
          else out.remote.erase(path);
        } else {
          warnings.push_back(name + "'s change to " + path + " wasn't taken: " + *reason + ".");
        }
      }
      // Set to the full listing even when parts were refused, so the next author isn't blamed for
      // them. If the next snapshot still lists B, that is no difference, and the path stays at the
      // accepted A.
      previous = std::move(files);
    }
  }
  // Handed over once every snapshot has been read, so a pull that fails midway adds no warnings to
  // the report.
  for (auto& w : warnings) p.report.warnings.push_back(std::move(w));
  // The id of the newest snapshot, even if some of its changes were refused. With an empty list,
  // or a last entry without a text id, the recorded snapshot stays.
  if (snapshots && !snapshots->empty() && snapshots->back().is_object() && snapshots->back().contains("id") &&
      snapshots->back()["id"].is_string())
    out.last = snapshots->back()["id"].get<std::string>();
  else
    out.last = p.s.lastSnapshot;
  return out;
}

// A three-way comparison for each path: b is the base, o is ours, t is theirs. It fills lists and
// fetches contents, and leaves the book's shared files alone; the one thing it stores there is an
// archived copy of a conflicting scene.
CloudResult<Reconciled> reconcile(PassContext& p, const PathMap& remote) {
  Reconciled r;
  VTRY_ASSIGN(r.local, collect_shared_full(p.book));
  const crypto::BlobIdKey blob_id(p.key);
  // Local ids are computed with the book key, so equal contents give the id already found in the
  // base and the listings. Without that, every file would look changed.
  for (const auto& [path, bytes] : r.local.files) r.local_ids[path] = blob_id(bytes);
  std::optional<Json> local_book;
  if (auto it = r.local.files.find(std::string(kBookJson)); it != r.local.files.end())
    local_book = parse_or_null(it->second);

  std::set<std::string> paths;
  for (const auto& [k, v] : p.s.base) paths.insert(k);
  for (const auto& [k, v] : r.local_ids) paths.insert(k);
  for (const auto& [k, v] : remote) paths.insert(k);
  for (const std::string& path : paths) {
    // A file the collection had to leave out (too big, unreadable) is not a
    // removal, and a name that can't travel is never sent or written.
    if (r.local.left_out.count(path) || !path_is_safe(path)) continue;
    const std::string* b = find(p.s.base, path);
    const std::string* o = find(r.local_ids, path);
    const std::string* t = find(remote, path);
    // In the base but gone on both sides: both removed it, and nothing is left to do.
    if (!o && !t) continue;
    if (path == kBookJson && o && local_book) {
      // Joining fills a book's gaps (no type, a null subtitle) in this copy;
      // that is no change of this member's, so it counts as the same.
      for (const std::string* other : {b, t}) {
        // The base is tried before their version. If ours matches the base, it then counts as
        // unchanged and theirs is taken; if it matches theirs, the path is finished at the next
        // check.
        if (!other || *other == *o) continue;
        VTRY_ASSIGN(std::string bytes, p.fetch.plain(*other));
        if (same_book(*local_book, parse_or_null(bytes))) {
          o = other;
          break;
        }
      }
    }
    if (o && t && *o == *t) continue;
    // This side didn't change the path, so theirs is taken. With base A, ours A and theirs B, B is
    // written; with theirs absent, the local file goes on the removal list. A path new on their
    // side also lands here, since base and ours are both absent.
    if (same(o, b)) {
      if (t) {
        VTRY_ASSIGN(std::string bytes, p.fetch.plain(*t));
        r.to_write[path] = std::move(bytes);
      } else {
        r.to_remove.push_back(path);
      }
      ++r.pulled;
      continue;
    }
    // The others didn't change it, so ours goes out: an edited or new file is sent, a missing one
    // is listed as a removal.
    if (same(t, b)) {
      if (o) r.to_send[path] = r.local.files.at(path);
      else r.local_removals.push_back(path);
      continue;
    }
    // Both sides changed the path.
    std::optional<std::string> theirs, base;
    if (t) {
      VTRY_ASSIGN(std::string bytes, p.fetch.plain(*t));
      theirs = std::move(bytes);
    }
    if (b) {
      VTRY_ASSIGN(std::string bytes, p.fetch.plain(*b));
      base = std::move(bytes);
    }
    // We removed it and they edited it: the edit wins and the file comes back. theirs is set here,
    // because the case where both are absent was left above.
    if (!o) {
      r.to_write[path] = *theirs;
      ++r.pulled;
      continue;
    }
    const std::string& ours_bytes = r.local.files.at(path);
    // The opposite case: they removed it and we edited it, so our version is sent and the file
    // returns for them.
    if (!theirs) {
      r.to_send[path] = ours_bytes;
      continue;
    }
    const Json ours = parse_or_null(ours_bytes);
    const Json their = parse_or_null(*theirs);
    // Stays empty when both sides added the path on their own; the merges then work without a
    // common ancestor.
    std::optional<Json> base_v;
    if (base) base_v = parse_or_null(*base);
    std::string result;
    if (commands::is_scene_entry(path)) {
      SceneMerge m = merge_scene(base_v, ours, their);
      // Their version is archived before the result is used, so what the merge didn't take over
      // can still be found. The title goes into the report for the user.
      if (m.conflict) {
        archive_scene(p.book, path, *theirs);
        p.report.conflicts.push_back(scene_title(local_book ? &*local_book : nullptr, path));
      }
      result = json::write_compact(m.scene);
    } else if (path == kBookJson) {
      result = json::write_compact(merge_book(base_v, ours, their));
    } else if (path == commands::kPictureBookFile) {
      result = json::write_compact(merge_layout(base_v, ours, their));
    } else if (path == commands::kBookCommentsFile) {
      result = json::write_compact(merge_comments(base_v, ours, their));
    } else {
      p.report.warnings.push_back(path + " was changed by both of you; yours was kept.");
      result = ours_bytes;
    }
    // A merged result can differ from both sides, so it is written here and sent as well.
    r.to_write[path] = result;
    r.to_send[path] = std::move(result);
    ++r.merged;
  }
  return r;
}

// Each path is checked right before it is touched, which keeps the gap between check and write
// short. The paths returned were not brought up to date, so they can't be treated as holding the
// pass's result.
CloudResult<std::set<std::string>> apply(PassContext& p, const Reconciled& r) {
  std::set<std::string> held;
  for (const auto& [path, bytes] : r.to_write) {
    if (!unchanged_since_read(p, r, path)) {
      held.insert(path);
      continue;
    }
    // A merge that kept the local scene as it was needs no copy of it; the
    // bytes differ only in layout.
    if (commands::is_scene_entry(path))
      if (auto it = r.local.files.find(path);
          it != r.local.files.end() && it->second != bytes && parse_or_null(it->second) != parse_or_null(bytes))
        archive_scene(p.book, path, it->second);
    VTRY(write_shared(p.book, path, bytes));
  }
  for (const std::string& path : r.to_remove) {
    if (!unchanged_since_read(p, r, path)) {
      held.insert(path);
      continue;
    }
    // The book's details are never deleted, even when the others' listing lacks them, and no path
    // that fails the check reaches the removal below.
    if (path == kBookJson || !path_is_safe(path)) continue;
    // Never removed without a copy: a file that can't be kept stays.
    if (auto it = r.local.files.find(path); it != r.local.files.end() && !keep_removed(p.book, path, it->second)) {
      held.insert(path);
      continue;
    }
    std::error_code ec;
    fs::remove(p.book / path, ec);
  }
  return held;
}

}  // namespace vernaco::cloud::sync
