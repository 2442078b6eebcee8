/*
 * Runs one attention step over new frames plus the keys and values kept from earlier steps, then
 * stores the advanced caches for the next step. A call projects the input to queries, keys and
 * values, rotates queries and keys by absolute position, and hands them to a ring cache or a
 * growing cache depending on whether a context is set. The cursor in the module state says which
 * cached positions are valid and where the oldest one lies, so buffers and cursor have to change
 * together. The ring attends before it writes; the growing cache writes first.
 */
#include "modules/attention.hpp"

#include <bit>
#include <cmath>
#include <cstring>

#include "modules/sdpa.hpp"
#include "tensor/shape_ops.hpp"

namespace murrel {

namespace {

// Takes either integer type, since the position is stored unsigned and the other counters signed.
// A negative count reads as 0 so that it can't turn into a huge size.
std::size_t read_counter(const ModuleState& m, const char* key) {
  auto it = m.find(key);
  if (it == m.end()) return 0;
  if (auto* s = std::get_if<std::int64_t>(&it->second)) return *s < 0 ? 0 : std::size_t(*s);
  if (auto* u = std::get_if<std::uint32_t>(&it->second)) return *u;
  return 0;
}

tl::unexpected<std::string> cache_mismatch(const Tensor& buf, const Tensor& x) {
  return fail("shape mismatch in attention cache, lhs: " + shape_text(buf.shape()) + ", rhs: " +
              shape_text(x.shape()));
}

// Copies positions [src_at, src_at + count) of src [B, H, Ts, D] to
// [dst_at, …) of dst [B, H, Td, D], in place.
void copy_positions(Tensor& dst, std::size_t dst_at, const Tensor& src, std::size_t src_at, std::size_t count) {
  // Batch and head form one outer index, as each (batch, head) pair is a contiguous block of
  // positions. Callers must have matched every axis but the position axis and made room for
  // `count` positions.
  std::size_t bh = src.dim(0) * src.dim(1), d = src.dim(3), td = dst.dim(2), ts = src.dim(2);
  for (std::size_t i = 0; i < bh; ++i)
    std::memcpy(dst.data() + (i * td + dst_at) * d, src.data() + (i * ts + src_at) * d, count * d * sizeof(float));
}

// The buffer cut or zero-padded to `cap` positions, its first ones kept.
Tensor resize_positions(const Tensor& buf, std::size_t cap) {
  Tensor out = Tensor::zeros({buf.dim(0), buf.dim(1), cap, buf.dim(3)});
  copy_positions(out, 0, buf, 0, std::min(cap, buf.dim(2)));
  return out;
}

// The position axis may differ, because the callers resize or grow the buffer afterwards. The
// other axes must agree before copy_positions does its raw copies.
bool cache_fits(const Tensor& buf, const Tensor& x) {
  return buf.rank() == 4 && buf.dim(0) == x.dim(0) && buf.dim(1) == x.dim(1) && buf.dim(3) == x.dim(3);
}

}  // namespace

AttentionCursor read_attention_cursor(const ModuleState& m) {
  return {read_counter(m, "pos"), read_counter(m, "l"), read_counter(m, "head")};
}

AttentionCursor get_attention_cursor(const ModelState& state, const std::string& module) {
  auto it = state.find(module);
  return it == state.end() ? AttentionCursor{} : read_attention_cursor(it->second);
}

void write_attention_cursor(ModuleState& m, const AttentionCursor& c) {
  m["pos"] = static_cast<std::uint32_t>(c.pos & 0xffffffffu);
  m["l"] = static_cast<std::int64_t>(c.l);
  m["head"] = static_cast<std::int64_t>(c.head);
}

// The count is capped at the ring size, so no position comes up twice. With cap 8, start 6 and
// count 5, the first run is (6, 2) up to the end and the second (0, 3).
std::vector<std::pair<std::size_t, std::size_t>> ring_runs(std::size_t cap, std::size_t start, std::size_t count) {
  std::vector<std::pair<std::size_t, std::size_t>> runs;
  if (cap == 0 || count == 0) return runs;
  std::size_t s = start % cap, m = std::min(count, cap), first = std::min(m, cap - s);
  runs.emplace_back(s, first);
  if (m > first) runs.emplace_back(0, m - first);
  return runs;
}

Result<StreamingMultiheadAttention> StreamingMultiheadAttention::create(std::size_t embed_dim, std::size_t num_heads,
                                                                        std::shared_ptr<const RotaryEmbedding> rope,
                                                                        std::optional<std::size_t> context,
                                                                        std::string name,
                                                                        const WeightSource& weights) {
  if (num_heads == 0 || embed_dim % num_heads != 0)
    return fail("attention: " + std::to_string(embed_dim) + " channels do not split into " +
                std::to_string(num_heads) + " heads");
  // The ring takes offsets modulo the context, which needs a nonzero value.
  if (context && *context == 0) return fail("attention: a context window needs at least one position");
  StreamingMultiheadAttention a;
  a.context_ = context;
  a.name_ = std::move(name);
  a.rope_ = std::move(rope);
  a.embed_dim_ = embed_dim;
  a.num_heads_ = num_heads;
  a.head_dim_ = embed_dim / num_heads;
  MTRY_ASSIGN(a.in_proj_, Linear::load(weights.pp("in_proj"), embed_dim, 3 * embed_dim, false));
  MTRY_ASSIGN(a.out_proj_, Linear::load(weights.pp("out_proj"), embed_dim, embed_dim, false));
  return a;
}

ModuleState StreamingMultiheadAttention::init_state(std::size_t batch) const {
  ModuleState m;
  m["k_buf"] = Tensor::zeros({batch, num_heads_, capacity(), head_dim_});
  m["v_buf"] = Tensor::zeros({batch, num_heads_, capacity(), head_dim_});
  write_attention_cursor(m, {});
  return m;
}

Result<Tensor> StreamingMultiheadAttention::forward(const Tensor& x, ModelState& state, std::size_t position,
                                                    std::size_t cached_len, bool attend) const {
  if (x.rank() != 3 || x.dim(2) != embed_dim_)
    return fail("attention: expected input [B, T, " + std::to_string(embed_dim_) + "], got " + shape_text(x.shape()));
  std::size_t b = x.dim(0), t = x.dim(1);
  auto it = state.find(name_);
  if (it == state.end()) it = state.emplace(name_, init_state(b)).first;
  ModuleState& m = it->second;
  AttentionCursor cur = read_attention_cursor(m);
  // A state that init_state has just made holds l = 0, so cached_len counts only for an entry that
  // came in without the counter.
  std::size_t l = m.count("l") ? cur.l : cached_len;

  MTRY_ASSIGN(Tensor y, in_proj_.forward(x));
  MTRY_ASSIGN(y, y.reshape({b, t, 3, num_heads_, head_dim_}));
  Tensor qkv[3];
  for (std::size_t i = 0; i < 3; ++i) {
    MTRY_ASSIGN(Tensor part, narrow(y, 2, i, 1));
    MTRY_ASSIGN(qkv[i], part.reshape({b, t, num_heads_, head_dim_}));
  }
  // Keys are rotated before they are cached, so stored ones already carry their absolute positions
  // and are not rotated again in later calls.
  MTRY_ASSIGN(auto qk, rope_->forward(qkv[0], qkv[1], position));
  MTRY_ASSIGN(Tensor q, transpose(qk.first, 1, 2));
  MTRY_ASSIGN(Tensor k, transpose(qk.second, 1, 2));
  MTRY_ASSIGN(Tensor v, transpose(qkv[2], 1, 2));

  Result<Tensor> out = context_ ? attend_ring(q, k, v, m, l, cur.head, attend) : attend_append(q, k, v, m, l, attend);
  if (!out) return out;
  m["pos"] = static_cast<std::uint32_t>((position + t) & 0xffffffffu);
  if (!attend) return Tensor{};
  MTRY_ASSIGN(Tensor o, transpose(*out, 1, 2));
  MTRY_ASSIGN(o, o.reshape({b, t, embed_dim_}));
  return out_proj_.forward(o);
}

// The old entries must be read before the new ones go in: once the ring is full, new frames
// overwrite the oldest positions, which the first queries of the chunk can still reach.
Result<Tensor> StreamingMultiheadAttention::attend_ring(const Tensor& q, const Tensor& k, const Tensor& v,
                                                        ModuleState& m, std::size_t l, std::size_t head,
                                                        bool attend) const {
  const std::size_t w = *context_, t = k.dim(2);
  const double scale = 1.0 / std::sqrt(double(head_dim_));
  Tensor kb = take_tensor(m, "k_buf"), vb = take_tensor(m, "v_buf");
  if (!kb.defined() || !vb.defined()) {
    kb = Tensor::zeros({k.dim(0), num_heads_, w, head_dim_});
    vb = Tensor::zeros({k.dim(0), num_heads_, w, head_dim_});
  }
  if (!cache_fits(kb, k)) return cache_mismatch(kb, k);
  if (!cache_fits(vb, v) || vb.dim(2) != kb.dim(2)) return cache_mismatch(vb, v);
  std::size_t cap = kb.dim(2), n = std::min(l, cap), h = cap ? head % cap : 0;
  if (cap != w) {
    kb = resize_positions(kb, w);
    vb = resize_positions(vb, w);
    h = 0;
    n = std::min(n, w);
  }

  Result<Tensor> out = Tensor{};
  if (attend && n == 0) {
    out = sdpa(q, k, v, true, w, scale);
  } else if (attend) {
    // The ring's runs are read in place; they are written only after the attention.
    std::vector<KvView> ks, vs;
    // The oldest run comes first and the new frames last, so the keys stand in time order even
    // when the ring has wrapped.
    for (auto [at, len] : ring_runs(w, h, n)) {
      MTRY_ASSIGN(KvView kc, KvView::positions(kb, at, len));
      MTRY_ASSIGN(KvView vc, KvView::positions(vb, at, len));
      ks.push_back(kc);
      vs.push_back(vc);
    }
    MTRY_ASSIGN(KvView kn, KvView::of(k));
    MTRY_ASSIGN(KvView vn, KvView::of(v));
    ks.push_back(kn);
    vs.push_back(vn);
    out = sdpa_chunked(q, ks, vs, scale, true, w);
  }
  if (!out) return out;

  // A chunk of at least w frames replaces the whole history; with w = 4 and t = 6, frames 2 to 5
  // remain.
  if (t >= w) {
    MTRY_ASSIGN(kb, narrow(k, 2, t - w, w));
    MTRY_ASSIGN(vb, narrow(v, 2, t - w, w));
    h = 0;
    l = w;
  } else {
    // Advancing the head drops the oldest entries to make room. With w = 8, h = 3, n = 7 and t =
    // 3, two are dropped, giving h = 5 and n = 5, and the new frames go to positions 2, 3 and 4.
    if (n + t > w) {
      h = (h + n + t - w) % w;
      n = w - t;
    }
    // The write may wrap. With w = 8, h = 2, n = 5 and t = 3, one frame goes to position 7 and two
    // to positions 0 and 1.
    std::size_t at = (h + n) % w, first = std::min(t, w - at);
    copy_positions(kb, at, k, 0, first);
    copy_positions(vb, at, v, 0, first);
    copy_positions(kb, 0, k, first, t - first);
    copy_positions(vb, 0, v, first, t - first);
    l = n + t;
  }
  m["k_buf"] = std::move(kb);
  m["v_buf"] = std::move(vb);
  m["l"] = static_cast<std::int64_t>(l);
  m["head"] = static_cast<std::int64_t>(h);
  return out;
}

Result<Tensor> StreamingMultiheadAttention::attend_append(const Tensor& q, const Tensor& k, const Tensor& v,
                                                          ModuleState& m, std::size_t l, bool attend) const {
  const std::size_t t = k.dim(2);
  const double scale = 1.0 / std::sqrt(double(head_dim_));
  Tensor kb = take_tensor(m, "k_buf"), vb = take_tensor(m, "v_buf");
  if (!kb.defined() || !vb.defined()) {
    kb = Tensor::zeros({k.dim(0), num_heads_, kAppendCapacity, head_dim_});
    vb = Tensor::zeros({k.dim(0), num_heads_, kAppendCapacity, head_dim_});
  }
  if (!cache_fits(kb, k)) return cache_mismatch(kb, k);
  if (!cache_fits(vb, v) || vb.dim(2) != kb.dim(2)) return cache_mismatch(vb, v);
  std::size_t cap = kb.dim(2), n = std::min(l, cap), f = n + t;
  // A full 64-position buffer given one more frame grows to 128. Growing makes new tensors, which
  // leaves an old buffer shared with another state untouched.
  if (f > cap) {
    // Doubling keeps reallocations logarithmic in the stream's length.
    std::size_t grown = std::bit_ceil(f);
    kb = resize_positions(kb, grown);
    vb = resize_positions(vb, grown);
  }
  // With room left this writes into the existing buffer, which is why copy_for_segment gives its
  // copy separate storage in that case.
  copy_positions(kb, n, k, 0, t);
  copy_positions(vb, n, v, 0, t);
  Tensor out;
  if (attend) {
    // The history is attended where it lies in the buffers: no copy of the cache per step.
    MTRY_ASSIGN(KvView keys, KvView::positions(kb, 0, f));
    MTRY_ASSIGN(KvView values, KvView::positions(vb, 0, f));
    MTRY_ASSIGN(out, sdpa(q, keys, values, false, 0, scale));
  }
  m["k_buf"] = std::move(kb);
  m["v_buf"] = std::move(vb);
  m["l"] = static_cast<std::int64_t>(f);
  m["head"] = static_cast<std::int64_t>(0);
  return out;
}

}  // namespace murrel
