#pragma once
// A book's freeform board: one JSON document in the book folder.
#include <string>

#include "commands/book_files.hpp"
#include "core/app_handle.hpp"
#include "core/json.hpp"
#include "core/result.hpp"

namespace vernaco::commands {

Result<json::Json> read_freeform(AppHandle& app, const BookFolder& folderName);
Status write_freeform(AppHandle& app, const BookFolder& folderName, const json::Json& document);

}  // namespace vernaco::commands
