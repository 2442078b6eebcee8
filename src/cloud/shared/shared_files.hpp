#pragma once
// The shared file set: the view of a book that exchange packages and
// collaboration move between people, a map from shared path to bytes.
// "book.json" is built from the manifest and the page settings of the book
// matter and merged back into them; the files of the scenes and manuscript
// folders, the comments and the picture book travel as stored. The book's
// own file names are book_files.hpp's.
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "commands/book_files.hpp"
#include "commands/manifest.hpp"
#include "core/json.hpp"
#include "core/result.hpp"
#include "ipc/cloud_error.hpp"

namespace vernaco::cloud::shared {

namespace fs = std::filesystem;
using json::Json;

template <class T>
using CloudResult = tl::expected<T, CloudError>;

using SharedSet = std::map<std::string, std::string>;

inline constexpr std::uintmax_t kSharedFileLimit = 52'428'800;
inline constexpr std::string_view kBookJson = "book.json";
inline constexpr std::string_view kUnsafeSharedName = "A shared book contains a file name that isn't allowed.";

// What a collection found: the set, and the paths of files that are in the
// book but were left out this time (too big, unreadable). Those must never
// be taken for files the user deleted.
struct SharedCollection {
  SharedSet files;
  std::set<std::string> left_out;
};

CloudError error_text(Error error);

// The book's manifest as a JSON value, unchecked.
CloudResult<Json> read_manifest_value(const fs::path& book);
// The manifest's text "title", else "Untitled".
std::string book_title(const fs::path& book);

CloudResult<SharedCollection> collect_shared_full(const fs::path& book);
CloudResult<SharedSet> collect_shared(const fs::path& book);

// "book.json" of a manifest and its parsed book matter (none when it is
// missing or unreadable), compact with sorted keys.
std::string build_book_json(const Json& manifest, const Json* matter);
// The manifest after a received "book.json" is taken into it (title,
// subtitle, revaro, synopsis, structure and document, when not null).
Json manifest_with_book_json(const Json& manifest, const Json& book_json);
// The manifest of a book arriving from a share, built from the book details
// it came with: the given id and title, a fresh cover, `stamp` as both
// dates. A text the details lack starts empty, so the book lists like every
// other. Fails when the details hold a structure no manifest reads.
Result<commands::BookManifest> received_manifest(const Json& book_json, const std::string& id,
                                                 const std::string& title, const std::string& stamp);
// Whether a manifest value still reads as a book's manifest.
bool reads_as_manifest(const Json& manifest);

CloudResult<void> write_shared(const fs::path& book, std::string_view path, std::string_view bytes);
CloudResult<void> write_page(const fs::path& book, const Json& book_json);

bool path_is_safe(std::string_view path);
// Whether a shared path can be written on this computer: every folder name
// within 255 bytes, and the file's name short enough for the hidden
// temporary name it is written under first.
bool name_fits_disk(std::string_view path);
// The title of a scene path in a parsed "book.json", else its id (or the
// whole path when it is not a scene file).
std::string scene_title(const Json* book_json, std::string_view path);
// Keeps `bytes` as a version of the scene in the book's history; silent.
void archive_scene(const fs::path& book, std::string_view path, std::string_view bytes);
// Keeps the local copy of a file that a remote change removes, before it
// goes: a scene as a version in its history, any other file under
// "history/.removed/<milliseconds>/<path>". False when no copy could be
// made; the file must then stay.
bool keep_removed(const fs::path& book, std::string_view path, std::string_view bytes);
// path -> blob id of a snapshot listing; entries that are not a path and a
// blob are skipped.
std::map<std::string, std::string> parse_files(const Json& listing);
// The same for a listing whose every entry is read as a change: a listing
// without a list of files, or with an entry that is not a path and a blob,
// is refused, so nothing is taken for removed because it could not be read.
CloudResult<std::map<std::string, std::string>> read_file_list(const Json& listing);

}  // namespace vernaco::cloud::shared
