/*
 * Stores, reads and removes font files in one folder under the library root, and registers these
 * operations as commands. An operation that takes a font name checks the name first and then joins
 * it to the folder from fonts_dir, so the path stays inside that folder. Font bytes pass through
 * font_problem on import, before they are written, and again on reading, before they are handed
 * out. The list kept beside the fonts is handled as plain text; its JSON is not parsed here.
 */
#include "commands/fonts.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "commands/export.hpp"
#include "commands/font_check.hpp"
#include "commands/matter.hpp"
#include "core/fs_util.hpp"
#include "ipc/modules.hpp"

namespace vernaco::commands {

namespace fs = std::filesystem;

namespace {
constexpr std::string_view kBadName = "That font file name isn't allowed.";
constexpr std::string_view kBadExtension = "Choose a .ttf, .otf or .woff font file.";
constexpr std::string_view kTooLarge = "That font file is too large (over 25 MB).";
// The interface's font list lives in the same folder; no font file may
// replace or remove it.
bool is_font_list_name(std::string_view name) { return name == "fonts.json"; }

}  // namespace

// Slashes are not in the allowed set and a leading dot is refused, which rules out ".." too, so a
// name that passes is a single path component.
bool is_safe_font_name(std::string_view name) {
  if (name.empty() || name[0] == '.') return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
              c == '-';
    if (!ok) return false;
  }
  return true;
}

Result<fs::path> fonts_dir(AppHandle& app) {
  VTRY_ASSIGN(auto root, tamsu_root_dir(app));
  auto dir = root / "Fonts";
  if (!path_exists(dir)) VTRY(create_dirs(dir));
  return dir;
}

Result<std::optional<std::string>> read_user_fonts_manifest(AppHandle& app) {
  VTRY_ASSIGN(auto dir, fonts_dir(app));
  auto path = dir / "fonts.json";
  // No list yet is an ordinary state, answered with an empty optional; a list that is there but
  // fails to read is an error.
  if (!path_exists(path)) return std::optional<std::string>{};
  VTRY_ASSIGN(auto text, read_utf8_file(path));
  return std::optional<std::string>(std::move(text));
}

Status write_user_fonts_manifest(AppHandle& app, std::string_view text) {
  VTRY_ASSIGN(auto dir, fonts_dir(app));
  return atomic_write_text(dir / "fonts.json", text);
}

namespace {

// Touches ASCII letters only, so the result does not depend on the locale.
std::string lower_ascii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

}  // namespace

Status import_user_font_file(AppHandle& app, const std::string& sourcePath, std::string_view destName) {
  // "fonts.json" passes the character rules, so it needs its own test.
  if (!is_safe_font_name(destName) || is_font_list_name(destName)) return fail(std::string(kBadName));
  // The extension comes with its dot: "Novel.OTF" gives ".OTF", then "OTF", then "otf" for the
  // comparison.
  std::string ext = fs::path(sourcePath).extension().string();
  if (!ext.empty()) ext.erase(0, 1);
  // An extension that is not valid UTF-8 is emptied, so it ends in the bad-extension message.
  if (utf8_error_text(ext)) ext.clear();
  ext = lower_ascii(ext);
  if (ext != "ttf" && ext != "otf" && ext != "woff") return fail(std::string(kBadExtension));
  // stat takes a C string and would stop at the NUL, looking at a different path from the one
  // given.
  if (sourcePath.find('\0') != std::string::npos) return fail(os_error_text(ENOENT));
  struct stat st;
  // stat follows symbolic links, so a link to a regular file can be imported.
  if (::stat(sourcePath.c_str(), &st) != 0) return fail(os_error_text(errno));
  // Only regular files: a device or a pipe named like a font could block
  // the window or never end.
  if (S_ISDIR(st.st_mode)) return fail(os_error_text(EISDIR));
  if (!S_ISREG(st.st_mode)) return fail("That font file can't be read.");
  // The limit is 25 × 1024 × 1024 bytes, and a file of exactly that size is accepted. Testing
  // before the read keeps an oversized file out of memory.
  if (static_cast<std::uint64_t>(st.st_size) > kMaxFontBytes) return fail(std::string(kTooLarge));
  VTRY_ASSIGN(auto bytes, read_file(sourcePath));
  // The file may have grown since it was measured.
  if (bytes.size() > kMaxFontBytes) return fail(std::string(kTooLarge));
  // Read whole now, so a font no export could use is never taken in.
  if (auto problem = font_problem(bytes)) {
    const std::string shown = fs::path(sourcePath).filename().string();
    // A source name that is not valid UTF-8 is left out of the message.
    if (utf8_error_text(shown)) return fail("That font file " + *problem);
    return fail(font_problem_message(shown, *problem));
  }
  VTRY_ASSIGN(auto dir, fonts_dir(app));
  return atomic_write_text(dir / std::string(destName), bytes);
}

Result<std::string> read_user_font_file(AppHandle& app, std::string_view name) {
  if (!is_safe_font_name(name)) return fail(std::string(kBadName));
  VTRY_ASSIGN(auto dir, fonts_dir(app));
  VTRY_ASSIGN(auto bytes, read_file(dir / std::string(name)));
  // One stored before fonts were checked, or put there by hand, never reaches an export.
  if (auto problem = font_problem(bytes)) return fail(font_problem_message(name, *problem));
  return bytes;
}

Status delete_user_font_file(AppHandle& app, std::string_view name) {
  if (!is_safe_font_name(name) || is_font_list_name(name)) return fail(std::string(kBadName));
  VTRY_ASSIGN(auto dir, fonts_dir(app));
  auto path = dir / std::string(name);
  struct stat st;
  // lstat looks at the link itself, so a dangling link is still removed. A failed lstat counts as
  // already gone, which makes deleting a missing font a success.
  if (::lstat(path.c_str(), &st) != 0) return {};
  if (::unlink(path.c_str()) != 0) return fail(os_error_text(errno));
  return {};
}

namespace {

// Gives the bytes the ipc::Bytes type for the command's result; the other handlers are registered
// directly.
Result<ipc::Bytes> read_file_command(AppHandle& app, std::string name) {
  VTRY_ASSIGN(auto bytes, read_user_font_file(app, name));
  return ipc::Bytes{std::move(bytes)};
}

// The Arg entries follow the order of each handler's parameters after app, so the two must be
// changed together.
const ipc::ModuleRegistrar fonts_registrar([](std::vector<ipc::Command>& t) {
  using namespace vernaco::ipc;
  t.push_back(command("read_user_fonts_manifest", Mode::Blocking, &read_user_fonts_manifest, App{}));
  t.push_back(command("write_user_fonts_manifest", Mode::Blocking, &write_user_fonts_manifest, App{},
                      Arg<std::string>("json")));
  t.push_back(command("import_user_font_file", Mode::Blocking, &import_user_font_file, App{}, Arg<std::string>("sourcePath"),
                      Arg<std::string>("destName")));
  t.push_back(command("read_user_font_file", Mode::Blocking, &read_file_command, App{}, Arg<std::string>("name")));
  t.push_back(command("delete_user_font_file", Mode::Blocking, &delete_user_font_file, App{}, Arg<std::string>("name")));
});

}  // namespace
}  // namespace vernaco::commands
