// The cloud book commands; all run as tasks and fail with the CloudError
// object.
#include "cloud/backup/cloud_books.hpp"
#include "commands/book_files.hpp"
#include "ipc/modules.hpp"

namespace vernaco::cloud::backup {

namespace {

// Unwraps the checked folder argument to its plain name, which is the form backup_book takes.
CloudResult<BackupOutcome> cloud_backup_book(AppHandle& app, CloudState& state, commands::BookFolder folder) {
  return backup_book(app, state, folder.name());
}

// A missing flag goes on as false, so leaving out onlyIfChanged makes the same call as sending
// false.
CloudResult<Json> cloud_backup_all(AppHandle& app, CloudState& state, std::optional<bool> only) {
  return backup_all(app, state, only.value_or(false));
}

// The snapshot id stays optional all the way down: without one, restore_book takes the first
// snapshot the server lists.
CloudResult<RestoreOutcome> cloud_restore_book(AppHandle& app, CloudState& state, std::string book_id,
                                               std::optional<std::string> snapshot) {
  return restore_book(app, state, book_id, snapshot);
}

CloudResult<std::vector<CloudBook>> cloud_list_books(AppHandle& app, CloudState& state) {
  return list_cloud_books(app, state);
}

CloudResult<void> cloud_delete_book(AppHandle& app, CloudState& state, std::string book_id) {
  return delete_cloud_book(app, state, book_id);
}

// This constant sits at namespace scope, so its constructor runs during static initialisation and
// no other code here has to call it. The descriptors after the function pointer follow the order
// of that function's parameters: app, state, then the named arguments. A changed signature needs
// the same change here.
const ipc::ModuleRegistrar cloud_backup_registrar([](std::vector<ipc::Command>& t) {
  using namespace vernaco::ipc;
  using S = State<CloudState>;
  using Text = Arg<std::string>;
  t.push_back(command("cloud_backup_book", Mode::Async, &cloud_backup_book, App{}, S{},
                      Arg<commands::BookFolder>("folderName")));
  t.push_back(command("cloud_backup_all", Mode::Async, &cloud_backup_all, App{}, S{},
                      Arg<std::optional<bool>>("onlyIfChanged")));
  t.push_back(command("cloud_restore_book", Mode::Async, &cloud_restore_book, App{}, S{}, Text("bookId"),
                      Arg<std::optional<std::string>>("snapshotId")));
  t.push_back(command("cloud_list_books", Mode::Async, &cloud_list_books, App{}, S{}));
  t.push_back(command("cloud_delete_book", Mode::Async, &cloud_delete_book, App{}, S{}, Text("bookId")));
});

}  // namespace

}  // namespace vernaco::cloud::backup
