#pragma once
// One-dimensional convolutions over [batch, channels, time], without padding.
#include "tensor/tensor.hpp"

namespace murrel {

// weight [out, in / groups, K]; bias [out] or undefined.
// Output length (T − (K − 1) × dilation − 1) / stride + 1.
Result<Tensor> conv1d(const Tensor& x, const Tensor& weight, const Tensor& bias, std::size_t stride,
                      std::size_t dilation, std::size_t groups);

// conv1d over the steps of `history` [B, C, H] followed by those of x, read
// where they lie rather than joined into one copy first (a streaming layer's
// held context and its new chunk). An undefined or empty history is none.
Result<Tensor> conv1d_after(const Tensor& history, const Tensor& x, const Tensor& weight, const Tensor& bias,
                            std::size_t stride, std::size_t dilation, std::size_t groups);

// weight [in, out / groups, K]; bias [out] or undefined. Output length
// (T − 1) × stride + K (dilation 1, no output padding).
Result<Tensor> conv_transpose1d(const Tensor& x, const Tensor& weight, const Tensor& bias, std::size_t stride,
                                std::size_t groups);

// One chunk of a streaming transposed convolution, K ≥ stride: the output's
// first T × stride steps, with `carry` [B, out, K − stride] (the steps the
// previous chunk's taps reached past its end, without bias; undefined for
// none) added at the start, and `carry` replaced by this chunk's. Joined,
// the chunks' outputs are the whole signal's up to rounding at the joins.
Result<Tensor> conv_transpose1d_step(const Tensor& x, const Tensor& weight, const Tensor& bias, std::size_t stride,
                                     std::size_t groups, Tensor& carry);

}  // namespace murrel
