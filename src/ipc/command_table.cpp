#include <algorithm>

#include "ipc/dispatcher.hpp"
#include "ipc/modules.hpp"

namespace vernaco::ipc {

std::vector<Command> build_command_table() {
  std::vector<Command> table;
  // Each module's registration is the one list of its commands' names and
  // modes.
  register_all_modules(table);
  std::sort(table.begin(), table.end(), [](const Command& a, const Command& b) { return a.name < b.name; });
  return table;
}

}  // namespace vernaco::ipc
