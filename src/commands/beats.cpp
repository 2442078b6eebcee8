/*
 * Stores a book's beat cards as records and serves the commands that list, write, delete and
 * reorder them. Every command finds the folder through beats_dir, then leaves the file work to
 * record_store or to the board templates, which take the card type as a parameter. No cards are
 * kept in memory here between calls.
 */
#include "commands/beats.hpp"

#include "ipc/modules.hpp"

namespace vernaco::commands {

using json::field;
using json::field_omit_none;
using json::Presence;

const json::RecordDef<BeatCard>& BeatCard::record_def() {
  // A chapterId without a value is left out of the JSON, while columnId goes through plain
  // `field`. A card may arrive without updatedAt, because board::write stamps its own time before
  // storing.
  static const json::RecordDef<BeatCard> def{
      "BeatCard",
      {
          field("schemaVersion", &BeatCard::schemaVersion),
          field("id", &BeatCard::id),
          field("title", &BeatCard::title),
          field("summary", &BeatCard::summary, Presence::Default),
          field("goal", &BeatCard::goal, Presence::Default),
          field("conflict", &BeatCard::conflict, Presence::Default),
          field("outcome", &BeatCard::outcome, Presence::Default),
          field("charactersInvolved", &BeatCard::charactersInvolved, Presence::Default),
          field("loreInvolved", &BeatCard::loreInvolved, Presence::Default),
          field("chapters", &BeatCard::chapters, Presence::Default),
          field_omit_none("chapterId", &BeatCard::chapterId),
          field("tags", &BeatCard::tags, Presence::Default),
          field("columnId", &BeatCard::columnId),
          field("boardOrder", &BeatCard::boardOrder),
          field("timelineOrder", &BeatCard::timelineOrder),
          field("createdAt", &BeatCard::createdAt),
          field("updatedAt", &BeatCard::updatedAt, Presence::Default),
      }};
  return def;
}

const json::RecordDef<BeatOrderUpdate>& BeatOrderUpdate::record_def() {
  static const json::RecordDef<BeatOrderUpdate> def{
      "BeatOrderUpdate",
      {
          field("id", &BeatOrderUpdate::id),
          field("columnId", &BeatOrderUpdate::columnId),
          field("boardOrder", &BeatOrderUpdate::boardOrder),
          field("timelineOrder", &BeatOrderUpdate::timelineOrder),
      }};
  return def;
}

// Only computes the path: it neither makes the beats folder nor looks whether the book exists. It
// fails on a bad folder name or when the library root cannot be had.
Result<std::filesystem::path> beats_dir(AppHandle& app, const BookFolder& folderName) {
  return board::dir(app, folderName, kBeatsFolder);
}

Result<std::vector<BeatCard>> list_beats(AppHandle& app, const BookFolder& folderName) {
  VTRY_ASSIGN(auto dir, beats_dir(app, folderName));
  return record_store::list_records<BeatCard>(dir);
}

Status write_beat(AppHandle& app, const BookFolder& folderName, BeatCard card) {
  // Comes before beats_dir, so a bad id is reported ahead of a bad folder name and before the
  // library root is created.
  VTRY(record_store::check_id(card.id));
  VTRY_ASSIGN(auto dir, beats_dir(app, folderName));
  return board::write(dir, std::move(card));
}

// The other cards are not renumbered: deleting the card at boardOrder 1 out of 0, 1, 2 leaves 0
// and 2.
Status delete_beat(AppHandle& app, const BookFolder& folderName, const std::string& beatId) {
  VTRY_ASSIGN(auto dir, beats_dir(app, folderName));
  return record_store::delete_record(dir, beatId);
}

// Rows hold final places, not moves, so sending a batch twice gives the same board. With three
// rows, if the second card cannot be read, the first keeps its new place and the third is not
// touched.
Status reorder_beats(AppHandle& app, const BookFolder& folderName, const std::vector<BeatOrderUpdate>& updates) {
  VTRY_ASSIGN(auto dir, beats_dir(app, folderName));
  return board::reorder<BeatCard>(dir, updates, [](BeatCard& card, const BeatOrderUpdate& row) {
    // Only the place is taken from the row; title and texts stay as read from the file. A row
    // without a column clears the card's column instead of keeping the old one.
    card.columnId = row.columnId;
    card.boardOrder = row.boardOrder;
    card.timelineOrder = row.timelineOrder;
  });
}

namespace {
const ipc::ModuleRegistrar beats_registrar([](std::vector<ipc::Command>& t) {
  using namespace vernaco::ipc;
  t.push_back(command("list_beats", Mode::Blocking, &list_beats, App{}, Arg<BookFolder>("folderName")));
  // The Arg entries follow the order of the function's parameters after `app`. Their names are the
  // interface's keys, so the card is sent as "beat" although the parameter is `card`.
  t.push_back(command("write_beat", Mode::Blocking, &write_beat, App{}, Arg<BookFolder>("folderName"),
                      Arg<BeatCard>("beat")));
  t.push_back(command("delete_beat", Mode::Blocking, &delete_beat, App{}, Arg<BookFolder>("folderName"),
                      Arg<std::string>("beatId")));
  t.push_back(command("reorder_beats", Mode::Blocking, &reorder_beats, App{}, Arg<BookFolder>("folderName"),
                      Arg<std::vector<BeatOrderUpdate>>("updates")));
});
}  // namespace

}  // namespace vernaco::commands
