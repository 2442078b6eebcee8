// Sync, joining and named versions of shared books. Every one is a task and
// fails with the CloudError object.
#include "cloud/sync/milestones.hpp"
#include "cloud/sync/receive.hpp"
#include "cloud/sync/sync.hpp"
#include "ipc/modules.hpp"

namespace vernaco::cloud::sync {

using api::CloudResult;
using collab::CollabCtx;
using collab::ctx;

namespace {

using account::CloudState;

// The flag is taken before anything else, so a second sync is turned away without a context lookup
// or any network call. collab_milestone_create uses the same flag, so the two can't run at the
// same time either.
CloudResult<SyncReport> collab_sync(AppHandle& app, CloudState& state, commands::BookFolder folder,
                                    std::optional<bool> automatic) {
  // Held as a named local until the return, so it covers the whole of sync_with and not just the
  // check below.
  SyncFlag flag(state.sync_busy);
  if (!flag.held()) return api::refuse(CloudCode::Busy, std::string(kSyncBusy));
  VTRY_ASSIGN(CollabCtx c, ctx(app, state));
  // An absent value counts as false, which is also what milestone_create passes for the sync it
  // runs itself.
  return sync_with(c, folder, automatic.value_or(false));
}

// Joins without accepting an invitation first. No sync flag is needed here: join takes its own
// ReceiveLock, which keeps two arrivals of a book apart.
CloudResult<std::string> collab_join(AppHandle& app, CloudState& state, std::string owner, std::string book_id,
                                     std::string email) {
  VTRY_ASSIGN(CollabCtx c, ctx(app, state));
  return join(c, owner, book_id, email);
}

// Tells the service that the invitation is accepted and drops the body of its answer; success or
// the error is all that the callers need. Nothing changes on this computer.
CloudResult<void> accept(const CollabCtx& c, const std::string& owner, const std::string& book_id) {
  auto r = api::post("/v1/invites/accept", c.token, Json{{"bookId", book_id}, {"ownerHandle", owner}});
  if (!r) return tl::unexpected(std::move(r.error()));
  return {};
}

CloudResult<std::string> collab_accept(AppHandle& app, CloudState& state, std::string owner, std::string book_id,
                                       std::string email) {
  VTRY_ASSIGN(CollabCtx c, ctx(app, state));
  // Acceptance comes before the join, and its failure ends the command before any folder is made.
  // If the join fails afterwards, the acceptance has already been sent and isn't taken back;
  // collab_join runs the same join without this step.
  VTRY(accept(c, owner, book_id));
  return join(c, owner, book_id, email);
}

CloudResult<std::string> collab_accept_with_progress(AppHandle& app, CloudState& state, std::string owner,
                                                     std::string book_id, std::string email) {
  VTRY_ASSIGN(CollabCtx c, ctx(app, state));
  VTRY(accept(c, owner, book_id));
  // The callback runs inside this call, on each step of the join, so holding app by reference is
  // enough. The book id is copied into it and sent with each event, so a listener can tell which
  // book the numbers belong to. A book of three files gives 1 of 3, 2 of 3 and 3 of 3.
  return join_with_progress(c, owner, book_id, email, [&app, book_id](std::uint64_t done, std::uint64_t total) {
    app.emit("collab-progress", json::to_value(JoinProgress{book_id, done, total}));
  });
}

// Takes no sync flag, because it reads the list and writes nothing to the book or its sync record.
CloudResult<std::vector<Milestone>> collab_milestones(AppHandle& app, CloudState& state, commands::BookFolder folder) {
  VTRY_ASSIGN(CollabCtx c, ctx(app, state));
  return milestones(c, folder);
}

// Needs the sync flag because milestone_create runs a full sync before it names anything. Without
// the flag, that sync could overlap one started by collab_sync.
CloudResult<void> collab_milestone_create(AppHandle& app, CloudState& state, commands::BookFolder folder, std::string label) {
  SyncFlag flag(state.sync_busy);
  if (!flag.held()) return api::refuse(CloudCode::Busy, std::string(kSyncBusy));
  VTRY_ASSIGN(CollabCtx c, ctx(app, state));
  return milestone_create(c, folder, label);
}

CloudResult<void> collab_milestone_delete(AppHandle& app, CloudState& state, commands::BookFolder folder, std::string sid) {
  VTRY_ASSIGN(CollabCtx c, ctx(app, state));
  return milestone_delete(c, folder, sid);
}

// The version comes back as a new book in its own folder. The shared book's files and record stay
// as they are, so no sync flag is taken.
CloudResult<std::string> collab_milestone_restore(AppHandle& app, CloudState& state, commands::BookFolder folder,
                                                  std::string sid, std::string label) {
  VTRY_ASSIGN(CollabCtx c, ctx(app, state));
  return milestone_restore(c, folder, sid, label);
}

// Runs while the program's static objects are set up and adds each command to the table. The
// descriptors after the function pointer stand in the order of that function's parameters, so a
// parameter that is added or moved must be changed in both places. The texts are the argument
// names on the caller's side and can differ from those here: "snapshotId" arrives as sid, "auto"
// as automatic.
const ipc::ModuleRegistrar sync_registrar([](std::vector<ipc::Command>& t) {
  using namespace vernaco::ipc;
  using S = State<CloudState>;
  using Text = Arg<std::string>;
  using Folder = Arg<commands::BookFolder>;
  const Mode A = Mode::Async;
  t.push_back(
      command("collab_sync", A, &collab_sync, App{}, S{}, Folder("folderName"), Arg<std::optional<bool>>("auto")));
  t.push_back(
      command("collab_join", A, &collab_join, App{}, S{}, Text("ownerHandle"), Text("bookId"), Text("ownerEmail")));
  t.push_back(command("collab_accept", A, &collab_accept, App{}, S{}, Text("ownerHandle"), Text("bookId"),
                      Text("ownerEmail")));
  t.push_back(command("collab_accept_with_progress", A, &collab_accept_with_progress, App{}, S{}, Text("ownerHandle"),
                      Text("bookId"), Text("ownerEmail")));
  t.push_back(command("collab_milestones", A, &collab_milestones, App{}, S{}, Folder("folderName")));
  t.push_back(command("collab_milestone_create", A, &collab_milestone_create, App{}, S{}, Folder("folderName"),
                      Text("label")));
  t.push_back(command("collab_milestone_delete", A, &collab_milestone_delete, App{}, S{}, Folder("folderName"),
                      Text("snapshotId")));
  t.push_back(command("collab_milestone_restore", A, &collab_milestone_restore, App{}, S{}, Folder("folderName"),
                      Text("snapshotId"), Text("label")));
});

}  // namespace

}  // namespace vernaco::cloud::sync
