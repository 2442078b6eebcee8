#pragma once
// Matrix products over OpenBLAS, split into row blocks on the model's pool.
#include <cstddef>

#include "tensor/tensor.hpp"

namespace murrel {

// C = op(A) × op(B) + beta × C, row-major; op transposes when the flag is set.
// A is M × K after op, B is K × N after op.
void gemm(bool trans_a, bool trans_b, std::size_t m, std::size_t n, std::size_t k, const float* a,
          std::size_t lda, const float* b, std::size_t ldb, float beta, float* c, std::size_t ldc);

// y = A x (+ y when accumulate), A of m × k row-major.
void gemv(std::size_t m, std::size_t k, const float* a, const float* x, float* y,
          bool accumulate = false);

// [M, K] × [K, N] → [M, N].
Result<Tensor> matmul(const Tensor& a, const Tensor& b);

// x [..., in] × weightᵀ (+ bias) → [..., out]; weight is [out, in], bias [out]
// or undefined.
Result<Tensor> linear(const Tensor& x, const Tensor& weight, const Tensor& bias = {});

}  // namespace murrel
