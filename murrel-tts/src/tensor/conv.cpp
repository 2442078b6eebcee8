#include "tensor/conv.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

#include "tensor/elementwise.hpp"
#include "tensor/matmul.hpp"

namespace murrel {

namespace {
tl::unexpected<std::string> conv_mismatch(const char* op, const Tensor& x, const Tensor& w) {
  return fail(std::string("shape mismatch in ") + op + ", input: " + shape_text(x.shape()) + ", weight: " +
              shape_text(w.shape()));
}
}  // namespace

Result<Tensor> conv1d(const Tensor& x, const Tensor& weight, const Tensor& bias, std::size_t stride,
                      std::size_t dilation, std::size_t groups) {
  if (x.rank() != 3 || weight.rank() != 3 || groups == 0 || stride == 0 || dilation == 0)
    return conv_mismatch("conv1d", x, weight);
  std::size_t b = x.dim(0), cin = x.dim(1), t = x.dim(2);
  std::size_t cout = weight.dim(0), cin_g = weight.dim(1), k = weight.dim(2);
  if (cin % groups || cout % groups || cin / groups != cin_g || k == 0) return conv_mismatch("conv1d", x, weight);
  if (bias.defined() && (bias.rank() != 1 || bias.dim(0) != cout)) return conv_mismatch("conv1d", x, bias);
  std::size_t span = (k - 1) * dilation + 1;
  if (t < span)
    return fail("conv1d: input of " + std::to_string(t) + " steps is shorter than the kernel span " +
                std::to_string(span));
  std::size_t tout = (t - span) / stride + 1;
  std::size_t cout_g = cout / groups;
  Tensor y = Tensor::empty({b, cout, tout});
  bool direct = k == 1 && stride == 1;
  std::vector<float> col(direct ? 0 : cin_g * k * tout);
  for (std::size_t bi = 0; bi < b; ++bi) {
    for (std::size_t g = 0; g < groups; ++g) {
      const float* xg = x.data() + (bi * cin + g * cin_g) * t;
      const float* src = xg;
      if (!direct) {
        // Rows (channel, tap), columns output steps.
        parallel_range(cin_g, [&](std::size_t c0, std::size_t c1) {
          for (std::size_t c = c0; c < c1; ++c)
            for (std::size_t kk = 0; kk < k; ++kk) {
              float* row = col.data() + (c * k + kk) * tout;
              const float* in = xg + c * t + kk * dilation;
              if (stride == 1) {
                std::memcpy(row, in, tout * sizeof(float));
              } else {
                for (std::size_t o = 0; o < tout; ++o) row[o] = in[o * stride];
              }
            }
        });
        src = col.data();
      }
      float* yg = y.data() + (bi * cout + g * cout_g) * tout;
      const float* wg = weight.data() + g * cout_g * cin_g * k;
      gemm(false, false, cout_g, tout, cin_g * k, wg, cin_g * k, src, direct ? t : tout, 0.0f, yg, tout);
    }
  }
  if (bias.defined()) {
    const float* pb = bias.data();
    for (std::size_t bi = 0; bi < b; ++bi)
      for (std::size_t c = 0; c < cout; ++c) {
        float* row = y.data() + (bi * cout + c) * tout;
        for (std::size_t o = 0; o < tout; ++o) row[o] += pb[c];
      }
  }
  return y;
}

Result<Tensor> conv_transpose1d(const Tensor& x, const Tensor& weight, const Tensor& bias, std::size_t stride,
                                std::size_t groups) {
  if (x.rank() != 3 || weight.rank() != 3 || groups == 0 || stride == 0)
    return conv_mismatch("conv_transpose1d", x, weight);
  std::size_t b = x.dim(0), cin = x.dim(1), t = x.dim(2);
  std::size_t cout_g = weight.dim(1), k = weight.dim(2);
  if (weight.dim(0) != cin || cin % groups || k == 0) return conv_mismatch("conv_transpose1d", x, weight);
  std::size_t cin_g = cin / groups, cout = cout_g * groups;
  if (bias.defined() && (bias.rank() != 1 || bias.dim(0) != cout)) return conv_mismatch("conv_transpose1d", x, bias);
  std::size_t tout = t ? (t - 1) * stride + k : 0;
  Tensor y = Tensor::zeros({b, cout, tout});
  if (t == 0) return y;
  // Per group: P[(oc, tap), t] = Σ_ic w[ic, oc, tap] × x[ic, t], one product,
  // then each tap is added at its shifted place (overlap-add).
  std::vector<float> p(cout_g * k * t);
  for (std::size_t bi = 0; bi < b; ++bi) {
    for (std::size_t g = 0; g < groups; ++g) {
      const float* xg = x.data() + (bi * cin + g * cin_g) * t;
      const float* wg = weight.data() + g * cin_g * cout_g * k;
      if (cin_g == 1) {
        for (std::size_t r = 0; r < cout_g * k; ++r)
          for (std::size_t i = 0; i < t; ++i) p[r * t + i] = wg[r] * xg[i];
      } else {
        gemm(true, false, cout_g * k, t, cin_g, wg, cout_g * k, xg, t, 0.0f, p.data(), t);
      }
      float* yg = y.data() + (bi * cout + g * cout_g) * tout;
      parallel_range(cout_g, [&](std::size_t c0, std::size_t c1) {
        for (std::size_t oc = c0; oc < c1; ++oc) {
          float* out = yg + oc * tout;
          for (std::size_t kk = 0; kk < k; ++kk) {
            const float* row = p.data() + (oc * k + kk) * t;
            for (std::size_t i = 0; i < t; ++i) out[i * stride + kk] += row[i];
          }
        }
      });
    }
  }
  if (bias.defined()) {
    const float* pb = bias.data();
    for (std::size_t bi = 0; bi < b; ++bi)
      for (std::size_t c = 0; c < cout; ++c) {
        float* row = y.data() + (bi * cout + c) * tout;
        for (std::size_t o = 0; o < tout; ++o) row[o] += pb[c];
      }
  }
  return y;
}

}  // namespace murrel
