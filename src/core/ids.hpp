#pragma once
// Identifiers shared by every subsystem (and, through time.hpp, their
// time stamps).
#include <cstddef>
#include <string>
#include <string_view>

#include "core/time.hpp"

namespace vernaco {

// Random version-4 UUID, lower-case hyphenated, from the kernel's CSPRNG.
std::string uuid_v4();
// At least one character, each an ASCII letter, digit, "-" or "_": the ids
// that name scenes and series stores.
bool is_word_id(std::string_view id);
// Fills a buffer from the kernel's CSPRNG.
void secure_random(void* buf, std::size_t len);

}  // namespace vernaco
