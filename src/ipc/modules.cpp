#include "ipc/modules.hpp"

namespace vernaco::ipc {

namespace {
std::vector<RegisterFn>& registry() {
  static std::vector<RegisterFn> fns;
  return fns;
}
}  // namespace

ModuleRegistrar::ModuleRegistrar(RegisterFn fn) { registry().push_back(fn); }

void register_all_modules(std::vector<Command>& table) {
  for (auto fn : registry()) fn(table);
}

}  // namespace vernaco::ipc
