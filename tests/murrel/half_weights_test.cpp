#include <bit>
#include <cstring>
#include <thread>

#include "modules/linear.hpp"
#include "murrel_support.hpp"
#include "random_weights.hpp"
#include "tensor/half_matmul.hpp"
#include "tensor/thread_pool.hpp"
#include "weights/safetensors.hpp"

namespace half_weights_test {

using namespace murrel;
using namespace murrel::test;

namespace {

// The same bits, or both not a number.
bool same_value(float a, float b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

std::vector<double> ref_linear(const Tensor& x, const std::vector<float>& w, std::size_t in, std::size_t out,
                               const Tensor& b) {
  std::size_t rows = x.numel() / in;
  std::vector<double> y(rows * out);
  for (std::size_t r = 0; r < rows; ++r)
    for (std::size_t o = 0; o < out; ++o) {
      double s = b.defined() ? b.data()[o] : 0.0;
      for (std::size_t i = 0; i < in; ++i) s += double(x.data()[r * in + i]) * double(w[o * in + i]);
      y[r * out + o] = s;
    }
  return y;
}

}  // namespace

// Every one of the 65,536 bit patterns widens to the value the weights
// reader gives it: zeros, subnormals, normals, infinities and NaNs.
TEST(HalfWeights, WideningIsExactForEveryBitPattern) {
  std::vector<std::uint16_t> all(65536);
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = std::uint16_t(i);
  std::vector<float> got(all.size());
  for (auto [kind, reference] : {std::pair{HalfKind::F16, &f16_to_f32}, {HalfKind::BF16, &bf16_to_f32}}) {
    widen_half(kind, all.data(), got.data(), all.size());
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < all.size(); ++i)
      if (!same_value(got[i], reference(all[i]))) ++wrong;
    EXPECT_EQ(wrong, 0u) << (kind == HalfKind::F16 ? "F16" : "BF16");
  }
  widen_f16_portable(all.data(), got.data(), all.size());
  std::size_t wrong = 0;
  for (std::size_t i = 0; i < all.size(); ++i)
    if (!same_value(got[i], f16_to_f32(all[i]))) ++wrong;
  EXPECT_EQ(wrong, 0u) << "the conversion without the processor's own";
}

// A linear layer whose weight is stored in 16 bits keeps it so and gives
// the product of the widened weight, for one row (a generated frame), a few
// rows and many (a prompt), on every pool size.
TEST(HalfWeights, LinearFromStoredHalvesMatchesTheWidenedWeights) {
  for (std::size_t threads : {1u, 3u}) {
    set_compute_threads(threads);
    for (auto [rows, in, out] : {std::tuple{1u, 1024u, 4099u}, {1u, 7u, 5u}, {3u, 257u, 129u}, {16u, 33u, 70u},
                                 {17u, 33u, 70u}, {64u, 512u, 300u}}) {
      for (bool bias : {false, true}) {
        std::vector<testkit::NamedTensor> tensors;
        Tensor w = random_tensor({out, in}, 2, 0.05f);
        tensors.push_back({"layer.weight", {out, in}, std::vector<float>(w.data(), w.data() + w.numel())});
        if (bias) {
          Tensor b = random_tensor({out}, 3);
          tensors.push_back({"layer.bias", {out}, std::vector<float>(b.data(), b.data() + b.numel())});
        }
        auto file = SafetensorsFile::from_bytes(testkit::safetensors_bytes(tensors, testkit::StoreType::F16));
        ASSERT_TRUE(file) << file.error();
        WeightSource ws(*file);
        auto widened = ws.get("layer.weight", {out, in});
        Tensor b = bias ? *ws.get("layer.bias", {out}) : Tensor{};
        ASSERT_TRUE(widened);
        auto half = ws.get_half("layer.weight", out, in);
        ASSERT_TRUE(half && *half) << "a weight stored as F16 is kept as F16";
        auto layer = Linear::load(ws.pp("layer"), in, out, bias);
        ASSERT_TRUE(layer) << layer.error();
        Tensor x = random_tensor({1, rows, in}, 1);
        auto y = layer->forward(x);
        ASSERT_TRUE(y) << y.error();
        EXPECT_EQ(y->shape(), (Shape{1, rows, out}));
        const std::vector<float> wv(widened->data(), widened->data() + widened->numel());
        EXPECT_LT(max_rel_diff(*y, ref_linear(x, wv, in, out, b)), 1e-5)
            << rows << "x" << in << "x" << out << (bias ? " with bias" : "");
      }
    }
  }
  set_compute_threads(std::thread::hardware_concurrency());
}

TEST(HalfWeights, BFloat16MatrixMatchesItsWidenedProduct) {
  const std::size_t in = 300, out = 41;
  HalfMatrix m{HalfKind::BF16, out, in, {}};
  Tensor w = random_tensor({out, in}, 4, 0.05f);
  for (std::size_t i = 0; i < w.numel(); ++i) m.data.push_back(std::uint16_t(std::bit_cast<std::uint32_t>(w.data()[i]) >> 16));
  std::vector<float> wide(m.data.size());
  widen_half(HalfKind::BF16, m.data.data(), wide.data(), wide.size());
  for (std::size_t rows : {1u, 5u, 40u}) {
    Tensor x = random_tensor({rows, in}, 5), y = Tensor::empty({rows, out});
    half_linear(m, rows, x.data(), y.data());
    EXPECT_LT(max_rel_diff(y, ref_linear(x, wide, in, out, Tensor{})), 1e-5) << rows << " rows";
  }
}

// The processor's own kernels (widening in registers, four weight rows at a
// time, the next rows fetched ahead; eight weight rows against three input
// rows, over several passes of input rows when they are long) and the
// portable ones give the product of the widened weights for every remainder
// of rows, groups and columns.
TEST(HalfWeights, BothKernelPathsMatchTheWidenedProduct) {
  set_compute_threads(2);
  for (HalfKind kind : {HalfKind::F16, HalfKind::BF16}) {
    for (auto [in, out] : {std::pair<std::size_t, std::size_t>{1, 1}, {7, 3}, {8, 4}, {15, 5}, {16, 8}, {17, 9},
                           {33, 13}, {1027, 70}, {4096, 12}}) {
      HalfMatrix m{kind, out, in, {}};
      Tensor w = random_tensor({out, in}, 6, 0.05f);
      for (std::size_t i = 0; i < w.numel(); ++i) {
        const float v = w.data()[i];
        m.data.push_back(kind == HalfKind::F16 ? f32_to_f16(v) : std::uint16_t(std::bit_cast<std::uint32_t>(v) >> 16));
      }
      std::vector<float> wide(m.data.size());
      widen_half(kind, m.data.data(), wide.data(), wide.size());
      for (std::size_t rows : {1u, 2u, 5u, 16u, 40u, 64u}) {
        Tensor x = random_tensor({rows, in}, 7);
        const auto want = ref_linear(x, wide, in, out, Tensor{});
        for (HalfPath path : {HalfPath::Best, HalfPath::Portable}) {
          Tensor y = Tensor::full({rows, out}, NAN);
          half_linear(m, rows, x.data(), y.data(), path);
          EXPECT_LT(max_rel_diff(y, want), 1e-5)
              << (kind == HalfKind::F16 ? "F16 " : "BF16 ") << rows << "x" << in << "x" << out
              << (path == HalfPath::Best ? " best" : " portable");
        }
      }
    }
  }
  set_compute_threads(std::thread::hardware_concurrency());
}

// Only 16-bit matrices are kept as such; others are read as floats, and a
// missing or misshapen tensor fails as reading it as floats does.
TEST(HalfWeights, OtherStoredTypesAndWrongShapes) {
  std::vector<testkit::NamedTensor> tensors{{"a", {2, 3}, {1, 2, 3, 4, 5, 6}}};
  auto f32 = SafetensorsFile::from_bytes(testkit::safetensors_bytes(tensors, testkit::StoreType::F32));
  ASSERT_TRUE(f32);
  WeightSource ws(*f32);
  auto none = ws.get_half("a", 2, 3);
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());
  auto layer = Linear::load(WeightSource(*f32, ""), 3, 2, false);
  EXPECT_FALSE(layer) << "no tensor named weight";
  EXPECT_EQ(ws.get_half("a", 3, 2).error(), ws.get("a", {3, 2}).error());
  EXPECT_EQ(ws.get_half("b", 2, 3).error(), ws.get("b", {2, 3}).error());
}

}  // namespace half_weights_test
