#pragma once
// Copies that rearrange a tensor: slicing, joining and reordering axes.
#include <vector>

#include "tensor/tensor.hpp"

namespace murrel {

// Positions start … start + len − 1 of one axis.
Result<Tensor> narrow(const Tensor& x, std::size_t axis, std::size_t start, std::size_t len);
// Joins tensors that agree on every other axis.
Result<Tensor> cat(const std::vector<Tensor>& parts, std::size_t axis);
// Reorders the axes: output axis i is input axis perm[i].
Result<Tensor> permute(const Tensor& x, const std::vector<std::size_t>& perm);
// Swaps two axes.
Result<Tensor> transpose(const Tensor& x, std::size_t a, std::size_t b);

}  // namespace murrel
