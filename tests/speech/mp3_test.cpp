// One-shot MP3 encoding and the binding of the engine libraries.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "commands/speech/engine_libs.hpp"
#include "commands/speech/install_dirs.hpp"
#include "commands/speech/mp3.hpp"
#include "speech_fixtures.hpp"

namespace mp3_test {

using namespace vernaco;
using namespace vernaco::testing;
namespace speech = vernaco::commands::speech;

namespace {

// Each subfolder holds a library under the file name the binding looks for, so a test picks its
// case by copying one file.
const fs::path kStubs = VERNACO_STUBS;

// Builds the `pcm` argument: a 330 Hz sine as 16-bit samples, low byte first, one JSON number per
// byte. 24000 Hz for 1.0 second gives 48000 numbers.
Json pcm_bytes(int rate, double seconds, bool odd = false) {
  Json bytes = Json::array();
  const int n = static_cast<int>(rate * seconds);
  for (int i = 0; i < n; ++i) {
    // Going through int16_t to uint16_t keeps the bit pattern of negative samples: -2 becomes
    // 0xFFFE and yields 254 and 255. Shifting a signed value would give numbers below 0, which are
    // not bytes.
    const auto v = static_cast<std::uint16_t>(static_cast<std::int16_t>(9000 * std::sin(i * 2 * M_PI * 330 / rate)));
    bytes.push_back(v & 0xFF);
    bytes.push_back(v >> 8);
  }
  if (odd) bytes.push_back(0x7F);
  return bytes;
}

// An app home with the real encoder installed in the deepest folder of the library search. `h`
// must stay declared before `dlls`, whose initializer asks it for the home.
struct Mp3Install {
  Harness h;
  fs::path dlls = h.app().home() / "resources" / "resources" / "dlls";
  Mp3Install() {
    fs::create_directories(dlls);
    fs::copy_file(VERNACO_LAME_LIB, dlls / "libvernaco_lame.so");
  }
  // Uses EXPECT because gtest's ASSERT macros can't return from a function with a result; after a
  // failure the test goes on with whatever bytes came back.
  std::string encode(const Json& pcm, int rate) {
    Reply r = h.call("encode_mp3", {{"pcm", pcm}, {"sampleRate", rate}});
    EXPECT_TRUE(r.ok) << r.err_text();
    EXPECT_TRUE(r.is_bytes);
    return r.bytes;
  }
};

}  // namespace

TEST(EncodeMp3, StreamCheckedByFfprobeAndLame) {
  if (ran_in_fresh_process()) return;
  Mp3Install m;
  const std::string mp3 = m.encode(pcm_bytes(24000, 1.0), 24000);
  const fs::path file = m.h.app().home() / "clip.mp3";
  spit(file, mp3);
  auto probe = json::parse(command_output("ffprobe -v error -show_entries stream=codec_name,sample_rate,channels,bit_rate "
                               "-show_entries format=duration:format_tags -of json '" + file.string() + "'"));
  ASSERT_TRUE(probe) << "ffprobe (Debian's ffmpeg) is needed";
  const Json& stream = (*probe)["streams"][0];
  EXPECT_EQ(stream["codec_name"], "mp3");
  EXPECT_EQ(stream["sample_rate"], "44100");
  EXPECT_EQ(stream["channels"], 1);
  EXPECT_EQ(stream["bit_rate"], "96000");
  // One MP3 frame is 1152 samples, about 26 ms at 44100 Hz, so the encoder's delay and padding fit
  // within the tenth of a second.
  EXPECT_NEAR(std::stod((*probe)["format"]["duration"].get<std::string>()), 1.0, 0.1);
  EXPECT_FALSE((*probe)["format"].contains("tags"));
  EXPECT_NE(mp3.substr(0, 3), "ID3");

  // LAME's own decoder reads it back as about one second at 44100 Hz.
  const fs::path wav = m.h.app().home() / "back.wav";
  ASSERT_EQ(std::system(("lame --quiet --decode '" + file.string() + "' '" + wav.string() + "'").c_str()), 0);
  const std::string w = slurp(wav);
  // 44 bytes is the plain WAV header; this also keeps the read at offset 24 inside the string.
  ASSERT_GT(w.size(), 44u);
  EXPECT_EQ(w.substr(0, 4), "RIFF");
  std::uint32_t rate = 0;
  // Bytes 24 to 27 of the header hold the sample rate, low byte first.
  std::memcpy(&rate, w.data() + 24, 4);
  EXPECT_EQ(rate, 44100u);
  // Two bytes per mono sample, with four MP3 frames (4608 samples) of leeway.
  EXPECT_NEAR(static_cast<double>(w.size() - 44) / 2, 44100.0, 4 * 1152.0);
}

TEST(EncodeMp3, EmptyOddAndLowRates) {
  if (ran_in_fresh_process()) return;
  Mp3Install m;
  Reply empty = m.h.call("encode_mp3", {{"pcm", Json::array()}, {"sampleRate", 24000}});
  ASSERT_TRUE(empty.ok) << empty.err_text();
  // 7200 is the whole output room for zero samples, as the Capacity test has it, so what flushing
  // writes must fit in it.
  EXPECT_LE(empty.bytes.size(), 7200u);
  // The last byte of an odd body is not a sample.
  EXPECT_EQ(m.encode(pcm_bytes(16000, 0.5, true), 16000), m.encode(pcm_bytes(16000, 0.5), 16000));
  // Low input rates are resampled to 44100 Hz and still fit the output room.
  for (int rate : {1000, 2000, 8000}) {
    // At 1000 Hz the input is only 4000 bytes but the MP3 about 24000, so the room can't be sized
    // from the input length alone.
    const std::string mp3 = m.encode(pcm_bytes(rate, 2.0), rate);
    EXPECT_NEAR(static_cast<double>(mp3.size()), 24000.0, 3000.0) << rate;  // two seconds at 96 kbit/s
  }
  // Rate 0 is refused even with no samples: empty input doesn't skip starting the encoder.
  EXPECT_EQ(m.h.err("encode_mp3", {{"pcm", Json::array()}, {"sampleRate", 0}}), "Couldn't start the MP3 encoder.");
  // 300 doesn't fit a byte. `rfind(..., 0) == 0` is a starts-with test, leaving the rest of the
  // message open.
  EXPECT_EQ(m.h.err("encode_mp3", {{"pcm", {1, 2, 300}}, {"sampleRate", 8000}}).rfind("invalid args `pcm`", 0), 0u);
}

TEST(EncodeMp3, Capacity) {
  using commands::mp3::encode_capacity;
  EXPECT_EQ(encode_capacity(0, 24000, 44100), 7200);
  // The rate formula alone would give 1149 here; three bytes per input sample is the lower bound,
  // and it also serves for rate 0 below.
  EXPECT_EQ(encode_capacity(1000, 48000, 44100), 3000 + 7200);
  EXPECT_EQ(encode_capacity(1000, 4000, 44100), 13'782 + 7200);  // 1.25 x 1000 x 44100 / 4000, rounded up
  EXPECT_EQ(encode_capacity(1000, 0, 44100), 3000 + 7200);
  // Three bytes for each of 800,000,000 samples is 2,400,000,000, beyond the signed 32-bit maximum
  // of 2,147,483,647, so no capacity is returned.
  EXPECT_FALSE(encode_capacity(800'000'000, 24000, 44100));
}

TEST(EncodeMp3, BindingIsRetriedUntilItSucceedsAndThenKept) {
  // The first expectation needs a process in which no encoder has been bound yet.
  if (ran_in_fresh_process()) return;
  Harness h;
  const fs::path res = h.app().home() / "resources";
  EXPECT_EQ(h.err("encode_mp3", {{"pcm", Json::array()}, {"sampleRate", 24000}}),
            "The MP3 encoder (vernaco_lame) is missing from this installation of Vernaco.");
  fs::create_directories(res);
  fs::copy_file(kStubs / "lamev2" / "libvernaco_lame.so", res / "libvernaco_lame.so");
  EXPECT_EQ(h.err("encode_mp3", {{"pcm", Json::array()}, {"sampleRate", 24000}}),
            "The MP3 encoder is a different version than Vernaco expects.");
  // Replacing the file at the same path and then succeeding shows that neither earlier refusal was
  // remembered.
  fs::copy_file(VERNACO_LAME_LIB, res / "libvernaco_lame.so", fs::copy_options::overwrite_existing);
  EXPECT_TRUE(h.call("encode_mp3", {{"pcm", Json::array()}, {"sampleRate", 24000}}).ok);
  fs::remove(res / "libvernaco_lame.so");
  // With the file gone, only the binding kept from the previous call can encode these two samples.
  EXPECT_TRUE(h.call("encode_mp3", {{"pcm", {0, 0, 1, 0}}, {"sampleRate", 24000}}).ok);
}

// Calls the binders directly. Each call searches the folders again, even after a success, so the
// cases can follow one another in one process.
TEST(Binding, FoldersInOrderAndEveryRefusal) {
  TempDir d;
  const fs::path a = d.path() / "exe", b = d.path() / "res", c = d.path() / "res" / "resources" / "dlls";
  for (const auto& p : {a, b, c}) fs::create_directories(p);
  const std::vector<fs::path> folders = {a, b, c};
  EXPECT_EQ(speech::bind_vits(folders).error(),
            "The fast voice engine (vernaco_vits) is missing from this installation of Vernaco.");
  fs::copy_file(kStubs / "v1" / "libvernaco_vits.so", c / "libvernaco_vits.so");
  auto found = speech::bind_vits(folders);
  ASSERT_TRUE(found) << found.error();
  EXPECT_TRUE((*found)->open && (*found)->run && (*found)->close);

  fs::copy_file(kStubs / "v2" / "libvernaco_vits.so", b / "libvernaco_vits.so");  // the earlier folder wins
  // The good library is still in `c`: a refusal in an earlier folder ends the search instead of
  // falling through to the next.
  EXPECT_EQ(speech::bind_vits(folders).error(), "The fast voice engine is a different version than Vernaco expects.");
  fs::copy_file(kStubs / "norun" / "libvernaco_vits.so", b / "libvernaco_vits.so", fs::copy_options::overwrite_existing);
  EXPECT_NE(speech::bind_vits(folders).error().find("vv_run"), std::string::npos);
  spit(a / "libvernaco_vits.so", "text, not a library");
  EXPECT_EQ(speech::bind_vits(folders).error().rfind("Couldn't load the fast voice engine: ", 0), 0u);
  // A loadable library with the wrong functions: it exports `vl_` names, so the error must name
  // the missing `vv_version`.
  fs::copy_file(kStubs / "lamev2" / "libvernaco_lame.so", a / "libvernaco_vits.so", fs::copy_options::overwrite_existing);
  EXPECT_NE(speech::bind_vits(folders).error().find("vv_version"), std::string::npos);

  EXPECT_EQ(speech::bind_lame(folders).error(), "The MP3 encoder (vernaco_lame) is missing from this installation of Vernaco.");
  // An empty file still counts as found, so the answer changes from missing to a failed load.
  spit(c / "libvernaco_lame.so", "");
  EXPECT_EQ(speech::bind_lame(folders).error().rfind("Couldn't load the MP3 encoder: ", 0), 0u);
  fs::copy_file(kStubs / "v1" / "libvernaco_vits.so", c / "libvernaco_lame.so", fs::copy_options::overwrite_existing);
  const std::string wrong = speech::bind_lame(folders).error();
  EXPECT_EQ(wrong.rfind("The MP3 encoder isn't the right one: ", 0), 0u) << wrong;
  fs::copy_file(VERNACO_LAME_LIB, c / "libvernaco_lame.so", fs::copy_options::overwrite_existing);
  EXPECT_TRUE(speech::bind_lame(folders));
}

TEST(Binding, CandidateFolders) {
  TestApp app;
  const fs::path res = app.home() / "resources";
  auto libs = speech::library_candidates(app);
  ASSERT_GE(libs.size(), 3u);
  // The running program's own folder comes first, ahead of the resource folders.
  EXPECT_EQ(libs[0], fs::read_symlink("/proc/self/exe").parent_path());
  EXPECT_EQ(libs[1], res);
  EXPECT_EQ(libs[2], res / "resources" / "dlls");
  auto fast = speech::resource_candidates(app, "fast");
  ASSERT_GE(fast.size(), 2u);
  EXPECT_EQ(fast[0], res / "fast");
  EXPECT_EQ(fast[1], res / "resources" / "fast");
  // A development build adds its source tree last; nothing else is searched.
  const std::size_t extra = speech::development_root() ? 1 : 0;
  EXPECT_EQ(libs.size(), 3 + extra);
  EXPECT_EQ(fast.size(), 2 + extra);
}

}  // namespace mp3_test
