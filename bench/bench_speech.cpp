// Speech benchmarks, run by hand (CTest runs it once on tiny sizes):
//
//   bench_speech [seconds-of-audio]
//
// mp3     one-shot encoding of synthetic 24000 Hz speech-like audio to 44100
//         Hz, 96 kbit/s CBR, quality 5 through libvernaco_lame, against the
//         `lame` program at the same settings on the same raw samples (its
//         time includes starting the process and reading and writing files).
//         Aim: within 1.05x.
// g2p     building the pronunciation front end from the full dictionary
//         (aim: under 300 ms) and to_ipa throughput on one thread (aim: over
//         200,000 words per second).
// Each figure is the best of several runs.
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "commands/speech/fast_g2p.hpp"
#include "vernaco_lame/vernaco_lame.h"
#include "bench_tools.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

template <class F>
double best_of(int runs, F&& f) {
  double best = 1e30;
  for (int i = 0; i < runs; ++i) {
    const auto t = Clock::now();
    f();
    best = std::min(best, seconds_since(t));
  }
  return best;
}

std::vector<std::int16_t> speechlike(int rate, double seconds) {
  std::mt19937 rng(7);
  std::normal_distribution<double> noise(0, 900);
  std::vector<std::int16_t> s(static_cast<std::size_t>(rate * seconds));
  for (std::size_t i = 0; i < s.size(); ++i) {
    const double t = static_cast<double>(i) / rate;
    const double env = 0.5 + 0.5 * std::sin(2 * M_PI * 3.1 * t);  // syllables
    const double v = env * (5000 * std::sin(2 * M_PI * 140 * t) + 2500 * std::sin(2 * M_PI * 720 * t) +
                            1200 * std::sin(2 * M_PI * 2400 * t)) + noise(rng);
    s[i] = static_cast<std::int16_t>(std::clamp(v, -32767.0, 32767.0));
  }
  return s;
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (!vernaco::bench::need_tools("bench_speech", {"lame"})) return 2;
  const double audio_seconds = argc > 1 ? std::atof(argv[1]) : 120.0;

  // ---- mp3 ----
  void* lib = dlopen(VERNACO_LAME_LIB, RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    std::fprintf(stderr, "bench_speech: %s\n", dlerror());
    return 1;
  }
  auto open = reinterpret_cast<decltype(&vl_open)>(dlsym(lib, "vl_open"));
  auto encode = reinterpret_cast<decltype(&vl_encode)>(dlsym(lib, "vl_encode"));
  auto flush = reinterpret_cast<decltype(&vl_flush)>(dlsym(lib, "vl_flush"));
  auto close = reinterpret_cast<decltype(&vl_close)>(dlsym(lib, "vl_close"));
  const auto pcm = speechlike(24000, audio_seconds);
  std::size_t ours_bytes = 0;
  const double ours = best_of(3, [&] {
    vl_encoder* h = open(24000, 44100, 96);
    std::vector<std::uint8_t> out(pcm.size() * 3 + 7200), tail(7200);
    const int n = encode(h, pcm.data(), static_cast<int>(pcm.size()), out.data(), static_cast<int>(out.size()));
    const int m = flush(h, tail.data(), 7200);
    close(h);
    ours_bytes = static_cast<std::size_t>(n + m);
  });

  const fs::path dir = fs::temp_directory_path() / ("vernaco-bench-speech-" + std::to_string(getpid()));
  fs::create_directories(dir);
  {
    // The same samples as a WAV file (the program's raw-input mode warns
    // when built with libsndfile, as Debian's is).
    std::ofstream wav(dir / "in.wav", std::ios::binary);
    const auto u32 = [&](std::uint32_t v) { wav.write(reinterpret_cast<const char*>(&v), 4); };
    const auto u16 = [&](std::uint16_t v) { wav.write(reinterpret_cast<const char*>(&v), 2); };
    const auto data = static_cast<std::uint32_t>(pcm.size() * 2);
    wav.write("RIFF", 4);
    u32(36 + data);
    wav.write("WAVEfmt ", 8);
    u32(16);
    u16(1);  // PCM
    u16(1);  // mono
    u32(24000);
    u32(48000);
    u16(2);
    u16(16);
    wav.write("data", 4);
    u32(data);
    wav.write(reinterpret_cast<const char*>(pcm.data()), static_cast<std::streamsize>(data));
  }
  const std::string cmd = "lame --silent -m m --resample 44.1 -b 96 --cbr -q 5 '" + (dir / "in.wav").string() + "' '" +
                          (dir / "out.mp3").string() + "'";
  const double theirs = best_of(3, [&] {
    if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "bench_speech: lame failed\n");
  });
  const std::size_t theirs_bytes = fs::exists(dir / "out.mp3") ? fs::file_size(dir / "out.mp3") : 0;
  fs::remove_all(dir);
  std::printf("mp3: %.0f s of 24000 Hz audio -> 44100 Hz 96 kbit/s\n", audio_seconds);
  std::printf("  vernaco_lame  %8.3f s  (%zu bytes)\n", ours, ours_bytes);
  std::printf("  lame (CLI)    %8.3f s  (%zu bytes)\n", theirs, theirs_bytes);
  std::printf("  ratio ours/theirs %.3f (aim: at most 1.05)\n", ours / theirs);

  // ---- g2p ----
  const std::string dict = slurp(VERNACO_CMUDICT);
  if (dict.empty()) {
    std::fprintf(stderr, "bench_speech: %s is missing\n", VERNACO_CMUDICT);
    return 1;
  }
  const double build = best_of(5, [&] { vernaco::commands::fast_g2p::Frontend f(dict); });
  const vernaco::commands::fast_g2p::Frontend front(dict);

  // Prose made of dictionary words with some unknown names, numbers and
  // punctuation, as a chapter would be.
  std::vector<std::string> vocab;
  {
    std::istringstream in(dict);
    std::string word, rest;
    for (int i = 0; std::getline(in, rest); ++i)
      if (i % 97 == 0 && (word = rest.substr(0, rest.find(' '))).find('(') == std::string::npos) vocab.push_back(word);
  }
  static const char* common[] = {"the", "and", "she", "said", "was", "of", "to", "in", "a", "river", "light", "never"};
  std::mt19937 rng(3);
  std::string text;
  std::size_t words = 0;
  while (words < 200'000) {
    const unsigned r = rng() % 100;
    if (r < 55) text += common[rng() % 12];
    else if (r < 90) text += vocab[rng() % vocab.size()];
    else if (r < 95) text += "Zarquonel";
    else text += std::to_string(rng() % 3000);
    text += (rng() % 12 == 0) ? ". " : (rng() % 9 == 0) ? ", " : " ";
    ++words;
  }
  std::size_t ipa_bytes = 0;
  const double ipa = best_of(5, [&] { ipa_bytes = front.to_ipa(text).size(); });
  std::printf("g2p: %zu dictionary entries\n", front.size());
  std::printf("  build from the dictionary %8.1f ms (aim: under 300 ms)\n", build * 1000);
  std::printf("  to_ipa %zu words in %.1f ms: %.0f words/s on one thread (aim: over 200,000)  [%zu bytes of IPA]\n", words,
              ipa * 1000, static_cast<double>(words) / ipa, ipa_bytes);
  return 0;
}
