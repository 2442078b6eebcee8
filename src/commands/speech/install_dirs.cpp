/*
 * Builds ordered lists of folders that may hold speech files and libraries. The lists are not
 * checked against the disk: a caller such as the fast voice walks one, tests with is_file and
 * takes the first match, so the order decides which copy wins.
 */
#include "commands/speech/install_dirs.hpp"

namespace vernaco::commands::speech {

namespace fs = std::filesystem;

std::optional<fs::path> development_root() {
#ifdef VERNACO_DEV_ROOT
  return fs::path(VERNACO_DEV_ROOT);
#else
  return std::nullopt;
#endif
}

std::vector<fs::path> resource_candidates(AppHandle& app, std::string_view leaf) {
  std::vector<fs::path> out;
  if (auto res = app.resource_dir()) {
    out.push_back(*res / leaf);
    out.push_back(*res / "resources" / leaf);
  }
  if (auto dev = development_root()) out.push_back(*dev / "resources" / leaf);
  return out;
}

std::vector<fs::path> library_candidates(AppHandle& app) {
  std::vector<fs::path> out;
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  // If the link cannot be read, this folder is simply left out.
  if (!ec && exe.has_parent_path()) out.push_back(exe.parent_path());
  if (auto res = app.resource_dir()) {
    out.push_back(*res);
    out.push_back(*res / "resources" / "dlls");
  }
  if (auto dev = development_root()) out.push_back(*dev / "resources" / "dlls");
  return out;
}

bool is_file(const fs::path& p) {
  std::error_code ec;
  // With an error_code, a missing path gives false instead of an exception.
  return fs::is_regular_file(p, ec);
}

}  // namespace vernaco::commands::speech
