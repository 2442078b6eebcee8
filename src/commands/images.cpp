/*
 * Stores a book's pictures and cover projects on disk and reads them back, and registers those
 * operations as ipc commands. An import checks its inputs first, asks for the folder that holds
 * the kind of record, writes the bytes and returns a path such as "lore/<name>". That path is
 * relative to the book even when the folder itself lies in a series store. Reading takes such a
 * path, resolves it again, confirms that the real file lies inside the expected folder and returns
 * a data URL. Nothing is cached here, so the files on disk are the only state the commands share.
 */
#include "commands/images.hpp"

#include <algorithm>

#include "commands/characters.hpp"
#include "commands/covers.hpp"
#include "commands/kind_folders.hpp"
#include "commands/record_store.hpp"
#include "commands/series.hpp"
#include "core/base64.hpp"
#include "core/fs_util.hpp"
#include "core/ids.hpp"
#include "core/utf8.hpp"
#include "ipc/modules.hpp"

namespace vernaco::commands::images {

namespace {

namespace fs = std::filesystem;

// Long enough for every picture format in use, short enough that a name
// made of an id, a UUID and the extension stays a sane file name.
constexpr std::size_t kMaxExtensionLength = 16;

std::string to_bytes(const ByteList& b) { return std::string(b.begin(), b.end()); }

// A book-relative path: plain names joined by "/", nothing else.
bool valid_relative_path(std::string_view rel) {
  // Walks the parts between slashes. For "lore/a.png" the first slash is at 4, so "lore" is
  // checked, start becomes 5, and the last part "a.png" is checked. After a trailing slash, start
  // equals the length, which substr accepts, and the empty last part goes to is_plain_name like
  // the others.
  if (rel.empty()) return false;
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = rel.find('/', start);
    if (!is_plain_name(rel.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start)))
      return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

// Changes only A to Z, whatever the locale, so the bytes of multi-byte UTF-8 characters pass
// through untouched.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Writes one picture or project file, creating its folder and parents.
Status store(const fs::path& dir, const std::string& name, std::string_view bytes) {
  return record_store::write_file(dir, name, bytes);
}

constexpr std::string_view kNoSuchPicture = "There is no such picture in this book.";

// The picture's real path when it lies inside the folder it was found in
// (the book's, or the series store's kind folder): a link there may not
// lead a read out of it, as none leads a write.
Result<fs::path> picture_inside(const fs::path& book, std::string_view rel, const fs::path& resolved) {
  fs::path base = book;
  if (resolved != book / std::string(rel)) {
    // In the series store: `resolved` is the store's kind folder and the
    // path's parts after the kind.
    base = resolved;
    // One parent step for each slash in rel. With "lore/a.png" resolved to <store>/lore/a.png, one
    // step gives <store>/lore; with "lore/x/a.png", two steps reach the same folder.
    for (std::size_t parts = std::count(rel.begin(), rel.end(), '/'); parts > 0; --parts) base = base.parent_path();
  }
  std::error_code ec;
  // canonical follows every link and needs the file to exist, so this call also serves as the
  // existence check. A missing file becomes NotFound, while other failures keep the system's own
  // text.
  const fs::path real = fs::canonical(resolved, ec);
  if (ec) {
    if (ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory)
      return fail(ErrorKind::NotFound, std::string(kNoSuchPicture));
    return fail(os_error_text(ec));
  }
  // The base is resolved too, because the book's folder may itself be reached through a link.
  // Comparing a resolved path with an unresolved one would refuse valid pictures.
  const fs::path real_base = fs::canonical(base, ec);
  if (ec) return fail(ErrorKind::NotFound, std::string(kNoSuchPicture));
  // Compares whole path components, not characters: /books/ab/x.png does not count as inside
  // /books/a, because "ab" differs from "a". Every component of the base must match and at least
  // one must follow, so the folder itself is refused as well.
  auto [b, r] = std::mismatch(real_base.begin(), real_base.end(), real.begin(), real.end());
  if (b != real_base.end() || r == real.end())
    return fail(ErrorKind::Invalid, "That picture lies outside the book's folder, so it isn't read.");
  // Callers must open this resolved path, since it is the one that was compared with the base.
  return real;
}

}  // namespace

Result<std::string> picture_extension(std::string_view extension) {
  while (!extension.empty() && extension.front() == '.') extension.remove_prefix(1);
  // Lowercased before the checks, so ".PNG" is stored as "png" and "JSON" is refused just like
  // "json".
  const std::string ext = ascii_lower(extension);
  bool ok = !ext.empty() && ext.size() <= kMaxExtensionLength && ext != "json";
  // Only letters and digits pass, so an inner dot or slash, as in "tar.gz", is refused and the
  // extension can't change the shape of the file name it is added to.
  for (char c : ext) ok = ok && ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'));
  if (!ok) return fail(std::string(kInvalidExtension));
  return ext;
}

// The extension argument is ignored: whatever was sent, the result of optimize_cover_bytes is
// stored under the one name kCoverFile.
Result<std::string> import_cover_bytes(AppHandle& app, const BookFolder& folderName, const std::string&,
                                       const ByteList& bytes) {
  VTRY_ASSIGN(fs::path book, folderName.dir(app));
  const std::string cover = optimize_cover_bytes(to_bytes(bytes));
  // The new cover is complete on disk before any older one goes, so a failed
  // import never leaves the book without a cover. No folder is created.
  VTRY(atomic_write_text(book / std::string(kCoverFile), cover));
  // Removal is best effort: the error code is dropped, so a missing or locked old cover doesn't
  // fail an import that has already succeeded. kCoverFile must stay out of this list, or the new
  // cover would be deleted here.
  for (const char* old : {"cover.png", "cover.jpeg", "cover.webp"}) {
    std::error_code ec;
    fs::remove(book / old, ec);
  }
  return std::string(kCoverFile);
}

// The checks every picture import of a record makes, in their order; the
// picture's extension when all pass.
static Result<std::string> checked_picture(const BookFolder& folderName, const std::string& id, const std::string& extension) {
  // The id becomes the start of a file name, so it has to pass check_id before any caller builds a
  // name from it.
  VTRY(folderName.check());
  VTRY(record_store::check_id(id));
  return picture_extension(extension);
}

// A new UUID in the name means a second import for the same entry adds a file and leaves the
// earlier one in place.
Result<std::string> import_lore_image_bytes(AppHandle& app, const BookFolder& folderName,
                                            const std::string& entryId, const std::string& extension,
                                            const ByteList& bytes) {
  VTRY_ASSIGN(std::string ext, checked_picture(folderName, entryId, extension));
  VTRY_ASSIGN(fs::path dir, kind_dir(app, folderName, kLoreFolder));
  const std::string name = entryId + "-" + uuid_v4() + "." + ext;
  VTRY(store(dir, name, to_bytes(bytes)));
  return "lore/" + name;
}

// Follows the same steps and naming as the lore import, but in the research folder.
Result<std::string> import_research_image_bytes(AppHandle& app, const BookFolder& folderName,
                                                const std::string& entryId, const std::string& extension,
                                                const ByteList& bytes) {
  VTRY_ASSIGN(std::string ext, checked_picture(folderName, entryId, extension));
  VTRY_ASSIGN(fs::path dir, kind_dir(app, folderName, kResearchFolder));
  const std::string name = entryId + "-" + uuid_v4() + "." + ext;
  VTRY(store(dir, name, to_bytes(bytes)));
  return "research/" + name;
}

// Here the folder depends on the character as well as the book, so home_for is asked with the id
// instead of kind_dir.
Result<std::string> import_character_image_bytes(AppHandle& app, const BookFolder& folderName,
                                                 const std::string& characterId, const std::string& extension,
                                                 const ByteList& bytes) {
  VTRY_ASSIGN(std::string ext, checked_picture(folderName, characterId, extension));
  VTRY_ASSIGN(fs::path dir, characters::home_for(app, folderName, characterId));
  const std::string name = characterId + "-" + uuid_v4() + "." + ext;
  VTRY(store(dir, name, to_bytes(bytes)));
  return "characters/" + name;
}

Result<std::string> import_character_portrait_bytes(AppHandle& app, const BookFolder& folderName,
                                                    const std::string& characterId, const std::string& extension,
                                                    const ByteList& bytes) {
  VTRY_ASSIGN(std::string ext, checked_picture(folderName, characterId, extension));
  VTRY_ASSIGN(fs::path dir, characters::home_for(app, folderName, characterId));
  // Replaces an earlier portrait of the same extension; others stay.
  const std::string name = characterId + "-portrait." + ext;
  // The name holds no UUID, so a replaced portrait returns the same path as before, and the path
  // alone doesn't tell a caller that the picture changed. Importing "png" and then "jpg" leaves
  // two portrait files.
  VTRY(store(dir, name, to_bytes(bytes)));
  return "characters/" + name;
}

// These pictures belong to no record, so there is no id to check and the UUID alone names the
// file. They go directly under the book's own folder, not through kind_dir.
Result<std::string> import_manuscript_image_bytes(AppHandle& app, const BookFolder& folderName,
                                                  const std::string& extension, const ByteList& bytes) {
  VTRY(folderName.check());
  VTRY_ASSIGN(std::string ext, picture_extension(extension));
  VTRY_ASSIGN(fs::path book, folderName.dir(app));
  const std::string name = uuid_v4() + "." + ext;
  VTRY(store(book / kManuscriptFolder, name, to_bytes(bytes)));
  return "manuscript/" + name;
}

// Each entry has one snapshot under a fixed name, so a new one takes the place of the last. The
// bytes are written as given, without checking that they are a PNG.
Result<std::string> write_lore_snapshot(AppHandle& app, const BookFolder& folderName, const std::string& entryId,
                                        const ByteList& bytes) {
  VTRY(folderName.check());
  VTRY(record_store::check_id(entryId));
  VTRY_ASSIGN(fs::path dir, kind_dir(app, folderName, kLoreFolder));
  const std::string name = entryId + "-snapshot.png";
  VTRY(store(dir, name, to_bytes(bytes)));
  return "lore/" + name;
}

Result<std::string> read_project_image(AppHandle& app, const BookFolder& folderName, const std::string& fileName) {
  VTRY(folderName.check());
  // Must come before resolve_rel, so that only paths made of plain names are ever resolved.
  if (!valid_relative_path(fileName)) return fail(std::string(kInvalidFilePath));
  VTRY_ASSIGN(fs::path path, resolve_rel(app, folderName, fileName));
  VTRY_ASSIGN(fs::path book, folderName.dir(app));
  VTRY_ASSIGN(fs::path inside, picture_inside(book, fileName, path));
  VTRY_ASSIGN(std::string bytes, read_file(inside));
  // Chosen by the name, as the file was stored; the content is not looked at.
  std::string ext = path.extension().string();
  // extension() keeps the leading dot, so ".png" becomes "png" here; a name without an extension
  // stays empty.
  if (!ext.empty()) ext.erase(0, 1);
  if (!is_valid_utf8(ext)) ext.clear();
  ext = ascii_lower(ext);
  // Every extension other than png and webp, including an empty one, is labelled image/jpeg.
  const char* type = ext == "png" ? "image/png" : ext == "webp" ? "image/webp" : "image/jpeg";
  return std::string("data:") + type + ";base64," + base64_encode(bytes);
}

Result<fs::path> cover_project_path(AppHandle& app, const BookFolder& folderName, std::string_view kind) {
  // Checked before the path is built, so both reading and writing accept just these two kinds.
  if (kind != "paperback" && kind != "ebook") return fail("Unknown cover project kind: " + std::string(kind));
  return cover_design_path(app, folderName, kind);
}

Status write_cover_project(AppHandle& app, const BookFolder& folderName, const std::string& kind,
                           const std::string& json) {
  VTRY_ASSIGN(fs::path path, cover_project_path(app, folderName, kind));
  // The path is split because store takes folder and name separately. The JSON text is saved
  // without being parsed.
  return store(path.parent_path(), path.filename().string(), json);
}

Result<std::optional<std::string>> read_cover_project(AppHandle& app, const BookFolder& folderName,
                                                      const std::string& kind) {
  VTRY_ASSIGN(fs::path path, cover_project_path(app, folderName, kind));
  // A project that was never saved is an empty optional, not an error; a file that exists but is
  // empty gives an empty string instead.
  if (!path_exists(path)) return std::optional<std::string>();
  VTRY_ASSIGN(std::string text, read_file(path));
  if (!is_valid_utf8(text)) return fail(std::string(kNotUtf8Text));
  return std::optional<std::string>(std::move(text));
}

namespace {

// The descriptors after each function pointer stand in the order of its parameters, so a changed
// signature needs the same change here.
const ipc::ModuleRegistrar images_registrar([](std::vector<ipc::Command>& t) {
  using namespace vernaco::ipc;
  using S = std::string;
  // The extension stays listed because the function still has that parameter, though it doesn't
  // use the value.
  t.push_back(command("import_cover_bytes", Mode::Blocking, &import_cover_bytes, App{}, Arg<S>("folderName"),
                      Arg<S>("extension"), Arg<ByteList>("bytes")));
  t.push_back(command("import_lore_image_bytes", Mode::Blocking, &import_lore_image_bytes, App{},
                      Arg<S>("folderName"), Arg<S>("entryId"), Arg<S>("extension"), Arg<ByteList>("bytes")));
  t.push_back(command("import_research_image_bytes", Mode::Blocking, &import_research_image_bytes, App{},
                      Arg<S>("folderName"), Arg<S>("entryId"), Arg<S>("extension"), Arg<ByteList>("bytes")));
  t.push_back(command("import_character_image_bytes", Mode::Blocking, &import_character_image_bytes, App{},
                      Arg<S>("folderName"), Arg<S>("characterId"), Arg<S>("extension"), Arg<ByteList>("bytes")));
  t.push_back(command("import_character_portrait_bytes", Mode::Blocking, &import_character_portrait_bytes, App{},
                      Arg<S>("folderName"), Arg<S>("characterId"), Arg<S>("extension"), Arg<ByteList>("bytes")));
  t.push_back(command("import_manuscript_image_bytes", Mode::Blocking, &import_manuscript_image_bytes, App{},
                      Arg<S>("folderName"), Arg<S>("extension"), Arg<ByteList>("bytes")));
  t.push_back(command("write_lore_snapshot", Mode::Blocking, &write_lore_snapshot, App{}, Arg<S>("folderName"),
                      Arg<S>("entryId"), Arg<ByteList>("bytes")));
  t.push_back(command("read_project_image", Mode::Blocking, &read_project_image, App{}, Arg<S>("folderName"),
                      Arg<S>("fileName")));
  t.push_back(command("write_cover_project", Mode::Blocking, &write_cover_project, App{}, Arg<S>("folderName"),
                      Arg<S>("kind"), Arg<S>("json")));
  t.push_back(command("read_cover_project", Mode::Blocking, &read_cover_project, App{}, Arg<S>("folderName"),
                      Arg<S>("kind")));
});

}  // namespace

}  // namespace vernaco::commands::images
