/*
 * Allocates, fills, copies and reshapes float tensors. The factories go through empty, which sets
 * count, shape and buffer together; reshape instead returns a second handle on the same buffer.
 */
#include "tensor/tensor.hpp"

#include <algorithm>
#include <cstring>

#include "tensor/buffer_cache.hpp"

namespace murrel {

std::string shape_text(const Shape& s) {
  std::string out = "[";
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (i) out += ", ";
    out += std::to_string(s[i]);
  }
  return out + "]";
}

std::size_t shape_numel(const Shape& s, bool* overflow) {
  std::size_t n = 1;
  bool over = false;
  for (auto d : s) {
    // Tested by division before multiplying, since the product itself would wrap; a zero size must
    // skip the division.
    if (d != 0 && n > SIZE_MAX / d) over = true;
    n *= d;
  }
  if (overflow) *overflow = over;
  return over ? 0 : n;
}

Tensor Tensor::empty(Shape shape) {
  Tensor t;
  // The count has to be taken before the shape is moved away.
  t.numel_ = shape_numel(shape);
  t.shape_ = std::move(shape);
  // Never a null buffer, so an empty tensor still counts as defined.
  t.buf_ = float_buffer(t.numel_);
  return t;
}

Tensor Tensor::zeros(Shape shape) { return full(std::move(shape), 0.0f); }

Tensor Tensor::full(Shape shape, float value) {
  Tensor t = empty(std::move(shape));
  std::fill_n(t.buf_.get(), t.numel_, value);
  return t;
}

Tensor Tensor::from(Shape shape, const std::vector<float>& values) {
  Tensor t = empty(std::move(shape));
  std::copy_n(values.begin(), std::min(values.size(), t.numel_), t.buf_.get());
  // Missing values read as zero and surplus ones are dropped: {1, 2} in shape [3] gives 1, 2, 0.
  if (values.size() < t.numel_) std::fill(t.buf_.get() + values.size(), t.buf_.get() + t.numel_, 0.0f);
  return t;
}

Tensor Tensor::copy() const {
  if (!buf_) return {};
  Tensor t = empty(shape_);
  if (numel_) std::memcpy(t.buf_.get(), buf_.get(), numel_ * sizeof(float));
  return t;
}

Result<Tensor> Tensor::reshape(Shape shape) const {
  if (shape_numel(shape) != numel_)
    return fail("cannot reshape tensor of shape " + shape_text(shape_) + " to " + shape_text(shape));
  Tensor t = *this;
  t.shape_ = std::move(shape);
  return t;
}

}  // namespace murrel
