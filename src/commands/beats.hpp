#pragma once
// The beat board of a book: one card file per beat in the book's "beats"
// folder. Card positions live only in the cards; there is no order file.
// The argument board (arguments.hpp) works the same way, through the board
// helpers below.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/book_files.hpp"
#include "commands/record_store.hpp"
#include "core/app_handle.hpp"
#include "core/fs_util.hpp"
#include "core/ids.hpp"
#include "core/record.hpp"
#include "core/result.hpp"

namespace vernaco::commands {

struct BeatCard {
  std::uint32_t schemaVersion = 0;
  std::string id;
  std::string title;
  std::string summary;
  std::string goal;
  std::string conflict;
  std::string outcome;
  std::string charactersInvolved;
  std::string loreInvolved;
  std::string chapters;
  std::optional<std::string> chapterId;
  std::vector<std::string> tags;
  std::optional<std::string> columnId;
  std::int32_t boardOrder = 0;
  std::int32_t timelineOrder = 0;
  std::string createdAt;
  std::string updatedAt;
  static const json::RecordDef<BeatCard>& record_def();
};

// One row of a reorder batch: the card's new column and places.
struct BeatOrderUpdate {
  std::string id;
  std::optional<std::string> columnId;
  std::int32_t boardOrder = 0;
  std::int32_t timelineOrder = 0;
  static const json::RecordDef<BeatOrderUpdate>& record_def();
};

Result<std::filesystem::path> beats_dir(AppHandle& app, const BookFolder& folderName);
Result<std::vector<BeatCard>> list_beats(AppHandle& app, const BookFolder& folderName);
// Stamps `updatedAt` and stores the card; also used to put cards into new
// books directly.
Status write_beat(AppHandle& app, const BookFolder& folderName, BeatCard card);
Status delete_beat(AppHandle& app, const BookFolder& folderName, const std::string& beatId);
Status reorder_beats(AppHandle& app, const BookFolder& folderName, const std::vector<BeatOrderUpdate>& updates);

// ---- shared by both boards -------------------------------------------------

namespace board {

inline Result<std::filesystem::path> dir(AppHandle& app, const BookFolder& folderName, std::string_view sub) {
  VTRY_ASSIGN(auto book, folderName.dir(app));
  return book / std::string(sub);
}

template <class Card>
Status write(const std::filesystem::path& dir, Card card) {
  card.updatedAt = now_rfc3339();
  return record_store::write_record(dir, card);
}

// Rows apply in order, each reading what the one before wrote; the first
// failure stops the batch and leaves the later cards as they were.
template <class Card, class Row, class Apply>
Status reorder(const std::filesystem::path& dir, const std::vector<Row>& rows, Apply apply) {
  for (const Row& row : rows) {
    VTRY_ASSIGN(Card card, record_store::read_record<Card>(dir, row.id));
    apply(card, row);
    card.updatedAt = now_rfc3339();
    VTRY(record_store::write_record(dir, row.id, card));
  }
  return {};
}

}  // namespace board

}  // namespace vernaco::commands
