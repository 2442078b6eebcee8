// Key vectors computed independently by make_vectors.py (Python's hashlib,
// hmac and base64, plain-Python ChaCha20-Poly1305 and X25519, and the
// reference argon2 tool). A wrong derivation would lock authors out of their
// books for good, so every label and format is pinned here.
#include <gtest/gtest.h>

#include "cloud/crypto.hpp"

namespace crypto_vectors_test {

using namespace vernaco::cloud::crypto;

namespace {

// Reads two digits per byte and ignores an odd digit at the end, so "abc" gives the single byte
// 0xab.
std::string unhex(std::string_view h) {
  std::string out;
  for (std::size_t i = 0; i + 1 < h.size(); i += 2) out.push_back(static_cast<char>(std::stoi(std::string(h.substr(i, 2)), nullptr, 16)));
  return out;
}

// The bytes 0x00 to 0x1f. As no two are equal, a key that is reversed, shifted or cut short on its
// way into a derivation changes the result.
std::string counting_key() {
  std::string k;
  for (int i = 0; i < 32; ++i) k.push_back(static_cast<char>(i));
  return k;
}

// The Argon2id vectors below hold for exactly this password and this 16-byte salt; changing either
// one means computing them again.
const std::string kPassword = "correct horse battery";
const std::string kSalt = "vernaco-salt-16b";

}  // namespace

TEST(CryptoVectors, DerivedKeysMatchIndependentComputation) {
  struct Case {
    std::string_view name;
    SecretBytes key;
    std::string_view hex;
  };
  const std::string k = counting_key();
  const std::string book(32, '\x42');
  // Rows that call hkdf_sha256 pin the result for a label spelled out here. Rows that call a named
  // function, such as guest_wrap_key, pin whatever label and inputs that function uses inside, so
  // a change there shows up even though the label isn't visible in the test.
  const Case cases[] = {
      {"vernaco/auth/v1", hkdf_sha256(k, "vernaco/auth/v1"),
       "26cf3676f79fa58e4809f1c97432398d625dc5f37a17c4e7b0277cd88bb92c55"},
      {"vernaco/kek/v1", hkdf_sha256(k, "vernaco/kek/v1"),
       "7f7d84b64c631d4a95ad17a7ca8763018645899f81d25397f1aebea848663f1c"},
      {"recovery_wrapping_key", recovery_wrapping_key(k),
       "27c56138436836d5860faa6141d023cccfb71af355eafc96a42850093aa6b506"},
      {"vernaco/blob/v1", hkdf_sha256(k, "vernaco/blob/v1"),
       "6b0c0685622d5cc348f1d89539c1040c12b4fd3d216d86cd95eebab7156f1778"},
      {"vernaco/manifest/v1", hkdf_sha256(k, "vernaco/manifest/v1"),
       "792ba87219c84a0e1b7dbe7e3712b3dcfed020c4389d627c242cff07d106fc0d"},
      {"vernaco/blob-id/v1", hkdf_sha256(k, "vernaco/blob-id/v1"),
       "ec7c020fe2e286b4c13ccff4336c894de4ea324f9f195460144bb9f162d33206"},
      {"guest_wrap_key", guest_wrap_key(k), "d4bbc9886cdfb64cf27421bc26d718a8fb23d30859408ab2c1ba2653944cd28a"},
      {"milestone_label_key", milestone_label_key(k),
       "5365eb95d1702ed68082d6422592e1d0fd7f021e943476a6dcacbd4ee0d131cb"},
      {"sealed_box_key", sealed_box_key(k, std::string(32, '\x55'), std::string(32, '\x66')),
       "58dab55a3b991cdf84c4bc112177206838652e32faced59fbc0863d31f059218"},
  };
  for (const auto& c : cases) EXPECT_EQ(hex(c.key.view()), c.hex) << c.name;

  // Blob names depend on the book key and the content. If this value changed, content that is
  // already stored would be looked up under a different name.
  EXPECT_EQ(blob_id(book, "hello"), "3080ac46efd43a2cc0d0df116fa1fc113e278f3ee513e686dafdde15e0a736f6");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // The length is given because the first byte is NUL and a plain literal would end there. The
  // expected text also shows that small bytes keep their leading zero: 0x0f becomes "0f".
  EXPECT_EQ(hex(std::string("\x00\x0f\xa0", 3)), "000fa0");
}

TEST(CryptoVectors, Argon2idWithOneAndTwoLanes) {
  struct Case {
    KdfParams p;
    std::string_view auth, kek;
  };
  // The first two rows differ in the number of lanes alone and yet have different keys, so an
  // implementation that ignored the parallelism would fail the second. The last row uses 65536
  // KiB, which is 64 MiB, with three passes.
  const Case cases[] = {
      {{1024, 2, 1}, "0b16ad6453604a2c321279be682a6ebd84878bb5a9a97f3aa0427f664ed2cbf8",
       "b7d45ac67efe73def3fe66f4aa5ee4db501d1de2286b211eb73d6a6c89e5af24"},
      {{1024, 2, 2}, "6fd8c8f3cfee1e3cdfb5f2a6bbe1566cb50bc4a66665e1f788776d55108cd4bb",
       "d13421b84241d0ee69c280cc7bb0c649fa78527d6ec119c4474a6c508613c2b4"},
      {{65536, 3, 2}, "83cec9ecf60907a09de108490ddc85a0592595a3628ef5b5f52a3fb7f1dff751",
       "fb9ac01f240ba0468a3d3ea9271187afc03f48e9a6ab7b9f9ab276c7d68a8535"},
  };
  for (const auto& c : cases) {
    auto keys = derive_login_keys(kPassword, kSalt, c.p);
    ASSERT_TRUE(keys) << c.p.memory_kib << "/" << c.p.parallelism;
    EXPECT_EQ(hex(keys->auth.view()), c.auth) << "m=" << c.p.memory_kib << " p=" << c.p.parallelism;
    EXPECT_EQ(hex(keys->kek.view()), c.kek) << "m=" << c.p.memory_kib << " p=" << c.p.parallelism;
  }
}

TEST(CryptoVectors, RecoveryTextWithCheckSymbols) {
  // The first five key bytes, 00 01 02 03 04, are 40 bits and give the eight symbols AAAQ-EAYE.
  // The key's 256 bits end one bit into the 52nd symbol, and the check fills the rest up to the
  // 56th.
  const std::string text = "AAAQ-EAYE-AUDA-OCAJ-BIFQ-YDIO-B4IB-CEQT-CQKR-MFYY-DENB-WHA5-DYP4-65KI";
  EXPECT_EQ(encode_recovery_key(counting_key()), text);
  auto back = decode_recovery_key(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->view(), counting_key());
}

TEST(CryptoVectors, RecordsAndBoxesMadeElsewhereOpen) {
  const std::string k = counting_key();
  // The record is version 01, the nonce 80 to 97, then 17 bytes of ciphertext and a 16-byte tag.
  // The hex is split in the middle of a byte, which works because the compiler joins the literals
  // before unhex sees them.
  auto plain = open(k,
                    unhex("01808182838485868788898a8b8c8d8e8f909192939495969736863c7997f82c1e3c6c4b922cd67dbf0a676a6ec"
                          "83a1b8b12f6c462fc912e68c0"),
                    "account-mk");
  ASSERT_TRUE(plain);
  EXPECT_EQ(*plain, "the plot thickens");

  std::string blob_record =
      unhex("01808182838485868788898a8b8c8d8e8f90919293949596971f183d792068cbf75bb4c4bf79fbf05760153ab61c3cd20b7df1bc");
  // 64 hex characters, the same shape as a name made by blob_id. The name and "book-1" must match
  // those the record was made with, or it won't open.
  std::string blob_name;
  for (int i = 0; i < 32; ++i) blob_name += "ab";
  auto content = decrypt_blob(std::string(32, '\x42'), "book-1", blob_name, blob_record);
  ASSERT_TRUE(content);
  EXPECT_EQ(*content, "chapter one");

  SecretBytes recipient(std::string(32, '\x77'));
  EXPECT_EQ(hex(x25519_public(recipient)), "1cf579aba45a10ba1d1ef06d91fca2aa9ed0a1150515653155405d0b18cb9a67");
  // The first 32 bytes are the ephemeral public key. The record behind it has the usual layout,
  // here with 13 bytes of ciphertext, so the box is 32 + 1 + 24 + 13 + 16 = 86 bytes.
  auto opened = open_sealed(recipient.view(),
                            unhex("7b4e909bbe7ffe44c465a220037d608ee35897d31ef972f07f74892cb0f73f1301808182838485868"
                                  "788898a8b8c8d8e8f90919293949596978ce5668dddd786286c454acacdc686c707bac92f578ce83bd"
                                  "bb7f0f5a0"),
                            "share");
  ASSERT_TRUE(opened);
  EXPECT_EQ(*opened, "book key here");
}

}  // namespace crypto_vectors_test
