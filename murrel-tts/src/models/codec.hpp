#pragma once
// The neural audio codec: latent frames in, 24000 Hz samples out, decoded in
// batches that join without seams through the caller's model state.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "models/seanet.hpp"
#include "modules/conv.hpp"

namespace murrel {

// The codec's two transformers as the codec sees them: channel-first input
// [B, C, T] in, one output [B, width j, T] per configured output width. The
// streaming transformer implements it; it is immutable once built.
class CodecTransformer {
 public:
  virtual ~CodecTransformer() = default;
  virtual Result<std::vector<Tensor>> forward(const Tensor& x, ModelState& state) const = 0;
};

// Widens each latent frame from `dimension` to `output_dimension` channels:
// one 1 × 1 convolution without bias, "output_proj.weight" [out, in, 1].
class Quantizer {
 public:
  static Result<Quantizer> create(std::size_t dimension, std::size_t output_dimension, const WeightSource& weights);
  // [B, dimension, T] → [B, output_dimension, T].
  Result<Tensor> output_proj(const Tensor& x) const;

 private:
  Tensor weight_;
};

struct CodecParts {
  SEANetEncoder encoder;
  SEANetDecoder decoder;
  std::shared_ptr<const CodecTransformer> encoder_transformer;
  std::shared_ptr<const CodecTransformer> decoder_transformer;
};

class CodecModel {
 public:
  // Builds the quantizer under "quantizer" and, when the encoder frame rate
  // differs from `frame_rate`, the down- and up-sampler (mimi.downsample,
  // mimi.upsample) with stride encoder rate ÷ frame rate.
  static Result<CodecModel> create(CodecParts parts, std::uint64_t sample_rate, double frame_rate,
                                   double encoder_frame_rate, std::uint64_t channels, std::uint64_t dimension,
                                   std::uint64_t output_dimension, const std::string& name,
                                   const WeightSource& weights);

  // The codec of `cfg` under the prefix "mimi" of `root`: both SEANet stacks,
  // the given transformers, the quantizer and the resampling.
  static Result<CodecModel> from_config(const CodecConfig& cfg, std::shared_ptr<const CodecTransformer> encoder_transformer,
                                        std::shared_ptr<const CodecTransformer> decoder_transformer,
                                        const WeightSource& root);

  // latent [1, output_dimension, n] → audio [1, channels, hop × stride × n].
  // `offset` counts the frames decoded before with this state (0 after a
  // reset); the state is updated in place.
  Result<Tensor> decode_from_latent(const Tensor& latent, ModelState& state, std::size_t offset) const;

  const Quantizer& quantizer() const { return quantizer_; }
  const SEANetEncoder& encoder() const { return encoder_; }
  const SEANetDecoder& decoder() const { return decoder_; }
  bool resamples() const { return upsample_.has_value(); }
  std::uint64_t sample_rate() const { return sample_rate_; }
  double frame_rate() const { return frame_rate_; }
  double encoder_frame_rate() const { return encoder_frame_rate_; }
  std::uint64_t channels() const { return channels_; }
  std::uint64_t dimension() const { return dimension_; }

 private:
  CodecModel() = default;
  SEANetEncoder encoder_;
  SEANetDecoder decoder_;
  std::shared_ptr<const CodecTransformer> encoder_transformer_, decoder_transformer_;
  Quantizer quantizer_;
  std::optional<ConvDownsample1d> downsample_;
  std::optional<ConvTrUpsample1d> upsample_;
  std::uint64_t sample_rate_ = 0, channels_ = 0, dimension_ = 0;
  double frame_rate_ = 0, encoder_frame_rate_ = 0;
};

// encoder rate ÷ frame rate as an unsigned stride: fractions dropped, NaN and
// negative values 0, too large values the largest one.
std::size_t resample_stride(double encoder_frame_rate, double frame_rate);

}  // namespace murrel
