#pragma once
// Pictures of a book: the cover (re-encoded to fit 900 x 900), lore, research
// and character pictures and portraits (following the book's series links),
// manuscript pictures and lore snapshots, read back as data URLs; and the
// cover designer's two project documents.
//
// Every id, extension and book-relative path goes through the shared name
// checks before it becomes part of a path.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/book_files.hpp"
#include "core/app_handle.hpp"
#include "core/result.hpp"

namespace vernaco::commands::images {

using ByteList = std::vector<std::uint8_t>;

inline constexpr std::string_view kInvalidExtension = "Invalid picture extension";
inline constexpr std::string_view kInvalidFilePath = "Invalid file path";

// The extension of a stored picture: leading dots cut, lower-cased; it must
// then be one short ASCII letter/digit token (and never "json", which would
// pass for a record file).
Result<std::string> picture_extension(std::string_view extension);

// Stores the cover as "cover.jpg" through optimize_cover_bytes (a JPEG that
// fits 900 x 900, or the bytes as received), then removes older covers.
Result<std::string> import_cover_bytes(AppHandle& app, const BookFolder& folderName, const std::string& extension,
                                       const ByteList& bytes);
Result<std::string> import_lore_image_bytes(AppHandle& app, const BookFolder& folderName,
                                            const std::string& entryId, const std::string& extension,
                                            const ByteList& bytes);
// A picture of a research entry, beside the entries in the research kind
// folder (the series store's when research is shared): "research/" + entry id
// + "-" + a new UUID + "." + extension.
Result<std::string> import_research_image_bytes(AppHandle& app, const BookFolder& folderName,
                                                const std::string& entryId, const std::string& extension,
                                                const ByteList& bytes);
Result<std::string> import_character_image_bytes(AppHandle& app, const BookFolder& folderName,
                                                 const std::string& characterId, const std::string& extension,
                                                 const ByteList& bytes);
Result<std::string> import_character_portrait_bytes(AppHandle& app, const BookFolder& folderName,
                                                    const std::string& characterId, const std::string& extension,
                                                    const ByteList& bytes);
Result<std::string> import_manuscript_image_bytes(AppHandle& app, const BookFolder& folderName,
                                                  const std::string& extension, const ByteList& bytes);
Result<std::string> write_lore_snapshot(AppHandle& app, const BookFolder& folderName, const std::string& entryId,
                                        const ByteList& bytes);
// "data:<type>;base64,<bytes>" of a book-relative picture path.
Result<std::string> read_project_image(AppHandle& app, const BookFolder& folderName, const std::string& fileName);

// library root / folderName / "cover" / kind + ".tcc"; kind is "paperback"
// or "ebook".
Result<std::filesystem::path> cover_project_path(AppHandle& app, const BookFolder& folderName, std::string_view kind);
Status write_cover_project(AppHandle& app, const BookFolder& folderName, const std::string& kind,
                           const std::string& json);
Result<std::optional<std::string>> read_cover_project(AppHandle& app, const BookFolder& folderName,
                                                      const std::string& kind);

}  // namespace vernaco::commands::images
