#pragma once
// Each module adds its commands to the table through a registrar object in
// its own .cpp file, and creates the managed state it owns, if any. The
// object is named after its module: sources are compiled in batches, where
// two registrars of one name in one namespace would collide.
//
//   const ipc::ModuleRegistrar scenes_registrar(
//       [](std::vector<ipc::Command>& t) {
//         t.push_back(ipc::command("read_scene", ipc::Mode::Blocking, ...));
//       },
//       [](AppHandle& app) { app.manage(std::make_shared<MyState>()); });
#include <functional>
#include <vector>

#include "ipc/dispatcher.hpp"

namespace vernaco::ipc {

using RegisterFn = void (*)(std::vector<Command>&);
using StateFn = void (*)(AppHandle&);

struct ModuleRegistrar {
  explicit ModuleRegistrar(RegisterFn fn, StateFn states = nullptr);
};

void register_all_modules(std::vector<Command>& table);
// Creates every module's managed state (before any command can arrive).
void register_module_states(AppHandle& app);

}  // namespace vernaco::ipc
