/*
 * Slices, joins and reorders tensors by copying their values into new row-major ones. narrow and
 * cat view a tensor as outer blocks around the chosen axis and inner values after it, so each
 * outer step is one contiguous copy. permute moves values one by one using strides, and transpose
 * is a permute with two axes swapped. Bad axes or shapes come back as errors before an output is
 * allocated.
 */
#include "tensor/shape_ops.hpp"

#include <cstring>
#include <numeric>

namespace murrel {

namespace {
std::size_t prod(const Shape& s, std::size_t from, std::size_t to) {
  std::size_t n = 1;
  for (std::size_t i = from; i < to; ++i) n *= s[i];
  return n;
}
}  // namespace

Result<Tensor> narrow(const Tensor& x, std::size_t axis, std::size_t start, std::size_t len) {
  // Comparing len with what is left after start avoids the unsigned overflow that start + len
  // could have. The earlier tests must come first, or the subtraction could wrap.
  if (axis >= x.rank() || start > x.dim(axis) || len > x.dim(axis) - start)
    return fail("narrow out of range: axis " + std::to_string(axis) + ", start " + std::to_string(start) +
                ", len " + std::to_string(len) + " on shape " + shape_text(x.shape()));
  Shape s = x.shape();
  s[axis] = len;
  Tensor y = Tensor::empty(s);
  std::size_t outer = prod(x.shape(), 0, axis), inner = prod(x.shape(), axis + 1, x.rank());
  std::size_t n = x.dim(axis);
  // For x [2, 5, 3] with axis 1, start 1 and len 2, outer is 2 and inner is 3; the second step
  // copies 6 floats from offset 18 to offset 6.
  for (std::size_t o = 0; o < outer; ++o)
    if (len * inner != 0)
      std::memcpy(y.data() + o * len * inner, x.data() + (o * n + start) * inner, len * inner * sizeof(float));
  return y;
}

Result<Tensor> cat(const std::vector<Tensor>& parts, std::size_t axis) {
  if (parts.empty()) return fail("cannot concatenate an empty list of tensors");
  const Shape& first = parts[0].shape();
  if (axis >= first.size()) return fail("cat: axis " + std::to_string(axis) + " out of range for " + shape_text(first));
  Shape s = first;
  s[axis] = 0;
  // Parts must agree with the first on every axis but the joined one, whose lengths add up in
  // s[axis].
  for (auto& p : parts) {
    bool ok = p.rank() == first.size();
    for (std::size_t i = 0; ok && i < first.size(); ++i)
      if (i != axis && p.dim(i) != first[i]) ok = false;
    if (!ok) return fail("shape mismatch in cat, lhs: " + shape_text(first) + ", rhs: " + shape_text(p.shape()));
    s[axis] += p.dim(axis);
  }
  Tensor y = Tensor::empty(s);
  std::size_t outer = prod(first, 0, axis), inner = prod(first, axis + 1, first.size());
  std::size_t total = s[axis];
  // Where the current part begins along the joined axis. Joining [2, 3] and [2, 1] on axis 1 gives
  // rows of 4, with the second part starting at 3, so its second row lands at offset 7.
  std::size_t at = 0;
  for (auto& p : parts) {
    std::size_t n = p.dim(axis);
    for (std::size_t o = 0; o < outer; ++o)
      if (n * inner != 0)
        std::memcpy(y.data() + (o * total + at) * inner, p.data() + o * n * inner, n * inner * sizeof(float));
    at += n;
  }
  return y;
}

Result<Tensor> permute(const Tensor& x, const std::vector<std::size_t>& perm) {
  std::size_t r = x.rank();
  // Each input axis must be named exactly once; a repeated one would read the wrong values or run
  // past the input.
  std::vector<bool> seen(r, false);
  bool ok = perm.size() == r;
  for (std::size_t i = 0; ok && i < r; ++i) {
    if (perm[i] >= r || seen[perm[i]]) ok = false;
    else seen[perm[i]] = true;
  }
  if (!ok) return fail("permute: invalid axis order for shape " + shape_text(x.shape()));
  if (r == 0) return x.copy();
  Shape s(r);
  std::vector<std::size_t> in_stride(r), out_stride(r);
  for (std::size_t i = 0; i < r; ++i) s[i] = x.dim(perm[i]);
  std::size_t st = 1;
  for (std::size_t i = r; i-- > 0;) {
    in_stride[i] = st;
    st *= x.dim(i);
  }
  Tensor y = Tensor::empty(s);
  // Stride of each output axis in the input.
  std::vector<std::size_t> src(r);
  // For x [2, 3] with order {1, 0}, in_stride is [3, 1] and src is [1, 3], so output row 1 reads
  // input offsets 1 and 4.
  for (std::size_t i = 0; i < r; ++i) src[i] = in_stride[perm[i]];
  std::vector<std::size_t> idx(r, 0);
  const float* px = x.data();
  float* py = y.data();
  std::size_t n = y.numel();
  if (n == 0) return y;
  std::size_t last = r ? s[r - 1] : 1, last_stride = r ? src[r - 1] : 1;
  for (std::size_t out = 0; out < n; out += last) {
    std::size_t off = 0;
    for (std::size_t i = 0; i + 1 < r; ++i) off += idx[i] * src[i];
    for (std::size_t j = 0; j < last; ++j) py[out + j] = px[off + j * last_stride];
    // Steps the index like an odometer, from the second-last axis outwards, carrying when an axis
    // wraps; the loop above already covered the last axis.
    for (std::size_t i = r - 1; i-- > 0;) {
      if (++idx[i] < s[i]) break;
      idx[i] = 0;
    }
  }
  return y;
}

Result<Tensor> transpose(const Tensor& x, std::size_t a, std::size_t b) {
  std::vector<std::size_t> perm(x.rank());
  std::iota(perm.begin(), perm.end(), 0);
  if (a >= x.rank() || b >= x.rank()) return fail("transpose: axis out of range for shape " + shape_text(x.shape()));
  std::swap(perm[a], perm[b]);
  return permute(x, perm);
}

}  // namespace murrel
