/*
 * Turns text into 24000 Hz PCM with a model that is loaded by the first request and then kept in
 * the shared engine slot. A request passes the voice check and the text cleaning first, then takes
 * the slot's lock and holds it through loading, generation and conversion, so natural readings run
 * one at a time. Voice states are read from disk when first asked for and stay as long as the
 * engine does; unloading the slot drops both.
 */
#include "commands/speech/narration.hpp"

#include <mutex>
#include <unordered_map>

#include "commands/speech/install_dirs.hpp"
#include "commands/speech/pcm.hpp"
#include "commands/speech/text_chars.hpp"
#include "core/fs_util.hpp"
#include "models/tts_model.hpp"
#include "models/voice_state.hpp"

namespace vernaco::commands::narration {

namespace fs = std::filesystem;

namespace {

// What the model is loaded with: one flow step per frame, temperature 0.3,
// end of speech above a score of -4.
constexpr std::size_t kDecodeSteps = 1;
constexpr float kTemperature = 0.3f;
constexpr float kEosThreshold = -4.0f;

// The id ends up in a file name, so synthesis goes on only with an id from the table; one holding
// a slash stops here.
bool known_voice(std::string_view id) {
  for (const auto& v : kVoices)
    if (v.id == id) return true;
  return false;
}

fs::path voice_file(const fs::path& folder, std::string_view id) {
  return folder / "voices" / (std::string(id) + ".safetensors");
}

}  // namespace

struct Engine {
  murrel::TTSModel model;
  std::unordered_map<std::string, murrel::ModelState> voice_states;
};

// Defined here, where Engine is complete: the unique_ptr in the slot can't delete a type that is
// only declared, as it is in the header.
EngineSlot::EngineSlot() = default;
EngineSlot::~EngineSlot() = default;
EngineSlot::EngineSlot(EngineSlot&&) noexcept = default;
EngineSlot& EngineSlot::operator=(EngineSlot&&) noexcept = default;
void EngineSlot::unload() { engine.reset(); }

std::optional<fs::path> model_dir(AppHandle& app) {
  for (const auto& dir : speech::resource_candidates(app, "tts"))
    if (speech::is_file(dir / "model.safetensors") && speech::is_file(dir / "tokenizer.json") && is_dir(dir / "voices"))
      return dir;
  return std::nullopt;
}

std::vector<VoiceEntry> installed_voices(const fs::path& folder) {
  std::vector<VoiceEntry> out;
  for (const auto& v : kVoices)
    if (speech::is_file(voice_file(folder, v.id))) out.push_back(v);
  return out;
}

namespace {

std::mutex& seed_mutex() {
  static std::mutex mu;
  return mu;
}
// Hands out a reference, so seed_mutex() must be held for as long as it is used.
std::optional<std::uint64_t>& test_seed() {
  static std::optional<std::uint64_t> seed;
  return seed;
}

}  // namespace

void set_noise_seed_for_tests(std::optional<std::uint64_t> seed) {
  std::lock_guard lock(seed_mutex());
  test_seed() = seed;
}

Result<std::string> synthesize_natural(AppHandle& app, std::string_view text, std::string_view voice) {
  if (!known_voice(voice)) return fail("Unknown voice: " + std::string(voice));
  const std::string cleaned = speech::prepare(text);
  if (!speech::has_words(cleaned)) return std::string();

  // Held from before the engine test, so two first requests can't both load the model.
  VTRY_ASSIGN(auto slot, app.state<tts::TtsState>().engine.lock());
  const auto folder = model_dir(app);
  if (!folder) return fail("The speech voices are missing from this installation of Vernaco.");
  if (!slot->engine) {
    auto model = murrel::TTSModel::load_local(*folder / "model.safetensors", *folder / "tokenizer.json", kDecodeSteps,
                                              kTemperature, kEosThreshold);
    if (!model) return fail("Couldn't load the reading voice: " + model.error());
    {
      std::lock_guard lock(seed_mutex());
      if (test_seed()) model->set_noise_seed(test_seed());
    }
    slot->engine = std::make_unique<Engine>(Engine{std::move(*model), {}});
  }
  Engine& engine = *slot->engine;
  const std::string id(voice);
  auto cached = engine.voice_states.find(id);
  if (cached == engine.voice_states.end()) {
    auto state = murrel::load_voice_state_file(voice_file(*folder, id));
    // A failed load stores nothing, so the next request for this voice reads the file again.
    if (!state) return fail("Couldn't load the voice " + id + ": " + state.error());
    cached = engine.voice_states.emplace(id, std::move(*state)).first;
  }
  auto audio = engine.model.generate(cleaned, cached->second);
  if (!audio) return fail("Couldn't read that aloud: " + audio.error());
  std::string pcm;
  speech::append_pcm16(pcm, audio->data(), audio->numel());
  return pcm;
}

}  // namespace vernaco::commands::narration
