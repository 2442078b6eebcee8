/*
 * Keeps a book's characters as one JSON record per id and settles, for each id, whether the book's
 * own folder or the linked series store holds it. Writes and deletes pick their folder through
 * home_for, except a restore that asks for the book's own folder. Listing merges both folders with
 * the book's copy winning, and make_character_local copies a series record into the book, after
 * which home_for resolves that id to the book. The shared mark is worked out while listing and
 * cleared before a record is written.
 */
#include "commands/characters.hpp"

#include <algorithm>
#include <unordered_set>

#include "commands/kind_folders.hpp"
#include "commands/record_store.hpp"
#include "commands/series.hpp"
#include "core/fs_util.hpp"
#include "ipc/modules.hpp"

namespace vernaco::commands::characters {

// The quoted names are the keys in stored files, so changing one stops existing records from
// matching. The closing nullptr stands where CharacterFile passes its extra member: there is no
// place here for unknown keys.
const json::RecordDef<CharacterField>& CharacterField::record_def() {
  using json::field;
  static const json::RecordDef<CharacterField> def{"CharacterField",
                                                   {field("key", &CharacterField::key),
                                                    field("label", &CharacterField::label),
                                                    field("value", &CharacterField::value),
                                                    field("section", &CharacterField::section)},
                                                   nullptr};
  return def;
}

const json::RecordDef<CharacterFile>& CharacterFile::record_def() {
  using json::field;
  // Built in a lambda because the omit rule has to be set on the shared field before the field is
  // moved into the definition.
  static const json::RecordDef<CharacterFile> def = [] {
    auto shared = field("shared", &CharacterFile::shared, json::Presence::Default);
    // Drops the key when the flag is false. Since the writers below clear the flag first, their
    // records don't carry it.
    shared.omit = [](const CharacterFile& c) { return !c.shared; };
    return json::RecordDef<CharacterFile>{"CharacterFile",
                                          {field("schemaVersion", &CharacterFile::schemaVersion),
                                           field("id", &CharacterFile::id), field("name", &CharacterFile::name),
                                           field("fields", &CharacterFile::fields),
                                           field("portraitPath", &CharacterFile::portraitPath),
                                           json::field_omit_none("seriesOrigin", &CharacterFile::seriesOrigin),
                                           std::move(shared)},
                                          &CharacterFile::extra,
                                          /*object_only=*/true};
  }();
  return def;
}

namespace {

// The record's id also names its file, so both callers run check_id before coming here.
Status write_into(const fs::path& dir, const CharacterFile& c) { return record_store::write_record(dir, c.id, c); }

}  // namespace

Result<fs::path> home_for(AppHandle& app, const BookFolder& folderName, std::string_view id) {
  VTRY_ASSIGN(fs::path local, local_dir(app, folderName, kKind));
  // The id is joined into a path below, so it has to pass this check first.
  VTRY(record_store::check_id(id));
  // Follows links: a dangling one counts as no book file.
  if (path_exists(local / (std::string(id) + ".json"))) return local;
  // Reached only when the book has no file for the id, so a brand-new id in a sharing book goes to
  // the series store. With "a1" in the book and "b2" nowhere, "a1" resolves to the book and "b2"
  // to the series.
  if (auto store = linked_store(app, folderName, kKind)) return *store;
  return local;
}

std::vector<CharacterFile> read_dir_characters(const fs::path& dir) {
  auto list = record_store::list_records<CharacterFile>(dir);
  // A folder that can't be listed counts as empty, so a failing series store still leaves the
  // book's own characters visible.
  if (!list) return {};
  return std::move(*list);
}

Result<std::vector<CharacterFile>> list_characters(AppHandle& app, const BookFolder& folderName) {
  VTRY(folderName.check());
  VTRY_ASSIGN(fs::path local, local_dir(app, folderName, kKind));
  std::vector<CharacterFile> out = read_dir_characters(local);
  if (auto store = linked_store(app, folderName, kKind)) {
    // Holds the book's ids only. If the book has "a1" and the series has "a1" and "b2", the result
    // is the book's "a1" plus "b2" marked as shared.
    std::unordered_set<std::string> own;
    for (const auto& c : out) own.insert(c.id);
    for (auto& c : read_dir_characters(*store)) {
      if (own.count(c.id)) continue;
      c.shared = true;
      out.push_back(std::move(c));
    }
  }
  // std::string orders by unsigned bytes: "Zed" before "adam", "" first.
  std::stable_sort(out.begin(), out.end(),
                   [](const CharacterFile& a, const CharacterFile& b) { return a.name < b.name; });
  return out;
}

Status write_character(AppHandle& app, const BookFolder& folderName, CharacterFile character) {
  // A record taken from the listing may come back with the mark set; it describes where the record
  // was found and isn't part of its content.
  character.shared = false;
  VTRY(folderName.check());
  VTRY(record_store::check_id(character.id));
  VTRY_ASSIGN(fs::path dir, home_for(app, folderName, character.id));
  return write_into(dir, character);
}

Status restore_character(AppHandle& app, const BookFolder& folderName, CharacterFile character, bool inBook) {
  character.shared = false;
  VTRY(folderName.check());
  VTRY(record_store::check_id(character.id));
  fs::path dir;
  // The flag matters after a book's own copy was deleted in a sharing book: the file is gone, so
  // home_for would now choose the series store. With inBook set the record returns to the book
  // instead.
  if (inBook) {
    VTRY_ASSIGN(dir, local_dir(app, folderName, kKind));
  } else {
    VTRY_ASSIGN(dir, home_for(app, folderName, character.id));
  }
  return write_into(dir, character);
}

// In a sharing book without its own copy, this removes the series record itself. Deleting a book's
// own copy lets a series record with the same id show up in the listing again.
Status delete_character(AppHandle& app, const BookFolder& folderName, const std::string& characterId) {
  VTRY(folderName.check());
  VTRY(record_store::check_id(characterId));
  VTRY_ASSIGN(fs::path dir, home_for(app, folderName, characterId));
  // Only the record: the character's pictures stay where they are.
  return record_store::delete_record(dir, characterId);
}

Result<CharacterFile> make_character_local(AppHandle& app, const BookFolder& folderName,
                                           const std::string& characterId) {
  VTRY(folderName.check());
  auto store = linked_store(app, folderName, kKind);
  if (!store) return fail(std::string(kNotSharing));
  VTRY_ASSIGN(fs::path local, local_dir(app, folderName, kKind));
  VTRY(record_store::check_id(characterId));
  VTRY_ASSIGN(std::string bytes, record_store::read_record_bytes(*store, characterId));
  // Parsed into the full record, so unknown top-level keys travel to the book's copy through
  // extra.
  VTRY_ASSIGN(CharacterFile c, json::from_text<CharacterFile>(bytes));
  // The portrait copy below uses atomic_write, which creates no folder, so the folder is made
  // first.
  VTRY(create_item_dir(local));

  // The portrait comes along when it is one plain file of the series folder;
  // the stored path then finds the book's copy first. A failed copy is no
  // failure of the command.
  constexpr std::string_view kPrefix = "characters/";
  if (c.portraitPath && c.portraitPath->size() >= kPrefix.size() &&
      std::string_view(*c.portraitPath).substr(0, kPrefix.size()) == kPrefix) {
    // "characters/ana.png" leaves "ana.png", which is looked up in the series store and written
    // under the same name in the book's folder. The stored path therefore needs no change.
    const std::string rest = c.portraitPath->substr(kPrefix.size());
    std::error_code ec;
    // The error_code overload reports a missing or unreadable picture as false instead of
    // throwing.
    if (is_plain_name(rest) && fs::is_regular_file(*store / rest, ec)) {
      if (auto pic = read_file(*store / rest)) (void)atomic_write(local / rest, *pic);
    }
  }

  c.shared = false;
  // Remembers which series record this copy came from. The file below is also named from the
  // requested id rather than from the id inside the record.
  c.seriesOrigin = characterId;
  VTRY(record_store::write_record(local, characterId, c));
  return c;
}

namespace {

const ipc::ModuleRegistrar characters_registrar([](std::vector<ipc::Command>& t) {
  using namespace vernaco::ipc;
  t.push_back(command("list_characters", Mode::Blocking, &list_characters, App{}, Arg<BookFolder>("folderName")));
  t.push_back(command("write_character", Mode::Blocking, &write_character, App{}, Arg<BookFolder>("folderName"),
                      Arg<CharacterFile>("character")));
  t.push_back(command("delete_character", Mode::Blocking, &delete_character, App{}, Arg<BookFolder>("folderName"),
                      Arg<std::string>("characterId")));
  t.push_back(command("restore_character", Mode::Blocking, &restore_character, App{},
                      Arg<BookFolder>("folderName"), Arg<CharacterFile>("character"), Arg<bool>("inBook")));
  t.push_back(command("make_character_local", Mode::Blocking, &make_character_local, App{},
                      Arg<BookFolder>("folderName"), Arg<std::string>("characterId")));
});

}  // namespace

}  // namespace vernaco::commands::characters
