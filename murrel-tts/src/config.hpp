#pragma once
// The natural voice's shape: one YAML document built into the program, with
// the weights and tokenizer paths written into it before it is read.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tensor/result.hpp"

namespace murrel {

struct FlowConfig {
  std::uint64_t dim = 0;
  std::uint64_t depth = 0;
};

struct FlowLMTransformerConfig {
  std::uint64_t hidden_scale = 0;
  std::uint64_t max_period = 0;
  std::uint64_t d_model = 0;
  std::uint64_t num_heads = 0;
  std::uint64_t num_layers = 0;
};

struct LookupTableConfig {
  std::uint64_t dim = 0;
  std::uint64_t n_bins = 0;
  std::string tokenizer;
  std::string tokenizer_path;
};

struct FlowLMConfig {
  std::string dtype;
  FlowConfig flow;
  FlowLMTransformerConfig transformer;
  LookupTableConfig lookup_table;
  std::optional<std::string> weights_path;
};

struct SEANetConfig {
  std::uint64_t dimension = 0;
  std::uint64_t channels = 0;
  std::uint64_t n_filters = 0;
  std::uint64_t n_residual_layers = 0;
  std::vector<std::uint64_t> ratios;
  std::uint64_t kernel_size = 0;
  std::uint64_t residual_kernel_size = 0;
  std::uint64_t last_kernel_size = 0;
  std::uint64_t dilation_base = 0;
  std::string pad_mode;
  std::uint64_t compress = 0;
};

struct CodecTransformerConfig {
  std::uint64_t d_model = 0;
  std::uint64_t input_dimension = 0;
  std::vector<std::uint64_t> output_dimensions;
  std::uint64_t num_heads = 0;
  std::uint64_t num_layers = 0;
  double layer_scale = 0;
  std::uint64_t context = 0;
  double max_period = 10000.0;
  std::uint64_t dim_feedforward = 0;
};

struct QuantizerConfig {
  std::uint64_t dimension = 0;
  std::uint64_t output_dimension = 0;
};

struct CodecConfig {
  std::string dtype;
  std::uint64_t sample_rate = 0;
  std::uint64_t channels = 0;
  double frame_rate = 0;
  SEANetConfig seanet;
  CodecTransformerConfig transformer;
  QuantizerConfig quantizer;
  std::optional<std::string> weights_path;
};

struct Config {
  FlowLMConfig flow_lm;
  CodecConfig mimi;
  std::optional<std::string> weights_path;
  std::optional<std::string> weights_path_without_voice_cloning;
};

// The built-in document, placeholders "@WEIGHTS@" and "@TOKENIZER@" unfilled.
std::string_view builtin_config_document();

// A path as text: its bytes read as UTF-8 (each invalid sequence becomes
// U+FFFD) with every backslash turned into "/".
std::string path_text(const std::filesystem::path& path);

// The built-in document with the weights path written in first, then the
// tokenizer path.
std::string build_config_text(const std::filesystem::path& weights, const std::filesystem::path& tokenizer);

// Reads one YAML document into the records. Keys name fields exactly;
// unknown keys are skipped at every level.
Result<Config> read_config(std::string_view text);

// Bytes as UTF-8 with every invalid sequence replaced by U+FFFD (one
// replacement per maximal invalid subpart).
std::string utf8_lossy(std::string_view bytes);

}  // namespace murrel
