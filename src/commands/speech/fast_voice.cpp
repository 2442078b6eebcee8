/*
 * Turns cleaned text into 16-bit PCM with one of the listed voices. A request picks the voice and
 * the folder, then takes the shared front end and the opened voice from FastState, creating either
 * on first use. The text then goes to IPA, to symbol ids, through the runner to float samples, and
 * finally to PCM. The front end's lock is released before the voices' lock is taken, so the two
 * are never held together. The voices' lock stays held for the whole reading, so readings run one
 * at a time and unload waits for them.
 */
#include "commands/speech/fast_voice.hpp"

#include <algorithm>

#include "commands/speech/install_dirs.hpp"
#include "commands/speech/pcm.hpp"
#include "commands/speech/text_chars.hpp"
#include "core/fs_util.hpp"
#include "core/processors.hpp"
#include "core/utf8.hpp"

namespace vernaco::commands::fast_voice {

namespace fs = std::filesystem;

// The quoted names are keys in the voice's settings file, so renaming a member must leave them
// alone. The static is built once, on the first call.
const json::RecordDef<Inference>& Inference::record_def() {
  static const json::RecordDef<Inference> def{"Inference",
                                              {json::field("noise_scale", &Inference::noise_scale),
                                               json::field("length_scale", &Inference::length_scale),
                                               json::field("noise_w", &Inference::noise_w)}};
  return def;
}

const json::RecordDef<VoiceConfig>& VoiceConfig::record_def() {
  static const json::RecordDef<VoiceConfig> def{"VoiceConfig",
                                                {json::field("phoneme_id_map", &VoiceConfig::phoneme_id_map),
                                                 json::field("inference", &VoiceConfig::inference)}};
  return def;
}

// Only the dictionary decides. A folder that has it but lacks a voice's files is still chosen, and
// open_voice then reports the gap.
std::optional<fs::path> dir(AppHandle& app) {
  for (const fs::path& d : speech::resource_candidates(app, "fast"))
    if (speech::is_file(d / "cmudict.dict")) return d;
  return std::nullopt;
}

fast_g2p::PhonemeMap phoneme_map(const VoiceConfig& config) {
  fast_g2p::PhonemeMap map;
  for (const auto& [key, ids] : config.phoneme_id_map) {
    if (key.empty() || ids.empty()) continue;
    std::size_t i = 0;
    const char32_t c = next_code_point(key, i);
    // After one character, i must stand at the end of the key. "aɪ" is three bytes and leaves i at
    // 1, so it is skipped.
    if (i != key.size()) continue;
    map[c] = ids.front();
  }
  return map;
}

std::string to_wide(const fs::path& path) {
  const std::string& bytes = path.native();
  std::string out;
  out.reserve(bytes.size() + 1);
  for (std::size_t i = 0; i < bytes.size();) append_utf8(out, next_code_point(bytes, i));
  // The NUL is part of the string, so size() counts it.
  out += '\0';
  return out;
}

namespace {

const VoiceEntry* find_voice(std::string_view id) {
  for (const auto& v : kVoices)
    if (v.id == id) return &v;
  return nullptr;
}

// The lock is held while the dictionary is read and parsed, so two first readings cannot both
// build it. A failed read leaves the slot empty and the next call tries again. The returned
// pointer stays good after the lock is released.
Result<std::shared_ptr<const fast_g2p::Frontend>> frontend(FastState& state, const fs::path& folder) {
  VTRY_ASSIGN(auto slot, state.frontend.lock());
  if (!*slot) {
    auto text = read_file(folder / "cmudict.dict");
    if (!text) return fail("Couldn't read the pronunciation dictionary: " + text.error());
    if (utf8_error_text(*text)) return fail("Couldn't read the pronunciation dictionary: stream did not contain valid UTF-8");
    *slot = std::make_shared<const fast_g2p::Frontend>(*text);
  }
  return *slot;
}

// Files, settings and library are checked before the runner opens the model, because the handle
// has no owner until Voice takes it. Voice also shares the library, which must stay loaded until
// the handle is closed.
Result<std::unique_ptr<Voice>> open_voice(AppHandle& app, const fs::path& folder, const VoiceEntry& entry) {
  const std::string stem(entry.stem);
  const fs::path model = folder / (stem + ".onnx"), settings = folder / (stem + ".onnx.json");
  if (!speech::is_file(model) || !speech::is_file(settings))
    return fail("The fast reading voice is incomplete (missing " + stem + ").");
  auto text = read_file(settings);
  if (!text) return fail("Couldn't read the voice settings: " + text.error());
  if (utf8_error_text(*text)) return fail("Couldn't read the voice settings: stream did not contain valid UTF-8");
  auto config = json::from_text<VoiceConfig>(*text);
  if (!config) return fail("The voice settings are unreadable: " + config.error());
  auto ids = phoneme_map(*config);
  VTRY_ASSIGN(auto vits, speech::load_vits(app));
  // One processor still gives 2 threads, and sixteen give 4.
  const int threads = static_cast<int>(std::clamp(usable_processors(), 2u, 4u));
  const std::string path = to_wide(model);
  vv_voice* handle = vits->open(path.c_str(), threads);
  if (!handle) return fail("Couldn't load the fast reading voice.");
  return std::make_unique<Voice>(std::move(vits), handle, std::move(ids), config->inference);
}

// Runs the voice, giving it more room while it asks for more, a few times
// and never past kMaxSamples.
Result<std::vector<float>> run(const Voice& voice, const std::vector<std::int64_t>& ids) {
  // 661,500 samples are 30 seconds at 22050 Hz, so shorter readings need a single run.
  std::vector<float> buf(661'500, 0.0f);
  const Inference& inf = voice.inference();
  for (int attempt = 0; attempt < 4; ++attempt) {
    const std::int32_t r = voice.vits().run(voice.handle(), ids.data(), static_cast<std::int32_t>(ids.size()),
                                            inf.noise_scale, inf.length_scale, inf.noise_w, 0, buf.data(),
                                            static_cast<std::int32_t>(buf.size()));
    if (r > 0) {
      buf.resize(std::min<std::size_t>(static_cast<std::size_t>(r), buf.size()));
      return buf;
    }
    if (r == 0) break;
    // r is negative: the samples it needs. Less room than now means the
    // runner is confused; more than the cap is refused.
    const std::int64_t need = -static_cast<std::int64_t>(r);
    // The first test makes the buffer grow on every retry. The negation above is done in 64 bits
    // because the smallest 32-bit value has no positive counterpart.
    if (need <= static_cast<std::int64_t>(buf.size()) || need > kMaxSamples) break;
    buf.assign(static_cast<std::size_t>(need), 0.0f);
  }
  return fail("Couldn't read that aloud.");
}

}  // namespace

Result<std::string> synthesize(AppHandle& app, FastState& state, std::string_view text, std::string_view voice_id) {
  const VoiceEntry* entry = find_voice(voice_id);
  if (!entry) return fail("Unknown voice: " + std::string(voice_id));
  auto folder = dir(app);
  if (!folder) return fail("The fast reading voices are missing from this installation of Vernaco.");
  VTRY_ASSIGN(auto front, frontend(state, *folder));

  // Keep this lock to the end: voice below refers into the map, and unload would otherwise destroy
  // it in mid-reading.
  VTRY_ASSIGN(auto voices, state.voices.lock());
  auto it = voices->find(std::string(voice_id));
  if (it == voices->end()) {
    // A voice enters the map only once it has opened, so a failure is not remembered and the next
    // request tries again.
    VTRY_ASSIGN(auto opened, open_voice(app, *folder, *entry));
    it = voices->emplace(std::string(voice_id), std::move(opened)).first;
  }
  const Voice& voice = *it->second;
  const auto ids = fast_g2p::ipa_to_ids(front->to_ipa(text), voice.phoneme_ids());
  // Start and end alone make two ids, so fewer than three means nothing to say: a success with
  // empty PCM.
  if (ids.size() < 3) return std::string();
  // Also keeps the id count within the 32-bit range that run casts it to.
  if (ids.size() > static_cast<std::size_t>(kMaxSamples)) return fail("Couldn't read that aloud.");
  VTRY_ASSIGN(auto samples, run(voice, ids));
  std::string pcm;
  speech::append_pcm16(pcm, samples.data(), samples.size());
  return pcm;
}

// Dropping the map's entries closes their handles, and the next reading opens its voice again. A
// broken lock is passed over quietly, since there is no result to report it in.
void unload(FastState& state) {
  auto voices = state.voices.lock();
  if (!voices) return;
  (*voices)->clear();
}

}  // namespace vernaco::commands::fast_voice
