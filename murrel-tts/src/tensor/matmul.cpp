/*
 * Matrix products on raw float buffers, with shape-checked tensor wrappers on top. matmul passes
 * its operands to gemm, while linear flattens the leading axes of its input into rows and picks
 * gemv for a single row or gemm for several. Both kernels deal with empty dimensions first, then
 * hand BLAS calls to the compute pool, where each block writes its own part of the output and so
 * needs no locking.
 */
#include "tensor/matmul.hpp"

#include <algorithm>

#include <cblas.h>

#include "tensor/thread_pool.hpp"

namespace murrel {

void gemm(bool trans_a, bool trans_b, std::size_t m, std::size_t n, std::size_t k, const float* a,
          std::size_t lda, const float* b, std::size_t ldb, float beta, float* c, std::size_t ldc) {
  if (m == 0 || n == 0) return;
  // With no inner dimension the product is zero, so only beta × C remains. A beta of 0 writes
  // plain zeros instead of multiplying, so NaN or unset values in C cannot survive.
  if (k == 0) {
    for (std::size_t i = 0; i < m; ++i)
      for (std::size_t j = 0; j < n; ++j) c[i * ldc + j] = beta == 0.0f ? 0.0f : beta * c[i * ldc + j];
    return;
  }
  auto ta = trans_a ? CblasTrans : CblasNoTrans;
  auto tb = trans_b ? CblasTrans : CblasNoTrans;
  auto& pool = compute_pool();
  std::size_t work = m * n * k;
  // Split (or not) by the work alone, so one processor gives the same bits as eight.
  if (work < 2 * kMinBlockWork) {
    cblas_sgemm(CblasRowMajor, ta, tb, int(m), int(n), int(k), 1.0f, a, int(lda), b, int(ldb), beta, c,
                int(ldc));
    return;
  }
  // Split along the longer output side so every block stays a healthy GEMM.
  if (m >= n) {
    // The divisor cannot be zero, because m, n and k equal to 0 have all returned above. The grain
    // is the number of output rows that make up about kMinBlockWork multiplications.
    std::size_t grain = std::max<std::size_t>(1, kMinBlockWork / (n * k));
    pool.parallel_for(m, grain, [&](std::size_t r0, std::size_t r1) {
      // Row r0 of op(A) is column r0 of the stored matrix when transposed, hence a step of r0
      // floats instead of r0 × lda. The leading dimension stays the same either way.
      const float* ab = trans_a ? a + r0 : a + r0 * lda;
      cblas_sgemm(CblasRowMajor, ta, tb, int(r1 - r0), int(n), int(k), 1.0f, ab, int(lda), b, int(ldb),
                  beta, c + r0 * ldc, int(ldc));
    });
  } else {
    std::size_t grain = std::max<std::size_t>(1, kMinBlockWork / (m * k));
    pool.parallel_for(n, grain, [&](std::size_t c0, std::size_t c1) {
      const float* bb = trans_b ? b + c0 * ldb : b + c0;
      cblas_sgemm(CblasRowMajor, ta, tb, int(m), int(c1 - c0), int(k), 1.0f, a, int(lda), bb, int(ldb),
                  beta, c + c0, int(ldc));
    });
  }
}

void gemv(std::size_t m, std::size_t k, const float* a, const float* x, float* y, bool accumulate) {
  if (m == 0) return;
  float beta = accumulate ? 1.0f : 0.0f;
  auto& pool = compute_pool();
  if (k == 0) {
    if (!accumulate) std::fill_n(y, m, 0.0f);
    return;
  }
  // Rows in multiples of 16 keep each block's output aligned to cache lines.
  std::size_t grain = std::max<std::size_t>(16, (kMinBlockWork / k + 15) / 16 * 16);
  // The pool counts groups of 16 rows, so the grain is divided by 16 too. With m = 40 there are 3
  // groups, and the last is cut to rows 32 to 39.
  pool.parallel_for((m + 15) / 16, grain / 16, [&](std::size_t b0, std::size_t b1) {
    std::size_t r0 = b0 * 16, r1 = std::min(m, b1 * 16);
    cblas_sgemv(CblasRowMajor, CblasNoTrans, int(r1 - r0), int(k), 1.0f, a + r0 * k, int(k), x, 1, beta,
                y + r0, 1);
  });
}

Result<Tensor> matmul(const Tensor& a, const Tensor& b) {
  if (a.rank() != 2 || b.rank() != 2 || a.dim(1) != b.dim(0))
    return fail("shape mismatch in matmul, lhs: " + shape_text(a.shape()) + ", rhs: " + shape_text(b.shape()));
  std::size_t m = a.dim(0), k = a.dim(1), n = b.dim(1);
  Tensor c = Tensor::empty({m, n});
  // The output's old contents don't matter: beta is 0, so they are overwritten, even when k is 0.
  gemm(false, false, m, n, k, a.data(), k, b.data(), n, 0.0f, c.data(), n);
  return c;
}

Result<Tensor> linear(const Tensor& x, const Tensor& weight, const Tensor& bias) {
  if (weight.rank() != 2 || x.rank() == 0 || x.shape().back() != weight.dim(1))
    return fail("shape mismatch in linear, input: " + shape_text(x.shape()) + ", weight: " +
                shape_text(weight.shape()));
  std::size_t in = weight.dim(1), out = weight.dim(0);
  if (bias.defined() && (bias.rank() != 1 || bias.dim(0) != out))
    return fail("shape mismatch in linear, bias: " + shape_text(bias.shape()) + ", weight: " +
                shape_text(weight.shape()));
  // All axes but the last are treated as rows: x [2, 5, 8] with weight [3, 8] gives 10 rows and an
  // output of [2, 5, 3].
  std::size_t rows = in ? x.numel() / in : 0;
  Shape shape = x.shape();
  shape.back() = out;
  Tensor y = Tensor::empty(shape);
  if (rows == 1) {
    gemv(out, in, weight.data(), x.data(), y.data());
  } else {
    gemm(false, true, rows, out, in, x.data(), in, weight.data(), in, 0.0f, y.data(), out);
  }
  if (bias.defined()) {
    const float* bp = bias.data();
    float* yp = y.data();
    for (std::size_t r = 0; r < rows; ++r)
      for (std::size_t o = 0; o < out; ++o) yp[r * out + o] += bp[o];
  }
  return y;
}

}  // namespace murrel
