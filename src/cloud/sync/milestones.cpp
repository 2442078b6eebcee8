/*
 * Creates, lists and deletes the names given to snapshots of a shared book. Each operation first
 * loads the book's collab state from its folder and builds the service address from it. Creating
 * and listing also fetch the book key and derive the label key from it, so the service is sent
 * sealed labels and never their text. Creating and listing must agree on the derived key, the
 * bound data and the base64 form, or a stored label can't be opened again.
 */
#include "cloud/sync/milestones.hpp"

#include "cloud/collab/collab.hpp"
#include "cloud/sync/sync.hpp"
#include "core/base64.hpp"
#include "core/utf8.hpp"

namespace vernaco::cloud::sync {

using api::CloudResult;
using collab::CollabState;
using collab::CollabCtx;
using collab::require_state;
using collab::BookKey;
using collab::book_key;
using collab::book_address;

namespace {

constexpr std::string_view kLabelPurpose = "vernaco/milestone-label-ad/v1";

std::string milestones_address(const CollabState& s) { return book_address(s) + "/milestones"; }

// Accepts whole numbers alone; a fraction, a text or null gives 0. The unsigned case comes first
// because a value above INT64_MAX doesn't fit the result: 9223372036854775808 gives 0, while
// 9223372036854775807 is kept.
std::int64_t created_at(const Json& v) {
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    return u <= static_cast<std::uint64_t>(INT64_MAX) ? static_cast<std::int64_t>(u) : 0;
  }
  if (v.is_number_integer()) return v.get<std::int64_t>();
  return 0;
}

}  // namespace

// milestone_create seals with these bytes and milestones opens with them. A change to the purpose
// text or the layout would leave the labels already stored unopenable, and the listing would drop
// them without an error.
std::string label_ad(std::string_view collab_id) {
  std::string ad(kLabelPurpose);
  // Marks where the purpose ends and the id begins, so no other split of the two gives the same
  // bytes. It is pushed as a character because a zero inside a C string literal would end the text
  // there.
  ad.push_back('\0');
  ad.append(collab_id);
  return ad;
}

// Errors from the state, the key or the request are returned, but a malformed answer gives an
// empty list, and an entry that can't be used is skipped. One damaged label therefore doesn't hide
// the others.
CloudResult<std::vector<Milestone>> milestones(const CollabCtx& c, const commands::BookFolder& folder_name) {
  VTRY_ASSIGN(CollabState s, require_state(c, folder_name));
  VTRY_ASSIGN(BookKey key, book_key(c, s));
  VTRY_ASSIGN(Json answer, api::get(milestones_address(s), c.token));
  std::vector<Milestone> out;
  if (!answer.is_object()) return out;
  auto list = answer.find("milestones");
  if (list == answer.end() || !list->is_array()) return out;
  const crypto::SecretBytes lk = crypto::milestone_label_key(key.key.view());
  const std::string ad = label_ad(s.collabId);
  for (const Json& e : *list) {
    if (!e.is_object()) continue;
    auto label = e.find("label");
    if (label == e.end() || !label->is_string()) continue;
    std::string sealed;
    if (!crypto::base64_decode_strict(label->get_ref<const std::string&>(), sealed)) continue;
    // Fails when the label was sealed with another key or for another collab id; the entry is then
    // left out.
    auto opened = crypto::open(lk.view(), sealed, ad);
    if (!opened || !is_valid_utf8(*opened)) continue;
    auto sid = e.find("snapshotId");
    if (sid == e.end() || !sid->is_string()) continue;
    Milestone m;
    m.snapshotId = sid->get<std::string>();
    m.label = std::move(*opened);
    // The author and the time are optional: without them the entry is still listed, with those
    // fields at their defaults. The label and the snapshot id are required.
    if (auto by = e.find("createdBy"); by != e.end() && by->is_string()) m.createdBy = by->get<std::string>();
    if (auto at = e.find("createdAt"); at != e.end()) m.createdAt = created_at(*at);
    out.push_back(std::move(m));
  }
  return out;
}

CloudResult<void> milestone_create(const CollabCtx& c, const commands::BookFolder& folder_name, std::string_view label) {
  VTRY_ASSIGN(SyncReport report, sync_with(c, folder_name, false));
  // Read after the sync, not before, because the sync may have changed the book's record and
  // lastSnapshot is used below.
  VTRY_ASSIGN(CollabState s, require_state(c, folder_name));
  VTRY_ASSIGN(BookKey key, book_key(c, s));
  // The head reported by this sync wins, and the recorded snapshot is the fallback. With neither,
  // the book has no snapshot that a label could be attached to.
  const std::optional<std::string> named = report.head ? report.head : s.lastSnapshot;
  if (!named) return api::refuse(CloudCode::Empty, "There is nothing to name yet.");
  const crypto::SecretBytes lk = crypto::milestone_label_key(key.key.view());
  auto sealed = crypto::seal(lk.view(), trim_unicode(label), label_ad(s.collabId));
  if (!sealed) return api::refuse(sealed.error());
  auto r = api::post(milestones_address(s), c.token, Json{{"label", base64_encode(*sealed)}, {"snapshotId", *named}});
  if (!r) return tl::unexpected(std::move(r.error()));
  return {};
}

CloudResult<void> milestone_delete(const CollabCtx& c, const commands::BookFolder& folder_name, std::string_view snapshot_id) {
  VTRY_ASSIGN(CollabState s, require_state(c, folder_name));
  // The id becomes part of the address, so it is encoded as a single path segment. Neither the
  // book key nor the label is needed to delete.
  auto r = api::call(api::Method::Delete, milestones_address(s) + "/" + api::path_segment(snapshot_id), c.token,
                     std::nullopt);
  if (!r) return tl::unexpected(std::move(r.error()));
  return {};
}

}  // namespace vernaco::cloud::sync
