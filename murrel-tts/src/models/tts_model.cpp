/*
 * Assembles a text-to-speech model from a configuration, its weights and a tokenizer, then passes
 * generation on to a Voice. load_local makes the configuration from two paths, from_config opens
 * the weights and builds the text conditioner, and from_config_and_vb builds the flow model and
 * codec and fills in the TTSModel. The model and its Voice share the networks through pointers to
 * const.
 */
#include "models/tts_model.hpp"

#include "modules/transformer.hpp"
#include "text/tokenizer.hpp"
#include "weights/model_weights.hpp"

namespace murrel {

Result<TTSModel> TTSModel::load_local(const std::filesystem::path& weights, const std::filesystem::path& tokenizer,
                                      std::size_t lsd_decode_steps, float temperature, float eos_threshold) {
  MTRY_ASSIGN(Config cfg, read_config(build_config_text(weights, tokenizer)));
  // This route sets no noise clamp; a caller who wants one goes through from_config.
  return from_config(std::move(cfg), lsd_decode_steps, temperature, std::nullopt, eos_threshold);
}

Result<TTSModel> TTSModel::from_config(Config cfg, std::size_t lsd_decode_steps, float temperature,
                                       std::optional<float> noise_clamp, float eos_threshold) {
  MTRY_ASSIGN(WeightSource weights, open_model_weights(cfg));
  const auto& table = cfg.flow_lm.lookup_table;
  // Checked before loading, so a tokenizer path that is not local ends the build with an error
  // here.
  MTRY(require_local_path(table.tokenizer_path));
  MTRY_ASSIGN(auto tokenizer, load_tokenizer(table.tokenizer_path));
  MTRY_ASSIGN(LUTConditioner conditioner, LUTConditioner::create(table.n_bins, std::move(tokenizer), table.dim,
                                                                  weights.pp("flow_lm").pp("conditioner")));
  return from_config_and_vb(cfg, lsd_decode_steps, noise_clamp, std::move(conditioner), weights, temperature,
                            eos_threshold);
}

// Every step that can fail comes before the TTSModel is filled in, so a caller gets either a
// complete model or an error.
Result<TTSModel> TTSModel::from_config_and_vb(const Config& cfg, std::size_t lsd_decode_steps,
                                              std::optional<float> noise_clamp, LUTConditioner conditioner,
                                              const WeightSource& weights, float temperature, float eos_threshold) {
  MTRY_ASSIGN(FlowLMModel flow, FlowLMModel::from_config(cfg, weights));
  // Has to happen before the flow model is moved behind a pointer to const below.
  flow.set_noise_clamp(noise_clamp);
  // The two transformers share one configuration but have different state names and weight
  // prefixes, which keeps their entries in a model state apart.
  MTRY_ASSIGN(auto enc, ProjectedTransformer::from_config(cfg.mimi.transformer, "mimi.encoder_transformer",
                                                          weights.pp("mimi").pp("encoder_transformer")));
  MTRY_ASSIGN(auto dec, ProjectedTransformer::from_config(cfg.mimi.transformer, "mimi.decoder_transformer",
                                                          weights.pp("mimi").pp("decoder_transformer")));
  MTRY_ASSIGN(CodecModel codec, CodecModel::from_config(cfg.mimi, std::make_shared<ProjectedTransformer>(std::move(enc)),
                                                        std::make_shared<ProjectedTransformer>(std::move(dec)), weights));
  MTRY_ASSIGN(Tensor speaker, load_speaker_projection(cfg, weights));

  TTSModel m;
  m.flow_lm_ = std::make_shared<const FlowLMModel>(std::move(flow));
  m.mimi_ = std::make_shared<const CodecModel>(std::move(codec));
  m.conditioner_ = std::make_shared<const LUTConditioner>(std::move(conditioner));
  m.speaker_proj_weight_ = std::move(speaker);
  m.lsd_decode_steps_ = lsd_decode_steps;
  m.sample_rate_ = cfg.mimi.sample_rate;
  m.model_dim_ = cfg.flow_lm.transformer.d_model;
  m.latent_dim_ = cfg.mimi.quantizer.dimension;
  m.temperature_ = temperature;
  m.eos_threshold_ = eos_threshold;
  // The seed stays unset, so generation draws fresh noise until set_noise_seed is called.
  GenerationParams params;
  params.temperature = temperature;
  params.eos_threshold = eos_threshold;
  params.lsd_decode_steps = lsd_decode_steps;
  m.voice_ = std::make_shared<const Voice>(m.flow_lm_, m.mimi_, m.conditioner_, params);
  return m;
}

// The Voice is const, so a changed seed means a new one; the networks are shared, not loaded
// again. An AudioStream points to the Voice it came from, so finish such streams before changing
// the seed. Passing no value returns to fresh noise.
void TTSModel::set_noise_seed(std::optional<std::uint64_t> seed) {
  GenerationParams params = voice_->params();
  params.seed = seed;
  voice_ = std::make_shared<const Voice>(flow_lm_, mimi_, conditioner_, params);
}

Result<Tensor> TTSModel::generate(std::string_view text, const ModelState& voice_state,
                                  std::optional<bool> serial) const {
  // The voice state is only read, as each segment works on its own copy, so one state can serve
  // many texts.
  return voice_->generate(text, voice_state, serial);
}

}  // namespace murrel
