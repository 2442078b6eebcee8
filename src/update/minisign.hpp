#pragma once
// Minisign public keys and signatures, read from their text forms and
// checked with Ed25519. Both the plain ("Ed") and the prehashed ("ED",
// BLAKE2b-512 of the file) signatures are accepted; the trusted comment is
// covered by the global signature and checked as well.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace vernaco::update {

struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct Signature {
  bool prehashed = false;
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};
};

// The public key as its file (untrusted comment and key line), as the
// Base64 of that file (how the configuration carries it), or as the key
// line alone.
Result<PublicKey> parse_public_key(std::string_view text);
// The signature as its file, or as the Base64 of that file.
Result<Signature> parse_signature(std::string_view text);
// Ok when `sig` was made by `key` over exactly `data`.
Status verify(const PublicKey& key, const Signature& sig, std::string_view data);

// The version a trusted comment names in a "version:X.Y.Z" field (fields
// are separated by tabs or spaces), or empty when it names none.
std::string signed_version(std::string_view trusted_comment);

}  // namespace vernaco::update
