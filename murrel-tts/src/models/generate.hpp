#pragma once
// Text to audio: the text is cut into segments; for each, the flow model reads
// the segment's text embeddings once and then produces latent frames until
// the end of speech (or a step limit), in batches of up to 8 that the codec
// decodes. By default decoding runs on a second thread fed over a channel.
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "models/codec.hpp"
#include "models/flow_lm.hpp"
#include "text/conditioner.hpp"

namespace murrel {

inline constexpr std::size_t kFramesPerBatch = 8;

struct GenerationParams {
  float temperature = 0.3f;
  float eos_threshold = -4.0f;
  std::size_t lsd_decode_steps = 1;
  // Unset, every generate call draws fresh noise from its thread's random
  // source, so a text is never said twice the same way. Set only by tests and
  // benchmarks that need the same audio twice: each call's noise then starts
  // from this seed.
  std::optional<std::uint64_t> seed;
};

// Step limit 13 W + 26 over the prepared text's words; frames after the end
// 5 when the text as given has fewer than 5 words, else 3.
struct SegmentLimits {
  std::size_t max_frames = 0, frames_after_eos = 0;
};
SegmentLimits segment_limits(std::string_view prepared, std::string_view given);

// The steps [first, last) of batch k; empty past the step limit.
std::pair<std::size_t, std::size_t> batch_steps(std::size_t k, const SegmentLimits& limits);

// Where speech ends: the first step that signalled it, and done once the
// frames after it are produced. A later signal does not move the end.
struct SpeechEnd {
  std::optional<std::size_t> step;
  bool done = false;
  void observe(std::size_t s, bool signalled, std::size_t frames_after) {
    if (signalled && !step) step = s;
    if (step && s >= *step + frames_after) done = true;
  }
};

class Voice;

// The frames of one segment as a pulled sequence of latent batches
// [1, codec channels, n], 1 ≤ n ≤ 8.
class SegmentFrames {
 public:
  // Nothing when the segment is over; an error ends the caller's use.
  std::optional<Result<Tensor>> next();
  const SegmentLimits& limits() const { return limits_; }
  std::optional<std::size_t> eos_step() const { return end_.step; }

 private:
  friend class Voice;
  SegmentFrames() = default;
  const Voice* voice_ = nullptr;
  std::mt19937_64* rng_ = nullptr;
  std::optional<std::string> error_;  // a failed preparation: the one item
  ModelState state_;
  Tensor previous_, empty_text_, time_embeddings_;
  SegmentLimits limits_;
  SpeechEnd end_;
  std::size_t next_batch_ = 0, batch_count_ = 0;
};

// One segment's audio as a pulled sequence: each latent batch decoded with
// the segment's own codec state from frame offset 0, one chunk
// [1, 1, samples per frame × n] per batch. A decoding error is an item; the
// offset does not move past it.
class SegmentAudio {
 public:
  std::optional<Result<Tensor>> next();
  const SegmentFrames& frames() const { return frames_; }

 private:
  friend class Voice;
  explicit SegmentAudio(SegmentFrames frames, std::shared_ptr<const CodecModel> codec)
      : frames_(std::move(frames)), codec_(std::move(codec)) {}
  SegmentFrames frames_;
  std::shared_ptr<const CodecModel> codec_;
  ModelState codec_state_;
  std::size_t offset_ = 0;
};

// The audio of a whole text: the segments' streams chained in order, each
// created only once the one before is used up. The first error is the last
// item. Owns its noise generator and one copy of the voice state's maps; the
// Voice it came from must outlive it.
class AudioStream {
 public:
  std::optional<Result<Tensor>> next();
  std::size_t segment_count() const { return segments_.size(); }

 private:
  friend class Voice;
  AudioStream() = default;
  const Voice* voice_ = nullptr;
  std::vector<std::string> segments_;
  std::size_t next_segment_ = 0;
  ModelState voice_state_;
  std::unique_ptr<std::mt19937_64> rng_;  // on the heap: the segment frames keep its address
  std::optional<SegmentAudio> current_;
  bool ended_ = false;
};

class Voice {
 public:
  Voice(std::shared_ptr<const FlowLMModel> flow, std::shared_ptr<const CodecModel> codec,
        std::shared_ptr<const LUTConditioner> conditioner, GenerationParams params)
      : flow_(std::move(flow)), codec_(std::move(codec)), conditioner_(std::move(conditioner)), params_(params) {}

  std::vector<std::string> split(std::string_view text) const;
  // Prepares the segment from a copy of `voice_state`; `rng` must outlive it.
  SegmentFrames latent_batches_segment(std::string_view segment, const ModelState& voice_state,
                                       std::mt19937_64& rng) const;

  // The segment's frames decoded as they are pulled, with a codec state of its own.
  SegmentAudio generate_stream_segment(std::string_view segment, const ModelState& state, std::mt19937_64& rng) const;
  // The whole text's audio, pulled chunk by chunk; noise drawn as generate's.
  AudioStream generate_stream(std::string_view text, const ModelState& voice_state) const;

  // Audio [1, samples] at the codec's rate. `serial` chooses the mode; unset,
  // the environment's MT_SERIAL does.
  Result<Tensor> generate(std::string_view text, const ModelState& voice_state,
                          std::optional<bool> serial = std::nullopt) const;

  const GenerationParams& params() const { return params_; }
  const FlowLMModel& flow() const { return *flow_; }
  const CodecModel& codec() const { return *codec_; }

 private:
  friend class SegmentFrames;
  // The noise source of one generate call: from the seed when one is set.
  std::mt19937_64 noise_source() const;
  Result<Tensor> generate_threaded(const std::vector<std::string>& segments, const ModelState& voice_state,
                                   std::mt19937_64& rng) const;

  std::shared_ptr<const FlowLMModel> flow_;
  std::shared_ptr<const CodecModel> codec_;
  std::shared_ptr<const LUTConditioner> conditioner_;
  GenerationParams params_;
};

// MT_SERIAL set to valid UTF-8 (the empty value included).
bool serial_from_environment();

}  // namespace murrel
