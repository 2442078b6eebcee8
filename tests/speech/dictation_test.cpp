// Dictation without a recogniser model (none is shipped or fetched): the
// model folder search, the missing-model and garbage-model failures, and
// our declaration of the recogniser's configuration record checked against
// the library, which prints the configuration it read.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "commands/speech/dictation.hpp"
#include "commands/speech/dictation_files.hpp"
#include "onnx_model.hpp"
#include "speech_fixtures.hpp"
#ifdef VERNACO_HAVE_SHERPA
#include "commands/speech/sherpa_c_api.hpp"
#endif

namespace dictation_test {

using namespace vernaco;
using namespace vernaco::testing;
namespace dict = vernaco::commands::dictation;

namespace {

// Exercises speech dictation with no real model: commands sent through a Harness are checked for
// their replies and error texts, and the file checks are called directly. The helpers write either
// plain garbage or tiny well-formed ONNX files into the folders that the search looks at. Loads
// that might end the process run in a forked child, which sends its answer back through a pipe.
// The last test, built only with the recogniser library, compares the record filled here with the
// text the library prints about it.
void garbage_model(const fs::path& dir, bool with_tokens = true) {
  fs::create_directories(dir);
  spit(dir / dict::kEncoder, "not an onnx model");
  spit(dir / dict::kDecoder, "not one either");
  if (with_tokens) spit(dir / dict::kTokens, "a 0\nb 1\n");
}

// A tiny model of the right form: a graph and, for the encoder, the header
// values the recogniser reads (all but `leave_out`, `n_vocab` as given).
std::string whisper_model(bool encoder, const std::string& leave_out = "", const std::string& n_vocab = "51864") {
  vernaco::testing::onnx::Model m;
  m.input("mel", vernaco::testing::onnx::kFloat, {1, 80, -1});
  m.node("Identity", {"mel"}, {"out"});
  m.output("out", vernaco::testing::onnx::kFloat);
  // Only the encoder gets header values, so a decoder made here also serves as an encoder that
  // lacks them. The default leave_out is empty and equals no key, so all the values are written.
  if (encoder)
    for (const auto& [k, v] : std::vector<std::pair<std::string, std::string>>{
             {"n_mels", "80"}, {"n_text_layer", "6"}, {"n_text_ctx", "448"}, {"n_text_state", "512"},
             {"n_vocab", n_vocab}, {"sot", "50257"}, {"eot", "50256"}, {"blank_id", "220"}, {"translate", "50357"},
             {"transcribe", "50358"}, {"is_multilingual", "0"}, {"no_timestamps", "50362"}, {"no_speech", "50361"},
             {"sot_sequence", "50257"}})
      if (k != leave_out) m.metadata(k, v);
  return m.bytes();
}

struct ModelFiles {
  const char* what;
  std::string tokens, encoder, decoder;
};

// Loads the files in a child process, so a library that ends its process
// shows as a missing answer instead of ending the tests. The answer, or
// what ended it.
std::string load_in_child(const ModelFiles& files) {
  // The parent owns the folder: the child ends by _exit (or by the library's
  // exit) and never runs a destructor that would remove it.
  TestApp app;
  const fs::path dir = app.home() / "resources" / "whisper";
  fs::create_directories(dir);
  spit(dir / dict::kTokens, files.tokens);
  spit(dir / dict::kEncoder, files.encoder);
  spit(dir / dict::kDecoder, files.decoder);
  int fds[2];
  if (::pipe(fds) != 0) return "no pipe";
  // Empties the stdio buffers before the fork; otherwise the child would inherit pending output,
  // and a library calling exit would print it a second time.
  fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    dict::DictationState state;
    Status s = dict::ensure_loaded(app, state);
    const std::string said = s ? std::string("loaded") : s.error();
    (void)!::write(fds[1], said.data(), said.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string said;
  char buf[512];
  // Ends when the last write end closes, which is why the parent has closed its own. Waiting for
  // the child comes after, so a long message can't leave it blocked on a full pipe.
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) said.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Silence means the process ended inside the load. The exit status has a meaning only after a
  // normal exit, so a death by signal is reported as -1.
  if (said.empty()) return "ended with status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  return said;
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
  // The first folder still lacks its tokens file, so the search has to pass over it and go on to
  // the nested one. Garbage contents still count as available here.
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
  // The tokens written by garbage_model are a valid table, so the two model files are what makes
  // this load fail.
  const std::string want = "Couldn't load the speech model: Failed to create recognizer";
  EXPECT_EQ(h.err("dictation_load"), want);
  // Each request tries again; a transcription loads first.
  EXPECT_EQ(h.err("dictation_transcribe", {{"samples", Json::array({0.0, 0.25, -0.25})}}), want);
  EXPECT_TRUE(h.ok("dictation_unload").is_null());
  EXPECT_EQ(h.err("dictation_load"), want);
}

// Files the linked library would end the process on are refused before it
// reads them: each case is a failed load, and the process goes on.
TEST(Dictation, MalformedModelFilesAreALoadErrorNotAnExit) {
  const std::string want = "Couldn't load the speech model: Failed to create recognizer";
  const std::string good_tokens = "IQ== 0\nIg== 1\n";
  // Each case but the last spoils one file and keeps the other two well formed, which pins the
  // refusal on that file. For instance, substr(0, 40) keeps just the first 40 bytes of a good
  // encoder.
  const std::vector<ModelFiles> cases = {
      {"a tokens file that is no token table", "not a token table\n", whisper_model(true), whisper_model(false)},
      {"a token id that is not a number", "a 0\nb one\n", whisper_model(true), whisper_model(false)},
      {"an encoder without its header values", good_tokens, whisper_model(false), whisper_model(false)},
      {"an encoder without one header value", good_tokens, whisper_model(true, "sot_sequence"), whisper_model(false)},
      {"a negative header value", good_tokens, whisper_model(true, "", "-1"), whisper_model(false)},
      {"a model cut short", good_tokens, whisper_model(true).substr(0, 40), whisper_model(false)},
      {"garbage everywhere", "not a token table\n", "not an onnx model", "not one either"},
  };
  for (const auto& c : cases) EXPECT_EQ(load_in_child(c), want) << c.what;
}

TEST(Dictation, WellFormedFilesPassTheCheck) {
  TempDir dir;
  struct Tokens {
    std::string text;
    bool readable;
  };
  // A line is a symbol and a whole number, or the number alone; a sign, blank lines, CRLF ends and
  // a missing last newline are accepted. An empty file, a third field and trailing letters are
  // refused, and so is 99999999999, which exceeds the 32-bit maximum of 2147483647.
  for (const auto& t : std::vector<Tokens>{{"a 0\nb 1\n", true},
                                           {"a 0\r\nb 1\r\n", true},
                                           {"  5\n\na -7\n", true},
                                           {"a +3", true},
                                           {"", false},
                                           {"a 1 2\n", false},
                                           {"a 99999999999\n", false},
                                           {"a 3x\n", false}}) {
    spit(dir.path() / "t.txt", t.text);
    EXPECT_EQ(dict::tokens_file_readable(dir.path() / "t.txt"), t.readable) << t.text;
  }
  spit(dir.path() / "enc.onnx", whisper_model(true));
  spit(dir.path() / "dec.onnx", whisper_model(false));
  EXPECT_TRUE(dict::model_file_readable(dir.path() / "enc.onnx", true));
  EXPECT_TRUE(dict::model_file_readable(dir.path() / "dec.onnx", false));
  EXPECT_FALSE(dict::model_file_readable(dir.path() / "dec.onnx", true)) << "a decoder has no encoder header";
  EXPECT_FALSE(dict::model_file_readable(dir.path() / "missing.onnx", false));
}

#ifdef VERNACO_HAVE_SHERPA
TEST(Dictation, OurRecordLayoutIsTheLibrarys) {
  TempDir dir;
  garbage_model(dir.path());
  // The record keeps bare pointers into these strings, so they must outlive the create call.
  const std::string enc = (dir.path() / dict::kEncoder).string(), dec = (dir.path() / dict::kDecoder).string(),
                    tok = (dir.path() / dict::kTokens).string();
  SherpaOnnxOfflineRecognizerConfig c;
  // Fields not set below reach the library as null pointers and zeros instead of stack leftovers.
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
  // Flushed before descriptor 2 is switched, so that earlier output doesn't land in the log; the
  // flush after the call does the same for the library's text.
  fflush(stderr);
  // The redirection works on the descriptor itself, so it also catches what the library writes
  // through its own streams. This copy is needed to restore it.
  const int saved = ::dup(2);
  const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ::dup2(fd, 2);
  ::close(fd);
  bool threw = false;
  const SherpaOnnxOfflineRecognizer* r = nullptr;
  // The failure may arrive as an exception or as a null result. Catching it here also lets the
  // code below put stderr back.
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
  // Most of these texts span neighbouring fields, so a missing, extra or wrongly sized member in
  // our declaration shifts what the library reads and breaks a match.
  for (const std::string& part :
       {std::string("sampling_rate=16000, feature_dim=512"), "whisper=OfflineWhisperModelConfig(encoder=\"" + enc + "\", decoder=\"" + dec +
            "\", language=\"en\", task=\"transcribe\"",
        "tokens=\"" + tok + "\", num_threads=3, debug=True, provider=\"cpu\"", std::string("bpe_vocab=\"\")"),
        std::string("decoding_method=\"greedy_search\", max_active_paths=7"), std::string("hotwords_score=2.5, blank_penalty=0.5"),
        std::string("hr=HomophoneReplacerConfig(lexicon=\"lexicon-marker\"")})
    EXPECT_NE(said.find(part), std::string::npos) << part << "\n" << said;
}
#endif

}  // namespace dictation_test
