#include "weights/weight_source.hpp"

namespace murrel {

Result<WeightSource> WeightSource::open(const std::filesystem::path& path) {
  MTRY_ASSIGN(auto file, SafetensorsFile::open(path));
  return WeightSource(std::move(file));
}

WeightSource WeightSource::pp(std::string_view child) const { return WeightSource(file_, full_name(child)); }

std::string WeightSource::full_name(std::string_view name) const {
  if (prefix_.empty()) return std::string(name);
  std::string s = prefix_;
  s += '.';
  s += name;
  return s;
}

bool WeightSource::contains(std::string_view name) const { return file_->find(full_name(name)) != nullptr; }

Result<Tensor> WeightSource::get(std::string_view name, const Shape& expected) const {
  std::string full = full_name(name);
  const TensorInfo* info = file_->find(full);
  if (!info) return fail("cannot find tensor " + full);
  if (info->shape != expected)
    return fail("shape mismatch for " + full + ", expected " + shape_text(expected) + ", got " +
                shape_text(info->shape));
  return file_->read_f32(full);
}

}  // namespace murrel
