// Audiobook sessions through the dispatcher: the exact bytes of WAV files
// and the sample clip, MP3 files as ffprobe reads them, cancel, and the
// session's own failures.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>

#include "commands/speech/audiobook.hpp"
#include "speech_fixtures.hpp"

namespace audiobook_test {

using namespace vernaco;
using namespace vernaco::testing;
namespace ab = vernaco::commands::audiobook;

namespace {

std::atomic<int> g_synth_calls{0};

// Speech that is easy to recognise in a file: one sample per character of
// the text, each the character's code times 100.
Result<std::string> stub_synth(AppHandle&, std::string_view text, std::string_view voice) {
  ++g_synth_calls;
  if (voice == "broken") return fail("voice broke");
  std::string pcm;
  for (unsigned char c : text) {
    const auto v = static_cast<std::uint16_t>(c * 100);
    pcm += static_cast<char>(v & 0xFF);
    pcm += static_cast<char>(v >> 8);
  }
  return pcm;
}

struct StubVoice {
  StubVoice() { ab::set_natural_synth(&stub_synth); }
  ~StubVoice() { ab::set_natural_synth(nullptr); }
};

std::string zeros(std::size_t n) { return std::string(n, '\0'); }

struct Book {
  Harness h;
  fs::path out = h.app().home() / "out";
  std::string at(const std::string& name) const { return (out / name).string(); }
  void begin(bool mp3 = false, Json sample = nullptr, int seconds = 0) {
    h.ok("audiobook_begin", {{"mp3", mp3}, {"samplePath", sample}, {"sampleSeconds", seconds}});
  }
  void open(const std::string& name) { h.ok("audiobook_open_file", {{"path", at(name)}}); }
  void silence(int ms) { h.ok("audiobook_add_silence", {{"ms", ms}}); }
  double finish(bool cancel = false) { return h.ok("audiobook_finish", {{"cancel", cancel}}).get<double>(); }
};

}  // namespace

TEST(AudiobookWav, TwoFilesOfSilenceAndAOneSecondSample) {
  Book b;
  b.begin(false, b.at("sample.wav"), 1);
  b.open("a.wav");
  b.silence(600);
  b.open("b.wav");
  b.silence(600);
  // The sample was owed 24000 samples: all 14400 of the first file and 9600
  // of the second; it closed at once.
  EXPECT_EQ(slurp(b.out / "sample.wav"), ab::wav_header(48000) + zeros(48000));
  EXPECT_DOUBLE_EQ(b.finish(), 1.2);
  EXPECT_EQ(slurp(b.out / "a.wav"), ab::wav_header(28800) + zeros(28800));
  EXPECT_EQ(slurp(b.out / "b.wav"), ab::wav_header(28800) + zeros(28800));

  // The header's fields as the table gives them.
  const std::string h = ab::wav_header(48000);
  ASSERT_EQ(h.size(), 44u);
  EXPECT_EQ(h, std::string("RIFF\xA4\xBB\x00\x00WAVEfmt \x10\x00\x00\x00\x01\x00\x01\x00\xC0\x5D\x00\x00\x80\xBB\x00\x00"
                           "\x02\x00\x10\x00" "data\x80\xBB\x00\x00", 44));
}

TEST(AudiobookWav, SpeechAndSilenceKeepTheirOrderAcrossFilesAndTheSampleClip) {
  StubVoice voice;
  Book b;
  b.begin(false, b.at("clip.wav"), 0);
  // Nothing owed: the clip is finished, header only, at the first append.
  b.open("deep/er/one.wav");
  Reply r = b.h.call("audiobook_add_speech", {{"text", "Hi"}, {"voice", "anna"}});
  ASSERT_TRUE(r.ok) << r.err_text();
  EXPECT_DOUBLE_EQ(r.value.get<double>(), 2.0 / 24000);
  EXPECT_EQ(slurp(b.out / "clip.wav"), ab::wav_header(0));
  b.silence(0);
  b.silence(1);
  EXPECT_DOUBLE_EQ(b.finish(), 26.0 / 24000);
  // H and i, then 1 ms (24 samples) of silence.
  const std::string pcm = std::string("\x20\x1C\x04\x29", 4) + zeros(48);
  EXPECT_EQ(slurp(b.out / "deep/er/one.wav"), ab::wav_header(52) + pcm);
}

TEST(AudiobookWav, ASampleLongerThanOneAppendIsFilledByTheNext) {
  Book b;
  b.begin(false, b.at("s.wav"), 120);
  b.open("x.wav");
  b.silence(100000);
  EXPECT_EQ(slurp(b.out / "s.wav").substr(0, 44), ab::wav_header(0)) << "still open";
  b.silence(100000);
  // Closed right after the second append: 120 s exactly.
  EXPECT_EQ(slurp(b.out / "s.wav").substr(0, 44), ab::wav_header(120 * 48000));
  EXPECT_EQ(fs::file_size(b.out / "s.wav"), 44u + 120 * 48000);
  // The main file is still open, its header as it was opened.
  EXPECT_EQ(slurp(b.out / "x.wav").substr(0, 44), ab::wav_header(0));
  EXPECT_DOUBLE_EQ(b.finish(), 200.0);
  EXPECT_EQ(fs::file_size(b.out / "x.wav"), 44u + 200 * 48000);
}

TEST(AudiobookSession, CancelAndANewBeginDeleteEveryFile) {
  Book b;
  b.begin(false, b.at("s.wav"), 1);
  b.open("1.wav");
  b.silence(2000);
  b.open("2.wav");
  b.silence(10);
  for (const char* f : {"s.wav", "1.wav", "2.wav"}) EXPECT_TRUE(fs::exists(b.out / f)) << f;
  EXPECT_DOUBLE_EQ(b.finish(true), 0.0);
  for (const char* f : {"s.wav", "1.wav", "2.wav"}) EXPECT_FALSE(fs::exists(b.out / f)) << f;

  b.begin(false, b.at("old-sample.wav"), 5);
  b.open("old.wav");
  b.silence(10);
  b.begin();
  EXPECT_FALSE(fs::exists(b.out / "old.wav"));
  EXPECT_FALSE(fs::exists(b.out / "old-sample.wav"));
  // The new session has no file yet.
  EXPECT_EQ(b.h.err("audiobook_add_silence", {{"ms", 1}}), "No audiobook file is open.");
  // A file the user put where a session had one is not the session's own
  // once a finish has ended it.
  b.open("keep.wav");
  b.finish();
  EXPECT_DOUBLE_EQ(b.finish(true), 0.0);
  EXPECT_TRUE(fs::exists(b.out / "keep.wav"));
}

TEST(AudiobookSession, FailuresHaveTheirTextsAndLeaveTheSession) {
  StubVoice voice;
  Book b;
  EXPECT_DOUBLE_EQ(b.finish(), 0.0);
  EXPECT_EQ(b.h.err("audiobook_open_file", {{"path", b.at("a.wav")}}), "No audiobook is being made.");
  EXPECT_EQ(b.h.err("audiobook_add_silence", {{"ms", 5}}), "No audiobook is being made.");
  const int calls = g_synth_calls;
  EXPECT_EQ(b.h.err("audiobook_add_speech", {{"text", "Hello"}, {"voice", "anna"}}), "No audiobook is being made.");
  EXPECT_EQ(g_synth_calls, calls + 1) << "synthesis comes before the session is consulted";

  b.begin();
  EXPECT_EQ(b.h.err("audiobook_add_speech", {{"text", "Hello"}, {"voice", "anna"}}), "No audiobook file is open.");
  fs::create_directories(b.out / "taken.wav");
  EXPECT_EQ(b.h.err("audiobook_open_file", {{"path", b.at("taken.wav")}}),
            "Couldn't create " + b.at("taken.wav") + ": Is a directory (os error 21)");
  EXPECT_EQ(b.h.err("audiobook_add_silence", {{"ms", 5}}), "No audiobook file is open.");
  b.open("ok.wav");
  EXPECT_EQ(b.h.err("audiobook_add_speech", {{"text", "x"}, {"voice", "broken"}}), "voice broke");
  b.silence(1);
  EXPECT_DOUBLE_EQ(b.finish(), 24.0 / 24000);
  // The failed path was never the session's.
  EXPECT_TRUE(fs::is_directory(b.out / "taken.wav"));

  // A sample path that cannot be made leaves no session.
  EXPECT_EQ(b.h.err("audiobook_begin", {{"mp3", false}, {"samplePath", b.at("taken.wav")}, {"sampleSeconds", 1}}),
            "Couldn't create " + b.at("taken.wav") + ": Is a directory (os error 21)");
  EXPECT_EQ(b.h.err("audiobook_open_file", {{"path", b.at("a.wav")}}), "No audiobook is being made.");
}

TEST(AudiobookSession, WithoutTheNaturalVoiceSpeechSaysWhatIsMissing) {
  Book b;
  b.begin();
  b.open("a.wav");
  // Speech goes to the natural voice, which is not installed here.
  EXPECT_EQ(b.h.err("audiobook_add_speech", {{"text", "Hello"}, {"voice", "oak"}}),
            "The speech voices are missing from this installation of Vernaco.");
  EXPECT_EQ(b.h.err("audiobook_add_speech", {{"text", "Hello"}, {"voice", "anna"}}), "Unknown voice: anna");
}

TEST(AudiobookMp3, FilesAndSampleAre44kMono192k) {
  if (ran_in_fresh_process()) return;
  Book b;
  EXPECT_EQ(b.h.err("audiobook_begin", {{"mp3", true}, {"samplePath", nullptr}}),
            "The MP3 encoder (vernaco_lame) is missing from this installation of Vernaco.");
  const fs::path dlls = b.h.app().home() / "resources" / "resources" / "dlls";
  fs::create_directories(dlls);
  fs::copy_file(VERNACO_LAME_LIB, dlls / "libvernaco_lame.so");
  b.begin(true, b.at("sample.mp3"), 1);
  b.open("01 - One.mp3");
  b.silence(1500);
  b.open("02 - Two.mp3");
  b.silence(2500);
  EXPECT_DOUBLE_EQ(b.finish(), 4.0);
  for (auto [name, seconds] : {std::pair{"sample.mp3", 1.0}, {"01 - One.mp3", 1.5}, {"02 - Two.mp3", 2.5}}) {
    const fs::path file = b.out / name;
    auto probe = json::parse(command_output("ffprobe -v error -show_entries stream=codec_name,sample_rate,channels,bit_rate "
                                 "-show_entries format=duration -of json '" + file.string() + "'"));
    ASSERT_TRUE(probe) << "ffprobe (Debian's ffmpeg) is needed";
    const Json& stream = (*probe)["streams"][0];
    EXPECT_EQ(stream["codec_name"], "mp3") << name;
    EXPECT_EQ(stream["sample_rate"], "44100") << name;
    EXPECT_EQ(stream["channels"], 1) << name;
    EXPECT_EQ(stream["bit_rate"], "192000") << name;
    EXPECT_NEAR(std::stod((*probe)["format"]["duration"].get<std::string>()), seconds, 0.1) << name;
    EXPECT_NE(slurp(file).substr(0, 3), "ID3") << name;
  }
}

// The whole session through the command harness program, as a person would.
TEST(AudiobookHarness, SessionThroughVernacoInvoke) {
  TempDir dir;
  const fs::path home = dir.path() / "home", out = dir.path() / "book";
  fs::create_directories(home);
  std::string lines;
  auto req = [&](const std::string& cmd, const Json& args) {
    lines += json::write_compact(Json{{"cmd", cmd}, {"args", args}}) + "\n";
  };
  req("audiobook_begin", {{"mp3", false}, {"samplePath", (out / "sample.wav").string()}, {"sampleSeconds", 1}});
  req("audiobook_open_file", {{"path", (out / "01.wav").string()}});
  req("audiobook_add_silence", {{"ms", 600}});
  req("audiobook_open_file", {{"path", (out / "02.wav").string()}});
  req("audiobook_add_silence", {{"ms", 600}});
  req("audiobook_finish", {{"cancel", false}});
  req("audiobook_finish", {{"cancel", false}});
  req("audiobook_add_silence", {{"ms", 1}});
  spit(dir.path() / "in.jsonl", lines);
  const std::string reply = command_output("HOME='" + home.string() + "' '" VERNACO_INVOKE "' < '" + (dir.path() / "in.jsonl").string() + "'");
  EXPECT_EQ(reply,
            "{\"ok\":null}\n{\"ok\":null}\n{\"ok\":null}\n{\"ok\":null}\n{\"ok\":null}\n{\"ok\":1.2}\n{\"ok\":0.0}\n"
            "{\"err\":\"No audiobook is being made.\"}\n");
  EXPECT_EQ(slurp(out / "sample.wav"), ab::wav_header(48000) + zeros(48000));
  EXPECT_EQ(slurp(out / "01.wav"), ab::wav_header(28800) + zeros(28800));
  EXPECT_EQ(slurp(out / "02.wav"), ab::wav_header(28800) + zeros(28800));
}

// A NUL in a path once cut it short, and the audio went to "x".
TEST(AudiobookSession, APathWithANulIsRefused) {
  Book b;
  b.begin();
  const std::string bad = b.at("x") + std::string("\0y.wav", 6);
  EXPECT_EQ(b.h.err("audiobook_open_file", {{"path", bad}}),
            "Couldn't create " + b.at("x") + "\xEF\xBF\xBDy.wav: a file name can't contain a NUL character.");
  EXPECT_EQ(b.h.err("audiobook_add_silence", {{"ms", 5}}), "No audiobook file is open.");
  EXPECT_EQ(b.h.err("audiobook_begin", {{"mp3", false}, {"samplePath", bad}, {"sampleSeconds", 1}}),
            "Couldn't create " + b.at("x") + "\xEF\xBF\xBDy.wav: a file name can't contain a NUL character.");
  EXPECT_FALSE(fs::exists(b.out / "x"));
}

}  // namespace audiobook_test
