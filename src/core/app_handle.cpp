/*
 * Finds the per-user folders from the environment and the user-dirs.dirs file, and passes back-end
 * events to a callback. The DesktopAppHandle methods add the application's identifier to the XDG
 * base folders, and a failed lookup travels up through them as an error result. No path is cached,
 * so each call reads the environment again and sees changes made since.
 */
#include "core/app_handle.hpp"

#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace vernaco {

namespace fs = std::filesystem;

Result<fs::path> XdgPaths::home() {
  const char* h = std::getenv("HOME");
  if (!h || !*h) return fail("unknown path");
  return fs::path(h);
}

// A relative value in the variable counts as unset, as the XDG base directory rules ask. HOME is
// consulted only then, so it may be missing while the variable holds an absolute path.
static Result<fs::path> xdg_dir(const char* var, const char* fallback) {
  const char* v = std::getenv(var);
  if (v && *v && v[0] == '/') return fs::path(v);
  auto h = XdgPaths::home();
  if (!h) return h;
  return *h / fallback;
}

Result<fs::path> XdgPaths::config_home() { return xdg_dir("XDG_CONFIG_HOME", ".config"); }
Result<fs::path> XdgPaths::data_home() { return xdg_dir("XDG_DATA_HOME", ".local/share"); }

Result<fs::path> XdgPaths::documents() {
  auto home = XdgPaths::home();
  auto cfg = XdgPaths::config_home();
  if (!home || !cfg) return fail("unknown path");
  std::ifstream in(*cfg / "user-dirs.dirs");
  if (!in) return fail("unknown path");
  std::string line;
  std::optional<fs::path> found;
  // The loop does not stop at the first match: a later usable line replaces an earlier one, while
  // a later unusable line leaves the earlier result standing.
  while (std::getline(in, line)) {
    auto start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') continue;
    line = line.substr(start);
    const std::string key = "XDG_DOCUMENTS_DIR=";
    if (line.rfind(key, 0) != 0) continue;
    std::string value = line.substr(key.size());
    while (!value.empty() && (value.back() == '\r' || value.back() == ' ' || value.back() == '\t')) value.pop_back();
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    // With HOME=/home/u, "$HOME/Papers" becomes /home/u/Papers. The leading slashes must go,
    // because joining an absolute right-hand path would discard the home folder.
    if (value.rfind("$HOME", 0) == 0) {
      std::string rest = value.substr(5);
      while (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
      found = rest.empty() ? *home : *home / rest;
    } else if (!value.empty() && value.front() == '/') {
      found = fs::path(value);
    }
  }
  if (!found) return fail("unknown path");
  return *found;
}

fs::path XdgPaths::exe_dir() {
  std::error_code ec;
  auto p = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return fs::current_path(ec);
  return p.parent_path();
}

Result<fs::path> DesktopAppHandle::documents_dir() { return XdgPaths::documents(); }

Result<fs::path> DesktopAppHandle::app_data_dir() {
  auto d = XdgPaths::data_home();
  if (!d) return d;
  return *d / std::string(kAppIdentifier);
}

Result<fs::path> DesktopAppHandle::app_config_dir() {
  auto d = XdgPaths::config_home();
  if (!d) return d;
  return *d / std::string(kAppIdentifier);
}

Result<fs::path> DesktopAppHandle::resource_dir() {
  auto exe = XdgPaths::exe_dir();
  std::error_code ec;
  if (fs::is_directory(exe / "resources", ec)) return exe / "resources";
  return exe;
}

void DesktopAppHandle::emit(std::string_view event, const json::Json& payload) {
  // The lock is held while the callback runs, so events arrive one at a time. The mutex is not
  // recursive: the callback must not emit on this handle from the same thread.
  std::lock_guard lock(emit_mu_);
  if (emit_) emit_(event, payload);
}

}  // namespace vernaco
