#pragma once
// Scaled dot-product attention with the model's masking rule: queries are
// the last Tq positions of the keys, causal, optionally limited to the last
// W keys up to and including their own position.
#include <optional>
#include <vector>

#include "tensor/tensor.hpp"

namespace murrel {

// [1, 1, len, tk]: 0 where key j is visible to query row i, −∞ where not.
// Row i stands at start + i + (tk − tq when tk ≥ tq, else 0), in f32; the
// causal flag hides j > p, the window hides j ≤ p − w.
Tensor generate_mask_chunk(std::size_t start, std::size_t len, std::size_t tk, std::size_t tq, bool causal,
                           bool window, std::size_t w);

// q [B, H, Tq, D], k [B, H, Tk, D], v [B, H, Tk, Dv] → [B, H, Tq, Dv]. Long
// query sets (512 or more) run in blocks of 128 rows.
Result<Tensor> sdpa(const Tensor& q, const Tensor& k, const Tensor& v, bool window, std::size_t w, double scale);

// The same attention over keys and values given as consecutive chunks, used
// where they lie (a ring buffer's two halves) without joining them.
Result<Tensor> sdpa_chunked(const Tensor& q, const std::vector<Tensor>& k_chunks, const std::vector<Tensor>& v_chunks,
                            double scale, bool causal, std::optional<std::size_t> context);

}  // namespace murrel
