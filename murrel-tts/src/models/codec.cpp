/*
 * Assembles the audio codec from its parts and turns latent frames into samples. from_config
 * builds both SEANet stacks and works out the encoder's frame rate, then create adds the quantizer
 * and, if the rates differ, the pair of resamplers. Decoding runs upsampler, decoder transformer
 * and SEANet decoder in that order, all on the caller's ModelState, so successive batches of one
 * stream must be passed in order with the same state.
 */
#include "models/codec.hpp"

#include <cmath>
#include <limits>

#include "tensor/conv.hpp"

namespace murrel {

Result<Quantizer> Quantizer::create(std::size_t dimension, std::size_t output_dimension, const WeightSource& weights) {
  Quantizer q;
  MTRY_ASSIGN(q.weight_, weights.get("output_proj.weight", {output_dimension, dimension, 1}));
  return q;
}

// The kernel is one frame long, so each output frame depends only on the input frame at the same
// place.
Result<Tensor> Quantizer::output_proj(const Tensor& x) const { return conv1d(x, weight_, {}, 1, 1, 1); }

// With 24000 samples per second and a hop of 6 * 5 * 4 = 120, the encoder rate is 200, and 200 /
// 12.5 gives a stride of 16.
std::size_t resample_stride(double encoder_frame_rate, double frame_rate) {
  double s = encoder_frame_rate / frame_rate;
  if (std::isnan(s) || s <= 0) return 0;
  // Converting a double that does not fit is undefined behaviour, so this test must precede the
  // cast. It also catches the infinity that a frame rate of 0 produces.
  if (s >= double(std::numeric_limits<std::size_t>::max())) return std::numeric_limits<std::size_t>::max();
  return std::size_t(s);
}

Result<CodecModel> CodecModel::create(CodecParts parts, std::uint64_t sample_rate, double frame_rate,
                                      double encoder_frame_rate, std::uint64_t channels, std::uint64_t dimension,
                                      std::uint64_t output_dimension, const std::string& name,
                                      const WeightSource& weights) {
  // Checked once here because decode_from_latent dereferences the decoder transformer without
  // asking.
  if (!parts.encoder_transformer || !parts.decoder_transformer) return fail("codec: a transformer is missing");
  CodecModel m;
  MTRY_ASSIGN(m.quantizer_, Quantizer::create(dimension, output_dimension, weights.pp("quantizer")));
  // NaN compares unequal to everything, so a NaN rate also asks for resampling.
  if (!(encoder_frame_rate == frame_rate)) {
    std::size_t stride = resample_stride(encoder_frame_rate, frame_rate);
    // Happens when the encoder is slower than the frame rate: 10 / 12.5 = 0.8 is cut to 0.
    if (stride == 0) return fail("codec: the encoder frame rate and the frame rate give a resampling stride of 0");
    MTRY_ASSIGN(auto down, ConvDownsample1d::create(stride, output_dimension, name + ".downsample",
                                                    weights.pp("downsample")));
    MTRY_ASSIGN(auto up, ConvTrUpsample1d::create(stride, output_dimension, name + ".upsample", weights.pp("upsample")));
    // Both are stored only after both were built. decode_from_latent and resamples() go by
    // upsample_ alone.
    m.downsample_.emplace(std::move(down));
    m.upsample_.emplace(std::move(up));
  }
  m.encoder_ = std::move(parts.encoder);
  m.decoder_ = std::move(parts.decoder);
  m.encoder_transformer_ = std::move(parts.encoder_transformer);
  m.decoder_transformer_ = std::move(parts.decoder_transformer);
  m.sample_rate_ = sample_rate;
  m.frame_rate_ = frame_rate;
  m.encoder_frame_rate_ = encoder_frame_rate;
  m.channels_ = channels;
  m.dimension_ = dimension;
  return m;
}

Result<CodecModel> CodecModel::from_config(const CodecConfig& cfg,
                                           std::shared_ptr<const CodecTransformer> encoder_transformer,
                                           std::shared_ptr<const CodecTransformer> decoder_transformer,
                                           const WeightSource& root) {
  MTRY_ASSIGN(auto encoder, SEANetEncoder::create(cfg.seanet, "mimi.encoder", root.pp("mimi.encoder")));
  MTRY_ASSIGN(auto decoder, SEANetDecoder::create(cfg.seanet, "mimi.decoder", root.pp("mimi.decoder")));
  // The hop is the product of the ratios, the number of samples behind one encoder frame. Without
  // ratios it stays 1.
  double hop = 1;
  for (auto r : cfg.seanet.ratios) hop *= double(r);
  double encoder_rate = double(cfg.sample_rate) / hop;
  return create(CodecParts{std::move(encoder), std::move(decoder), std::move(encoder_transformer),
                           std::move(decoder_transformer)},
                cfg.sample_rate, cfg.frame_rate, encoder_rate, cfg.channels, cfg.quantizer.dimension,
                cfg.quantizer.output_dimension, "mimi", root.pp("mimi"));
}

Result<Tensor> CodecModel::decode_from_latent(const Tensor& latent, ModelState& state, std::size_t offset) const {
  Tensor x = latent;
  // With equal rates there is no upsampler and the latent goes to the transformer as it is.
  if (upsample_) {
    MTRY_ASSIGN(x, upsample_->forward(x, state));
  }
  MTRY_ASSIGN(auto outs, decoder_transformer_->forward(x, state));
  // The transformer gives one tensor per configured width; the decoder uses the first, so an empty
  // list has to stop here.
  if (outs.empty()) return fail("codec: the decoder transformer gave no output");
  x = std::move(outs[0]);
  // Only this stage gets `offset`. With the built-in shape one latent frame becomes 16 frames and
  // then 16 * 120 = 1920 samples.
  return decoder_.forward(x, state, offset);
}

}  // namespace murrel
