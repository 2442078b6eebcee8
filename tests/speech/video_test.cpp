// Video export through the real ffmpeg: narration from espeak-ng, JPEG
// frames, the MP4 as ffprobe reads it, and what cancel, failures and a
// replaced export leave behind. A stand-in encoder script shows the exact
// arguments and the error text.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <thread>

#include "commands/speech/video_encode.hpp"
#include "speech_fixtures.hpp"

namespace video_test {

using namespace vernaco;
using namespace vernaco::testing;
namespace video = vernaco::commands::video;

namespace {

// Signal 0 delivers nothing and only asks whether the process exists. Any error but ESRCH still
// counts as alive, and so does a zombie, so a false answer for a child also proves it was reaped.
// The pid > 0 test matters because kill(0, ...) would address the whole process group and succeed.
bool alive(int pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno != ESRCH); }

struct Video {
  // Declared before tmp and out, whose initialisers ask it for the app's home.
  Harness h;
  fs::path tmp = h.app().home() / "tmp";
  fs::path out = h.app().home() / "videos";
  Video() {
    fs::create_directories(tmp);
    fs::create_directories(out);
    // Each test runs in a process of its own: the narration lands here.
    if (const char* t = std::getenv("TMPDIR")) old_tmp = t;
    ::setenv("TMPDIR", tmp.c_str(), 1);
  }
  // Cancel comes first, while h still lives, so a test that stopped at a failed ASSERT doesn't
  // leave its encoder running.
  ~Video() {
    h.call("video_encode_cancel");
    if (old_tmp) ::setenv("TMPDIR", old_tmp->c_str(), 1);
    else ::unsetenv("TMPDIR");
  }
  // Empty means TMPDIR was not set, so the destructor unsets it instead of leaving it as an empty
  // string.
  std::optional<std::string> old_tmp;
  // Directory order is unspecified, so callers check for a single entry before they compare its
  // path.
  std::vector<fs::path> narrations() const {
    std::vector<fs::path> v;
    for (const auto& e : fs::directory_iterator(tmp))
      if (e.path().filename().string().rfind("vernaco-narration-", 0) == 0) v.push_back(e.path());
    return v;
  }
  // The rate is passed as text so that tests can send malformed headers too.
  Reply audio(std::string pcm, const std::string& rate = "22050") {
    return h.call_raw("video_encode_audio", std::move(pcm), {{"x-rate", rate}});
  }
  Reply start(const fs::path& dest, int fps = 2) { return h.call("video_encode_start", {{"path", dest.string()}, {"fps", fps}}); }
  Reply frame(std::string jpeg) { return h.call_raw("video_encode_frame", std::move(jpeg)); }
  // Puts a shell script where the app looks for its own ffmpeg. Call it before start(), which
  // launches the encoder; without the execute permission the script could not be run.
  void fake_encoder(const std::string& script) {
    const fs::path dir = h.app().home() / "resources" / "ffmpeg";
    fs::create_directories(dir);
    spit(dir / "ffmpeg", "#!/bin/sh\n" + script);
    fs::permissions(dir / "ffmpeg", fs::perms::owner_all);
  }
};

// Produces headerless 16-bit mono samples at 22050 Hz, the rate audio() announces by default. A
// missing tool gives an empty string, which the caller's size check turns into a readable failure.
std::string narration_pcm() {
  TempDir d;
  const fs::path wav = d.path() / "n.wav", pcm = d.path() / "n.pcm";
  command_output("espeak-ng -w '" + wav.string() + "' 'Once upon a time, a little fox found the moon.' 2>/dev/null");
  command_output("ffmpeg -v error -y -i '" + wav.string() + "' -f s16le -ac 1 -ar 22050 '" + pcm.string() + "'");
  return fs::exists(pcm) ? slurp(pcm) : std::string();
}

// Makes one real JPEG of a single colour. Both sides are even, as H.264 in yuv420p requires.
std::string jpeg(const char* colour) {
  TempDir d;
  const fs::path f = d.path() / "f.jpg";
  command_output(std::string("ffmpeg -v error -y -f lavfi -i color=c=") + colour + ":s=64x48 -frames:v 1 '" + f.string() + "'");
  return fs::exists(f) ? slurp(f) : std::string();
}

}  // namespace

TEST(VideoEncode, NarratedFramesBecomeAnMp4ReplacingTheOldFile) {
  Video v;
  ASSERT_TRUE(v.h.ok("video_encoder_available").get<bool>()) << "Debian's ffmpeg is needed";
  const std::string pcm = narration_pcm();
  // One second is 22050 samples of two bytes, 44100 bytes, so this asks for more than half a
  // second of speech.
  ASSERT_GT(pcm.size(), 22050u) << "espeak-ng is needed";
  const fs::path dest = v.out / "book.mp4";
  spit(dest, "an older video");
  ASSERT_TRUE(v.audio(pcm).ok);
  ASSERT_EQ(v.narrations().size(), 1u);
  EXPECT_EQ(fs::status(v.narrations()[0]).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  Reply s = v.start(dest);
  ASSERT_TRUE(s.ok) << s.err_text();
  // Four frames at the default 2 frames a second make two seconds of picture.
  for (const char* c : {"red", "green", "blue", "white"}) {
    Reply f = v.frame(jpeg(c));
    ASSERT_TRUE(f.ok) << f.err_text();
  }
  Reply done = v.h.call("video_encode_finish");
  ASSERT_TRUE(done.ok) << done.err_text();
  EXPECT_TRUE(done.value.is_null());
  auto probe = json::parse(command_output("ffprobe -v error -show_entries stream=codec_name,codec_type,pix_fmt -of json '" +
                               dest.string() + "'"));
  ASSERT_TRUE(probe);
  const Json& streams = (*probe)["streams"];
  ASSERT_EQ(streams.size(), 2u) << probe->dump();
  EXPECT_EQ(streams[0]["codec_name"], "h264");
  EXPECT_EQ(streams[0]["pix_fmt"], "yuv420p");
  EXPECT_EQ(streams[1]["codec_name"], "aac");
  // The encoder writes to a ".part" file beside the destination, and only a successful finish
  // renames it over the old video.
  EXPECT_FALSE(fs::exists(v.out / "book.mp4.part"));
  EXPECT_TRUE(v.narrations().empty());
  // Finishing consumes the job, so a second finish has nothing to act on.
  EXPECT_EQ(v.h.err("video_encode_finish"), "The video isn't being made.");
}

TEST(VideoEncode, TheRateHeaderAndTheBodyAreChecked) {
  Video v;
  EXPECT_EQ(v.h.call_raw("video_encode_audio", "xx").err_text(), "Missing sample rate.");
  // 4294967296 is 2^32, one more than an unsigned 32-bit rate can hold; the last case has a
  // control character after valid digits.
  for (const char* bad : {"abc", "-1", "", "4294967296", "12\x01"}) EXPECT_EQ(v.audio("xx", bad).err_text(), "Missing sample rate.") << bad;
  EXPECT_EQ(v.h.call("video_encode_audio").err_text(), "Missing sample rate.");
  EXPECT_EQ(v.h.err("video_encode_frame", Json::object()), "Expected raw bytes.");
  // The same JSON body that a frame refuses as not raw bytes gets the rate message here, which
  // shows that the header is checked before the body.
  EXPECT_EQ(v.h.err("video_encode_audio", Json::object()), "Missing sample rate.");
  // A leading plus is accepted, and the second value is the largest that fits in 32 bits.
  EXPECT_TRUE(video::parse_rate("+24000") == 24000u);
  EXPECT_TRUE(video::parse_rate("4294967295") == 4294967295u);

  ASSERT_TRUE(v.audio("abcd", "+24000").ok);
  const auto first = v.narrations();
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(slurp(first[0]), "abcd");
  EXPECT_EQ(first[0].filename().string().rfind("vernaco-narration-", 0), 0u);
  ASSERT_TRUE(v.audio("efgh").ok);
  const auto second = v.narrations();
  ASSERT_EQ(second.size(), 1u) << "the first narration is deleted";
  EXPECT_NE(second[0], first[0]);
  // Cancel with nothing running still deletes the pending narration.
  EXPECT_TRUE(v.h.call("video_encode_cancel").ok);
  EXPECT_TRUE(v.narrations().empty());
  // Cancel deleted the narration, so a start now has no sound to use.
  EXPECT_EQ(v.h.err("video_encode_start", {{"path", (v.out / "x.mp4").string()}, {"fps", 2}}),
            "The narration hasn't been sent yet.");
  EXPECT_EQ(v.frame("x").err_text(), "The video isn't being made.");
  EXPECT_EQ(v.h.err("video_encode_finish"), "The video isn't being made.");
}

TEST(VideoEncode, CancelAndAFailedFinishLeaveNothing) {
  Video v;
  const fs::path dest = v.out / "book.mp4";
  spit(dest, "keep me");
  // 44100 zero bytes are one second of silence at the default rate.
  ASSERT_TRUE(v.audio(std::string(44100, '\0')).ok);
  ASSERT_TRUE(v.start(dest).ok);
  // Taken before the cancel, because the test needs the pid of a process that is then gone.
  const int pid = video::running_encoder_pid();
  EXPECT_TRUE(alive(pid));
  ASSERT_TRUE(v.frame(jpeg("red")).ok);
  EXPECT_TRUE(v.h.call("video_encode_cancel").ok);
  EXPECT_FALSE(alive(pid)) << "killed and reaped";
  EXPECT_FALSE(fs::exists(v.out / "book.mp4.part"));
  EXPECT_TRUE(v.narrations().empty());
  EXPECT_EQ(slurp(dest), "keep me");

  // Frames that are not pictures: the encoder fails and says why.
  ASSERT_TRUE(v.audio(std::string(44100, '\0')).ok);
  ASSERT_TRUE(v.start(dest).ok);
  (void)v.frame(std::string(5000, 'x'));
  // The reply to the bad frame is ignored on purpose: the encoder may give up before or after the
  // write completes. Only finish has to report the failure.
  const std::string why = v.h.err("video_encode_finish");
  EXPECT_FALSE(why.empty());
  EXPECT_LE(why.size(), 1500u);
  EXPECT_FALSE(fs::exists(v.out / "book.mp4.part"));
  EXPECT_TRUE(v.narrations().empty());
  EXPECT_EQ(slurp(dest), "keep me");
}

TEST(VideoEncode, ANewStartEndsTheEncoderItReplaces) {
  Video v;
  ASSERT_TRUE(v.audio(std::string(44100, '\0')).ok);
  ASSERT_TRUE(v.start(v.out / "one.mp4").ok);
  const int first = video::running_encoder_pid();
  ASSERT_TRUE(v.frame(jpeg("red")).ok);
  // No new audio is sent before this second start, so it must reuse the narration of the first.
  ASSERT_TRUE(v.start(v.out / "two.mp4").ok);
  EXPECT_FALSE(alive(first)) << "the replaced encoder is gone, not left a zombie";
  EXPECT_FALSE(fs::exists(v.out / "one.mp4.part"));
  EXPECT_NE(video::running_encoder_pid(), first);
  EXPECT_EQ(v.narrations().size(), 1u) << "the pending narration serves the new export";
}

TEST(VideoEncode, TheEncoderGetsAbsoluteFilePathsAsArguments) {
  Video v;
  const fs::path log = v.h.app().home() / "args.txt";
  // Writes each argument on its own line, with "$@" quoted so that a path with spaces stays whole.
  // The cat then drains stdin, so the frame write doesn't meet a closed pipe.
  v.fake_encoder("for a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + log.string() + "'; done\ncat >/dev/null\n");
  ASSERT_TRUE(v.audio("abcd", "16000").ok);
  // Noted now, since the file's random part can't be worked out later and finish may delete it.
  const fs::path narration = v.narrations().at(0);
  // A name that would read as an option.
  ASSERT_TRUE(v.start(v.out / "-i.mp4", 25).ok);
  ASSERT_TRUE(v.frame("jpeg").ok);
  Reply done = v.h.call("video_encode_finish");
  EXPECT_FALSE(done.ok) << "the stand-in wrote no part file, so the rename fails";
  std::vector<std::string> args;
  std::istringstream in(slurp(log));
  for (std::string line; std::getline(in, line);) args.push_back(line);
  // ffmpeg applies options to the input or output that follows them: frames come from stdin at the
  // 25 given to start, then raw samples, whose rate and channel count must be stated because they
  // have no header. The "file:" prefix keeps a name from being read as an option or as another
  // protocol.
  const std::vector<std::string> want = {
      "-y", "-hide_banner", "-loglevel", "error", "-f", "image2pipe", "-framerate", "25", "-c:v", "mjpeg", "-i", "-",
      "-f", "s16le", "-ar", "16000", "-ac", "1", "-i", "file:" + narration.string(), "-c:v", "libx264", "-preset",
      "veryfast", "-crf", "22", "-pix_fmt", "yuv420p", "-movflags", "+faststart", "-c:a", "aac", "-b:a", "160k",
      "-shortest", "-f", "mp4", "file:" + (v.out / "-i.mp4.part").string()};
  EXPECT_EQ(args, want);
}

TEST(VideoEncode, TheEncodersErrorTextIsTheReply) {
  Video v;
  std::string noise;
  // Cycling through the alphabet makes the text at each cut differ from its neighbours, so a tail
  // that starts one byte off fails the comparison.
  for (int i = 0; i < 5000; ++i) noise += static_cast<char>('a' + i % 26);
  v.fake_encoder("printf '%s' '" + noise + "' >&2\nprintf 'last words\\n' >&2\nexit 3\n");
  ASSERT_TRUE(v.audio("abcd").ok);
  ASSERT_TRUE(v.start(v.out / "x.mp4").ok);
  const std::string why = v.h.err("video_encode_finish");
  // The last 1500 bytes of the encoder's error output, then trimmed: the
  // reader is given the moment it needs after the encoder exits.
  EXPECT_EQ(why, noise.substr(noise.size() - (1500 - 11)) + "last words");

  // 1501 bytes: keeping 1500 would start inside the "é", so 1499 stay.
  std::string t = "\xC3\xA9" + std::string(1499, 'b');
  video::keep_tail(t);
  EXPECT_EQ(t, std::string(1499, 'b')) << "cut forward to the next character";
  std::string s = "short";
  video::keep_tail(s);
  EXPECT_EQ(s, "short");
}

// An encoder that stops reading: a frame write blocks in the pipe, and
// cancel still ends it (the process is killed before the job is taken).
TEST(VideoEncode, CancelEndsAnEncoderThatStoppedReading) {
  Video v;
  // With exec the sleep takes over the shell's pid. Otherwise the kill would hit only the shell,
  // and the sleep could live on holding the pipe open.
  v.fake_encoder("exec sleep 600\n");
  ASSERT_TRUE(v.audio("abcd").ok);
  ASSERT_TRUE(v.start(v.out / "stuck.mp4").ok);
  const int pid = video::running_encoder_pid();
  Reply frame;
  // 32 MiB is far more than a pipe buffers, so the write can't complete while nobody reads. It
  // needs its own thread because the call blocks.
  std::thread writer([&] { frame = v.frame(std::string(32 << 20, 'x')); });
  EXPECT_TRUE(v.h.call("video_encode_cancel").ok);
  // Returns only if cancel really ended the write, and must come before frame is read, since the
  // writer thread assigns it. Whether cancel or the write came first, the frame has to fail.
  writer.join();
  EXPECT_FALSE(frame.ok);
  EXPECT_FALSE(alive(pid));
  EXPECT_TRUE(v.narrations().empty());
}

}  // namespace video_test
