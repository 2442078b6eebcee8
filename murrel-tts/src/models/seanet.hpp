#pragma once
// The codec's convolutional encoder and decoder: a first convolution, one
// down- or up-sampling stage per ratio with residual blocks, an ELU and a
// last convolution. Layer i of a stack named N keeps its state under
// N.model.i and reads its weights under "model.i".
#include <memory>
#include <string>
#include <vector>

#include "config.hpp"
#include "modules/conv.hpp"

namespace murrel {

class EluLayer final : public StreamingLayer {
 public:
  Result<Tensor> forward(const Tensor& x, ModelState& state, std::size_t offset) const override;
  std::unique_ptr<StreamingLayer> clone_box() const override { return std::make_unique<EluLayer>(*this); }
};

class SEANetResnetBlock final : public StreamingLayer {
 public:
  // Layers alternate ELU and convolution; convolution j is named
  // name + ".block." + j and reads its weights under "block." + j.
  static Result<SEANetResnetBlock> create(std::size_t dim, const std::vector<std::size_t>& kernel_sizes,
                                          const std::vector<std::size_t>& dilations, const std::string& pad_mode,
                                          std::size_t compress, std::string name, const WeightSource& weights);
  Result<Tensor> forward(const Tensor& x, ModelState& state, std::size_t offset) const override;
  std::unique_ptr<StreamingLayer> clone_box() const override { return std::make_unique<SEANetResnetBlock>(*this); }

 private:
  SEANetResnetBlock() = default;
  std::vector<std::shared_ptr<const StreamingLayer>> layers_;
  std::string name_;
};

// Shared by the encoder and the decoder: an ordered list of layers run one
// after another.
class SEANetStack {
 public:
  Result<Tensor> forward(const Tensor& x, ModelState& state, std::size_t offset) const;
  std::size_t hop_length() const { return hop_; }
  const std::string& name() const { return name_; }
  std::size_t layer_count() const { return layers_.size(); }

 protected:
  std::vector<std::shared_ptr<const StreamingLayer>> layers_;
  std::string name_;
  std::size_t hop_ = 1;
};

// [B, channels, T] → [B, dimension, T / hop].
class SEANetEncoder final : public SEANetStack {
 public:
  static Result<SEANetEncoder> create(const SEANetConfig& cfg, std::string name, const WeightSource& weights);
};

// [B, dimension, T] → [B, channels, T × hop].
class SEANetDecoder final : public SEANetStack {
 public:
  static Result<SEANetDecoder> create(const SEANetConfig& cfg, std::string name, const WeightSource& weights);
};

}  // namespace murrel
