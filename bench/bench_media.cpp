// Audiobook and video benchmarks, run by hand (CTest runs it once on tiny sizes):
//
//   bench_media [minutes-of-audiobook] [frames]
//
// audiobook  an MP3 audiobook session fed speech-like 24000 Hz audio in
//            10-second appends (synthesis excluded: what the session itself
//            costs), as times real time. Aim: over 40x on 2 cores.
// video      the same JPEG frames and narration through the video commands
//            and straight into ffmpeg with the same arguments; the
//            difference per frame is what the commands add. Aim: under 5 ms.
// Each figure is the best of three runs.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "commands/speech/audiobook.hpp"
#include "commands/speech/video_encode.hpp"
#include "test_app.hpp"
#include "bench_tools.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace vernaco;
using namespace vernaco::testing;

namespace {

// Measures what the app's audiobook and video commands cost, each part in its own Harness. Input
// is made before the clock starts: speechlike synthesises one PCM piece that is appended
// repeatedly, and jpeg renders a few stills that are cycled as frames. Each run is a whole
// session, from the opening command to the finishing one, and the shortest time is kept. The video
// part then repeats the encode through a plain pipe to ffmpeg for comparison.
double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Returns mono 16-bit samples as raw bytes, low byte first, so 10 seconds give 240,000 samples in
// 480,000 bytes. The fixed seed makes the noise the same in every run of the program.
std::string speechlike(double seconds) {
  std::mt19937 rng(7);
  std::normal_distribution<double> noise(0, 900);
  const auto n = static_cast<std::size_t>(24000 * seconds);
  std::string pcm(n * 2, '\0');
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / 24000;
    // Swings between 0 and 1 about three times a second. It scales only the two tones, so the
    // noise goes on through the quiet stretches.
    const double env = 0.5 + 0.5 * std::sin(2 * M_PI * 3.1 * t);
    const double v = env * (5000 * std::sin(2 * M_PI * 140 * t) + 2500 * std::sin(2 * M_PI * 720 * t)) + noise(rng);
    // Clamping comes first because converting an out-of-range double to int16 is undefined. The
    // unsigned step makes the shift below yield the plain high byte: -2 becomes 0xFFFE, stored as
    // FE FF.
    const auto u = static_cast<std::uint16_t>(static_cast<std::int16_t>(std::clamp(v, -32767.0, 32767.0)));
    pcm[2 * i] = static_cast<char>(u & 0xFF);
    pcm[2 * i + 1] = static_cast<char>(u >> 8);
  }
  return pcm;
}

// Draws the number i on the test picture so the stills differ. If that command fails, for instance
// in an ffmpeg without drawtext, the shell falls back to the bare picture; the result is empty
// only when both fail or no bytes are read.
std::string jpeg(int i) {
  TempDir d;
  const fs::path f = d.path() / "f.jpg";
  const std::string cmd = "ffmpeg -v error -y -f lavfi -i testsrc=s=640x480:n=1:r=1 -vf 'drawtext=text=" +
                          std::to_string(i) + ":fontsize=40:x=10:y=10' -frames:v 1 '" + f.string() + "' 2>/dev/null || " +
                          "ffmpeg -v error -y -f lavfi -i testsrc=s=640x480 -frames:v 1 '" + f.string() + "'";
  if (std::system(cmd.c_str()) != 0) return {};
  return slurp(f);
}

}  // namespace

int main(int argc, char** argv) {
  if (!vernaco::bench::need_tools("bench_media", {"ffmpeg"})) return 2;
  const double minutes = argc > 1 ? std::atof(argv[1]) : 10.0;
  const int frames = argc > 2 ? std::atoi(argv[2]) : 250;

  // ---- audiobook -----------------------------------------------------------
  {
    Harness h;
    const fs::path dlls = h.app().home() / "resources" / "resources" / "dlls";
    fs::create_directories(dlls);
    fs::copy_file(VERNACO_LAME_LIB, dlls / "libvernaco_lame.so");
    const std::string piece = speechlike(10.0);
    // Six 10-second pieces to the minute: 10 minutes make 60 appends.
    const int pieces = static_cast<int>(minutes * 6);
    double best = 1e30;
    for (int run = 0; run < 3; ++run) {
      const auto t = Clock::now();
      h.ok("audiobook_begin", {{"mp3", true}, {"samplePath", (h.app().home() / "s.mp3").string()}, {"sampleSeconds", 120}});
      h.ok("audiobook_open_file", {{"path", (h.app().home() / "book.mp3").string()}});
      for (int i = 0; i < pieces; ++i)
        if (auto r = commands::audiobook::append_pcm(h.app(), piece); !r) return std::fprintf(stderr, "%s\n", r.error().c_str()), 1;
      // Finishing is inside the timed span, so work left until the end of the session is counted
      // too.
      h.ok("audiobook_finish", {{"cancel", false}});
      best = std::min(best, since(t));
    }
    std::printf("audiobook  %.0f s of MP3 audio (plus a 120 s sample) in %.2f s: %.1fx real time\n", minutes * 60, best,
                minutes * 60 / best);
  }

  // ---- video ---------------------------------------------------------------
  {
    std::vector<std::string> jpegs;
    for (int i = 0; i < 10; ++i) jpegs.push_back(jpeg(i));
    if (jpegs[0].empty()) return std::fprintf(stderr, "ffmpeg is needed\n"), 1;
    const double secs = frames / 25.0;
    // Silence, two bytes a sample: 250 frames at 25 a second last 10 s, giving 220,500 samples or
    // 441,000 bytes.
    const std::string narration(static_cast<std::size_t>(secs * 22050) * 2, '\0');
    Harness h;
    const fs::path dir = h.app().home();
    double through = 1e30, direct = 1e30;
    for (int run = 0; run < 3; ++run) {
      auto t = Clock::now();
      h.call_raw("video_encode_audio", narration, {{"x-rate", "22050"}});
      h.ok("video_encode_start", {{"path", (dir / "v.mp4").string()}, {"fps", 25}});
      // Cycles through the ten stills, so frame 13 sends number 3 again.
      for (int i = 0; i < frames; ++i) h.call_raw("video_encode_frame", jpegs[static_cast<std::size_t>(i) % jpegs.size()]);
      h.ok("video_encode_finish");
      through = std::min(through, since(t));

      // ffmpeg alone: the same arguments, frames written from memory.
      const fs::path pcm = dir / "n.pcm";
      spit(pcm, narration);
      std::string cmd = "ffmpeg";
      // The frame rate and sample rate must match those given to the commands above, or the two
      // times no longer compare like with like. The quotes keep the shell from splitting an
      // argument.
      for (const auto& a : commands::video::encoder_args(25, 22050, pcm, dir / "w.mp4.part")) cmd += " '" + a + "'";
      t = Clock::now();
      FILE* p = popen((cmd + " >/dev/null 2>&1").c_str(), "w");
      for (int i = 0; i < frames; ++i) {
        const auto& j = jpegs[static_cast<std::size_t>(i) % jpegs.size()];
        std::fwrite(j.data(), 1, j.size(), p);
      }
      // Closes the pipe, which tells ffmpeg the frames have ended, and waits for it to exit;
      // without the wait the clock would miss the rest of the encode.
      pclose(p);
      direct = std::min(direct, since(t));
    }
    // For example, 1.25 s through the commands against 0.75 s direct over 250 frames is 2 ms added
    // per frame.
    std::printf("video      %d frames 640x480: commands %.3f s, ffmpeg alone %.3f s: %.2f ms a frame added\n", frames,
                through, direct, (through - direct) * 1000 / frames);
  }
  return 0;
}
