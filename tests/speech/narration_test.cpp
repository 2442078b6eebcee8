// The natural engine through the real dispatcher: what tts_status lists from
// installed folders, the refusals, and a whole synthesis with full-size
// random weights written by the test.
#include <gtest/gtest.h>

#include <string>

#include "commands/speech/narration.hpp"
#include "random_weights.hpp"
#include "voice_folder.hpp"
#include "speech_fixtures.hpp"

namespace narration_test {

using namespace vernaco;
using namespace vernaco::testing;

namespace {

const char* kMissingModel = "The speech voices are missing from this installation of Vernaco.";

struct NaturalInstall {
  Harness h;
  fs::path tts = h.app().home() / "resources" / "tts";

  // The three things the folder search asks for, with placeholder contents.
  void folder() {
    fs::create_directories(tts / "voices");
    spit(tts / "model.safetensors", "not weights");
    spit(tts / "tokenizer.json", "{}");
  }
  void voice(const std::string& id, std::string_view bytes = "") { spit(tts / "voices" / (id + ".safetensors"), bytes); }
  Reply say(const std::string& text, const std::string& voice = "oak", Json engine = "natural") {
    Json args{{"text", text}, {"voice", voice}};
    if (!engine.is_null()) args["engine"] = engine;
    return h.call("tts_synthesize", args);
  }
};

std::string status(Harness& h) { return json::write_compact(h.ok("tts_status")); }

}  // namespace

TEST(NaturalStatus, ListsInstalledVoicesAfterTheFastEngine) {
  NaturalInstall n;
  EXPECT_EQ(status(n.h), R"({"available":false,"engines":[]})");
  n.folder();
  EXPECT_EQ(status(n.h), R"({"available":false,"engines":[]})");  // no voice state yet
  n.voice("walnut");
  n.voice("blue_heron");
  n.voice("robin");  // not in the table
  EXPECT_EQ(status(n.h),
            R"({"available":true,"engines":[{"id":"natural","label":"Natural sounding","sampleRate":24000,)"
            R"("voices":[{"id":"blue_heron","label":"Blue Heron"},{"id":"walnut","label":"Walnut"}]}]})");

  // Each of the three is needed; a folder named model.safetensors is not a file.
  fs::remove(n.tts / "tokenizer.json");
  EXPECT_EQ(status(n.h), R"({"available":false,"engines":[]})");
  spit(n.tts / "tokenizer.json", "{}");
  fs::rename(n.tts / "model.safetensors", n.tts / "moved");
  fs::create_directories(n.tts / "model.safetensors");
  EXPECT_EQ(status(n.h), R"({"available":false,"engines":[]})");
  fs::remove(n.tts / "model.safetensors");
  fs::rename(n.tts / "moved", n.tts / "model.safetensors");

  // With a fast voice too, the fast engine comes first.
  const fs::path fast = n.h.app().home() / "resources" / "fast";
  fs::create_directories(fast);
  spit(fast / "cmudict.dict", "ME  M IY1\n");
  spit(fast / "en_US-finch-medium.onnx", "x");
  spit(fast / "en_US-finch-medium.onnx.json", "{}");
  EXPECT_EQ(status(n.h),
            R"({"available":true,"engines":[{"id":"fast","label":"Fast","sampleRate":22050,"voices":[{"id":"finch","label":"Finch"}]},)"
            R"({"id":"natural","label":"Natural sounding","sampleRate":24000,)"
            R"("voices":[{"id":"blue_heron","label":"Blue Heron"},{"id":"walnut","label":"Walnut"}]}]})");
}

TEST(NaturalSynthesis, RefusalsBeforeAndAtLoading) {
  NaturalInstall n;
  // The voice is checked before the text; nothing to say loads nothing.
  EXPECT_EQ(n.say("", "lark").err_text(), "Unknown voice: lark");
  EXPECT_EQ(n.say("Hello", "Oak").err_text(), "Unknown voice: Oak");
  for (Json engine : {Json("natural"), Json("Fast"), Json(nullptr)}) {
    Reply quiet = n.say(" \xe2\x80\x94 ?! \xe2\x80\xa6", "oak", engine);
    ASSERT_TRUE(quiet.ok) << quiet.err_text();
    EXPECT_TRUE(quiet.is_bytes);
    EXPECT_EQ(quiet.bytes, "");
  }
  EXPECT_EQ(n.say("Hello").err_text(), kMissingModel);

  n.folder();
  n.voice("oak");
  const std::string prefix = "Couldn't load the reading voice: ";
  const std::string garbage = n.say("Hello").err_text();
  EXPECT_EQ(garbage.rfind(prefix, 0), 0u) << garbage;
  EXPECT_GT(garbage.size(), prefix.size());
  // A failed load keeps nothing: the next call tries again, with the same answer.
  EXPECT_EQ(n.say("Hello").err_text(), garbage);
  EXPECT_EQ(n.h.ok("tts_unload"), nullptr);
  EXPECT_EQ(n.h.ok("tts_unload"), nullptr);
}

// Full-size random weights (about 225 MB in 16-bit floats, written once for
// the test) so the built-in configuration loads as it will from installed
// files; the end-of-speech score is held high, so each text ends at once.
TEST(NaturalSynthesis, SpeaksWithAFullSizeModelAndCachesVoices) {
  // The same words twice show the cached voice only when the noise repeats.
  vernaco::commands::narration::set_noise_seed_for_tests(7);
  struct Unseed {
    ~Unseed() { vernaco::commands::narration::set_noise_seed_for_tests(std::nullopt); }
  } unseed;
  NaturalInstall n;
  fs::create_directories(n.tts / "voices");
  const murrel::Config cfg = murrel::testkit::full_config();
  auto tensors = murrel::testkit::random_tensors(murrel::testkit::model_tensor_shapes(cfg), 5);
  for (auto& t : tensors) {
    if (t.name == "flow_lm.out_eos.weight") std::fill(t.values.begin(), t.values.end(), 0.0f);
    if (t.name == "flow_lm.out_eos.bias") t.values = {10.0f};
  }
  ASSERT_TRUE(murrel::testkit::write_safetensors(n.tts / "model.safetensors", tensors, murrel::testkit::StoreType::F16));
  tensors.clear();
  spit(n.tts / "tokenizer.json", murrel::testkit::unigram_tokenizer_json(cfg.flow_lm.lookup_table.n_bins - 1));

  // A vocabulary one short of the table: the size message, behind the prefix.
  EXPECT_EQ(n.say("Hello there.").err_text(),
            "Couldn't load the reading voice: Tokenizer vocab size 3999 doesn't match n_bins 4000");
  spit(n.tts / "tokenizer.json", murrel::testkit::unigram_tokenizer_json(cfg.flow_lm.lookup_table.n_bins));

  // The voice file is read only once the model stands.
  EXPECT_EQ(n.say("Hello there.").err_text().rfind("Couldn't load the voice oak: ", 0), 0u);
  const std::size_t heads = cfg.flow_lm.transformer.num_heads, width = cfg.flow_lm.transformer.d_model / heads;
  std::vector<murrel::testkit::NamedTensor> voice;
  for (std::size_t i = 0; i < cfg.flow_lm.transformer.num_layers; ++i)
    voice.push_back({"transformer.layers." + std::to_string(i) + ".self_attn/cache", {2, 1, 4, heads, width},
                     std::vector<float>(2 * 4 * heads * width, 0.1f)});
  ASSERT_TRUE(murrel::testkit::write_safetensors(n.tts / "voices" / "oak.safetensors", voice,
                                                 murrel::testkit::StoreType::F32));
  spit(n.tts / "voices" / "elm.safetensors", "broken");

  Reply r = n.say("Hello \xe2\x80\x9cthere\xe2\x80\x9d.");
  ASSERT_TRUE(r.ok) << r.err_text();
  ASSERT_TRUE(r.is_bytes);
  // Two words end at the first step and say five frames more: 6 frames of
  // 1920 samples, two bytes each.
  EXPECT_EQ(r.bytes.size(), 6u * 1920u * 2u);
  // A broken voice fails alone; the loaded model and the cached voice stay.
  EXPECT_EQ(n.say("Hello there.", "elm").err_text().rfind("Couldn't load the voice elm: ", 0), 0u);
  fs::remove(n.tts / "voices" / "oak.safetensors");
  Reply again = n.say("Hello \"there\".");
  ASSERT_TRUE(again.ok) << again.err_text();
  EXPECT_EQ(again.bytes, r.bytes);
  // The folder is looked for on every call, also with the model in memory.
  fs::remove(n.tts / "tokenizer.json");
  EXPECT_EQ(n.say("Hello there.").err_text(), kMissingModel);
  EXPECT_EQ(n.h.ok("tts_unload"), nullptr);
}

}  // namespace narration_test
