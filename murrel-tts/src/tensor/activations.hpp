#pragma once
// Activation functions, element by element.
#include "tensor/tensor.hpp"

namespace murrel {

// x where x > 0, alpha × (eˣ − 1) elsewhere.
Tensor elu(const Tensor& x, float alpha = 1.0f);
// x × sigmoid(x).
Tensor silu(const Tensor& x);
// The tanh approximation: 0.5 x (1 + tanh(√(2/π) (x + 0.044715 x³))).
Tensor gelu_tanh(const Tensor& x);

}  // namespace murrel
