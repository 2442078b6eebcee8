#pragma once
// The page layout of a picture book ("picturebook.json"), a JSON document
// that belongs to the interface.
#include <cstdint>
#include <string_view>

#include "commands/book_files.hpp"
#include "core/app_handle.hpp"
#include "core/json.hpp"
#include "core/result.hpp"

namespace vernaco::commands {

// The stored document, or null when there is none; a damaged file is an error
// of kind Corrupt that says so, and the file is never touched.
Result<json::Json> read_picture_book(AppHandle& app, const BookFolder& folderName);
// Words of the pages' text boxes (generated matter pages left out): what the
// book's word count holds for a picture book. Any other value counts none.
std::uint32_t picture_book_words(const json::Json& document);
// Stores the document as pretty JSON (keys sorted), replaced atomically.
Status write_picture_book(AppHandle& app, const BookFolder& folderName, const json::Json& document);

}  // namespace vernaco::commands
