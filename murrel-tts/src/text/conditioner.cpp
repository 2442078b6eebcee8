/*
 * Turns text into token ids and ids into rows of a learned table. create ties the tokenizer to the
 * table by comparing sizes first, prepare encodes the text, and forward gathers one row per id
 * into a single batch.
 */
#include "text/conditioner.hpp"

#include <cstring>

namespace murrel {

Result<LUTConditioner> LUTConditioner::create(std::size_t n_bins, std::shared_ptr<const Tokenizer> tokenizer,
                                              std::size_t dim, const WeightSource& weights) {
  if (!tokenizer) return fail("no tokenizer");
  if (tokenizer->vocab_size() != n_bins)
    return fail("Tokenizer vocab size " + std::to_string(tokenizer->vocab_size()) + " doesn't match n_bins " +
                std::to_string(n_bins));
  LUTConditioner c;
  // One row more than the vocabulary, so ids 0 to n_bins are all in range.
  MTRY_ASSIGN(c.table_, weights.pp("embed").get("weight", {n_bins + 1, dim}));
  c.tokenizer_ = std::move(tokenizer);
  c.dim_ = dim;
  return c;
}

Result<std::vector<std::uint32_t>> LUTConditioner::prepare(std::string_view text) const {
  auto ids = tokenizer_->encode(text);
  if (!ids) return fail("Failed to encode text: " + ids.error());
  return ids;
}

Result<std::size_t> LUTConditioner::count_tokens(std::string_view text) const {
  MTRY_ASSIGN(auto ids, prepare(text));
  return ids.size();
}

Result<Tensor> LUTConditioner::forward(const std::vector<std::uint32_t>& ids) const {
  Tensor out = Tensor::empty({1, ids.size(), dim_});
  std::size_t rows = table_.dim(0);
  for (std::size_t i = 0; i < ids.size(); ++i) {
    // An id past the table would read outside it; a tokenizer bug, not input.
    if (ids[i] >= rows)
      return fail("token id " + std::to_string(ids[i]) + " is outside the table of " + std::to_string(rows));
    // Row k starts at k * dim_: with dim_ 4, id 3 at position 1 copies floats 12–15 to 4–7. The
    // check above must come first.
    std::memcpy(out.data() + i * dim_, table_.data() + std::size_t(ids[i]) * dim_, dim_ * sizeof(float));
  }
  return out;
}

}  // namespace murrel
