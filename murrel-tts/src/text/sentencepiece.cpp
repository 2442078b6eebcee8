/*
 * Walks the protocol buffer bytes of a model file and collects its vocabulary. The top-level loop
 * hands each piece message to parse_piece, which appends to the shared vocabulary, and skip_field
 * steps over the other fields. Positions are absolute offsets into the whole file, also inside a
 * piece, and each reader returns or advances the position for the next one.
 */
#include "text/sentencepiece.hpp"

#include <cstring>

#include "config.hpp"

namespace murrel {

namespace {

// Skips one field of wire type `wire` at `pos`; false for the group and
// unknown wire types that end a parse. A length past the data is an error.
Result<bool> skip_field(std::string_view data, std::size_t& pos, std::uint64_t wire) {
  switch (wire) {
    case 0: {
      MTRY_ASSIGN(auto v, read_varint(data, pos));
      pos = v.second;
      return true;
    }
    case 1:
    case 5: {
      std::size_t n = wire == 1 ? 8 : 4;
      if (data.size() - pos < n) return fail("SentencePiece model is truncated");
      pos += n;
      return true;
    }
    case 2: {
      MTRY_ASSIGN(auto v, read_varint(data, pos));
      // The length is compared with what is left rather than added to the position, because a huge
      // length could wrap the sum. The subtraction cannot wrap: read_varint returns a position no
      // greater than the size.
      if (v.first > data.size() - v.second) return fail("SentencePiece model is truncated");
      pos = v.second + std::size_t(v.first);
      return true;
    }
    default:
      return false;
  }
}

Status parse_piece(std::string_view data, std::size_t pos, std::size_t end, SentencePieceVocab& vocab) {
  std::string text;
  double score = 0.0;
  while (pos < end) {
    // Cutting the view at end, but not at its start, keeps offsets absolute while stopping a
    // varint from running into the next message.
    MTRY_ASSIGN(auto key, read_varint(data.substr(0, end), pos));
    pos = key.second;
    // The low three bits are the wire type and the rest the field number: key 21 is field 2, wire
    // type 5.
    std::uint64_t field = key.first >> 3, wire = key.first & 7;
    if (field == 1 && wire == 2) {
      MTRY_ASSIGN(auto len, read_varint(data.substr(0, end), pos));
      if (len.first > end - len.second) return fail("SentencePiece model is truncated");
      text = utf8_lossy(data.substr(len.second, std::size_t(len.first)));
      pos = len.second + std::size_t(len.first);
    } else if (field == 2 && wire == 5) {
      // Too few bytes left in the file: the score stays, reading goes on.
      if (data.size() - pos >= 4) {
        float f;
        // Assembled byte by byte as little-endian, so the host's byte order does not matter;
        // memcpy then reinterprets the bits as a float.
        std::uint32_t bits = std::uint32_t((unsigned char)data[pos]) | std::uint32_t((unsigned char)data[pos + 1]) << 8 |
                             std::uint32_t((unsigned char)data[pos + 2]) << 16 |
                             std::uint32_t((unsigned char)data[pos + 3]) << 24;
        std::memcpy(&f, &bits, 4);
        score = f;
        pos += 4;
      }
    } else if (field == 3 && wire == 0) {
      MTRY_ASSIGN(auto v, read_varint(data.substr(0, end), pos));
      pos = v.second;
      // The piece is appended after its fields are read, so the current size is the index it will
      // take.
      if (v.first == 2) vocab.unknown_id = vocab.pieces.size();
    } else {
      std::string_view sub = data.substr(0, end);
      MTRY_ASSIGN(bool more, skip_field(sub, pos, wire));
      if (!more) break;
    }
  }
  if (!text.empty()) vocab.pieces.emplace_back(std::move(text), score);
  return {};
}

}  // namespace

Result<std::pair<std::uint64_t, std::size_t>> read_varint(std::string_view data, std::size_t pos) {
  std::uint64_t value = 0;
  for (int i = 0; i < 10; ++i) {
    if (pos >= data.size()) return fail("Unexpected end of data while reading varint");
    auto b = static_cast<unsigned char>(data[pos++]);
    // Seven bits per byte, lowest group first: bytes 0xAC 0x02 give 44 + (2 << 7) = 300. Ten bytes
    // cover 64 bits, and the last shift is 63, still within the type.
    value |= std::uint64_t(b & 0x7f) << (7 * i);
    if (!(b & 0x80)) return std::make_pair(value, pos);
  }
  return fail("Varint too large");
}

Result<SentencePieceVocab> parse_sentencepiece_vocab(std::string_view data) {
  SentencePieceVocab vocab;
  std::size_t pos = 0;
  while (pos < data.size()) {
    MTRY_ASSIGN(auto key, read_varint(data, pos));
    pos = key.second;
    // 10 is field 1 with wire type 2 (1 << 3 | 2), a length-delimited piece.
    if (key.first == 10) {
      MTRY_ASSIGN(auto len, read_varint(data, pos));
      if (len.first > data.size() - len.second) return fail("SentencePiece model is truncated");
      std::size_t end = len.second + std::size_t(len.first);
      MTRY(parse_piece(data, len.second, end, vocab));
      // Resumes at the declared end even when parse_piece stopped early on a group or unknown wire
      // type, so the outer loop stays aligned.
      pos = end;
      continue;
    }
    MTRY_ASSIGN(bool more, skip_field(data, pos, key.first & 7));
    if (!more) break;
  }
  if (vocab.pieces.empty()) return fail("No vocabulary found in SentencePiece model");
  return vocab;
}

}  // namespace murrel
