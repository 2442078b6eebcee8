#pragma once
// Streaming convolutions: chunk by chunk, the concatenated outputs equal one
// causal (left-padded) pass over the whole signal.
#include <string>

#include "modules/streaming.hpp"
#include "weights/weight_source.hpp"

namespace murrel {

class StreamingConv1d final : public StreamingLayer {
 public:
  // Reads "conv.weight" [out, in / groups, K] and, with `bias`, "conv.bias".
  static Result<StreamingConv1d> create(std::size_t in_channels, std::size_t out_channels, std::size_t kernel,
                                        std::size_t stride, std::size_t dilation, std::size_t groups, bool bias,
                                        std::string pad_mode, std::string name, const WeightSource& weights);

  ModuleState init_state(std::size_t batch) const;
  Result<Tensor> forward(const Tensor& x, ModelState& state, std::size_t offset) const override;
  std::unique_ptr<StreamingLayer> clone_box() const override { return std::make_unique<StreamingConv1d>(*this); }
  const Tensor* weight() const override { return &weight_; }
  const Tensor* bias() const override { return bias_.defined() ? &bias_ : nullptr; }

  const std::string& name() const { return name_; }
  // Effective kernel − stride; no state is kept when it is zero or less.
  long context() const;

 private:
  StreamingConv1d() = default;
  std::string pad_mode_, name_;
  Tensor weight_, bias_;
  std::size_t in_ = 0, kernel_ = 0, stride_ = 1, dilation_ = 1, groups_ = 1;
};

class StreamingConvTranspose1d final : public StreamingLayer {
 public:
  // Reads "convtr.weight" [in, out / groups, K] and, with `bias`, "convtr.bias".
  static Result<StreamingConvTranspose1d> create(std::size_t in_channels, std::size_t out_channels,
                                                 std::size_t kernel, std::size_t stride, std::size_t groups,
                                                 bool bias, std::string name, const WeightSource& weights);

  ModuleState init_state(std::size_t batch) const;
  // `offset` is not used.
  Result<Tensor> forward(const Tensor& x, ModelState& state, std::size_t offset = 0) const override;
  std::unique_ptr<StreamingLayer> clone_box() const override {
    return std::make_unique<StreamingConvTranspose1d>(*this);
  }
  const Tensor* weight() const override { return &weight_; }
  const Tensor* bias() const override { return bias_.defined() ? &bias_ : nullptr; }

  const std::string& name() const { return name_; }

 private:
  StreamingConvTranspose1d() = default;
  std::string name_;
  Tensor weight_, bias_;
  std::size_t out_ = 0, kernel_ = 0, stride_ = 1, groups_ = 1;
};

// The codec's resampling between its encoder frame rate and its latent frame
// rate: kernel 2 × stride, no bias.
class ConvDownsample1d {
 public:
  // Named `name` + ".conv", weights under "conv" (so two "conv" segments deep).
  static Result<ConvDownsample1d> create(std::size_t stride, std::size_t dimension, const std::string& name,
                                         const WeightSource& weights);
  Result<Tensor> forward(const Tensor& x, ModelState& state, std::size_t offset) const {
    return conv_.forward(x, state, offset);
  }

 private:
  explicit ConvDownsample1d(StreamingConv1d c) : conv_(std::move(c)) {}
  StreamingConv1d conv_;
};

class ConvTrUpsample1d {
 public:
  // One filter per channel; named `name` + ".convtr", weights under "convtr".
  static Result<ConvTrUpsample1d> create(std::size_t stride, std::size_t dimension, const std::string& name,
                                         const WeightSource& weights);
  Result<Tensor> forward(const Tensor& x, ModelState& state) const { return convtr_.forward(x, state); }

 private:
  explicit ConvTrUpsample1d(StreamingConvTranspose1d c) : convtr_(std::move(c)) {}
  StreamingConvTranspose1d convtr_;
};

}  // namespace murrel
