/*
 * Feeds one signal through the streaming convolution layers, whole and in random pieces, and asks
 * for the same output; the whole pass is also compared with the plain convolution on input padded
 * or trimmed by hand. Between calls the layers keep what they need in a ModelState, keyed by layer
 * name and then by an entry such as "previous" or "partial", so the pieces of one signal must
 * share a state and arrive in order. The remaining tests pin refusals, what a failed step leaves
 * behind, and the names used for weights and state.
 */
#include "modules/conv.hpp"
#include "murrel_support.hpp"
#include "tensor/conv.hpp"
#include "tensor/shape_ops.hpp"

namespace streaming_conv_test {

using namespace murrel;
using namespace murrel::test;

namespace {

struct ConvCase {
  std::size_t cin, cout, k, stride, dil;
  const char* pad;
};

// Hands w and b back to the caller, so that a test can redo the arithmetic with the very weights
// the layer was built from. Weights are looked up under "layer", state is kept under
// "enc.model.0"; the two names are independent.
StreamingConv1d make_conv(const ConvCase& c, Tensor& w, Tensor& b) {
  w = random_tensor({c.cout, c.cin, c.k}, 40, 0.3f);
  b = random_tensor({c.cout}, 41);
  auto ws = source_of({named("layer.conv.weight", w), named("layer.conv.bias", b)});
  auto conv = StreamingConv1d::create(c.cin, c.cout, c.k, c.stride, c.dil, 1, true, c.pad, "enc.model.0", ws.pp("layer"));
  EXPECT_TRUE(conv) << conv.error();
  return *conv;
}

// Runs `chunks` through the layer with one state, offsets counted in steps.
template <class Layer>
Tensor run_chunks(const Layer& layer, const Tensor& x, const std::vector<std::size_t>& chunks) {
  // A fresh state per run keeps runs of the same layer independent, while sharing it across the
  // chunks carries each chunk's tail into the next.
  ModelState state;
  std::vector<Tensor> outs;
  std::size_t at = 0;
  for (auto n : chunks) {
    auto piece = narrow(x, 2, at, n);
    // The offset is the position in the whole signal: chunks of 4 and 2 steps are sent with
    // offsets 0 and 4. Replicate padding depends on it to recognise the first call.
    auto y = layer.forward(*piece, state, at);
    EXPECT_TRUE(y) << y.error();
    outs.push_back(*y);
    at += n;
  }
  return *cat(outs, 2);
}

}  // namespace

TEST(StreamingConv1d, ChunkedEqualsOnePassWithCausalPadding) {
  for (auto c : {ConvCase{3, 4, 7, 1, 1, "constant"}, ConvCase{2, 3, 3, 1, 2, "constant"},
                 ConvCase{4, 5, 8, 4, 1, "constant"}, ConvCase{3, 2, 6, 2, 1, "replicate"},
                 ConvCase{2, 2, 32, 16, 1, "replicate"}}) {
    Tensor w, b;
    auto conv = make_conv(c, w, b);
    // A whole number of strides, since the layer refuses other lengths: stride 4 gives 192 samples
    // in and 48 steps out.
    std::size_t T = c.stride * 48;
    Tensor x = random_tensor({2, c.cin, T}, 42);
    Tensor whole = run_chunks(conv, x, {T});
    ASSERT_EQ(whole.shape(), (Shape{2, c.cout, T / c.stride}));

    // The same pass written out: left context of zeros, or the first sample
    // repeated, then an ordinary convolution.
    std::size_t ctx = (c.k - 1) * c.dil + 1 - c.stride;
    // ctx is the dilated kernel span less one stride: kernel 3 with dilation 2 and stride 1 needs
    // 5 - 1 = 4 earlier samples. The subtraction is unsigned, so a case added here must not have a
    // stride above its span.
    Tensor pad = Tensor::zeros({2, c.cin, ctx});
    if (std::string(c.pad) == "replicate")
      for (std::size_t i = 0; i < 2 * c.cin; ++i)
        for (std::size_t j = 0; j < ctx; ++j) pad.data()[i * ctx + j] = x.data()[i * T];
    // With the context in front, the plain convolution yields T / stride steps: kernel 8, stride 4
    // and T 192 give (4 + 192 - 7 - 1) / 4 + 1 = 48.
    auto ref = conv1d(*cat({pad, x}, 2), w, b, c.stride, c.dil, 1);
    EXPECT_LT(max_rel_diff(whole, *ref), 1e-5);

    for (std::uint64_t seed = 1; seed <= 5; ++seed) {
      Tensor chunked = run_chunks(conv, x, random_split(T, c.stride, seed));
      EXPECT_LT(max_rel_diff(chunked, whole), 1e-5) << "kernel " << c.k << " seed " << seed;
    }
  }
}

TEST(StreamingConv1d, ChunkLengthMustBeAPositiveMultipleOfTheStride) {
  Tensor w, b;
  auto conv = make_conv({2, 2, 4, 2, 1, "constant"}, w, b);
  ModelState state;
  // Zero is a multiple of every stride, so an empty chunk needs a refusal of its own.
  auto zero = conv.forward(Tensor::zeros({1, 2, 0}), state, 0);
  ASSERT_FALSE(zero);
  EXPECT_EQ(zero.error(), "Steps must be multiple of stride 2, got 0");
  auto odd = conv.forward(Tensor::zeros({1, 2, 3}), state, 0);
  ASSERT_FALSE(odd);
  EXPECT_EQ(odd.error(), "Steps must be multiple of stride 2, got 3");
  // Failing this way touches no state.
  EXPECT_TRUE(state.empty());
}

TEST(StreamingConv1d, AFailedStepLosesTheContextAndTheNextStepSaysSo) {
  Tensor w, b;
  auto conv = make_conv({2, 2, 3, 1, 1, "constant"}, w, b);
  ModelState state;
  ASSERT_TRUE(conv.forward(random_tensor({1, 2, 4}, 1), state, 0));
  ASSERT_TRUE(state.at("enc.model.0").count("previous"));
  // Three channels where the layer keeps two: the join with "previous" fails.
  auto bad = conv.forward(random_tensor({1, 3, 4}, 2), state, 4);
  ASSERT_FALSE(bad);
  // The failed call had already taken "previous" out and did not put it back. The layer's own
  // entry is still there, or at() would throw.
  EXPECT_FALSE(state.at("enc.model.0").count("previous"));
  // The input is valid again, but because the layer's entry exists it is not set up afresh with
  // zeros, so the call fails instead of carrying on with wrong context.
  auto next = conv.forward(random_tensor({1, 2, 4}, 3), state, 8);
  ASSERT_FALSE(next);
  EXPECT_EQ(next.error(), "previous state not found");
}

TEST(StreamingConv1d, ReplicatePaddingOnlyOnTheFirstCallAndStatelessWhenStrideCoversTheKernel) {
  Tensor w, b;
  auto conv = make_conv({1, 1, 3, 1, 1, "replicate"}, w, b);
  Tensor x = Tensor::full({1, 1, 2}, 2.0f);
  // offset 0: the context is the first sample repeated, so a constant input
  // gives a constant output.
  ModelState s1;
  auto first = conv.forward(x, s1, 0);
  ASSERT_TRUE(first);
  float k = w.data()[0] + w.data()[1] + w.data()[2];
  EXPECT_NEAR(first->data()[0], 2 * k + b.data()[0], 1e-5);
  // offset > 0 on a fresh state: the stored zeros, not a replica.
  ModelState s2;
  // The window for the first output is {0, 0, 2}, so only the last of the three weights
  // contributes.
  auto later = conv.forward(x, s2, 5);
  ASSERT_TRUE(later);
  EXPECT_NEAR(later->data()[0], 2 * w.data()[2] + b.data()[0], 1e-5);

  Tensor w2, b2;
  // Kernel 4 with stride 4 needs 4 - 4 = 0 samples of context, so the layer has nothing to store
  // and the same input gives the same output at any offset.
  auto strided = make_conv({2, 2, 4, 4, 1, "constant"}, w2, b2);
  ModelState s3;
  Tensor a = random_tensor({1, 2, 8}, 9);
  auto y1 = strided.forward(a, s3, 0);
  ASSERT_TRUE(y1);
  EXPECT_TRUE(s3.at("enc.model.0").empty());
  auto y2 = strided.forward(a, s3, 8);
  EXPECT_EQ(max_rel_diff(*y2, *y1), 0.0);
}

TEST(StreamingConvTranspose1d, ChunkedEqualsOnePassAndHoldsBackTheTail) {
  struct Case {
    std::size_t cin, cout, k, stride, groups;
  };
  for (auto c : {Case{4, 3, 12, 6, 1}, Case{3, 2, 10, 5, 1}, Case{5, 5, 32, 16, 5}, Case{2, 3, 3, 4, 1},
                 Case{2, 2, 4, 4, 1}, Case{3, 2, 10, 3, 1}}) {
    // Transposed weights put input channels first, {cin, cout / groups, k}, the reverse of the
    // order in make_conv.
    Tensor w = random_tensor({c.cin, c.cout / c.groups, c.k}, 50, 0.3f), b = random_tensor({c.cout}, 51);
    auto ws = source_of({named("up.convtr.weight", w), named("up.convtr.bias", b)});
    auto layer = StreamingConvTranspose1d::create(c.cin, c.cout, c.k, c.stride, c.groups, true, "dec.model.2", ws.pp("up"));
    ASSERT_TRUE(layer) << layer.error();
    std::size_t T = 30;
    Tensor x = random_tensor({1, c.cin, T}, 52);
    Tensor whole = run_chunks(*layer, x, {T});
    ASSERT_EQ(whole.shape(), (Shape{1, c.cout, T * c.stride}));
    // The first T × S samples of the full transposed convolution; with a
    // kernel shorter than the stride the last samples of each frame are the
    // bias alone.
    auto full = conv_transpose1d(x, w, b, c.stride, c.groups);
    // The full result has (T - 1) * stride + k samples. Kernel 12 with stride 6 gives 186, of
    // which 180 are due and 6 are held back; kernel 3 with stride 4 gives 119, one short of 120.
    Tensor ref = c.k >= c.stride ? *narrow(*full, 2, 0, T * c.stride) : *cat({*full, Tensor::zeros({1, c.cout, c.stride - c.k})}, 2);
    if (c.k < c.stride)
      for (std::size_t o = 0; o < c.cout; ++o)
        for (std::size_t j = full->dim(2); j < T * c.stride; ++j) ref.data()[o * T * c.stride + j] = b.data()[o];
    EXPECT_LT(max_rel_diff(whole, ref), 1e-5);
    for (std::uint64_t seed = 1; seed <= 5; ++seed)
      EXPECT_LT(max_rel_diff(run_chunks(*layer, x, random_split(T, 1, seed)), whole), 1e-5);

    ModelState state;
    ASSERT_TRUE(layer->forward(x, state, 0));
    // Frames overlap only when the kernel is longer than the stride; otherwise no tail waits for
    // the next call.
    EXPECT_EQ(state.at("dec.model.2").count("partial"), c.k > c.stride ? 1u : 0u);
  }
}

TEST(Resampling, DownAndUpSamplerNamesAndWeights) {
  std::size_t stride = 4, dim = 3;
  Tensor wd = random_tensor({dim, dim, 2 * stride}, 60), wu = random_tensor({dim, 1, 2 * stride}, 61);
  auto ws = source_of({named("mimi.downsample.conv.conv.weight", wd), named("mimi.upsample.convtr.convtr.weight", wu)});
  auto down = ConvDownsample1d::create(stride, dim, "mimi.downsample", ws.pp("mimi.downsample"));
  auto up = ConvTrUpsample1d::create(stride, dim, "mimi.upsample", ws.pp("mimi.upsample"));
  ASSERT_TRUE(down) << down.error();
  ASSERT_TRUE(up) << up.error();
  ModelState state;
  Tensor x = random_tensor({1, dim, 5}, 62);
  // One state serves both layers because each stores under its own name. Five steps become 20 at
  // stride 4, and the downsampler brings them back to 5.
  auto u = up->forward(x, state);
  ASSERT_TRUE(u);
  EXPECT_EQ(u->shape(), (Shape{1, dim, 20}));
  auto d = down->forward(*u, state, 0);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->shape(), (Shape{1, dim, 5}));
  EXPECT_TRUE(state.count("mimi.upsample.convtr"));
  EXPECT_TRUE(state.count("mimi.downsample.conv"));
  // A weight of another shape is refused.
  auto wrong = ConvTrUpsample1d::create(stride, dim + 1, "mimi.upsample", ws.pp("mimi.upsample"));
  ASSERT_FALSE(wrong);
  EXPECT_NE(wrong.error().find("mimi.upsample.convtr.convtr.weight"), std::string::npos);
}

}  // namespace streaming_conv_test
