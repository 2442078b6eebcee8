/*
 * Lists, writes and deletes notes kept as records in a single "notes" folder under the
 * application's root, not per book. Each command works out that folder anew and leaves the file
 * handling to record_store; writing and deleting check the id before anything else.
 */
#include "commands/notes.hpp"

#include "commands/record_store.hpp"
#include "core/fs_util.hpp"
#include "core/ids.hpp"
#include "ipc/modules.hpp"

namespace vernaco::commands {

using json::field;
using json::Presence;

const json::RecordDef<NoteField>& NoteField::record_def() {
  static const json::RecordDef<NoteField> def{
      "NoteField",
      {field("key", &NoteField::key), field("label", &NoteField::label), field("value", &NoteField::value)}};
  return def;
}

const json::RecordDef<NoteEntry>& NoteEntry::record_def() {
  static const json::RecordDef<NoteEntry> def{
      "NoteEntry",
      {
          field("schemaVersion", &NoteEntry::schemaVersion),
          field("id", &NoteEntry::id),
          field("kind", &NoteEntry::kind),
          field("title", &NoteEntry::title),
          field("updatedAt", &NoteEntry::updatedAt, Presence::Default),
          field("notes", &NoteEntry::notes, Presence::Default),
          field("fields", &NoteEntry::fields, Presence::Default),
      }};
  return def;
}

namespace {

// Only puts the path together; the folder isn't created or checked here.
Result<fs::path> notes_dir(AppHandle& app) {
  VTRY_ASSIGN(auto root, tamsu_root_dir(app));
  return root / "notes";
}

}  // namespace

Result<std::vector<NoteEntry>> list_notes(AppHandle& app) {
  VTRY_ASSIGN(auto dir, notes_dir(app));
  return record_store::list_records<NoteEntry>(dir);
}

// The entry is taken by value, so the stamp goes on a private copy. Whatever updatedAt the caller
// sent is overwritten, and since only a status comes back, the new time is seen by listing again.
Status write_note(AppHandle& app, NoteEntry entry) {
  VTRY(record_store::check_id(entry.id));
  entry.updatedAt = now_rfc3339();
  VTRY_ASSIGN(auto dir, notes_dir(app));
  return record_store::write_record(dir, entry);
}

// The id alone picks the record, so it passes the same check as on writing.
Status delete_note(AppHandle& app, const std::string& entryId) {
  VTRY(record_store::check_id(entryId));
  VTRY_ASSIGN(auto dir, notes_dir(app));
  return record_store::delete_record(dir, entryId);
}

namespace {
const ipc::ModuleRegistrar notes_registrar([](std::vector<ipc::Command>& t) {
  using namespace vernaco::ipc;
  t.push_back(command("list_notes", Mode::Blocking, &list_notes, App{}));
  t.push_back(command("write_note", Mode::Blocking, &write_note, App{}, Arg<NoteEntry>("entry")));
  t.push_back(command("delete_note", Mode::Blocking, &delete_note, App{}, Arg<std::string>("entryId")));
});
}  // namespace

}  // namespace vernaco::commands
