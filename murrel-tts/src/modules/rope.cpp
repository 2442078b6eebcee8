/*
 * Rotates pairs of query and key features by angles that grow with their position, so that their
 * dot products depend on relative position. The constructor fixes the inverse frequencies once;
 * forward builds a cosine and sine table for the positions of the call and applies it to every
 * batch entry and head. The object does not change after construction, so one instance can serve
 * many layers.
 */
#include "modules/rope.hpp"

#include <cmath>
#include <vector>

namespace murrel {

RotaryEmbedding::RotaryEmbedding(std::size_t head_dim, float max_period) : head_dim_(head_dim) {
  std::size_t half = head_dim / 2;
  inv_freq_ = Tensor::empty({half});
  // With head_dim 4 and max_period 10000, c is about −4.605, which gives the frequencies 1 and
  // 0.01.
  float c = -2.0f * std::log(max_period) / float(head_dim);
  for (std::size_t i = 0; i < half; ++i) inv_freq_.data()[i] = std::exp(float(i) * c);
}

namespace {
// cos and sin of position × inverse frequency, [T, D / 2] each.
struct Angles {
  std::vector<float> cs, sn;
};

Angles angles_for(const Tensor& inv_freq, std::size_t t, std::size_t offset) {
  const std::size_t half = inv_freq.numel();
  Angles a{std::vector<float>(t * half), std::vector<float>(t * half)};
  for (std::size_t ti = 0; ti < t; ++ti) {
    float pos = float(ti) + float(offset);
    if (t == 1) pos = float(offset);
    for (std::size_t i = 0; i < half; ++i) {
      float v = pos * inv_freq.data()[i];
      a.cs[ti * half + i] = std::cos(v);
      a.sn[ti * half + i] = std::sin(v);
    }
  }
  return a;
}

// x [B, T, H, D] rotated pair by pair with the angles of its positions.
Tensor rotate(const Tensor& x, const Angles& a) {
  std::size_t b = x.dim(0), t = x.dim(1), h = x.dim(2), d = x.dim(3), half = d / 2;
  Tensor y = Tensor::empty(x.shape());
  for (std::size_t bi = 0; bi < b; ++bi)
    for (std::size_t ti = 0; ti < t; ++ti)
      for (std::size_t hi = 0; hi < h; ++hi) {
        // Start of one head's D floats at one frame. The angle row depends on ti alone, so batch
        // entries and heads share it.
        std::size_t base = ((bi * t + ti) * h + hi) * d;
        const float* in = x.data() + base;
        float* out = y.data() + base;
        const float* cs = a.cs.data() + ti * half;
        const float* sn = a.sn.data() + ti * half;
        for (std::size_t i = 0; i < half; ++i) {
          // Both inputs are read before either output is written. The pair (1, 0) becomes (c, s),
          // and the length of the pair is kept.
          float r = in[2 * i], m = in[2 * i + 1], c = cs[i], s = sn[i];
          out[2 * i] = r * c - m * s;
          out[2 * i + 1] = r * s + m * c;
        }
      }
  return y;
}
}  // namespace

Result<std::pair<Tensor, Tensor>> RotaryEmbedding::forward(const Tensor& q, const Tensor& k, std::size_t offset) const {
  // An odd head_dim_ is refused because its last feature would have no partner.
  for (const Tensor* x : {&q, &k})
    if (x->rank() != 4 || x->dim(3) != head_dim_ || head_dim_ % 2)
      return fail("rotary embedding: expected [B, T, H, " + std::to_string(head_dim_) + "], got " +
                  shape_text(x->shape()));
  // Queries and keys of one call stand at the same positions: one table for both.
  const Angles a = angles_for(inv_freq_, q.dim(1), offset);
  if (k.dim(1) == q.dim(1)) return std::make_pair(rotate(q, a), rotate(k, a));
  // Keys of another length get their own table, which starts at the same offset as the queries'.
  return std::make_pair(rotate(q, a), rotate(k, angles_for(inv_freq_, k.dim(1), offset)));
}

}  // namespace murrel
