#include "commands/project_names.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <system_error>

#include "core/fs_util.hpp"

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

// C0 controls, DEL and the C1 controls (U+0080..U+009F, two bytes in UTF-8).
std::string replace_controls(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c == 0x7F) {
      out += '_';
    } else if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(s[i + 1]) <= 0x9F) {
      out += '_';
      ++i;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Cut to at most `max` bytes without splitting a UTF-8 sequence.
std::string cut_on_character(std::string s, std::size_t max) {
  if (s.size() <= max) return s;
  std::size_t end = max;
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
  s.resize(end);
  return s;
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
  // Trimmed before control characters are replaced, so a title ending in a
  // line break keeps the name it always had.
  std::string safe = replace_controls(trim_unicode(replaced));
  if (safe.size() > kMaxFolderNameBytes) safe = trim_unicode(cut_on_character(std::move(safe), kMaxFolderNameBytes));
  if (safe.empty()) return "Untitled Book";
  return safe;
}

std::string book_folder_candidate(std::string_view safe, unsigned long long n) {
  std::string name(safe);
  if (n > 1) name += " " + std::to_string(n);
  return name + std::string(kBookExtension);
}

fs::path unique_project_dir(const fs::path& root, std::string_view title) {
  return reserve_project_dir(root, title).path;
}

ReservedDir reserve_project_dir(const fs::path& root, std::string_view title) {
  const std::string base = sanitize_folder_name(title);
  std::lock_guard lock(names_mutex());
  for (unsigned long long n = 1;; ++n) {
    fs::path candidate = root / book_folder_candidate(base, n);
    if (::mkdir(candidate.c_str(), 0777) == 0) return {candidate, true};
    if (errno == EEXIST) continue;
    // Cannot reserve (no root, no permission): hand out the first name
    // nothing exists at, and let the caller's creation report the error.
    struct stat st;
    if (::stat(candidate.c_str(), &st) != 0) return {candidate, false};
  }
}

Result<fs::path> move_book_into_library(const fs::path& root, const fs::path& staged, std::string_view title) {
  const std::string base = sanitize_folder_name(title);
  // Under the names lock, so a folder reserved meanwhile on another thread
  // is never taken (where renaming without replacing has to be emulated).
  std::lock_guard lock(names_mutex());
  for (unsigned long long n = 1;; ++n) {
    const std::string name = book_folder_candidate(base, n);
    if (!is_plain_name(name)) return fail(std::string(kInvalidProjectPath));
    const fs::path book = root / name;
    auto moved = rename_no_replace(staged, book);
    if (moved) return book;
    if (moved.error() != std::errc::file_exists && moved.error() != std::errc::directory_not_empty)
      return fail(os_error_text(moved.error()));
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
