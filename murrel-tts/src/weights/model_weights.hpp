#pragma once
// The first steps of loading the natural voice from its configuration: the
// weights file named there, opened as the weight source, and the speaker
// projection, which exists in two widths.
#include <string>

#include "config.hpp"
#include "weights/weight_source.hpp"

namespace murrel {

// Fails with "Downloads are not supported; use a local file path: " and the
// path when it names a remote "hf://" location (case-sensitive, both slashes).
Status require_local_path(const std::string& path);

// "weights_path not specified in config" when the root weights_path is
// absent; the download message for a remote path, before any file is opened;
// else the file opened and checked.
Result<WeightSource> open_model_weights(const Config& cfg);

// "flow_lm.speaker_proj_weight" as [d_model, quantizer output_dimension] or,
// failing that for any reason, [d_model, quantizer dimension]; when both fail,
// the second lookup's error.
Result<Tensor> load_speaker_projection(const Config& cfg, const WeightSource& root);

}  // namespace murrel
