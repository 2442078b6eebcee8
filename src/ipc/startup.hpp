#pragma once
// Registers the managed state objects, in their start-up order.
#include "core/app_handle.hpp"

namespace vernaco {

void register_managed_states(AppHandle& app);

}  // namespace vernaco
