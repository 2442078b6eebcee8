#pragma once
// Audiobook recording: one session per process, its files written as the
// audio arrives (WAV with a header rewritten at the end, or MP3 through the
// encoder library), an optional sample clip of the first seconds, and
// cancel deleting everything the session made.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/speech/engine_libs.hpp"
#include "commands/speech/guarded.hpp"
#include "core/app_handle.hpp"

namespace vernaco::commands::audiobook {

inline constexpr std::uint32_t kRate = 24000;
inline constexpr std::size_t kWavHeader = 44;
// The largest data size a WAV header can count: its RIFF size is 36 more.
inline constexpr std::uint64_t kMaxWavData = 4294967259ull;

// The 44-byte header of a mono 16-bit 24000 Hz file with `data_bytes` of PCM.
std::string wav_header(std::uint32_t data_bytes);

// One output file being written through an 8192-byte buffer.
class Sink {
 public:
  ~Sink();
  Sink(const Sink&) = delete;
  Sink& operator=(const Sink&) = delete;

  // A Lame handle makes an MP3 file, none a WAV file.
  static Result<std::unique_ptr<Sink>> open(const std::filesystem::path& path,
                                            std::shared_ptr<const speech::Lame> lame);
  Status write(std::string_view pcm);
  // Completes the file (header sizes, or the encoder's last frames) and
  // closes it; the sink is spent whatever the outcome.
  Status finish();

 private:
  Sink() = default;
  Status put(std::string_view bytes);
  Status drain();
  void release();

  int fd_ = -1;
  std::string buffer_;
  std::uint64_t data_bytes_ = 0;
  std::shared_ptr<const speech::Lame> lame_;
  vl_encoder* encoder_ = nullptr;
  std::string out_;
  std::vector<std::int16_t> samples_;
};

struct Session {
  std::vector<std::filesystem::path> files;
  std::unique_ptr<Sink> main;
  std::unique_ptr<Sink> sample;
  std::uint64_t sample_left = 0;
  std::shared_ptr<const speech::Lame> lame;
  std::uint64_t total_samples = 0;
};

// The managed state: the one session, behind its lock.
struct AudiobookState {
  speech::Guarded<std::optional<Session>> session;
};

// Text to 24000 Hz PCM with the natural voice; tests swap in a stand-in voice
// (nullptr puts the natural voice back).
using NaturalSynth = Result<std::string> (*)(AppHandle& app, std::string_view text, std::string_view voice);
void set_natural_synth(NaturalSynth fn);

Status begin(AppHandle& app, bool mp3, const std::optional<std::string>& sample_path, std::uint32_t sample_seconds);
Status open_file(AppHandle& app, const std::string& path);
Status append_pcm(AppHandle& app, std::string_view pcm);
Result<double> add_speech(AppHandle& app, const std::string& text, const std::string& voice);
Status add_silence(AppHandle& app, std::uint32_t ms);
Result<double> finish(AppHandle& app, bool cancel);

}  // namespace vernaco::commands::audiobook
