#pragma once
// Dictation: 16 kHz speech to text with the offline speech recogniser
// (sherpa-onnx, linked), loaded once on demand from an installed Whisper
// model folder and kept until unloaded.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "commands/speech/guarded.hpp"
#include "core/app_handle.hpp"
#include "core/record.hpp"

struct SherpaOnnxOfflineRecognizer;

namespace vernaco::commands::dictation {

inline constexpr const char* kEncoder = "base.en-encoder.int8.onnx";
inline constexpr const char* kDecoder = "base.en-decoder.int8.onnx";
inline constexpr const char* kTokens = "base.en-tokens.txt";

struct Loaded {
  const SherpaOnnxOfflineRecognizer* recognizer = nullptr;
  Loaded() = default;
  explicit Loaded(const SherpaOnnxOfflineRecognizer* r) : recognizer(r) {}
  Loaded(Loaded&& o) noexcept : recognizer(o.recognizer) { o.recognizer = nullptr; }
  Loaded& operator=(Loaded&& o) noexcept;
  ~Loaded();
};

// The managed state: the loaded recogniser, if any, behind its lock.
struct DictationState {
  speech::Guarded<std::optional<Loaded>> loaded;
};

struct DictationStatus {
  bool available = false;
  static const json::RecordDef<DictationStatus>& record_def();
};

bool is_model_dir(const std::filesystem::path& dir);
std::optional<std::filesystem::path> model_dir(AppHandle& app);
// 2 to 8: the processors the system reports.
int thread_count();

Status ensure_loaded(AppHandle& app, DictationState& state);
Result<std::string> transcribe(AppHandle& app, DictationState& state, const std::vector<float>& samples);

}  // namespace vernaco::commands::dictation
