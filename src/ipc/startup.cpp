#include "ipc/startup.hpp"

#include <memory>

#include "ipc/modules.hpp"

namespace vernaco {

void register_managed_states(AppHandle& app) {
  // Created empty before any command can arrive: creating them reads no
  // file and starts no thread. The built modules' own states first.
  ipc::register_module_states(app);
}

}  // namespace vernaco
