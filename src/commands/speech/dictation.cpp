/*
 * Serves four commands that report on, load, use and unload one shared offline speech recogniser.
 * Loading picks the first candidate folder that holds the three model files, checks their form and
 * only then hands their paths to the library. Transcribing loads on demand, feeds the samples
 * through a stream made for that call and returns the trimmed text. The recogniser sits in
 * DictationState behind a lock held for the whole of a load, a decode or an unload, so these never
 * overlap. Built without the library, status still works, while loading and transcribing fail with
 * a message.
 */
#include "commands/speech/dictation.hpp"

#include <algorithm>
#include <cstring>
#include <exception>
#include <limits>

#include "commands/speech/dictation_files.hpp"
#include "commands/speech/install_dirs.hpp"
#include "core/processors.hpp"
#include "core/utf8.hpp"
#include "ipc/modules.hpp"
#include "ipc/pool.hpp"
#ifdef VERNACO_HAVE_SHERPA
#include "commands/speech/sherpa_c_api.hpp"
#endif

namespace vernaco::commands::dictation {

namespace {

// Shared by the file checks, a failed create call and builds without the library, so a caller sees
// one message for all three.
constexpr std::string_view kLoadFailed = "Couldn't load the speech model: Failed to create recognizer";

#ifdef VERNACO_HAVE_SHERPA
std::string path_text(const std::filesystem::path& p) { return lossy_utf8(p.native(), Lossy::MaximalSubpart); }
#endif

}  // namespace

Loaded& Loaded::operator=(Loaded&& o) noexcept {
  if (this != &o) {
    // The old recogniser moves into a local that is destroyed at the end of this block, or it
    // would leak. Without the self-assignment test above, assigning an object to itself would
    // empty it.
    Loaded gone(std::move(*this));
    recognizer = o.recognizer;
    o.recognizer = nullptr;
  }
  return *this;
}

Loaded::~Loaded() {
#ifdef VERNACO_HAVE_SHERPA
  if (recognizer) SherpaOnnxDestroyOfflineRecognizer(recognizer);
#endif
}

const json::RecordDef<DictationStatus>& DictationStatus::record_def() {
  static const json::RecordDef<DictationStatus> def{"DictationStatus",
                                                    {json::field("available", &DictationStatus::available)}};
  return def;
}

bool is_model_dir(const std::filesystem::path& dir) {
  return speech::is_file(dir / kEncoder) && speech::is_file(dir / kDecoder) && speech::is_file(dir / kTokens);
}

std::optional<std::filesystem::path> model_dir(AppHandle& app) {
  for (const auto& c : speech::resource_candidates(app, "whisper"))
    if (is_model_dir(c)) return c;
  return std::nullopt;
}

int thread_count() {
  return static_cast<int>(std::clamp(usable_processors(), 2u, 8u));
}

Status ensure_loaded(AppHandle& app, DictationState& state) {
  // The lock stays held through the load, so a second caller waits, then finds the recogniser set
  // and returns instead of loading it again.
  VTRY_ASSIGN(auto lock, state.loaded.lock());
  if (*lock) return {};
  const auto dir = model_dir(app);
  if (!dir) return fail("The speech model is missing from this installation of Vernaco.");
#ifdef VERNACO_HAVE_SHERPA
  if (!tokens_file_readable(*dir / kTokens) || !model_file_readable(*dir / kEncoder, true) ||
      !model_file_readable(*dir / kDecoder, false))
    return fail(std::string(kLoadFailed));
  // The config keeps raw pointers into these strings, so they must outlive the create call.
  const std::string encoder = path_text(*dir / kEncoder), decoder = path_text(*dir / kDecoder),
                    tokens = path_text(*dir / kTokens);
  SherpaOnnxOfflineRecognizerConfig config;
  // Fields not set below must read as zero or null, not as whatever was on the stack.
  std::memset(&config, 0, sizeof config);
  config.feat_config.sample_rate = 16000;
  config.feat_config.feature_dim = 512;
  config.model_config.whisper.encoder = encoder.c_str();
  config.model_config.whisper.decoder = decoder.c_str();
  config.model_config.whisper.language = "en";
  config.model_config.whisper.task = "transcribe";
  config.model_config.whisper.tail_paddings = 0;
  config.model_config.tokens = tokens.c_str();
  config.model_config.num_threads = thread_count();
  config.model_config.debug = 0;
  config.model_config.provider = "cpu";
  config.model_config.bpe_vocab = "";
  config.decoding_method = "greedy_search";
  const SherpaOnnxOfflineRecognizer* r = nullptr;
  // A model file the runtime cannot read makes the library throw; that is
  // a failed load like any other, never a crash.
  try {
    r = SherpaOnnxCreateOfflineRecognizer(&config);
  } catch (...) {
    r = nullptr;
  }
  if (!r) return fail(std::string(kLoadFailed));
  *lock = Loaded(r);
  return {};
#else
  return fail(std::string(kLoadFailed));
#endif
}

Result<std::string> transcribe(AppHandle& app, DictationState& state, const std::vector<float>& samples) {
  VTRY(ensure_loaded(app, state));
  VTRY_ASSIGN(auto lock, state.loaded.lock());
  // ensure_loaded gave up its lock on return, so an unload may have slipped in between.
  if (!*lock) return fail("Speech model not loaded");
#ifdef VERNACO_HAVE_SHERPA
  if (samples.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
    return fail("The recording is too long to recognise.");
  const auto* rec = (*lock)->recognizer;
  const SherpaOnnxOfflineStream* stream = SherpaOnnxCreateOfflineStream(rec);
  if (!stream) return fail("Speech model not loaded");
  SherpaOnnxAcceptWaveformOffline(stream, 16000, samples.data(), static_cast<std::int32_t>(samples.size()));
  SherpaOnnxDecodeOfflineStream(rec, stream);
  std::string text;
  if (const auto* result = SherpaOnnxGetOfflineStreamResult(stream)) {
    // The text is copied before the result that owns it is destroyed. A missing result or text
    // leaves an empty string, which is returned as success.
    if (result->text) text = lossy_utf8(result->text, Lossy::MaximalSubpart);
    SherpaOnnxDestroyOfflineRecognizerResult(result);
  }
  SherpaOnnxDestroyOfflineStream(stream);
  return trim_ascii(text);
#else
  (void)samples;
  return fail("Speech model not loaded");
#endif
}

namespace {

// Looks for the files without opening them, so a model reported as available can still fail to
// load.
Result<DictationStatus> dictation_status(AppHandle& app) { return DictationStatus{model_dir(app).has_value()}; }

Status dictation_load(AppHandle& app, DictationState& state) {
  return ipc::run_blocking([&]() -> Status {
    // An exception becomes an ordinary failure here, so the command still answers with a message.
    try {
      return ensure_loaded(app, state);
    } catch (const std::exception& e) {
      return fail(std::string("task failed: ") + e.what());
    }
  });
}

Result<std::string> dictation_transcribe(AppHandle& app, DictationState& state, std::vector<float> samples) {
  return ipc::run_blocking([&]() -> Result<std::string> {
    try {
      return transcribe(app, state, samples);
    } catch (const std::exception& e) {
      return fail(std::string("task failed: ") + e.what());
    }
  });
}

Status dictation_unload(DictationState& state) {
  VTRY_ASSIGN(auto lock, state.loaded.lock());
  // Destroys the recogniser under the lock, so a running transcription finishes first. With
  // nothing loaded this has no effect, and the next transcription loads the model again.
  lock->reset();
  return {};
}

const ipc::ModuleRegistrar dictation_registrar([](std::vector<ipc::Command>& t) {
  using namespace vernaco::ipc;
  // In each entry the trailing App, State and Arg items must match the handler's parameters in
  // order and number.
  t.push_back(command("dictation_status", Mode::Blocking, &dictation_status, App{}));
  t.push_back(command("dictation_load", Mode::Async, &dictation_load, App{}, State<DictationState>{}));
  t.push_back(command("dictation_transcribe", Mode::Async, &dictation_transcribe, App{}, State<DictationState>{},
                      Arg<std::vector<float>>("samples")));
  t.push_back(command("dictation_unload", Mode::Blocking, &dictation_unload, State<DictationState>{}));
}, [](AppHandle& app) { app.manage(std::make_shared<DictationState>()); });

}  // namespace

}  // namespace vernaco::commands::dictation
