#pragma once
// Each module adds its commands to the table; this is the one list of them.
#include <vector>

#include "ipc/dispatcher.hpp"

namespace vernaco::ipc {

void register_all_modules(std::vector<Command>& table);

}  // namespace vernaco::ipc
