/*
 * Builds the norms and the conditioned residual network of the flow head from weights, and runs
 * them. Conditioning is kept apart from the step itself: compute_time_embeddings gives one row per
 * flow step, precompute_modulations adds the condition vector to the rows and turns them into
 * shift, scale and gate tensors, and forward_step_cached consumes one step's list. The blocks do
 * not run their own ada_ in forward; precompute_modulations reaches it through modulation(). A
 * list holds for one condition vector and one step count, so it must be rebuilt when either
 * changes.
 */
#include "modules/mlp.hpp"

#include <cmath>

#include "tensor/activations.hpp"
#include "tensor/elementwise.hpp"
#include "tensor/norms.hpp"
#include "tensor/shape_ops.hpp"

namespace murrel {

Result<LayerNorm> LayerNorm::create(std::size_t width, bool learned, const WeightSource& weights, float eps) {
  LayerNorm n;
  if (learned) {
    MTRY_ASSIGN(n.weight_, weights.get("weight", {width}));
    MTRY_ASSIGN(n.bias_, weights.get("bias", {width}));
  } else {
    // Ones and zeros leave the normalised values as they are, and this path reads nothing from
    // weights.
    n.weight_ = Tensor::full({width}, 1.0f);
    n.bias_ = Tensor::zeros({width});
  }
  n.eps_ = eps;
  return n;
}

Result<Tensor> LayerNorm::forward(const Tensor& x) const { return layer_norm(x, weight_, bias_, eps_); }

Result<LayerScale> LayerScale::create(std::size_t width, const WeightSource& weights) {
  LayerScale s;
  MTRY_ASSIGN(s.scale_, weights.get("scale", {width}));
  return s;
}

Result<Tensor> LayerScale::forward(const Tensor& x) const { return mul_last(x, scale_); }

Result<RMSNorm> RMSNorm::create(std::size_t width, const WeightSource& weights) {
  RMSNorm n;
  MTRY_ASSIGN(n.alpha_, weights.get("alpha", {width}));
  return n;
}

Result<Tensor> RMSNorm::forward(const Tensor& x) const { return rms_norm(x, alpha_, 1e-5f); }

// Shift and scale are checked by element count, so [C] and [1, C] both pass. Zeros in both give x
// back; x = 2, scale = 0.5, shift = 1 gives 2 × 1.5 + 1 = 4.
Result<Tensor> modulate(const Tensor& x, const Tensor& shift, const Tensor& scale) {
  std::size_t c = x.rank() ? x.shape().back() : 0;
  if (shift.numel() != c || scale.numel() != c)
    return fail("shape mismatch in modulate, input: " + shape_text(x.shape()) + ", shift: " + shape_text(shift.shape()) +
                ", scale: " + shape_text(scale.shape()));
  Tensor y = Tensor::empty(x.shape());
  // A width of zero gives no rows instead of a division by zero.
  std::size_t rows = c ? x.numel() / c : 0;
  for (std::size_t r = 0; r < rows; ++r)
    for (std::size_t j = 0; j < c; ++j)
      y.data()[r * c + j] = x.data()[r * c + j] * (1.0f + scale.data()[j]) + shift.data()[j];
  return y;
}

Result<TimestepEmbedder> TimestepEmbedder::create(std::size_t hidden, std::size_t frequency_size,
                                                  const WeightSource& weights, float max_period) {
  TimestepEmbedder e;
  // The weight names skip index 1: forward applies silu between the two linears, and it has
  // nothing to load.
  MTRY_ASSIGN(e.mlp0_, Linear::load(weights.pp("mlp.0"), frequency_size, hidden, true));
  MTRY_ASSIGN(e.mlp2_, Linear::load(weights.pp("mlp.2"), hidden, hidden, true));
  MTRY_ASSIGN(e.norm_, RMSNorm::create(hidden, weights.pp("mlp.3")));
  std::size_t half = frequency_size / 2;
  e.freqs_ = Tensor::empty({half});
  // Frequencies fall geometrically from 1 towards 1 / max_period. With frequency_size 256 and
  // max_period 10000, half is 128, so i = 0 gives 1 and i = 64 gives exp(−ln(10000) / 2) = 0.01.
  double factor = -double(std::log(max_period)) / double(half);
  for (std::size_t i = 0; i < half; ++i) e.freqs_.data()[i] = float(std::exp(factor * double(i)));
  return e;
}

Result<Tensor> TimestepEmbedder::forward(const Tensor& t) const {
  if (t.rank() == 0 || t.rank() > 2 || (t.rank() == 2 && t.dim(1) != 1))
    return fail("timestep embedder: expected times [N] or [N, 1], got " + shape_text(t.shape()));
  std::size_t n = t.dim(0), half = freqs_.numel();
  Tensor e = Tensor::empty({n, 2 * half});
  for (std::size_t r = 0; r < n; ++r)
    for (std::size_t i = 0; i < half; ++i) {
      float a = t.data()[r] * freqs_.data()[i];
      // Cosines fill the first half of a row and sines the second, so time 0 gives ones followed
      // by zeros. The weights of mlp0_ depend on this column order.
      e.data()[r * 2 * half + i] = std::cos(a);
      e.data()[r * 2 * half + half + i] = std::sin(a);
    }
  MTRY_ASSIGN(Tensor h, mlp0_.forward(e));
  MTRY_ASSIGN(h, mlp2_.forward(silu(h)));
  return norm_.forward(h);
}

Result<ResBlock> ResBlock::create(std::size_t width, const WeightSource& weights) {
  ResBlock b;
  MTRY_ASSIGN(b.in_ln_, LayerNorm::create(width, true, weights.pp("in_ln"), 1e-6f));
  MTRY_ASSIGN(b.mlp0_, Linear::load(weights.pp("mlp.0"), width, width, true));
  MTRY_ASSIGN(b.mlp2_, Linear::load(weights.pp("mlp.2"), width, width, true));
  // One projection yields shift, scale and gate side by side, hence three widths. Its silu is
  // applied once for all blocks in precompute_modulations.
  MTRY_ASSIGN(b.ada_, Linear::load(weights.pp("adaLN_modulation.1"), width, 3 * width, true));
  return b;
}

Result<Tensor> ResBlock::forward(const Tensor& x, const ModulationParams& p) const {
  MTRY_ASSIGN(Tensor h, in_ln_.forward(x));
  MTRY_ASSIGN(h, modulate(h, p.shift, p.scale));
  MTRY_ASSIGN(h, mlp0_.forward(h));
  MTRY_ASSIGN(h, mlp2_.forward(silu(h)));
  // The gate acts on the branch before x is added back, so a gate of zeros makes the block return
  // x. Without a gate the branch is added in full.
  if (p.gate) {
    std::size_t c = h.shape().back();
    if (p.gate->numel() != c) return fail("shape mismatch in mul, lhs: " + shape_text(h.shape()) + ", rhs: " + shape_text(p.gate->shape()));
    // Rows lie one after another, so i % c is the column: with c = 4, element 6 is column 2 of row
    // 1.
    for (std::size_t i = 0; i < h.numel(); ++i) h.data()[i] *= p.gate->data()[i % c];
  }
  return add(x, h);
}

Result<FinalLayer> FinalLayer::create(std::size_t width, std::size_t out, const WeightSource& weights) {
  FinalLayer f;
  MTRY_ASSIGN(f.norm_, LayerNorm::create(width, false, weights, 1e-6f));
  MTRY_ASSIGN(f.linear_, Linear::load(weights.pp("linear"), width, out, true));
  // Two widths, for shift and scale: this layer has no skip connection, so there is no branch to
  // gate.
  MTRY_ASSIGN(f.ada_, Linear::load(weights.pp("adaLN_modulation.1"), width, 2 * width, true));
  return f;
}

Result<Tensor> FinalLayer::forward(const Tensor& x, const ModulationParams& p) const {
  MTRY_ASSIGN(Tensor h, norm_.forward(x));
  MTRY_ASSIGN(h, modulate(h, p.shift, p.scale));
  return linear_.forward(h);
}

Result<SimpleMLPAdaLN> SimpleMLPAdaLN::create(std::size_t in_channels, std::size_t model_channels,
                                              std::size_t out_channels, std::size_t cond_channels,
                                              std::size_t num_res_blocks, float max_period,
                                              std::size_t num_time_conds, const WeightSource& weights) {
  SimpleMLPAdaLN m;
  for (std::size_t k = 0; k < num_time_conds; ++k) {
    MTRY_ASSIGN(auto e, TimestepEmbedder::create(model_channels, 256, weights.pp("time_embed." + std::to_string(k)),
                                                 max_period));
    m.time_embed_.push_back(std::move(e));
  }
  // The condition is brought to the model width here because precompute_modulations adds it to
  // time embeddings of that width.
  MTRY_ASSIGN(m.cond_embed_, Linear::load(weights.pp("cond_embed"), cond_channels, model_channels, true));
  MTRY_ASSIGN(m.input_proj_, Linear::load(weights.pp("input_proj"), in_channels, model_channels, true));
  for (std::size_t i = 0; i < num_res_blocks; ++i) {
    MTRY_ASSIGN(auto b, ResBlock::create(model_channels, weights.pp("res_blocks." + std::to_string(i))));
    m.res_blocks_.push_back(std::move(b));
  }
  MTRY_ASSIGN(auto f, FinalLayer::create(model_channels, out_channels, weights.pp("final_layer")));
  m.final_layer_.emplace(std::move(f));
  m.num_time_conds_ = num_time_conds;
  return m;
}

Result<Tensor> SimpleMLPAdaLN::compute_time_embeddings(std::size_t n) const {
  if (n == 0) return fail("cannot stack an empty list of tensors");
  if (time_embed_.size() < 2) return fail("flow network: two time conditions are needed");
  std::vector<Tensor> rows;
  for (std::size_t k = 0; k < n; ++k) {
    // For n = 4 and k = 1 the interval runs from 0.25 to 0.5. The last interval ends at exactly 1,
    // since k + 1 equals n.
    Tensor s = Tensor::full({1}, float(double(k) / double(n)));
    Tensor t = Tensor::full({1}, float(double(k + 1) / double(n)));
    // Start and end go through separate embedders with their own weights, so the two must not be
    // swapped.
    MTRY_ASSIGN(Tensor a, time_embed_[0].forward(s));
    MTRY_ASSIGN(Tensor b, time_embed_[1].forward(t));
    MTRY_ASSIGN(Tensor sum, add(a, b));
    // With two time conditions the factor is 0.5 and the row is the mean of both embeddings.
    rows.push_back(scale(sum, 1.0f / float(num_time_conds_)));
  }
  return cat(rows, 0);
}

Result<std::vector<std::vector<ModulationParams>>> SimpleMLPAdaLN::precompute_modulations(
    const Tensor& c, const Tensor& time_embeddings) const {
  if (time_embeddings.rank() != 2 || c.numel() != time_embeddings.dim(1))
    return fail("shape mismatch in add, lhs: " + shape_text(time_embeddings.shape()) + ", rhs: " + shape_text(c.shape()));
  std::size_t n = time_embeddings.dim(0), width = time_embeddings.dim(1);
  // The sum goes into a copy, so the caller can reuse the same time embeddings with another
  // condition vector.
  Tensor y = time_embeddings.copy();
  for (std::size_t r = 0; r < n; ++r)
    for (std::size_t j = 0; j < width; ++j) y.data()[r * width + j] += c.data()[j];
  y = silu(y);
  std::vector<std::vector<ModulationParams>> steps(n);
  // Copies one part of one row into its own [1, cw] tensor. With cw = 512 and three parts, row 2,
  // part 2 starts at 2 × 1536 + 1024 = 4096.
  auto slice = [](const Tensor& m, std::size_t row, std::size_t part, std::size_t cw) {
    Tensor t = Tensor::empty({1, cw});
    const float* src = m.data() + row * m.dim(1) + part * cw;
    std::copy(src, src + cw, t.data());
    return t;
  };
  for (auto& block : res_blocks_) {
    // All n steps pass through the projection in one call, one row each. The parts are read in the
    // order shift, scale, gate, which the trained weights fix.
    MTRY_ASSIGN(Tensor m, block.modulation().forward(y));
    std::size_t cw = m.dim(1) / 3;
    for (std::size_t k = 0; k < n; ++k)
      steps[k].push_back(ModulationParams{slice(m, k, 0, cw), slice(m, k, 1, cw), slice(m, k, 2, cw)});
  }
  MTRY_ASSIGN(Tensor m, final_layer_->modulation().forward(y));
  std::size_t cw = m.dim(1) / 2;
  // The final layer's entry must be pushed after those of the blocks, because forward_step_cached
  // takes it from the back of the list.
  for (std::size_t k = 0; k < n; ++k) steps[k].push_back(ModulationParams{slice(m, k, 0, cw), slice(m, k, 1, cw), std::nullopt});
  return steps;
}

Result<Tensor> SimpleMLPAdaLN::forward_step_cached(const Tensor& x, const std::vector<ModulationParams>& step) const {
  // This check keeps step[i] in range in the loop and makes sure that back() is an entry beyond
  // the last block's.
  if (step.size() != res_blocks_.size() + 1)
    return fail("flow network: " + std::to_string(step.size()) + " modulations for " +
                std::to_string(res_blocks_.size()) + " residual blocks and the final layer");
  MTRY_ASSIGN(Tensor h, input_proj_.forward(x));
  for (std::size_t i = 0; i < res_blocks_.size(); ++i) {
    MTRY_ASSIGN(h, res_blocks_[i].forward(h, step[i]));
  }
  return final_layer_->forward(h, step.back());
}

}  // namespace murrel
