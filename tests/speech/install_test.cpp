// The engine libraries as delivered: their exported symbols and dynamic
// sections, and the command harness run from an installation-like folder
// (program, libraries and onnxruntime side by side, resources/fast below).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <sstream>

#include "core/base64.hpp"
#include "onnx_model.hpp"
#include "speech_fixtures.hpp"

namespace install_test {

using namespace vernaco;
using namespace vernaco::testing;

namespace {

// Inspects the engine libraries as files, then uses them the way an installed program would. nm
// and readelf supply the exported names and loader entries to compare. Installed lays out a
// temporary program folder, and its invoke feeds JSON lines to the real vernaco-invoke and
// collects the replies. The test voice gives one sample for each phoneme id, so the samples show
// how the text was pronounced, while the loader's own log shows which runtime was bound. Paths are
// put in single quotes here before they reach the shell.
std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

std::vector<std::string> exported(const char* lib) {
  std::istringstream in(command_output("nm -D --defined-only " + quoted(lib)));
  std::vector<std::string> names;
  // With undefined names filtered out, each line has three fields; an undefined one has no address
  // and would shift the rest.
  for (std::string addr, kind, name; in >> addr >> kind >> name;) names.push_back(name);
  std::sort(names.begin(), names.end());
  return names;
}

std::string dynamic(const char* lib) { return command_output("readelf -d " + quoted(lib)); }

// program, libraries and onnxruntime in one folder, the voice below it.
struct Installed {
  TempDir dir;
  // Both paths are built from dir, which must therefore be declared first.
  fs::path app = dir.path() / "app", home = dir.path() / "home";
  Installed() {
    fs::create_directories(app / "resources" / "fast");
    fs::create_directories(home);
    // These go side by side in one folder, where the libraries' $ORIGIN runpath looks for the
    // runtime.
    for (const char* f : {VERNACO_INVOKE, VERNACO_LAME_LIB, VERNACO_VITS_LIB, VERNACO_ORT_LIB})
      fs::copy_file(f, app / fs::path(f).filename());
    fs::copy_file(VERNACO_CMUDICT, app / "resources" / "fast" / "cmudict.dict");
    spit(app / "resources" / "fast" / "en_US-lark-medium.onnx", onnx::scaled_model(1));
    // The scale 1/256 keeps the echoed ids within the sample range: id 120 becomes 0.46875.
    spit(app / "resources" / "fast" / "en_US-lark-medium.onnx.json", voice_settings(test_phoneme_map(), 1.0 / 256));
  }
  // Request lines in, reply lines out; `env` goes before the program.
  std::vector<Json> invoke(const std::vector<Json>& requests, const std::string& env = "",
                           const std::string& stderr_to = "/dev/null") {
    std::string lines;
    for (const auto& r : requests) lines += json::write_compact(r) + "\n";
    spit(dir.path() / "in.jsonl", lines);
    // The working folder is the parent of app and HOME is a fresh folder, so neither holds the
    // resources directly and the program has to find them elsewhere.
    const std::string out = command_output("cd " + quoted(dir.path()) + " && HOME=" + quoted(home) + " " + env + " " +
                                quoted(app / "vernaco-invoke") + " < in.jsonl 2>" + stderr_to);
    std::vector<Json> replies;
    std::istringstream in(out);
    // Lines that aren't JSON are dropped, so the tests check the number of replies before they
    // index them.
    for (std::string line; std::getline(in, line);)
      if (auto j = json::parse(line)) replies.push_back(*j);
    return replies;
  }
};

// A reply without ok_bytes gives an empty list, which the callers' size checks catch.
std::vector<std::int16_t> pcm_reply(const Json& reply) {
  if (!reply.contains("ok_bytes")) return {};
  auto bytes = base64_decode(reply["ok_bytes"].get<std::string>());
  return bytes ? samples_of(*bytes) : std::vector<std::int16_t>{};
}

}  // namespace

TEST(Delivered, ExportsAndDynamicSections) {
  // Compared as whole sorted lists, so one extra exported symbol fails too.
  EXPECT_EQ(exported(VERNACO_LAME_LIB), (std::vector<std::string>{"vl_close", "vl_encode", "vl_flush", "vl_open", "vl_version"}));
  EXPECT_EQ(exported(VERNACO_VITS_LIB), (std::vector<std::string>{"vv_close", "vv_open", "vv_run", "vv_version"}));
  const std::string lame = dynamic(VERNACO_LAME_LIB), vits = dynamic(VERNACO_VITS_LIB);
  EXPECT_EQ(lame.find("(SONAME)"), std::string::npos);
  EXPECT_NE(lame.find("Library runpath: [$ORIGIN]"), std::string::npos) << lame;
  EXPECT_NE(vits.find("Library soname: [libvernaco_vits.so]"), std::string::npos) << vits;
  EXPECT_NE(vits.find("Library runpath: [$ORIGIN]"), std::string::npos) << vits;
  EXPECT_NE(vits.find("Shared library: [libonnxruntime.so.1.17.3]"), std::string::npos) << vits;
  // An RPATH would be searched before LD_LIBRARY_PATH, a runpath after it.
  EXPECT_EQ(lame.find("(RPATH)"), std::string::npos);
  EXPECT_EQ(vits.find("(RPATH)"), std::string::npos);
}

TEST(Delivered, HarnessSpeaksAndEncodesFromAnInstallation) {
  Installed inst;
  Json pcm = Json::array();
  for (int i = 0; i < 4800; ++i) pcm.push_back(i % 7), pcm.push_back(0);
  auto replies = inst.invoke({
      {{"cmd", "tts_status"}},
      {{"cmd", "tts_synthesize"}, {"args", {{"text", "Make, me!"}, {"voice", "lark"}, {"engine", "fast"}}}},
      {{"cmd", "encode_mp3"}, {"args", {{"pcm", pcm}, {"sampleRate", 24000}}}},
  });
  ASSERT_EQ(replies.size(), 3u);
  EXPECT_EQ(json::write_compact(replies[0]),
            R"({"ok":{"available":true,"engines":[{"id":"fast","label":"Fast","sampleRate":22050,"voices":[{"id":"lark","label":"Lark"}]}]}})");
  // The full dictionary: me is M IY1, a function word, so "miː" unstressed.
  const std::vector<int> ids = {1, 25, 0, 120, 0, 18, 0, 74, 0, 23, 0, 8, 0, 3, 0, 25, 0, 21, 0, 122, 0, 4, 0, 2};
  const auto s = pcm_reply(replies[1]);
  ASSERT_EQ(s.size(), ids.size()) << json::write_compact(replies[1]);
  // Each sample is id / 256 * 32767, cut toward zero: id 25 gives 3199.9 and so 3199.
  for (std::size_t i = 0; i < ids.size(); ++i)
    EXPECT_EQ(s[i], static_cast<std::int16_t>(static_cast<float>(ids[i]) * (1.0f / 256) * 32767.0f));
  ASSERT_TRUE(replies[2].contains("ok_bytes")) << json::write_compact(replies[2]);
  EXPECT_GT(replies[2]["ok_bytes"].get<std::string>().size(), 100u);
}

// The dictation library brings an onnxruntime of its own (another version,
// another shared-object name) into the program's global scope. The runner
// must still bind to the runtime beside it. Runs when VERNACO_SHERPA_DIR (or
// else the install script's folder) holds libsherpa-onnx-c-api.so.
TEST(Delivered, BesideTheRecognisersOwnRuntime) {
  const char* sherpa = std::getenv("VERNACO_SHERPA_DIR");
  if (!sherpa) sherpa = VERNACO_SHERPA_DEFAULT;
  if (!sherpa || !fs::exists(fs::path(sherpa) / "libsherpa-onnx-c-api.so"))
    GTEST_SKIP() << "set VERNACO_SHERPA_DIR to the folder of libsherpa-onnx-c-api.so";
  Installed inst;
  const fs::path log = inst.dir.path() / "ld.log";
  // The preload puts the recogniser's library in the global scope from the start, and LD_DEBUG
  // makes the loader report each binding on stderr, which goes to the log for the checks below.
  auto replies = inst.invoke(
      {{{"cmd", "tts_synthesize"}, {"args", {{"text", "Make, me!"}, {"voice", "lark"}, {"engine", "fast"}}}}},
      "LD_DEBUG=bindings LD_PRELOAD=" + quoted(fs::path(sherpa) / "libsherpa-onnx-c-api.so"), quoted(log));
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(pcm_reply(replies[0]).size(), 24u) << json::write_compact(replies[0]);
  const std::string ld = slurp(log);
  // Without this the test would prove little: the other runtime has to be in the process for the
  // binding to have a choice.
  EXPECT_NE(ld.find((fs::path(sherpa) / "libonnxruntime.so").string()), std::string::npos) << "the recogniser's runtime was loaded";
  std::smatch m;
  // The two groups capture the file the symbol was bound to and the version it was bound with.
  ASSERT_TRUE(std::regex_search(ld, m, std::regex(R"(libvernaco_vits\.so \[0\] to (\S+) \[0\]: normal symbol `OrtGetApiBase' \[VERS_([0-9.]+)\])")))
      << "no binding of OrtGetApiBase in the loader's log";
  EXPECT_EQ(fs::path(m[1].str()).filename(), "libonnxruntime.so.1.17.3");
  EXPECT_EQ(m[2].str(), "1.17.3");
}

}  // namespace install_test
