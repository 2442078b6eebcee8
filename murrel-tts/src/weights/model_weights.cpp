/*
 * Opens the configured weights file, refusing remote paths first, and finds the speaker projection
 * by asking for one shape and then another.
 */
#include "weights/model_weights.hpp"

namespace murrel {

Status require_local_path(const std::string& path) {
  if (path.rfind("hf://", 0) == 0) return fail("Downloads are not supported; use a local file path: " + path);
  return {};
}

Result<WeightSource> open_model_weights(const Config& cfg) {
  if (!cfg.weights_path) return fail("weights_path not specified in config");
  MTRY(require_local_path(*cfg.weights_path));
  return WeightSource::open(*cfg.weights_path);
}

Result<Tensor> load_speaker_projection(const Config& cfg, const WeightSource& root) {
  std::size_t d = cfg.flow_lm.transformer.d_model;
  auto wide = root.get("flow_lm.speaker_proj_weight", {d, cfg.mimi.quantizer.output_dimension});
  if (wide) return wide;
  return root.get("flow_lm.speaker_proj_weight", {d, cfg.mimi.quantizer.dimension});
}

}  // namespace murrel
