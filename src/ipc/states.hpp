#pragma once
// Placeholders for the managed states of modules not built yet (none now).
// A built module creates its own state through its
// registrar (see ipc/modules.hpp) and nothing here names it.

namespace vernaco {}  // namespace vernaco
