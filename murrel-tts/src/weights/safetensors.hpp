#pragma once
// Reader of the safetensors format: an 8-byte little-endian header length, a
// JSON header naming each tensor's element type, shape and byte range, then
// the data. The file is memory-mapped; every length, offset and shape in the
// header is checked against the file before any tensor is touched, so a
// damaged file is an error, never a crash or an oversized allocation.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tensor/tensor.hpp"

namespace murrel {

enum class DType { Bool, U8, I8, F8E5M2, F8E4M3, I16, U16, F16, BF16, I32, U32, F32, F64, I64, U64 };

const char* dtype_name(DType d);
std::size_t dtype_size(DType d);

struct TensorInfo {
  DType dtype = DType::F32;
  Shape shape;
  std::size_t begin = 0, end = 0;  // byte range within the data section
};

class SafetensorsFile {
 public:
  // Maps and checks the file.
  static Result<std::shared_ptr<const SafetensorsFile>> open(const std::filesystem::path& path);
  // Checks bytes held in memory (the reader keeps its own copy).
  static Result<std::shared_ptr<const SafetensorsFile>> from_bytes(std::string bytes);

  ~SafetensorsFile();
  SafetensorsFile(const SafetensorsFile&) = delete;
  SafetensorsFile& operator=(const SafetensorsFile&) = delete;

  const TensorInfo* find(const std::string& name) const;
  const std::map<std::string, TensorInfo>& tensors() const { return tensors_; }
  // The stored bytes of one tensor.
  const unsigned char* bytes(const TensorInfo& info) const { return data_ + info.begin; }
  // The tensor converted to 32-bit floats (from F32, F16, BF16 or F64).
  Result<Tensor> read_f32(const std::string& name) const;

 private:
  SafetensorsFile() = default;
  Status parse(const std::string& what);

  void* map_ = nullptr;
  std::size_t map_len_ = 0;
  std::string owned_;
  const unsigned char* base_ = nullptr;
  std::size_t size_ = 0;
  const unsigned char* data_ = nullptr;
  std::map<std::string, TensorInfo> tensors_;
};

// Converts one half-precision value (IEEE binary16) to float.
float f16_to_f32(std::uint16_t h);
float bf16_to_f32(std::uint16_t h);
std::uint16_t f32_to_f16(float f);

// The system's text for an errno, as "No such file or directory (os error 2)".
std::string os_error_text(int err);

}  // namespace murrel
