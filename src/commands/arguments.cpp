/*
 * Keeps a book's argument cards as records in its arguments folder and offers listing, writing,
 * deleting and reordering as commands. The operations find the folder through arguments_dir and
 * return its error before touching a card. Listing and deleting then go straight to record_store,
 * while writing and reordering go through the board helpers shared with other boards. Nothing is
 * held in memory between calls, so the card files are the only state.
 */
#include "commands/arguments.hpp"

#include "commands/beats.hpp"
#include "ipc/modules.hpp"

namespace vernaco::commands {

using json::field;
using json::Presence;

const json::RecordDef<ArgumentCard>& ArgumentCard::record_def() {
  // The quoted names are the JSON keys of a card, so renaming one here would separate the code
  // from cards saved earlier.
  static const json::RecordDef<ArgumentCard> def{
      "ArgumentCard",
      {
          field("schemaVersion", &ArgumentCard::schemaVersion),
          field("id", &ArgumentCard::id),
          field("title", &ArgumentCard::title),
          field("claim", &ArgumentCard::claim, Presence::Default),
          field("evidence", &ArgumentCard::evidence, Presence::Default),
          field("counterpoints", &ArgumentCard::counterpoints, Presence::Default),
          field("sourcesInvolved", &ArgumentCard::sourcesInvolved, Presence::Default),
          field("chapters", &ArgumentCard::chapters, Presence::Default),
          field("tags", &ArgumentCard::tags, Presence::Default),
          field("columnId", &ArgumentCard::columnId),
          field("boardOrder", &ArgumentCard::boardOrder),
          field("createdAt", &ArgumentCard::createdAt),
          field("updatedAt", &ArgumentCard::updatedAt, Presence::Default),
      }};
  return def;
}

const json::RecordDef<ArgumentOrderUpdate>& ArgumentOrderUpdate::record_def() {
  static const json::RecordDef<ArgumentOrderUpdate> def{
      "ArgumentOrderUpdate",
      {
          field("id", &ArgumentOrderUpdate::id),
          field("columnId", &ArgumentOrderUpdate::columnId),
          field("boardOrder", &ArgumentOrderUpdate::boardOrder),
      }};
  return def;
}

Result<std::filesystem::path> arguments_dir(AppHandle& app, const BookFolder& folderName) {
  return board::dir(app, folderName, kArgumentsFolder);
}

Result<std::vector<ArgumentCard>> list_arguments(AppHandle& app, const BookFolder& folderName) {
  VTRY_ASSIGN(auto dir, arguments_dir(app, folderName));
  return record_store::list_records<ArgumentCard>(dir);
}

Status write_argument(AppHandle& app, const BookFolder& folderName, ArgumentCard card) {
  // The id is checked before the folder is looked up, so a card with a refused id never reaches
  // board::write.
  VTRY(record_store::check_id(card.id));
  VTRY_ASSIGN(auto dir, arguments_dir(app, folderName));
  return board::write(dir, std::move(card));
}

Status delete_argument(AppHandle& app, const BookFolder& folderName, const std::string& argumentId) {
  VTRY_ASSIGN(auto dir, arguments_dir(app, folderName));
  return record_store::delete_record(dir, argumentId);
}

Status reorder_arguments(AppHandle& app, const BookFolder& folderName,
                         const std::vector<ArgumentOrderUpdate>& updates) {
  VTRY_ASSIGN(auto dir, arguments_dir(app, folderName));
  // Both values are copied as they come. A row without a column clears the card's column, and the
  // card's other fields are left alone by this step.
  return board::reorder<ArgumentCard>(dir, updates, [](ArgumentCard& card, const ArgumentOrderUpdate& row) {
    card.columnId = row.columnId;
    card.boardOrder = row.boardOrder;
  });
}

namespace {
// This object is built at program start, which is when the commands are added. The quoted command
// and argument names are the contract with the caller, so they must change on both sides together.
const ipc::ModuleRegistrar arguments_registrar([](std::vector<ipc::Command>& t) {
  using namespace vernaco::ipc;
  t.push_back(command("list_arguments", Mode::Blocking, &list_arguments, App{}, Arg<BookFolder>("folderName")));
  t.push_back(command("write_argument", Mode::Blocking, &write_argument, App{}, Arg<BookFolder>("folderName"),
                      Arg<ArgumentCard>("card")));
  t.push_back(command("delete_argument", Mode::Blocking, &delete_argument, App{}, Arg<BookFolder>("folderName"),
                      Arg<std::string>("argumentId")));
  t.push_back(command("reorder_arguments", Mode::Blocking, &reorder_arguments, App{},
                      Arg<BookFolder>("folderName"), Arg<std::vector<ArgumentOrderUpdate>>("updates")));
});
}  // namespace

}  // namespace vernaco::commands
