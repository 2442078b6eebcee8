/*
 * Supplies random bytes from the kernel, builds UUIDs from them and checks the spelling of word
 * ids.
 */
#include "core/ids.hpp"

#include <sys/random.h>

#include <cerrno>
#include <stdexcept>

namespace vernaco {

void secure_random(void* buf, std::size_t len) {
  auto* p = static_cast<unsigned char*>(buf);
  while (len > 0) {
    // May deliver fewer bytes than asked, hence the loop. A lasting failure throws, so no caller
    // goes on with a partly filled buffer.
    ssize_t n = getrandom(p, len, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("no secure random source");
    }
    p += n;
    len -= static_cast<std::size_t>(n);
  }
}

bool is_word_id(std::string_view id) {
  if (id.empty()) return false;
  for (char c : id) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

std::string uuid_v4() {
  unsigned char b[16];
  secure_random(b, sizeof b);
  // Sets the version and variant bits: 0xAB becomes 0x4B here, and 0xFF becomes 0xBF in byte 8.
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  static const char* hex = "0123456789abcdef";
  std::string s;
  s.reserve(36);
  for (int i = 0; i < 16; ++i) {
    // Gives groups of 8-4-4-4-12 digits, 36 characters with the hyphens.
    if (i == 4 || i == 6 || i == 8 || i == 10) s.push_back('-');
    s.push_back(hex[b[i] >> 4]);
    s.push_back(hex[b[i] & 15]);
  }
  return s;
}

}  // namespace vernaco
