#include <gtest/gtest.h>

#include "core/utf8.hpp"

using namespace vernaco;

TEST(Utf8, ValidationAgreesWithTheErrorText) {
  struct Case {
    const char* bytes;
    bool valid;
  };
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
  EXPECT_EQ(lossy_utf8("a\xE2\x82z\xC3\xA9", Lossy::MaximalSubpart), "a\xEF\xBF\xBDz\xC3\xA9");
  EXPECT_EQ(lossy_utf8("a\xE2\x82z\xC3\xA9", Lossy::EachByte), "a\xEF\xBF\xBD\xEF\xBF\xBDz\xC3\xA9");
  for (auto rule : {Lossy::MaximalSubpart, Lossy::EachByte}) {
    EXPECT_EQ(lossy_utf8("ok é", rule), "ok é");
    EXPECT_EQ(lossy_utf8("\xff", rule), "\xEF\xBF\xBD");
    EXPECT_EQ(lossy_utf8("\xed\xa0\x80", rule), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
  }
}

TEST(Utf8, TrimAndLowerCase) {
  EXPECT_EQ(trim_unicode("\xE3\x80\x80 Book\xC2\xA0\n"), "Book");
  EXPECT_EQ(trim_unicode(" \t "), "");
  EXPECT_EQ(unicode_lower("ÄBC ÉÉ"), "äbc éé");
  EXPECT_EQ(unicode_lower("A\xff"), "a\xEF\xBF\xBD");
}
