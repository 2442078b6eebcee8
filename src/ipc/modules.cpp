#include "ipc/modules.hpp"

namespace vernaco::ipc {

void register_all_modules(std::vector<Command>& table) {
  (void)table;
}

}  // namespace vernaco::ipc
