// Narration commands with the fast engine, through the real dispatcher.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/processors.hpp"
#include "onnx_model.hpp"
#include "speech_fixtures.hpp"

namespace tts_test {

using namespace vernaco;
using namespace vernaco::testing;

namespace {

const fs::path kStubs = VERNACO_STUBS;
const char* kDict = "MAKE  M EY1 K\nME  M IY1\n";
const char* kMissingVoices = "The fast reading voices are missing from this installation of Vernaco.";

// "mˈeɪk, miː!" in the test map, each id followed by the pad id.
const std::vector<std::int16_t> kMakeMeIds = {1,  25, 0, 120, 0, 18, 0, 74, 0, 23, 0,   8, 0,
                                              3,  0,  25, 0,  21, 0, 122, 0, 4, 0, 2};

}  // namespace

TEST(TtsStatus, ListsVoicesWithBothFiles) {
  FastInstall f;
  EXPECT_EQ(json::write_compact(f.h.ok("tts_status")), R"({"available":false,"engines":[]})");
  f.voice(kLarkStem, "echo", voice_settings());
  EXPECT_EQ(json::write_compact(f.h.ok("tts_status")), R"({"available":false,"engines":[]})");  // no dictionary
  f.dictionary(kDict);
  spit(f.fast / "en_US-finch-medium.onnx", "echo");  // settings missing
  EXPECT_EQ(json::write_compact(f.h.ok("tts_status")),
            R"({"available":true,"engines":[{"id":"fast","label":"Fast","sampleRate":22050,"voices":[{"id":"lark","label":"Lark"}]}]})");
  spit(f.fast / "en_US-finch-medium.onnx.json", voice_settings());
  auto voices = f.h.ok("tts_status")["engines"][0]["voices"];
  EXPECT_EQ(json::write_compact(voices), R"([{"id":"lark","label":"Lark"},{"id":"finch","label":"Finch"}])");
  // The library is not looked for: an unbuilt runner still lists the voices.
  EXPECT_EQ(f.h.ok("tts_unload"), nullptr);
  EXPECT_EQ(f.h.ok("tts_unload"), nullptr);
}

TEST(FastSynthesis, IdsScalesAndSpeakerReachTheRunner) {
  if (ran_in_fresh_process()) return;
  FastInstall f;
  f.dictionary(kDict);
  f.voice(kLarkStem, "echo", voice_settings());
  f.library(kStubs / "v1" / "libvernaco_vits.so", f.res);
  Reply r = f.say("Make, me!");
  ASSERT_TRUE(r.ok) << r.err_text();
  ASSERT_TRUE(r.is_bytes);
  const auto s = samples_of(r.bytes);
  ASSERT_EQ(s.size(), kMakeMeIds.size() + 5);
  EXPECT_EQ(std::vector<std::int16_t>(s.begin(), s.begin() + static_cast<long>(kMakeMeIds.size())), kMakeMeIds);
  const std::size_t n = kMakeMeIds.size();
  EXPECT_EQ(s[n], static_cast<std::int16_t>(0.667f * 32767.0f));
  EXPECT_EQ(s[n + 1], 32767);
  EXPECT_EQ(s[n + 2], static_cast<std::int16_t>(0.8f * 32767.0f));
  EXPECT_EQ(s[n + 3], 0);  // speaker 0
  // As many threads as the processors this process may use (a CPU set of two
  // on a small CI machine), two to four.
  EXPECT_EQ(s[n + 4], static_cast<int>(std::clamp(usable_processors(), 2u, 4u)));
  // Typography is cleaned first: the same ids from curly quotes and spacing.
  Reply again = f.say("  \xe2\x80\x9cMake,\n me!\xe2\x80\x9d ");
  EXPECT_EQ(again.bytes, r.bytes);
}

TEST(FastSynthesis, Failures) {
  if (ran_in_fresh_process()) return;
  FastInstall f;
  // Checked before any state: an unknown voice with nothing to say is silent.
  Reply quiet = f.say("?! ...", "robin");
  ASSERT_TRUE(quiet.ok);
  EXPECT_EQ(quiet.bytes, "");
  EXPECT_EQ(f.say("Hello", "robin").err_text(), "Unknown voice: robin");
  EXPECT_EQ(f.say("Hello").err_text(), kMissingVoices);
  // Any engine but exactly "fast" is the natural one, which has no "lark".
  for (Json engine : {Json("Fast"), Json("natural"), Json(nullptr)})
    EXPECT_EQ(f.say("Hello", "lark", engine).err_text(), "Unknown voice: lark");

  f.dictionary("\xff\xfe");
  EXPECT_EQ(f.say("Hello").err_text(), "Couldn't read the pronunciation dictionary: stream did not contain valid UTF-8");
  f.dictionary(kDict);
  EXPECT_EQ(f.say("Hello").err_text(), "The fast reading voice is incomplete (missing en_US-lark-medium).");
  spit(f.fast / "en_US-lark-medium.onnx", "echo");
  EXPECT_EQ(f.say("Hello").err_text(), "The fast reading voice is incomplete (missing en_US-lark-medium).");
  spit(f.fast / "en_US-lark-medium.onnx.json", "\xc3(");
  EXPECT_EQ(f.say("Hello").err_text(), "Couldn't read the voice settings: stream did not contain valid UTF-8");
  spit(f.fast / "en_US-lark-medium.onnx.json", R"({"phoneme_id_map": {}})");
  EXPECT_EQ(f.say("Hello").err_text(), "The voice settings are unreadable: missing field `inference` at line 1 column 22");
  spit(f.fast / "en_US-lark-medium.onnx.json",
       R"({"phoneme_id_map": {}, "inference": {"noise_scale": 1, "length_scale": 1}})");
  EXPECT_EQ(f.say("Hello").err_text(), "The voice settings are unreadable: missing field `noise_w` at line 1 column 73");
  spit(f.fast / "en_US-lark-medium.onnx.json", voice_settings());
  EXPECT_EQ(f.say("Hello").err_text(), "The fast voice engine (vernaco_vits) is missing from this installation of Vernaco.");
  spit(f.res / "libvernaco_vits.so", "not a library");
  EXPECT_EQ(f.say("Hello").err_text().rfind("Couldn't load the fast voice engine: ", 0), 0u);
  fs::remove(f.res / "libvernaco_vits.so");
  f.library(kStubs / "v2" / "libvernaco_vits.so", f.res);
  EXPECT_EQ(f.say("Hello").err_text(), "The fast voice engine is a different version than Vernaco expects.");
  // A refused binding is not kept: the next use tries again.
  f.library(kStubs / "v1" / "libvernaco_vits.so", f.res);
  spit(f.fast / "en_US-lark-medium.onnx", "refuse");
  EXPECT_EQ(f.say("Hello").err_text(), "Couldn't load the fast reading voice.");
  spit(f.fast / "en_US-lark-medium.onnx", "fail");
  EXPECT_EQ(f.say("Make").err_text(), "Couldn't read that aloud.");
  // Text the voice has no symbols for never reaches the runner.
  Reply none = f.say("%%%%");
  ASSERT_TRUE(none.ok) << none.err_text();
  EXPECT_EQ(none.bytes, "");
}

TEST(FastSynthesis, MoreRoomIsAskedForAndBounded) {
  if (ran_in_fresh_process()) return;
  FastInstall f;
  f.dictionary(kDict);
  f.library(kStubs / "v1" / "libvernaco_vits.so", f.res);
  f.voice(kLarkStem, "need 700000", voice_settings());
  Reply r = f.say("Make");
  ASSERT_TRUE(r.ok) << r.err_text();
  EXPECT_EQ(r.bytes.size(), 1'400'000u);
  EXPECT_EQ(samples_of(r.bytes)[699'999], static_cast<std::int16_t>(0.25f * 32767.0f));

  // A runner that keeps asking for more, or for more than ten minutes of
  // audio, gets no endless retries.
  f.h.ok("tts_unload");
  spit(f.fast / "en_US-lark-medium.onnx", "grow");
  EXPECT_EQ(f.say("Make").err_text(), "Couldn't read that aloud.");
  f.h.ok("tts_unload");
  spit(f.fast / "en_US-lark-medium.onnx", "need 2000000000");
  EXPECT_EQ(f.say("Make").err_text(), "Couldn't read that aloud.");
}

TEST(FastSynthesis, UnloadReopensVoicesAndKeepsTheDictionary) {
  if (ran_in_fresh_process()) return;
  FastInstall f;
  f.dictionary(kDict);
  f.voice(kLarkStem, "echo", voice_settings());
  f.library(kStubs / "v1" / "libvernaco_vits.so", f.res);
  const std::string first = f.say("Make, me!").bytes;
  ASSERT_FALSE(first.empty());
  // An open voice keeps its settings; the dictionary was read once.
  f.dictionary("MAKE  K\nME  K\n");
  Json other = test_phoneme_map();
  other["m"] = {26};
  spit(f.fast / "en_US-lark-medium.onnx.json", voice_settings(other));
  EXPECT_EQ(f.say("Make, me!").bytes, first);
  f.h.ok("tts_unload");
  const auto s = samples_of(f.say("Make, me!").bytes);
  ASSERT_GT(s.size(), 2u);
  EXPECT_EQ(s[1], 26);  // the reopened voice reads its new settings
  EXPECT_EQ(s.size(), first.size() / 2);
  // The bound runner stays bound even when its file goes away.
  fs::remove(f.res / "libvernaco_vits.so");
  f.h.ok("tts_unload");
  EXPECT_TRUE(f.say("Make, me!").ok);
}

TEST(FastSynthesis, RealRuntimeWithATinyModel) {
  if (ran_in_fresh_process()) return;
  FastInstall f;
  f.dictionary(kDict);
  f.voice(kLarkStem, onnx::scaled_model(1), voice_settings(test_phoneme_map(), 1.0 / 256));
  f.library(VERNACO_VITS_LIB, f.res);
  f.library(VERNACO_ORT_LIB, f.res);
  Reply r = f.say("Make, me!");
  ASSERT_TRUE(r.ok) << r.err_text();
  const auto s = samples_of(r.bytes);
  ASSERT_EQ(s.size(), kMakeMeIds.size());
  for (std::size_t i = 0; i < s.size(); ++i)
    EXPECT_EQ(s[i], static_cast<std::int16_t>(static_cast<float>(kMakeMeIds[i]) * (1.0f / 256) * 32767.0f)) << i;
}

}  // namespace tts_test
