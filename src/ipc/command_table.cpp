#include <algorithm>
#include <set>

#include "ipc/dispatcher.hpp"
#include "ipc/modules.hpp"

namespace vernaco::ipc {

namespace {

struct Planned {
  std::string_view name;
  Mode mode;
  // Where the command lives: the module src/commands/<module>.cpp, or for a
  // command not built yet the area that will own it (cloud_account,
  // cloud_backup, collab, exchange in src/cloud/; audiobook, dictation, tts,
  // video, mp3 for speech and media).
  std::string_view module;
};

// Every command of the product, with its mode and module, by module. Commands
// whose module is not built yet answer with a plain failure instead of "not
// found", so the interface can tell a missing feature from a typo.
constexpr Mode B = Mode::Blocking;
constexpr Mode A = Mode::Async;
const Planned kPlanned[] = {
    {"delete_argument", B, "arguments"},
    {"list_arguments", B, "arguments"},
    {"reorder_arguments", B, "arguments"},
    {"write_argument", B, "arguments"},
    {"audiobook_add_silence", B, "audiobook"},
    {"audiobook_add_speech", A, "audiobook"},
    {"audiobook_begin", B, "audiobook"},
    {"audiobook_finish", B, "audiobook"},
    {"audiobook_open_file", B, "audiobook"},
    {"list_backups", B, "backup"},
    {"run_backup", A, "backup"},
    {"run_backup_all", A, "backup"},
    {"verify_backup", A, "backup"},
    {"restore_backup", A, "backup_restore"},
    {"get_backup_state", B, "backup_settings"},
    {"set_backup_prefs", B, "backup_settings"},
    {"delete_beat", B, "beats"},
    {"list_beats", B, "beats"},
    {"reorder_beats", B, "beats"},
    {"write_beat", B, "beats"},
    {"delete_character", B, "characters"},
    {"list_characters", B, "characters"},
    {"make_character_local", B, "characters"},
    {"restore_character", B, "characters"},
    {"write_character", B, "characters"},
    {"cloud_change_password", A, "cloud_account"},
    {"cloud_login", A, "cloud_account"},
    {"cloud_logout", A, "cloud_account"},
    {"cloud_remembered", B, "cloud_account"},
    {"cloud_remove_device", A, "cloud_account"},
    {"cloud_resend_code", A, "cloud_account"},
    {"cloud_reset_request", A, "cloud_account"},
    {"cloud_reset_start_over", A, "cloud_account"},
    {"cloud_reset_verify", A, "cloud_account"},
    {"cloud_reset_with_recovery_key", A, "cloud_account"},
    {"cloud_signup", A, "cloud_account"},
    {"cloud_status", A, "cloud_account"},
    {"cloud_verify", A, "cloud_account"},
    {"cloud_backup_all", A, "cloud_backup"},
    {"cloud_backup_book", A, "cloud_backup"},
    {"cloud_delete_book", A, "cloud_backup"},
    {"cloud_list_books", A, "cloud_backup"},
    {"cloud_restore_book", A, "cloud_backup"},
    {"collab_accept", A, "collab"},
    {"collab_accept_with_progress", A, "collab"},
    {"collab_decline", A, "collab"},
    {"collab_delete_removed", A, "collab"},
    {"collab_enable", A, "collab"},
    {"collab_guest_link_create", A, "collab"},
    {"collab_guest_link_revoke", A, "collab"},
    {"collab_info", B, "collab"},
    {"collab_invite", A, "collab"},
    {"collab_invites", A, "collab"},
    {"collab_join", A, "collab"},
    {"collab_leave", A, "collab"},
    {"collab_milestone_create", A, "collab"},
    {"collab_milestone_delete", A, "collab"},
    {"collab_milestone_restore", A, "collab"},
    {"collab_milestones", A, "collab"},
    {"collab_people", A, "collab"},
    {"collab_presence", A, "collab"},
    {"collab_remove_member", A, "collab"},
    {"collab_removed_books", A, "collab"},
    {"collab_set_role", A, "collab"},
    {"collab_shared_books", A, "collab"},
    {"collab_sync", A, "collab"},
    {"read_custom_templates", B, "custom_templates"},
    {"write_custom_templates", B, "custom_templates"},
    {"dictation_load", A, "dictation"},
    {"dictation_status", B, "dictation"},
    {"dictation_transcribe", A, "dictation"},
    {"dictation_unload", B, "dictation"},
    {"read_user_dictionary", B, "dictionary"},
    {"write_user_dictionary", B, "dictionary"},
    {"set_city_download_target", B, "downloads"},
    {"exchange_create", A, "exchange"},
    {"exchange_open", A, "exchange"},
    {"exchange_partners", B, "exchange"},
    {"exchange_remove", B, "exchange"},
    {"exchange_update", A, "exchange"},
    {"write_export_chunk", B, "export"},
    {"write_export_file", B, "export"},
    {"delete_user_font_file", B, "fonts"},
    {"import_user_font_file", B, "fonts"},
    {"read_user_font_file", B, "fonts"},
    {"read_user_fonts_manifest", B, "fonts"},
    {"write_user_fonts_manifest", B, "fonts"},
    {"read_freeform", B, "freeform"},
    {"write_freeform", B, "freeform"},
    {"list_scene_snapshots", B, "history"},
    {"read_scene_snapshot", B, "history"},
    {"snapshot_scene_now", B, "history"},
    {"import_character_image_bytes", B, "images"},
    {"import_character_portrait_bytes", B, "images"},
    {"import_cover_bytes", B, "images"},
    {"import_lore_image_bytes", B, "images"},
    {"import_manuscript_image_bytes", B, "images"},
    {"import_research_image_bytes", B, "images"},
    {"read_cover_project", B, "images"},
    {"read_project_image", B, "images"},
    {"write_cover_project", B, "images"},
    {"write_lore_snapshot", B, "images"},
    {"reorder_projects", B, "library_order"},
    {"set_project_archived", B, "library_order"},
    {"delete_lore_entry", B, "lore"},
    {"list_lore_entries", B, "lore"},
    {"read_lore_collections", B, "lore"},
    {"read_lore_layout", B, "lore"},
    {"read_lore_sections", B, "lore"},
    {"read_lore_timeline", B, "lore"},
    {"write_lore_collections", B, "lore"},
    {"write_lore_entry", B, "lore"},
    {"write_lore_layout", B, "lore"},
    {"write_lore_sections", B, "lore"},
    {"write_lore_timeline", B, "lore"},
    {"read_manifest", B, "manifest"},
    {"write_manifest", B, "manifest"},
    {"read_map_data", B, "map_data"},
    {"read_painted_map", B, "map_data"},
    {"read_painted_raster", A, "map_data"},
    {"write_map_data", B, "map_data"},
    {"write_painted_map", B, "map_data"},
    {"write_painted_raster", A, "map_data"},
    {"read_audiobook_cast", B, "matter"},
    {"read_book_comments", B, "matter"},
    {"read_book_matter", B, "matter"},
    {"read_book_notes", B, "matter"},
    {"write_audiobook_cast", B, "matter"},
    {"write_book_comments", B, "matter"},
    {"write_book_matter", B, "matter"},
    {"write_book_notes", B, "matter"},
    {"merge_projects", B, "merge"},
    {"encode_mp3", A, "mp3"},
    {"read_outline_document", B, "nonfiction_outline"},
    {"write_outline_document", B, "nonfiction_outline"},
    {"delete_note", B, "notes"},
    {"list_notes", B, "notes"},
    {"write_note", B, "notes"},
    {"read_picture_book", B, "picture_book"},
    {"write_picture_book", B, "picture_book"},
    {"create_project", B, "projects"},
    {"delete_project", B, "projects"},
    {"list_projects", B, "projects"},
    {"rename_project_folder", B, "projects"},
    {"restore_project", B, "projects"},
    {"read_relationships", B, "relationships"},
    {"write_relationships", B, "relationships"},
    {"delete_research_entry", B, "research"},
    {"list_research_entries", B, "research"},
    {"write_research_entry", B, "research"},
    {"ensure_children_sample_project", B, "sample_project"},
    {"ensure_map_sample_project", B, "sample_project"},
    {"ensure_sample_project", B, "sample_project"},
    {"create_scene", B, "scenes"},
    {"delete_scene", B, "scenes"},
    {"get_book_word_count", B, "scenes"},
    {"read_all_scenes", B, "scenes"},
    {"read_scene", B, "scenes"},
    {"write_scene", B, "scenes"},
    {"list_series", B, "series"},
    {"set_book_series", B, "series_membership"},
    {"list_library_stacks", B, "stacks"},
    {"save_library_stacks", B, "stacks"},
    {"detect_sync_folders", B, "sync_folders"},
    {"delete_todo", B, "todos"},
    {"delete_todo_board", B, "todos"},
    {"list_todo_boards", B, "todos"},
    {"list_todos", B, "todos"},
    {"write_todo", B, "todos"},
    {"write_todo_board", B, "todos"},
    {"tts_status", B, "tts"},
    {"tts_synthesize", A, "tts"},
    {"tts_unload", B, "tts"},
    {"video_encode_audio", A, "video"},
    {"video_encode_cancel", B, "video"},
    {"video_encode_finish", A, "video"},
    {"video_encode_frame", A, "video"},
    {"video_encode_start", A, "video"},
    {"video_encoder_available", B, "video"},
    {"save_window_state", B, "window_state"},
};

bool is_cloud_form(std::string_view n) {
  return n.rfind("cloud_", 0) == 0 || n.rfind("collab_", 0) == 0 || n.rfind("exchange_", 0) == 0;
}

}  // namespace

std::vector<Command> build_command_table() {
  std::vector<Command> table;
  register_all_modules(table);
  std::set<std::string_view> have;
  for (const auto& c : table) have.insert(c.name);
  for (const auto& p : kPlanned) {
    if (have.count(p.name)) continue;
    std::string_view name = p.name;
    table.push_back(Command{name, p.mode, [name](Call& call) {
                              const char* msg = "This feature is not available in this version of Vernaco.";
                              if (is_cloud_form(name))
                                call.reply_fail_json(json::to_compact(CloudError::make("unavailable", msg)));
                              else
                                call.reply_fail_message(msg);
                            }});
  }
  std::sort(table.begin(), table.end(), [](const Command& a, const Command& b) { return a.name < b.name; });
  return table;
}

}  // namespace vernaco::ipc
