#pragma once
// Narration: which engines and voices are installed, text to PCM, and
// unloading. The fast engine lives in fast_voice, the natural one in
// narration.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "commands/speech/tts_state.hpp"
#include "core/app_handle.hpp"
#include "core/record.hpp"

namespace vernaco::commands::tts {

struct VoiceInfo {
  std::string id;
  std::string label;
  static const json::RecordDef<VoiceInfo>& record_def();
};

struct EngineInfo {
  std::string id;
  std::string label;
  std::uint32_t sampleRate = 0;
  std::vector<VoiceInfo> voices;
  static const json::RecordDef<EngineInfo>& record_def();
};

struct TtsStatus {
  bool available = false;
  std::vector<EngineInfo> engines;
  static const json::RecordDef<TtsStatus>& record_def();
};

TtsStatus tts_status(AppHandle& app);
Result<std::string> synthesize_fast(AppHandle& app, std::string_view text, std::string_view voice);

}  // namespace vernaco::commands::tts
