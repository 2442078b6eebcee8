#pragma once
// The book's side documents (matter, notes, comments, audiobook cast): texts
// that belong to the interface, stored byte for byte in the book folder.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "commands/book_files.hpp"
#include "core/app_handle.hpp"
#include "core/result.hpp"

namespace vernaco::commands {


// The document's text, or none when its path has no status (never written,
// no such book). Bytes that are not UTF-8 fail with
// "stream did not contain valid UTF-8".
Result<std::optional<std::string>> read_book_document(AppHandle& app, const BookFolder& folderName,
                                                      std::string_view fileName);
// Replaces the document atomically; the book folder must exist.
Status write_book_document(AppHandle& app, const BookFolder& folderName, std::string_view fileName,
                           std::string_view text);

// Reads a file as UTF-8 text with the message above for other bytes.
Result<std::string> read_utf8_file(const std::filesystem::path& path);

}  // namespace vernaco::commands
