/*
 * Checks UTF-8 handling on whole and broken input: validation, replacement of bad bytes, decoding,
 * trimming and lower-casing. The functions are held against each other as well as against fixed
 * results, so validity must match the error text and the code point count must match what the
 * decoder steps through.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/utf8.hpp"

namespace utf8_test {

using namespace vernaco;

TEST(Utf8, ValidationAgreesWithTheErrorText) {
  struct Case {
    const char* bytes;
    bool valid;
  };
  // The rejected cases include an overlong NUL (C0 80), the surrogate U+D800 (ED A0 80) and
  // U+110000, one past the last code point. EF BF BD is a properly encoded U+FFFD and stays valid.
  const Case cases[] = {
      {"plain é ✓ 😀", true},  {"\xc0\x80", false},       {"\xed\xa0\x80", false}, {"\xf4\x90\x80\x80", false},
      {"\xf0\x9f\x98", false},  {"\xe2\x82x", false},      {"ab\xff", false},       {"\xef\xbf\xbd", true},
      {"\xf4\x8f\xbf\xbf", true}, {"\xe0\x9f\x80", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.bytes;
    EXPECT_EQ(!utf8_error_text(c.bytes).has_value(), c.valid) << c.bytes;
  }
}

TEST(Utf8, LossyRulesDifferOnlyOnBrokenSequences) {
  // E2 82 opens a three-byte sequence that z breaks off, so this rule replaces the two bytes with
  // one mark, while EachByte gives two.
  EXPECT_EQ(lossy_utf8("a\xE2\x82z\xC3\xA9", Lossy::MaximalSubpart), "a\xEF\xBF\xBDz\xC3\xA9");
  EXPECT_EQ(lossy_utf8("a\xE2\x82z\xC3\xA9", Lossy::EachByte), "a\xEF\xBF\xBD\xEF\xBF\xBDz\xC3\xA9");
  for (auto rule : {Lossy::MaximalSubpart, Lossy::EachByte}) {
    EXPECT_EQ(lossy_utf8("ok é", rule), "ok é");
    EXPECT_EQ(lossy_utf8("\xff", rule), "\xEF\xBF\xBD");
    // A0 can never follow ED, so ED is already a broken part by itself and both rules give three
    // marks.
    EXPECT_EQ(lossy_utf8("\xed\xa0\x80", rule), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
  }
}

TEST(Utf8, TrimAndLowerCase) {
  EXPECT_EQ(trim_unicode("\xE3\x80\x80 Book\xC2\xA0\n"), "Book");
  EXPECT_EQ(trim_unicode(" \t "), "");
  EXPECT_EQ(unicode_lower("ÄBC ÉÉ"), "äbc éé");
  // Lower-casing also repairs: a byte that is not UTF-8 comes out as U+FFFD.
  EXPECT_EQ(unicode_lower("A\xff"), "a\xEF\xBF\xBD");
}

TEST(Utf8, OneDecoderWithOneRuleOnBrokenSequences) {
  // Surrogates, overlong forms and values past U+10FFFF are no characters:
  // each of their bytes decodes as U+FFFD, so an overlong space is no space.
  struct Case {
    const char* bytes;
    std::vector<char32_t> decoded;
  };
  const Case cases[] = {
      {"a\xC3\xA9\xE2\x9C\x93\xF0\x9F\x98\x80", {U'a', 0xE9, 0x2713, 0x1F600}},
      {"\xED\xA0\x80", {0xFFFD, 0xFFFD, 0xFFFD}},
      {"\xC0\xA0", {0xFFFD, 0xFFFD}},
      {"\xF4\x90\x80\x80", {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},
      {"\xE2\x82", {0xFFFD, 0xFFFD}},
  };
  for (const auto& c : cases) {
    std::vector<char32_t> got;
    const std::string_view s = c.bytes;
    // The loop has no step of its own because next_code_point moves i past what it read.
    for (std::size_t i = 0; i < s.size();) got.push_back(next_code_point(s, i));
    EXPECT_EQ(got, c.decoded) << c.bytes;
    EXPECT_EQ(code_points(s), c.decoded.size()) << c.bytes;
  }
  EXPECT_TRUE(is_unicode_space(0x3000));
  EXPECT_FALSE(is_unicode_space(0x200B));
  EXPECT_EQ(trim_unicode("\xC0\xA0x"), "\xC0\xA0x");
}

TEST(Utf8, AsciiTrimAndTheTwoLowerCasings) {
  EXPECT_EQ(trim_ascii("\t message \r\n\v"), "message");
  // A no-break space is not ASCII, so it stays here although trim_unicode removes it.
  EXPECT_EQ(trim_ascii("\xC2\xA0x\xC2\xA0"), "\xC2\xA0x\xC2\xA0");
  EXPECT_EQ(trim_ascii(" \n"), "");
  // The simple mapping keeps one code point for one; the full one does not.
  EXPECT_EQ(unicode_lower("\xC4\xB0"), "i");
  EXPECT_EQ(unicode_full_lower("\xC4\xB0"), "i\xCC\x87");
  EXPECT_EQ(unicode_full_lower("Ann@Example.ORG"), "ann@example.org");
  EXPECT_EQ(unicode_full_lower("ÄBC"), "äbc");
}

}  // namespace utf8_test
