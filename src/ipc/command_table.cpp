#include <algorithm>
#include <set>

#include "ipc/dispatcher.hpp"
#include "ipc/modules.hpp"

namespace vernaco::ipc {

namespace {

struct Planned {
  std::string_view name;
  Mode mode;
};

// Every command of the product with its mode, grouped by area. Commands whose
// module is not built here answer with a plain failure instead of "not found", so
// the interface can tell a missing feature from a typo.
constexpr Mode B = Mode::Blocking;
constexpr Mode A = Mode::Async;
const Planned kPlanned[] = {
    {"delete_argument", B},
    {"list_arguments", B},
    {"reorder_arguments", B},
    {"write_argument", B},
    {"audiobook_add_silence", B},
    {"audiobook_add_speech", A},
    {"audiobook_begin", B},
    {"audiobook_finish", B},
    {"audiobook_open_file", B},
    {"list_backups", B},
    {"run_backup", A},
    {"run_backup_all", A},
    {"verify_backup", A},
    {"restore_backup", A},
    {"get_backup_state", B},
    {"set_backup_prefs", B},
    {"delete_beat", B},
    {"list_beats", B},
    {"reorder_beats", B},
    {"write_beat", B},
    {"delete_character", B},
    {"list_characters", B},
    {"make_character_local", B},
    {"restore_character", B},
    {"write_character", B},
    {"cloud_change_password", A},
    {"cloud_login", A},
    {"cloud_logout", A},
    {"cloud_remembered", B},
    {"cloud_remove_device", A},
    {"cloud_resend_code", A},
    {"cloud_reset_request", A},
    {"cloud_reset_start_over", A},
    {"cloud_reset_verify", A},
    {"cloud_reset_with_recovery_key", A},
    {"cloud_signup", A},
    {"cloud_status", A},
    {"cloud_verify", A},
    {"cloud_backup_all", A},
    {"cloud_backup_book", A},
    {"cloud_delete_book", A},
    {"cloud_list_books", A},
    {"cloud_restore_book", A},
    {"collab_accept", A},
    {"collab_accept_with_progress", A},
    {"collab_decline", A},
    {"collab_delete_removed", A},
    {"collab_enable", A},
    {"collab_guest_link_create", A},
    {"collab_guest_link_revoke", A},
    {"collab_info", B},
    {"collab_invite", A},
    {"collab_invites", A},
    {"collab_join", A},
    {"collab_leave", A},
    {"collab_milestone_create", A},
    {"collab_milestone_delete", A},
    {"collab_milestone_restore", A},
    {"collab_milestones", A},
    {"collab_people", A},
    {"collab_presence", A},
    {"collab_remove_member", A},
    {"collab_removed_books", A},
    {"collab_set_role", A},
    {"collab_shared_books", A},
    {"collab_sync", A},
    {"read_custom_templates", B},
    {"write_custom_templates", B},
    {"dictation_load", A},
    {"dictation_status", B},
    {"dictation_transcribe", A},
    {"dictation_unload", B},
    {"read_user_dictionary", B},
    {"write_user_dictionary", B},
    {"set_city_download_target", B},
    {"exchange_create", A},
    {"exchange_open", A},
    {"exchange_partners", B},
    {"exchange_remove", B},
    {"exchange_update", A},
    {"write_export_chunk", B},
    {"write_export_file", B},
    {"delete_user_font_file", B},
    {"import_user_font_file", B},
    {"read_user_font_file", B},
    {"read_user_fonts_manifest", B},
    {"write_user_fonts_manifest", B},
    {"read_freeform", B},
    {"write_freeform", B},
    {"list_scene_snapshots", B},
    {"read_scene_snapshot", B},
    {"snapshot_scene_now", B},
    {"import_character_image_bytes", B},
    {"import_character_portrait_bytes", B},
    {"import_cover_bytes", B},
    {"import_lore_image_bytes", B},
    {"import_manuscript_image_bytes", B},
    {"import_research_image_bytes", B},
    {"read_cover_project", B},
    {"read_project_image", B},
    {"write_cover_project", B},
    {"write_lore_snapshot", B},
    {"reorder_projects", B},
    {"set_project_archived", B},
    {"delete_lore_entry", B},
    {"list_lore_entries", B},
    {"read_lore_collections", B},
    {"read_lore_layout", B},
    {"read_lore_sections", B},
    {"read_lore_timeline", B},
    {"write_lore_collections", B},
    {"write_lore_entry", B},
    {"write_lore_layout", B},
    {"write_lore_sections", B},
    {"write_lore_timeline", B},
    {"read_manifest", B},
    {"write_manifest", B},
    {"read_map_data", B},
    {"read_painted_map", B},
    {"read_painted_raster", A},
    {"write_map_data", B},
    {"write_painted_map", B},
    {"write_painted_raster", A},
    {"read_audiobook_cast", B},
    {"read_book_comments", B},
    {"read_book_matter", B},
    {"read_book_notes", B},
    {"write_audiobook_cast", B},
    {"write_book_comments", B},
    {"write_book_matter", B},
    {"write_book_notes", B},
    {"merge_projects", B},
    {"encode_mp3", A},
    {"read_outline_document", B},
    {"write_outline_document", B},
    {"delete_note", B},
    {"list_notes", B},
    {"write_note", B},
    {"read_picture_book", B},
    {"write_picture_book", B},
    {"create_project", B},
    {"delete_project", B},
    {"list_projects", B},
    {"rename_project_folder", B},
    {"restore_project", B},
    {"read_relationships", B},
    {"write_relationships", B},
    {"delete_research_entry", B},
    {"list_research_entries", B},
    {"write_research_entry", B},
    {"ensure_children_sample_project", B},
    {"ensure_map_sample_project", B},
    {"ensure_sample_project", B},
    {"create_scene", B},
    {"delete_scene", B},
    {"get_book_word_count", B},
    {"read_all_scenes", B},
    {"read_scene", B},
    {"write_scene", B},
    {"list_series", B},
    {"set_book_series", B},
    {"list_library_stacks", B},
    {"save_library_stacks", B},
    {"detect_sync_folders", B},
    {"delete_todo", B},
    {"delete_todo_board", B},
    {"list_todo_boards", B},
    {"list_todos", B},
    {"write_todo", B},
    {"write_todo_board", B},
    {"tts_status", B},
    {"tts_synthesize", A},
    {"tts_unload", B},
    {"video_encode_audio", A},
    {"video_encode_cancel", B},
    {"video_encode_finish", A},
    {"video_encode_frame", A},
    {"video_encode_start", A},
    {"video_encoder_available", B},
    {"save_window_state", B},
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
                                call.reply_fail_json(json::to_compact(CloudError::make(CloudCode::Unavailable, msg)));
                              else
                                call.reply_fail_message(msg);
                            }});
  }
  std::sort(table.begin(), table.end(), [](const Command& a, const Command& b) { return a.name < b.name; });
  return table;
}

}  // namespace vernaco::ipc
