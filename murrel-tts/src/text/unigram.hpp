#pragma once
// Unigram segmentation: the split of a text into vocabulary pieces whose
// summed scores are highest (Viterbi over character positions). A character
// no piece starts with costs the lowest score less 10; a run of such
// characters is one unknown piece, spelled as byte pieces "<0xNN>" when byte
// fallback is on and the vocabulary has them all.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "tensor/result.hpp"

namespace murrel {

class UnigramModel {
 public:
  // Fails when the vocabulary is empty or the unknown id lies outside it.
  static Result<UnigramModel> create(std::vector<std::pair<std::string, double>> vocab,
                                     std::optional<std::size_t> unk_id, bool byte_fallback);

  // Appends the ids of `text` to `out`.
  Status encode(std::string_view text, std::vector<std::uint32_t>& out) const;

  std::size_t size() const { return vocab_.size(); }
  const std::string& piece(std::size_t id) const { return vocab_[id].first; }
  std::optional<std::uint32_t> id_of(std::string_view piece) const;

 private:
  std::vector<std::pair<std::string, double>> vocab_;
  std::unordered_map<std::string, std::uint32_t> ids_;  // a repeated piece maps to its last id
  std::optional<std::size_t> unk_id_;
  bool byte_fallback_ = false;
  double unk_score_ = 0;
  std::size_t longest_ = 0;  // bytes of the longest piece
};

}  // namespace murrel
