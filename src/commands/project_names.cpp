#include "commands/project_names.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

namespace vernaco::commands {

namespace {

bool is_unsafe(char c) {
  switch (c) {
    case '\\': case '/': case ':': case '*': case '?': case '"': case '<': case '>': case '|':
      return true;
    default:
      return false;
  }
}

// Serialises the search for a free folder across threads.
std::mutex& names_mutex() {
  static std::mutex mu;
  return mu;
}

}  // namespace

std::string file_name_text(const fs::path& p) { return lossy_utf8(p.filename().native(), Lossy::EachByte); }

std::string sanitize_folder_name(std::string_view name) {
  std::string replaced(name);
  for (char& c : replaced)
    if (is_unsafe(c)) c = '_';
  std::string trimmed = trim_unicode(replaced);
  if (trimmed.empty()) return "Untitled Book";
  return trimmed;
}

fs::path unique_project_dir(const fs::path& root, std::string_view title) {
  return reserve_project_dir(root, title).path;
}

ReservedDir reserve_project_dir(const fs::path& root, std::string_view title) {
  const std::string base = sanitize_folder_name(title);
  std::lock_guard lock(names_mutex());
  for (unsigned long long n = 1;; ++n) {
    std::string name = n == 1 ? base + std::string(kBookExtension)
                              : base + " " + std::to_string(n) + std::string(kBookExtension);
    fs::path candidate = root / name;
    if (::mkdir(candidate.c_str(), 0777) == 0) return {candidate, true};
    if (errno == EEXIST) continue;
    // Cannot reserve (no root, no permission): hand out the first name
    // nothing exists at, and let the caller's creation report the error.
    struct stat st;
    if (::stat(candidate.c_str(), &st) != 0) return {candidate, false};
  }
}

void release_project_dir(const fs::path& dir) { ::rmdir(dir.c_str()); }

bool is_safe_relative(std::string_view rel) {
  if (rel.empty() || rel.find('\0') != std::string_view::npos) return false;
  fs::path p{std::string(rel)};
  if (p.is_absolute() || p.has_root_directory()) return false;
  for (const auto& part : p)
    if (part == "..") return false;
  return true;
}

}  // namespace vernaco::commands
