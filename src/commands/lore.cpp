/*
 * Defines the JSON form of lore entries and their parts, and stores them along with the lore
 * folder's shared documents. Every operation first asks lore_dir for the folder, so the same code
 * serves a book's own lore and lore shared with a series. Entries go through record_store, one
 * record per id, while the collections, layout, sections and timeline are each a single document
 * replaced as a whole. The registrar at the end exposes these operations as commands; the last
 * three documents share one pair of templates.
 */
#include "commands/lore.hpp"

#include "commands/kind_folders.hpp"
#include "commands/record_store.hpp"
#include "commands/series.hpp"
#include "core/fs_util.hpp"
#include "core/ids.hpp"
#include "ipc/modules.hpp"

namespace vernaco::commands {

using json::field;
using json::field_omit_none;
using json::Presence;

namespace {

// A list written only when it holds at least one element.
template <class T, class E>
json::FieldDef<T> field_omit_empty(std::string_view key, std::vector<E> T::*member) {
  // The two settings belong together: an empty list is left out on writing, and Presence::Default
  // lets the missing key read back as an empty list. The lambda holds the member pointer by value,
  // so it stays valid after this function returns.
  auto f = field(key, member, Presence::Default);
  f.omit = [member](const T& obj) { return (obj.*member).empty(); };
  return f;
}

}  // namespace

const json::RecordDef<LoreField>& LoreField::record_def() {
  // A function-local static is built once, on the first call, and later calls return the same
  // object. The other record definitions here work the same way.
  static const json::RecordDef<LoreField> def{
      "LoreField",
      {field("key", &LoreField::key), field("label", &LoreField::label), field("value", &LoreField::value)}};
  return def;
}

const json::RecordDef<LoreFact>& LoreFact::record_def() {
  // Unlike in LoreField, the value has a default here, so a fact stored without a "value" key
  // still reads.
  static const json::RecordDef<LoreFact> def{
      "LoreFact",
      {field("key", &LoreFact::key), field("label", &LoreFact::label),
       field("value", &LoreFact::value, Presence::Default)}};
  return def;
}

const json::RecordDef<LoreDenomination>& LoreDenomination::record_def() {
  // Only the value may be missing; id and name are declared without a default.
  static const json::RecordDef<LoreDenomination> def{
      "LoreDenomination",
      {field("id", &LoreDenomination::id), field("name", &LoreDenomination::name),
       field("value", &LoreDenomination::value, Presence::Default)}};
  return def;
}

const json::RecordDef<LorePrice>& LorePrice::record_def() {
  // A price without a "price" key still reads and gets the default, while id, item and denom have
  // none to fall back on.
  static const json::RecordDef<LorePrice> def{
      "LorePrice",
      {field("id", &LorePrice::id), field("item", &LorePrice::item),
       field("price", &LorePrice::price, Presence::Default), field("denom", &LorePrice::denom)}};
  return def;
}

const json::RecordDef<LoreEntry>& LoreEntry::record_def() {
  using E = LoreEntry;
  // The keys up to "images" are declared with plain field and carry no omit rule here. Those after
  // it are left out when they hold nothing, so an entry without tags, facts or prices is written
  // without these keys. A new list that few entries use fits field_omit_empty, which keeps the
  // other entries' files free of it.
  static const json::RecordDef<LoreEntry> def{
      "LoreEntry",
      {
          field("schemaVersion", &E::schemaVersion),
          field("id", &E::id),
          field("category", &E::category),
          field("mapKind", &E::mapKind),
          field("title", &E::title),
          field("updatedAt", &E::updatedAt, Presence::Default),
          field("notes", &E::notes, Presence::Default),
          field("displayDate", &E::displayDate),
          field("sortKey", &E::sortKey),
          field("track", &E::track),
          field("claimedAccount", &E::claimedAccount),
          field("actualAccount", &E::actualAccount),
          field("fields", &E::fields, Presence::Default),
          field("images", &E::images, Presence::Default),
          field_omit_none("body", &E::body),
          field_omit_none("order", &E::order),
          field_omit_none("sectionType", &E::sectionType),
          field_omit_none("icon", &E::icon),
          field_omit_none("coverImage", &E::coverImage),
          field_omit_none("tagline", &E::tagline),
          field_omit_empty("tags", &E::tags),
          field_omit_empty("aliases", &E::aliases),
          field_omit_empty("facts", &E::facts),
          field_omit_none("pinned", &E::pinned),
          field_omit_empty("related", &E::related),
          field_omit_none("collection", &E::collection),
          field_omit_none("parentId", &E::parentId),
          field_omit_none("scale", &E::scale),
          field_omit_none("dateStart", &E::dateStart),
          field_omit_none("dateEnd", &E::dateEnd),
          field_omit_none("timelineId", &E::timelineId),
          field_omit_none("calendarId", &E::calendarId),
          field_omit_empty("alsoOn", &E::alsoOn),
          field_omit_none("secret", &E::secret),
          field_omit_empty("denominations", &E::denominations),
          field_omit_empty("prices", &E::prices),
          field_omit_none("section", &E::section),
      }};
  return def;
}

const json::RecordDef<LoreCollection>& LoreCollection::record_def() {
  // Only "section" is left out when it is none; the other keys have no omit rule here.
  static const json::RecordDef<LoreCollection> def{
      "LoreCollection",
      {
          field("id", &LoreCollection::id),
          field("name", &LoreCollection::name),
          field("category", &LoreCollection::category),
          field("templateId", &LoreCollection::templateId),
          field_omit_none("section", &LoreCollection::section),
      }};
  return def;
}

// When the book shares its lore, this is the series store. Writes and deletes below then act on
// the files that the other books linked to that store use as well.
Result<fs::path> lore_dir(AppHandle& app, const BookFolder& folderName) { return kind_dir(app, folderName, kLoreFolder); }

Result<std::vector<LoreEntry>> list_lore_entries(AppHandle& app, const BookFolder& folderName) {
  VTRY_ASSIGN(auto dir, lore_dir(app, folderName));
  return record_store::list_records<LoreEntry>(dir);
}

// The entry is taken by value because the time stamp is set on it. The caller's updatedAt is
// always overwritten, and the new one is not handed back; it shows when the entry is next read.
Status write_lore_entry(AppHandle& app, const BookFolder& folderName, LoreEntry entry) {
  // Checked before the folder is looked up, so an entry with a bad id fails without touching the
  // disk.
  VTRY(record_store::check_id(entry.id));
  entry.updatedAt = now_rfc3339();
  VTRY_ASSIGN(auto dir, lore_dir(app, folderName));
  return record_store::write_record(dir, entry);
}

Status delete_lore_entry(AppHandle& app, const BookFolder& folderName, const std::string& entryId) {
  // The id check comes first: the companion names are built from it too, so
  // nothing outside the lore folder can ever be named.
  VTRY(record_store::check_id(entryId));
  VTRY_ASSIGN(auto dir, lore_dir(app, folderName));
  // The record goes first. If that fails, the call ends here and the companion files stay with the
  // entry they belong to.
  VTRY(record_store::delete_record(dir, entryId));
  // Results are dropped on purpose: the entry is already gone, and a companion that cannot be
  // removed should not turn the delete into a failure.
  for (const char* suffix : kLoreCompanionSuffixes) (void)record_store::remove_file(dir, entryId + suffix);
  return {};
}

namespace {

constexpr const char* kCollectionsFile = "_collections.cfg";

// Bytes of a lore-folder document, or none when it is missing (or its status
// cannot be read); a document that exists but cannot be read is an error.
Result<std::optional<std::string>> read_document_bytes(AppHandle& app, const BookFolder& folderName,
                                                       const char* file) {
  VTRY_ASSIGN(auto dir, lore_dir(app, folderName));
  const fs::path p = dir / file;
  // Tested before reading so that "not there yet" and "cannot be read" stay apart: the first is a
  // success holding none, the second an error from read_file.
  if (!path_exists(p)) return std::optional<std::string>{};
  VTRY_ASSIGN(std::string bytes, read_file(p));
  return std::optional<std::string>(std::move(bytes));
}

}  // namespace

Result<std::vector<LoreCollection>> read_lore_collections(AppHandle& app, const BookFolder& folderName) {
  // An unreadable file ends the call with an error instead of passing for an empty list, which a
  // caller might edit and write back over the stored one.
  VTRY_ASSIGN(auto bytes, read_document_bytes(app, folderName, kCollectionsFile));
  if (!bytes) return std::vector<LoreCollection>{};
  // A list that does not read as a whole reads as empty; the next write
  // replaces it.
  auto list = json::from_text<std::vector<LoreCollection>>(*bytes);
  if (!list) return std::vector<LoreCollection>{};
  return std::move(*list);
}

Status write_lore_collections(AppHandle& app, const BookFolder& folderName,
                              const std::vector<LoreCollection>& collections) {
  VTRY_ASSIGN(auto dir, lore_dir(app, folderName));
  // The given list replaces the stored one without a merge, so the caller has to pass all
  // collections, not just the changed ones.
  return record_store::write_file(dir, kCollectionsFile, json::to_pretty(collections));
}

// A missing document and one that does not parse both give a default-built Json, so the caller
// cannot tell them apart. Only a failed folder lookup or a failed read comes back as an error.
Result<json::Json> read_lore_document(AppHandle& app, const BookFolder& folderName, const char* file) {
  VTRY_ASSIGN(auto bytes, read_document_bytes(app, folderName, file));
  if (!bytes) return json::Json();
  auto value = json::parse(*bytes);
  if (!value) return json::Json();
  return std::move(*value);
}

Status write_lore_document(AppHandle& app, const BookFolder& folderName, const char* file,
                           const json::Json& value) {
  // The value is passed on as it came; its shape is not checked at this level.
  VTRY_ASSIGN(auto dir, lore_dir(app, folderName));
  return record_store::write_json(dir, file, value);
}

namespace {

// Making the file name a template argument gives each document its own function with a plain (app,
// folderName) signature. The command table can then take its address, and the file name never
// comes from the command's arguments.
template <const char* File>
Result<json::Json> read_doc(AppHandle& app, const BookFolder& folderName) {
  return read_lore_document(app, folderName, File);
}
template <const char* File>
Status write_doc(AppHandle& app, const BookFolder& folderName, const json::Json& value) {
  return write_lore_document(app, folderName, File, value);
}

// These have to be arrays with static storage: a string literal, or a pointer to one, cannot be
// the argument of a const char* template parameter.
constexpr char kLayout[] = "_layout.cfg";
constexpr char kSections[] = "_sections.cfg";
constexpr char kTimeline[] = "_timeline.cfg";

// The bindings in each row follow the parameter order of the function. The three write_doc rows
// differ in both the file and the name of the value argument, "layout", "sections" or "timeline",
// so the two have to be changed together.
const ipc::ModuleRegistrar lore_registrar([](std::vector<ipc::Command>& t) {
  using namespace vernaco::ipc;
  t.push_back(command("list_lore_entries", Mode::Blocking, &list_lore_entries, App{}, Arg<BookFolder>("folderName")));
  t.push_back(command("write_lore_entry", Mode::Blocking, &write_lore_entry, App{}, Arg<BookFolder>("folderName"),
                      Arg<LoreEntry>("entry")));
  t.push_back(command("delete_lore_entry", Mode::Blocking, &delete_lore_entry, App{},
                      Arg<BookFolder>("folderName"), Arg<std::string>("entryId")));
  t.push_back(command("read_lore_collections", Mode::Blocking, &read_lore_collections, App{},
                      Arg<BookFolder>("folderName")));
  t.push_back(command("write_lore_collections", Mode::Blocking, &write_lore_collections, App{},
                      Arg<BookFolder>("folderName"), Arg<std::vector<LoreCollection>>("collections")));
  t.push_back(command("read_lore_layout", Mode::Blocking, &read_doc<kLayout>, App{}, Arg<BookFolder>("folderName")));
  t.push_back(command("write_lore_layout", Mode::Blocking, &write_doc<kLayout>, App{}, Arg<BookFolder>("folderName"),
                      Arg<json::Json>("layout")));
  t.push_back(
      command("read_lore_sections", Mode::Blocking, &read_doc<kSections>, App{}, Arg<BookFolder>("folderName")));
  t.push_back(command("write_lore_sections", Mode::Blocking, &write_doc<kSections>, App{},
                      Arg<BookFolder>("folderName"), Arg<json::Json>("sections")));
  t.push_back(
      command("read_lore_timeline", Mode::Blocking, &read_doc<kTimeline>, App{}, Arg<BookFolder>("folderName")));
  t.push_back(command("write_lore_timeline", Mode::Blocking, &write_doc<kTimeline>, App{},
                      Arg<BookFolder>("folderName"), Arg<json::Json>("timeline")));
});

}  // namespace

}  // namespace vernaco::commands
