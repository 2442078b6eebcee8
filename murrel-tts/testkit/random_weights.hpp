#pragma once
// Seeded random weights for the voice model, for tests and benchmarks: every
// tensor the model's loader names, shaped for a given configuration, written
// as a safetensors file in 32- or 16-bit floats. No trained values anywhere.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "config.hpp"
#include "tensor/tensor.hpp"

namespace murrel::testkit {

enum class StoreType { F32, F16 };

struct NamedTensor {
  std::string name;
  Shape shape;
  std::vector<float> values;
};

// The built-in configuration with the given paths.
Config full_config(const std::string& weights = "model.safetensors", const std::string& tokenizer = "tokenizer.json");
// The same structure (ratios, rates, kernel sizes) with small widths, so a
// whole model loads and runs in milliseconds.
Config tiny_config(const std::string& weights = "model.safetensors", const std::string& tokenizer = "tokenizer.json");

// Name and shape of every tensor the model reads for `cfg`.
std::vector<std::pair<std::string, Shape>> model_tensor_shapes(const Config& cfg);

// Values scaled so activations stay of order one through the layers.
std::vector<NamedTensor> random_tensors(const std::vector<std::pair<std::string, Shape>>& shapes, std::uint64_t seed);

// The safetensors encoding of the tensors.
std::string safetensors_bytes(const std::vector<NamedTensor>& tensors, StoreType type);
Status write_safetensors(const std::filesystem::path& path, const std::vector<NamedTensor>& tensors, StoreType type);

// All of the above in one step.
Status write_random_weights(const std::filesystem::path& path, const Config& cfg, std::uint64_t seed, StoreType type);

}  // namespace murrel::testkit
