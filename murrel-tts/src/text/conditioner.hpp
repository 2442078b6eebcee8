#pragma once
// The text conditioner: token ids of a segment, each looked up in a learned
// table of n_bins + 1 rows.
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "weights/weight_source.hpp"

namespace murrel {

class Tokenizer {
 public:
  virtual ~Tokenizer() = default;
  // Ids with the tokenizer's special tokens added.
  virtual Result<std::vector<std::uint32_t>> encode(std::string_view text) const = 0;
  // Vocabulary size, added tokens included.
  virtual std::size_t vocab_size() const = 0;
};

class LUTConditioner {
 public:
  // Reads "embed.weight" [n_bins + 1, dim] below `weights`.
  static Result<LUTConditioner> create(std::size_t n_bins, std::shared_ptr<const Tokenizer> tokenizer,
                                       std::size_t dim, const WeightSource& weights);
  Result<std::size_t> count_tokens(std::string_view text) const;
  Result<std::vector<std::uint32_t>> prepare(std::string_view text) const;
  // ids → [1, n, dim]; no ids give [1, 0, dim].
  Result<Tensor> forward(const std::vector<std::uint32_t>& ids) const;
  std::size_t dim() const { return dim_; }

 private:
  std::shared_ptr<const Tokenizer> tokenizer_;
  Tensor table_;
  std::size_t dim_ = 0;
};

}  // namespace murrel
