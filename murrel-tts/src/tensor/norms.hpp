#pragma once
// Normalisations over the last axis.
#include "tensor/tensor.hpp"

namespace murrel {

// (x − mean) / √(population variance + eps), then × weight + bias when given.
Result<Tensor> layer_norm(const Tensor& x, const Tensor& weight, const Tensor& bias, float eps);
// x / √(sample variance + eps) × alpha; x is not centred. The variance divides
// by C − 1.
Result<Tensor> rms_norm(const Tensor& x, const Tensor& alpha, float eps);

}  // namespace murrel
