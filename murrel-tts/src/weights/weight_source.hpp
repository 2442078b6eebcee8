#pragma once
// The model's weights, looked up by dotted name with the shape the caller
// expects. A child source appends one segment to the prefix. Every tensor is
// read as 32-bit floats; the file stays mapped only while a source lives.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "tensor/half_matmul.hpp"
#include "tensor/tensor.hpp"
#include "weights/safetensors.hpp"

namespace murrel {

class WeightSource {
 public:
  static Result<WeightSource> open(const std::filesystem::path& path);
  explicit WeightSource(std::shared_ptr<const SafetensorsFile> file, std::string prefix = {})
      : file_(std::move(file)), prefix_(std::move(prefix)) {}

  WeightSource pp(std::string_view child) const;
  std::string full_name(std::string_view name) const;
  bool contains(std::string_view name) const;
  const std::string& prefix() const { return prefix_; }

  // The tensor `name` under the prefix; fails when it is missing or shaped
  // otherwise than `expected`.
  Result<Tensor> get(std::string_view name, const Shape& expected) const;
  // The stored 16-bit values of a matrix stored as F16 or BF16, copied out
  // of the file; nothing when it is stored otherwise. Fails as `get` does.
  Result<std::optional<HalfMatrix>> get_half(std::string_view name, std::size_t rows, std::size_t cols) const;

 private:
  std::shared_ptr<const SafetensorsFile> file_;
  std::string prefix_;
};

}  // namespace murrel
