/*
 * Writes small SentencePiece models in the protobuf wire format by hand and checks what the parser
 * takes from them. The helpers nest: a varint makes tags and lengths, these make a length-prefixed
 * field, and fields make a piece message. Joining such strings gives a file, so a test can leave
 * out, reorder or cut any part.
 */
#include "text/sentencepiece.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace sentencepiece_test {

using namespace murrel;

namespace {

// Seven bits a byte, lowest first, with the top bit set while more follow: 300 becomes ac 02. The
// loop runs at least once, so zero still takes one byte.
std::string varint(std::uint64_t v) {
  std::string out;
  do {
    unsigned char b = v & 0x7f;
    v >>= 7;
    out += char(v ? b | 0x80 : b);
  } while (v);
  return out;
}

std::string field_bytes(int field, const std::string& payload) {
  return varint(std::uint64_t(field) << 3 | 2) + varint(payload.size()) + payload;
}

// One piece message: text, score, and optionally a type.
std::string piece(const std::string& text, float score, int type = -1) {
  // An empty text is left out altogether rather than written with length zero, and so is a
  // negative type; the score is always present.
  std::string body;
  if (!text.empty()) body += field_bytes(1, text);
  std::uint32_t bits;
  std::memcpy(&bits, &score, 4);
  body += char(2 << 3 | 5);
  for (int i = 0; i < 4; ++i) body += char((bits >> (8 * i)) & 0xff);
  if (type >= 0) body += varint(3 << 3 | 0) + varint(std::uint64_t(type));
  return field_bytes(1, body);
}

}  // namespace

TEST(SentencePiece, Varints) {
  // Nine bytes of seven zero bits put the tenth byte's single bit at position 63. A tenth byte
  // that asks for another is refused.
  auto max = read_varint(std::string(9, '\x80') + "\x01", 0);
  ASSERT_TRUE(max);
  EXPECT_EQ(max->first, std::uint64_t(1) << 63);
  EXPECT_EQ(max->second, 10u);
  auto big = read_varint(std::string(9, '\x80') + "\x81", 0);
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error(), "Varint too large");
  EXPECT_EQ(read_varint("\x80", 0).error(), "Unexpected end of data while reading varint");
  EXPECT_EQ(read_varint("\x05", 1).error(), "Unexpected end of data while reading varint");
  EXPECT_EQ(read_varint("\xac\x02", 0)->first, 300u);
}

TEST(SentencePiece, PiecesScoresAndTheUnknownId) {
  // Another top-level field (a trainer spec) is skipped.
  std::string file = field_bytes(2, "ignored") + piece("a", -1.5f) + piece("", 0.0f) + piece("b", -2.0f) +
                     piece("c", -3.0f) + piece("d", -4.0f) + piece("<unk>", 0.0f, 2) + varint(3 << 3 | 0) + varint(7);
  auto v = parse_sentencepiece_vocab(file);
  ASSERT_TRUE(v) << v.error();
  // Six pieces are written and the unknown one stands at index 5. Dropping the empty piece makes
  // it 4, so ids count kept pieces only.
  ASSERT_EQ(v->pieces.size(), 5u);
  EXPECT_EQ(v->pieces[0], (std::pair<std::string, double>{"a", -1.5}));
  EXPECT_EQ(v->pieces[4].first, "<unk>");
  EXPECT_EQ(v->unknown_id, 4u) << "the empty piece is dropped and shifts the rest";

  // A byte that is not valid UTF-8 becomes the replacement character U+FFFD instead of failing the
  // file.
  auto bad_utf8 = parse_sentencepiece_vocab(piece("\xff", 0.0f));
  ASSERT_TRUE(bad_utf8);
  EXPECT_EQ(bad_utf8->pieces[0].first, "\xef\xbf\xbd");
}

TEST(SentencePiece, EmptyOrDamagedFiles) {
  EXPECT_EQ(parse_sentencepiece_vocab(piece("", 1.0f) + piece("", 2.0f)).error(),
            "No vocabulary found in SentencePiece model");
  EXPECT_EQ(parse_sentencepiece_vocab("").error(), "No vocabulary found in SentencePiece model");
  // A length running past the end of the file.
  EXPECT_FALSE(parse_sentencepiece_vocab(std::string("\x0a\x40") + "abc"));
  // A group wire type ends the parse with what was read.
  auto partial = parse_sentencepiece_vocab(piece("x", 0.0f) + char(4 << 3 | 3) + piece("y", 0.0f));
  ASSERT_TRUE(partial);
  EXPECT_EQ(partial->pieces.size(), 1u);
}

}  // namespace sentencepiece_test
