#pragma once
// A book's freeform board: one JSON document in the book folder.
#include <string>

#include "core/app_handle.hpp"
#include "core/json.hpp"
#include "core/result.hpp"

namespace vernaco::commands {

Result<json::Json> read_freeform(AppHandle& app, const std::string& folderName);
Status write_freeform(AppHandle& app, const std::string& folderName, const json::Json& document);

}  // namespace vernaco::commands
