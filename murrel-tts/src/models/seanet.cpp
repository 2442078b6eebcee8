/*
 * Builds the codec's convolutional stacks from a configuration and runs them. The encoder and
 * decoder factories append layers through a shared Builder, which derives each layer's state name
 * and weight prefix from its position in the list. The order of the calls therefore has to match
 * the numbering in the weights. At run time a stack passes the tensor, the shared state and the
 * same offset through its layers in turn, and a residual block does likewise before adding its
 * input back.
 */
#include "models/seanet.hpp"

#include "tensor/activations.hpp"
#include "tensor/elementwise.hpp"

namespace murrel {

// Keeps nothing between calls, so the state and offset go unused. It is a layer of its own because
// it takes up an index in the numbering.
Result<Tensor> EluLayer::forward(const Tensor& x, ModelState&, std::size_t) const { return elu(x, 1.0f); }

Result<SEANetResnetBlock> SEANetResnetBlock::create(std::size_t dim, const std::vector<std::size_t>& kernel_sizes,
                                                    const std::vector<std::size_t>& dilations,
                                                    const std::string& pad_mode, std::size_t compress,
                                                    std::string name, const WeightSource& weights) {
  // Guards the division below.
  if (compress == 0) return fail("SEANet residual block: compress must be at least 1");
  // Each kernel reads the dilation at its own index; surplus dilations are ignored.
  if (dilations.size() < kernel_sizes.size())
    return fail("SEANet residual block: fewer dilations than kernel sizes");
  SEANetResnetBlock block;
  std::size_t hidden = dim / compress, n = kernel_sizes.size();
  for (std::size_t i = 0; i < n; ++i) {
    block.layers_.push_back(std::make_shared<EluLayer>());
    // The first convolution narrows and the last widens again, so the output can be added to the
    // input. With dim 64, compress 2 and two kernels the channels go 64 → 32 → 64; a single kernel
    // maps dim to dim directly.
    std::size_t in = i == 0 ? dim : hidden, out = i + 1 == n ? dim : hidden;
    // The ELUs occupy the even positions, so the convolutions are numbered 1, 3, 5 and so on.
    std::string j = std::to_string(2 * i + 1);
    MTRY_ASSIGN(auto conv, StreamingConv1d::create(in, out, kernel_sizes[i], 1, dilations[i], 1, true, pad_mode,
                                                   name + ".block." + j, weights.pp("block." + j)));
    block.layers_.push_back(std::make_shared<StreamingConv1d>(std::move(conv)));
  }
  block.name_ = std::move(name);
  return block;
}

Result<Tensor> SEANetResnetBlock::forward(const Tensor& x, ModelState& state, std::size_t offset) const {
  Tensor h = x;
  for (auto& layer : layers_) {
    MTRY_ASSIGN(h, layer->forward(h, state, offset));
  }
  // The sum needs h to have the shape of x, which is why the block ends on `dim` channels.
  return add(x, h);
}

Result<Tensor> SEANetStack::forward(const Tensor& x, ModelState& state, std::size_t offset) const {
  Tensor h = x;
  for (auto& layer : layers_) {
    MTRY_ASSIGN(h, layer->forward(h, state, offset));
  }
  return h;
}

namespace {
// An exponent of 0 gives 1, so the first residual block of a stage is undilated. With base 2 the
// blocks get dilations 1, 2, 4.
std::size_t pow_size(std::size_t base, std::size_t e) {
  std::size_t r = 1;
  while (e--) r *= base;
  return r;
}

// Appends layers, each taking the next index for its name and weights.
struct Builder {
  std::vector<std::shared_ptr<const StreamingLayer>>& layers;
  const std::string& name;
  const WeightSource& weights;
  const SEANetConfig& cfg;

  // Both index helpers read the current list size, so they have to be called before the new layer
  // is appended; afterwards they would name the next one.
  std::string layer_name() const { return name + ".model." + std::to_string(layers.size()); }
  WeightSource layer_weights() const { return weights.pp("model." + std::to_string(layers.size())); }

  void elu() { layers.push_back(std::make_shared<EluLayer>()); }
  Status conv(std::size_t in, std::size_t out, std::size_t kernel, std::size_t stride) {
    MTRY_ASSIGN(auto c, StreamingConv1d::create(in, out, kernel, stride, 1, 1, true, cfg.pad_mode, layer_name(),
                                                layer_weights()));
    layers.push_back(std::make_shared<StreamingConv1d>(std::move(c)));
    return {};
  }
  Status convtr(std::size_t in, std::size_t out, std::size_t kernel, std::size_t stride) {
    MTRY_ASSIGN(auto c, StreamingConvTranspose1d::create(in, out, kernel, stride, 1, true, layer_name(),
                                                         layer_weights()));
    layers.push_back(std::make_shared<StreamingConvTranspose1d>(std::move(c)));
    return {};
  }
  // Each block pairs a dilated convolution with one of kernel size 1, and only the first one's
  // dilation grows with j.
  Status residuals(std::size_t dim) {
    for (std::size_t j = 0; j < cfg.n_residual_layers; ++j) {
      MTRY_ASSIGN(auto b, SEANetResnetBlock::create(dim, {std::size_t(cfg.residual_kernel_size), 1},
                                                    {pow_size(cfg.dilation_base, j), 1}, cfg.pad_mode,
                                                    cfg.compress, layer_name(), layer_weights()));
      layers.push_back(std::make_shared<SEANetResnetBlock>(std::move(b)));
    }
    return {};
  }
};

std::size_t hop_of(const SEANetConfig& cfg) {
  std::size_t hop = 1;
  for (auto r : cfg.ratios) hop *= r;
  return hop;
}
}  // namespace

// Walks the ratios backwards, doubling the channels at each stage. With ratios 6, 5, 4 and 64
// filters the strides are 4, 5, 6, the channels go 64 → 128 → 256 → 512, and the hop is 120.
Result<SEANetEncoder> SEANetEncoder::create(const SEANetConfig& cfg, std::string name, const WeightSource& weights) {
  SEANetEncoder enc;
  Builder b{enc.layers_, name, weights, cfg};
  std::size_t nf = cfg.n_filters, mult = 1;
  MTRY(b.conv(cfg.channels, nf, cfg.kernel_size, 1));
  for (auto it = cfg.ratios.rbegin(); it != cfg.ratios.rend(); ++it) {
    std::size_t r = *it;
    MTRY(b.residuals(mult * nf));
    b.elu();
    MTRY(b.conv(mult * nf, 2 * mult * nf, 2 * r, r));
    mult *= 2;
  }
  b.elu();
  MTRY(b.conv(mult * nf, cfg.dimension, cfg.last_kernel_size, 1));
  // Moved only now, because the Builder refers to this string for each layer name.
  enc.name_ = std::move(name);
  enc.hop_ = hop_of(cfg);
  return enc;
}

// Mirrors the encoder by taking the ratios in their given order. With ratios 6, 5, 4 and 64
// filters it starts at 8 × 64 = 512 channels and halves to 256, 128 and 64.
Result<SEANetDecoder> SEANetDecoder::create(const SEANetConfig& cfg, std::string name, const WeightSource& weights) {
  SEANetDecoder dec;
  Builder b{dec.layers_, name, weights, cfg};
  std::size_t nf = cfg.n_filters, mult = pow_size(2, cfg.ratios.size());
  MTRY(b.conv(cfg.dimension, mult * nf, cfg.kernel_size, 1));
  for (auto r : cfg.ratios) {
    b.elu();
    MTRY(b.convtr(mult * nf, mult * nf / 2, 2 * r, r));
    MTRY(b.residuals(mult * nf / 2));
    mult /= 2;
  }
  b.elu();
  // After one halving per ratio mult is back to 1, so the input here has exactly nf channels.
  MTRY(b.conv(nf, cfg.channels, cfg.last_kernel_size, 1));
  dec.name_ = std::move(name);
  dec.hop_ = hop_of(cfg);
  return dec;
}

}  // namespace murrel
