#pragma once
// The outside programs a benchmark is compared with: a missing one ends the run
// with its name, rather than figures with nothing beside them.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <string_view>

namespace vernaco::bench {

inline bool on_path(std::string_view tool) {
  const char* path = std::getenv("PATH");
  std::string_view rest = path ? path : "";
  while (!rest.empty()) {
    const auto colon = rest.find(':');
    const std::string dir(rest.substr(0, colon));
    if (!dir.empty() && ::access((dir + "/" + std::string(tool)).c_str(), X_OK) == 0) return true;
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return false;
}

// Prints "<bench>: <tool> is missing (…)" for each absent tool; false when any is.
inline bool need_tools(const char* bench, std::initializer_list<const char*> tools) {
  bool all = true;
  for (const char* t : tools)
    if (!on_path(t)) {
      std::fprintf(stderr, "%s: %s is missing (scripts/install-deps.sh installs it)\n", bench, t);
      all = false;
    }
  return all;
}

}  // namespace vernaco::bench
