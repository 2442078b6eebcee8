/*
 * Reads and builds the sealed parts of a shared book at the service. A sync asks fetch_list for
 * what came after its base, opens a snapshot's list of files with read_listing, and gets the files
 * it names through a Fetcher, which remembers its downloads. Going the other way, new_snapshot_id
 * and sealed_listing prepare the list of a new snapshot. The book key and the state's collabId
 * both go into the decryption, so they must belong to the same shared book.
 */
#include "cloud/sync/remote.hpp"

#include <cstdio>

#include "cloud/shared/shared_files.hpp"
#include "core/base64.hpp"
#include "core/time.hpp"

namespace vernaco::cloud::sync {

using api::CloudResult;
using shared::kSharedFileLimit;
using collab::CollabState;
using collab::CollabCtx;
using collab::book_key;
using collab::book_address;

namespace {

constexpr const char* kUnreadable = "Vernaco Cloud sent something unreadable.";
constexpr std::string_view kAppVersion = "1.0.4";
// The largest sealed file a shared book holds.
constexpr std::size_t kMaxSealedFile = kSharedFileLimit + crypto::kRecordOverhead;

}  // namespace

std::string snapshots_address(const CollabState& s) { return book_address(s) + "/snapshots"; }

std::string blob_address(const CollabState& s, std::string_view blob_id) {
  return book_address(s) + "/blobs/" + api::path_segment(blob_id);
}

CloudResult<Json> fetch_list(const CollabCtx& c, const CollabState& s) {
  std::string path = snapshots_address(s);
  if (s.lastSnapshot) path += "?after=" + api::path_segment(*s.lastSnapshot);
  auto answer = api::get(path, c.token);
  // The service no longer has this copy's base, so there is nothing to merge from. Other errors
  // pass through unchanged.
  if (!answer && answer.error().is(CloudCode::BaseGone)) return api::refuse(CloudCode::TooOld, std::string(kTooOldMessage));
  return answer;
}

CloudResult<Json> read_listing(const CollabCtx& c, const CollabState& s, std::string_view book_key,
                               std::string_view snapshot_id) {
  VTRY_ASSIGN(Json answer, api::get(snapshots_address(s) + "/" + api::path_segment(snapshot_id), c.token));
  std::string text;
  if (answer.is_object())
    if (auto it = answer.find("manifest"); it != answer.end() && it->is_string()) text = it->get<std::string>();
  std::string raw;
  if (!crypto::base64_decode_strict(text, raw)) return api::refuse(CloudCode::Error, kUnreadable);
  // The snapshot id takes part in the decryption, so a list opens under the id that sealed_listing
  // was given for it.
  auto plain = crypto::decrypt_manifest(book_key, s.collabId, snapshot_id, raw);
  if (!plain) return api::refuse(plain.error());
  auto v = json::parse(*plain);
  if (!v) return api::refuse(CloudCode::Error, "A shared version's list of files is damaged: " + v.error());
  return std::move(*v);
}

CloudResult<std::string> fetch_plain(const CollabCtx& c, const CollabState& s, std::string_view book_key,
                                     std::string_view blob_id) {
  VTRY_ASSIGN(std::string sealed, api::get_bytes(blob_address(s, blob_id), c.token, kMaxSealedFile));
  auto plain = crypto::decrypt_blob(book_key, s.collabId, blob_id, sealed);
  if (!plain) return api::refuse(plain.error());
  // The id is worked out again from the opened bytes and the book key, so content that belongs to
  // another id is refused before a caller sees it.
  if (crypto::blob_id(book_key, *plain) != blob_id)
    return api::refuse(CloudCode::Damaged, "A shared file doesn't match what was saved.");
  return std::move(*plain);
}

std::string new_snapshot_id() {
  char stamp[32];
  // Leading zeros up to 13 digits make the ids sort as text in time order. Four random bytes add
  // eight hex digits, as in 1700000000000-9f3a0c71, to tell apart two ids of one millisecond.
  std::snprintf(stamp, sizeof stamp, "%013lld", static_cast<long long>(now_millis()));
  crypto::SecretBytes random = crypto::random_key();
  return std::string(stamp) + "-" + crypto::hex(random.view().substr(0, 4));
}

CloudResult<std::string> sealed_listing(const CollabState& s, std::string_view book_key,
                                        std::string_view snapshot_id, const PathMap& files) {
  Json list = Json::array();
  for (const auto& [path, blob] : files) list.push_back(Json{{"blob", blob}, {"path", path}});
  const Json listing{{"appVersion", std::string(kAppVersion)},
                     {"bookId", s.bookId},
                     {"collabId", s.collabId},
                     {"createdAt", now_rfc3339()},
                     {"files", std::move(list)},
                     {"format", 1}};
  auto sealed = crypto::encrypt_manifest(book_key, s.collabId, snapshot_id, json::write_compact(listing));
  if (!sealed) return api::refuse(sealed.error());
  return base64_encode(*sealed);
}

CloudResult<std::string> Fetcher::plain(const std::string& blob_id) {
  // Only successful downloads are kept, so a file that failed is asked for again on the next call.
  if (auto it = cache_.find(blob_id); it != cache_.end()) return it->second;
  VTRY_ASSIGN(std::string bytes, fetch_plain(c_, s_, key_, blob_id));
  cache_.emplace(blob_id, bytes);
  return bytes;
}

CloudResult<Json> Fetcher::parsed(const std::string& blob_id) {
  VTRY_ASSIGN(std::string bytes, plain(blob_id));
  // Text that isn't JSON gives null, while a failed download has already returned its error above.
  auto v = json::parse(bytes);
  return v ? std::move(*v) : Json(nullptr);
}

}  // namespace vernaco::cloud::sync
