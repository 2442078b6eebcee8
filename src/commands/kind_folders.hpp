#pragma once
// Where a book's characters, lore and research live now: in the book folder,
// or in its series store when the book shares that kind with its series.
// Every answer reads the book's manifest, so this sits above both
// book_files (the names and paths) and manifest (the record).
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/book_files.hpp"
#include "commands/manifest.hpp"
#include "core/app_handle.hpp"
#include "core/result.hpp"

namespace vernaco::commands {

// The link flag of a kind in a book's series links; null for another name.
const bool* kind_link(const SeriesLinks& links, std::string_view kind);
bool* kind_link(SeriesLinks& links, std::string_view kind);
// The kinds whose links are set, in the order of kKinds.
std::vector<std::string> linked_kinds(const SeriesLinks& links);

// The series store's kind folder when the book shares that kind with a
// series of a usable id; none otherwise (never fails, tests no folder).
std::optional<fs::path> linked_store(AppHandle& app, const BookFolder& folderName, std::string_view kind);
std::optional<fs::path> linked_store_in(const fs::path& root, const BookFolder& folderName, std::string_view kind);

// The kind folder the book uses now: the linked store, else the local one.
// Creates nothing.
Result<fs::path> kind_dir(AppHandle& app, const BookFolder& folderName, std::string_view kind);

// The file a book-relative path ("cover.jpg", "lore/map-1.png") means for
// this book: the book's own file when it exists, else the series store's
// file for "characters/", "lore/" and "research/" paths of shared kinds,
// else the book's path. An empty, absolute or ".." path (or one holding
// NUL) fails with "Invalid file path" before anything is looked at.
Result<fs::path> resolve_rel(AppHandle& app, const BookFolder& folderName, std::string_view rel);

}  // namespace vernaco::commands
