/*
 * Stacks attention and feed-forward layers into a transformer that runs over successive chunks of
 * a stream, and wraps it with projections for channel-first input and output. Weights stay
 * constant after create; what a stream remembers lives in the caller's ModelState, under names
 * built from the transformer's name and the layer index. StreamingTransformer reads the attention
 * cursor once per call and hands it to each layer. ProjectedTransformer::forward turns [B, C, T]
 * into [B, T, C], runs the stack and returns one tensor per requested output width.
 */
#include "modules/transformer.hpp"

#include "tensor/activations.hpp"
#include "tensor/elementwise.hpp"
#include "tensor/shape_ops.hpp"

namespace murrel {

Result<StreamingTransformerLayer> StreamingTransformerLayer::create(std::size_t d_model, std::size_t num_heads,
                                                                    std::size_t dim_feedforward,
                                                                    std::optional<std::size_t> context,
                                                                    bool layer_scale,
                                                                    std::shared_ptr<const RotaryEmbedding> rope,
                                                                    const std::string& name,
                                                                    const WeightSource& weights) {
  StreamingTransformerLayer l;
  // The dotted name identifies this attention in the model state, while weights.pp scopes where
  // its tensors are read; the two paths are independent. The name must differ between layers that
  // share a state.
  MTRY_ASSIGN(l.self_attn_, StreamingMultiheadAttention::create(d_model, num_heads, std::move(rope), context,
                                                                name + ".self_attn", weights.pp("self_attn")));
  MTRY_ASSIGN(l.norm1_, LayerNorm::create(d_model, true, weights.pp("norm1"), 1e-5f));
  MTRY_ASSIGN(l.norm2_, LayerNorm::create(d_model, true, weights.pp("norm2"), 1e-5f));
  MTRY_ASSIGN(l.linear1_, Linear::load(weights.pp("linear1"), d_model, dim_feedforward, false));
  MTRY_ASSIGN(l.linear2_, Linear::load(weights.pp("linear2"), dim_feedforward, d_model, false));
  // Left empty, the two optionals make forward add the attention and feed-forward results
  // unscaled.
  if (layer_scale) {
    MTRY_ASSIGN(l.layer_scale_1_, LayerScale::create(d_model, weights.pp("layer_scale_1")));
    MTRY_ASSIGN(l.layer_scale_2_, LayerScale::create(d_model, weights.pp("layer_scale_2")));
  }
  return l;
}

Result<Tensor> StreamingTransformerLayer::forward(const Tensor& x, ModelState& state, std::size_t position,
                                                  std::size_t cached_len) const {
  // Each branch normalises its own input, while the skip path carries x unnormalised. The second
  // branch starts from x1, so it already sees the attention result.
  MTRY_ASSIGN(Tensor h, norm1_.forward(x));
  MTRY_ASSIGN(Tensor a, self_attn_.forward(h, state, position, cached_len));
  if (layer_scale_1_) {
    MTRY_ASSIGN(a, layer_scale_1_->forward(a));
  }
  MTRY_ASSIGN(Tensor x1, add(x, a));
  MTRY_ASSIGN(Tensor f, norm2_.forward(x1));
  MTRY_ASSIGN(f, linear1_.forward(f));
  MTRY_ASSIGN(f, linear2_.forward(gelu_tanh(f)));
  if (layer_scale_2_) {
    MTRY_ASSIGN(f, layer_scale_2_->forward(f));
  }
  // f was computed from x1, so x1 can be overwritten only now. It is the local sum from above,
  // which leaves the caller's x alone.
  MTRY(add_inplace(x1, f));
  return x1;
}

// Runs just the norm and the attention, whose result is dropped. The feed-forward half is left out
// because it receives no cache state and its output would go unused.
Status StreamingTransformerLayer::fill_cache(const Tensor& x, ModelState& state, std::size_t position,
                                             std::size_t cached_len) const {
  MTRY_ASSIGN(Tensor h, norm1_.forward(x));
  MTRY(self_attn_.forward(h, state, position, cached_len, false));
  return {};
}

Result<StreamingTransformer> StreamingTransformer::create(std::size_t d_model, std::size_t num_heads,
                                                          std::size_t num_layers, std::optional<float> layer_scale,
                                                          std::size_t dim_feedforward, float max_period,
                                                          std::optional<std::size_t> context, std::string name,
                                                          const WeightSource& weights) {
  // The zero test comes first because the remainder by zero is undefined. 512 channels and 8 heads
  // give a head width of 64.
  if (num_heads == 0 || d_model % num_heads != 0)
    return fail("transformer: " + std::to_string(d_model) + " channels do not split into " +
                std::to_string(num_heads) + " heads");
  StreamingTransformer t;
  t.name_ = std::move(name);
  // One rotary table is built for the head width and shared by the layers through the pointer.
  t.rope_ = std::make_shared<const RotaryEmbedding>(d_model / num_heads, max_period);
  t.layers_.reserve(num_layers);
  for (std::size_t i = 0; i < num_layers; ++i) {
    std::string idx = std::to_string(i);
    // Only the presence of layer_scale matters here; its number is not used, since the factors
    // come from the weights. The rope_ pointer is copied for each call, so the move inside the
    // layer's create does not empty it.
    MTRY_ASSIGN(auto layer, StreamingTransformerLayer::create(d_model, num_heads, dim_feedforward, context,
                                                              layer_scale.has_value(), t.rope_,
                                                              t.name_ + ".layers." + idx, weights.pp("layers." + idx)));
    t.layers_.push_back(std::move(layer));
  }
  return t;
}

Result<Tensor> StreamingTransformer::forward(const Tensor& x, ModelState& state) const {
  // The cursor is read before the loop so that every layer of this call works from the same
  // position and cached length, whatever the first attention does to its state meanwhile.
  AttentionCursor cur = get_attention_cursor(state, first_attention_name());
  Tensor h = x;
  for (const auto& layer : layers_) {
    MTRY_ASSIGN(h, layer.forward(h, state, cur.pos, cur.l));
  }
  return h;
}

Status StreamingTransformer::prefill(const Tensor& x, ModelState& state) const {
  // Without this return, back() below would be called on an empty vector.
  if (layers_.empty()) return {};
  AttentionCursor cur = get_attention_cursor(state, first_attention_name());
  Tensor h = x;
  // Earlier layers run in full because each one's output is the next one's input. Nothing follows
  // the last layer, so fill_cache is enough for it: with 6 layers, 5 run forward and the sixth
  // only fills its cache.
  for (std::size_t i = 0; i + 1 < layers_.size(); ++i) {
    MTRY_ASSIGN(h, layers_[i].forward(h, state, cur.pos, cur.l));
  }
  return layers_.back().fill_cache(h, state, cur.pos, cur.l);
}

Result<ProjectedTransformer> ProjectedTransformer::create(std::size_t input_dimension,
                                                          std::vector<std::size_t> output_dimensions,
                                                          std::size_t d_model, std::size_t num_heads,
                                                          std::size_t num_layers, float layer_scale, float max_period,
                                                          std::size_t context, std::size_t dim_feedforward,
                                                          const std::string& name, const WeightSource& weights) {
  ProjectedTransformer p;
  // layer_scale is a plain float here, so the optional always holds a value and the scale weights
  // are loaded even for 0.
  MTRY_ASSIGN(p.transformer_, StreamingTransformer::create(d_model, num_heads, num_layers, layer_scale,
                                                           dim_feedforward, max_period, context,
                                                           name + ".transformer", weights.pp("transformer")));
  if (input_dimension != d_model) {
    MTRY_ASSIGN(p.input_proj_, Linear::load(weights.pp("input_proj"), input_dimension, d_model, false));
  }
  for (std::size_t j = 0; j < output_dimensions.size(); ++j) {
    if (output_dimensions[j] == d_model) {
      // An output as wide as the model needs no projection, but its empty slot keeps index j in
      // step with output_dimensions. With d_model 512 and outputs 512 and 256, slot 0 is empty and
      // slot 1 loads "output_projs.1".
      p.output_projs_.emplace_back();
      continue;
    }
    MTRY_ASSIGN(Linear proj,
                Linear::load(weights.pp("output_projs." + std::to_string(j)), d_model, output_dimensions[j], false));
    p.output_projs_.emplace_back(std::move(proj));
  }
  p.output_dimensions_ = std::move(output_dimensions);
  p.input_dimension_ = input_dimension;
  p.d_model_ = d_model;
  return p;
}

Result<ProjectedTransformer> ProjectedTransformer::from_config(const CodecTransformerConfig& cfg,
                                                               const std::string& name, const WeightSource& weights) {
  std::vector<std::size_t> outs(cfg.output_dimensions.begin(), cfg.output_dimensions.end());
  return create(cfg.input_dimension, std::move(outs), cfg.d_model, cfg.num_heads, cfg.num_layers,
                float(cfg.layer_scale), float(cfg.max_period), cfg.context, cfg.dim_feedforward, name, weights);
}

// Counts the projections that were loaded, which can be fewer than the tensors forward returns.
std::size_t ProjectedTransformer::output_proj_count() const {
  std::size_t n = 0;
  for (const auto& p : output_projs_) n += p.has_value();
  return n;
}

Result<std::vector<Tensor>> ProjectedTransformer::forward(const Tensor& x, ModelState& state) const {
  if (x.rank() != 3 || x.dim(1) != input_dimension_)
    return fail("projected transformer: expected input [B, " + std::to_string(input_dimension_) + ", T], got " +
                shape_text(x.shape()));
  // The transformer and the linears work on the last dimension, so channels are moved there first
  // and moved back for each output.
  MTRY_ASSIGN(Tensor h, transpose(x, 1, 2));
  if (input_proj_) {
    MTRY_ASSIGN(h, input_proj_->forward(h));
  }
  MTRY_ASSIGN(Tensor z, transformer_.forward(h, state));
  std::vector<Tensor> outs;
  outs.reserve(output_projs_.size());
  for (const auto& proj : output_projs_) {
    // Each output starts again from z, so no projection sees the result of another. Outputs keep
    // the order of output_dimensions.
    Tensor o = z;
    if (proj) {
      MTRY_ASSIGN(o, proj->forward(z));
    }
    MTRY_ASSIGN(o, transpose(o, 1, 2));
    outs.push_back(std::move(o));
  }
  return outs;
}

}  // namespace murrel
