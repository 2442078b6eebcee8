#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace vernaco {

// Why `bytes` is not UTF-8, in the standard library's words ("invalid utf-8
// sequence of 1 bytes from index 2"), or nullopt when it is.
std::optional<std::string> utf8_error_text(std::string_view bytes);

}  // namespace vernaco
