#pragma once
#include "core/utf8.hpp"
// Writing finished export files where the user chose to save them: whole, or
// in chunks gathered in "<destination>.part" and moved over the destination
// by the last chunk.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "ipc/dispatcher.hpp"

namespace vernaco::commands {


// Percent-decodes an "x-path" value; "invalid digit found in string" for a
// "%" followed by two characters that are not hexadecimal digits.
Result<std::string> percent_decode(std::string_view value);

// Beside the destination, named after its last component plus ".part"
// ("export.part" inside it when it has no last component).
std::filesystem::path export_partial_path(const std::filesystem::path& destination);

Status write_export_file(const std::string& path, const std::vector<std::uint8_t>& bytes);
// Headers "x-path" (percent-encoded destination), "x-first" = "1" on the
// first chunk, "x-last" = "1" on the last one.
Status write_export_chunk(const ipc::RawRequest& request);

}  // namespace vernaco::commands
