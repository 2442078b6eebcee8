/*
 * Checks how a configuration leads to usable weights. Opening goes through the configured path: a
 * missing path, a remote address and an absent file each end in their own exact message, and a
 * good path gives a source that can be asked for tensors by name. The speaker projection is then
 * loaded from small sources built in memory, so each case controls the stored shape alone.
 */
#include "murrel_support.hpp"
#include "weights/model_weights.hpp"

namespace model_weights_test {

using namespace murrel;
using namespace murrel::test;

TEST(ModelWeights, OpensOnlyALocalFileNamedByTheConfiguration) {
  TempDir dir;
  auto path = dir.path() / "model.safetensors";
  ASSERT_TRUE(testkit::write_random_weights(path, testkit::tiny_config(), 1, testkit::StoreType::F16));

  Config cfg = testkit::tiny_config(path.string());
  auto ws = open_model_weights(cfg);
  ASSERT_TRUE(ws) << ws.error();
  EXPECT_TRUE(ws->contains("mimi.quantizer.output_proj.weight"));

  cfg.weights_path.reset();
  EXPECT_EQ(open_model_weights(cfg).error(), "weights_path not specified in config");

  // A remote path is refused before anything is opened, and only with the
  // exact lower-case prefix and both slashes.
  cfg.weights_path = "hf://voices/model.safetensors";
  EXPECT_EQ(open_model_weights(cfg).error(),
            "Downloads are not supported; use a local file path: hf://voices/model.safetensors");
  // Both near misses pass the prefix check and go on to the file system as relative paths, so the
  // error is the system's own for a file that is not there.
  for (const char* local : {"HF://voices/model.safetensors", "hf:/voices/model.safetensors"}) {
    cfg.weights_path = local;
    EXPECT_EQ(open_model_weights(cfg).error(), "No such file or directory (os error 2)") << local;
  }
  EXPECT_EQ(require_local_path("hf://t/tokenizer.json").error(),
            "Downloads are not supported; use a local file path: hf://t/tokenizer.json");
  // The prefix counts only at the very start of the path, not after a slash.
  EXPECT_TRUE(require_local_path("/hf://x"));
}

TEST(ModelWeights, SpeakerProjectionFallsBackToTheLatentWidth) {
  Config cfg = testkit::tiny_config();  // d_model 32, quantizer 8 → 16
  auto with = [&](Shape shape) {
    auto ws = source_of({named("flow_lm.speaker_proj_weight", random_tensor(shape, 1))});
    return load_speaker_projection(cfg, ws);
  };
  auto wide = with({32, 16});
  ASSERT_TRUE(wide);
  EXPECT_EQ(wide->shape(), (Shape{32, 16}));
  auto narrow = with({32, 8});
  ASSERT_TRUE(narrow);
  EXPECT_EQ(narrow->shape(), (Shape{32, 8}));
  // Width 12 is neither 16 nor 8. The message names [32, 8], the second shape tried, so the order
  // of the two attempts shows in the error.
  auto other = with({32, 12});
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error(), "shape mismatch for flow_lm.speaker_proj_weight, expected [32, 8], got [32, 12]");
  auto ws = source_of({named("unrelated", random_tensor({1}, 2))});
  EXPECT_EQ(load_speaker_projection(cfg, ws).error(), "cannot find tensor flow_lm.speaker_proj_weight");
}

}  // namespace model_weights_test
