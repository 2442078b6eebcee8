#pragma once
// The relationships document: one JSON value per book in
// "relationships.json" of the book folder (never in a series store), kept as
// the interface last wrote it.
#include <string>

#include "commands/book_files.hpp"
#include "core/app_handle.hpp"
#include "core/json.hpp"
#include "core/result.hpp"

namespace vernaco::commands::relationships {

inline constexpr std::string_view kFileName = kRelationshipsFile;

// The stored value; null when the file is missing or does not hold one JSON
// value.
Result<json::Json> read_relationships(AppHandle& app, const BookFolder& folderName);
// Replaces the file with the value as pretty JSON. The book folder must exist.
Status write_relationships(AppHandle& app, const BookFolder& folderName, json::Json document);

}  // namespace vernaco::commands::relationships
