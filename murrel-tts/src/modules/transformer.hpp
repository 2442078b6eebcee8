#pragma once
// The streaming transformer: pre-norm layers sharing one rotary table, whose
// caches and counters live in the caller's model state, and its projected
// form with channel-first input that the codec runs.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "models/codec.hpp"
#include "modules/attention.hpp"
#include "modules/mlp.hpp"

namespace murrel {

class StreamingTransformerLayer {
 public:
  // `name` names the layer's attention (name + ".self_attn") in the state.
  static Result<StreamingTransformerLayer> create(std::size_t d_model, std::size_t num_heads,
                                                  std::size_t dim_feedforward, std::optional<std::size_t> context,
                                                  bool layer_scale, std::shared_ptr<const RotaryEmbedding> rope,
                                                  const std::string& name, const WeightSource& weights);
  // x [B, T, d_model] → [B, T, d_model].
  Result<Tensor> forward(const Tensor& x, ModelState& state, std::size_t position, std::size_t cached_len) const;
  // What forward leaves in the state, without computing its output.
  Status fill_cache(const Tensor& x, ModelState& state, std::size_t position, std::size_t cached_len) const;
  const StreamingMultiheadAttention& self_attn() const { return self_attn_; }
  bool has_layer_scale() const { return layer_scale_1_.has_value(); }

 private:
  StreamingMultiheadAttention self_attn_;
  LayerNorm norm1_, norm2_;
  Linear linear1_, linear2_;
  std::optional<LayerScale> layer_scale_1_, layer_scale_2_;
};

class StreamingTransformer {
 public:
  // Layers `name`.layers.i under the weights' "layers.i".
  static Result<StreamingTransformer> create(std::size_t d_model, std::size_t num_heads, std::size_t num_layers,
                                             std::optional<float> layer_scale, std::size_t dim_feedforward,
                                             float max_period, std::optional<std::size_t> context, std::string name,
                                             const WeightSource& weights);
  // Every layer starts from the cursor the first layer had before the call.
  Result<Tensor> forward(const Tensor& x, ModelState& state) const;
  // The state forward leaves, for input whose output nobody reads (a
  // segment's text): the last layer only stores its keys and values.
  Status prefill(const Tensor& x, ModelState& state) const;
  const std::string& name() const { return name_; }
  const std::vector<StreamingTransformerLayer>& layers() const { return layers_; }
  std::string first_attention_name() const { return name_ + ".layers.0.self_attn"; }

 private:
  std::vector<StreamingTransformerLayer> layers_;
  std::string name_;
  std::shared_ptr<const RotaryEmbedding> rope_;
};

class ProjectedTransformer final : public CodecTransformer {
 public:
  // The inner transformer is `name`.transformer under "transformer"; a
  // projection exists only where a width differs from d_model.
  static Result<ProjectedTransformer> create(std::size_t input_dimension, std::vector<std::size_t> output_dimensions,
                                             std::size_t d_model, std::size_t num_heads, std::size_t num_layers,
                                             float layer_scale, float max_period, std::size_t context,
                                             std::size_t dim_feedforward, const std::string& name,
                                             const WeightSource& weights);
  static Result<ProjectedTransformer> from_config(const CodecTransformerConfig& cfg, const std::string& name,
                                                  const WeightSource& weights);
  // x [B, input, T] → one [B, width j, T] per output width.
  Result<std::vector<Tensor>> forward(const Tensor& x, ModelState& state) const override;

  const StreamingTransformer& transformer() const { return transformer_; }
  bool has_input_proj() const { return input_proj_.has_value(); }
  std::size_t output_proj_count() const;

 private:
  StreamingTransformer transformer_;
  std::optional<Linear> input_proj_;
  std::vector<std::optional<Linear>> output_projs_;
  std::vector<std::size_t> output_dimensions_;
  std::size_t input_dimension_ = 0, d_model_ = 0;
};

}  // namespace murrel
