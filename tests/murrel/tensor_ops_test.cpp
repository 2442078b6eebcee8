/*
 * Compares the tensor operations with plain loops in double precision, and checks the thread pool
 * and the tensor storage they run on. The ref_ helpers recompute linear, convolution and
 * transposed convolution directly from their index formulas, and max_rel_diff measures the largest
 * deviation, held under kTol. Pool tests vary the number of threads and look at which ranges run
 * and on which thread. The compute thread count is shared by the tests, so those that change it
 * set it back at the end; the storage test relies on a size that nothing else requests.
 */
#include <algorithm>
#include <cstring>
#include <atomic>
#include <mutex>
#include <thread>

#include "murrel_support.hpp"
#include "tensor/activations.hpp"
#include "tensor/buffer_cache.hpp"
#include "tensor/conv.hpp"
#include "tensor/matmul.hpp"
#include "tensor/norms.hpp"
#include "tensor/shape_ops.hpp"
#include "tensor/softmax.hpp"
#include "tensor/thread_pool.hpp"

namespace tensor_ops_test {

using namespace murrel;
using namespace murrel::test;

namespace {

// Treats x as rows of w.dim(1) values, whatever its leading dimensions, and takes w as {out, in}.
// A null b means a bias of zero.
std::vector<double> ref_linear(const Tensor& x, const Tensor& w, const Tensor* b) {
  std::size_t in = w.dim(1), out = w.dim(0), rows = x.numel() / in;
  std::vector<double> y(rows * out);
  for (std::size_t r = 0; r < rows; ++r)
    for (std::size_t o = 0; o < out; ++o) {
      double s = b ? b->data()[o] : 0.0;
      for (std::size_t i = 0; i < in; ++i) s += double(x.data()[r * in + i]) * double(w.data()[o * in + i]);
      y[r * out + o] = s;
    }
  return y;
}

std::vector<double> ref_conv1d(const Tensor& x, const Tensor& w, const Tensor* b, std::size_t stride,
                               std::size_t dil, std::size_t groups) {
  std::size_t B = x.dim(0), cin = x.dim(1), T = x.dim(2), cout = w.dim(0), cig = w.dim(1), K = w.dim(2);
  // Counts the positions where the dilated kernel fits: T 41, K 3, dilation 3 and stride 2 give
  // (41 - 6 - 1) / 2 + 1 = 18. The input must cover at least one dilated kernel, or the unsigned
  // subtraction wraps.
  std::size_t tout = (T - (K - 1) * dil - 1) / stride + 1, cog = cout / groups;
  std::vector<double> y(B * cout * tout);
  for (std::size_t bi = 0; bi < B; ++bi)
    for (std::size_t o = 0; o < cout; ++o)
      for (std::size_t t = 0; t < tout; ++t) {
        double s = b ? b->data()[o] : 0.0;
        // An output channel reads only the inputs of its own group. With 6 inputs, 4 outputs and 2
        // groups, cig is 3 and cog is 2, so output 2 is in group 1 and reads inputs 3 to 5.
        std::size_t g = o / cog;
        for (std::size_t c = 0; c < cig; ++c)
          for (std::size_t k = 0; k < K; ++k)
            s += double(w.data()[(o * cig + c) * K + k]) *
                 double(x.data()[(bi * cin + g * cig + c) * T + t * stride + k * dil]);
        y[(bi * cout + o) * tout + t] = s;
      }
  return y;
}

// Works by scattering: each input sample adds a scaled copy of the kernel starting at t * stride,
// and overlapping copies sum. T 9, K 12 and stride 6 give 8 * 6 + 12 = 60 output samples.
std::vector<double> ref_conv_tr(const Tensor& x, const Tensor& w, const Tensor* b, std::size_t stride,
                                std::size_t groups) {
  std::size_t B = x.dim(0), cin = x.dim(1), T = x.dim(2), cog = w.dim(1), K = w.dim(2);
  std::size_t cout = cog * groups, cig = cin / groups, tout = (T - 1) * stride + K;
  std::vector<double> y(B * cout * tout, 0.0);
  for (std::size_t bi = 0; bi < B; ++bi)
    for (std::size_t c = 0; c < cin; ++c) {
      std::size_t g = c / cig;
      for (std::size_t o = 0; o < cog; ++o)
        for (std::size_t t = 0; t < T; ++t)
          for (std::size_t k = 0; k < K; ++k)
            y[(bi * cout + g * cog + o) * tout + t * stride + k] +=
                double(x.data()[(bi * cin + c) * T + t]) * double(w.data()[(c * cog + o) * K + k]);
    }
  // The bias is added after all the copies have been summed. Inside the loops above it would count
  // once per overlapping copy, and not at all in the gaps left when the stride exceeds the kernel.
  if (b)
    for (std::size_t bi = 0; bi < B; ++bi)
      for (std::size_t o = 0; o < cout; ++o)
        for (std::size_t t = 0; t < tout; ++t) y[(bi * cout + o) * tout + t] += b->data()[o];
  return y;
}

}  // namespace

TEST(TensorOps, LinearMatchesDoubleReferenceForVectorsAndMatricesOnEveryPoolSize) {
  for (std::size_t threads : {1u, 3u, 8u}) {
    set_compute_threads(threads);
    // Sizes that do not divide evenly into the row blocks.
    for (auto [rows, in, out] : {std::tuple{1u, 1024u, 4099u}, {1u, 7u, 5u}, {3u, 257u, 129u}, {64u, 512u, 300u}}) {
      Tensor x = random_tensor({rows, in}, 1), w = random_tensor({out, in}, 2, 0.05f), b = random_tensor({out}, 3);
      auto y = linear(x, w, b);
      ASSERT_TRUE(y) << y.error();
      EXPECT_EQ(y->shape(), (Shape{rows, out}));
      EXPECT_LT(max_rel_diff(*y, ref_linear(x, w, &b)), kTol) << rows << "x" << in << "x" << out;
    }
  }
  // The thread count outlives the test, so the tests that follow would otherwise run with the last
  // size of the loop.
  set_compute_threads(std::thread::hardware_concurrency());
}

// The products are split by their work alone, so every pool size gives the
// same bits (vectors and matrices, sizes that do not divide evenly).
TEST(TensorOps, EveryPoolSizeGivesTheSameBits) {
  // Indexed by pool size, then by case; the results for one thread, at index 0, are what the
  // others are held to.
  std::vector<std::vector<Tensor>> by_size;
  for (std::size_t threads : {1u, 2u, 8u}) {
    set_compute_threads(threads);
    std::vector<Tensor> ys;
    for (auto [rows, in, out] : {std::tuple{1u, 1024u, 4099u}, {3u, 257u, 1029u}, {64u, 512u, 300u}, {301u, 256u, 64u}}) {
      Tensor x = random_tensor({rows, in}, 1), w = random_tensor({out, in}, 2, 0.05f), b = random_tensor({out}, 3);
      auto y = linear(x, w, b);
      ASSERT_TRUE(y) << y.error();
      ys.push_back(std::move(*y));
    }
    by_size.push_back(std::move(ys));
  }
  set_compute_threads(std::thread::hardware_concurrency());
  for (std::size_t s = 1; s < by_size.size(); ++s)
    for (std::size_t i = 0; i < by_size[0].size(); ++i) {
      const Tensor &a = by_size[0][i], &b = by_size[s][i];
      ASSERT_EQ(a.numel(), b.numel());
      // Compares bytes, not values within a tolerance: floats summed in another order can differ
      // in the last bit, which is just the dependence on pool size this test rules out.
      EXPECT_EQ(std::memcmp(a.data(), b.data(), a.numel() * sizeof(float)), 0) << "pool size " << s << ", case " << i;
    }
}

TEST(TensorOps, MatmulAndShapeErrors) {
  Tensor a = random_tensor({37, 19}, 4), b = random_tensor({19, 23}, 5);
  auto c = matmul(a, b);
  ASSERT_TRUE(c);
  std::vector<double> ref(37 * 23);
  for (int i = 0; i < 37; ++i)
    for (int j = 0; j < 23; ++j)
      for (int k = 0; k < 19; ++k) ref[i * 23 + j] += double(a.data()[i * 19 + k]) * double(b.data()[k * 23 + j]);
  EXPECT_LT(max_rel_diff(*c, ref), kTol);
  EXPECT_FALSE(matmul(a, a));
  // The same b that matmul accepts is refused here, because linear reads weights as {out, in}: b
  // would want 23 inputs and a has 19.
  EXPECT_FALSE(linear(a, b));
}

TEST(TensorOps, NormsSoftmaxAndActivationsMatchDoubleReference) {
  Tensor x = random_tensor({5, 33}, 6, 3.0f), w = random_tensor({33}, 7), b = random_tensor({33}, 8);
  std::vector<double> ln(x.numel()), rms(x.numel()), sm(x.numel());
  for (std::size_t r = 0; r < 5; ++r) {
    const float* p = x.data() + r * 33;
    double mean = 0, var = 0, mx = -1e300, sum = 0;
    for (int j = 0; j < 33; ++j) mean += p[j], mx = std::max(mx, double(p[j]));
    mean /= 33;
    for (int j = 0; j < 33; ++j) var += (p[j] - mean) * (p[j] - mean);
    // Subtracting the maximum keeps every exponent at or below zero, so nothing overflows, and the
    // factor cancels in the quotient.
    for (int j = 0; j < 33; ++j) sum += std::exp(p[j] - mx);
    for (int j = 0; j < 33; ++j) {
      ln[r * 33 + j] = (p[j] - mean) / std::sqrt(var / 33 + 1e-5) * w.data()[j] + b.data()[j];
      // The divisor is the deviation around the mean with n - 1 = 32, yet the numerator is not
      // centred and no bias is added. Layer norm above centres the value and divides by n = 33.
      rms[r * 33 + j] = p[j] / std::sqrt(var / 32 + 1e-5) * w.data()[j];
      sm[r * 33 + j] = std::exp(p[j] - mx) / sum;
    }
  }
  EXPECT_LT(max_rel_diff(*layer_norm(x, w, b, 1e-5f), ln), kTol);
  EXPECT_LT(max_rel_diff(*rms_norm(x, w, 1e-5f), rms), kTol);
  EXPECT_LT(max_rel_diff(softmax_last(x), sm), kTol);

  std::vector<double> e(x.numel()), g(x.numel()), s(x.numel());
  for (std::size_t i = 0; i < x.numel(); ++i) {
    double v = x.data()[i];
    // expm1 keeps its digits near zero, where exp(v) - 1 would cancel most of them and spoil the
    // reference.
    e[i] = v > 0 ? v : std::expm1(v);
    g[i] = 0.5 * v * (1 + std::tanh(std::sqrt(2 / M_PI) * (v + 0.044715 * v * v * v)));
    s[i] = v / (1 + std::exp(-v));
  }
  EXPECT_LT(max_rel_diff(elu(x), e), kTol);
  EXPECT_LT(max_rel_diff(gelu_tanh(x), g), kTol);
  EXPECT_LT(max_rel_diff(silu(x), s), kTol);
}

TEST(TensorOps, ActivationsHoldAtTheEdgesOfTheFloatRange) {
  // Far beyond where eˣ under- or overflows, and around zero.
  Tensor x = Tensor::from({12}, {-1e30f, -500.0f, -88.5f, -87.0f, -20.0f, -1e-7f, 0.0f, 1e-7f, 20.0f, 88.5f, 500.0f, 1e30f});
  std::vector<double> e(x.numel()), g(x.numel()), s(x.numel());
  for (std::size_t i = 0; i < x.numel(); ++i) {
    double v = x.data()[i];
    e[i] = v > 0 ? v : std::expm1(v);
    // For -1e30 the cube is about -1e90, which a double holds but a float does not, so a float
    // version has to reach the limit some other way. Here tanh saturates at -1 and the product is
    // zero.
    g[i] = 0.5 * v * (1 + std::tanh(std::sqrt(2 / M_PI) * (v + 0.044715 * v * v * v)));
    // exp(1e30) is infinite even in double, and dividing by it yields the zero expected for very
    // negative input.
    s[i] = v / (1 + std::exp(-v));
  }
  EXPECT_LT(max_rel_diff(elu(x), e), kTol);
  EXPECT_LT(max_rel_diff(gelu_tanh(x), g), kTol);
  EXPECT_LT(max_rel_diff(silu(x), s), kTol);
}

TEST(TensorOps, SoftmaxGivesMaskedEntriesZero) {
  Tensor x = Tensor::from({1, 3}, {1.0f, -INFINITY, 1.0f});
  Tensor y = softmax_last(x);
  EXPECT_FLOAT_EQ(y.data()[0], 0.5f);
  // Exact equality, since exp of minus infinity is exactly zero: the masked entry takes no share,
  // and the two equal scores get 1 / (1 + 0 + 1) each.
  EXPECT_EQ(y.data()[1], 0.0f);
  EXPECT_FLOAT_EQ(y.data()[2], 0.5f);
}

TEST(TensorOps, Conv1dMatchesDoubleReference) {
  struct Case {
    std::size_t b, cin, cout, t, k, stride, dil, groups;
  };
  for (auto c : {Case{1, 3, 5, 40, 7, 1, 1, 1}, Case{2, 4, 6, 41, 3, 2, 3, 1}, Case{1, 6, 4, 64, 8, 4, 1, 2},
                 Case{1, 16, 16, 20, 1, 1, 1, 1}, Case{1, 8, 8, 96, 32, 16, 1, 1}}) {
    Tensor x = random_tensor({c.b, c.cin, c.t}, 10), w = random_tensor({c.cout, c.cin / c.groups, c.k}, 11, 0.3f);
    Tensor bias = random_tensor({c.cout}, 12);
    auto y = conv1d(x, w, bias, c.stride, c.dil, c.groups);
    ASSERT_TRUE(y) << y.error();
    EXPECT_LT(max_rel_diff(*y, ref_conv1d(x, w, &bias, c.stride, c.dil, c.groups)), kTol);
  }
  Tensor x = random_tensor({1, 3, 4}, 1), w = random_tensor({2, 3, 7}, 2);
  EXPECT_FALSE(conv1d(x, w, {}, 1, 1, 1));  // shorter than the kernel
  EXPECT_FALSE(conv1d(x, random_tensor({2, 2, 1}, 3), {}, 1, 1, 1));  // channel mismatch
}

TEST(TensorOps, TransposedConvMatchesDoubleReference) {
  struct Case {
    std::size_t b, cin, cout, t, k, stride, groups;
  };
  // The cases include one group per channel, {1, 5, 5, 7, 32, 16, 5}, and a stride longer than the
  // kernel, {1, 3, 2, 6, 2, 4, 1}, where two of every four samples between frames hold the bias
  // alone.
  for (auto c : {Case{1, 6, 4, 9, 12, 6, 1}, Case{1, 5, 5, 7, 32, 16, 5}, Case{2, 4, 6, 5, 3, 2, 2},
                 Case{1, 3, 2, 6, 2, 4, 1}, Case{3, 3, 3, 4, 10, 5, 3}}) {
    Tensor x = random_tensor({c.b, c.cin, c.t}, 20), w = random_tensor({c.cin, c.cout / c.groups, c.k}, 21, 0.3f);
    Tensor bias = random_tensor({c.cout}, 22);
    auto y = conv_transpose1d(x, w, bias, c.stride, c.groups);
    ASSERT_TRUE(y) << y.error();
    EXPECT_EQ(y->dim(2), (c.t - 1) * c.stride + c.k);
    EXPECT_LT(max_rel_diff(*y, ref_conv_tr(x, w, &bias, c.stride, c.groups)), kTol);
  }
}

TEST(TensorOps, NarrowCatAndPermute) {
  Tensor x = random_tensor({2, 3, 4}, 30);
  // Cuts the last axis into steps 1 to 2, step 3 and step 0; joining them as c, a, b restores x
  // exactly.
  auto a = narrow(x, 2, 1, 2), b = narrow(x, 2, 3, 1), c = narrow(x, 2, 0, 1);
  ASSERT_TRUE(a && b && c);
  auto joined = cat({*c, *a, *b}, 2);
  ASSERT_TRUE(joined);
  EXPECT_EQ(max_rel_diff(*joined, x), 0.0);
  // The refusals cover a range ending at 5 on an axis of length 4, an axis the tensor does not
  // have, and a join whose other dimensions, 3 and 2 channels, disagree.
  EXPECT_FALSE(narrow(x, 2, 3, 2));
  EXPECT_FALSE(narrow(x, 3, 0, 1));
  EXPECT_FALSE(cat({x, random_tensor({2, 2, 4}, 1)}, 2));
  // Entry d of the order names the input axis that becomes output axis d, so {2, 3, 4} turns into
  // {4, 2, 3} and element (i, j, k) moves to (k, i, j).
  auto p = permute(x, {2, 0, 1});
  ASSERT_TRUE(p);
  EXPECT_EQ(p->shape(), (Shape{4, 2, 3}));
  for (std::size_t i = 0; i < 2; ++i)
    for (std::size_t j = 0; j < 3; ++j)
      for (std::size_t k = 0; k < 4; ++k) EXPECT_EQ(p->data()[(k * 2 + i) * 3 + j], x.data()[(i * 3 + j) * 4 + k]);
  auto back = transpose(*transpose(x, 1, 2), 1, 2);
  EXPECT_EQ(max_rel_diff(*back, x), 0.0);
  // Axis 0 appears twice and axis 2 is absent, so this is no permutation.
  EXPECT_FALSE(permute(x, {0, 0, 1}));
}

TEST(ThreadPool, CoversEveryIndexOnceFromSeveralCallersAtOnce) {
  ThreadPool pool(4);
  // The length is not a multiple of the grain 100, so the split cannot come out even. The counters
  // are atomic because three callers may hit the same index at the same moment.
  std::vector<std::atomic<int>> hits(10007);
  std::vector<std::thread> callers;
  for (int c = 0; c < 3; ++c)
    callers.emplace_back([&] {
      for (int round = 0; round < 20; ++round)
        pool.parallel_for(hits.size(), 100, [&](std::size_t b, std::size_t e) {
          // Nested use must not deadlock: the caller helps with queued work.
          if (b == 0) pool.parallel_for(8, 1, [](std::size_t, std::size_t) {});
          for (std::size_t i = b; i < e; ++i) hits[i]++;
        });
    });
  for (auto& t : callers) t.join();
  // 3 callers times 20 rounds: a skipped range would leave less than 60, a range run twice more.
  for (auto& h : hits) EXPECT_EQ(h.load(), 60);
}

// Inside the scope, the caller runs the very ranges the pool would hand out,
// itself and in order, while the flag reads true (always, without one); the
// flag is read at each call, and leaving the scope restores the outer one.
TEST(ThreadPool, RangesRunHereAreTheRangesThePoolHandsOut) {
  ThreadPool pool(3);
  using Ranges = std::vector<std::pair<std::size_t, std::size_t>>;
  // Returns the ranges handed to the body, sorted, and reports through all_here whether the
  // calling thread ran every one. The lock is needed because pool threads may append at the same
  // time, in no fixed order.
  auto run = [&](std::size_t n, std::size_t grain, bool* all_here) {
    std::mutex mu;
    Ranges seen;
    const auto me = std::this_thread::get_id();
    bool here = true;
    pool.parallel_for(n, grain, [&](std::size_t b, std::size_t e) {
      std::lock_guard lock(mu);
      seen.emplace_back(b, e);
      here = here && std::this_thread::get_id() == me;
    });
    std::sort(seen.begin(), seen.end());
    if (all_here) *all_here = here;
    return seen;
  };
  for (auto [n, grain] : {std::pair<std::size_t, std::size_t>{1, 1}, {2, 1}, {7, 3}, {100, 1}, {10007, 100}, {64, 64}}) {
    const Ranges handed = run(n, grain, nullptr);
    std::size_t covered = 0;
    for (auto [b, e] : handed) covered += e - b;
    EXPECT_EQ(covered, n);
    // Declared outside the scope object, which keeps only its address and reads it at each call,
    // so the flag has to live longer than the scope.
    std::atomic<bool> flag{true};
    {
      RunRangesHere scope(&flag);
      bool here = false;
      Ranges inline_ranges = run(n, grain, &here);
      EXPECT_EQ(inline_ranges, handed) << n << " by " << grain;
      EXPECT_TRUE(here) << n << " by " << grain;
      flag = false;
      // Only the ranges are compared here, not the threads: the caller helps with queued work, so
      // which thread runs a range is not fixed.
      EXPECT_EQ(run(n, grain, nullptr), handed) << "flag down: the pool's own split";
      {
        RunRangesHere always;
        // The comma makes run finish and write `here` before `here` is tested. The inner scope has
        // no flag, so it holds even though the outer flag is down.
        EXPECT_TRUE((run(n, grain, &here), here));
      }
      flag = true;
      EXPECT_TRUE((run(n, grain, &here), here)) << "the outer scope is back";
    }
  }
}

TEST(Tensor, CopiesShareUntilCopiedExplicitly) {
  Tensor a = Tensor::full({2, 2}, 1.0f);
  Tensor b = a;
  Tensor c = a.copy();
  // Writes through storage that a and b share, so b sees the 5, while c was given its own storage
  // beforehand.
  a.data()[0] = 5;
  EXPECT_EQ(b.data()[0], 5);
  EXPECT_EQ(c.data()[0], 1);
  EXPECT_TRUE(a.shares_with(b));
  EXPECT_FALSE(a.shares_with(c));
  EXPECT_FALSE(a.reshape({3}));
  EXPECT_TRUE(a.reshape({4, 1}));
}

// A large tensor's storage, once released, is the next one of about its size
// instead of fresh pages; what is held for reuse stays within its cap.
TEST(Tensor, LargeStorageIsReusedWithinItsCap) {
  // A size no other test asks for, so no other held buffer fits it.
  const float* released = nullptr;
  {
    // Holds 6,999,993 floats. The later request for 6,999,000 is slightly smaller, which shows
    // that reuse needs a close fit and not an equal size. The saved pointer is only compared after
    // the release, not read through.
    Tensor a = Tensor::empty({3, 2333331});
    released = a.data();
  }
  Tensor b = Tensor::empty({6999000});
  EXPECT_EQ(b.data(), released);
  // The buffer now belongs to b, so a request of the original size must get different storage.
  Tensor other = Tensor::empty({3, 2333331});
  EXPECT_NE(other.data(), released);
  {
    std::vector<Tensor> many;
    // All 40 tensors live at once and are released together, offering 40 * 4 MiB = 160 MiB for
    // reuse in one go.
    for (int i = 0; i < 40; ++i) many.push_back(Tensor::full({std::size_t(1) << 20}, 1.0f));
  }
  EXPECT_GT(cached_buffer_bytes(), 0u);
  EXPECT_LE(cached_buffer_bytes(), kCachedBufferBytes);
}

}  // namespace tensor_ops_test
