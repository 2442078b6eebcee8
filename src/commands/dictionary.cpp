/*
 * Keeps the user's words as a JSON array in dictionary.json under the library root. A write
 * replaces the whole list, so callers pass every word they want to keep.
 */
#include "commands/dictionary.hpp"

#include "core/fs_util.hpp"
#include "core/record.hpp"
#include "ipc/modules.hpp"

namespace vernaco::commands {

Result<std::vector<std::string>> read_user_dictionary(AppHandle& app) {
  VTRY_ASSIGN(auto root, tamsu_root_dir(app));
  auto file = root / "dictionary.json";
  // No file yet means an empty list. A file that exists but doesn't parse is different: the result
  // of from_text is returned as it is.
  if (!path_exists(file)) return std::vector<std::string>{};
  VTRY_ASSIGN(auto bytes, read_file(file));
  return json::from_text<std::vector<std::string>>(bytes);
}

Status write_user_dictionary(AppHandle& app, const std::vector<std::string>& words) {
  VTRY_ASSIGN(auto root, tamsu_root_dir(app));
  return atomic_write_text(root / "dictionary.json", json::to_compact(words));
}

namespace {
const ipc::ModuleRegistrar dictionary_registrar([](std::vector<ipc::Command>& t) {
  using namespace vernaco::ipc;
  t.push_back(command("read_user_dictionary", Mode::Blocking, &read_user_dictionary, App{}));
  t.push_back(command("write_user_dictionary", Mode::Blocking, &write_user_dictionary, App{},
                      Arg<std::vector<std::string>>("words")));
});
}  // namespace

}  // namespace vernaco::commands
