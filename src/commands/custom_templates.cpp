/*
 * Loads and saves one JSON document in the library root without looking at its structure. The
 * commands only resolve the root folder, then hand over to two generic helpers that take any path.
 */
#include "commands/custom_templates.hpp"

#include "core/fs_util.hpp"
#include "ipc/modules.hpp"

namespace vernaco::commands {

Result<json::Json> read_loose_document(const std::filesystem::path& file) {
  if (!path_exists(file)) return json::Json(nullptr);
  VTRY_ASSIGN(auto bytes, read_file(file));
  // The parse error is dropped: a file holding just "{" gives null, the same answer as no file.
  auto doc = json::parse(bytes);
  if (!doc) return json::Json(nullptr);
  return std::move(*doc);
}

Status write_loose_document(const std::filesystem::path& file, const json::Json& document) {
  return atomic_write_text(file, json::write_pretty(document));
}

Result<json::Json> read_custom_templates(AppHandle& app) {
  // If the root can't be resolved, that error is returned before any file is touched.
  VTRY_ASSIGN(auto root, tamsu_root_dir(app));
  return read_loose_document(root / "custom_templates.json");
}

Status write_custom_templates(AppHandle& app, const json::Json& document) {
  VTRY_ASSIGN(auto root, tamsu_root_dir(app));
  return write_loose_document(root / "custom_templates.json", document);
}

namespace {
const ipc::ModuleRegistrar custom_templates_registrar([](std::vector<ipc::Command>& t) {
  using namespace vernaco::ipc;
  t.push_back(command("read_custom_templates", Mode::Blocking, &read_custom_templates, App{}));
  t.push_back(command("write_custom_templates", Mode::Blocking, &write_custom_templates, App{},
                      Arg<json::Json>("document")));
});
}  // namespace

}  // namespace vernaco::commands
