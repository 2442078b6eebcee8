#pragma once
// The vocabulary of a SentencePiece model file: only the pieces (text and
// score) and which one stands for unknown text are read from the protocol
// buffer; everything else is skipped by its wire type.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tensor/result.hpp"

namespace murrel {

struct SentencePieceVocab {
  std::vector<std::pair<std::string, double>> pieces;
  std::size_t unknown_id = 0;
};

// The varint at `pos` and the position after it.
Result<std::pair<std::uint64_t, std::size_t>> read_varint(std::string_view data, std::size_t pos);

Result<SentencePieceVocab> parse_sentencepiece_vocab(std::string_view data);

}  // namespace murrel
