#pragma once
// The few Unicode facts the speech code asks about text: character classes
// (from ICU's tables) and full lower-casing, with ASCII fast paths.
#include <cstddef>
#include <string>
#include <string_view>

namespace vernaco::commands::speech {

// Decodes one character of UTF-8 at `i` and advances `i`; an invalid
// sequence gives U+FFFD and skips one byte.
char32_t next_char(std::string_view s, std::size_t& i);
void append_utf8(std::string& out, char32_t c);

bool is_alphabetic(char32_t c);  // Unicode Alphabetic
bool is_numeric(char32_t c);     // general categories Nd, Nl, No
bool is_white_space(char32_t c); // Unicode White_Space

// Full Unicode lower-casing (one character may become several).
std::string to_lower(std::string_view s);

}  // namespace vernaco::commands::speech
