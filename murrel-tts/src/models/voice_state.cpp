/*
 * Turns a saved voice into the streaming state the attention layers continue from, and copies such
 * a state for a segment. Loading splits a cache tensor into key and value buffers and marks them
 * full in the cursor. Copying compares that cursor with the buffer length to find tensors that
 * need their own storage.
 */
#include "models/voice_state.hpp"

#include "config.hpp"
#include "modules/attention.hpp"
#include "tensor/shape_ops.hpp"

namespace murrel {

Result<ModelState> voice_state_from(const SafetensorsFile& file, const std::string& what) {
  constexpr std::string_view suffix = "/cache";
  ModelState state;
  for (const auto& [name, info] : file.tensors()) {
    if (name.size() < suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) continue;
    std::string module = name.substr(0, name.size() - suffix.size());
    const Shape& s = info.shape;
    if (s.size() != 5 || s[0] < 2)
      return fail("voice cache " + name + ": expected [2, B, T, H, D], got " + shape_text(s));
    MTRY_ASSIGN(Tensor cache, file.read_f32(name));
    ModuleState m;
    std::size_t t = s[2];
    for (std::size_t i = 0; i < 2; ++i) {
      MTRY_ASSIGN(Tensor part, narrow(cache, 0, i, 1));
      MTRY_ASSIGN(part, part.reshape({s[1], s[2], s[3], s[4]}));
      MTRY_ASSIGN(part, transpose(part, 1, 2));
      m[i == 0 ? "k_buf" : "v_buf"] = std::move(part);
    }
    // All T positions are valid, so the next frame has absolute position T and the oldest one sits
    // at index 0.
    write_attention_cursor(m, {t, t, 0});
    state["flow_lm." + module] = std::move(m);
  }
  if (state.empty()) return fail(what + " holds no attention cache");
  return state;
}

ModelState copy_for_segment(const ModelState& s) {
  ModelState out = s;
  for (auto& [name, m] : out) {
    std::size_t l = read_attention_cursor(m).l;
    for (const char* key : {"k_buf", "v_buf"}) {
      auto it = m.find(key);
      if (it == m.end()) continue;
      auto* t = std::get_if<Tensor>(&it->second);
      // A full buffer can stay shared in append mode: with 125 of 125 positions used, one more
      // frame moves the cache to a new buffer of 128.
      if (t && t->rank() == 4 && t->dim(2) > l) *t = t->copy();
    }
  }
  return out;
}

Result<ModelState> load_voice_state_file(const std::filesystem::path& path) {
  MTRY_ASSIGN(auto file, SafetensorsFile::open(path));
  return voice_state_from(*file, path_text(path));
}

}  // namespace murrel
