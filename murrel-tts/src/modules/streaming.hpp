#pragma once
// A layer that runs over successive chunks of one stream, keeping what it
// needs of earlier chunks in the caller's model state under its own name.
#include <cstddef>
#include <memory>

#include "tensor/state.hpp"

namespace murrel {

class StreamingLayer {
 public:
  virtual ~StreamingLayer() = default;
  // `offset` counts the frames earlier calls of this stream processed; only
  // whether it is zero matters to the layers that look at it.
  virtual Result<Tensor> forward(const Tensor& x, ModelState& state, std::size_t offset) const = 0;
  // A copy sharing every weight tensor.
  virtual std::unique_ptr<StreamingLayer> clone_box() const = 0;
  virtual const Tensor* weight() const { return nullptr; }
  virtual const Tensor* bias() const { return nullptr; }
};

}  // namespace murrel
