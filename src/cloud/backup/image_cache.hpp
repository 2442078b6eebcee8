#pragma once
// The bytes a cloud backup stores for a file: large PNG pictures replaced by
// a lossless re-compression when that is strictly smaller, every other file
// as it lies on disk. Outcomes are cached per picture content in the
// per-user folder "cloud-optimized" and pruned after 90 days.
#include <chrono>
#include <filesystem>
#include <string>

#include "cloud/api.hpp"
#include "core/app_handle.hpp"

namespace vernaco::cloud::backup {

namespace fs = std::filesystem;

inline constexpr std::size_t kMinCandidateBytes = 20'000;
inline constexpr std::chrono::seconds kCacheAge{7'776'000};

api::CloudResult<fs::path> optimize_cache_dir(AppHandle& app);
// Never fails: any trouble gives back the content unchanged.
std::string prepare_bytes(const fs::path& cache_dir, std::string content);
void prune_optimize_cache(const fs::path& cache_dir);

}  // namespace vernaco::cloud::backup
