// Dictation without a recogniser model (none is shipped or fetched): the
// model folder search, the missing-model and garbage-model failures, and
// our declaration of the recogniser's configuration record checked against
// the library, which prints the configuration it read.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "commands/speech/dictation.hpp"
#include "speech_fixtures.hpp"
#ifdef VERNACO_HAVE_SHERPA
#include "commands/speech/sherpa_c_api.hpp"
#endif

using namespace vernaco;
using namespace vernaco::testing;
namespace dict = vernaco::commands::dictation;

namespace {

void garbage_model(const fs::path& dir, bool with_tokens = true) {
  fs::create_directories(dir);
  spit(dir / dict::kEncoder, "not an onnx model");
  spit(dir / dict::kDecoder, "not one either");
  if (with_tokens) spit(dir / dict::kTokens, "a 0\nb 1\n");
}

}  // namespace

TEST(Dictation, StatusFollowsTheModelFolder) {
  Harness h;
  const fs::path res = h.app().home() / "resources";
  EXPECT_EQ(json::write_compact(h.ok("dictation_status")), R"({"available":false})");
  EXPECT_EQ(h.err("dictation_load"), "The speech model is missing from this installation of Vernaco.");
  EXPECT_EQ(h.err("dictation_transcribe", {{"samples", Json::array({0.0, 0.5})}}),
            "The speech model is missing from this installation of Vernaco.");
  garbage_model(res / "whisper", false);
  EXPECT_FALSE(h.ok("dictation_status")["available"].get<bool>()) << "two of the three files";
  garbage_model(res / "resources" / "whisper");
  EXPECT_TRUE(h.ok("dictation_status")["available"].get<bool>()) << "the second candidate";
  EXPECT_TRUE(h.ok("dictation_unload").is_null()) << "nothing loaded";
  const int n = dict::thread_count();
  EXPECT_GE(n, 2);
  EXPECT_LE(n, 8);
}

TEST(Dictation, AGarbageModelIsALoadErrorNotACrash) {
  Harness h;
  garbage_model(h.app().home() / "resources" / "whisper");
  const std::string want = "Couldn't load the speech model: Failed to create recognizer";
  EXPECT_EQ(h.err("dictation_load"), want);
  // Each request tries again; a transcription loads first.
  EXPECT_EQ(h.err("dictation_transcribe", {{"samples", Json::array({0.0, 0.25, -0.25})}}), want);
  EXPECT_TRUE(h.ok("dictation_unload").is_null());
  EXPECT_EQ(h.err("dictation_load"), want);
}

#ifdef VERNACO_HAVE_SHERPA
TEST(Dictation, OurRecordLayoutIsTheLibrarys) {
  TempDir dir;
  garbage_model(dir.path());
  const std::string enc = (dir.path() / dict::kEncoder).string(), dec = (dir.path() / dict::kDecoder).string(),
                    tok = (dir.path() / dict::kTokens).string();
  SherpaOnnxOfflineRecognizerConfig c;
  std::memset(&c, 0, sizeof c);
  c.feat_config.sample_rate = 16000;
  c.feat_config.feature_dim = 512;
  c.model_config.whisper.encoder = enc.c_str();
  c.model_config.whisper.decoder = dec.c_str();
  c.model_config.whisper.language = "en";
  c.model_config.whisper.task = "transcribe";
  c.model_config.tokens = tok.c_str();
  c.model_config.num_threads = 3;
  c.model_config.debug = 1;  // the library prints the configuration it read
  c.model_config.provider = "cpu";
  c.model_config.bpe_vocab = "";
  c.decoding_method = "greedy_search";
  c.max_active_paths = 7;
  c.hotwords_score = 2.5f;
  c.blank_penalty = 0.5f;
  c.hr.lexicon = "lexicon-marker";

  const fs::path log = dir.path() / "stderr.txt";
  fflush(stderr);
  const int saved = ::dup(2);
  const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ::dup2(fd, 2);
  ::close(fd);
  bool threw = false;
  const SherpaOnnxOfflineRecognizer* r = nullptr;
  try {
    r = SherpaOnnxCreateOfflineRecognizer(&c);
  } catch (...) {
    threw = true;
  }
  fflush(stderr);
  ::dup2(saved, 2);
  ::close(saved);
  EXPECT_TRUE(threw || r == nullptr);
  if (r) SherpaOnnxDestroyOfflineRecognizer(r);

  const std::string said = slurp(log);
  for (const std::string& part :
       {std::string("sampling_rate=16000, feature_dim=512"), "whisper=OfflineWhisperModelConfig(encoder=\"" + enc + "\", decoder=\"" + dec +
            "\", language=\"en\", task=\"transcribe\"",
        "tokens=\"" + tok + "\", num_threads=3, debug=True, provider=\"cpu\"", std::string("bpe_vocab=\"\")"),
        std::string("decoding_method=\"greedy_search\", max_active_paths=7"), std::string("hotwords_score=2.5, blank_penalty=0.5"),
        std::string("hr=HomophoneReplacerConfig(lexicon=\"lexicon-marker\"")})
    EXPECT_NE(said.find(part), std::string::npos) << part << "\n" << said;
}
#endif
