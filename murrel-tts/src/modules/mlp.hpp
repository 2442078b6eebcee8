#pragma once
// The small layers: the norms the transformers use and the flow head that
// turns noise into one latent frame, conditioned on the transformer's output
// and on each flow step's time interval.
#include <optional>
#include <vector>

#include "modules/linear.hpp"

namespace murrel {

class LayerNorm {
 public:
  LayerNorm() = default;
  // With `learned`, reads "weight" and "bias" [width]; else ones and zeros.
  static Result<LayerNorm> create(std::size_t width, bool learned, const WeightSource& weights, float eps);
  Result<Tensor> forward(const Tensor& x) const;

 private:
  Tensor weight_, bias_;
  float eps_ = 1e-5f;
};

class LayerScale {
 public:
  LayerScale() = default;
  // Reads "scale" [width].
  static Result<LayerScale> create(std::size_t width, const WeightSource& weights);
  Result<Tensor> forward(const Tensor& x) const;

 private:
  Tensor scale_;
};

class RMSNorm {
 public:
  RMSNorm() = default;
  // Reads "alpha" [width].
  static Result<RMSNorm> create(std::size_t width, const WeightSource& weights);
  Result<Tensor> forward(const Tensor& x) const;

 private:
  Tensor alpha_;
};

// x × (1 + scale) + shift; shift and scale [1, C] broadcast over the rows of x.
Result<Tensor> modulate(const Tensor& x, const Tensor& shift, const Tensor& scale);

struct ModulationParams {
  Tensor shift, scale;
  std::optional<Tensor> gate;  // residual blocks only
};

class TimestepEmbedder {
 public:
  static Result<TimestepEmbedder> create(std::size_t hidden, std::size_t frequency_size, const WeightSource& weights,
                                         float max_period);
  // t [N] or [N, 1] → [N, hidden].
  Result<Tensor> forward(const Tensor& t) const;

 private:
  Linear mlp0_, mlp2_;
  RMSNorm norm_;
  Tensor freqs_;
};

class ResBlock {
 public:
  static Result<ResBlock> create(std::size_t width, const WeightSource& weights);
  Result<Tensor> forward(const Tensor& x, const ModulationParams& p) const;
  const Linear& modulation() const { return ada_; }

 private:
  LayerNorm in_ln_;
  Linear mlp0_, mlp2_, ada_;
};

class FinalLayer {
 public:
  static Result<FinalLayer> create(std::size_t width, std::size_t out, const WeightSource& weights);
  Result<Tensor> forward(const Tensor& x, const ModulationParams& p) const;
  const Linear& modulation() const { return ada_; }

 private:
  LayerNorm norm_;
  Linear linear_, ada_;
};

class SimpleMLPAdaLN {
 public:
  static Result<SimpleMLPAdaLN> create(std::size_t in_channels, std::size_t model_channels, std::size_t out_channels,
                                       std::size_t cond_channels, std::size_t num_res_blocks, float max_period,
                                       std::size_t num_time_conds, const WeightSource& weights);

  // Condition width → model width.
  Result<Tensor> cond_embed(const Tensor& c) const { return cond_embed_.forward(c); }
  // [n, C]: step k embeds the interval k / n … (k + 1) / n.
  Result<Tensor> compute_time_embeddings(std::size_t n) const;
  // One list per flow step: a modulation per residual block, then the final layer's.
  Result<std::vector<std::vector<ModulationParams>>> precompute_modulations(const Tensor& c,
                                                                             const Tensor& time_embeddings) const;
  // x [B, in] → [B, out] for one flow step.
  Result<Tensor> forward_step_cached(const Tensor& x, const std::vector<ModulationParams>& step) const;

  std::size_t res_block_count() const { return res_blocks_.size(); }

 private:
  std::vector<TimestepEmbedder> time_embed_;
  Linear cond_embed_, input_proj_;
  std::vector<ResBlock> res_blocks_;
  std::optional<FinalLayer> final_layer_;
  std::size_t num_time_conds_ = 0;
};

}  // namespace murrel
