#pragma once
// Element-wise arithmetic in plain loops, split over the model's pool when
// the tensor is large.
#include <cstddef>
#include <functional>

#include "tensor/tensor.hpp"

namespace murrel {

// Calls fn(begin, end) over [0, n) in blocks on the pool.
void parallel_range(std::size_t n, const std::function<void(std::size_t, std::size_t)>& fn);

// a + b and a × b for tensors of one shape.
Result<Tensor> add(const Tensor& a, const Tensor& b);
Result<Tensor> mul(const Tensor& a, const Tensor& b);
// a += b in place (one shape).
Status add_inplace(Tensor& a, const Tensor& b);
// x × s for every element.
Tensor scale(const Tensor& x, float s);
// x with v [C] added along the last axis (v broadcast over the other axes).
Result<Tensor> add_last(const Tensor& x, const Tensor& v);
// x with every element multiplied by v [C] along the last axis.
Result<Tensor> mul_last(const Tensor& x, const Tensor& v);
// x [B, C, T] with v [C] added per channel.
Result<Tensor> add_channel(const Tensor& x, const Tensor& v);

}  // namespace murrel
