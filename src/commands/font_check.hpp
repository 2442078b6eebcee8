#pragma once
// Whether a font file can be used in an export: TrueType, OpenType (CFF)
// and WOFF files are read whole — the table directory inside the file, a
// sane number of tables, each table inside the file, WOFF tables inflated to
// exactly their stated size under a cap, and the tables every font needs
// present and holding together. A font that passes can be embedded by the
// exports' font library without surprises; one that fails is refused when it
// is added, and skipped if found stored.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vernaco::commands {

// All tables of one font together, unpacked: far above any real font.
inline constexpr std::size_t kMaxFontUnpackedBytes = 64u * 1024 * 1024;

// Why the file can't be used, as the end of a sentence that starts with the
// file's name ("is damaged or cut short, so it can't be used as a font."),
// or nothing when it can be used.
std::optional<std::string> font_problem(std::string_view bytes);

// The message for an author: the file's name in double quotes, then the problem.
std::string font_problem_message(std::string_view file_name, std::string_view problem);

}  // namespace vernaco::commands
