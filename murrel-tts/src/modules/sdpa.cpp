/*
 * Computes attention one batch-head block at a time: scaled scores from queries and keys, a mask
 * added to them, a softmax over each row, then the weighted sum of the values. Both forms of sdpa
 * and sdpa_chunked read keys and values through KvView, which borrows memory and owns none, so the
 * buffers must outlive the call. sdpa takes one run of keys and splits long query sets into
 * blocks; sdpa_chunked takes several runs and treats them as one sequence. Threads share the
 * inputs, but each writes only the output of its own blocks.
 */
#include "modules/sdpa.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <cblas.h>

#include "tensor/softmax.hpp"
#include "tensor/thread_pool.hpp"

namespace murrel {

namespace {
constexpr float kNegInf = -std::numeric_limits<float>::infinity();
constexpr std::size_t kBlock = 128;
// From 512 queries on, score scratch is 128 × tk floats instead of tq × tk: with 512 queries and
// 512 keys, 65536 instead of 262144.
constexpr std::size_t kMaxUnblocked = 511;

// Writes the mask rows for queries start … start + len − 1 into m [len, tk].
void fill_mask(float* m, std::size_t start, std::size_t len, std::size_t tk, std::size_t nq, bool causal, bool window,
               std::size_t w) {
  // The test keeps the unsigned difference from wrapping when there are fewer keys than queries.
  float shift = float(start + (tk >= nq ? tk - nq : 0));
  float wf = float(w);
  for (std::size_t i = 0; i < len; ++i) {
    float p = float(i) + shift;
    for (std::size_t j = 0; j < tk; ++j) {
      float kp = float(j);
      // With 2 queries, 5 keys and w = 3, row 0 stands at position 3 and sees keys 1 to 3; row 1
      // sees 2 to 4. In floats p − wf may go below zero, which then hides nothing.
      bool hidden = (causal && kp > p) || (window && kp <= p - wf);
      // The mask is added before the softmax, so −∞ becomes a weight of zero and 0 leaves the
      // score alone.
      m[i * tk + j] = hidden ? kNegInf : 0.0f;
    }
  }
}

Shape shape_of(const KvView& v) { return {v.batch, v.heads, v.len, v.dim}; }

tl::unexpected<std::string> mismatch(const char* what, const Shape& a, const Shape& b) {
  return fail(std::string("shape mismatch in ") + what + ", lhs: " + shape_text(a) + ", rhs: " + shape_text(b));
}
tl::unexpected<std::string> mismatch(const char* what, const Tensor& a, const Tensor& b) {
  return mismatch(what, a.shape(), b.shape());
}
tl::unexpected<std::string> mismatch(const char* what, const Tensor& a, const KvView& b) {
  return mismatch(what, a.shape(), shape_of(b));
}
tl::unexpected<std::string> mismatch(const char* what, const KvView& a, const KvView& b) {
  return mismatch(what, shape_of(a), shape_of(b));
}

Result<std::vector<KvView>> views_of(const std::vector<Tensor>& chunks) {
  std::vector<KvView> out;
  out.reserve(chunks.size());
  for (const auto& c : chunks) {
    MTRY_ASSIGN(KvView v, KvView::of(c));
    out.push_back(v);
  }
  return out;
}
}  // namespace

Result<KvView> KvView::of(const Tensor& t) {
  if (t.rank() != 4) return fail("attention keys: expected [B, H, T, D], got " + shape_text(t.shape()));
  return KvView{t.data(), t.dim(0), t.dim(1), t.dim(2), t.dim(3), t.dim(2) * t.dim(3)};
}

Result<KvView> KvView::positions(const Tensor& buffer, std::size_t start, std::size_t len) {
  // Comparing len with what is left after start avoids start + len, which could wrap around. The
  // test on start must come first to keep that subtraction from wrapping too.
  if (buffer.rank() != 4 || start > buffer.dim(2) || len > buffer.dim(2) - start)
    return fail("attention cache: positions " + std::to_string(start) + " + " + std::to_string(len) +
                " out of range for " + shape_text(buffer.shape()));
  std::size_t d = buffer.dim(3);
  // The stride spans the whole capacity, not len. For a buffer [1, 8, 1000, 64] and start 10, data
  // moves by 640 floats and heads stay 64000 apart.
  return KvView{buffer.data() + start * d, buffer.dim(0), buffer.dim(1), len, d, buffer.dim(2) * d};
}

// Here tq is the full number of queries, not the rows in this chunk; passing len instead would
// shift the positions.
Tensor generate_mask_chunk(std::size_t start, std::size_t len, std::size_t tk, std::size_t tq, bool causal,
                           bool window, std::size_t w) {
  Tensor m = Tensor::empty({1, 1, len, tk});
  fill_mask(m.data(), start, len, tk, tq, causal, window, w);
  return m;
}

Result<Tensor> sdpa(const Tensor& q, const Tensor& k, const Tensor& v, bool window, std::size_t w, double scale) {
  if (q.rank() != 4 || k.rank() != 4 || v.rank() != 4) return mismatch("sdpa", q, k);
  MTRY_ASSIGN(KvView kv, KvView::of(k));
  MTRY_ASSIGN(KvView vv, KvView::of(v));
  return sdpa(q, kv, vv, window, w, scale);
}

Result<Tensor> sdpa(const Tensor& q, const KvView& k, const KvView& v, bool window, std::size_t w, double scale) {
  if (q.rank() != 4) return mismatch("sdpa", q, k);
  std::size_t b = q.dim(0), h = q.dim(1), tq = q.dim(2), d = q.dim(3);
  if (k.batch != b || k.heads != h || k.dim != d) return mismatch("sdpa", q, k);
  std::size_t tk = k.len;
  if (v.batch != b || v.heads != h || v.len != tk) return mismatch("sdpa", k, v);
  std::size_t dv = v.dim;
  Tensor out = Tensor::empty({b, h, tq, dv});
  if (tq == 0) return out;
  bool blocked = tq > kMaxUnblocked;
  // A lone query stands at the last key, so causality hides nothing from it. It needs a mask only
  // when the window is shorter than the keys: with 10 keys and w = 4 it sees keys 6 to 9.
  bool masked = blocked || tq != 1 || (window && w < tk);
  std::size_t rows = blocked ? kBlock : tq;
  float sc = float(scale);
  compute_pool().parallel_for(b * h, 1, [&](std::size_t h0, std::size_t h1) {
    // Scratch is allocated inside the task, so threads never share it, and is reused for each
    // block the task handles.
    std::vector<float> scores(rows * tk), mask(masked ? rows * tk : 0);
    for (std::size_t bh = h0; bh < h1; ++bh) {
      const float* qp = q.data() + bh * tq * d;
      const float* kp = k.data + bh * k.stride;
      const float* vp = v.data + bh * v.stride;
      float* op = out.data() + bh * tq * dv;
      for (std::size_t s = 0; s < tq; s += rows) {
        std::size_t len = std::min(rows, tq - s);
        // BLAS demands a leading dimension of at least 1, so the product is skipped when there are
        // no keys. The scale goes in as alpha, and beta 0 overwrites the scores of the previous
        // block.
        if (tk > 0)
          cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, int(len), int(tk), int(d), sc, qp + s * d, int(d), kp,
                      int(d), 0.0f, scores.data(), int(tk));
        if (masked) {
          // Passing s and the full tq gives the rows of a later block their true positions.
          fill_mask(mask.data(), s, len, tk, tq, true, window, w);
          for (std::size_t i = 0; i < len * tk; ++i) scores[i] += mask[i];
        }
        softmax_rows(scores.data(), len, tk);
        if (tk > 0 && dv > 0) {
          cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, int(len), int(dv), int(tk), 1.0f, scores.data(),
                      int(tk), vp, int(dv), 0.0f, op + s * dv, int(dv));
        } else {
          // Without keys there is nothing to sum, so the output rows are set to zero explicitly.
          std::fill_n(op + s * dv, len * dv, 0.0f);
        }
      }
    }
  });
  return out;
}

Result<Tensor> sdpa_chunked(const Tensor& q, const std::vector<Tensor>& k_chunks, const std::vector<Tensor>& v_chunks,
                            double scale, bool causal, std::optional<std::size_t> context) {
  MTRY_ASSIGN(auto ks, views_of(k_chunks));
  MTRY_ASSIGN(auto vs, views_of(v_chunks));
  return sdpa_chunked(q, ks, vs, scale, causal, context);
}

Result<Tensor> sdpa_chunked(const Tensor& q, const std::vector<KvView>& k_chunks, const std::vector<KvView>& v_chunks,
                            double scale, bool causal, std::optional<std::size_t> context) {
  if (q.rank() != 4) return fail("sdpa_chunked: expected queries [B, H, Tq, D], got " + shape_text(q.shape()));
  if (k_chunks.empty()) return Tensor::zeros(q.shape());
  if (v_chunks.size() != k_chunks.size())
    return fail("sdpa_chunked: " + std::to_string(k_chunks.size()) + " key chunks but " +
                std::to_string(v_chunks.size()) + " value chunks");
  std::size_t b = q.dim(0), h = q.dim(1), tq = q.dim(2), d = q.dim(3);
  std::size_t kv = 0;
  for (std::size_t c = 0; c < k_chunks.size(); ++c) {
    const KvView &kc = k_chunks[c], &vc = v_chunks[c];
    if (kc.batch != b || kc.heads != h || kc.dim != d) return mismatch("sdpa_chunked", q, kc);
    // Values must have the width of the queries here, unlike in sdpa, because the output takes its
    // last dimension from d.
    if (vc.batch != b || vc.heads != h || vc.len != kc.len || vc.dim != d) return mismatch("sdpa_chunked", kc, vc);
    kv += kc.len;
  }
  bool window = context.has_value();
  std::size_t w = context.value_or(0);
  // Without causality a lone query can still have keys to hide, so any window calls for the mask.
  bool masked = causal ? (tq != 1 || (window && kv > w)) : window;
  // The zeros are needed: the value products below add to this tensor with beta 1.
  Tensor out = Tensor::zeros({b, h, tq, d});
  float sc = float(scale);
  compute_pool().parallel_for(b * h, 1, [&](std::size_t h0, std::size_t h1) {
    std::vector<float> scores(tq * kv), mask(masked ? tq * kv : 0), part;
    for (std::size_t bh = h0; bh < h1; ++bh) {
      const float* qp = q.data() + bh * tq * d;
      float* op = out.data() + bh * tq * d;
      std::size_t at = 0;
      // Each chunk fills its own columns of one score matrix. Chunks of 6 and 4 keys write columns
      // 0 to 5 and 6 to 9, with rows kv = 10 apart. The mask counts keys in this order, so the
      // oldest chunk must come first.
      for (auto& kc : k_chunks) {
        std::size_t n = kc.len;
        if (n)
          cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, int(tq), int(n), int(d), sc, qp, int(d),
                      kc.data + bh * kc.stride, int(d), 0.0f, scores.data() + at, int(kv));
        at += n;
      }
      if (masked) {
        fill_mask(mask.data(), 0, tq, kv, tq, causal, window, w);
        for (std::size_t i = 0; i < tq * kv; ++i) scores[i] += mask[i];
      }
      // One softmax runs over the joined row, so the weights sum to 1 across all chunks and not
      // within each.
      softmax_rows(scores.data(), tq, kv);
      at = 0;
      for (auto& vc : v_chunks) {
        std::size_t n = vc.len;
        if (n)
          cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, int(tq), int(d), int(n), 1.0f, scores.data() + at,
                      int(kv), vc.data + bh * vc.stride, int(d), 1.0f, op, int(d));
        at += n;
      }
    }
  });
  return out;
}

}  // namespace murrel
