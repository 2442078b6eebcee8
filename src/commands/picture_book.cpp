#include "commands/picture_book.hpp"

#include "core/fs_util.hpp"
#include "ipc/modules.hpp"

namespace vernaco::commands {

Result<json::Json> read_picture_book(AppHandle& app, const BookFolder& folderName) {
  VTRY_ASSIGN(auto dir, folderName.dir(app));
  auto path = dir / kPictureBookFile;
  if (!path_exists(path)) return json::Json();
  VTRY_ASSIGN(auto bytes, read_file(path));
  return json::parse(bytes);
}

Status write_picture_book(AppHandle& app, const BookFolder& folderName, const json::Json& document) {
  VTRY_ASSIGN(auto dir, folderName.dir(app));
  return atomic_write_text(dir / kPictureBookFile, json::write_pretty(document));
}

namespace {

const ipc::ModuleRegistrar reg([](std::vector<ipc::Command>& t) {
  using namespace vernaco::ipc;
  t.push_back(command("read_picture_book", Mode::Blocking, &read_picture_book, App{}, Arg<BookFolder>("folderName")));
  t.push_back(command("write_picture_book", Mode::Blocking, &write_picture_book, App{}, Arg<BookFolder>("folderName"),
                      Arg<json::Json>("document")));
});

}  // namespace
}  // namespace vernaco::commands
