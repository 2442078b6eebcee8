#pragma once
// A temporary installation of the fast voices inside a test HOME: the
// resource folder with "fast" (dictionary, voice files) and the runner
// library, reached through the real dispatcher.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "test_app.hpp"

namespace vernaco::testing {

// An engine library, once bound, stays bound for the process, and only one
// onnxruntime of a name is ever loaded. Tests that bind run their body in a
// new process of this test program, so they hold however the program is run:
//   if (ran_in_fresh_process()) return;
inline bool ran_in_fresh_process() {
  if (std::getenv("VERNACO_FRESH_PROCESS")) return false;  // the child runs the body
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  TempDir dir;
  const fs::path log = dir.path() / "log";
  const std::string command = "VERNACO_FRESH_PROCESS=1 '" + fs::read_symlink("/proc/self/exe").string() +
                              "' --gtest_filter='" + info->test_suite_name() + "." + info->name() + "' >'" +
                              log.string() + "' 2>&1";
  const int status = std::system(command.c_str());
  EXPECT_EQ(status, 0) << slurp(log);
  return true;
}

// What a shell command prints on its standard output (tools such as ffprobe).
inline std::string command_output(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  pclose(p);
  return out;
}

inline const char* kLarkStem = "en_US-lark-medium";

// Phoneme ids for the characters of "mˈeɪk, miː!" and the three markers.
inline Json test_phoneme_map() {
  return Json{{"_", {0}},  {"^", {1}},  {"$", {2}},   {" ", {3}},  {"!", {4}},  {",", {8, 9}}, {"m", {25}},
              {"ˈ", {120}}, {"e", {18}}, {"ɪ", {74}},  {"k", {23}}, {"i", {21}}, {"ː", {122}}, {"aɪ", {99}},
              {"z", Json::array()}};
}

inline std::string voice_settings(const Json& map = test_phoneme_map(), double length_scale = 1.0) {
  return json::write_compact(Json{{"audio", {{"sample_rate", 22050}}},
                                  {"inference", {{"noise_scale", 0.667}, {"length_scale", length_scale}, {"noise_w", 0.8}}},
                                  {"phoneme_id_map", map}});
}

struct FastInstall {
  Harness h;
  fs::path res = h.app().home() / "resources";
  fs::path fast = res / "fast";

  void dictionary(std::string_view text) {
    fs::create_directories(fast);
    spit(fast / "cmudict.dict", text);
  }
  void voice(const std::string& stem, std::string_view model, std::string_view settings) {
    fs::create_directories(fast);
    spit(fast / (stem + ".onnx"), model);
    spit(fast / (stem + ".onnx.json"), settings);
  }
  void library(const fs::path& file, const fs::path& into) {
    fs::create_directories(into);
    fs::copy_file(file, into / file.filename(), fs::copy_options::overwrite_existing);
  }
  Reply say(const std::string& text, const std::string& voice = "lark", Json engine = "fast") {
    Json args{{"text", text}, {"voice", voice}};
    if (!engine.is_null()) args["engine"] = engine;
    return h.call("tts_synthesize", args);
  }
};

inline std::vector<std::int16_t> samples_of(const std::string& pcm) {
  std::vector<std::int16_t> out(pcm.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<std::int16_t>(static_cast<std::uint8_t>(pcm[2 * i]) | (static_cast<std::uint8_t>(pcm[2 * i + 1]) << 8));
  return out;
}

}  // namespace vernaco::testing
