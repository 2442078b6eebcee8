#pragma once
// The character classes the speech code asks about text (from ICU's tables,
// with ASCII fast paths) and the text both engines read; decoding, white
// space and lower-casing are core/utf8's.
#include <string>
#include <string_view>

#include "core/utf8.hpp"

namespace vernaco::commands::speech {

bool is_alphabetic(char32_t c);  // Unicode Alphabetic
bool is_numeric(char32_t c);     // general categories Nd, Nl, No

// The text both engines read: typographic dashes, quotes and the ellipsis
// made plain, white space collapsed to single spaces.
std::string prepare(std::string_view text);
// Whether the text holds a letter or a digit (anything to say).
bool has_words(std::string_view text);

}  // namespace vernaco::commands::speech
