#pragma once
// Fonts the user imports, kept in the library root's "Fonts" folder beside
// the interface's own list of them, "fonts.json".
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_handle.hpp"
#include "core/result.hpp"

namespace vernaco::commands {

inline constexpr std::uint64_t kMaxFontBytes = 26'214'400;

// Not empty, no leading ".", only ASCII letters, digits, ".", "_" and "-".
bool is_safe_font_name(std::string_view name);
// Library root / "Fonts", created when nothing is there.
Result<std::filesystem::path> fonts_dir(AppHandle& app);

Result<std::optional<std::string>> read_user_fonts_manifest(AppHandle& app);
Status write_user_fonts_manifest(AppHandle& app, std::string_view text);
Status import_user_font_file(AppHandle& app, const std::string& sourcePath, std::string_view destName);
Result<std::string> read_user_font_file(AppHandle& app, std::string_view name);
Status delete_user_font_file(AppHandle& app, std::string_view name);

}  // namespace vernaco::commands
