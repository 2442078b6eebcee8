/*
 * Stores and loads the files a map entry keeps beside itself in the lore folder. Each command
 * first turns folder, entry id and suffix into a path through entry_file, which checks the id, and
 * then reads or replaces that file. Map documents travel as text and are checked for UTF-8 when
 * read; painted layers travel as raw bytes, with their names in request headers when written. A
 * file that doesn't exist reads as nothing rather than as an error.
 */
#include "commands/map_data.hpp"
#include "commands/book_files.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "commands/kind_folders.hpp"
#include "commands/record_store.hpp"
#include "commands/series.hpp"
#include "core/fs_util.hpp"
#include "core/utf8.hpp"
#include "ipc/modules.hpp"

namespace vernaco::commands {

namespace {

// For entry "ab12" and suffix ".tmap" the result is "ab12.tmap" in the folder kind_dir gives. The
// check covers the id alone, so a suffix built from input must be checked by the caller, as
// painted_raster_path does.
Result<fs::path> entry_file(AppHandle& app, const BookFolder& folderName, const std::string& entryId,
                            std::string_view suffix) {
  // The entry id becomes part of a file name: it must be one plain name, so
  // the file stays inside the lore folder whatever follows it.
  VTRY(record_store::check_id(entryId));
  VTRY_ASSIGN(auto dir, kind_dir(app, folderName, kLoreFolder));
  return dir / (entryId + std::string(suffix));
}

// Spelled-out ranges keep the answer independent of the locale. "marks" passes; "a.b", "a/b" and
// the empty name don't.
bool is_layer_name(std::string_view layer) {
  if (layer.empty()) return false;
  for (unsigned char c : layer)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

// The folder is made first because a map may be the first thing a book stores there. The bytes
// aren't checked, which lets pictures go through here as well.
Status write_text_file(const fs::path& p, std::string_view bytes) {
  VTRY(create_item_dir(p.parent_path()));
  return atomic_write_text(p, bytes);
}

// Keeps three results apart: no file gives none, an empty file gives an empty text, and bytes that
// aren't UTF-8 give an error.
Result<std::optional<std::string>> read_text_file(const fs::path& p) {
  if (!path_exists(p)) return std::optional<std::string>{};
  VTRY_ASSIGN(std::string text, read_file(p));
  if (!is_valid_utf8(text)) return fail(std::string(kNotUtf8Text));
  return std::optional<std::string>(std::move(text));
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One header, decoded: present, visible ASCII or tabs, then hex text.
Result<std::string> header_text(const ipc::RawRequest& request, std::string_view name) {
  auto value = request.header(name);
  if (!value) return fail("Missing " + std::string(name));
  for (unsigned char c : *value)
    if (!((c >= 32 && c <= 126) || c == '\t')) return fail("failed to convert header to a str");
  return hex_text(*value);
}

}  // namespace

// The order of the checks decides which message comes back: odd length, then bytes outside ASCII,
// then characters that aren't hex digits, then decoded bytes that aren't UTF-8. "c3a9" decodes to
// the two bytes of "é".
Result<std::string> hex_text(std::string_view value) {
  // An even length also guarantees that value[i + 1] exists in the loop below.
  if (value.size() % 2 != 0) return fail("Bad header");
  for (unsigned char c : value)
    if (c >= 0x80) return fail("Bad header");
  std::string out;
  out.reserve(value.size() / 2);
  for (std::size_t i = 0; i < value.size(); i += 2) {
    int hi = hex_digit(value[i]), lo = hex_digit(value[i + 1]);
    if (hi < 0 || lo < 0) return fail("invalid digit found in string");
    // The first digit is the high half: "4" and "1" give 4 * 16 + 1 = 65, the letter A.
    out.push_back(static_cast<char>(hi * 16 + lo));
  }
  if (auto e = utf8_error_text(out)) return fail(*e);
  return out;
}

Result<fs::path> map_data_path(AppHandle& app, const BookFolder& folderName, const std::string& entryId) {
  return entry_file(app, folderName, entryId, ".fmgmap");
}

Result<fs::path> painted_map_path(AppHandle& app, const BookFolder& folderName, const std::string& entryId) {
  return entry_file(app, folderName, entryId, ".tmap");
}

// Layer "marks" becomes the suffix ".marks.png". A new layer name also needs its suffix in
// kLoreCompanionSuffixes, the list of files that go with an entry when it is deleted.
Result<fs::path> painted_raster_path(AppHandle& app, const BookFolder& folderName, const std::string& entryId,
                                     const std::string& layer) {
  if (!is_layer_name(layer)) return fail(std::string(kUnknownLayer));
  return entry_file(app, folderName, entryId, "." + layer + ".png");
}

Status write_map_data(AppHandle& app, const BookFolder& folderName, const std::string& entryId,
                      const std::string& mapData) {
  VTRY_ASSIGN(auto p, map_data_path(app, folderName, entryId));
  return write_text_file(p, mapData);
}

Result<std::optional<std::string>> read_map_data(AppHandle& app, const BookFolder& folderName,
                                                 const std::string& entryId) {
  VTRY_ASSIGN(auto p, map_data_path(app, folderName, entryId));
  return read_text_file(p);
}

Status write_painted_map(AppHandle& app, const BookFolder& folderName, const std::string& entryId,
                         const std::string& mapData) {
  VTRY_ASSIGN(auto p, painted_map_path(app, folderName, entryId));
  return write_text_file(p, mapData);
}

Result<std::optional<std::string>> read_painted_map(AppHandle& app, const BookFolder& folderName,
                                                    const std::string& entryId) {
  VTRY_ASSIGN(auto p, painted_map_path(app, folderName, entryId));
  return read_text_file(p);
}

// The body is taken up by the picture, so the three names come as headers; hex keeps names with
// letters outside ASCII within what header_text accepts.
Status write_painted_raster(AppHandle& app, const ipc::RawRequest& request) {
  if (!request.payload.is_raw) return fail("Expected the picture as raw bytes.");
  VTRY_ASSIGN(std::string folder, header_text(request, "x-folder"));
  VTRY_ASSIGN(std::string entry, header_text(request, "x-entry"));
  VTRY_ASSIGN(std::string layer, header_text(request, "x-layer"));
  VTRY_ASSIGN(auto p, painted_raster_path(app, folder, entry, layer));
  if (request.payload.bytes.empty()) {
    // An erased layer: no file. Its absence is no error.
    (void)::unlink(p.c_str());
    return {};
  }
  return write_text_file(p, request.payload.bytes);
}

Result<ipc::Bytes> read_painted_raster(AppHandle& app, const BookFolder& folderName, const std::string& entryId,
                                       const std::string& layer) {
  VTRY_ASSIGN(auto p, painted_raster_path(app, folderName, entryId, layer));
  struct stat st;
  // Just these two errors mean the layer isn't there. After any other stat failure read_file runs
  // and reports its own error, so a layer that exists but can't be reached isn't mistaken for an
  // empty one.
  if (::stat(p.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR)) return ipc::Bytes{};
  VTRY_ASSIGN(std::string bytes, read_file(p));
  return ipc::Bytes{std::move(bytes)};
}

namespace {

const ipc::ModuleRegistrar map_data_registrar([](std::vector<ipc::Command>& t) {
  using namespace vernaco::ipc;
  t.push_back(command("write_map_data", Mode::Blocking, &write_map_data, App{}, Arg<BookFolder>("folderName"),
                      Arg<std::string>("entryId"), Arg<std::string>("mapData")));
  t.push_back(command("read_map_data", Mode::Blocking, &read_map_data, App{}, Arg<BookFolder>("folderName"),
                      Arg<std::string>("entryId")));
  t.push_back(command("write_painted_map", Mode::Blocking, &write_painted_map, App{}, Arg<BookFolder>("folderName"),
                      Arg<std::string>("entryId"), Arg<std::string>("mapData")));
  t.push_back(command("read_painted_map", Mode::Blocking, &read_painted_map, App{}, Arg<BookFolder>("folderName"),
                      Arg<std::string>("entryId")));
  // Takes the raw request instead of named arguments, so its names are read in
  // write_painted_raster itself.
  t.push_back(command("write_painted_raster", Mode::Async, &write_painted_raster, App{}, Raw{}));
  t.push_back(command("read_painted_raster", Mode::Async, &read_painted_raster, App{}, Arg<BookFolder>("folderName"),
                      Arg<std::string>("entryId"), Arg<std::string>("layer")));
});

}  // namespace

}  // namespace vernaco::commands
