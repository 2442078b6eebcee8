/*
 * Writes exported bytes to a chosen path, either whole in one atomic write or chunk by chunk. A
 * chunk request carries its destination and position in headers; its bytes go to a partial file
 * beside the destination, which the last chunk syncs and renames into place. Nothing but that
 * partial file is kept between chunks, so they must arrive in order and name the same destination.
 */
#include "commands/export.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/fs_util.hpp"
#include "ipc/modules.hpp"

namespace vernaco::commands {

namespace fs = std::filesystem;


namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Header values count only when every byte is visible ASCII or a tab.
std::optional<std::string> usable_header(const ipc::RawRequest& r, std::string_view name) {
  auto v = r.header(name);
  if (!v) return std::nullopt;
  // One unusable byte makes the whole header count as absent: a flag then reads as unset, and the
  // path ends in "Missing destination."
  for (unsigned char c : *v)
    if (!(c == '\t' || (c >= 32 && c <= 126))) return std::nullopt;
  return v;
}

bool flag_set(const ipc::RawRequest& r, std::string_view name) {
  auto v = usable_header(r, name);
  return v && *v == "1";
}

}  // namespace

Result<std::string> percent_decode(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    // An escape needs two characters after the "%". "%41" gives 4 * 16 + 1 = 65, the letter "A";
    // "%zz" fails; a "%" too near the end, as in "100%", is copied as it stands.
    if (value[i] == '%' && value.size() - i >= 3) {
      int hi = hex_value(value[i + 1]), lo = hex_value(value[i + 2]);
      if (hi < 0 || lo < 0) return fail("invalid digit found in string");
      out.push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
    } else {
      out.push_back(value[i]);
    }
  }
  return out;
}

fs::path export_partial_path(const fs::path& destination) {
  // The last real component, ignoring trailing separators and "." parts.
  fs::path p = destination;
  // "/a/b/" has an empty last name, so it is cut to "/a/b" and yields "/a/b.part". The root has no
  // relative path left to cut, which ends the loop and gives "/export.part".
  for (;;) {
    auto n = p.filename();
    if ((n.empty() || n == ".") && p.has_relative_path()) {
      p = p.parent_path();
      continue;
    }
    break;
  }
  auto name = p.filename();
  if (name.empty() || name == "." || name == "..") return destination / "export.part";
  return p.parent_path() / (name.string() + ".part");
}

Status write_export_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  if (path.find('\0') != std::string::npos) return fail("Invalid destination.");
  std::string data(bytes.begin(), bytes.end());
  return atomic_write_text(path, data);
}

Status write_export_chunk(const ipc::RawRequest& request) {
  if (!request.payload.is_raw) return fail("Expected raw bytes.");
  VTRY_ASSIGN(auto decoded, percent_decode(usable_header(request, "x-path").value_or("")));
  if (auto bad = utf8_error_text(decoded)) return fail(*bad);
  if (decoded.empty()) return fail("Missing destination.");
  // A NUL would silently cut the path short and name another file.
  if (decoded.find('\0') != std::string::npos) return fail("Invalid destination.");
  const fs::path destination(decoded);
  const fs::path partial = export_partial_path(destination);
  const bool first = flag_set(request, "x-first");
  const bool last = flag_set(request, "x-last");

  // The first chunk creates the partial file or empties a leftover one. Later chunks only append
  // and don't create, so if the partial file is gone they fail instead of starting a file that
  // lacks its beginning.
  int flags = O_WRONLY | O_CLOEXEC | (first ? (O_CREAT | O_TRUNC) : O_APPEND);
  int fd = ::open(partial.c_str(), flags, 0666);
  if (fd < 0) return fail(os_error_text(errno));
  auto written = write_all_text(fd, request.payload.bytes);
  // The data is synced before the rename, so the destination's name doesn't point at content that
  // hasn't reached the device.
  if (written && last && ::fsync(fd) != 0) written = fail(os_error_text(errno));
  ::close(fd);
  // Checked only after the close, so a failed write or sync doesn't leak the descriptor.
  VTRY(written);
  if (!last) return {};
  // Move the finished file over the destination in one step: the old file
  // stays whole until the new one is complete on the device, and a failed
  // rename loses neither.
  struct stat st;
  // A failing stat isn't an error here, since the destination need not exist yet.
  if (::stat(destination.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return fail(os_error_text(EISDIR));
  if (::rename(partial.c_str(), destination.c_str()) != 0) return fail(os_error_text(errno));
  auto dir = destination.parent_path();
  // Syncing the folder makes the rename itself durable. It is best effort, because the file is
  // already in place; a bare file name has no parent, so "." is opened.
  int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return {};
}

namespace {

Status write_export_file_command(std::string path, std::vector<std::uint8_t> bytes) {
  return write_export_file(path, bytes);
}

Status write_export_chunk_command(ipc::RawRequest request) { return write_export_chunk(request); }

const ipc::ModuleRegistrar export_registrar([](std::vector<ipc::Command>& t) {
  using namespace vernaco::ipc;
  t.push_back(command("write_export_file", Mode::Blocking, &write_export_file_command, Arg<std::string>("path"),
                      Arg<std::vector<std::uint8_t>>("bytes")));
  t.push_back(command("write_export_chunk", Mode::Blocking, &write_export_chunk_command, Raw{}));
});

}  // namespace
}  // namespace vernaco::commands
