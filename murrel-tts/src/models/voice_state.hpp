#pragma once
// A voice is a saved streaming state: the flow model's attention caches after
// it read a voice prompt. Loading turns each "<module>/cache" tensor
// [2, B, T, H, D] into that layer's full key and value buffers and cursor.
#include <filesystem>
#include <memory>

#include "tensor/state.hpp"
#include "weights/safetensors.hpp"

namespace murrel {

Result<ModelState> voice_state_from(const SafetensorsFile& file, const std::string& what);
Result<ModelState> load_voice_state_file(const std::filesystem::path& path);

// A copy for one segment: new maps sharing the tensors, except the caches
// with room left (fewer valid positions than the buffer holds), which the
// attention layers would fill in place; those are copied.
ModelState copy_for_segment(const ModelState& s);

}  // namespace murrel
