#pragma once
// The book library: listing the book folders of the library root, creating
// a book, and moving book folders into the trash, back, and to a new name.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "commands/book_files.hpp"
#include "commands/manifest.hpp"
#include "core/app_handle.hpp"
#include "core/record.hpp"
#include "core/result.hpp"

namespace vernaco::commands {

namespace fs = std::filesystem;

// Uploaded covers above this size are shrunk by the listing.
inline constexpr std::uintmax_t kCoverShrinkAbove = 300'000;

struct ProjectSummary {
  std::string id;
  std::string folderName;
  std::string title;
  std::string revaro;
  CoverImage coverImage;
  std::string createdAt;
  std::string updatedAt;
  std::string bookType;
  std::optional<std::string> seriesId;
  std::optional<double> coverAspect;
  std::uint32_t wordCount = 0;
  std::optional<std::uint32_t> wordGoal;
  bool archived = false;
  static const json::RecordDef<ProjectSummary>& record_def();
};

// The reply of create_project: [manifest, folder name].
struct CreatedProject {
  BookManifest manifest;
  std::string folderName;
};

// "<name>.tamsuproj" with at least one character before the extension.
bool is_book_folder_name(std::string_view name);

Result<std::vector<ProjectSummary>> list_projects(AppHandle& app);
Result<CreatedProject> create_project(AppHandle& app, const std::string& title, const std::string& subtitle,
                                      const std::string& revaro, const std::string& synopsis,
                                      const std::string& bookType);

Result<std::string> delete_project(AppHandle& app, const BookFolder& folderName);
Result<std::string> restore_project(AppHandle& app, const std::string& trashEntry);
Result<std::string> rename_project_folder(AppHandle& app, const BookFolder& folderName, const std::string& newTitle);

// Removes trash entries whose stamp is more than 30 days before now_ms.
void purge_old_trash(const fs::path& trash, std::int64_t now_ms);

}  // namespace vernaco::commands

namespace vernaco::json {

template <>
struct Codec<commands::CreatedProject> {
  static DStatus decode(Decoder& d, commands::CreatedProject&) {
    return tl::unexpected(d.error("a created project is never read"));
  }
  static void encode(Writer& w, const commands::CreatedProject& v) {
    w.begin_array();
    Codec<commands::BookManifest>::encode(w, v.manifest);
    w.string(v.folderName);
    w.end_array();
  }
};
template <>
struct ShapeOf<commands::CreatedProject> {
  static Json get() { return Json{{"tuple", Json::array({shape_of<commands::BookManifest>(), "string"})}}; }
};

}  // namespace vernaco::json
