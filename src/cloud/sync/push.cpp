/*
 * Sends one user's accepted changes and records them as a new snapshot. Each change is first held
 * against the user's role; the rest are laid over the remote map to form the complete new listing.
 * Then the service is asked which blobs it lacks, those are sealed and uploaded, and the snapshot
 * is posted last, so it never names a blob whose upload failed. An error at any step ends the push
 * before that post. A service that has moved on is reported as an outcome, not as an error.
 */
#include "cloud/sync/push.hpp"

#include <cstdlib>
#include <future>
#include <system_error>

#include "cloud/shared/merge.hpp"
#include "cloud/shared/roles.hpp"
#include "core/utf8.hpp"

namespace vernaco::cloud::sync {

using api::CloudResult;
using shared::SharedSet;
using shared::kBookJson;
using shared::same_but_for_page;
using shared::may_change_everything;
using shared::Refusal;
using shared::path_allowed;
using shared::scene_change_allowed;
using collab::CollabState;
using collab::CollabCtx;
using collab::book_address;

namespace {

constexpr std::size_t kCheckBatch = 500;
constexpr std::size_t kUploadGroup = 6;


Json parse_or_null(std::string_view bytes) {
  auto v = json::parse(bytes);
  return v ? std::move(*v) : Json(nullptr);
}

// An unset name, or one that isn't valid UTF-8, gives an empty text, because the name goes into a
// JSON body.
std::string author_name() {
  const char* v = std::getenv("USERNAME");
  if (!v || !is_valid_utf8(v)) return {};
  return v;
}

// Uploads one group at once; the first failure in group order is returned.
CloudResult<void> upload_group(const CollabCtx& c, const CollabState& s,
                               std::vector<std::pair<std::string, std::string>>& group) {
  std::vector<std::future<CloudResult<Json>>> running;
  std::vector<CloudResult<Json>> done;
  for (auto& [id, sealed] : group) {
    const std::string path = blob_address(s, id);
    try {
      // The path is copied because it belongs to this turn of the loop. The sealed bytes are taken
      // by reference to avoid a copy; the group belongs to the caller and outlives the threads,
      // since every result is waited for below.
      running.push_back(
          std::async(std::launch::async, [&c, path, &sealed] { return api::put_bytes(path, c.token, sealed); }));
    } catch (const std::system_error&) {
      // No thread to spare: this one goes up from here.
      std::promise<CloudResult<Json>> now;
      // A ready result goes into the same list, so the loop below treats it like the others and
      // the order of the group is kept.
      now.set_value(api::put_bytes(path, c.token, sealed));
      running.push_back(now.get_future());
    }
  }
  std::optional<CloudError> first;
  // Goes on after a failure, so each upload has ended before the group's bytes are released.
  for (auto& f : running) {
    auto r = f.get();
    if (!r && !first) first = std::move(r.error());
  }
  if (first) return tl::unexpected(std::move(*first));
  return {};
}

}  // namespace

CloudResult<PushOutcome> push(PassContext& p, const PathMap& remote, const std::optional<std::string>& last,
                              const SharedSet& to_send, const std::vector<std::string>& removals) {
  SharedSet accepted;
  for (const auto& [path, bytes] : to_send) {
    Refusal reason = path_allowed(p.role, path);
    // As in pull, a limited role also has its scene changes judged by content. The earlier form
    // comes from the remote map, and a scene not found there counts as new.
    if (!reason && !may_change_everything(p.role.role) && commands::is_scene_entry(path)) {
      std::optional<Json> earlier;
      if (auto it = remote.find(path); it != remote.end()) {
        VTRY_ASSIGN(Json v, p.fetch.parsed(it->second));
        earlier = std::move(v);
      }
      reason = scene_change_allowed(p.role.role, earlier, parse_or_null(bytes));
    }
    if (!reason) {
      accepted.emplace(path, bytes);
      continue;
    }
    // For limited roles a difference in the page settings alone isn't worth a warning: the change
    // is left out quietly. Any other refused change to the details falls through to the warning.
    if (path == kBookJson) {
      if (auto it = remote.find(path); it != remote.end()) {
        VTRY_ASSIGN(Json theirs, p.fetch.parsed(it->second));
        if (same_but_for_page(theirs, parse_or_null(bytes))) continue;
      }
    }
    p.report.warnings.push_back("Your change to " + path + " stays on this computer only: " + *reason + ".");
  }
  // Removals go out for roles that may change everything. pull refuses a removal by any other
  // role, so sending one would have no effect on the other copies.
  const std::vector<std::string> accepted_removals =
      may_change_everything(p.role.role) ? removals : std::vector<std::string>{};

  PushOutcome out;
  // Starts from the others' state, so the new snapshot lists the whole book and not just what
  // changed.
  out.files = remote;
  std::map<std::string, std::string> new_blobs;  // id -> path
  std::uint64_t total_size = 0;
  for (const auto& [path, bytes] : accepted) {
    const std::string id = crypto::blob_id(p.key, bytes);
    out.files[path] = id;
    // Two files with the same bytes share one id, and the later path replaces the earlier. That
    // does no harm: the path is used to find the bytes again, and they are equal.
    new_blobs[id] = path;
    total_size += bytes.size();
  }
  for (const auto& path : accepted_removals) out.files.erase(path);
  // Leaves the kind at Nothing, so no empty snapshot is created; files then equals the remote map.
  if (out.files == remote && accepted.empty() && accepted_removals.empty()) return out;

  std::vector<std::string> missing;
  std::vector<std::string> ids;
  for (const auto& [id, path] : new_blobs) ids.push_back(id);
  // Asks in batches to limit the size of a request: 1200 ids go as 500, 500 and 200.
  for (std::size_t at = 0; at < ids.size(); at += kCheckBatch) {
    Json batch = Json::array();
    for (std::size_t i = at; i < std::min(ids.size(), at + kCheckBatch); ++i) batch.push_back(ids[i]);
    VTRY_ASSIGN(Json answer, api::post(book_address(p.s) + "/blobs/check", p.c.token, Json{{"ids", std::move(batch)}}));
    if (answer.is_object())
      if (auto it = answer.find("missing"); it != answer.end() && it->is_array())
        for (const Json& m : *it)
          if (m.is_string()) missing.push_back(m.get<std::string>());
  }
  // Sealing happens per group, so at most six sealed files are in memory at a time. Fourteen
  // missing blobs go up as 6, 6 and 2, each group finished before the next begins.
  for (std::size_t at = 0; at < missing.size(); at += kUploadGroup) {
    std::vector<std::pair<std::string, std::string>> group;
    for (std::size_t i = at; i < std::min(missing.size(), at + kUploadGroup); ++i) {
      // The service may name an id that isn't among the new blobs. There are no bytes here to
      // upload for it, so the push stops before a snapshot is posted.
      auto it = new_blobs.find(missing[i]);
      if (it == new_blobs.end())
        return api::refuse(CloudCode::Damaged, "A file that should already be saved is missing from the shared book.");
      auto sealed = crypto::encrypt_blob(p.key, p.s.collabId, it->first, accepted.at(it->second));
      if (!sealed) return api::refuse(sealed.error());
      group.emplace_back(it->first, std::move(*sealed));
    }
    VTRY(upload_group(p.c, p.s, group));
  }

  // Chosen before the listing is sealed, because the id goes into the sealing. The same id must be
  // posted in the body, as read_listing is later given it to read the listing.
  out.snapshot_id = new_snapshot_id();
  VTRY_ASSIGN(std::string manifest, sealed_listing(p.s, p.key, out.snapshot_id, out.files));
  // Every blob the snapshot needs, the unchanged ones included. The set names an id once even when
  // several paths share it.
  std::set<std::string> all_ids;
  for (const auto& [path, id] : out.files) all_ids.insert(id);
  // The parent is the snapshot this push was built on, or null for a book's first one.
  Json body{{"blobIds", Json(std::vector<std::string>(all_ids.begin(), all_ids.end()))},
            {"manifest", std::move(manifest)},
            {"parentId", last ? Json(*last) : Json(nullptr)},
            {"revaroName", author_name()},
            {"snapshotId", out.snapshot_id},
            {"totalSize", total_size}};
  auto stored = api::post(snapshots_address(p.s), p.c.token, body);
  if (!stored) {
    // Someone else's snapshot came first. The caller gets this as a result it can act on; files
    // then describes a listing that the service did not take, so it must not be recorded as the
    // new base.
    if (stored.error().is(CloudCode::Behind)) {
      out.kind = PushOutcome::Kind::Behind;
      out.refusal = std::move(stored.error());
      return out;
    }
    return tl::unexpected(std::move(stored.error()));
  }
  out.kind = PushOutcome::Kind::Stored;
  out.changes = accepted.size();
  out.removals = accepted_removals.size();
  return out;
}

}  // namespace vernaco::cloud::sync
