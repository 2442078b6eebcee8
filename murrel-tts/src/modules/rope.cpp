#include "modules/rope.hpp"

#include <cmath>
#include <vector>

namespace murrel {

RotaryEmbedding::RotaryEmbedding(std::size_t head_dim, float max_period) : head_dim_(head_dim) {
  std::size_t half = head_dim / 2;
  inv_freq_ = Tensor::empty({half});
  float c = -2.0f * std::log(max_period) / float(head_dim);
  for (std::size_t i = 0; i < half; ++i) inv_freq_.data()[i] = std::exp(float(i) * c);
}

Result<Tensor> RotaryEmbedding::rotate(const Tensor& x, std::size_t offset) const {
  if (x.rank() != 4 || x.dim(3) != head_dim_ || head_dim_ % 2)
    return fail("rotary embedding: expected [B, T, H, " + std::to_string(head_dim_) + "], got " +
                shape_text(x.shape()));
  std::size_t b = x.dim(0), t = x.dim(1), h = x.dim(2), half = head_dim_ / 2;
  std::vector<float> cs(t * half), sn(t * half);
  for (std::size_t ti = 0; ti < t; ++ti) {
    float pos = float(ti) + float(offset);
    if (t == 1) pos = float(offset);
    for (std::size_t i = 0; i < half; ++i) {
      float a = pos * inv_freq_.data()[i];
      cs[ti * half + i] = std::cos(a);
      sn[ti * half + i] = std::sin(a);
    }
  }
  Tensor y = Tensor::empty(x.shape());
  for (std::size_t bi = 0; bi < b; ++bi)
    for (std::size_t ti = 0; ti < t; ++ti)
      for (std::size_t hi = 0; hi < h; ++hi) {
        std::size_t base = ((bi * t + ti) * h + hi) * head_dim_;
        const float* in = x.data() + base;
        float* out = y.data() + base;
        for (std::size_t i = 0; i < half; ++i) {
          float r = in[2 * i], m = in[2 * i + 1], c = cs[ti * half + i], s = sn[ti * half + i];
          out[2 * i] = r * c - m * s;
          out[2 * i + 1] = r * s + m * c;
        }
      }
  return y;
}

Result<std::pair<Tensor, Tensor>> RotaryEmbedding::forward(const Tensor& q, const Tensor& k, std::size_t offset) const {
  MTRY_ASSIGN(Tensor qr, rotate(q, offset));
  MTRY_ASSIGN(Tensor kr, rotate(k, offset));
  return std::make_pair(std::move(qr), std::move(kr));
}

}  // namespace murrel
