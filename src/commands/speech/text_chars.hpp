#pragma once
// The character classes the speech code asks about text (from ICU's tables,
// with ASCII fast paths); decoding, white space and lower-casing are
// core/utf8's.
#include "core/utf8.hpp"

namespace vernaco::commands::speech {

bool is_alphabetic(char32_t c);  // Unicode Alphabetic
bool is_numeric(char32_t c);     // general categories Nd, Nl, No

}  // namespace vernaco::commands::speech
