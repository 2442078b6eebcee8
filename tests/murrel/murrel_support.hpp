#pragma once
// Helpers shared by the voice model's tests: a temporary folder, seeded
// random tensors, and comparison against references computed in doubles.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "models/codec.hpp"
#include "tensor/tensor.hpp"

namespace murrel::test {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "murrel-test-XXXXXX").string();
    path_ = mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

inline Tensor random_tensor(const Shape& shape, std::uint64_t seed, float sd = 1.0f) {
  std::mt19937_64 rng(seed);
  std::normal_distribution<float> n(0.0f, sd);
  Tensor t = Tensor::empty(shape);
  for (std::size_t i = 0; i < t.numel(); ++i) t.data()[i] = n(rng);
  return t;
}

inline std::vector<double> to_double(const Tensor& t) {
  return std::vector<double>(t.data(), t.data() + t.numel());
}

// Largest |a − b| / (1 + |b|) over the elements.
inline double max_rel_diff(const Tensor& a, const std::vector<double>& b) {
  EXPECT_EQ(a.numel(), b.size());
  double worst = 0;
  for (std::size_t i = 0; i < std::min(a.numel(), b.size()); ++i) {
    double d = std::abs(double(a.data()[i]) - b[i]) / (1.0 + std::abs(b[i]));
    if (std::isnan(d)) return INFINITY;
    worst = std::max(worst, d);
  }
  return worst;
}

inline double max_rel_diff(const Tensor& a, const Tensor& b) {
  EXPECT_EQ(a.shape(), b.shape());
  return max_rel_diff(a, to_double(b));
}

constexpr double kTol = 1e-4;

// The codec transformer's place in tests that exercise only the
// convolutional path.
class PassThrough final : public CodecTransformer {
 public:
  Result<std::vector<Tensor>> forward(const Tensor& x, ModelState&) const override { return std::vector<Tensor>{x}; }
};

}  // namespace murrel::test

#include "random_weights.hpp"
#include "weights/weight_source.hpp"

namespace murrel::test {

// A weight source over tensors held in memory.
inline WeightSource source_of(const std::vector<testkit::NamedTensor>& tensors) {
  auto file = SafetensorsFile::from_bytes(testkit::safetensors_bytes(tensors, testkit::StoreType::F32));
  EXPECT_TRUE(file) << file.error();
  return WeightSource(*file);
}

inline testkit::NamedTensor named(std::string name, const Tensor& t) {
  return {std::move(name), t.shape(), std::vector<float>(t.data(), t.data() + t.numel())};
}

// Random chunk lengths, each a positive multiple of `unit`, summing to `total`.
inline std::vector<std::size_t> random_split(std::size_t total, std::size_t unit, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::vector<std::size_t> out;
  std::size_t left = total / unit;
  while (left) {
    std::size_t n = 1 + rng() % std::min<std::size_t>(left, 5);
    out.push_back(n * unit);
    left -= n;
  }
  return out;
}

}  // namespace murrel::test
