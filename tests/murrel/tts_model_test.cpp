// Loading the whole model from local files: the refusals of each step, and a
// tiny model assembled over a real tokenizer file that speaks.
#include "models/tts_model.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "murrel_support.hpp"
#include "text/tokenizer.hpp"

namespace tts_model_test {

using namespace murrel;
using namespace murrel::test;

namespace {
const fs::path kFixtures = MURREL_FIXTURES;
}

TEST(TTSModel, LoadLocalRefusals) {
  TempDir dir;
  const fs::path tok = kFixtures / "tiny_tokenizer.json";
  auto remote = TTSModel::load_local("hf://org/model.safetensors", tok, 1, 0.3f, -4.0f);
  ASSERT_FALSE(remote);
  EXPECT_EQ(remote.error(), "Downloads are not supported; use a local file path: hf://org/model.safetensors");

  std::ofstream(dir.path() / "garbage.safetensors") << "not a safetensors file";
  auto garbage = TTSModel::load_local(dir.path() / "garbage.safetensors", tok, 1, 0.3f, -4.0f);
  ASSERT_FALSE(garbage);
  EXPECT_FALSE(garbage.error().empty());

  // A valid weights file is opened before the tokenizer path is checked.
  const fs::path weights = dir.path() / "tiny.safetensors";
  ASSERT_TRUE(testkit::write_random_weights(weights, testkit::tiny_config(), 3, testkit::StoreType::F32));
  auto remote_tok = TTSModel::load_local(weights, "hf://org/tokenizer.json", 1, 0.3f, -4.0f);
  ASSERT_FALSE(remote_tok);
  EXPECT_EQ(remote_tok.error(), "Downloads are not supported; use a local file path: hf://org/tokenizer.json");
  // Tiny weights do not fit the built-in configuration: the conditioner
  // first, whose vocabulary is checked before its table.
  auto small = TTSModel::load_local(weights, tok, 1, 0.3f, -4.0f);
  ASSERT_FALSE(small);
  EXPECT_EQ(small.error(), "Tokenizer vocab size 349 doesn't match n_bins 4000");
}

TEST(TTSModel, TinyModelFromItsConfigurationSpeaks) {
  TempDir dir;
  const fs::path weights = dir.path() / "tiny.safetensors";
  Config cfg = testkit::tiny_config(weights.string(), (kFixtures / "tiny.model").string());
  cfg.flow_lm.lookup_table.n_bins = 349;  // the fixture tokenizer's vocabulary
  ASSERT_TRUE(testkit::write_random_weights(weights, cfg, 3, testkit::StoreType::F16));
  auto model = TTSModel::from_config(cfg, 1, 0.0f, 2.0f, -4.0f);
  ASSERT_TRUE(model) << model.error();
  EXPECT_EQ(model->noise_clamp(), 2.0f);
  EXPECT_EQ(model->sample_rate(), 24000u);
  EXPECT_EQ(model->latent_dim(), cfg.mimi.quantizer.dimension);
  auto ids = model->conditioner().prepare("The keeper wrote a letter.");
  ASSERT_TRUE(ids) << ids.error();
  EXPECT_EQ(ids->front(), 259u);  // "▁" as the fixture's library gave it

  // A copy shares the model; generation reads the voice state and leaves it.
  TTSModel copy = *model;
  EXPECT_EQ(&copy.flow_lm(), &model->flow_lm());
  auto a = model->generate("Hi.", {}, true);
  auto b = copy.generate("Hi.", {}, false);
  ASSERT_TRUE(a && b) << (a ? b.error() : a.error());
  ASSERT_GT(a->numel(), 0u);
  ASSERT_EQ(a->shape(), b->shape());
  EXPECT_EQ(0, std::memcmp(a->data(), b->data(), a->numel() * sizeof(float)));
}

}  // namespace tts_model_test
