#include "tensor/conv.hpp"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include <cblas.h>

#include "tensor/elementwise.hpp"
#include "tensor/matmul.hpp"
#include "tensor/thread_pool.hpp"

namespace murrel {

namespace {
tl::unexpected<std::string> conv_mismatch(const char* op, const Tensor& x, const Tensor& w) {
  return fail(std::string("shape mismatch in ") + op + ", input: " + shape_text(x.shape()) + ", weight: " +
              shape_text(w.shape()));
}
// Floats of one block of an unfolded input.
constexpr std::size_t kColFloats = 1u << 16;

// Output steps [o0, o0 + len) of the input unfolded: row (channel c, tap kk)
// holds x[c, (o0 + o) × stride + kk × dilation] for o < len.
void unfold(const float* x, std::size_t t, std::size_t channels, std::size_t k, std::size_t dilation,
            std::size_t stride, std::size_t o0, std::size_t len, float* col) {
  for (std::size_t c = 0; c < channels; ++c)
    for (std::size_t kk = 0; kk < k; ++kk) {
      float* row = col + (c * k + kk) * len;
      const float* in = x + c * t + kk * dilation + o0 * stride;
      if (stride == 1) {
        std::memcpy(row, in, len * sizeof(float));
      } else {
        for (std::size_t o = 0; o < len; ++o) row[o] = in[o * stride];
      }
    }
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
  const std::size_t ck = cin_g * k;
  // Steps per block of the unfolded input (rows (channel, tap), columns
  // output steps): a block stays in cache while its product reads it, and
  // none is ever as long as the whole input.
  const std::size_t cols = std::max<std::size_t>(64, kColFloats / ck / 16 * 16);
  const std::size_t blocks = (tout + cols - 1) / cols;
  auto& pool = compute_pool();
  for (std::size_t bi = 0; bi < b; ++bi) {
    for (std::size_t g = 0; g < groups; ++g) {
      const float* xg = x.data() + (bi * cin + g * cin_g) * t;
      float* yg = y.data() + (bi * cout + g * cout_g) * tout;
      const float* wg = weight.data() + g * cout_g * ck;
      if (k == 1 && stride == 1) {
        gemm(false, false, cout_g, tout, cin_g, wg, cin_g, xg, t, 0.0f, yg, tout);
        continue;
      }
      if (blocks >= 2) {
        // Long inputs: each worker unfolds and multiplies its own blocks.
        pool.parallel_for(blocks, 1, [&](std::size_t b0, std::size_t b1) {
          float* col = leaf_scratch(ck * cols);
          for (std::size_t blk = b0; blk < b1; ++blk) {
            const std::size_t o0 = blk * cols, len = std::min(cols, tout - o0);
            unfold(xg, t, cin_g, k, dilation, stride, o0, len, col);
            cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, int(cout_g), int(len), int(ck), 1.0f, wg, int(ck),
                        col, int(len), 0.0f, yg + o0, int(tout));
          }
        });
        continue;
      }
      // Short inputs: one unfolded block, the product split over output channels.
      std::unique_ptr<float[]> col(new float[ck * tout]);
      unfold(xg, t, cin_g, k, dilation, stride, 0, tout, col.get());
      gemm(false, false, cout_g, tout, ck, wg, ck, col.get(), tout, 0.0f, yg, tout);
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
  // Every element is written by the product before it is read.
  std::unique_ptr<float[]> p(new float[cout_g * k * t]);
  for (std::size_t bi = 0; bi < b; ++bi) {
    for (std::size_t g = 0; g < groups; ++g) {
      const float* xg = x.data() + (bi * cin + g * cin_g) * t;
      const float* wg = weight.data() + g * cin_g * cout_g * k;
      if (cin_g == 1) {
        for (std::size_t r = 0; r < cout_g * k; ++r)
          for (std::size_t i = 0; i < t; ++i) p[r * t + i] = wg[r] * xg[i];
      } else {
        gemm(true, false, cout_g * k, t, cin_g, wg, cout_g * k, xg, t, 0.0f, p.get(), t);
      }
      float* yg = y.data() + (bi * cout + g * cout_g) * tout;
      parallel_range(cout_g, [&](std::size_t c0, std::size_t c1) {
        for (std::size_t oc = c0; oc < c1; ++oc) {
          float* out = yg + oc * tout;
          for (std::size_t kk = 0; kk < k; ++kk) {
            const float* row = p.get() + (oc * k + kk) * t;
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
