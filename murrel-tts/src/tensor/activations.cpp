#include "tensor/activations.hpp"

#include <bit>
#include <cmath>
#include <cstdint>

#include "tensor/elementwise.hpp"

namespace murrel {

namespace {
// eˣ with nothing but multiplies, adds, a compare and integer bit work, so
// the loops below vectorise on the baseline x86-64 instruction set (SSE2
// has no rounding instruction, and a library call per element stops the
// vectoriser): eˣ = 2ⁿ × eʳ with n = round(x / ln 2), |r| ≤ ln 2 / 2, and a
// degree-6 polynomial for eʳ (relative error about 2e-7). x is clamped to
// [−87, 88], where 2ⁿ stays a normal float; below that the result is
// e⁻⁸⁷ ≈ 1.6e-38 instead of a smaller number, which no caller can tell from 0.
inline float fast_exp(float x) {
  x = x < -87.0f ? -87.0f : x;
  x = x > 88.0f ? 88.0f : x;
  // Adding and taking away 1.5 × 2²³ rounds to the nearest integer.
  constexpr float kRound = 12582912.0f;
  float n = (x * 1.44269504f + kRound) - kRound;
  float r = x - n * 0.693145752f - n * 1.42860677e-6f;
  float p = 1.0f + r * (1.0f + r * (0.5f + r * (0.166666672f + r * (0.0416666679f + r * (0.00833333377f + r * 0.00138888892f)))));
  return p * std::bit_cast<float>((std::int32_t(n) + 127) << 23);
}


// The loops over a span, built twice: for the baseline and for processors
// with AVX2 and FMA, the one for the running processor chosen when the
// program loads.
#define MURREL_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))

MURREL_CLONES void elu_span(const float* x, float* y, std::size_t n, float alpha) {
  for (std::size_t i = 0; i < n; ++i) {
    float v = x[i];
    float neg = alpha * (fast_exp(v < 0.0f ? v : 0.0f) - 1.0f);
    y[i] = v > 0.0f ? v : neg;
  }
}

MURREL_CLONES void silu_span(const float* x, float* y, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) y[i] = x[i] / (1.0f + fast_exp(-x[i]));
}

// 0.5 (1 + tanh(u)) is the logistic function of 2u: v / (1 + e^(−2u)).
MURREL_CLONES void gelu_tanh_span(const float* x, float* y, std::size_t n) {
  const float k2 = 2.0f * 0.797884561f;  // 2 √(2/π)
  for (std::size_t i = 0; i < n; ++i) {
    float v = x[i];
    y[i] = v / (1.0f + fast_exp(-k2 * (v + 0.044715f * v * v * v)));
  }
}

template <class Span>
Tensor map(const Tensor& x, Span span) {
  Tensor y = Tensor::empty(x.shape());
  const float* px = x.data();
  float* py = y.data();
  parallel_range(x.numel(), [&](std::size_t s, std::size_t e) { span(px + s, py + s, e - s); });
  return y;
}
}  // namespace

Tensor elu(const Tensor& x, float alpha) {
  return map(x, [alpha](const float* a, float* b, std::size_t n) { elu_span(a, b, n, alpha); });
}

Tensor silu(const Tensor& x) { return map(x, silu_span); }

Tensor gelu_tanh(const Tensor& x) { return map(x, gelu_tanh_span); }

}  // namespace murrel
