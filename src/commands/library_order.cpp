/*
 * Reads and writes the library's two lists of book ids, the manual order and the archive, and
 * registers the commands that change them. The readers turn a failure into an empty list, while
 * the writers pass errors on. Each write replaces a whole file, so changing one id means reading
 * the list, editing it and writing it back.
 */
#include "commands/library_order.hpp"

#include <algorithm>

#include "core/fs_util.hpp"
#include "core/record.hpp"
#include "ipc/modules.hpp"

namespace vernaco::commands {

std::vector<std::string> read_string_list(const std::filesystem::path& file) {
  auto bytes = read_file(file);
  if (!bytes) return {};
  auto list = json::from_text<std::vector<std::string>>(*bytes);
  if (!list) return {};
  return std::move(*list);
}

Status write_string_list(const std::filesystem::path& file, const std::vector<std::string>& list) {
  return atomic_write_text(file, json::to_pretty(list));
}

Status write_library_order(AppHandle& app, const std::vector<std::string>& ids) {
  VTRY_ASSIGN(auto root, tamsu_root_dir(app));
  return write_string_list(root / kLibraryOrderFile, ids);
}

std::vector<std::string> read_library_order(AppHandle& app) {
  auto root = tamsu_root_dir(app);
  if (!root) return {};
  return read_string_list(*root / kLibraryOrderFile);
}

std::vector<std::string> read_library_archive(AppHandle& app) {
  auto root = tamsu_root_dir(app);
  if (!root) return {};
  return read_string_list(*root / kLibraryArchiveFile);
}

Status reorder_projects(AppHandle& app, const std::vector<std::string>& order) {
  return write_library_order(app, order);
}

Status set_project_archived(AppHandle& app, const std::string& id, bool archived) {
  auto list = read_library_archive(app);
  // Erasing first keeps the id from being listed twice: archiving b in a, b, c gives a, c, b, and
  // unarchiving an id that is not listed leaves the list as it was.
  std::erase(list, id);
  if (archived) list.push_back(id);
  // read_library_archive hides a failed root lookup behind an empty list; asking again here lets
  // that error reach the caller.
  VTRY_ASSIGN(auto root, tamsu_root_dir(app));
  return write_string_list(root / kLibraryArchiveFile, list);
}

namespace {
const ipc::ModuleRegistrar library_order_registrar([](std::vector<ipc::Command>& t) {
  using namespace vernaco::ipc;
  t.push_back(command("reorder_projects", Mode::Blocking, &reorder_projects, App{},
                      Arg<std::vector<std::string>>("order")));
  t.push_back(command("set_project_archived", Mode::Blocking, &set_project_archived, App{}, Arg<std::string>("id"),
                      Arg<bool>("archived")));
});
}  // namespace

}  // namespace vernaco::commands
