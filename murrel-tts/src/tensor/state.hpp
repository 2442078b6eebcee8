#pragma once
// Streaming state: a model state maps a module's name to that module's own
// entries, each a tensor or one of the integer scalars the attention cursor
// keeps. The caller owns it; a loaded model never changes.
#include <cstdint>
#include <map>
#include <string>
#include <variant>

#include "tensor/tensor.hpp"

namespace murrel {

using StateValue = std::variant<Tensor, std::uint32_t, std::int64_t>;
using ModuleState = std::map<std::string, StateValue>;
using ModelState = std::map<std::string, ModuleState>;

// Removes and returns the tensor stored under `key`, or an undefined tensor
// when there is none (or the entry holds a scalar).
inline Tensor take_tensor(ModuleState& m, const std::string& key) {
  auto it = m.find(key);
  if (it == m.end()) return {};
  Tensor t;
  if (auto* p = std::get_if<Tensor>(&it->second)) t = std::move(*p);
  m.erase(it);
  return t;
}

}  // namespace murrel
