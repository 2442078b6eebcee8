/*
 * Writes a voice folder that needs no download: random F16 weights for the full configuration, a
 * generated tokenizer and one cache file per voice id. The tokenizer takes its size from the
 * lookup table in the same configuration, and the cache files take their head count and width from
 * it, so the three fit together. Work stops at the first failure and leaves the files already
 * written.
 */
#include "voice_folder.hpp"

#include <algorithm>
#include <fstream>

#include "random_weights.hpp"

namespace murrel::testkit {

namespace fs = std::filesystem;

std::string unigram_tokenizer_json(std::size_t size) {
  std::string vocab = R"(["<unk>",0.0],["\u2581",-1.0])";
  std::size_t n = 2;
  // Characters 33 to 126 give 94 pieces, so fillers start at size 97. The size must be at least 2
  // for the two fixed pieces.
  for (char c = 33; c < 127 && n < size; ++c, ++n) {
    std::string piece(1, c);
    // The JSON is put together by hand, so these two characters need a backslash.
    if (c == '"' || c == '\\') piece = "\\" + piece;
    vocab += ",[\"" + piece + "\",-2.0]";
  }
  for (; n < size; ++n) vocab += ",[\"filler" + std::to_string(n) + "\",-9.0]";
  return R"({"normalizer":null,"pre_tokenizer":{"type":"Metaspace","replacement":"\u2581","prepend_scheme":"always","split":false},)"
         R"("post_processor":null,"added_tokens":[],"model":{"type":"Unigram","unk_id":0,"byte_fallback":false,"vocab":[)" +
         vocab + "]}}";
}

Status write_voice_folder(const fs::path& folder, const std::vector<std::string>& voices, float eos_bias,
                          std::uint64_t seed) {
  std::error_code ec;
  fs::create_directories(folder / "voices", ec);
  if (ec) return fail("cannot make " + (folder / "voices").string() + ": " + ec.message());
  const Config cfg = full_config();
  {
    auto tensors = random_tensors(model_tensor_shapes(cfg), seed);
    for (auto& t : tensors) {
      // With zero weights the score is the bias alone, whatever the network computes before it.
      if (t.name == "flow_lm.out_eos.weight") std::fill(t.values.begin(), t.values.end(), 0.0f);
      if (t.name == "flow_lm.out_eos.bias") t.values = {eos_bias};
    }
    MTRY(write_safetensors(folder / "model.safetensors", tensors, StoreType::F16));
  }
  {
    std::ofstream out(folder / "tokenizer.json", std::ios::binary | std::ios::trunc);
    out << unigram_tokenizer_json(cfg.flow_lm.lookup_table.n_bins);
    if (!out.flush()) return fail("cannot write " + (folder / "tokenizer.json").string());
  }
  const std::size_t heads = cfg.flow_lm.transformer.num_heads, width = cfg.flow_lm.transformer.d_model / heads;
  std::vector<NamedTensor> voice;
  // One cache per layer, holding four positions. The value count leaves out the dimension of 1,
  // but must equal the product of the shape.
  for (std::size_t i = 0; i < cfg.flow_lm.transformer.num_layers; ++i)
    voice.push_back({"transformer.layers." + std::to_string(i) + ".self_attn/cache", {2, 1, 4, heads, width},
                     std::vector<float>(2 * 4 * heads * width, 0.1f)});
  for (const auto& id : voices) MTRY(write_safetensors(folder / "voices" / (id + ".safetensors"), voice, StoreType::F32));
  return {};
}

}  // namespace murrel::testkit
