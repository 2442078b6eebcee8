#pragma once
// Small books written straight to disk for the library, series and merge
// tests, and records as the interface sends them.
#include <string>

#include "commands/manifest.hpp"
#include "test_app.hpp"

namespace vernaco::testing {

inline commands::BookManifest sample_manifest(const std::string& id, const std::string& title,
                                              const std::string& createdAt = "2024-01-01T00:00:00+00:00") {
  commands::BookManifest m;
  m.schemaVersion = 1;
  m.id = id;
  m.title = title;
  m.revaro = "Author";
  m.coverImage.kind = "generated";
  m.coverImage.generatedSeed = commands::GeneratedSeed{"#0f172a", "#38bdf8"};
  m.createdAt = createdAt;
  m.updatedAt = createdAt;
  return m;
}

inline void write_book(TestApp& app, const std::string& folder, const commands::BookManifest& m) {
  fs::create_directories(app.library() / folder);
  spit(app.library() / folder / "manifest.json", commands::manifest_to_pretty(m));
}

inline Json read_json(const fs::path& p) { return Json::parse(slurp(p)); }

// A beat card as the interface writes it.
inline Json beat(const std::string& id, int board, int timeline) {
  return Json{{"schemaVersion", 1},     {"id", id},           {"title", "Beat " + id},
              {"summary", "s"},         {"boardOrder", board}, {"timelineOrder", timeline},
              {"createdAt", "2024-01-01T00:00:00+00:00"}, {"updatedAt", "sent"}, {"columnId", "col-a"}};
}

}  // namespace vernaco::testing
