// The sample records, handed to the stores that keep the user's own records.
#include "commands/sample_project_writers.hpp"

#include <optional>

#include "commands/characters.hpp"
#include "commands/lore.hpp"
#include "commands/sample_project_content.hpp"
#include "commands/scenes.hpp"

namespace vernaco::commands::sample_writers {

namespace content = sample_content;
using json::Json;

// The word count is taken as given and not checked against `doc`. Storing goes through
// write_scene, the same path as a user's save, with its snapshot step and atomic write.
Status scene(AppHandle& app, const std::string& folder, const std::string& id, std::uint32_t words,
             const std::string& stamp, Json doc) {
  SceneFile file;
  // Must be set explicitly, since a fresh SceneFile starts with version 0.
  file.schemaVersion = 1;
  file.id = id;
  file.wordCount = words;
  file.updatedAt = stamp;
  file.doc = std::move(doc);
  return write_scene(app, folder, std::move(file));
}

// Only the path of the portrait is recorded here; the picture itself is not written by this
// function.
Status character(AppHandle& app, const std::string& folder, const std::string& id, const std::string& portraitPath) {
  characters::CharacterFile c;
  c.schemaVersion = 1;
  c.id = id;
  c.name = std::string(content::kCharacterName);
  for (const auto& f : content::kCharacterFields)
    c.fields.push_back(characters::CharacterField{std::string(f.key), std::string(f.label), std::string(f.value), std::nullopt});
  c.portraitPath = portraitPath;
  return characters::write_character(app, folder, std::move(c));
}

namespace {

// Keeps absent and empty apart: no value stays no value, while an empty text becomes a present,
// empty string.
std::optional<std::string> text(std::optional<std::string_view> v) {
  if (!v) return std::nullopt;
  return std::string(*v);
}

// The parts in which the sample lore entries differ. It is filled by position below, so reordering
// members of the same type would silently swap texts. The views are copied into the entry before
// the call returns.
struct LoreText {
  std::string_view category;
  std::optional<std::string_view> mapKind;
  std::string_view title, notes;
  std::optional<std::string_view> displayDate, sortKey, track, claimed, actual;
};

// The single place where a lore entry is built; the three public writers differ only in the id and
// texts they pass.
Status lore(AppHandle& app, const std::string& folder, const std::string& id, const std::string& stamp,
            const LoreText& t) {
  LoreEntry e;
  e.schemaVersion = 1;
  e.id = id;
  e.category = std::string(t.category);
  e.mapKind = text(t.mapKind);
  e.title = std::string(t.title);
  e.updatedAt = stamp;
  e.notes = std::string(t.notes);
  e.displayDate = text(t.displayDate);
  e.sortKey = text(t.sortKey);
  e.track = text(t.track);
  e.claimedAccount = text(t.claimed);
  e.actualAccount = text(t.actual);
  return write_lore_entry(app, folder, std::move(e));
}

}  // namespace

Status world_entry(AppHandle& app, const std::string& folder, const std::string& id, const std::string& stamp) {
  // The five trailing {} are empty optionals, so date, sort key, track and both accounts are
  // absent from a world entry.
  return lore(app, folder, id, stamp, LoreText{"world", std::nullopt, content::kWorldTitle, content::kWorldNotes, {}, {}, {}, {}, {}});
}

Status history_entry(AppHandle& app, const std::string& folder, const std::string& id, const std::string& stamp) {
  // The only sample entry that fills the date, track and account members; it has no map kind.
  return lore(app, folder, id, stamp,
              LoreText{"history", std::nullopt, content::kHistoryTitle, content::kHistoryNotes,
                       content::kHistoryDisplayDate, content::kHistorySortKey, content::kHistoryTrack,
                       content::kHistoryClaimed, content::kHistoryActual});
}

Status map_entry(AppHandle& app, const std::string& folder, const std::string& stamp) {
  // The notes are an empty text rather than absent, because that member is not optional. "painted"
  // is the map kind, which the other two entries leave out.
  return lore(app, folder, std::string(content::kMapEntryId), stamp,
              LoreText{"map", std::string_view("painted"), content::kMapEntryTitle, "", {}, {}, {}, {}, {}});
}

}  // namespace vernaco::commands::sample_writers
