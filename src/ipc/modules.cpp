/*
 * Gathers functions from static registrars, then runs them on the command table and the app.
 */
#include "ipc/modules.hpp"

namespace vernaco::ipc {

namespace {
// A function-local static exists on first use, whatever order the .cpp files initialise in.
std::vector<RegisterFn>& registry() {
  static std::vector<RegisterFn> fns;
  return fns;
}
std::vector<StateFn>& state_registry() {
  static std::vector<StateFn> fns;
  return fns;
}
}  // namespace

ModuleRegistrar::ModuleRegistrar(RegisterFn fn, StateFn states) {
  registry().push_back(fn);
  if (states) state_registry().push_back(states);
}

void register_all_modules(std::vector<Command>& table) {
  for (auto fn : registry()) fn(table);
}

void register_module_states(AppHandle& app) {
  for (auto fn : state_registry()) fn(app);
}

}  // namespace vernaco::ipc
