#pragma once
// Rotary position embedding: feature pairs (2i, 2i + 1) of every head are
// rotated by position × inverse frequency i. One table per transformer.
#include <utility>

#include "tensor/tensor.hpp"

namespace murrel {

class RotaryEmbedding {
 public:
  // D / 2 inverse frequencies exp(i × c), c = −2 ln(max_period) / D in f32.
  RotaryEmbedding(std::size_t head_dim, float max_period);

  // q [B, T, H, D], k [B, T, Hk, D]; frame t stands at position offset + t.
  Result<std::pair<Tensor, Tensor>> forward(const Tensor& q, const Tensor& k, std::size_t offset) const;

  const Tensor& inv_freq() const { return inv_freq_; }

 private:
  Tensor inv_freq_;
  std::size_t head_dim_;
};

}  // namespace murrel
