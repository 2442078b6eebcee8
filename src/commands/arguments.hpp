/*
 * Declares the card, the row that moves it and the operations on a book's argument board. The
 * operations take the book's folder and work on its card files, so a caller passes no open board
 * around. A full card goes through write_argument, while a change of place needs just the small
 * update row.
 */
#pragma once
// The argument board of a non-fiction book: one card file per argument in the
// book's "arguments" folder, kept the same way as the beat board.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/book_files.hpp"
#include "core/app_handle.hpp"
#include "core/record.hpp"
#include "core/result.hpp"

namespace vernaco::commands {

struct ArgumentCard {
  std::uint32_t schemaVersion = 0;
  std::string id;
  std::string title;
  std::string claim;
  std::string evidence;
  std::string counterpoints;
  std::string sourcesInvolved;
  std::string chapters;
  std::vector<std::string> tags;
  // Empty when the card is in no column.
  std::optional<std::string> columnId;
  std::int32_t boardOrder = 0;
  std::string createdAt;
  std::string updatedAt;
  static const json::RecordDef<ArgumentCard>& record_def();
};

// Moves one card. columnId has to be sent even when just the position changes, because an empty
// one takes the card out of its column.
struct ArgumentOrderUpdate {
  std::string id;
  std::optional<std::string> columnId;
  std::int32_t boardOrder = 0;
  static const json::RecordDef<ArgumentOrderUpdate>& record_def();
};

Result<std::filesystem::path> arguments_dir(AppHandle& app, const BookFolder& folderName);
Result<std::vector<ArgumentCard>> list_arguments(AppHandle& app, const BookFolder& folderName);
Status write_argument(AppHandle& app, const BookFolder& folderName, ArgumentCard card);
Status delete_argument(AppHandle& app, const BookFolder& folderName, const std::string& argumentId);
Status reorder_arguments(AppHandle& app, const BookFolder& folderName,
                         const std::vector<ArgumentOrderUpdate>& updates);

}  // namespace vernaco::commands
