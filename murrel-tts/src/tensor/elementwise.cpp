/*
 * Element-wise sums and products over flat float storage, plus the range splitter they share with
 * other tensor operations. Functions that can fail check shapes first and return the error before
 * any output is allocated or written. Same-shape operations then run one flat index over both
 * operands, split across the pool when long; scaling and the vector forms loop on the calling
 * thread.
 */
#include "tensor/elementwise.hpp"

#include "tensor/thread_pool.hpp"

namespace murrel {

// `fn` must accept any sub-range [s, e) and write only its own elements, since ranges may run at
// the same time.
void parallel_range(std::size_t n, const std::function<void(std::size_t, std::size_t)>& fn) {
  constexpr std::size_t kGrain = 1u << 15;
  // Work is shared out only from two grains up: 65535 elements run inline as one range, 65536 go
  // to the pool. With n = 0, `fn` still gets the empty range (0, 0).
  if (n < 2 * kGrain) {
    fn(0, n);
    return;
  }
  compute_pool().parallel_for(n, kGrain, fn);
}

namespace {
// Demands equal shapes, with no broadcasting, so [2, 3] against [3] fails.
Status same_shape(const Tensor& a, const Tensor& b, const char* op) {
  if (a.shape() != b.shape())
    return fail(std::string("shape mismatch in ") + op + ", lhs: " + shape_text(a.shape()) + ", rhs: " +
                shape_text(b.shape()));
  return {};
}

Status last_axis(const Tensor& x, const Tensor& v, const char* op) {
  // The rank test comes before back(), which an empty shape has no element for.
  if (v.rank() != 1 || x.rank() == 0 || x.shape().back() != v.dim(0))
    return fail(std::string("shape mismatch in ") + op + ", lhs: " + shape_text(x.shape()) + ", rhs: " +
                shape_text(v.shape()));
  return {};
}
}  // namespace

Result<Tensor> add(const Tensor& a, const Tensor& b) {
  MTRY(same_shape(a, b, "add"));
  Tensor y = Tensor::empty(a.shape());
  const float *pa = a.data(), *pb = b.data();
  float* py = y.data();
  parallel_range(a.numel(), [&](std::size_t s, std::size_t e) {
    for (std::size_t i = s; i < e; ++i) py[i] = pa[i] + pb[i];
  });
  return y;
}

Result<Tensor> mul(const Tensor& a, const Tensor& b) {
  MTRY(same_shape(a, b, "mul"));
  Tensor y = Tensor::empty(a.shape());
  const float *pa = a.data(), *pb = b.data();
  float* py = y.data();
  parallel_range(a.numel(), [&](std::size_t s, std::size_t e) {
    for (std::size_t i = s; i < e; ++i) py[i] = pa[i] * pb[i];
  });
  return y;
}

// A mismatch returns before the first write, leaving `a` as it was.
Status add_inplace(Tensor& a, const Tensor& b) {
  MTRY(same_shape(a, b, "add"));
  float* pa = a.data();
  const float* pb = b.data();
  parallel_range(a.numel(), [&](std::size_t s, std::size_t e) {
    for (std::size_t i = s; i < e; ++i) pa[i] += pb[i];
  });
  return {};
}

Tensor scale(const Tensor& x, float s) {
  Tensor y = Tensor::empty(x.shape());
  const float* px = x.data();
  float* py = y.data();
  for (std::size_t i = 0; i < x.numel(); ++i) py[i] = px[i] * s;
  return y;
}

Result<Tensor> add_last(const Tensor& x, const Tensor& v) {
  MTRY(last_axis(x, v, "add"));
  Tensor y = Tensor::empty(x.shape());
  // x is treated as rows of c floats: [2, 3, 4] with v of 4 gives 6 rows. The test on c avoids
  // dividing by zero when the last axis is empty.
  std::size_t c = v.dim(0), rows = c ? x.numel() / c : 0;
  const float *px = x.data(), *pv = v.data();
  float* py = y.data();
  for (std::size_t r = 0; r < rows; ++r)
    for (std::size_t j = 0; j < c; ++j) py[r * c + j] = px[r * c + j] + pv[j];
  return y;
}

Result<Tensor> mul_last(const Tensor& x, const Tensor& v) {
  MTRY(last_axis(x, v, "mul"));
  Tensor y = Tensor::empty(x.shape());
  std::size_t c = v.dim(0), rows = c ? x.numel() / c : 0;
  const float *px = x.data(), *pv = v.data();
  float* py = y.data();
  for (std::size_t r = 0; r < rows; ++r)
    for (std::size_t j = 0; j < c; ++j) py[r * c + j] = px[r * c + j] * pv[j];
  return y;
}

Result<Tensor> add_channel(const Tensor& x, const Tensor& v) {
  if (x.rank() != 3 || v.rank() != 1 || v.dim(0) != x.dim(1))
    return fail("shape mismatch in add, lhs: " + shape_text(x.shape()) + ", rhs: " + shape_text(v.shape()));
  Tensor y = x.copy();
  std::size_t b = x.dim(0), c = x.dim(1), t = x.dim(2);
  float* py = y.data();
  const float* pv = v.data();
  for (std::size_t i = 0; i < b; ++i)
    for (std::size_t j = 0; j < c; ++j) {
      // Channel j of batch i is a run of t floats: in [2, 3, 4], i = 1 and j = 2 start at (3 + 2)
      // × 4 = 20.
      float* row = py + (i * c + j) * t;
      for (std::size_t k = 0; k < t; ++k) row[k] += pv[j];
    }
  return y;
}

}  // namespace murrel
