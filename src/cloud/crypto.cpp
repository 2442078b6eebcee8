/*
 * Turns keys, passwords and plaintext into hashes, derived keys and authenticated records, and
 * back again. Content goes through one path: a labelled HKDF step derives a purpose key from the
 * book key, then seal or open runs XChaCha20-Poly1305 with associated data naming the record's
 * kind and ids. Sealed boxes put an X25519 exchange in front of that same record format, and
 * account keys put Argon2id in front of HKDF. Bad input comes back as a CryptoError, while a
 * failing hash, HMAC or HKDF aborts the process. The shared state is limited to libsodium's
 * one-time setup and OpenSSL algorithm objects fetched on first use.
 */
#include "cloud/crypto.hpp"

#include <argon2.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <sodium.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "core/utf8.hpp"

namespace vernaco::cloud::crypto {

namespace {

// Each function here that draws random bytes or opens a record calls this first; call_once lets
// several threads arrive together and still run the setup once.
void ensure_sodium() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Fails only without a kernel random source: nothing could be sealed.
    if (sodium_init() < 0) std::abort();
  });
}

const unsigned char* u8(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

std::string_view as_view(const SecretBytes& b) { return b.view(); }

// The byte open expects at offset 0. seal writes the same value as a literal 0x01, so the two have
// to change together.
constexpr std::string_view kRecordVersion = "\x01";
constexpr std::string_view kCheckLabel = "vernaco/recovery-check/v1";
// Position is value: letters are 0 to 25 and the digits 2 to 7 are 26 to 31. decode_recovery_key
// reverses this by arithmetic instead of looking it up, so the order can't change on one side
// only.
constexpr const char* kBase32 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

// The zero bytes mark where each part ends, so ids "ab" and "c" give different data from "a" and
// "bc". This holds as long as no id contains a zero byte itself.
std::string content_ad(std::string_view prefix, std::string_view id1, std::string_view id2) {
  std::string ad(prefix);
  ad.push_back('\0');
  ad.append(id1);
  ad.push_back('\0');
  ad.append(id2);
  return ad;
}

// The book key never encrypts directly; each label yields its own key, so a blob record can't open
// as a manifest. Label, prefix and id order are part of the stored format: changing one makes
// existing records fail to open.
CResult<std::string> seal_content(std::string_view book_key, std::string_view label, std::string_view prefix,
                                  std::string_view id1, std::string_view id2, std::string_view plain) {
  SecretBytes k = hkdf_sha256(book_key, label);
  return seal(as_view(k), plain, content_ad(prefix, id1, id2));
}

CResult<std::string> open_content(std::string_view book_key, std::string_view label, std::string_view prefix,
                                  std::string_view id1, std::string_view id2, std::string_view record) {
  SecretBytes k = hkdf_sha256(book_key, label);
  return open(as_view(k), record, content_ad(prefix, id1, id2));
}

// The label keeps this digest distinct from a plain SHA-256 of the key. Three bytes bring a
// 32-byte key to 35 bytes, which is exactly 56 Base32 symbols.
std::string check_bytes(std::string_view key) {
  std::string in(kCheckLabel);
  in.append(key);
  std::string digest = sha256(in);
  wipe(in);
  return digest.substr(0, 3);
}

}  // namespace

// ---- SecretBytes --------------------------------------------------------------

SecretBytes::SecretBytes(SecretBytes&& o) noexcept : bytes_(std::move(o.bytes_)) { o.bytes_.clear(); }

// The old bytes are zeroed first because the vector assignment may reallocate and free the old
// buffer as it stands. Without the self check, assigning an object to itself would erase it.
SecretBytes& SecretBytes::operator=(const SecretBytes& o) {
  if (this != &o) {
    wipe();
    bytes_ = o.bytes_;
  }
  return *this;
}

// Zeroes the old key before its buffer is given up, then clears the source so that it is reliably
// empty after the move.
SecretBytes& SecretBytes::operator=(SecretBytes&& o) noexcept {
  if (this != &o) {
    wipe();
    bytes_ = std::move(o.bytes_);
    o.bytes_.clear();
  }
  return *this;
}

// Sizes may differ early, but the bytes are compared in constant time. Two empty buffers are equal
// without passing a possibly null pointer on.
bool SecretBytes::operator==(const SecretBytes& o) const {
  return size() == o.size() && (empty() || sodium_memcmp(data(), o.data(), size()) == 0);
}

// sodium_memzero is used because the compiler may drop an ordinary memset on memory that is about
// to be released. The zeroing has to precede clear, which sets the size to 0.
void SecretBytes::wipe() {
  if (!bytes_.empty()) sodium_memzero(bytes_.data(), bytes_.size());
  bytes_.clear();
}

void wipe(std::string& s) {
  if (!s.empty()) sodium_memzero(s.data(), s.size());
  s.clear();
}

// ---- plain helpers --------------------------------------------------------------

std::string hex(std::string_view bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  // The unsigned type matters: with a signed char, bytes from 0x80 up would give a negative index.
  // 0xAF becomes "af".
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

// OpenSSL's SHA-256 runs several times faster than libsodium's portable one,
// and every content id of a backup or a sync is a SHA-256 pass over the
// file. The algorithms are fetched once: a fetch is a locked lookup that
// would otherwise cost as much as hashing a small file.
namespace {
EVP_MD* sha256_md() {
  static EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  if (!md) std::abort();  // the default provider always has it
  return md;
}
// An HMAC context with its digest set, copied for each use: setting the
// digest by name fetches it again.
const EVP_MAC_CTX* hmac_template() {
  // The template never receives a key. Callers duplicate it and key the copy, so threads can share
  // it once the static is initialised.
  static EVP_MAC_CTX* tmpl = [] {
    EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    EVP_MAC_CTX* c = mac ? EVP_MAC_CTX_new(mac) : nullptr;
    EVP_MAC_free(mac);  // the context keeps its own reference
    char digest[] = "SHA256";
    // A length of 0 makes OpenSSL measure the string itself.
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                           OSSL_PARAM_construct_end()};
    if (!c || EVP_MAC_CTX_set_params(c, params) != 1) std::abort();
    return c;
  }();
  return tmpl;
}
// May return null, unlike the two getters above; hkdf_sha256 checks for it and aborts.
EVP_KDF* hkdf_kdf() {
  static EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
  return kdf;
}
}  // namespace

std::string sha256(std::string_view bytes) {
  std::string out(32, '\0');
  unsigned int len = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), reinterpret_cast<unsigned char*>(out.data()), &len, sha256_md(),
                 nullptr) != 1 ||
      len != out.size())
    std::abort();
  return out;
}

std::string sha256_hex(std::string_view bytes) { return hex(sha256(bytes)); }

std::string hmac_sha256(std::string_view key, std::string_view message) {
  std::string out(32, '\0');
  // Works on a private copy, so the key set below never reaches the shared template. A failed copy
  // is null, which the chain below turns into an abort.
  EVP_MAC_CTX* ctx = EVP_MAC_CTX_dup(hmac_template());
  // OpenSSL refuses a NULL key pointer even for an empty key.
  static const unsigned char empty = 0;
  std::size_t len = 0;
  const bool ok = ctx && EVP_MAC_init(ctx, key.empty() ? &empty : u8(key), key.size(), nullptr) == 1 &&
                  EVP_MAC_update(ctx, u8(message), message.size()) == 1 &&
                  EVP_MAC_final(ctx, reinterpret_cast<unsigned char*>(out.data()), &len, out.size()) == 1 &&
                  len == out.size();
  EVP_MAC_CTX_free(ctx);  // clears the keyed state
  if (!ok) std::abort();
  return out;
}

SecretBytes hkdf_sha256(std::string_view ikm, std::string_view info, std::string_view salt) {
  SecretBytes out(kKeyLen);
  EVP_KDF* kdf = hkdf_kdf();
  EVP_KDF_CTX* ctx = kdf ? EVP_KDF_CTX_new(kdf) : nullptr;
  bool ok = false;
  if (ctx) {
    // Room for the longest case: digest, key, info, salt and the end marker.
    OSSL_PARAM params[5];
    std::size_t n = 0;
    char digest[] = "SHA256";
    params[n++] = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0);
    // OpenSSL refuses a NULL key pointer even for an empty key.
    static unsigned char empty = 0;
    params[n++] = OSSL_PARAM_construct_octet_string(
        OSSL_KDF_PARAM_KEY, ikm.empty() ? &empty : const_cast<unsigned char*>(u8(ikm)), ikm.size());
    params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<unsigned char*>(u8(info)),
                                                    info.size());
    // Leaving the salt out gives the same result as 32 zero bytes, the default HKDF defines.
    if (!salt.empty())
      params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<unsigned char*>(u8(salt)),
                                                      salt.size());
    params[n] = OSSL_PARAM_construct_end();
    ok = EVP_KDF_derive(ctx, out.data(), out.size(), params) == 1;
  }
  EVP_KDF_CTX_free(ctx);
  // The default provider always has HKDF; without it no key may come out as
  // zeros that look valid.
  if (!ok) std::abort();
  return out;
}

// On failure out is emptied, so no partly decoded secret remains. text must not view out's own
// buffer, which is overwritten before decoding starts.
bool base64_decode_strict(std::string_view text, std::string& out) {
  ensure_sodium();
  // An upper bound: four characters give at most three bytes, and the extra 3 covers a length that
  // isn't a multiple of four. "TWE=" reserves 6 bytes, decodes to 2, and the resize below trims
  // the rest.
  out.assign(text.size() / 4 * 3 + 3, '\0');
  std::size_t len = 0;
  // Asking for the end pointer makes libsodium report success even when it stops at a foreign
  // character, so the comparison with the end of the text is what refuses trailing input.
  const char* end = nullptr;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &len, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    wipe(out);
    return false;
  }
  out.resize(len);
  return true;
}

// ---- records ----------------------------------------------------------------------

SecretBytes random_key() {
  ensure_sodium();
  SecretBytes k(kKeyLen);
  randombytes_buf(k.data(), k.size());
  return k;
}

// Offset 0 holds the version, 1 to 24 the nonce, and the ciphertext with its tag starts at 25. The
// overhead is 41 bytes, so 5 bytes of plaintext make a 46-byte record. The ad isn't stored; the
// opener has to supply the same bytes.
CResult<std::string> seal(std::string_view key, std::string_view plaintext, std::string_view ad) {
  ensure_sodium();
  if (key.size() != kKeyLen) return tl::unexpected(CryptoError::malformed("key must be 32 bytes"));
  if (plaintext.size() > crypto_aead_xchacha20poly1305_ietf_MESSAGEBYTES_MAX)
    return tl::unexpected(CryptoError::decryption_failed());
  std::string out(kRecordOverhead + plaintext.size(), '\0');
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  o[0] = 0x01;
  // A 24-byte nonce is long enough to be drawn at random for every record, so no counter has to be
  // kept per key.
  randombytes_buf(o + 1, kNonceLen);
  unsigned long long clen = 0;
  if (crypto_aead_xchacha20poly1305_ietf_encrypt(o + 1 + kNonceLen, &clen, u8(plaintext), plaintext.size(), u8(ad),
                                                 ad.size(), nullptr, o + 1, u8(key)) != 0)
    return tl::unexpected(CryptoError::decryption_failed());
  return out;
}

CResult<std::string> open(std::string_view key, std::string_view record, std::string_view ad) {
  ensure_sodium();
  // Has to come first: it makes reading record[0] valid and keeps the subtraction of kTagLen below
  // from wrapping. A record of exactly 41 bytes passes and holds an empty plaintext.
  if (record.size() < kRecordOverhead) return tl::unexpected(CryptoError::malformed("too short"));
  if (record[0] != kRecordVersion[0]) return tl::unexpected(CryptoError::malformed("unknown version"));
  if (key.size() != kKeyLen) return tl::unexpected(CryptoError::malformed("key must be 32 bytes"));
  const unsigned char* nonce = u8(record) + 1;
  std::string_view body = record.substr(1 + kNonceLen);
  std::string out(body.size() - kTagLen, '\0');
  unsigned long long mlen = 0;
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(reinterpret_cast<unsigned char*>(out.data()), &mlen, nullptr,
                                                 u8(body), body.size(), u8(ad), ad.size(), nonce, u8(key)) != 0) {
    // A wrong key, different associated data and altered bytes all end here with the same error;
    // the tag check can't tell them apart.
    wipe(out);
    return tl::unexpected(CryptoError::decryption_failed());
  }
  return out;
}

// The plaintext passes through an ordinary string, which doesn't zero itself, so both exits after
// a successful open wipe it.
CResult<SecretBytes> unwrap_key(std::string_view key, std::string_view record, std::string_view ad) {
  auto plain = open(key, record, ad);
  if (!plain) return tl::unexpected(plain.error());
  if (plain->size() != kKeyLen) {
    wipe(*plain);
    return tl::unexpected(CryptoError::malformed("wrapped key has the wrong length"));
  }
  SecretBytes k(*plain);
  wipe(*plain);
  return k;
}

// ---- sealed boxes ----------------------------------------------------------------

std::string x25519_public(const SecretBytes& secret) {
  ensure_sodium();
  std::string pub(kKeyLen, '\0');
  // A secret of another length leaves the result as 32 zero bytes. The callers here pass 32-byte
  // secrets: one uses random_key, the other checks the length first.
  if (secret.size() == kKeyLen) crypto_scalarmult_base(reinterpret_cast<unsigned char*>(pub.data()), secret.data());
  return pub;
}

// Both public keys go into the salt, ephemeral first, which ties the box key to this exchange and
// this recipient. Sealer and opener must use the same order or they derive different keys.
SecretBytes sealed_box_key(std::string_view shared, std::string_view eph_pub, std::string_view recipient_pub) {
  std::string salt(eph_pub);
  salt.append(recipient_pub);
  return hkdf_sha256(shared, "vernaco/sealed-box/v1", salt);
}

CResult<std::string> seal_to_public_key(std::string_view recipient_pub, std::string_view plaintext,
                                        std::string_view ad) {
  ensure_sodium();
  if (recipient_pub.size() != kKeyLen) return tl::unexpected(CryptoError::malformed("that public key isn't valid"));
  // A new key pair for each box. The secret half is zeroed on return, so the sender can't reopen
  // the box from it.
  SecretBytes eph = random_key();
  std::string eph_pub = x25519_public(eph);
  SecretBytes shared(kKeyLen);
  // Fails for an all-zero (non-contributory) result, as with low-order keys.
  if (crypto_scalarmult(shared.data(), eph.data(), u8(recipient_pub)) != 0)
    return tl::unexpected(CryptoError::malformed("that public key isn't valid"));
  SecretBytes box_key = sealed_box_key(shared.view(), eph_pub, recipient_pub);
  auto record = seal(box_key.view(), plaintext, ad);
  if (!record) return record;
  return eph_pub + *record;
}

CResult<std::string> open_sealed(std::string_view recipient_secret, std::string_view box, std::string_view ad) {
  ensure_sodium();
  if (box.size() < kBoxOverhead) return tl::unexpected(CryptoError::malformed("too short"));
  if (recipient_secret.size() != kKeyLen) return tl::unexpected(CryptoError::malformed("key must be 32 bytes"));
  SecretBytes secret(recipient_secret);
  std::string_view eph_pub = box.substr(0, kKeyLen);
  // The box carries only the ephemeral public key, so the recipient's own is recomputed from the
  // secret to rebuild the salt.
  std::string own_pub = x25519_public(secret);
  SecretBytes shared(kKeyLen);
  if (crypto_scalarmult(shared.data(), secret.data(), u8(eph_pub)) != 0)
    return tl::unexpected(CryptoError::decryption_failed());
  SecretBytes box_key = sealed_box_key(shared.view(), eph_pub, own_pub);
  return open(box_key.view(), box.substr(kKeyLen), ad);
}

// ---- book content --------------------------------------------------------------

SecretBytes guest_wrap_key(std::string_view secret) { return hkdf_sha256(secret, "vernaco/guest-invite/v1"); }

SecretBytes milestone_label_key(std::string_view book_key) {
  return hkdf_sha256(book_key, "vernaco/milestone-label/v1");
}

CResult<std::string> encrypt_blob(std::string_view book_key, std::string_view id1, std::string_view id2,
                                  std::string_view content) {
  return seal_content(book_key, "vernaco/blob/v1", "blob", id1, id2, content);
}

CResult<std::string> decrypt_blob(std::string_view book_key, std::string_view id1, std::string_view id2,
                                  std::string_view record) {
  return open_content(book_key, "vernaco/blob/v1", "blob", id1, id2, record);
}

CResult<std::string> encrypt_manifest(std::string_view book_key, std::string_view id1, std::string_view id2,
                                      std::string_view manifest) {
  return seal_content(book_key, "vernaco/manifest/v1", "manifest", id1, id2, manifest);
}

CResult<std::string> decrypt_manifest(std::string_view book_key, std::string_view id1, std::string_view id2,
                                      std::string_view record) {
  return open_content(book_key, "vernaco/manifest/v1", "manifest", id1, id2, record);
}

std::string book_key_ad(std::string_view book_id) {
  std::string ad("book-key");
  ad.push_back('\0');
  ad.append(book_id);
  return ad;
}

// The id key is derived apart from the encryption keys. Equal content under one book key gets the
// same id, while another book key gives unrelated ids.
BlobIdKey::BlobIdKey(std::string_view book_key) : key_(hkdf_sha256(book_key, "vernaco/blob-id/v1")) {}

std::string BlobIdKey::operator()(std::string_view content) const { return hex(hmac_sha256(key_.view(), content)); }

std::string blob_id(std::string_view book_key, std::string_view content) { return BlobIdKey(book_key)(content); }

// ---- account keys ----------------------------------------------------------------

CResult<LoginKeys> derive_login_keys(std::string_view password, std::string_view salt, const KdfParams& p) {
  if (salt.size() < 8) return tl::unexpected(CryptoError::malformed("salt too short"));
  auto refuse = [](const char* t) { return tl::unexpected(CryptoError::key_derivation(t)); };
  // The product is taken in 64 bits because it would wrap in 32: a parallelism of 2^29 times 8
  // becomes 0 and would pass. With 4 lanes the minimum is 32 KiB. A parallelism of 0 passes here
  // and is refused below.
  if (p.memory_kib < 8 || static_cast<std::uint64_t>(p.memory_kib) < 8ull * p.parallelism)
    return refuse("memory cost is too small");
  if (p.iterations == 0) return refuse("time cost is too small");
  if (p.parallelism == 0) return refuse("not enough threads");
  if (p.parallelism > 0xFFFFFF) return refuse("too many threads");
  if (p.memory_kib > kMaxMemoryKib) return refuse("memory cost is too large");
  if (p.iterations > kMaxIterations) return refuse("time cost is too large");

  SecretBytes raw(kKeyLen);
  // Argon2 takes the iterations before the memory; both are 32-bit integers, so swapping them
  // would compile and silently change every derived key.
  int rc = argon2id_hash_raw(p.iterations, p.memory_kib, p.parallelism, password.data(), password.size(), salt.data(),
                             salt.size(), raw.data(), raw.size());
  if (rc != ARGON2_OK) return refuse(argon2_error_message(rc));
  // Separate labels split one slow derivation into two keys, and knowing one doesn't reveal the
  // other.
  LoginKeys keys{hkdf_sha256(raw.view(), "vernaco/auth/v1"), hkdf_sha256(raw.view(), "vernaco/kek/v1")};
  return keys;
}

SecretBytes recovery_wrapping_key(std::string_view recovery_key) {
  return hkdf_sha256(recovery_key, "vernaco/recovery-kek/v1");
}

std::string encode_recovery_key(std::string_view key) {
  std::string bytes(key);
  bytes += check_bytes(key);
  std::string symbols;
  std::uint32_t acc = 0;
  int bits = 0;
  for (unsigned char c : bytes) {
    // Old bits shift out of the top harmlessly: at most 4 are pending when 8 more arrive. A first
    // byte of 0xFF gives 255 >> 3 = 31, the symbol "7", and leaves 3 bits waiting.
    acc = (acc << 8) | c;
    bits += 8;
    while (bits >= 5) {
      bits -= 5;
      symbols.push_back(kBase32[(acc >> bits) & 31]);
    }
  }
  // Pads a last partial symbol with zero bits. A 32-byte key never gets here, as 35 bytes are 280
  // bits, or 56 whole symbols.
  if (bits > 0) symbols.push_back(kBase32[(acc << (5 - bits)) & 31]);
  wipe(bytes);
  std::string out;
  for (std::size_t i = 0; i < symbols.size(); ++i) {
    if (i > 0 && i % 4 == 0) out.push_back('-');
    out.push_back(symbols[i]);
  }
  wipe(symbols);
  return out;
}

// Accepts what a person may type: hyphens and spaces are skipped anywhere and lower case is
// folded. Other characters, including 0, 1, 8 and 9, are refused.
CResult<SecretBytes> decode_recovery_key(std::string_view t) {
  std::string bytes;
  std::uint32_t acc = 0;
  int bits = 0;
  std::size_t symbols = 0;
  auto bad = [&] {
    wipe(bytes);
    return tl::unexpected(CryptoError::bad_recovery_key());
  };
  // The loop header has no increment; next_code_point moves i forward.
  for (std::size_t i = 0; i < t.size();) {
    char32_t c = next_code_point(t, i);
    if (c == '-' || is_unicode_space(c)) continue;
    if (c >= 'a' && c <= 'z') c = c - 'a' + 'A';
    int v = -1;
    if (c >= 'A' && c <= 'Z') v = static_cast<int>(c - 'A');
    else if (c >= '2' && c <= '7') v = static_cast<int>(c - '2' + 26);
    if (v < 0) return bad();
    // Stops at the 57th symbol, so overlong input can't grow the buffer.
    if (++symbols > 56) return bad();
    acc = (acc << 5) | static_cast<std::uint32_t>(v);
    bits += 5;
    // The reverse of the encoder: two symbols "7" make 10 bits of ones, which give the byte 0xFF
    // and leave 2 bits.
    if (bits >= 8) {
      bits -= 8;
      bytes.push_back(static_cast<char>((acc >> bits) & 0xFF));
    }
  }
  if (symbols != 56 || bytes.size() != 35) return bad();
  // A view into bytes, so it must be copied into out before bytes is wiped.
  std::string_view key = std::string_view(bytes).substr(0, kKeyLen);
  std::string check = check_bytes(key);
  // Catches typing errors; a random wrong key would match the 24 check bits about once in 16.7
  // million tries.
  if (sodium_memcmp(check.data(), bytes.data() + kKeyLen, 3) != 0) return bad();
  SecretBytes out(key);
  acc = 0;
  wipe(bytes);
  return out;
}

}  // namespace vernaco::cloud::crypto
