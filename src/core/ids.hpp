#pragma once
// Identifiers and time stamps shared by every subsystem.
#include <chrono>
#include <cstdint>
#include <string>

namespace vernaco {

// Random version-4 UUID, lower-case hyphenated, from the kernel's CSPRNG.
std::string uuid_v4();
// Fills a buffer from the kernel's CSPRNG.
void secure_random(void* buf, std::size_t len);

// UTC RFC 3339 with "+00:00" and a fraction only when not zero
// (3, 6 or 9 digits).
std::string rfc3339(std::chrono::system_clock::time_point t);
std::string now_rfc3339();
std::int64_t now_millis();

}  // namespace vernaco
