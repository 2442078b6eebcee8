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

// The input of a convolution as the steps of `history` [B, C, H] followed by
// those of x [B, C, T], read where they lie.
struct Joined {
  const float *history, *x;
  std::size_t h, t;
  // Step q of channel row `row` (batch × channels + channel).
  float at(std::size_t row, std::size_t q) const { return q < h ? history[row * h + q] : x[row * t + q - h]; }
};

// Output steps [o0, o0 + len) of the input unfolded: row (channel c, tap kk)
// holds in[c0 + c, (o0 + o) × stride + kk × dilation] for o < len.
void unfold(const Joined& in, std::size_t c0, std::size_t channels, std::size_t k, std::size_t dilation,
            std::size_t stride, std::size_t o0, std::size_t len, float* col) {
  for (std::size_t c = 0; c < channels; ++c)
    for (std::size_t kk = 0; kk < k; ++kk) {
      float* out = col + (c * k + kk) * len;
      const std::size_t row = c0 + c, q0 = kk * dilation + o0 * stride;
      if (stride == 1) {
        // At most two runs: the history's part, then the input's.
        const std::size_t from_history = q0 < in.h ? std::min(len, in.h - q0) : 0;
        if (from_history) std::memcpy(out, in.history + row * in.h + q0, from_history * sizeof(float));
        if (len > from_history)
          std::memcpy(out + from_history, in.x + row * in.t + (q0 + from_history - in.h),
                      (len - from_history) * sizeof(float));
      } else {
        for (std::size_t o = 0; o < len; ++o) out[o] = in.at(row, q0 + o * stride);
      }
    }
}

Result<Tensor> conv1d_joined(const Joined& in, const Tensor& x, const Tensor& weight, const Tensor& bias,
                             std::size_t stride, std::size_t dilation, std::size_t groups);
}  // namespace

Result<Tensor> conv1d(const Tensor& x, const Tensor& weight, const Tensor& bias, std::size_t stride,
                      std::size_t dilation, std::size_t groups) {
  if (x.rank() != 3) return conv_mismatch("conv1d", x, weight);
  return conv1d_joined(Joined{nullptr, x.data(), 0, x.dim(2)}, x, weight, bias, stride, dilation, groups);
}

Result<Tensor> conv1d_after(const Tensor& history, const Tensor& x, const Tensor& weight, const Tensor& bias,
                            std::size_t stride, std::size_t dilation, std::size_t groups) {
  if (x.rank() != 3) return conv_mismatch("conv1d", x, weight);
  if (!history.defined() || history.numel() == 0) return conv1d(x, weight, bias, stride, dilation, groups);
  if (history.rank() != 3 || history.dim(0) != x.dim(0) || history.dim(1) != x.dim(1))
    return fail("shape mismatch in cat, lhs: " + shape_text(history.shape()) + ", rhs: " + shape_text(x.shape()));
  return conv1d_joined(Joined{history.data(), x.data(), history.dim(2), x.dim(2)}, x, weight, bias, stride,
                       dilation, groups);
}

namespace {
// `x` gives the batch and channels; `in` the steps, `in.h + in.t` of them.
Result<Tensor> conv1d_joined(const Joined& in, const Tensor& x, const Tensor& weight, const Tensor& bias,
                             std::size_t stride, std::size_t dilation, std::size_t groups) {
  if (x.rank() != 3 || weight.rank() != 3 || groups == 0 || stride == 0 || dilation == 0)
    return conv_mismatch("conv1d", x, weight);
  std::size_t b = x.dim(0), cin = x.dim(1), t = in.h + in.t;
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
      const std::size_t c0 = bi * cin + g * cin_g;
      float* yg = y.data() + (bi * cout + g * cout_g) * tout;
      const float* wg = weight.data() + g * cout_g * ck;
      if (k == 1 && stride == 1 && in.h == 0) {
        gemm(false, false, cout_g, tout, cin_g, wg, cin_g, in.x + c0 * t, t, 0.0f, yg, tout);
        continue;
      }
      if (blocks >= 2) {
        // Long inputs: each worker unfolds and multiplies its own blocks.
        pool.parallel_for(blocks, 1, [&](std::size_t b0, std::size_t b1) {
          float* col = leaf_scratch(ck * cols);
          for (std::size_t blk = b0; blk < b1; ++blk) {
            const std::size_t o0 = blk * cols, len = std::min(cols, tout - o0);
            unfold(in, c0, cin_g, k, dilation, stride, o0, len, col);
            cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, int(cout_g), int(len), int(ck), 1.0f, wg, int(ck),
                        col, int(len), 0.0f, yg + o0, int(tout));
          }
        });
        continue;
      }
      // Short inputs: one unfolded block, the product split over output channels.
      // (Tensor storage: large buffers are kept for the next call.)
      Tensor col = Tensor::empty({ck, tout});
      unfold(in, c0, cin_g, k, dilation, stride, 0, tout, col.data());
      gemm(false, false, cout_g, tout, ck, wg, ck, col.data(), tout, 0.0f, yg, tout);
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
}  // namespace

namespace {
// Checks the operands of a transposed convolution; fills the sizes.
struct TransposeSizes {
  std::size_t b, cin, t, cout_g, k, cin_g, cout;
};
Result<TransposeSizes> transpose_sizes(const Tensor& x, const Tensor& weight, const Tensor& bias, std::size_t stride,
                                       std::size_t groups) {
  if (x.rank() != 3 || weight.rank() != 3 || groups == 0 || stride == 0)
    return conv_mismatch("conv_transpose1d", x, weight);
  TransposeSizes z{x.dim(0), x.dim(1), x.dim(2), weight.dim(1), weight.dim(2), 0, 0};
  if (weight.dim(0) != z.cin || z.cin % groups || z.k == 0) return conv_mismatch("conv_transpose1d", x, weight);
  z.cin_g = z.cin / groups;
  z.cout = z.cout_g * groups;
  if (bias.defined() && (bias.rank() != 1 || bias.dim(0) != z.cout)) return conv_mismatch("conv_transpose1d", x, bias);
  return z;
}

// P[(oc, tap), i] = Σ_ic w[ic, oc, tap] × x[ic, i] for one group, in one
// product; each tap then goes to its shifted place. Every element is written.
void tap_products(const float* xg, const float* wg, std::size_t cin_g, std::size_t cout_g, std::size_t k, std::size_t t,
                  float* p) {
  if (cin_g == 1) {
    for (std::size_t r = 0; r < cout_g * k; ++r)
      for (std::size_t i = 0; i < t; ++i) p[r * t + i] = wg[r] * xg[i];
  } else {
    gemm(true, false, cout_g * k, t, cin_g, wg, cout_g * k, xg, t, 0.0f, p, t);
  }
}
}  // namespace

Result<Tensor> conv_transpose1d(const Tensor& x, const Tensor& weight, const Tensor& bias, std::size_t stride,
                                std::size_t groups) {
  MTRY_ASSIGN(const TransposeSizes z, transpose_sizes(x, weight, bias, stride, groups));
  const std::size_t b = z.b, cin = z.cin, t = z.t, cout_g = z.cout_g, k = z.k, cin_g = z.cin_g, cout = z.cout;
  std::size_t tout = t ? (t - 1) * stride + k : 0;
  Tensor y = Tensor::zeros({b, cout, tout});
  if (t == 0) return y;
  Tensor p = Tensor::empty({cout_g * k, t});
  for (std::size_t bi = 0; bi < b; ++bi) {
    for (std::size_t g = 0; g < groups; ++g) {
      const float* xg = x.data() + (bi * cin + g * cin_g) * t;
      const float* wg = weight.data() + g * cin_g * cout_g * k;
      tap_products(xg, wg, cin_g, cout_g, k, t, p.data());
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

Result<Tensor> conv_transpose1d_step(const Tensor& x, const Tensor& weight, const Tensor& bias, std::size_t stride,
                                     std::size_t groups, Tensor& carry) {
  MTRY_ASSIGN(const TransposeSizes z, transpose_sizes(x, weight, bias, stride, groups));
  const std::size_t b = z.b, cin = z.cin, t = z.t, cout_g = z.cout_g, k = z.k, cin_g = z.cin_g, cout = z.cout;
  if (k < stride) return conv_mismatch("conv_transpose1d", x, weight);
  const std::size_t v = k - stride, len = t * stride;
  if (carry.defined() && carry.shape() != Shape{b, cout, v})
    return fail("shape mismatch in add, lhs: " + shape_text({b, cout, v}) + ", rhs: " + shape_text(carry.shape()));
  Tensor y = Tensor::empty({b, cout, len}), next = Tensor::empty({b, cout, v});
  if (t == 0) {
    if (carry.defined()) next = carry;
    else std::fill_n(next.data(), next.numel(), 0.0f);
    carry = std::move(next);
    return y;
  }
  const bool has_bias = bias.defined(), has_carry = carry.defined();
  Tensor p = Tensor::empty({cout_g * k, t});
  // Each output step is written once, its taps added in the order of the
  // taps, then the bias, then the carried sum: the full convolution's
  // overlap-add, as a pass over the output rather than one per tap.
  const std::size_t grain = std::max<std::size_t>(1, (std::size_t(1) << 14) / std::max<std::size_t>(t * k, 1));
  for (std::size_t bi = 0; bi < b; ++bi) {
    for (std::size_t g = 0; g < groups; ++g) {
      const float* xg = x.data() + (bi * cin + g * cin_g) * t;
      const float* wg = weight.data() + g * cin_g * cout_g * k;
      tap_products(xg, wg, cin_g, cout_g, k, t, p.data());
      compute_pool().parallel_for(cout_g, grain, [&](std::size_t c0, std::size_t c1) {
        for (std::size_t oc = c0; oc < c1; ++oc) {
          const std::size_t c = g * cout_g + oc, row = bi * cout + c;
          const float* taps = p.data() + oc * k * t;
          const float bv = has_bias ? bias.data()[c] : 0.0f;
          const float* held = has_carry ? carry.data() + row * v : nullptr;
          float* out = y.data() + row * len;
          for (std::size_t i = 0; i < t; ++i)
            for (std::size_t m = 0; m < stride; ++m) {
              float sum = 0.0f;
              for (std::size_t q = 0, kk = m; kk < k && q <= i; ++q, kk += stride) sum += taps[kk * t + i - q];
              if (has_bias) sum += bv;
              const std::size_t at = i * stride + m;
              if (held && at < v) sum += held[at];
              out[at] = sum;
            }
          // The steps past this call's output, held back without the bias:
          // the next call's output adds it.
          float* tail = next.data() + row * v;
          for (std::size_t j = 0; j < v; ++j) {
            float sum = 0.0f;
            for (std::size_t q = 0, kk = stride + j; kk < k && q < t; ++q, kk += stride)
              sum += taps[kk * t + (t - 1 - q)];
            if (has_bias) sum += bv;
            if (held && len + j < v) sum += held[len + j];
            if (has_bias) sum -= bv;
            tail[j] = sum;
          }
        }
      });
    }
  }
  carry = std::move(next);
  return y;
}

}  // namespace murrel
