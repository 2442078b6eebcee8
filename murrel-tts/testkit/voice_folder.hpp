#pragma once
// An installed natural voice made of random numbers, for tests that run the
// whole program: the weights of the built-in configuration, a unigram
// tokenizer of the right size and voice files of a few cached positions.
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "tensor/result.hpp"

namespace murrel::testkit {

// A unigram `tokenizer.json` of exactly `size` pieces: the unknown piece,
// "▁", the printable ASCII characters and fillers.
std::string unigram_tokenizer_json(std::size_t size);

// model.safetensors (F16), tokenizer.json and voices/<id>.safetensors in
// `folder`. The end-of-speech score is held at `eos_bias`: 10 ends every
// segment at its first step, so each clip lasts six frames (0.48 s).
Status write_voice_folder(const std::filesystem::path& folder, const std::vector<std::string>& voices,
                          float eos_bias = 10.0f, std::uint64_t seed = 5);

}  // namespace murrel::testkit
