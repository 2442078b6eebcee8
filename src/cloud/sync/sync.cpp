/*
 * Runs one sync of a shared book as a loop of passes. A pass pulls the remote snapshots,
 * reconciles them with the local files, writes the result and pushes what is left to send. What a
 * pass settled goes into the collaboration record through settle, and the next pass lists from
 * there. The loop ends when the push stored a snapshot or had nothing to send, when local files
 * changed underneath it, or on an error; it repeats when the service has moved on. Counts add up
 * in one report across the passes.
 */
#include "cloud/sync/sync.hpp"

#include <future>
#include <system_error>

#include "cloud/shared/roles.hpp"
#include "cloud/sync/push.hpp"
#include "core/time.hpp"

namespace vernaco::cloud::sync {

using api::CloudResult;
using shared::kBookJson;
using shared::scene_title;
using shared::Role;
using shared::to_text;
using shared::MemberRole;
using collab::CollabState;
using collab::CollabCtx;
using collab::require_state;
using collab::update_state;
using collab::forget_state;
using collab::book_key;

namespace {

constexpr int kPasses = 4;

std::string text_or(const Json& v, const char* key, std::string_view fallback) {
  if (v.is_object())
    if (auto it = v.find(key); it != v.end() && it->is_string()) return it->get<std::string>();
  return std::string(fallback);
}

// True only for an unsigned number equal to 0. A missing, negative or non-numeric "others" gives
// false, which leads to a full sync instead of the quick return.
bool no_others(const Json& info) {
  if (!info.is_object()) return false;
  auto it = info.find("others");
  return it != info.end() && it->is_number_unsigned() && it->get<std::uint64_t>() == 0;
}

// Saves what a pass settled, changing nothing else of the record (guest
// links may be added meanwhile).
CloudResult<void> settle(const CollabCtx& c, CollabState& s, const std::optional<std::string>& last,
                         const PathMap& base, bool stamp) {
  // The copy in memory changes first, because the next pass takes its starting point for
  // fetch_list from it. Without a stamp the earlier lastSyncedAt is written back as it was.
  s.lastSnapshot = last;
  s.base = base;
  if (stamp) s.lastSyncedAt = now_millis();
  VTRY(update_state(c, s.bookId, [&](CollabState& fresh) -> CloudResult<void> {
    fresh.role = s.role;
    fresh.lastSnapshot = s.lastSnapshot;
    fresh.base = s.base;
    fresh.lastSyncedAt = s.lastSyncedAt;
    return {};
  }));
  return {};
}

std::string held_warning(const Json* local_book, const std::string& path) {
  const std::string name = commands::is_scene_entry(path) ? scene_title(local_book, path) : path;
  return name + " changed while the sync ran, so it waits for the next sync.";
}

}  // namespace

CloudResult<SyncReport> sync_with(const CollabCtx& c, const commands::BookFolder& folder_name, bool automatic) {
  VTRY_ASSIGN(CollabState s, require_state(c, folder_name));
  const fs::path book = c.library / folder_name.name();

  // The key and the first list at once; the key's failure counts first.
  std::future<CloudResult<Json>> list_task;
  try {
    // The task works on its own copy of the state but shares the context by reference, so it has
    // to finish before this function returns. If no thread can be started, the deferred form below
    // fetches the list during get() instead.
    list_task = std::async(std::launch::async, [&c, s] { return fetch_list(c, s); });
  } catch (const std::system_error&) {
    list_task = std::async(std::launch::deferred, [&c, s] { return fetch_list(c, s); });
  }
  auto key = book_key(c, s);
  auto first_list = list_task.get();
  if (!key) {
    // For the owner a missing book means the sharing has ended, so the local record goes too.
    // Other roles keep their record and get the plain error.
    if (key.error().is(CloudCode::NoBook) && s.role.is(Role::Owner)) {
      forget_state(c, s.bookId);
      return api::refuse(CloudCode::ShareEnded,
                         "This book isn't shared online any more, so it won't be synced. You can share it again "
                         "from the Share window.");
    }
    return tl::unexpected(std::move(key.error()));
  }
  if (automatic && s.role.is(Role::Owner) && no_others(key->info)) {
    SyncReport quick;
    quick.upToDate = true;
    return quick;
  }
  // The role is taken from the service on each full sync; a missing or non-text value counts as
  // viewer.
  s.role = MemberRole::of(text_or(key->info, "role", to_text(Role::Viewer)));

  SyncReport report;
  Fetcher fetch(c, s, key->key.view());
  for (int pass = 1; pass <= kPasses; ++pass) {
    CloudResult<Json> list = pass == 1 ? std::move(first_list) : fetch_list(c, s);
    if (!list) return tl::unexpected(std::move(list.error()));
    PassContext p{c, s, key->key.view(), book, s.role, report, fetch};
    VTRY_ASSIGN(Pulled pulled, pull(p, *list));
    VTRY_ASSIGN(Reconciled rec, reconcile(p, pulled.remote));
    VTRY_ASSIGN(std::set<std::string> held, apply(p, rec));
    if (!held.empty()) {
      // Something was saved while this pass ran: what could be written is
      // written, and the next sync lists the same snapshots again and merges
      // the new words instead of overwriting them.
      std::optional<Json> local_book;
      if (auto it = rec.local.files.find(std::string(kBookJson)); it != rec.local.files.end())
        if (auto v = json::parse(it->second)) local_book = std::move(*v);
      for (const auto& path : held) report.warnings.push_back(held_warning(local_book ? &*local_book : nullptr, path));
      // This pass isn't settled, so the head stays at the last settled snapshot and not at the one
      // just pulled.
      report.head = s.lastSnapshot;
      report.pulled += rec.pulled;
      report.merged += rec.merged;
      report.upToDate = false;
      return report;
    }
    VTRY_ASSIGN(PushOutcome pushed, push(p, pulled.remote, pulled.last, rec.to_send, rec.local_removals));
    switch (pushed.kind) {
      case PushOutcome::Kind::Nothing:
        VTRY(settle(c, s, pulled.last, pulled.remote, true));
        report.head = pulled.last;
        report.pulled += rec.pulled;
        report.merged += rec.merged;
        report.upToDate = rec.pulled == 0 && rec.merged == 0 && report.warnings.empty() && report.conflicts.empty();
        return report;
      case PushOutcome::Kind::Stored:
        // The new snapshot becomes the base, so the next sync compares against exactly the files
        // that were sent.
        VTRY(settle(c, s, pushed.snapshot_id, pushed.files, true));
        report.head = pushed.snapshot_id;
        report.pulled += rec.pulled;
        report.merged += rec.merged;
        report.pushed += pushed.changes + pushed.removals;
        return report;
      case PushOutcome::Kind::Behind:
        if (pass == kPasses) return tl::unexpected(std::move(*pushed.refusal));
        // The pulled changes are already written locally, so they become the base before the
        // retry. With 3 files pulled in this pass and 1 in the next, the report says 4. No time is
        // stamped, as the local changes are still unsent.
        VTRY(settle(c, s, pulled.last, pulled.remote, false));
        report.pulled += rec.pulled;
        report.merged += rec.merged;
        // These warnings speak of the push that was refused, and the next pass decides anew about
        // the same changes. Other warnings stay.
        std::erase_if(report.warnings, [](const std::string& w) { return w.starts_with("Your change"); });
        break;
    }
  }
  return report;
}

}  // namespace vernaco::cloud::sync
