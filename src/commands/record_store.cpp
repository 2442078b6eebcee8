/*
 * Reads, writes, lists and removes small files inside a folder the caller names. Ids and file
 * names are checked before they are joined to that folder, so a refused name never reaches the
 * disk. The typed templates of the header rest on these byte functions: lists run through
 * for_each_file, single reads through read_record_bytes, and writes end in write_file.
 */
#include "commands/record_store.hpp"
#include "commands/book_files.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "core/fs_util.hpp"

namespace vernaco::commands::record_store {

bool valid_id(std::string_view id) { return is_plain_name(id); }

Status check_id(std::string_view id) {
  if (!valid_id(id)) return fail(std::string(kInvalidRecordId));
  return {};
}

Result<fs::path> record_path(const fs::path& dir, std::string_view id) {
  VTRY(check_id(id));
  return dir / (std::string(id) + ".json");
}

// The name is checked before the folder is made, so a refused name leaves no new folder behind.
Status write_file(const fs::path& dir, std::string_view file_name, std::string_view bytes) {
  if (!is_plain_name(file_name)) return fail(std::string(kInvalidFileName));
  VTRY(create_item_dir(dir));
  return atomic_write_text(dir / std::string(file_name), bytes);
}

Status write_json(const fs::path& dir, std::string_view file_name, const json::Json& value) {
  return write_file(dir, file_name, json::write_pretty(value));
}

bool is_record_file_name(const fs::path& file_name) { return file_name.extension() == ".json"; }

Status for_each_file(const fs::path& dir, const FileFn& fn) {
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0) return {};
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return fail(os_error_text(ec));
  // A listing error part-way ends the loop, and the files already handed to fn stand.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path name = it->path().filename();
    if (!is_record_file_name(name)) continue;
    // Only regular files (links followed) are opened: a pipe or device
    // named "*.json" would otherwise block or misbehave; folders fail
    // to read anyway.
    std::error_code sec;
    if (!fs::is_regular_file(it->status(sec))) continue;
    auto bytes = read_file(it->path());
    if (!bytes) continue;
    // The view points into `bytes`, which dies with this pass; fn must copy what it keeps.
    fn(name.string(), *bytes);
  }
  return {};
}

Result<std::string> read_record_bytes(const fs::path& dir, std::string_view id) {
  VTRY_ASSIGN(fs::path p, record_path(dir, id));
  return read_file(p);
}

namespace {

// Unlike fs::remove, unlink reports a missing file as an error. On a link it removes the link, not
// its target.
Status unlink_text(const fs::path& p) {
  if (::unlink(p.c_str()) != 0) return fail(os_error_text(errno));
  return {};
}

}  // namespace

Status delete_record(const fs::path& dir, std::string_view id) {
  VTRY_ASSIGN(fs::path p, record_path(dir, id));
  return unlink_text(p);
}

Status remove_file(const fs::path& dir, std::string_view file_name) {
  if (!is_plain_name(file_name)) return fail(std::string(kInvalidFileName));
  return unlink_text(dir / std::string(file_name));
}

}  // namespace vernaco::commands::record_store
