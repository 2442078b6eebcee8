/*
 * Reads and writes one JSON document under a fixed name in a book's folder, and offers both as
 * commands; the loose-document helpers do the file work.
 */
#include "commands/freeform.hpp"

#include "commands/custom_templates.hpp"
#include "ipc/modules.hpp"

namespace vernaco::commands {

Result<json::Json> read_freeform(AppHandle& app, const BookFolder& folderName) {
  // If the folder cannot be resolved the call ends here with that error, before a path is built.
  VTRY_ASSIGN(auto book, folderName.dir(app));
  return read_loose_document(book / kFreeformFile);
}

Status write_freeform(AppHandle& app, const BookFolder& folderName, const json::Json& document) {
  VTRY_ASSIGN(auto book, folderName.dir(app));
  return write_loose_document(book / kFreeformFile, document);
}

namespace {
const ipc::ModuleRegistrar freeform_registrar([](std::vector<ipc::Command>& t) {
  using namespace vernaco::ipc;
  t.push_back(command("read_freeform", Mode::Blocking, &read_freeform, App{}, Arg<BookFolder>("folderName")));
  t.push_back(command("write_freeform", Mode::Blocking, &write_freeform, App{}, Arg<BookFolder>("folderName"),
                      Arg<json::Json>("document")));
});
}  // namespace

}  // namespace vernaco::commands
