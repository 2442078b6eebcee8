/*
 * Ties the scene record to its JSON form: one field table names the keys, and the generic JSON
 * reader and writer do the conversion both ways.
 */
#include "commands/scene_file.hpp"

#include "core/ids.hpp"

namespace vernaco::commands {

using json::field;
using json::RecordDef;

const RecordDef<SceneFile>& SceneFile::record_def() {
  // Built on the first call and shared afterwards. The quoted names are the keys in stored files,
  // so renaming one changes the file format.
  static const RecordDef<SceneFile> def{"SceneFile",
                                        {field("schemaVersion", &SceneFile::schemaVersion),
                                         field("id", &SceneFile::id), field("wordCount", &SceneFile::wordCount),
                                         field("updatedAt", &SceneFile::updatedAt), field("doc", &SceneFile::doc)}};
  return def;
}

bool is_valid_scene_id(std::string_view id) { return is_word_id(id); }

Result<SceneFile> scene_from_bytes(std::string_view bytes) { return json::from_text<SceneFile>(bytes); }

std::string scene_to_pretty(const SceneFile& scene) { return json::to_pretty(scene); }

}  // namespace vernaco::commands
