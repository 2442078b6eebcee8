/*
 * Lists, writes and deletes the research entries of a book. The three commands check the folder
 * name, let kind_dir pick the folder and leave the file work to record_store. The record
 * definition ties the struct's members to their JSON keys for both directions, and the registrar
 * at the end adds the commands to the ipc table.
 */
#include "commands/research.hpp"

#include "commands/kind_folders.hpp"
#include "commands/record_store.hpp"
#include "commands/series.hpp"
#include "core/fs_util.hpp"
#include "core/ids.hpp"
#include "ipc/modules.hpp"

namespace vernaco::commands::research {

const json::RecordDef<ResearchEntry>& ResearchEntry::record_def() {
  using json::field;
  using P = json::Presence;
  using E = ResearchEntry;
  // Built on the first call and shared from then on; the returned reference stays valid until the
  // program ends.
  static const json::RecordDef<ResearchEntry> def{
      "ResearchEntry",
      {field("schemaVersion", &E::schemaVersion), field("id", &E::id), field("sourceType", &E::sourceType),
       field("title", &E::title), field("revaro", &E::revaro, P::Default), field("url", &E::url, P::Default),
       field("publicationDate", &E::publicationDate, P::Default), field("citation", &E::citation, P::Default),
       field("notes", &E::notes, P::Default), field("tags", &E::tags, P::Default),
       field("updatedAt", &E::updatedAt, P::Default), json::field_omit_none("details", &E::details)},
      &E::extra,
      /*object_only=*/true};
  return def;
}

Result<std::vector<ResearchEntry>> list_research_entries(AppHandle& app, const BookFolder& folderName) {
  VTRY(folderName.check());
  VTRY_ASSIGN(auto dir, kind_dir(app, folderName, kKind));
  return record_store::list_records<ResearchEntry>(dir);
}

// The entry comes by value, so the stamp lands in this copy and replaces whatever `updatedAt` was
// sent. The reply carries no entry, so a caller has to list again to see the new stamp.
Status write_research_entry(AppHandle& app, const BookFolder& folderName, ResearchEntry entry) {
  entry.updatedAt = now_rfc3339();
  VTRY(record_store::check_id(entry.id));
  VTRY(folderName.check());
  VTRY_ASSIGN(auto dir, kind_dir(app, folderName, kKind));
  return record_store::write_record(dir, entry.id, entry);
}

Status delete_research_entry(AppHandle& app, const BookFolder& folderName, const std::string& entryId) {
  // Checked first, so a bad id is reported before the book's folder is looked up.
  VTRY(record_store::check_id(entryId));
  VTRY(folderName.check());
  VTRY_ASSIGN(auto dir, kind_dir(app, folderName, kKind));
  return record_store::delete_record(dir, entryId);
}

namespace {

// App{} and the Arg items follow the parameter order of the function they belong to; change both
// together.
const ipc::ModuleRegistrar research_registrar([](std::vector<ipc::Command>& t) {
  using namespace vernaco::ipc;
  t.push_back(command("list_research_entries", Mode::Blocking, &list_research_entries, App{},
                      Arg<BookFolder>("folderName")));
  t.push_back(command("write_research_entry", Mode::Blocking, &write_research_entry, App{},
                      Arg<BookFolder>("folderName"), Arg<ResearchEntry>("entry")));
  t.push_back(command("delete_research_entry", Mode::Blocking, &delete_research_entry, App{},
                      Arg<BookFolder>("folderName"), Arg<std::string>("entryId")));
});

}  // namespace

}  // namespace vernaco::commands::research
