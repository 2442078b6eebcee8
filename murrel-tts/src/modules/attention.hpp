#pragma once
// Streaming self-attention: each call attends from the step's new frames to
// what the stream kept of earlier steps, and keeps the new keys and values in
// the caller's model state under the layer's name. Without a context the
// caches only grow; with a context W they are a ring of W positions and
// attention reaches back W positions.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "modules/linear.hpp"
#include "modules/rope.hpp"
#include "tensor/state.hpp"

namespace murrel {

// Where a layer's stream stands: the absolute position of the next frame,
// how many cache positions are valid, and (ring mode) the oldest one.
struct AttentionCursor {
  std::size_t pos = 0;
  std::size_t l = 0;
  std::size_t head = 0;
  bool operator==(const AttentionCursor&) const = default;
};

// Missing or unreadable entries read as 0; reading never fails.
AttentionCursor read_attention_cursor(const ModuleState& m);
AttentionCursor get_attention_cursor(const ModelState& state, const std::string& module);
// Stores "pos" (low 32 bits, unsigned), "l" and "head" (signed 64-bit).
void write_attention_cursor(ModuleState& m, const AttentionCursor& c);

// The positions [start, start + count) of a ring of `cap` positions, oldest
// first, as at most two (offset, length) runs.
std::vector<std::pair<std::size_t, std::size_t>> ring_runs(std::size_t cap, std::size_t start, std::size_t count);

class StreamingMultiheadAttention {
 public:
  StreamingMultiheadAttention() = default;
  // Reads "in_proj.weight" [3E, E] and "out_proj.weight" [E, E].
  static Result<StreamingMultiheadAttention> create(std::size_t embed_dim, std::size_t num_heads,
                                                    std::shared_ptr<const RotaryEmbedding> rope,
                                                    std::optional<std::size_t> context, std::string name,
                                                    const WeightSource& weights);

  // Zero caches of the mode's capacity and a zero cursor.
  ModuleState init_state(std::size_t batch) const;

  // x [B, T, E] → [B, T, E]. `position` is the absolute position of x's first
  // frame; `cached_len` stands in for a missing "l". Without `attend`, only
  // the caches and the cursor move on, as they would with it, and the result
  // is an empty tensor: for input whose output nobody reads.
  Result<Tensor> forward(const Tensor& x, ModelState& state, std::size_t position, std::size_t cached_len,
                         bool attend = true) const;

  const std::string& name() const { return name_; }
  std::optional<std::size_t> context() const { return context_; }
  std::size_t capacity() const { return context_.value_or(kAppendCapacity); }

  static constexpr std::size_t kAppendCapacity = 64;

 private:
  Result<Tensor> attend_ring(const Tensor& q, const Tensor& k, const Tensor& v, ModuleState& m, std::size_t l,
                             std::size_t head, bool attend) const;
  Result<Tensor> attend_append(const Tensor& q, const Tensor& k, const Tensor& v, ModuleState& m, std::size_t l,
                               bool attend) const;

  std::optional<std::size_t> context_;
  std::string name_;
  std::shared_ptr<const RotaryEmbedding> rope_;
  Linear in_proj_, out_proj_;
  std::size_t embed_dim_ = 0, num_heads_ = 1, head_dim_ = 0;
};

}  // namespace murrel
