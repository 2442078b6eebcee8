/*
 * Turns each row of scores into weights that sum to 1, in place for raw rows and on a copy for a
 * tensor.
 */
#include "tensor/softmax.hpp"

#include <cmath>
#include <limits>

namespace murrel {

void softmax_rows(float* data, std::size_t rows, std::size_t cols) {
  for (std::size_t r = 0; r < rows; ++r) {
    float* row = data + r * cols;
    float mx = -std::numeric_limits<float>::infinity();
    for (std::size_t j = 0; j < cols; ++j) mx = row[j] > mx ? row[j] : mx;
    float sum = 0;
    for (std::size_t j = 0; j < cols; ++j) {
      // Subtracting the maximum keeps exponents at or below 0, so exp cannot overflow: 1000 and
      // 999 become 1 and about 0.37.
      row[j] = std::exp(row[j] - mx);
      sum += row[j];
    }
    float inv = 1.0f / sum;
    for (std::size_t j = 0; j < cols; ++j) row[j] *= inv;
  }
}

Tensor softmax_last(const Tensor& x) {
  Tensor y = x.copy();
  if (x.rank() == 0 || x.shape().back() == 0) return y;
  std::size_t c = x.shape().back();
  softmax_rows(y.data(), x.numel() / c, c);
  return y;
}

}  // namespace murrel
