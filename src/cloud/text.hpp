#pragma once
// Unicode rules the account inputs share: white space, trimming, lower-casing
// and counting code points of UTF-8 text.
#include <cstddef>
#include <string>
#include <string_view>

namespace vernaco::cloud::text {

// Code points of well-formed UTF-8; malformed bytes count one each.
std::size_t code_points(std::string_view s);
// The Unicode White_Space property.
bool is_space(char32_t c);
// Unicode white space removed at both ends.
std::string trim(std::string_view s);
// Unicode lower-casing (full mapping).
std::string lower(std::string_view s);

// Decodes one code point at `i` and advances it; malformed bytes give
// U+FFFD and advance by one.
char32_t next_code_point(std::string_view s, std::size_t& i);

}  // namespace vernaco::cloud::text
