#pragma once
// The built-in sample books: each is created once, in a folder of fixed name
// in the library root, through the same writers that store the user's books.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_handle.hpp"
#include "core/json.hpp"
#include "core/result.hpp"

namespace vernaco::commands {

inline constexpr std::string_view kTutorialSampleFolder = "Vernaco Tutorial Sample.tamsuproj";
inline constexpr std::string_view kMapSampleFolder = "Vernaco Map Sample.tamsuproj";
inline constexpr std::string_view kPictureBookSampleFolder = "Vernaco Picture Book Sample.tamsuproj";

// Each creates its sample when absent and replies with the folder name; a
// present sample is left exactly as it is. A folder of the sample's name that
// holds some other book (its manifest not marked as a sample) is never built
// into: the call fails and nothing is written.
Result<std::string> ensure_sample_project(AppHandle& app);
Result<std::string> ensure_map_sample_project(AppHandle& app);
Result<std::string> ensure_children_sample_project(AppHandle& app);

// The editor document of plain paragraphs: one paragraph node holding one
// text node per paragraph, the texts unchanged.
json::Json scene_doc(const std::vector<std::string>& paragraphs);
// Words of all paragraphs (`word_count` of each).
std::uint32_t word_count(const std::vector<std::string>& paragraphs);

// Story-map elements; positions index `cardIds` and must lie inside it.
json::Json freeform_card(const std::vector<std::string>& cardIds, std::size_t position, std::string_view text,
                         std::uint32_t x, std::uint32_t y, std::optional<std::string_view> kind,
                         const std::vector<std::string>& tagIds);
json::Json freeform_link(const std::vector<std::string>& cardIds, std::size_t from, std::size_t to,
                         std::optional<std::string_view> label);

}  // namespace vernaco::commands
