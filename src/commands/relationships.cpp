#include "commands/relationships.hpp"

#include "core/fs_util.hpp"
#include "ipc/modules.hpp"

namespace vernaco::commands::relationships {

Result<json::Json> read_relationships(AppHandle& app, const BookFolder& folderName) {
  VTRY_ASSIGN(auto book, folderName.dir(app));
  const auto path = book / std::string(kFileName);
  if (!path_exists(path)) return json::Json();
  VTRY_ASSIGN(std::string bytes, read_file(path));
  // A damaged document reads as none; it stays on disk until the next write.
  auto value = json::parse(bytes);
  if (!value) return json::Json();
  return std::move(*value);
}

Status write_relationships(AppHandle& app, const BookFolder& folderName, json::Json document) {
  VTRY_ASSIGN(auto book, folderName.dir(app));
  // No folder is created: a document for a book that does not exist fails.
  return atomic_write_text(book / std::string(kFileName), json::write_pretty(document));
}

namespace {

const ipc::ModuleRegistrar relationships_registrar([](std::vector<ipc::Command>& t) {
  using namespace vernaco::ipc;
  t.push_back(command("read_relationships", Mode::Blocking, &read_relationships, App{},
                      Arg<BookFolder>("folderName")));
  t.push_back(command("write_relationships", Mode::Blocking, &write_relationships, App{},
                      Arg<BookFolder>("folderName"), Arg<json::Json>("document")));
});

}  // namespace

}  // namespace vernaco::commands::relationships
