/*
 * Runs the convolutional encoder and decoder, and the codec built around them, on a tiny model
 * with random weights. Most tests rest on one rule: feeding a signal in chunks, with one state
 * carried along and the offset advanced by the input steps already given, must yield the same
 * output as a single pass. Others check output lengths, the names under which layers keep state,
 * and which weights must be present for loading. The codec's transformers are replaced by ones
 * that return their input, so only the convolutional path is measured.
 */
#include "models/codec.hpp"
#include "models/seanet.hpp"
#include "murrel_support.hpp"
#include "tensor/shape_ops.hpp"

namespace seanet_codec_test {

using namespace murrel;
using namespace murrel::test;

namespace {

// Owns the folder, the configuration and the open weights together. Members are destroyed in
// reverse order, so the source goes before the folder holding its file is deleted.
struct TinyModel {
  TempDir dir;
  Config cfg = testkit::tiny_config();
  std::optional<WeightSource> weights;

  // The file is written from the configuration passed in, so a test that wants other settings must
  // change them before constructing this; changing cfg later leaves the weights as they were.
  explicit TinyModel(testkit::StoreType type = testkit::StoreType::F32, Config c = testkit::tiny_config()) : cfg(std::move(c)) {
    auto path = dir.path() / "model.safetensors";
    auto w = testkit::write_random_weights(path, cfg, 7, type);
    EXPECT_TRUE(w) << w.error();
    auto ws = WeightSource::open(path);
    EXPECT_TRUE(ws) << ws.error();
    weights = *ws;
  }

  // One PassThrough serves as both transformers, which works because it keeps no state of its own.
  CodecModel codec() {
    auto t = std::make_shared<PassThrough>();
    auto c = CodecModel::from_config(cfg.mimi, t, t, *weights);
    EXPECT_TRUE(c) << c.error();
    return *c;
  }
};

}  // namespace

TEST(SEANet, DecoderStreamsChunkByChunkAsInOnePass) {
  TinyModel m;
  auto dec = SEANetDecoder::create(m.cfg.mimi.seanet, "mimi.decoder", m.weights->pp("mimi.decoder"));
  ASSERT_TRUE(dec) << dec.error();
  EXPECT_EQ(dec->hop_length(), 120u);
  EXPECT_EQ(dec->layer_count(), 12u);
  std::size_t T = 24;
  Tensor x = random_tensor({1, 16, T}, 70);
  ModelState whole_state;
  auto whole = dec->forward(x, whole_state, 0);
  ASSERT_TRUE(whole) << whole.error();
  EXPECT_EQ(whole->shape(), (Shape{1, 1, T * 120}));
  // Each layer's state sits under its own name.
  for (const char* name : {"mimi.decoder.model.0", "mimi.decoder.model.2", "mimi.decoder.model.3.block.1",
                           "mimi.decoder.model.3.block.3", "mimi.decoder.model.11"})
    EXPECT_TRUE(whole_state.count(name)) << name;
  // This layer has an entry but nothing in it, so finding a name in the state does not mean that
  // anything was carried over.
  EXPECT_TRUE(whole_state.at("mimi.decoder.model.3.block.3").empty());
  EXPECT_EQ(std::get<Tensor>(whole_state.at("mimi.decoder.model.2").at("partial")).shape(), (Shape{1, 8, 6}));

  // Each seed cuts the 24 frames into other chunks of one to five. Every split needs a fresh
  // state, since a used one would continue from the end of the former split.
  for (std::uint64_t seed = 1; seed <= 4; ++seed) {
    ModelState state;
    std::vector<Tensor> outs;
    std::size_t at = 0;
    for (auto n : random_split(T, 1, seed)) {
      // The offset counts latent frames, not the 120 samples that each of them becomes.
      auto y = dec->forward(*narrow(x, 2, at, n), state, at);
      ASSERT_TRUE(y) << y.error();
      EXPECT_EQ(y->dim(2), n * 120);
      outs.push_back(*y);
      at += n;
    }
    EXPECT_LT(max_rel_diff(*cat(outs, 2), *whole), 1e-5);
  }
}

TEST(SEANet, EncoderShapesAndStreaming) {
  TinyModel m;
  auto enc = SEANetEncoder::create(m.cfg.mimi.seanet, "mimi.encoder", m.weights->pp("mimi.encoder"));
  ASSERT_TRUE(enc) << enc.error();
  EXPECT_EQ(enc->layer_count(), 12u);
  Tensor audio = random_tensor({1, 1, 120 * 6}, 71);
  ModelState s1, s2;
  auto whole = enc->forward(audio, s1, 0);
  ASSERT_TRUE(whole) << whole.error();
  EXPECT_EQ(whole->shape(), (Shape{1, 16, 6}));
  std::vector<Tensor> outs;
  // Each chunk is 240 samples, two whole frames. The encoder's offset counts its own input steps,
  // which are samples here.
  for (std::size_t i = 0; i < 3; ++i) outs.push_back(*enc->forward(*narrow(audio, 2, i * 240, 240), s2, i * 240));
  EXPECT_LT(max_rel_diff(*cat(outs, 2), *whole), 1e-5);
  // A chunk that is not a whole number of frames fails at the first strided layer.
  ModelState s3;
  // 122 is 30 times 4 and 2 left over, so the layer with stride 4 refuses it rather than padding
  // or holding back the rest.
  auto bad = enc->forward(random_tensor({1, 1, 122}, 72), s3, 0);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "Steps must be multiple of stride 4, got 122");
}

TEST(SEANet, WithoutResidualLayersTheIndicesCloseUp) {
  Config cfg = testkit::tiny_config();
  // Set before the model is built, so that the weights file has tensors under the closed-up names.
  cfg.mimi.seanet.n_residual_layers = 0;
  TinyModel m(testkit::StoreType::F32, cfg);
  auto dec = SEANetDecoder::create(cfg.mimi.seanet, "mimi.decoder", m.weights->pp("mimi.decoder"));
  ASSERT_TRUE(dec) << dec.error();
  // conv, (ELU, transposed conv) × 3, ELU, conv.
  EXPECT_EQ(dec->layer_count(), 9u);
  ModelState state;
  auto y = dec->forward(random_tensor({1, 16, 2}, 73), state, 0);
  ASSERT_TRUE(y);
  // Convolutions sit at the even indices 0 to 8 and ELUs at the odd ones between, so the last
  // convolution moves from 11 to 8. Weight names and state names both follow these indices.
  EXPECT_TRUE(state.count("mimi.decoder.model.8"));
  EXPECT_TRUE(state.count("mimi.decoder.model.4"));  // the second transposed convolution
  EXPECT_FALSE(state.count("mimi.decoder.model.3"));  // an ELU keeps nothing
}

TEST(Codec, EightFramesGiveFifteenThousandThreeHundredSixtySamplesAndChunksJoin) {
  TinyModel m;
  CodecModel codec = m.codec();
  EXPECT_TRUE(codec.resamples());
  EXPECT_DOUBLE_EQ(codec.encoder_frame_rate(), 200.0);
  Tensor latent = random_tensor({1, 16, 8}, 80);
  ModelState whole_state;
  auto whole = codec.decode_from_latent(latent, whole_state, 0);
  ASSERT_TRUE(whole) << whole.error();
  // One latent frame becomes 16 encoder frames, and each of those 120 samples: 8 × 16 × 120 =
  // 15360.
  EXPECT_EQ(whole->shape(), (Shape{1, 1, 15360}));
  EXPECT_TRUE(whole_state.count("mimi.upsample.convtr"));

  // The very first frame already gives its full 1920 samples, so nothing is held back until a
  // later chunk.
  ModelState one;
  auto single = codec.decode_from_latent(*narrow(latent, 2, 0, 1), one, 0);
  ASSERT_TRUE(single);
  EXPECT_EQ(single->dim(2), 1920u);

  // Each split must add up to the 8 frames of the whole pass, or the joined output would differ in
  // length.
  for (auto split : {std::vector<std::size_t>{1, 1, 1, 1, 1, 1, 1, 1}, {3, 5}, {2, 1, 4, 1}}) {
    ModelState state;
    std::vector<Tensor> outs;
    std::size_t offset = 0;
    for (auto n : split) {
      auto y = codec.decode_from_latent(*narrow(latent, 2, offset, n), state, offset);
      ASSERT_TRUE(y) << y.error();
      outs.push_back(*y);
      offset += n;
    }
    EXPECT_LT(max_rel_diff(*cat(outs, 2), *whole), 1e-5);
  }
}

TEST(Codec, QuantizerProjectsEachFrameWithOneMatrix) {
  TinyModel m;
  CodecModel codec = m.codec();
  Tensor z = random_tensor({1, 8, 3}, 81);
  auto p = codec.quantizer().output_proj(z);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->shape(), (Shape{1, 16, 3}));
  auto w = m.weights->get("mimi.quantizer.output_proj.weight", {16, 8, 1});
  ASSERT_TRUE(w);
  std::vector<double> ref(16 * 3);
  // The reference is a plain matrix product per frame with no bias. The weight is [16, 8, 1], so
  // row o starts at o * 8, while latents and output keep channels first and time last, hence the
  // step of 3.
  for (int o = 0; o < 16; ++o)
    for (int t = 0; t < 3; ++t)
      for (int i = 0; i < 8; ++i) ref[o * 3 + t] += double(w->data()[o * 8 + i]) * z.data()[i * 3 + t];
  EXPECT_LT(max_rel_diff(*p, ref), kTol);
}

TEST(Codec, EqualRatesNeedNoResamplingWeights) {
  Config cfg = testkit::tiny_config();
  // With the frame rate equal to the encoder's 200, each latent frame gives just 120 samples, and
  // the two below make 240.
  cfg.mimi.frame_rate = 200.0;
  TinyModel m(testkit::StoreType::F32, cfg);
  EXPECT_FALSE(m.weights->contains("mimi.upsample.convtr.convtr.weight"));
  CodecModel codec = m.codec();
  EXPECT_FALSE(codec.resamples());
  ModelState state;
  auto y = codec.decode_from_latent(random_tensor({1, 16, 2}, 82), state, 0);
  ASSERT_TRUE(y) << y.error();
  EXPECT_EQ(y->dim(2), 240u);
}

TEST(Codec, LoadsFromSixteenBitWeightsAndNeedsTheEncoderSide) {
  TinyModel f16(testkit::StoreType::F16);
  CodecModel codec = f16.codec();
  ModelState state;
  auto y = codec.decode_from_latent(random_tensor({1, 16, 2}, 83), state, 0);
  ASSERT_TRUE(y);
  EXPECT_EQ(y->dim(2), 3840u);

  // The same model without the encoder's first convolution does not load.
  TempDir dir;
  auto tensors = testkit::random_tensors(testkit::model_tensor_shapes(testkit::tiny_config()), 3);
  // Only this one tensor is removed, so the error must name it. Loading builds the encoder as
  // well, even for a codec that would only decode.
  std::erase_if(tensors, [](auto& t) { return t.name == "mimi.encoder.model.0.conv.weight"; });
  ASSERT_TRUE(testkit::write_safetensors(dir.path() / "m.safetensors", tensors, testkit::StoreType::F32));
  auto ws = WeightSource::open(dir.path() / "m.safetensors");
  ASSERT_TRUE(ws);
  auto t = std::make_shared<PassThrough>();
  auto c = CodecModel::from_config(testkit::tiny_config().mimi, t, t, *ws);
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error(), "cannot find tensor mimi.encoder.model.0.conv.weight");
}

}  // namespace seanet_codec_test
