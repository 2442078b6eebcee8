#include "commands/freeform.hpp"

#include "commands/custom_templates.hpp"
#include "core/book_path.hpp"
#include "ipc/modules.hpp"

namespace vernaco::commands {

Result<json::Json> read_freeform(AppHandle& app, const std::string& folderName) {
  VTRY_ASSIGN(auto book, book_dir(app, folderName));
  return read_loose_document(book / "freeform.json");
}

Status write_freeform(AppHandle& app, const std::string& folderName, const json::Json& document) {
  VTRY_ASSIGN(auto book, book_dir(app, folderName));
  return write_loose_document(book / "freeform.json", document);
}

namespace {
const ipc::ModuleRegistrar reg([](std::vector<ipc::Command>& t) {
  using namespace vernaco::ipc;
  t.push_back(command("read_freeform", Mode::Blocking, &read_freeform, App{}, Arg<std::string>("folderName")));
  t.push_back(command("write_freeform", Mode::Blocking, &write_freeform, App{}, Arg<std::string>("folderName"),
                      Arg<json::Json>("document")));
});
}  // namespace

}  // namespace vernaco::commands
