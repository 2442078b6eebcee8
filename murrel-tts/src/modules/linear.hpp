#pragma once
// A linear map: weight [out, in], optional bias [out]; y = x × weightᵀ + bias.
#include "tensor/matmul.hpp"
#include "weights/weight_source.hpp"

namespace murrel {

class Linear {
 public:
  Linear() = default;
  // Reads "weight" and, with `bias`, "bias" below `weights`.
  static Result<Linear> load(const WeightSource& weights, std::size_t in, std::size_t out, bool bias) {
    Linear l;
    MTRY_ASSIGN(l.weight_, weights.get("weight", {out, in}));
    if (bias) {
      MTRY_ASSIGN(l.bias_, weights.get("bias", {out}));
    }
    return l;
  }
  Result<Tensor> forward(const Tensor& x) const { return linear(x, weight_, bias_); }
  const Tensor& weight() const { return weight_; }
  const Tensor& bias() const { return bias_; }

 private:
  Tensor weight_, bias_;
};

}  // namespace murrel
