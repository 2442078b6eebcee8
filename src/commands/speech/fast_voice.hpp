#pragma once
// The fast engine: VITS voices run by vernaco_vits, spoken from the
// program's own pronunciation front end at 22050 Hz.
#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "commands/speech/engine_libs.hpp"
#include "commands/speech/fast_g2p.hpp"
#include "commands/speech/guarded.hpp"
#include "core/app_handle.hpp"
#include "core/record.hpp"

namespace vernaco::commands::fast_voice {

inline constexpr std::uint32_t kSampleRate = 22050;

struct VoiceEntry {
  std::string_view id, label, stem;
};
inline constexpr std::array<VoiceEntry, 2> kVoices = {{
    {"lark", "Lark", "en_US-lark-medium"},
    {"finch", "Finch", "en_US-finch-medium"},
}};

// The three scales of a voice's settings file.
struct Inference {
  float noise_scale = 0;
  float length_scale = 0;
  float noise_w = 0;
  static const json::RecordDef<Inference>& record_def();
};

// A voice's settings file, stem + ".onnx.json"; other keys are ignored.
struct VoiceConfig {
  std::map<std::string, std::vector<std::int64_t>> phoneme_id_map;
  Inference inference;
  static const json::RecordDef<VoiceConfig>& record_def();
};

// One opened voice; closes its runner handle when released.
class Voice {
 public:
  Voice(std::shared_ptr<const speech::Vits> vits, vv_voice* handle, fast_g2p::PhonemeMap ids, Inference inference)
      : vits_(std::move(vits)), handle_(handle), ids_(std::move(ids)), inference_(inference) {}
  ~Voice() { vits_->close(handle_); }
  Voice(const Voice&) = delete;
  Voice& operator=(const Voice&) = delete;

  const speech::Vits& vits() const { return *vits_; }
  vv_voice* handle() const { return handle_; }
  const fast_g2p::PhonemeMap& phoneme_ids() const { return ids_; }
  const Inference& inference() const { return inference_; }

 private:
  std::shared_ptr<const speech::Vits> vits_;
  vv_voice* handle_;
  fast_g2p::PhonemeMap ids_;
  Inference inference_;
};

struct FastState {
  // Built from cmudict.dict on the first synthesis, kept for the process.
  speech::Guarded<std::shared_ptr<const fast_g2p::Frontend>> frontend;
  speech::Guarded<std::unordered_map<std::string, std::unique_ptr<Voice>>> voices;
};

// The fast voices folder: the first candidate holding "cmudict.dict".
std::optional<std::filesystem::path> dir(AppHandle& app);

// The voice's single-character keys, each with its first id.
fast_g2p::PhonemeMap phoneme_map(const VoiceConfig& config);

// The most samples one reading may ask for (10 minutes), so a runner that
// keeps asking for more room cannot exhaust memory.
inline constexpr std::int32_t kMaxSamples = 10 * 60 * static_cast<std::int32_t>(kSampleRate);

// Text already cleaned by the narration layer to 16-bit PCM.
Result<std::string> synthesize(AppHandle& app, FastState& state, std::string_view text, std::string_view voice_id);

// Closes every opened voice; the front end stays.
void unload(FastState& state);

// The path as the runner takes it: UTF-8 (invalid sequences replaced) and a
// closing NUL.
std::string to_wide(const std::filesystem::path& path);

}  // namespace vernaco::commands::fast_voice
