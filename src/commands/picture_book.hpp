#pragma once
// The page layout of a picture book ("picturebook.json"), a JSON document
// that belongs to the interface.
#include <string_view>

#include "commands/book_files.hpp"
#include "core/app_handle.hpp"
#include "core/json.hpp"
#include "core/result.hpp"

namespace vernaco::commands {

// The stored document, or null when there is none.
Result<json::Json> read_picture_book(AppHandle& app, const BookFolder& folderName);
// Stores the document as pretty JSON (keys sorted), replaced atomically.
Status write_picture_book(AppHandle& app, const BookFolder& folderName, const json::Json& document);

}  // namespace vernaco::commands
