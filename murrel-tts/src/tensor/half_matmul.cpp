#include "tensor/half_matmul.hpp"

#include <immintrin.h>

#include <algorithm>
#include <bit>

#include <cblas.h>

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

// Processors with AVX2, FMA and F16C: products read the stored 16-bit values
// and widen them in registers, four weight rows at a time so each chunk of
// the input is loaded once for four rows and eight sums run side by side
// (one sum chain alone waits on the multiply-add's latency).
#if defined(__x86_64__)
#define MURREL_HALF_FAST 1
#define MURREL_FAST_TARGET __attribute__((target("avx2,fma,f16c")))

enum class Src { F16, BF16, F32 };

template <Src S>
MURREL_FAST_TARGET inline __m256 load8(const void* p, std::size_t i) {
  if constexpr (S == Src::F32) {
    return _mm256_loadu_ps(static_cast<const float*>(p) + i);
  } else {
    const __m128i h = _mm_loadu_si128(reinterpret_cast<const __m128i*>(static_cast<const std::uint16_t*>(p) + i));
    if constexpr (S == Src::F16) return _mm256_cvtph_ps(h);
    else return _mm256_castsi256_ps(_mm256_slli_epi32(_mm256_cvtepu16_epi32(h), 16));
  }
}

template <Src S>
inline float load1(const void* p, std::size_t i) {
  if constexpr (S == Src::F32) return static_cast<const float*>(p)[i];
  else if constexpr (S == Src::F16) return f16_bits_to_float(static_cast<const std::uint16_t*>(p)[i]);
  else return std::bit_cast<float>(std::uint32_t(static_cast<const std::uint16_t*>(p)[i]) << 16);
}

template <Src S>
inline const void* row_at(const void* base, std::size_t row, std::size_t in) {
  if constexpr (S == Src::F32) return static_cast<const float*>(base) + row * in;
  else return static_cast<const std::uint16_t*>(base) + row * in;
}

MURREL_FAST_TARGET inline float hsum(__m256 v) {
  __m128 s = _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
  s = _mm_add_ps(s, _mm_movehl_ps(s, s));
  s = _mm_add_ss(s, _mm_movehdup_ps(s));
  return _mm_cvtss_f32(s);
}

// y[o] = row o of w · x for o in [o0, o1); w holds rows of `in` values.
template <Src S>
MURREL_FAST_TARGET void rows_dot_fast(const void* w, std::size_t in, std::size_t o0, std::size_t o1, const float* x,
                                      float* y) {
  std::size_t o = o0;
  for (; o + 4 <= o1; o += 4) {
    const void* r[4] = {row_at<S>(w, o, in), row_at<S>(w, o + 1, in), row_at<S>(w, o + 2, in),
                        row_at<S>(w, o + 3, in)};
    __m256 a0 = _mm256_setzero_ps(), a1 = a0, a2 = a0, a3 = a0, b0 = a0, b1 = a0, b2 = a0, b3 = a0;
    std::size_t i = 0;
    for (; i + 16 <= in; i += 16) {
      if constexpr (S != Src::F32) {
        // The next four rows, a stretch ahead: the stream prefetcher only
        // learns a row after its first misses, and a row is short.
        if ((i & 31) == 0 && o + 8 <= o1)
          for (std::size_t k = 0; k < 4; ++k)
            _mm_prefetch(static_cast<const char*>(row_at<S>(w, o + 4 + k, in)) + 2 * i, _MM_HINT_T0);
      }
      const __m256 x0 = _mm256_loadu_ps(x + i), x1 = _mm256_loadu_ps(x + i + 8);
      a0 = _mm256_fmadd_ps(load8<S>(r[0], i), x0, a0);
      a1 = _mm256_fmadd_ps(load8<S>(r[1], i), x0, a1);
      a2 = _mm256_fmadd_ps(load8<S>(r[2], i), x0, a2);
      a3 = _mm256_fmadd_ps(load8<S>(r[3], i), x0, a3);
      b0 = _mm256_fmadd_ps(load8<S>(r[0], i + 8), x1, b0);
      b1 = _mm256_fmadd_ps(load8<S>(r[1], i + 8), x1, b1);
      b2 = _mm256_fmadd_ps(load8<S>(r[2], i + 8), x1, b2);
      b3 = _mm256_fmadd_ps(load8<S>(r[3], i + 8), x1, b3);
    }
    for (; i + 8 <= in; i += 8) {
      const __m256 x0 = _mm256_loadu_ps(x + i);
      a0 = _mm256_fmadd_ps(load8<S>(r[0], i), x0, a0);
      a1 = _mm256_fmadd_ps(load8<S>(r[1], i), x0, a1);
      a2 = _mm256_fmadd_ps(load8<S>(r[2], i), x0, a2);
      a3 = _mm256_fmadd_ps(load8<S>(r[3], i), x0, a3);
    }
    float s[4] = {hsum(_mm256_add_ps(a0, b0)), hsum(_mm256_add_ps(a1, b1)), hsum(_mm256_add_ps(a2, b2)),
                  hsum(_mm256_add_ps(a3, b3))};
    for (; i < in; ++i)
      for (std::size_t k = 0; k < 4; ++k) s[k] += load1<S>(r[k], i) * x[i];
    for (std::size_t k = 0; k < 4; ++k) y[o + k] = s[k];
  }
  for (; o < o1; ++o) {
    const void* r = row_at<S>(w, o, in);
    __m256 a = _mm256_setzero_ps(), b = a;
    std::size_t i = 0;
    for (; i + 16 <= in; i += 16) {
      a = _mm256_fmadd_ps(load8<S>(r, i), _mm256_loadu_ps(x + i), a);
      b = _mm256_fmadd_ps(load8<S>(r, i + 8), _mm256_loadu_ps(x + i + 8), b);
    }
    for (; i + 8 <= in; i += 8) a = _mm256_fmadd_ps(load8<S>(r, i), _mm256_loadu_ps(x + i), a);
    float s = hsum(_mm256_add_ps(a, b));
    for (; i < in; ++i) s += load1<S>(r, i) * x[i];
    y[o] = s;
  }
}

bool fast_kernels() {
  static const bool ok = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") &&
                         __builtin_cpu_supports("f16c");
  return ok;
}

// Processors with AVX-512: products of a few input rows (a segment's text)
// widen the stored values in registers and meet eight weight rows with up to
// three input rows at once, 24 sums side by side, so the weights are read
// once per pass instead of being widened into a buffer and then packed again
// by BLAS. Every output is one sixteen-lane sum over the columns, reduced the
// same way, then the remaining columns in order: the grouping of rows never
// changes a result.
#define MURREL_WIDE_TARGET __attribute__((target("avx512f")))

// The zero-masked forms with every lane set are the plain instructions; the
// plain intrinsics start from an undefined register that GCC 12 warns about.
constexpr __mmask16 kAll = 0xFFFF;

template <Src S>
MURREL_WIDE_TARGET inline __m512 load16(const void* p, std::size_t i) {
  static_assert(S != Src::F32, "for stored 16-bit values only");
  const __m256i h = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(static_cast<const std::uint16_t*>(p) + i));
  if constexpr (S == Src::F16) return _mm512_maskz_cvtph_ps(kAll, h);
  else return _mm512_castsi512_ps(_mm512_maskz_slli_epi32(kAll, _mm512_maskz_cvtepu16_epi32(kAll, h), 16));
}

constexpr std::size_t kWideRows = 8, kWideInputs = 3;

// The lane sums of four vectors at once, in lanes 0, 4, 8 and 12, each added
// pairwise in one fixed order (lane i with i + 8, then i + 4, i + 2, i + 1)
// whichever vectors it is reduced beside.
template <int Lo, int Hi>
MURREL_WIDE_TARGET inline __m512 add_picked(__m512 p, __m512 q) {
  return _mm512_add_ps(_mm512_maskz_shuffle_f32x4(kAll, p, q, Lo), _mm512_maskz_shuffle_f32x4(kAll, p, q, Hi));
}

MURREL_WIDE_TARGET inline __m512 lane_sums4(__m512 a, __m512 b, __m512 c, __m512 d) {
  const __m512 ab = add_picked<0x44, 0xEE>(a, b), cd = add_picked<0x44, 0xEE>(c, d);
  const __m512 v = add_picked<0x88, 0xDD>(ab, cd);
  const __m512 w = _mm512_add_ps(v, _mm512_maskz_permute_ps(kAll, v, 0x4E));
  return _mm512_add_ps(w, _mm512_maskz_permute_ps(kAll, w, 0xB1));
}

// y[r + j][o + k] for k < WR, j < XR; x and y hold rows of `in` and `out` values.
template <Src S, std::size_t WR, std::size_t XR>
MURREL_WIDE_TARGET void wide_block(const void* w, std::size_t in, std::size_t out, std::size_t o, const float* x,
                                   std::size_t r, float* y) {
  const void* wr[WR];
  for (std::size_t k = 0; k < WR; ++k) wr[k] = row_at<S>(w, o + k, in);
  const float* xr[XR];
  for (std::size_t j = 0; j < XR; ++j) xr[j] = x + (r + j) * in;
  __m512 acc[WR][XR];
  for (std::size_t k = 0; k < WR; ++k)
    for (std::size_t j = 0; j < XR; ++j) acc[k][j] = _mm512_setzero_ps();
  std::size_t i = 0;
  for (; i + 16 <= in; i += 16) {
    __m512 wv[WR];
    for (std::size_t k = 0; k < WR; ++k) wv[k] = load16<S>(wr[k], i);
    for (std::size_t j = 0; j < XR; ++j) {
      const __m512 xv = _mm512_loadu_ps(xr[j] + i);
      for (std::size_t k = 0; k < WR; ++k) acc[k][j] = _mm512_fmadd_ps(wv[k], xv, acc[k][j]);
    }
  }
  for (std::size_t j = 0; j < XR; ++j) {
    static_assert(WR == 1 || WR % 4 == 0);
    alignas(64) float sums[WR < 4 ? 16 : 4 * WR];
    if constexpr (WR == 1) {
      _mm512_store_ps(sums, lane_sums4(acc[0][j], acc[0][j], acc[0][j], acc[0][j]));
    } else {
      for (std::size_t k = 0; k < WR; k += 4)
        _mm512_store_ps(sums + 4 * k, lane_sums4(acc[k][j], acc[k + 1][j], acc[k + 2][j], acc[k + 3][j]));
    }
    for (std::size_t k = 0; k < WR; ++k) {
      float s = sums[4 * k];
      for (std::size_t t = i; t < in; ++t) s += load1<S>(wr[k], t) * xr[j][t];
      y[(r + j) * out + o + k] = s;
    }
  }
}

// All input rows from r on, up to r1, against weight rows [o, o + WR).
template <Src S, std::size_t WR>
MURREL_WIDE_TARGET void wide_inputs(const void* w, std::size_t in, std::size_t out, std::size_t o, const float* x,
                                    std::size_t r, std::size_t r1, float* y) {
  for (; r + kWideInputs <= r1; r += kWideInputs) wide_block<S, WR, kWideInputs>(w, in, out, o, x, r, y);
  switch (r1 - r) {
    case 2: wide_block<S, WR, 2>(w, in, out, o, x, r, y); break;
    case 1: wide_block<S, WR, 1>(w, in, out, o, x, r, y); break;
    default: break;
  }
}

// Up to this many input rows (a segment's text is at most 50 tokens); more,
// as the codec's 128 positions of a batch, multiply faster by BLAS over
// widened blocks.
constexpr std::size_t kWideMaxRows = 64;

// Floats of input rows met by one pass over the weights: they stay in the
// second-level cache while every group of weight rows reads them.
constexpr std::size_t kWideInputFloats = 1u << 17;

// Rows [o0, o1) of y [n, out] = x × wᵀ.
template <Src S>
MURREL_WIDE_TARGET void wide_rows(const void* w, std::size_t in, std::size_t out, std::size_t n, const float* x,
                                  float* y, std::size_t o0, std::size_t o1) {
  const std::size_t pass = std::max(kWideInputs, kWideInputFloats / std::max<std::size_t>(in, 1) / kWideInputs *
                                                     kWideInputs);
  for (std::size_t r0 = 0; r0 < n; r0 += pass) {
    const std::size_t r1 = std::min(n, r0 + pass);
    std::size_t o = o0;
    for (; o + kWideRows <= o1; o += kWideRows) wide_inputs<S, kWideRows>(w, in, out, o, x, r0, r1, y);
    for (; o + 4 <= o1; o += 4) wide_inputs<S, 4>(w, in, out, o, x, r0, r1, y);
    for (; o < o1; ++o) wide_inputs<S, 1>(w, in, out, o, x, r0, r1, y);
  }
}

bool wide_kernels() {
  static const bool ok = __builtin_cpu_supports("avx512f");
  return ok;
}
#else
bool fast_kernels() { return false; }
bool wide_kernels() { return false; }
#endif

// Rows [o0, o1) of y [n, out] = x × wᵀ for n of at most kFewRows: the
// weight rows are widened once, four at a time, into a buffer that stays in
// cache and met by every input row; one input row reads the stored values
// directly.
void few_rows(const HalfMatrix& w, std::size_t n, const float* x, float* y, std::size_t o0, std::size_t o1,
              bool fast) {
  const std::size_t out = w.rows, in = w.cols;
  (void)fast;  // only processors with the fast kernels read it
#ifdef MURREL_HALF_FAST
  if (fast && n == 1) {
    if (w.kind == HalfKind::F16) rows_dot_fast<Src::F16>(w.data.data(), in, o0, o1, x, y);
    else rows_dot_fast<Src::BF16>(w.data.data(), in, o0, o1, x, y);
    return;
  }
#endif
  constexpr std::size_t kGroup = 4;
  float* rows = leaf_scratch(kGroup * in);
  for (std::size_t g = o0; g < o1; g += kGroup) {
    const std::size_t m = std::min(kGroup, o1 - g);
    widen_half(w.kind, w.data.data() + g * in, rows, m * in);
    for (std::size_t r = 0; r < n; ++r) {
#ifdef MURREL_HALF_FAST
      if (fast) {
        rows_dot_fast<Src::F32>(rows, in, 0, m, x + r * in, y + r * out + g);
        continue;
      }
#endif
      for (std::size_t k = 0; k < m; ++k) y[r * out + g + k] = dot(rows + k * in, x + r * in, in);
    }
  }
}

// Up to this many input rows, products go row by row as above; more go to
// float matrix products over blocks of widened weight rows.
constexpr std::size_t kFewRows = 16;
// Floats of widened weights per block of a many-row product: small enough
// to stay in the second-level cache while the product reads it.
constexpr std::size_t kBlockFloats = 1u << 17;

}  // namespace

void widen_half(HalfKind kind, const std::uint16_t* src, float* dst, std::size_t n) {
  if (kind == HalfKind::F16) widen_f16(src, dst, n);
  else widen_bf16(src, dst, n);
}

void half_linear(const HalfMatrix& w, std::size_t n, const float* x, float* y, HalfPath path) {
  const std::size_t out = w.rows, in = w.cols;
  if (n == 0 || out == 0) return;
  auto& pool = compute_pool();
#ifdef MURREL_HALF_FAST
  if (path == HalfPath::Best && n > 1 && n <= kWideMaxRows && wide_kernels()) {
    const std::size_t grain = std::max<std::size_t>(1, kMinBlockWork / std::max<std::size_t>(in * n, 1) / kWideRows);
    const std::size_t groups = (out + kWideRows - 1) / kWideRows;
    pool.parallel_for(groups, grain, [&](std::size_t g0, std::size_t g1) {
      const std::size_t o0 = g0 * kWideRows, o1 = std::min(out, g1 * kWideRows);
      if (w.kind == HalfKind::F16) wide_rows<Src::F16>(w.data.data(), in, out, n, x, y, o0, o1);
      else wide_rows<Src::BF16>(w.data.data(), in, out, n, x, y, o0, o1);
    });
    return;
  }
#endif
  if (n > kFewRows) {
    // Blocks of weight rows widened into a buffer of their own and
    // multiplied there: no widened copy of the whole matrix is made.
    const std::size_t block = std::max<std::size_t>(16, kBlockFloats / std::max<std::size_t>(in, 1) / 16 * 16);
    const std::size_t blocks = (out + block - 1) / block;
    pool.parallel_for(blocks, 1, [&](std::size_t b0, std::size_t b1) {
      float* buf = leaf_scratch(std::min(block, out) * in);
      for (std::size_t b = b0; b < b1; ++b) {
        const std::size_t r0 = b * block, m = std::min(block, out - r0);
        widen_half(w.kind, w.data.data() + r0 * in, buf, m * in);
        if (in == 0) {
          for (std::size_t r = 0; r < n; ++r) std::fill_n(y + r * out + r0, m, 0.0f);
          continue;
        }
        cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, int(n), int(m), int(in), 1.0f, x, int(in), buf,
                    int(in), 0.0f, y + r0, int(out));
      }
    });
    return;
  }
  const bool fast = path == HalfPath::Best && fast_kernels();
  // Whole groups of four rows per block, so only the last block has a
  // group that is not full.
  const std::size_t grain = std::max<std::size_t>(1, kMinBlockWork / std::max<std::size_t>(in * n, 1) / 4);
  const std::size_t groups = (out + 3) / 4;
  pool.parallel_for(groups, grain, [&](std::size_t g0, std::size_t g1) {
    few_rows(w, n, x, y, g0 * 4, std::min(out, g1 * 4), fast);
  });
}

}  // namespace murrel
