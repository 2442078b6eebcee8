#pragma once
// The natural voice behind narration: its voice table, the search for its
// installed folder, and synthesis with the model and voice states loaded on
// first use and kept until unloaded.
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/speech/tts_state.hpp"
#include "core/app_handle.hpp"
#include "core/result.hpp"

namespace vernaco::commands::narration {

inline constexpr std::uint32_t kSampleRate = 24000;

struct VoiceEntry {
  std::string_view id, label;
};
inline constexpr std::array<VoiceEntry, 19> kVoices = {{
    {"alder", "Alder"},           {"aspen", "Aspen"},         {"birch", "Birch"},     {"blue_heron", "Blue Heron"},
    {"cedar_wren", "Cedar Wren"}, {"cypress", "Cypress"},     {"elm", "Elm"},         {"hawthorn", "Hawthorn"},
    {"hemlock", "Hemlock"},       {"ironwood", "Ironwood"},   {"larch", "Larch"},     {"linden", "Linden"},
    {"maple", "Maple"},           {"mulberry", "Mulberry"},   {"oak", "Oak"},         {"poplar", "Poplar"},
    {"silver_fox", "Silver Fox"}, {"stone_pine", "Stone Pine"}, {"walnut", "Walnut"},
}};

// The first of the candidate folders that holds "model.safetensors",
// "tokenizer.json" and a folder "voices".
std::optional<std::filesystem::path> model_dir(AppHandle& app);

// The voices of the table whose state file is installed, in table order.
std::vector<VoiceEntry> installed_voices(const std::filesystem::path& folder);

// 24000 Hz PCM of the text (cleaned first); empty when there is nothing to say.
Result<std::string> synthesize_natural(AppHandle& app, std::string_view text, std::string_view voice);

// Test-only: a model loaded after this call says a text the same way each
// time, its noise starting from `seed`. Unset (always, outside tests), every
// reading draws fresh noise.
void set_noise_seed_for_tests(std::optional<std::uint64_t> seed);

}  // namespace vernaco::commands::narration
