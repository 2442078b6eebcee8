/*
 * Checks rotary embedding, mask building and scaled dot-product attention, mostly against plain
 * references worked out in doubles. The reference attention takes one query at a time with no
 * blocks or chunks, so the same function can judge short, windowed and blocked runs. Split keys
 * are then compared with sdpa on the joined tensors, and views into a cache buffer with copies of
 * the same positions, the latter bit for bit.
 */
#include "modules/rope.hpp"
#include "modules/sdpa.hpp"

#include <cstring>

#include "murrel_support.hpp"
#include "tensor/shape_ops.hpp"

namespace attention_test {

using namespace murrel;
using namespace murrel::test;

namespace {

// Attention written out in doubles, with the mask rule spelled out per key.
std::vector<double> ref_attention(const Tensor& q, const Tensor& k, const Tensor& v, bool window, std::size_t w,
                                  double scale) {
  // Tensors are laid out as batch, heads, time, features. Heads do not affect one another, so
  // batch and head are folded into the one index `bh`.
  std::size_t B = q.dim(0), H = q.dim(1), tq = q.dim(2), d = q.dim(3), tk = k.dim(2), dv = v.dim(3);
  std::vector<double> out(B * H * tq * dv, 0.0);
  for (std::size_t bh = 0; bh < B * H; ++bh)
    for (std::size_t i = 0; i < tq; ++i) {
      // Queries line up with the last keys: with 2 queries and 5 keys the shift is 3, so they
      // stand at 3 and 4. With fewer keys than queries there is no shift. The type is signed
      // because p - w below can fall under zero.
      long p = long(i) + (tk >= tq ? long(tk - tq) : 0);
      std::vector<double> s(tk, -INFINITY);
      double mx = -INFINITY;
      for (std::size_t j = 0; j < tk; ++j) {
        // A window keeps the w keys p - w + 1 … p. For p = 299 and w = 250 those are 50 … 299.
        bool visible = long(j) <= p && (!window || long(j) > p - long(w));
        if (!visible) continue;
        double acc = 0;
        for (std::size_t c = 0; c < d; ++c) acc += double(q.data()[(bh * tq + i) * d + c]) * k.data()[(bh * tk + j) * d + c];
        s[j] = acc * scale;
        // Subtracting the largest score makes the largest exponent 0, so exp cannot overflow. The
        // factor cancels in the division by the sum.
        mx = std::max(mx, s[j]);
      }
      double sum = 0;
      // Turns scores into weights in place, with hidden keys, still at minus infinity, becoming 0.
      // The sum is above zero as long as the query sees some key, which holds for the cases in
      // these tests.
      for (auto& x : s) sum += (x = std::isinf(x) ? 0.0 : std::exp(x - mx));
      for (std::size_t j = 0; j < tk; ++j)
        for (std::size_t c = 0; c < dv; ++c) out[(bh * tq + i) * dv + c] += s[j] / sum * v.data()[(bh * tk + j) * dv + c];
    }
  return out;
}

// Turns a mask that is added to the scores into true and false: 0 lets a key through and minus
// infinity hides it. Other values fail the test. Rows are read from the start of the data, so the
// first matrix is the one judged.
std::vector<std::vector<bool>> visible(const Tensor& mask) {
  std::size_t len = mask.dim(2), tk = mask.dim(3);
  std::vector<std::vector<bool>> out(len, std::vector<bool>(tk));
  for (std::size_t i = 0; i < len; ++i)
    for (std::size_t j = 0; j < tk; ++j) {
      float m = mask.data()[i * tk + j];
      EXPECT_TRUE(m == 0.0f || (std::isinf(m) && m < 0));
      out[i][j] = m == 0.0f;
    }
  return out;
}

}  // namespace

TEST(Rotary, MatchesDoubleReferenceAndPairsAdjacentFeatures) {
  // Eight features form four pairs, hence four frequencies, the first being 10000 to the power 0.
  RotaryEmbedding rope(8, 10000.0f);
  ASSERT_EQ(rope.inv_freq().numel(), 4u);
  EXPECT_FLOAT_EQ(rope.inv_freq().data()[0], 1.0f);
  // With four features the second frequency is 10000^(-2/4) = 0.01.
  RotaryEmbedding small(4, 10000.0f);
  EXPECT_NEAR(small.inv_freq().data()[1], std::pow(10000.0, -0.5), 1e-7);

  // The time axis comes second here and heads third, unlike in the attention tests. Queries and
  // keys have different head counts, 3 and 1.
  Tensor q = random_tensor({2, 5, 3, 8}, 90), k = random_tensor({2, 5, 1, 8}, 91);
  auto r = rope.forward(q, k, 7);
  ASSERT_TRUE(r);
  auto ref = [](const Tensor& x, std::size_t off) {
    std::size_t B = x.dim(0), T = x.dim(1), H = x.dim(2), D = x.dim(3);
    std::vector<double> out(x.numel());
    for (std::size_t b = 0; b < B; ++b)
      for (std::size_t t = 0; t < T; ++t)
        for (std::size_t h = 0; h < H; ++h)
          for (std::size_t i = 0; i < D / 2; ++i) {
            // Pair i of frame t turns by (t + off) times its frequency. In frame 0 at offset 7 the
            // first pair, with frequency 1, turns by 7 radians.
            double f = std::exp(-2.0 * std::log(10000.0) / double(D) * double(i)), a = double(t + off) * f;
            std::size_t at = ((b * T + t) * H + h) * D + 2 * i;
            double re = x.data()[at], im = x.data()[at + 1];
            out[at] = re * std::cos(a) - im * std::sin(a);
            out[at + 1] = re * std::sin(a) + im * std::cos(a);
          }
    return out;
  };
  EXPECT_LT(max_rel_diff(r->first, ref(q, 7)), 1e-4);
  EXPECT_LT(max_rel_diff(r->second, ref(k, 7)), 1e-4);

  // Position 0 is left unchanged.
  auto at0 = rope.forward(q, k, 0);
  // Covers the 24 values of the first frame in the first batch. The angle there is 0, with cosine
  // 1 and sine 0, so exact equality is fair. Later frames do turn.
  for (std::size_t i = 0; i < 3 * 8; ++i) EXPECT_EQ(at0->first.data()[i], q.data()[i]);

  // Five frames at offset 7 equal one frame at a time at 7 … 11.
  for (std::size_t t = 0; t < 5; ++t) {
    auto qt = narrow(q, 1, t, 1), kt = narrow(k, 1, t, 1);
    auto one = rope.forward(*qt, *kt, 7 + t);
    EXPECT_LT(max_rel_diff(one->first, *narrow(r->first, 1, t, 1)), 1e-6);
  }
}

// The first four arguments are the first query row, the number of rows, the number of keys and the
// number of queries; the last two are the window switch and its width. In the final case row 2 of
// 4 queries sees keys 0 … 2, because its place counts from the first query and not from the start
// of the block.
TEST(AttentionMask, CasesOfTheMaskingRule) {
  // Tq = Tk = 3: query i sees keys 0 … i.
  EXPECT_EQ(visible(generate_mask_chunk(0, 3, 3, 3, true, false, 0)),
            (std::vector<std::vector<bool>>{{1, 0, 0}, {1, 1, 0}, {1, 1, 1}}));
  // Tq = 2, Tk = 5: the queries stand at 3 and 4.
  EXPECT_EQ(visible(generate_mask_chunk(0, 2, 5, 2, true, false, 0)),
            (std::vector<std::vector<bool>>{{1, 1, 1, 1, 0}, {1, 1, 1, 1, 1}}));
  // Fewer keys than queries: no shift, query i sees keys 0 … min(i, 1).
  EXPECT_EQ(visible(generate_mask_chunk(0, 4, 2, 4, true, false, 0)),
            (std::vector<std::vector<bool>>{{1, 0}, {1, 1}, {1, 1}, {1, 1}}));
  // One query at the end of 300 keys with a window of 250 cannot see 0 … 49.
  auto w = visible(generate_mask_chunk(0, 1, 300, 1, true, true, 250));
  // The query stands at 299, and 299 - 250 = 49 is the last key it cannot see.
  for (std::size_t j = 0; j < 300; ++j) EXPECT_EQ(w[0][j], j >= 50) << j;
  // A window of 1: each query sees only itself.
  EXPECT_EQ(visible(generate_mask_chunk(0, 3, 3, 3, true, true, 1)),
            (std::vector<std::vector<bool>>{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}));
  // A block of rows further down the queries.
  EXPECT_EQ(visible(generate_mask_chunk(2, 1, 4, 4, true, false, 0)), (std::vector<std::vector<bool>>{{1, 1, 1, 0}}));
}

TEST(Sdpa, MatchesDoubleReferenceInEveryMaskCase) {
  struct Case {
    std::size_t tq, tk;
    bool window;
    std::size_t w;
  };
  // The single-query cases cover no window, a window shorter than the keys, and one longer than
  // the keys (200 against 250), which hides nothing. The rest cover equal lengths, a shift, fewer
  // keys than queries, and windows together with a shift.
  for (auto c : {Case{1, 17, false, 0}, Case{1, 300, true, 250}, Case{1, 200, true, 250}, Case{3, 3, false, 0},
                 Case{2, 5, false, 0}, Case{4, 2, false, 0}, Case{6, 20, true, 4}, Case{5, 9, true, 1}}) {
    Tensor q = random_tensor({2, 3, c.tq, 8}, 100), k = random_tensor({2, 3, c.tk, 8}, 101);
    // Values are 5 wide while queries and keys are 8, so a result that took its width from the
    // wrong tensor would show.
    Tensor v = random_tensor({2, 3, c.tk, 5}, 102);
    double scale = 1.0 / std::sqrt(8.0);
    auto y = sdpa(q, k, v, c.window, c.w, scale);
    ASSERT_TRUE(y) << y.error();
    EXPECT_EQ(y->shape(), (Shape{2, 3, c.tq, 5}));
    EXPECT_LT(max_rel_diff(*y, ref_attention(q, k, v, c.window, c.w, scale)), kTol) << c.tq << "x" << c.tk;
  }
  Tensor q = random_tensor({1, 2, 3, 4}, 1);
  // Refused inputs: first keys 5 wide against queries 4 wide, then 4 values for 3 keys.
  EXPECT_FALSE(sdpa(q, random_tensor({1, 2, 3, 5}, 2), random_tensor({1, 2, 3, 4}, 3), false, 0, 1.0));
  EXPECT_FALSE(sdpa(q, random_tensor({1, 2, 3, 4}, 2), random_tensor({1, 2, 4, 4}, 3), false, 0, 1.0));
}

TEST(Sdpa, BlockedLongQueryEqualsUnblocked) {
  // 600 queries run as blocks 128, 128, 128, 128, 88; the reference is one pass.
  for (bool window : {false, true}) {
    // With 40 more keys than queries, row 128, the first of the second block, stands at key 168. A
    // mask built from the block's own row count would place it elsewhere.
    Tensor q = random_tensor({1, 2, 600, 16}, 110), k = random_tensor({1, 2, 640, 16}, 111);
    Tensor v = random_tensor({1, 2, 640, 16}, 112);
    auto y = sdpa(q, k, v, window, 100, 0.25);
    ASSERT_TRUE(y);
    EXPECT_LT(max_rel_diff(*y, ref_attention(q, k, v, window, 100, 0.25)), kTol);
    // Just under the block threshold, also one pass.
    auto q511 = narrow(q, 2, 0, 511);
    // Dropping the last 89 queries raises the shift from 40 to 129, so the earlier result cannot
    // be reused and the reference is computed afresh.
    auto y511 = sdpa(*q511, k, v, window, 100, 0.25);
    EXPECT_LT(max_rel_diff(*y511, ref_attention(*q511, k, v, window, 100, 0.25)), kTol);
  }
}

TEST(SdpaChunked, SplitKeysGiveTheJoinedResult) {
  Tensor q = random_tensor({1, 2, 3, 8}, 120), k = random_tensor({1, 2, 11, 8}, 121), v = random_tensor({1, 2, 11, 8}, 122);
  auto joined = sdpa(q, k, v, true, 6, 0.3);
  // The three queries stand at 8, 9 and 10 and see keys 3 … 8, 4 … 9 and 5 … 10. A cut at 1 leaves
  // a first piece nobody sees, 5 splits the first two windows, and 10 leaves a second piece only
  // the last query sees.
  for (std::size_t cut : {1u, 5u, 10u}) {
    auto y = sdpa_chunked(q, {*narrow(k, 2, 0, cut), *narrow(k, 2, cut, 11 - cut)},
                          {*narrow(v, 2, 0, cut), *narrow(v, 2, cut, 11 - cut)}, 0.3, true, 6);
    ASSERT_TRUE(y) << y.error();
    EXPECT_LT(max_rel_diff(*y, *joined), 1e-5);
  }
  // With no keys there is nothing to average, and the result is zeros in the shape of the query,
  // not an error.
  auto none = sdpa_chunked(q, std::vector<Tensor>{}, std::vector<Tensor>{}, 0.3, true, std::nullopt);
  ASSERT_TRUE(none);
  EXPECT_EQ(none->shape(), q.shape());
  for (std::size_t i = 0; i < none->numel(); ++i) EXPECT_EQ(none->data()[i], 0.0f);
  // The key and value lists must have the same number of chunks.
  EXPECT_FALSE(sdpa_chunked(q, std::vector<Tensor>{k}, std::vector<Tensor>{}, 0.3, true, std::nullopt));
}

// A cache buffer read in place (its first positions, or a ring's two runs)
// gives exactly the numbers of the same positions copied out first.
TEST(SdpaChunked, ViewsIntoACacheBufferEqualCopiedChunks) {
  Tensor q = random_tensor({1, 2, 1, 8}, 130), kb = random_tensor({1, 2, 16, 8}, 131),
         vb = random_tensor({1, 2, 16, 8}, 132);
  auto copied = sdpa(q, *narrow(kb, 2, 0, 13), *narrow(vb, 2, 0, 13), false, 0, 0.3);
  auto viewed = sdpa(q, *KvView::positions(kb, 0, 13), *KvView::positions(vb, 0, 13), false, 0, 0.3);
  ASSERT_TRUE(copied && viewed);
  // Compares bytes and not values within a tolerance, so even a difference in the last bit fails.
  EXPECT_EQ(0, std::memcmp(copied->data(), viewed->data(), copied->numel() * sizeof(float)));

  // A ring whose oldest position is 11: runs 11…15 then 0…3, then the new keys.
  Tensor kn = random_tensor({1, 2, 1, 8}, 133), vn = random_tensor({1, 2, 1, 8}, 134);
  // Chunks go in oldest first, because a key's place in the joined order decides whether the
  // window shows it. Here 5 + 4 + 1 = 10 keys meet a window of 10, so the query sees them all.
  auto chunks = sdpa_chunked(q, std::vector<Tensor>{*narrow(kb, 2, 11, 5), *narrow(kb, 2, 0, 4), kn},
                             std::vector<Tensor>{*narrow(vb, 2, 11, 5), *narrow(vb, 2, 0, 4), vn}, 0.3, true, 10);
  auto views = sdpa_chunked(q, {*KvView::positions(kb, 11, 5), *KvView::positions(kb, 0, 4), *KvView::of(kn)},
                            {*KvView::positions(vb, 11, 5), *KvView::positions(vb, 0, 4), *KvView::of(vn)}, 0.3, true,
                            10);
  ASSERT_TRUE(chunks && views);
  EXPECT_EQ(0, std::memcmp(chunks->data(), views->data(), chunks->numel() * sizeof(float)));

  // Positions 10 … 16 would run one past the 16 in the buffer.
  EXPECT_FALSE(KvView::positions(kb, 10, 7));
  // A tensor with two dimensions has no position axis of the expected layout and is refused.
  EXPECT_FALSE(KvView::positions(q.reshape({2, 8}).value(), 0, 1));
  // Both views fit their buffers, but 4 keys cannot be paired with 5 values.
  EXPECT_FALSE(sdpa(q, *KvView::positions(kb, 0, 4), *KvView::positions(vb, 0, 5), false, 0, 0.3));
}

}  // namespace attention_test
