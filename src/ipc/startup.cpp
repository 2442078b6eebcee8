#include "ipc/startup.hpp"

namespace vernaco {

void register_managed_states(AppHandle& app) {
  // States are created on first look-up; modules that own one register it
  // here so it exists before the first request.
  (void)app;
}

}  // namespace vernaco
