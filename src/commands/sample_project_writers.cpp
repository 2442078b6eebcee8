// The sample records, handed to the stores that keep the user's own records.
#include "commands/sample_project_writers.hpp"

#include <chrono>
#include <optional>

#include "commands/record_store.hpp"
#include "commands/sample_project_content.hpp"
#include "commands/scenes.hpp"
#include "core/book_path.hpp"
#include "core/fs_util.hpp"
#include "core/ids.hpp"

namespace vernaco::commands::sample_writers {

namespace content = sample_content;
using json::Json;

namespace {

void opt_string(json::Writer& w, std::string_view key, std::optional<std::string_view> v) {
  w.key(key);
  if (v) w.string(*v);
  else w.null();
}

}  // namespace

// FALLBACK until the cover helpers land: same table and selection.
GeneratedSeed gradient_seed() {
  static constexpr std::array<std::array<std::string_view, 2>, 6> kPairs = {{
      {"#0f172a", "#38bdf8"}, {"#1e293b", "#a855f7"}, {"#0f172a", "#22c55e"},
      {"#1e293b", "#f97316"}, {"#0f172a", "#ec4899"}, {"#1e293b", "#6366f1"},
  }};
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count() % 1000000000;
  const auto& p = kPairs[static_cast<std::size_t>(nanos < 0 ? 0 : nanos % 6)];
  return GeneratedSeed{std::string(p[0]), std::string(p[1])};
}

Status scene(AppHandle& app, const std::string& folder, const std::string& id, std::uint32_t words,
             const std::string& stamp, Json doc) {
  SceneFile file;
  file.schemaVersion = 1;
  file.id = id;
  file.wordCount = words;
  file.updatedAt = stamp;
  file.doc = std::move(doc);
  return write_scene(app, folder, std::move(file));
}

// FALLBACK until the character store lands.
Status character(AppHandle& app, const std::string& folder, const std::string& id, const std::string& portraitPath) {
  VTRY_ASSIGN(auto book, book_dir(app, folder));
  json::Writer w(true);
  w.begin_object();
  w.key("schemaVersion");
  w.u64(1);
  w.key("id");
  w.string(id);
  w.key("name");
  w.string(content::kCharacterName);
  w.key("fields");
  w.begin_array();
  for (const auto& f : content::kCharacterFields) {
    w.begin_object();
    w.key("key");
    w.string(f.key);
    w.key("label");
    w.string(f.label);
    w.key("value");
    w.string(f.value);
    w.key("section");
    w.null();
    w.end_object();
  }
  w.end_array();
  w.key("portraitPath");
  w.string(portraitPath);
  w.end_object();
  return record_store::write_file(book / "characters", id + ".json", w.str());
}

namespace {

struct LoreText {
  std::string_view category;
  std::optional<std::string_view> mapKind;
  std::string_view title, notes;
  std::optional<std::string_view> displayDate, sortKey, track, claimed, actual;
};

// FALLBACK until the lore store lands.
Status lore(AppHandle& app, const std::string& folder, const std::string& id, const LoreText& t) {
  VTRY_ASSIGN(auto book, book_dir(app, folder));
  json::Writer w(true);
  w.begin_object();
  w.key("schemaVersion");
  w.u64(1);
  w.key("id");
  w.string(id);
  w.key("category");
  w.string(t.category);
  opt_string(w, "mapKind", t.mapKind);
  w.key("title");
  w.string(t.title);
  w.key("updatedAt");
  w.string(now_rfc3339());
  w.key("notes");
  w.string(t.notes);
  opt_string(w, "displayDate", t.displayDate);
  opt_string(w, "sortKey", t.sortKey);
  opt_string(w, "track", t.track);
  opt_string(w, "claimedAccount", t.claimed);
  opt_string(w, "actualAccount", t.actual);
  w.key("fields");
  w.begin_array();
  w.end_array();
  w.key("images");
  w.begin_array();
  w.end_array();
  w.end_object();
  return record_store::write_file(book / "lore", id + ".json", w.str());
}

}  // namespace

Status world_entry(AppHandle& app, const std::string& folder, const std::string& id, const std::string&) {
  return lore(app, folder, id, LoreText{"world", std::nullopt, content::kWorldTitle, content::kWorldNotes, {}, {}, {}, {}, {}});
}

Status history_entry(AppHandle& app, const std::string& folder, const std::string& id, const std::string&) {
  return lore(app, folder, id,
              LoreText{"history", std::nullopt, content::kHistoryTitle, content::kHistoryNotes,
                       content::kHistoryDisplayDate, content::kHistorySortKey, content::kHistoryTrack,
                       content::kHistoryClaimed, content::kHistoryActual});
}

Status map_entry(AppHandle& app, const std::string& folder, const std::string&) {
  return lore(app, folder, std::string(content::kMapEntryId),
              LoreText{"map", std::string_view("painted"), content::kMapEntryTitle, "", {}, {}, {}, {}, {}});
}

}  // namespace vernaco::commands::sample_writers
