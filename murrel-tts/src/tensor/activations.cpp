#include "tensor/activations.hpp"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "tensor/elementwise.hpp"

namespace murrel {

namespace {
// eˣ for x ≤ 0 without a library call, so the loops vectorise: 2ⁿ × e^r with
// |r| ≤ ln 2 / 2 and a degree-6 polynomial (relative error about 2e-7).
inline float exp_nonpositive(float x) {
  x = x < -87.0f ? -87.0f : x;
  float n = __builtin_roundf(x * 1.44269504f);
  float r = x - n * 0.693145752f - n * 1.42860677e-6f;
  float p = 1.0f + r * (1.0f + r * (0.5f + r * (0.166666672f + r * (0.0416666679f + r * (0.00833333377f + r * 0.00138888892f)))));
  std::int32_t bits = (std::int32_t(n) + 127) << 23;
  float scale;
  std::memcpy(&scale, &bits, 4);
  return p * scale;
}
}  // namespace

Tensor elu(const Tensor& x, float alpha) {
  Tensor y = Tensor::empty(x.shape());
  const float* px = x.data();
  float* py = y.data();
  parallel_range(x.numel(), [&](std::size_t s, std::size_t e) {
    for (std::size_t i = s; i < e; ++i) {
      float v = px[i];
      float e = exp_nonpositive(v < 0.0f ? v : 0.0f) - 1.0f;
      py[i] = v > 0.0f ? v : alpha * e;
    }
  });
  return y;
}

Tensor silu(const Tensor& x) {
  Tensor y = Tensor::empty(x.shape());
  const float* px = x.data();
  float* py = y.data();
  parallel_range(x.numel(), [&](std::size_t s, std::size_t e) {
    for (std::size_t i = s; i < e; ++i) py[i] = px[i] / (1.0f + std::exp(-px[i]));
  });
  return y;
}

Tensor gelu_tanh(const Tensor& x) {
  Tensor y = Tensor::empty(x.shape());
  const float* px = x.data();
  float* py = y.data();
  const float k = std::sqrt(2.0f / float(M_PI));
  parallel_range(x.numel(), [&](std::size_t s, std::size_t e) {
    for (std::size_t i = s; i < e; ++i) {
      float v = px[i];
      py[i] = 0.5f * v * (1.0f + std::tanh(k * (v + 0.044715f * v * v * v)));
    }
  });
  return y;
}

}  // namespace murrel
