/*
 * Brings a shared book into the library as a local folder, either as the joined copy or as a
 * separate copy of a named version. Both ways read a snapshot's listing, assemble the files in a
 * hidden staging folder and move the finished book into the library, so a half-fetched book never
 * appears there. Joining also guards against a second copy and saves a collab state afterwards,
 * which later syncs build on. Restoring saves none and gives the book a new id.
 */
#include "cloud/sync/receive.hpp"

#include "cloud/library_move.hpp"
#include "cloud/shared/roles.hpp"
#include "cloud/shared/shared_files.hpp"
#include "commands/staging.hpp"
#include "core/fs_util.hpp"
#include "core/ids.hpp"
#include "core/time.hpp"

namespace vernaco::cloud::sync {

using api::CloudResult;
using shared::kBookJson;
using shared::read_manifest_value;
using shared::received_manifest;
using shared::write_shared;
using shared::write_page;
using shared::read_file_list;
using shared::Role;
using shared::MemberRole;
using collab::kNotASharedBook;
using collab::CollabState;
using collab::CollabCtx;
using collab::load_state;
using collab::save_state;
using collab::require_state;
using collab::BookKey;
using collab::book_key;

namespace {

constexpr std::string_view kCollabPrefix = "collab-";

// Null covers both a value that isn't an object and a missing key, so callers can test once. The
// pointer leads into v and is valid as long as v is.
const Json* member_of(const Json& v, const char* key) {
  if (!v.is_object()) return nullptr;
  auto it = v.find(key);
  return it == v.end() ? nullptr : &*it;
}

std::string title_of(const Json& book_json) {
  const Json* t = member_of(book_json, "title");
  return t && t->is_string() ? t->get<std::string>() : std::string("Untitled");
}

// A temporary folder of the library that is gone again when this ends,
// whatever happened inside it.
class Staging {
 public:
  // Works out a unique name and touches nothing on disk; make() creates the folder.
  explicit Staging(const fs::path& library, std::string_view prefix)
      : top_(library / (std::string(prefix) + uuid_v4())) {}
  // Errors are dropped, since a destructor must not throw. After a successful move the book has
  // left this folder, and what gets removed is the remaining shell.
  ~Staging() {
    std::error_code ec;
    fs::remove_all(top_, ec);
  }
  Staging(const Staging&) = delete;
  Staging& operator=(const Staging&) = delete;
  fs::path book() const { return top_ / "book"; }
  CloudResult<void> make() {
    // Creating the scenes folder creates the staging and book folders above it too, so the files
    // can be written right away.
    if (auto made = create_dirs(book() / commands::kScenesFolder); !made) return tl::unexpected(api::from_text(made.error()));
    hold_.emplace(top_);
    return {};
  }

 private:
  fs::path top_;
  std::optional<commands::StagingHold> hold_;  // released after the folder is gone
};

// Whether a folder of the library already holds a book with this id.
bool library_holds(const fs::path& library, std::string_view id) {
  // A library that can't be listed counts as holding no such book; the error code keeps the walk
  // from throwing.
  std::error_code ec;
  fs::directory_iterator it(library, ec);
  if (ec) return false;
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    // Passes over hidden folders, among them the staging folders, whose names begin with
    // ".joining-" or ".restoring-". An unfinished book there isn't a copy in the library.
    if (name.starts_with(".")) continue;
    auto manifest = read_manifest_value(it->path());
    if (!manifest) continue;
    const Json* mid = member_of(*manifest, "id");
    if (mid && mid->is_string() && mid->get_ref<const std::string&>() == id) return true;
  }
  return false;
}

// manifest.json, the page settings, then every other file in path order.
CloudResult<void> assemble(const CollabCtx& c, const CollabState& s, std::string_view key, const PathMap& files,
                           const fs::path& book, const std::string& id, const std::string& title_suffix,
                           std::string& title, const JoinProgressFn& progress, const char* no_details) {
  // The details come first because the title and the manifest are made from them. Without them
  // there is no book to build, and the caller's own wording explains why.
  auto details = files.find(std::string(kBookJson));
  if (details == files.end()) return api::refuse(CloudCode::Damaged, no_details);
  VTRY_ASSIGN(std::string bytes, fetch_plain(c, s, key, details->second));
  auto book_json = json::parse(bytes);
  if (!book_json) return api::refuse(CloudCode::Error, book_json.error());
  // The suffix is empty for a join. A restore passes the label, so "Harbour" with the label "Draft
  // 2" becomes "Harbour (Draft 2)". The full title goes back to the caller, who needs it for the
  // move.
  title = title_of(*book_json) + title_suffix;
  auto manifest = received_manifest(*book_json, id, title, now_rfc3339());
  if (!manifest) return api::refuse(CloudCode::Damaged, "The shared book's details are damaged.");
  if (auto w = commands::write_manifest_file(book, *manifest, commands::Stamp::Keep); !w)
    return tl::unexpected(api::from_text(w.error()));
  VTRY(write_page(book, *book_json));
  const std::uint64_t total = files.size();
  // The details are already fetched and count as the first file, so the last report equals the
  // total: with four files the steps are 1, 2, 3 and 4 of 4.
  std::uint64_t done = 1;
  if (progress) progress(done, total);
  for (const auto& [path, blob] : files) {
    if (path == kBookJson) continue;
    VTRY_ASSIGN(std::string content, fetch_plain(c, s, key, blob));
    VTRY(write_shared(book, path, content));
    ++done;
    if (progress) progress(done, total);
  }
  return {};
}

}  // namespace

CloudResult<std::string> join_with_progress(const CollabCtx& c, std::string_view owner_handle,
                                            std::string_view book_id, std::string_view owner_email,
                                            const JoinProgressFn& progress) {
  // The shared id is the local id behind this prefix: "collab-abc" gives "abc". An id without the
  // prefix is refused before anything is locked or fetched.
  if (!book_id.starts_with(kCollabPrefix)) return api::refuse(CloudCode::Error, std::string(kNotASharedBook));
  const std::string local_id(book_id.substr(kCollabPrefix.size()));
  // From the look for a copy to the book's arrival, one joining or opening
  // at a time.
  VTRY_ASSIGN(ReceiveLock lock, ReceiveLock::take(c.data));
  // A copy left earlier still carries the id; a second one would make both
  // folders shared again under one record.
  if (load_state(c, local_id) || library_holds(c.library, local_id))
    return api::refuse(CloudCode::AlreadyJoined, std::string(kAlreadyJoined));
  CollabState s;
  s.bookId = local_id;
  s.collabId = std::string(book_id);
  s.ownerHandle = std::string(owner_handle);
  s.ownerEmail = std::string(owner_email);
  VTRY_ASSIGN(BookKey key, book_key(c, s));
  const Json* role = member_of(key.info, "role");
  // With no role in the key information, the member starts with the least rights, as a viewer.
  s.role = role && role->is_string() ? MemberRole::of(role->get_ref<const std::string&>()) : MemberRole::of(Role::Viewer);
  const Json* head = member_of(key.info, "head");
  // Without a head there is no snapshot to read. This is checked before the staging folder is
  // made.
  if (!head || !head->is_string())
    return api::refuse(CloudCode::Empty, "The owner hasn't shared any text yet. Ask them to sync the book first.");
  const std::string snapshot = head->get<std::string>();
  VTRY_ASSIGN(Json listing, read_listing(c, s, key.key.view(), snapshot));
  VTRY_ASSIGN(const PathMap files, read_file_list(listing));
  std::string folder;
  {
    // The inner block ends the staging before the state is saved, so the temporary folder is
    // cleared on success as well as on an early return.
    Staging staging(c.library, ".joining-");
    VTRY(staging.make());
    std::string title;
    VTRY(assemble(c, s, key.key.view(), files, staging.book(), local_id, "", title, progress,
                  "The shared book has no details."));
    VTRY_ASSIGN(folder, move_into_library(c.library, staging.book(), title));
  }
  // The record is made after the book has arrived, so a failed download leaves none behind. The
  // base is exactly the listing received, and the next sync therefore sees later edits as changes
  // and not the whole book.
  s.lastSnapshot = snapshot;
  s.base = files;
  s.lastSyncedAt = now_millis();
  VTRY(save_state(c, s));
  return folder;
}

CloudResult<std::string> join(const CollabCtx& c, std::string_view owner_handle, std::string_view book_id,
                              std::string_view owner_email) {
  // Without a callback assemble skips the reports; the rest of the join is the same.
  return join_with_progress(c, owner_handle, book_id, owner_email, nullptr);
}

// Takes neither the ReceiveLock nor a look for earlier copies: each restore gets a fresh id, so
// the same version can be restored several times side by side.
CloudResult<std::string> milestone_restore(const CollabCtx& c, const commands::BookFolder& folder_name,
                                           std::string_view snapshot_id, std::string_view label) {
  VTRY_ASSIGN(CollabState s, require_state(c, folder_name));
  VTRY_ASSIGN(BookKey key, book_key(c, s));
  VTRY_ASSIGN(Json listing, read_listing(c, s, key.key.view(), snapshot_id));
  VTRY_ASSIGN(const PathMap files, read_file_list(listing));
  Staging staging(c.library, ".restoring-");
  VTRY(staging.make());
  std::string title;
  // The new id keeps the copy apart from the shared book. No collab state is saved for it, so it
  // isn't tied to the shared book's record.
  VTRY(assemble(c, s, key.key.view(), files, staging.book(), uuid_v4(), " (" + std::string(label) + ")", title,
                nullptr, "That version has no book details."));
  // The staging object lives until the move has returned, so the folder is cleared after the book
  // has left it, or together with the book if the move fails.
  return move_into_library(c.library, staging.book(), title);
}

}  // namespace vernaco::cloud::sync
