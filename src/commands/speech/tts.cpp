/*
 * Puts the two narration voices behind one set of commands. The status is worked out afresh from
 * the installed files at each call, while synthesis picks an engine, runs through the blocking
 * pool and returns its PCM as raw bytes. Both engines keep their state in the one TtsState
 * registered with the commands; after an unload the natural voice loads again when next asked for.
 */
#include "commands/speech/tts.hpp"

#include <exception>

#include "commands/speech/install_dirs.hpp"
#include "commands/speech/narration.hpp"
#include "commands/speech/text_chars.hpp"
#include "ipc/modules.hpp"
#include "ipc/pool.hpp"

namespace vernaco::commands::tts {

// Built on first use inside the function, so it doesn't depend on the order in which static
// objects of different sources are set up.
const json::RecordDef<VoiceInfo>& VoiceInfo::record_def() {
  static const json::RecordDef<VoiceInfo> def{"VoiceInfo", {json::field("id", &VoiceInfo::id), json::field("label", &VoiceInfo::label)}};
  return def;
}

const json::RecordDef<EngineInfo>& EngineInfo::record_def() {
  static const json::RecordDef<EngineInfo> def{"EngineInfo",
                                               {json::field("id", &EngineInfo::id), json::field("label", &EngineInfo::label),
                                                json::field("sampleRate", &EngineInfo::sampleRate),
                                                json::field("voices", &EngineInfo::voices)}};
  return def;
}

const json::RecordDef<TtsStatus>& TtsStatus::record_def() {
  static const json::RecordDef<TtsStatus> def{
      "TtsStatus", {json::field("available", &TtsStatus::available), json::field("engines", &TtsStatus::engines)}};
  return def;
}

TtsStatus tts_status(AppHandle& app) {
  TtsStatus status;
  if (auto folder = fast_voice::dir(app)) {
    EngineInfo fast{"fast", "Fast", fast_voice::kSampleRate, {}};
    for (const auto& v : fast_voice::kVoices) {
      const std::string stem(v.stem);
      // A voice needs both its model and the JSON beside it; with only one of the two it isn't
      // listed.
      if (speech::is_file(*folder / (stem + ".onnx")) && speech::is_file(*folder / (stem + ".onnx.json")))
        fast.voices.push_back({std::string(v.id), std::string(v.label)});
    }
    // An engine without a voice is left out, so available being true means there is a voice to
    // choose.
    if (!fast.voices.empty()) status.engines.push_back(std::move(fast));
  }
  if (auto folder = narration::model_dir(app)) {
    EngineInfo natural{"natural", "Natural sounding", narration::kSampleRate, {}};
    for (const auto& v : narration::installed_voices(*folder)) natural.voices.push_back({std::string(v.id), std::string(v.label)});
    if (!natural.voices.empty()) status.engines.push_back(std::move(natural));
  }
  status.available = !status.engines.empty();
  return status;
}

Result<std::string> synthesize_fast(AppHandle& app, std::string_view text, std::string_view voice) {
  const std::string cleaned = speech::prepare(text);
  // Text with nothing to say, such as "...", succeeds with no bytes before the voice is even
  // looked at.
  if (!speech::has_words(cleaned)) return std::string();
  return fast_voice::synthesize(app, app.state<TtsState>().fast, cleaned, voice);
}

namespace {

Result<ipc::Bytes> tts_synthesize(AppHandle& app, std::string text, std::string voice, std::optional<std::string> engine) {
  // Only the exact id "fast" picks the fast engine; a missing engine or another id gives the
  // natural one.
  const bool fast = engine && *engine == "fast";
  return ipc::run_blocking([&]() -> Result<ipc::Bytes> {
    // Nothing thrown inside may leave the command: the failure is the reply.
    try {
      VTRY_ASSIGN(auto pcm, fast ? synthesize_fast(app, text, voice) : narration::synthesize_natural(app, text, voice));
      return ipc::Bytes{std::move(pcm)};
    } catch (const std::exception& e) {
      return fail(std::string("task failed: ") + e.what());
    }
  });
}

Result<TtsStatus> tts_status_command(AppHandle& app) { return tts_status(app); }

Status tts_unload(TtsState& state) {
  {
    // Waits for a natural reading in progress, which holds this lock; the braces release it before
    // the fast voice is unloaded.
    VTRY_ASSIGN(auto slot, state.engine.lock());
    slot->unload();
  }
  fast_voice::unload(state.fast);
  return {};
}

const ipc::ModuleRegistrar tts_registrar([](std::vector<ipc::Command>& t) {
  using namespace vernaco::ipc;
  t.push_back(command("tts_status", Mode::Blocking, &tts_status_command, App{}));
  t.push_back(command("tts_synthesize", Mode::Async, &tts_synthesize, App{}, Arg<std::string>("text"),
                      Arg<std::string>("voice"), Arg<std::optional<std::string>>("engine")));
  t.push_back(command("tts_unload", Mode::Blocking, &tts_unload, State<TtsState>{}));
}, [](AppHandle& app) { app.manage(std::make_shared<TtsState>()); });

}  // namespace

}  // namespace vernaco::commands::tts
