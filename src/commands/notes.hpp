#pragma once
// Library-wide notes: one file per note in the library root's "notes" folder.
#include <cstdint>
#include <string>
#include <vector>

#include "core/app_handle.hpp"
#include "core/record.hpp"
#include "core/result.hpp"

namespace vernaco::commands {

struct NoteField {
  std::string key;
  std::string label;
  std::string value;
  static const json::RecordDef<NoteField>& record_def();
};

struct NoteEntry {
  std::uint32_t schemaVersion = 0;
  std::string id;
  std::string kind;
  std::string title;
  std::string updatedAt;
  std::string notes;
  std::vector<NoteField> fields;
  static const json::RecordDef<NoteEntry>& record_def();
};

Result<std::vector<NoteEntry>> list_notes(AppHandle& app);
// Stamps `updatedAt` and replaces the note's file.
Status write_note(AppHandle& app, NoteEntry entry);
Status delete_note(AppHandle& app, const std::string& entryId);

}  // namespace vernaco::commands
