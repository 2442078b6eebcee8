#pragma once
// The natural voice as one object, built from a weights file and a tokenizer
// file over the built-in configuration. Every part is shared by copies, so
// copying a model never copies weights, and the model keeps no streaming
// state: one loaded model serves any number of voices.
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "config.hpp"
#include "models/codec.hpp"
#include "models/flow_lm.hpp"
#include "models/generate.hpp"
#include "text/conditioner.hpp"

namespace murrel {

class TTSModel {
 public:
  static Result<TTSModel> load_local(const std::filesystem::path& weights, const std::filesystem::path& tokenizer,
                                     std::size_t lsd_decode_steps, float temperature, float eos_threshold);
  static Result<TTSModel> from_config(Config cfg, std::size_t lsd_decode_steps, float temperature,
                                      std::optional<float> noise_clamp, float eos_threshold);
  static Result<TTSModel> from_config_and_vb(const Config& cfg, std::size_t lsd_decode_steps,
                                             std::optional<float> noise_clamp, LUTConditioner conditioner,
                                             const WeightSource& weights, float temperature, float eos_threshold);

  // Audio [1, samples] at `sample_rate()`; the voice state is only read.
  Result<Tensor> generate(std::string_view text, const ModelState& voice_state,
                          std::optional<bool> serial = std::nullopt) const;
  const Voice& voice() const { return *voice_; }
  // For tests and benchmarks that need the same audio twice: every later
  // generate call starts its noise from `seed` (unset: fresh noise).
  void set_noise_seed(std::optional<std::uint64_t> seed);

  const FlowLMModel& flow_lm() const { return *flow_lm_; }
  const CodecModel& mimi() const { return *mimi_; }
  const LUTConditioner& conditioner() const { return *conditioner_; }
  const Tensor& speaker_proj_weight() const { return speaker_proj_weight_; }
  std::size_t lsd_decode_steps() const { return lsd_decode_steps_; }
  std::uint64_t sample_rate() const { return sample_rate_; }
  std::size_t model_dim() const { return model_dim_; }
  std::size_t latent_dim() const { return latent_dim_; }
  float temperature() const { return temperature_; }
  float eos_threshold() const { return eos_threshold_; }
  std::optional<float> noise_clamp() const { return flow_lm_->noise_clamp(); }

 private:
  TTSModel() = default;
  std::shared_ptr<const FlowLMModel> flow_lm_;
  std::shared_ptr<const CodecModel> mimi_;
  std::shared_ptr<const LUTConditioner> conditioner_;
  std::shared_ptr<const Voice> voice_;
  Tensor speaker_proj_weight_;
  std::size_t lsd_decode_steps_ = 1, model_dim_ = 0, latent_dim_ = 0;
  std::uint64_t sample_rate_ = 0;
  float temperature_ = 0.3f, eos_threshold_ = -4.0f;
};

}  // namespace murrel
