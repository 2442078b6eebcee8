// Installs a natural voice for the window tests into <folder>: full-size random weights (the
// program's built-in configuration only loads those) whose end-of-speech score is held high,
// so every text ends at its first step and says a few frames; a tokenizer of the right size;
// and the state of one voice, "oak". No trained values anywhere.
//
//   vernaco-test-voice <folder>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "random_weights.hpp"

namespace fs = std::filesystem;
namespace tk = murrel::testkit;

namespace {

// A unigram definition of exactly `size` pieces: the unknown piece, "▁", the printable ASCII
// characters and fillers.
std::string tokenizer_json(std::size_t size) {
  std::string vocab = R"(["<unk>",0.0],["\u2581",-1.0])";
  std::size_t n = 2;
  for (char c = 33; c < 127 && n < size; ++c, ++n) {
    std::string piece(1, c);
    if (c == '"' || c == '\\') piece = "\\" + piece;
    vocab += ",[\"" + piece + "\",-2.0]";
  }
  for (; n < size; ++n) vocab += ",[\"filler" + std::to_string(n) + "\",-9.0]";
  return R"({"normalizer":null,"pre_tokenizer":{"type":"Metaspace","replacement":"\u2581","prepend_scheme":"always","split":false},)"
         R"("post_processor":null,"added_tokens":[],"model":{"type":"Unigram","unk_id":0,"byte_fallback":false,"vocab":[)" +
         vocab + "]}}";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: vernaco-test-voice <folder>\n", stderr);
    return 2;
  }
  const fs::path dir = argv[1];
  std::error_code ec;
  fs::create_directories(dir / "voices", ec);
  if (ec) {
    std::fprintf(stderr, "can't make %s: %s\n", dir.c_str(), ec.message().c_str());
    return 1;
  }
  const murrel::Config cfg = tk::full_config();
  {
    auto tensors = tk::random_tensors(tk::model_tensor_shapes(cfg), 5);
    for (auto& t : tensors) {
      if (t.name == "flow_lm.out_eos.weight") std::fill(t.values.begin(), t.values.end(), 0.0f);
      if (t.name == "flow_lm.out_eos.bias") t.values = {10.0f};
    }
    if (auto st = tk::write_safetensors(dir / "model.safetensors", tensors, tk::StoreType::F16); !st) {
      std::fprintf(stderr, "weights: %s\n", st.error().c_str());
      return 1;
    }
  }
  std::ofstream(dir / "tokenizer.json", std::ios::binary) << tokenizer_json(cfg.flow_lm.lookup_table.n_bins);
  const std::size_t heads = cfg.flow_lm.transformer.num_heads, width = cfg.flow_lm.transformer.d_model / heads;
  std::vector<tk::NamedTensor> voice;
  for (std::size_t i = 0; i < cfg.flow_lm.transformer.num_layers; ++i)
    voice.push_back({"transformer.layers." + std::to_string(i) + ".self_attn/cache", {2, 1, 4, heads, width},
                     std::vector<float>(2 * 4 * heads * width, 0.1f)});
  if (auto st = tk::write_safetensors(dir / "voices" / "oak.safetensors", voice, tk::StoreType::F32); !st) {
    std::fprintf(stderr, "voice: %s\n", st.error().c_str());
    return 1;
  }
  return 0;
}
