#pragma once
// Everything the cloud side encrypts, derives or hashes. Pure functions of
// their inputs and the kernel's random source; no state.
//
// Keys are 32 bytes and live in SecretBytes, which zeroes its buffer when it
// is released. Byte strings that are not secret are std::string.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

namespace vernaco::cloud::crypto {

inline constexpr std::size_t kKeyLen = 32;
inline constexpr std::size_t kNonceLen = 24;
inline constexpr std::size_t kTagLen = 16;
// Version byte, nonce and tag around the ciphertext.
inline constexpr std::size_t kRecordOverhead = 1 + kNonceLen + kTagLen;
inline constexpr std::size_t kBoxOverhead = kKeyLen + kRecordOverhead;

// A byte buffer that is overwritten with zeros when released. Its size is
// fixed when it is made, so the bytes are never reallocated behind a copy.
class SecretBytes {
 public:
  SecretBytes() = default;
  explicit SecretBytes(std::size_t n) : bytes_(n, 0) {}
  explicit SecretBytes(std::string_view bytes) : bytes_(bytes.begin(), bytes.end()) {}
  SecretBytes(const SecretBytes& o) : bytes_(o.bytes_) {}
  SecretBytes(SecretBytes&& o) noexcept;
  SecretBytes& operator=(const SecretBytes& o);
  SecretBytes& operator=(SecretBytes&& o) noexcept;
  ~SecretBytes() { wipe(); }

  unsigned char* data() { return bytes_.data(); }
  const unsigned char* data() const { return bytes_.data(); }
  std::size_t size() const { return bytes_.size(); }
  bool empty() const { return bytes_.empty(); }
  std::string_view view() const { return {reinterpret_cast<const char*>(bytes_.data()), bytes_.size()}; }
  bool operator==(const SecretBytes& o) const;
  // Zeroes and empties the buffer.
  void wipe();

 private:
  std::vector<unsigned char> bytes_;
};

// Zeroes a string's bytes in place (a password or token copy about to go).
void wipe(std::string& s);

struct CryptoError {
  enum class Kind { DecryptionFailed, Malformed, KeyDerivation, BadRecoveryKey };
  Kind kind;
  std::string text;  // Malformed and KeyDerivation only

  static CryptoError decryption_failed() { return {Kind::DecryptionFailed, {}}; }
  static CryptoError malformed(std::string t) { return {Kind::Malformed, std::move(t)}; }
  static CryptoError key_derivation(std::string t) { return {Kind::KeyDerivation, std::move(t)}; }
  static CryptoError bad_recovery_key() { return {Kind::BadRecoveryKey, {}}; }
};

template <class T>
using CResult = tl::expected<T, CryptoError>;

// ---- plain helpers ----------------------------------------------------------

// Two lower-case hex digits per byte, high digit first.
std::string hex(std::string_view bytes);
// SHA-256 of the bytes as 64 lower-case hex digits.
std::string sha256_hex(std::string_view bytes);
// The raw 32-byte SHA-256 digest.
std::string sha256(std::string_view bytes);
// HMAC-SHA256 of the message under the key (any length), 32 bytes.
std::string hmac_sha256(std::string_view key, std::string_view message);
// HKDF-SHA256 with 32 bytes out; an empty salt means none (32 zero bytes).
SecretBytes hkdf_sha256(std::string_view ikm, std::string_view info, std::string_view salt = {});
// Standard Base64 with "=" padding, canonical only; false on anything else.
// Shared by every reader of service replies and keyring secrets.
bool base64_decode_strict(std::string_view text, std::string& out);

// ---- records and keys -------------------------------------------------------

// 32 bytes from the kernel's random source.
SecretBytes random_key();

// 0x01, a fresh 24-byte nonce, the XChaCha20-Poly1305 ciphertext and tag.
CResult<std::string> seal(std::string_view key, std::string_view plaintext, std::string_view ad);
CResult<std::string> open(std::string_view key, std::string_view record, std::string_view ad);
// `open` whose plaintext must be a 32-byte key.
CResult<SecretBytes> unwrap_key(std::string_view key, std::string_view record, std::string_view ad);

// X25519 public key of a 32-byte secret key.
std::string x25519_public(const SecretBytes& secret);
// The ephemeral public key followed by a sealed record under the box key.
CResult<std::string> seal_to_public_key(std::string_view recipient_pub, std::string_view plaintext,
                                        std::string_view ad);
CResult<std::string> open_sealed(std::string_view recipient_secret, std::string_view box, std::string_view ad);
SecretBytes sealed_box_key(std::string_view shared, std::string_view eph_pub, std::string_view recipient_pub);

// Key that seals a book key for a guest link.
SecretBytes guest_wrap_key(std::string_view secret);
// A book key's key for the labels of named versions.
SecretBytes milestone_label_key(std::string_view book_key);

CResult<std::string> encrypt_blob(std::string_view book_key, std::string_view id1, std::string_view id2,
                                  std::string_view content);
CResult<std::string> decrypt_blob(std::string_view book_key, std::string_view id1, std::string_view id2,
                                  std::string_view record);
CResult<std::string> encrypt_manifest(std::string_view book_key, std::string_view id1, std::string_view id2,
                                      std::string_view manifest);
CResult<std::string> decrypt_manifest(std::string_view book_key, std::string_view id1, std::string_view id2,
                                      std::string_view record);
// What a wrapped book key is bound to: its kind label, a zero byte and the
// book id.
std::string book_key_ad(std::string_view book_id);
// Keyed content id: 64 lower-case hex digits.
std::string blob_id(std::string_view book_key, std::string_view content);
// The same ids for many contents under one book key, its id key derived once.
class BlobIdKey {
 public:
  explicit BlobIdKey(std::string_view book_key);
  std::string operator()(std::string_view content) const;

 private:
  SecretBytes key_;
};

// ---- account keys -----------------------------------------------------------

struct KdfParams {
  std::uint32_t memory_kib = 0;
  std::uint32_t iterations = 0;
  std::uint32_t parallelism = 0;
};

// Largest parameters a derivation accepts: beyond them the machine would be
// exhausted or a worker pinned for minutes.
inline constexpr std::uint32_t kMaxMemoryKib = 4u * 1024 * 1024;
inline constexpr std::uint32_t kMaxIterations = 1000;

struct LoginKeys {
  SecretBytes auth;  // sent to the service
  SecretBytes kek;   // seals the master key; never leaves the device
};

// Argon2id (version 0x13) of the password, then the two HKDF keys.
CResult<LoginKeys> derive_login_keys(std::string_view password, std::string_view salt, const KdfParams& p);

// 56 Base32 symbols of key + 3 check bytes, in 14 groups of 4 joined by "-".
std::string encode_recovery_key(std::string_view key);
CResult<SecretBytes> decode_recovery_key(std::string_view text);
SecretBytes recovery_wrapping_key(std::string_view recovery_key);

}  // namespace vernaco::cloud::crypto
