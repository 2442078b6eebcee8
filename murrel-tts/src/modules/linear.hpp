#pragma once
// A linear map: weight [out, in], optional bias [out]; y = x × weightᵀ + bias.
#include <optional>

#include "tensor/half_matmul.hpp"
#include "tensor/matmul.hpp"
#include "weights/weight_source.hpp"

namespace murrel {

class Linear {
 public:
  Linear() = default;
  // Reads "weight" and, with `bias`, "bias" below `weights`. A weight stored
  // as 16-bit values stays in them (see tensor/half_matmul.hpp).
  static Result<Linear> load(const WeightSource& weights, std::size_t in, std::size_t out, bool bias) {
    Linear l;
    MTRY_ASSIGN(l.half_, weights.get_half("weight", out, in));
    if (!l.half_) {
      MTRY_ASSIGN(l.weight_, weights.get("weight", {out, in}));
    }
    if (bias) {
      MTRY_ASSIGN(l.bias_, weights.get("bias", {out}));
    }
    return l;
  }
  Result<Tensor> forward(const Tensor& x) const {
    if (!half_) return linear(x, weight_, bias_);
    return half_forward(x);
  }
  const Tensor& bias() const { return bias_; }

 private:
  Result<Tensor> half_forward(const Tensor& x) const {
    const std::size_t in = half_->cols, out = half_->rows;
    if (x.rank() == 0 || x.shape().back() != in)
      return fail("shape mismatch in linear, input: " + shape_text(x.shape()) + ", weight: " +
                  shape_text({out, in}));
    const std::size_t rows = in ? x.numel() / in : 0;
    Shape shape = x.shape();
    shape.back() = out;
    Tensor y = Tensor::empty(shape);
    half_linear(*half_, rows, x.data(), y.data());
    if (bias_.defined()) {
      const float* bp = bias_.data();
      float* yp = y.data();
      for (std::size_t r = 0; r < rows; ++r)
        for (std::size_t o = 0; o < out; ++o) yp[r * out + o] += bp[o];
    }
    return y;
  }

  Tensor weight_, bias_;
  std::optional<HalfMatrix> half_;
};

}  // namespace murrel
