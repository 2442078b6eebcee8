// Shapes and refusals of the encryption primitives and account keys.
#include <gtest/gtest.h>

#include "cloud/crypto.hpp"

namespace crypto_test {

using namespace vernaco::cloud::crypto;
using Kind = CryptoError::Kind;

namespace {

// The default key is 32 bytes of 0x09. Another character gives a different key of the same valid
// length, so a test can offer a wrong key that still passes the length check.
std::string key32(char c = '\x09') { return std::string(32, c); }

// Flattens a result into one string, so a single EXPECT_EQ checks both the kind of error and its
// text. DecryptionFailed and BadRecoveryKey come back as fixed words, so their text is not
// compared.
template <class T>
std::string why(const CResult<T>& r) {
  if (r) return "ok";
  switch (r.error().kind) {
    case Kind::DecryptionFailed: return "decryption failed";
    case Kind::Malformed: return "malformed: " + r.error().text;
    case Kind::KeyDerivation: return "kdf: " + r.error().text;
    case Kind::BadRecoveryKey: return "bad recovery key";
  }
  return "?";
}

}  // namespace

TEST(Crypto, RecordLayoutAndRefusals) {
  auto empty = seal(key32(), "", "ad");
  ASSERT_TRUE(empty);
  // An empty text still takes 41 bytes: 1 version byte, a 24-byte nonce and a 16-byte tag.
  EXPECT_EQ(empty->size(), 41u);
  EXPECT_EQ((*empty)[0], '\x01');
  EXPECT_EQ(why(open(key32(), *empty, "ad")), "ok");

  auto a = seal(key32(), "same", "ad");
  auto b = seal(key32(), "same", "ad");
  EXPECT_NE(*a, *b);  // fresh nonce each time

  EXPECT_EQ(why(seal(std::string(31, 'k'), "x", "")), "malformed: key must be 32 bytes");
  // 40 bytes is one below the smallest record, and the first byte is the valid version, so the
  // length check is what answers here.
  EXPECT_EQ(why(open(key32(), std::string(40, '\x01'), "")), "malformed: too short");
  std::string v2 = *empty;
  v2[0] = '\x02';
  EXPECT_EQ(why(open(key32(), v2, "ad")), "malformed: unknown version");
  EXPECT_EQ(why(open(std::string(31, 'k'), *a, "ad")), "malformed: key must be 32 bytes");
  EXPECT_EQ(why(open(key32('\x01'), *a, "ad")), "decryption failed");
  EXPECT_EQ(why(open(key32(), *a, "other")), "decryption failed");
  // Starts at 1 because a changed byte 0 is reported as an unknown version instead. The record of
  // "same" has 41 + 4 = 45 bytes, so bytes 1 to 44 cover nonce, ciphertext and tag.
  for (std::size_t i = 1; i < a->size(); ++i) {
    std::string bent = *a;
    bent[i] ^= 0x20;
    ASSERT_EQ(why(open(key32(), bent, "ad")), "decryption failed") << "byte " << i;
  }
}

TEST(Crypto, WrappedKeysMustBe32Bytes) {
  for (std::size_t n : {16u, 33u}) {
    // seal accepts texts of 16 and 33 bytes, so these records open correctly and the refusal comes
    // from the length check in unwrap_key.
    auto rec = seal(key32(), std::string(n, 'm'), "account-mk");
    EXPECT_EQ(why(unwrap_key(key32(), *rec, "account-mk")), "malformed: wrapped key has the wrong length") << n;
  }
  auto rec = seal(key32(), key32('\x33'), "account-mk");
  auto k = unwrap_key(key32(), *rec, "account-mk");
  ASSERT_TRUE(k);
  EXPECT_EQ(k->view(), key32('\x33'));
}

TEST(Crypto, SealedBoxes) {
  SecretBytes secret = random_key();
  std::string pub = x25519_public(secret);
  auto box = seal_to_public_key(pub, "", "ad");
  ASSERT_TRUE(box);
  // 73 is a 32-byte ephemeral public key followed by a 41-byte record of the empty text.
  EXPECT_EQ(box->size(), 73u);
  EXPECT_EQ(why(open_sealed(secret.view(), *box, "ad")), "ok");
  EXPECT_EQ(why(open_sealed(secret.view(), box->substr(0, 72), "ad")), "malformed: too short");
  EXPECT_EQ(why(open_sealed(random_key().view(), *box, "ad")), "decryption failed");
  EXPECT_EQ(why(seal_to_public_key(std::string(32, '\0'), "x", "")), "malformed: that public key isn't valid");
  // A low-order ephemeral key in a box gives an all-zero agreement.
  std::string forged = std::string(32, '\0') + box->substr(32);
  EXPECT_EQ(why(open_sealed(secret.view(), forged, "ad")), "decryption failed");
}

TEST(Crypto, BookContentIsBoundToItsPlace) {
  const std::string book = key32('\x42');
  auto rec = encrypt_blob(book, "book-1", "blob-a", "words");
  ASSERT_TRUE(rec);
  EXPECT_EQ(why(decrypt_blob(book, "book-1", "blob-a", *rec)), "ok");
  EXPECT_EQ(why(decrypt_blob(book, "blob-a", "book-1", *rec)), "decryption failed");
  EXPECT_EQ(why(decrypt_manifest(book, "book-1", "blob-a", *rec)), "decryption failed");
  // The separator keeps "ab"+"c" apart from "a"+"bc".
  auto m = encrypt_manifest(book, "ab", "c", "list");
  EXPECT_EQ(why(decrypt_manifest(book, "a", "bc", *m)), "decryption failed");
  EXPECT_EQ(why(decrypt_manifest(book, "ab", "c", *m)), "ok");

  std::string id1 = blob_id(book, "same"), id2 = blob_id(key32('\x43'), "same");
  EXPECT_EQ(id1.size(), 64u);
  EXPECT_NE(id1, id2);
  EXPECT_EQ(id1, blob_id(book, "same"));
  EXPECT_EQ(id1.find_first_of("ABCDEF"), std::string::npos);
}

TEST(Crypto, LoginKeyParameterChecks) {
  struct Case {
    std::string salt;
    KdfParams p;
    std::string want;
  };
  // Argon2 needs 8 KiB of memory per lane: 8 KiB is enough for one lane, while two need 16. In the
  // row with 0x1000000 threads the memory is above even that minimum (8 * 16777216 KiB), so the
  // thread count is what gets reported.
  const Case cases[] = {
      {"1234567", {1024, 1, 1}, "malformed: salt too short"},
      {"12345678", {8, 1, 1}, "ok"},
      {"12345678", {8, 1, 2}, "kdf: memory cost is too small"},
      {"12345678", {16, 1, 2}, "ok"},
      {"12345678", {7, 1, 1}, "kdf: memory cost is too small"},
      {"12345678", {64, 0, 1}, "kdf: time cost is too small"},
      {"12345678", {64, 1, 0}, "kdf: not enough threads"},
      {"12345678", {0xFFFFFFFFu, 1, 0x1000000}, "kdf: too many threads"},
      // Beyond what a desktop can give: refused before any memory is taken.
      {"12345678", {kMaxMemoryKib + 1, 1, 1}, "kdf: memory cost is too large"},
      {"12345678", {64, kMaxIterations + 1, 1}, "kdf: time cost is too large"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(why(derive_login_keys("password!!", c.salt, c.p)), c.want)
        << c.salt << " m=" << c.p.memory_kib << " t=" << c.p.iterations << " p=" << c.p.parallelism;

  auto a = derive_login_keys("password!!", "12345678", {64, 1, 1});
  auto b = derive_login_keys("password!!", "12345678", {64, 1, 1});
  EXPECT_TRUE(a->auth == b->auth);
  EXPECT_TRUE(a->kek == b->kek);
  EXPECT_FALSE(a->auth == a->kek);
}

TEST(Crypto, RecoveryKeyText) {
  SecretBytes k = random_key();
  std::string text = encode_recovery_key(k.view());
  // 56 base32 symbols in 14 groups of four, plus 13 hyphens. 56 * 5 is 280 bits, 24 more than the
  // key's 256; those carry the check.
  ASSERT_EQ(text.size(), 69u);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i % 5 == 4) ASSERT_EQ(text[i], '-') << i;
    else ASSERT_TRUE((text[i] >= 'A' && text[i] <= 'Z') || (text[i] >= '2' && text[i] <= '7')) << i;
  }
  std::string lower = text, bare, spaced;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (char c : text)
    if (c != '-') bare += c;
  // Seven pieces of eight symbols, followed in turn by a space with a no-break space and by a
  // newline. The no-break space is two bytes in UTF-8, so the decoder has to skip more than ASCII
  // blanks.
  for (std::size_t i = 0; i < bare.size(); i += 8) spaced += bare.substr(i, 8) + (i % 16 ? "\n" : " \u00a0");
  for (const std::string& form : {text, lower, bare, spaced}) {
    auto back = decode_recovery_key(form);
    ASSERT_TRUE(back) << form;
    EXPECT_TRUE(*back == k) << form;
  }
  std::string last = bare;
  // The replacement is another valid symbol at the right length, so this text can be refused by
  // the check alone.
  last.back() = last.back() == 'A' ? 'B' : 'A';
  const std::string bad[] = {bare.substr(1), bare + "A", bare.substr(0, 55) + "0", bare.substr(0, 55) + "1",
                             bare.substr(0, 55) + "8", bare.substr(0, 55) + "9", bare.substr(0, 55) + "!",
                             bare.substr(0, 55) + "\u00c9", last};
  for (const auto& t : bad) EXPECT_EQ(why(decode_recovery_key(t)), "bad recovery key") << t;
}

}  // namespace crypto_test
