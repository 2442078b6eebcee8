#pragma once
// Scaled dot-product attention with the model's masking rule: queries are
// the last Tq positions of the keys, causal, optionally limited to the last
// W keys up to and including their own position.
#include <optional>
#include <vector>

#include "tensor/tensor.hpp"

namespace murrel {

// Keys or values [B, H, len, D] used where they lie: the rows of batch-head
// i start at data + i · stride, one position every D floats. The first
// positions of a cache buffer, or one run of a ring, are views of the buffer
// itself, so a step never copies its history out of the cache.
struct KvView {
  const float* data = nullptr;
  std::size_t batch = 0, heads = 0, len = 0, dim = 0;
  std::size_t stride = 0;  // floats from one batch-head block to the next

  // The whole of a contiguous [B, H, T, D] tensor.
  static Result<KvView> of(const Tensor& t);
  // Positions start … start + len − 1 of a buffer [B, H, capacity, D].
  static Result<KvView> positions(const Tensor& buffer, std::size_t start, std::size_t len);
};

// [1, 1, len, tk]: 0 where key j is visible to query row i, −∞ where not.
// Row i stands at start + i + (tk − tq when tk ≥ tq, else 0), in f32; the
// causal flag hides j > p, the window hides j ≤ p − w.
Tensor generate_mask_chunk(std::size_t start, std::size_t len, std::size_t tk, std::size_t tq, bool causal,
                           bool window, std::size_t w);

// q [B, H, Tq, D], k [B, H, Tk, D], v [B, H, Tk, Dv] → [B, H, Tq, Dv]. Long
// query sets (512 or more) run in blocks of 128 rows.
Result<Tensor> sdpa(const Tensor& q, const Tensor& k, const Tensor& v, bool window, std::size_t w, double scale);
Result<Tensor> sdpa(const Tensor& q, const KvView& k, const KvView& v, bool window, std::size_t w, double scale);

// The same attention over keys and values given as consecutive chunks, used
// where they lie (a ring buffer's two halves) without joining them.
Result<Tensor> sdpa_chunked(const Tensor& q, const std::vector<Tensor>& k_chunks, const std::vector<Tensor>& v_chunks,
                            double scale, bool causal, std::optional<std::size_t> context);
Result<Tensor> sdpa_chunked(const Tensor& q, const std::vector<KvView>& k_chunks, const std::vector<KvView>& v_chunks,
                            double scale, bool causal, std::optional<std::size_t> context);

}  // namespace murrel
