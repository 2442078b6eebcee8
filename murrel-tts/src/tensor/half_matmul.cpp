#include "tensor/half_matmul.hpp"

#include <immintrin.h>

#include <algorithm>
#include <bit>

#include "tensor/matmul.hpp"
#include "tensor/tensor.hpp"
#include "tensor/thread_pool.hpp"

namespace murrel {

namespace {

// Built for the baseline and for processors with AVX2 and FMA; the one for
// the running processor is chosen when the program loads.
#define MURREL_HALF_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))

// IEEE half to float with integer and float arithmetic only, so the loop
// vectorises: normal numbers (and infinities and NaNs) by moving the
// exponent and mantissa into place and scaling by 2⁻¹¹², subnormals by
// building 0.5 + m × 2⁻²⁴ and taking 0.5 away; a mask picks one.
inline float f16_bits_to_float(std::uint16_t h) {
  const std::uint32_t w = std::uint32_t(h) << 16;
  const std::uint32_t sign = w & 0x80000000u;
  const std::uint32_t two_w = w + w;
  const float normal = std::bit_cast<float>((two_w >> 4) + (0xE0u << 23)) * 0x1.0p-112f;
  const float subnormal = std::bit_cast<float>((two_w >> 17) | (126u << 23)) - 0.5f;
  const std::uint32_t tiny = 0u - std::uint32_t((two_w >> 27) == 0);
  const std::uint32_t bits =
      (std::bit_cast<std::uint32_t>(subnormal) & tiny) | (std::bit_cast<std::uint32_t>(normal) & ~tiny);
  return std::bit_cast<float>(sign | bits);
}

}  // namespace

void widen_f16_portable(const std::uint16_t* src, float* dst, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) dst[i] = f16_bits_to_float(src[i]);
}

namespace {

// The processor's own conversion, eight at a time.
__attribute__((target("avx,f16c"))) void widen_f16_f16c(const std::uint16_t* src, float* dst, std::size_t n) {
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8)
    _mm256_storeu_ps(dst + i, _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i))));
  widen_f16_portable(src + i, dst + i, n - i);
}

void widen_f16(const std::uint16_t* src, float* dst, std::size_t n) {
  static const bool f16c = __builtin_cpu_supports("f16c") && __builtin_cpu_supports("avx");
  if (f16c) widen_f16_f16c(src, dst, n);
  else widen_f16_portable(src, dst, n);
}

MURREL_HALF_CLONES void widen_bf16(const std::uint16_t* src, float* dst, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) dst[i] = std::bit_cast<float>(std::uint32_t(src[i]) << 16);
}

// Sixteen running sums, so the loop vectorises without reordering a single
// sum's terms behind the compiler's back.
MURREL_HALF_CLONES float dot(const float* a, const float* b, std::size_t n) {
  float acc[16] = {};
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16)
    for (std::size_t j = 0; j < 16; ++j) acc[j] += a[i + j] * b[i + j];
  float tail = 0.0f;
  for (; i < n; ++i) tail += a[i] * b[i];
  float s = tail;
  for (float v : acc) s += v;
  return s;
}

// Up to this many input rows, each weight row is widened once into a
// buffer that stays in the first-level cache and met by every input row;
// more rows go to one float product over the widened matrix.
constexpr std::size_t kFewRows = 16;
// Below this many multiply-adds per block, waking a worker costs more than it saves.
constexpr std::size_t kMinBlockWork = 1u << 17;

}  // namespace

void widen_half(HalfKind kind, const std::uint16_t* src, float* dst, std::size_t n) {
  if (kind == HalfKind::F16) widen_f16(src, dst, n);
  else widen_bf16(src, dst, n);
}

void half_linear(const HalfMatrix& w, std::size_t n, const float* x, float* y) {
  const std::size_t out = w.rows, in = w.cols;
  if (n == 0 || out == 0) return;
  auto& pool = compute_pool();
  if (n > kFewRows) {
    Tensor full = Tensor::empty({out, in});
    pool.parallel_for(out, std::max<std::size_t>(1, kMinBlockWork / std::max<std::size_t>(in, 1)),
                      [&](std::size_t r0, std::size_t r1) {
                        widen_half(w.kind, w.data.data() + r0 * in, full.data() + r0 * in, (r1 - r0) * in);
                      });
    gemm(false, true, n, out, in, x, in, full.data(), in, 0.0f, y, out);
    return;
  }
  const std::size_t grain = std::max<std::size_t>(1, kMinBlockWork / std::max<std::size_t>(in * n, 1));
  pool.parallel_for(out, grain, [&](std::size_t o0, std::size_t o1) {
    std::vector<float> row(in);
    for (std::size_t o = o0; o < o1; ++o) {
      widen_half(w.kind, w.data.data() + o * in, row.data(), in);
      for (std::size_t r = 0; r < n; ++r) y[r * out + o] = dot(row.data(), x + r * in, in);
    }
  });
}

}  // namespace murrel
