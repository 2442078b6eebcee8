/*
 * Turns dotted names into tensors of a checked shape, read from one shared mapped file. Each
 * lookup builds its full name through full_name, and get and get_half both pass through
 * find_shaped, so they fail in the same way. From there get converts to 32-bit floats, while
 * get_half copies the stored 16-bit values unchanged. A source made by pp shares its parent's file
 * pointer, so the file stays mapped until the last of them is gone.
 */
#include "weights/weight_source.hpp"

#include <bit>
#include <cstring>

namespace murrel {

Result<WeightSource> WeightSource::open(const std::filesystem::path& path) {
  MTRY_ASSIGN(auto file, SafetensorsFile::open(path));
  return WeightSource(std::move(file));
}

WeightSource WeightSource::pp(std::string_view child) const { return WeightSource(file_, full_name(child)); }

std::string WeightSource::full_name(std::string_view name) const {
  // No dot is added for an empty prefix: the root looks up "flow_lm" itself, and its child
  // "flow_lm" looks up "flow_lm.bos_emb".
  if (prefix_.empty()) return std::string(name);
  std::string s = prefix_;
  s += '.';
  s += name;
  return s;
}

bool WeightSource::contains(std::string_view name) const { return file_->find(full_name(name)) != nullptr; }

namespace {
Result<const TensorInfo*> find_shaped(const SafetensorsFile& file, const std::string& full, const Shape& expected) {
  const TensorInfo* info = file.find(full);
  if (!info) return fail("cannot find tensor " + full);
  if (info->shape != expected)
    return fail("shape mismatch for " + full + ", expected " + shape_text(expected) + ", got " +
                shape_text(info->shape));
  return info;
}
}  // namespace

Result<Tensor> WeightSource::get(std::string_view name, const Shape& expected) const {
  std::string full = full_name(name);
  MTRY(find_shaped(*file_, full, expected));
  return file_->read_f32(full);
}

Result<std::optional<HalfMatrix>> WeightSource::get_half(std::string_view name, std::size_t rows,
                                                         std::size_t cols) const {
  std::string full = full_name(name);
  MTRY_ASSIGN(const TensorInfo* info, find_shaped(*file_, full, {rows, cols}));
  // The shape was checked first, so a wrongly shaped matrix is an error whatever its type; a
  // well-shaped F32 one gives an empty optional.
  if (info->dtype != DType::F16 && info->dtype != DType::BF16) return std::optional<HalfMatrix>{};
  HalfMatrix m;
  m.kind = info->dtype == DType::F16 ? HalfKind::F16 : HalfKind::BF16;
  m.rows = rows;
  m.cols = cols;
  m.data.resize(rows * cols);
  const unsigned char* src = file_->bytes(*info);
  // The format stores little-endian values.
  if constexpr (std::endian::native == std::endian::little) {
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!m.data.empty()) std::memcpy(m.data.data(), src, m.data.size() * 2);
  } else {
    for (std::size_t i = 0; i < m.data.size(); ++i) m.data[i] = std::uint16_t(src[2 * i] | (src[2 * i + 1] << 8));
  }
  return std::optional<HalfMatrix>(std::move(m));
}

}  // namespace murrel
