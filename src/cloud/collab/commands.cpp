// The membership commands of shared books. collab_info runs on the main
// thread; every other one is a task. All fail with the CloudError object.
#include "cloud/collab/collab.hpp"
#include "ipc/modules.hpp"

namespace vernaco::cloud::collab {

using api::CloudResult;

namespace {

using account::CloudState;
using Reply = CloudResult<void>;

// Every task command first needs a signed-in context.
template <class F>
auto with_ctx(AppHandle& app, CloudState& state, F&& fn) -> decltype(fn(std::declval<const CollabCtx&>())) {
  // When signed out, the error from ctx is returned here and fn isn't called. The return type is
  // fn's own, so each command has to return a CloudResult, which can carry that error.
  VTRY_ASSIGN(CollabCtx c, ctx(app, state));
  return fn(c);
}

// Doesn't use with_ctx, because info must also answer for a signed-out user, from the local
// records.
CloudResult<CollabInfo> collab_info(AppHandle& app, CloudState& state, commands::BookFolder folder) {
  return info(app, state, folder);
}

Reply collab_enable(AppHandle& app, CloudState& state, commands::BookFolder folder) {
  // The lambda names its return type because "return {}" alone gives the compiler nothing to
  // deduce. The record that enable returns is dropped, so the caller learns only whether it
  // worked.
  return with_ctx(app, state, [&](const CollabCtx& c) -> Reply {
    VTRY(enable(c, folder));
    return {};
  });
}

Reply collab_invite(AppHandle& app, CloudState& state, commands::BookFolder folder, std::string email, MemberRole role) {
  // Capturing by reference is enough here and in the commands below: with_ctx runs the lambda
  // before it returns, while the command's by-value parameters still exist.
  return with_ctx(app, state, [&](const CollabCtx& c) { return invite(c, folder, email, role); });
}

CloudResult<Json> collab_people(AppHandle& app, CloudState& state, commands::BookFolder folder) {
  return with_ctx(app, state, [&](const CollabCtx& c) { return people(c, folder); });
}

Reply collab_set_role(AppHandle& app, CloudState& state, commands::BookFolder folder, std::string member, MemberRole role) {
  return with_ctx(app, state, [&](const CollabCtx& c) { return set_role(c, folder, member, role); });
}

Reply collab_remove_member(AppHandle& app, CloudState& state, commands::BookFolder folder, std::string member) {
  return with_ctx(app, state, [&](const CollabCtx& c) { return remove_member(c, folder, member); });
}

CloudResult<std::string> collab_guest_link_create(AppHandle& app, CloudState& state, commands::BookFolder folder,
                                                  MemberRole role, std::string label, std::uint32_t days) {
  // The returned address contains the link's key, so the reply itself is a secret.
  return with_ctx(app, state, [&](const CollabCtx& c) { return guest_link_create(c, folder, role, label, days); });
}

Reply collab_guest_link_revoke(AppHandle& app, CloudState& state, commands::BookFolder folder, std::string token_id) {
  return with_ctx(app, state, [&](const CollabCtx& c) { return guest_link_revoke(c, folder, token_id); });
}

Reply collab_leave(AppHandle& app, CloudState& state, commands::BookFolder folder) {
  return with_ctx(app, state, [&](const CollabCtx& c) { return leave(c, folder); });
}

CloudResult<Presence> collab_presence(AppHandle& app, CloudState& state, commands::BookFolder folder,
                                      std::optional<std::string> scene_id, std::string name) {
  return with_ctx(app, state, [&](const CollabCtx& c) { return presence(c, folder, scene_id, name); });
}

CloudResult<Json> collab_invites(AppHandle& app, CloudState& state) {
  return with_ctx(app, state, [&](const CollabCtx& c) { return invites(c); });
}

Reply collab_decline(AppHandle& app, CloudState& state, std::string owner_handle, std::string book_id) {
  // Works from the handle and book id alone, since an invitation that wasn't accepted needs no
  // folder on this computer.
  return with_ctx(app, state, [&](const CollabCtx& c) { return decline(c, owner_handle, book_id); });
}

CloudResult<Json> collab_shared_books(AppHandle& app, CloudState& state) {
  return with_ctx(app, state, [&](const CollabCtx& c) { return shared_books(c); });
}

CloudResult<Json> collab_removed_books(AppHandle& app, CloudState& state) {
  // Being signed out is reported as an error, but a failed request gives an empty array, because
  // removed_books doesn't pass its failures on.
  return with_ctx(app, state, [&](const CollabCtx& c) -> CloudResult<Json> {
    Json out = Json::array();
    // Each entry is a pair with the folder first, for example ["my-book", "My Book"]. The folder
    // name is what collab_delete_removed takes.
    for (auto& [folder, title] : removed_books(c)) out.push_back(Json::array({folder, title}));
    return out;
  });
}

Reply collab_delete_removed(AppHandle& app, CloudState& state, commands::BookFolder folder) {
  // The folder doesn't have to come from an earlier collab_removed_books call; delete_removed
  // checks it against a new list.
  return with_ctx(app, state, [&](const CollabCtx& c) { return delete_removed(c, folder); });
}

// Adds the commands to the table it is given. In each entry the descriptors after the function
// pointer stand in the order of that function's parameters, so a parameter that is added or moved
// must change in both places. The quoted texts are the argument names callers use, and they can
// differ from the C++ names: "memberHandle" fills member, and "tokenId" fills token_id.
const ipc::ModuleRegistrar collab_registrar([](std::vector<ipc::Command>& t) {
  using namespace vernaco::ipc;
  using S = State<CloudState>;
  using Text = Arg<std::string>;
  using Folder = Arg<commands::BookFolder>;
  const Mode A = Mode::Async;
  // The one command that isn't Async. info only looks up local records, while the functions behind
  // the others can send requests and would hold up the main thread.
  t.push_back(command("collab_info", Mode::Blocking, &collab_info, App{}, S{}, Folder("folderName")));
  t.push_back(command("collab_enable", A, &collab_enable, App{}, S{}, Folder("folderName")));
  t.push_back(command("collab_invite", A, &collab_invite, App{}, S{}, Folder("folderName"), Text("email"), Arg<MemberRole>("role")));
  t.push_back(command("collab_people", A, &collab_people, App{}, S{}, Folder("folderName")));
  t.push_back(command("collab_set_role", A, &collab_set_role, App{}, S{}, Folder("folderName"), Text("memberHandle"),
                      Arg<MemberRole>("role")));
  t.push_back(command("collab_remove_member", A, &collab_remove_member, App{}, S{}, Folder("folderName"),
                      Text("memberHandle")));
  t.push_back(command("collab_guest_link_create", A, &collab_guest_link_create, App{}, S{}, Folder("folderName"),
                      Arg<MemberRole>("role"), Text("label"), Arg<std::uint32_t>("days")));
  t.push_back(command("collab_guest_link_revoke", A, &collab_guest_link_revoke, App{}, S{}, Folder("folderName"),
                      Text("tokenId")));
  t.push_back(command("collab_leave", A, &collab_leave, App{}, S{}, Folder("folderName")));
  // sceneId is optional here, and presence sends null to the server when it has no value.
  t.push_back(command("collab_presence", A, &collab_presence, App{}, S{}, Folder("folderName"),
                      Arg<std::optional<std::string>>("sceneId"), Text("name")));
  t.push_back(command("collab_invites", A, &collab_invites, App{}, S{}));
  t.push_back(command("collab_decline", A, &collab_decline, App{}, S{}, Text("ownerHandle"), Text("bookId")));
  t.push_back(command("collab_shared_books", A, &collab_shared_books, App{}, S{}));
  t.push_back(command("collab_removed_books", A, &collab_removed_books, App{}, S{}));
  t.push_back(command("collab_delete_removed", A, &collab_delete_removed, App{}, S{}, Folder("folderName")));
});

}  // namespace

}  // namespace vernaco::cloud::collab
