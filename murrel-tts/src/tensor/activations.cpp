#include "tensor/activations.hpp"

#include <cmath>

#include "tensor/elementwise.hpp"

namespace murrel {

Tensor elu(const Tensor& x, float alpha) {
  Tensor y = Tensor::empty(x.shape());
  const float* px = x.data();
  float* py = y.data();
  parallel_range(x.numel(), [&](std::size_t s, std::size_t e) {
    for (std::size_t i = s; i < e; ++i) {
      float v = px[i];
      py[i] = v > 0.0f ? v : alpha * std::expm1(v);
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
