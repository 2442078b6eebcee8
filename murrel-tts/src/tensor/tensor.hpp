#pragma once
// A contiguous tensor of 32-bit floats. Copying a Tensor copies the handle,
// never the numbers: weights are shared by every copy of a layer. `copy()` is
// the one way to duplicate the data.
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "tensor/result.hpp"

namespace murrel {

using Shape = std::vector<std::size_t>;

std::string shape_text(const Shape& s);
// Product of the sizes; nullopt-like 0 with `overflow` set when it does not fit.
std::size_t shape_numel(const Shape& s, bool* overflow = nullptr);

class Tensor {
 public:
  Tensor() = default;

  static Tensor zeros(Shape shape);
  static Tensor full(Shape shape, float value);
  // Uninitialised storage, for results every element of which is written.
  static Tensor empty(Shape shape);
  static Tensor from(Shape shape, const std::vector<float>& values);

  const Shape& shape() const { return shape_; }
  std::size_t rank() const { return shape_.size(); }
  std::size_t dim(std::size_t axis) const { return shape_[axis]; }
  std::size_t numel() const { return numel_; }
  bool defined() const { return static_cast<bool>(buf_); }

  float* data() { return buf_.get(); }
  const float* data() const { return buf_.get(); }
  float at(std::size_t i) const { return buf_[i]; }

  // A new tensor with its own copy of the numbers.
  Tensor copy() const;
  // The same numbers seen with another shape of the same element count.
  Result<Tensor> reshape(Shape shape) const;
  // True when both handles refer to the same storage.
  bool shares_with(const Tensor& o) const { return buf_ && buf_ == o.buf_; }

 private:
  Shape shape_;
  std::size_t numel_ = 0;
  std::shared_ptr<float[]> buf_;
};

}  // namespace murrel
