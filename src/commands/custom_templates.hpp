#pragma once
// The library's custom templates: one JSON document kept for the interface.
#include <filesystem>

#include "core/app_handle.hpp"
#include "core/json.hpp"
#include "core/result.hpp"

namespace vernaco::commands {

// Reads a document the back end does not interpret: null when the file is
// missing or not JSON, the OS error text when it exists but cannot be read.
Result<json::Json> read_loose_document(const std::filesystem::path& file);
// Writes it pretty with atomic_write (no folder is created).
Status write_loose_document(const std::filesystem::path& file, const json::Json& document);

Result<json::Json> read_custom_templates(AppHandle& app);
Status write_custom_templates(AppHandle& app, const json::Json& document);

}  // namespace vernaco::commands
