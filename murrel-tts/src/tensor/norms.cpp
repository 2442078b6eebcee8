/*
 * Scales each row along the last axis by a spread computed from that row alone, writing to a new
 * tensor. Both normalisations validate their optional weights through check, then walk the rows
 * and take mean and squared deviations from row_moments. They differ in the divisor of the
 * variance and in whether the mean is subtracted from the output.
 */
#include "tensor/norms.hpp"

#include <cmath>

namespace murrel {

namespace {
// An undefined v passes, which makes the weights optional. Rank 0 is refused first because back()
// needs at least one axis.
Status check(const Tensor& x, const Tensor& v, const char* what) {
  if (x.rank() == 0) return fail(std::string(what) + ": input has no axes");
  if (v.defined() && (v.rank() != 1 || v.dim(0) != x.shape().back()))
    return fail(std::string("shape mismatch in ") + what + ", input: " + shape_text(x.shape()) + ", weight: " +
                shape_text(v.shape()));
  return {};
}
// The mean of a row and the sum of its squared deviations from that mean.
struct RowMoments {
  float mean;
  float squares;
};
// Needs c of at least 1, since it divides by c; callers ensure this by having zero rows when the
// last axis is empty.
RowMoments row_moments(const float* in, std::size_t c) {
  float mean = 0;
  for (std::size_t j = 0; j < c; ++j) mean += in[j];
  mean /= float(c);
  float ss = 0;
  for (std::size_t j = 0; j < c; ++j) ss += (in[j] - mean) * (in[j] - mean);
  return {mean, ss};
}
}  // namespace

Result<Tensor> layer_norm(const Tensor& x, const Tensor& weight, const Tensor& bias, float eps) {
  MTRY(check(x, weight, "layer_norm"));
  MTRY(check(x, bias, "layer_norm"));
  std::size_t c = x.shape().back(), rows = c ? x.numel() / c : 0;
  Tensor y = Tensor::empty(x.shape());
  for (std::size_t r = 0; r < rows; ++r) {
    const float* in = x.data() + r * c;
    float* out = y.data() + r * c;
    const auto [mean, ss] = row_moments(in, c);
    const float var = ss / float(c);
    // eps keeps a constant row, whose variance is 0, from dividing by zero. Ignoring eps, the row
    // [1, 3] has mean 2 and variance 1, so it becomes [−1, 1].
    float inv = 1.0f / std::sqrt(var + eps);
    for (std::size_t j = 0; j < c; ++j) {
      float v = (in[j] - mean) * inv;
      if (weight.defined()) v *= weight.data()[j];
      if (bias.defined()) v += bias.data()[j];
      out[j] = v;
    }
  }
  return y;
}

Result<Tensor> rms_norm(const Tensor& x, const Tensor& alpha, float eps) {
  MTRY(check(x, alpha, "rms_norm"));
  std::size_t c = x.shape().back(), rows = c ? x.numel() / c : 0;
  Tensor y = Tensor::empty(x.shape());
  for (std::size_t r = 0; r < rows; ++r) {
    const float* in = x.data() + r * c;
    float* out = y.data() + r * c;
    const float ss = row_moments(in, c).squares;
    // One element has no sample variance; dividing by zero would give NaN for
    // every output, so a single channel counts as variance 0.
    float var = c > 1 ? ss / float(c - 1) : 0.0f;
    float inv = 1.0f / std::sqrt(var + eps);
    // The mean only shaped the variance and is not subtracted here: [1, 3] has sample variance 2
    // and gives about [0.71, 2.12] before alpha.
    for (std::size_t j = 0; j < c; ++j) out[j] = in[j] * inv * (alpha.defined() ? alpha.data()[j] : 1.0f);
  }
  return y;
}

}  // namespace murrel
