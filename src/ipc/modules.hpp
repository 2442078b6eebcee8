#pragma once
// Each module adds its commands to the table through a registrar object in
// its own .cpp file:
//
//   static ipc::ModuleRegistrar reg([](std::vector<ipc::Command>& t) {
//     t.push_back(ipc::command("read_scene", ipc::Mode::Blocking, ...));
//   });
#include <functional>
#include <vector>

#include "ipc/dispatcher.hpp"

namespace vernaco::ipc {

using RegisterFn = void (*)(std::vector<Command>&);

struct ModuleRegistrar {
  explicit ModuleRegistrar(RegisterFn fn);
};

void register_all_modules(std::vector<Command>& table);

}  // namespace vernaco::ipc
