#pragma once
#include "commands/book_files.hpp"
#include "core/utf8.hpp"
// Map files of lore entries, stored beside the entries in the book's lore
// folder: the generator map (<entry>.fmgmap), the painted-map document
// (<entry>.tmap) and the painted layers (<entry>.<layer>.png). Their contents
// belong to the interface and are stored byte for byte.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_handle.hpp"
#include "core/result.hpp"
#include "ipc/dispatcher.hpp"

namespace vernaco::commands {

inline constexpr std::string_view kUnknownLayer = "Unknown layer";

Result<std::filesystem::path> map_data_path(AppHandle& app, const BookFolder& folderName, const std::string& entryId);
Result<std::filesystem::path> painted_map_path(AppHandle& app, const BookFolder& folderName,
                                               const std::string& entryId);
// Checks the layer name (ASCII letters and digits only) before anything else.
Result<std::filesystem::path> painted_raster_path(AppHandle& app, const BookFolder& folderName,
                                                  const std::string& entryId, const std::string& layer);

// The UTF-8 text a header value spells as two hex digits per byte.
Result<std::string> hex_text(std::string_view value);

Status write_map_data(AppHandle& app, const BookFolder& folderName, const std::string& entryId,
                      const std::string& mapData);
Result<std::optional<std::string>> read_map_data(AppHandle& app, const BookFolder& folderName,
                                                 const std::string& entryId);
Status write_painted_map(AppHandle& app, const BookFolder& folderName, const std::string& entryId,
                         const std::string& mapData);
Result<std::optional<std::string>> read_painted_map(AppHandle& app, const BookFolder& folderName,
                                                    const std::string& entryId);
// Raw body = the layer picture; headers x-folder, x-entry, x-layer carry
// hex-encoded UTF-8. An empty body removes the layer.
Status write_painted_raster(AppHandle& app, const ipc::RawRequest& request);
// The layer's bytes; no bytes when it was never written.
Result<ipc::Bytes> read_painted_raster(AppHandle& app, const BookFolder& folderName, const std::string& entryId,
                                       const std::string& layer);

}  // namespace vernaco::commands
