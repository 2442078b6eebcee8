#pragma once
// The content hash of a shared file: lower-case hexadecimal SHA-256 of its
// bytes, 64 characters. The exchange base records it for every path.
#include <string>
#include <string_view>

namespace vernaco::cloud {

std::string sha256_hex(std::string_view bytes);

}  // namespace vernaco::cloud
