#pragma once
// Softmax over the last axis: exp(s − max) / Σ exp(s − max). Entries of −∞
// contribute 0.
#include "tensor/tensor.hpp"

namespace murrel {

void softmax_rows(float* data, std::size_t rows, std::size_t cols);
Tensor softmax_last(const Tensor& x);

}  // namespace murrel
