/*
 * Builds the fixed application context and answers two permission questions from it. build_context
 * fills in identity, window entry, updater settings, granted command names, opener patterns and
 * the embedded files, and throws when the version text is malformed or the asset table is empty.
 * command_allowed and opener_allows then only read that context, so a change to what the page may
 * do is made in kGrants or in the opener patterns.
 */
#include "shell/context.hpp"

#include <stdexcept>

#include "core/app_handle.hpp"

namespace vernaco::shell {

namespace {

// Reads exactly three dot-separated decimal numbers and throws on anything else. For "1.20.3" pos
// goes 0, 2, 5 and the last end equals the text's length; "1.2" throws at the second field for
// want of a dot, and "1.2.3-rc" at the third for its tail.
Version parse_version(const std::string& text) {
  Version v;
  unsigned* parts[] = {&v.major, &v.minor, &v.patch};
  size_t pos = 0;
  for (int i = 0; i < 3; ++i) {
    size_t end = pos;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    // No digits, or a leading zero before more digits, is refused: "0" passes and "02" does not.
    if (end == pos || (end - pos > 1 && text[pos] == '0')) throw std::runtime_error("invalid version " + text);
    *parts[i] = static_cast<unsigned>(std::stoul(text.substr(pos, end - pos)));
    if (i < 2) {
      if (end >= text.size() || text[end] != '.') throw std::runtime_error("invalid version " + text);
      pos = end + 1;
    } else if (end != text.size()) {
      throw std::runtime_error("invalid version " + text);
    }
  }
  return v;
}

// What the interface is granted, by plugin.
const char* const kGrants[] = {
    // application information
    "plugin:app|bundle_type", "plugin:app|identifier", "plugin:app|name", "plugin:app|register_listener",
    "plugin:app|remove_listener", "plugin:app|supports_multiple_windows", "plugin:app|version",
    "plugin:app|shell_version",
    // dialogs
    "plugin:dialog|message", "plugin:dialog|open", "plugin:dialog|save",
    // events
    "plugin:event|emit", "plugin:event|emit_to", "plugin:event|listen", "plugin:event|unlisten",
    // images
    "plugin:image|from_bytes", "plugin:image|from_path", "plugin:image|new", "plugin:image|rgba", "plugin:image|size",
    // menus
    "plugin:menu|append", "plugin:menu|create_default", "plugin:menu|get", "plugin:menu|insert",
    "plugin:menu|is_checked", "plugin:menu|is_enabled", "plugin:menu|items", "plugin:menu|new", "plugin:menu|popup",
    "plugin:menu|prepend", "plugin:menu|remove", "plugin:menu|remove_at", "plugin:menu|set_accelerator",
    "plugin:menu|set_as_app_menu", "plugin:menu|set_as_help_menu_for_nsapp", "plugin:menu|set_as_window_menu",
    "plugin:menu|set_as_windows_menu_for_nsapp", "plugin:menu|set_checked", "plugin:menu|set_enabled",
    "plugin:menu|set_icon", "plugin:menu|set_text", "plugin:menu|text",
    // opener
    "plugin:opener|open_url", "plugin:opener|reveal_item_in_dir",
    // paths
    "plugin:path|basename", "plugin:path|dirname", "plugin:path|extname", "plugin:path|is_absolute",
    "plugin:path|join", "plugin:path|normalize", "plugin:path|resolve", "plugin:path|resolve_directory",
    // process: restart only, never exit
    "plugin:process|restart",
    // resources
    "plugin:resources|close",
    // tray
    "plugin:tray|get_by_id", "plugin:tray|new", "plugin:tray|remove_by_id", "plugin:tray|set_icon",
    "plugin:tray|set_icon_as_template", "plugin:tray|set_icon_with_as_template", "plugin:tray|set_menu",
    "plugin:tray|set_show_menu_on_left_click", "plugin:tray|set_temp_dir_path", "plugin:tray|set_title",
    "plugin:tray|set_tooltip", "plugin:tray|set_visible",
    // updater
    "plugin:updater|check", "plugin:updater|download", "plugin:updater|download_and_install",
    "plugin:updater|install",
    // web view queries
    "plugin:webview|get_all_webviews", "plugin:webview|internal_toggle_devtools", "plugin:webview|webview_position",
    "plugin:webview|webview_size",
    // window: the queries, plus close, destroy, hide, minimise, full screen,
    // dragging and toggling maximised
    "plugin:window|activity_name", "plugin:window|available_monitors", "plugin:window|close",
    "plugin:window|current_monitor", "plugin:window|cursor_position", "plugin:window|destroy",
    "plugin:window|get_all_windows", "plugin:window|hide", "plugin:window|inner_position", "plugin:window|inner_size",
    "plugin:window|internal_toggle_maximize", "plugin:window|is_always_on_top", "plugin:window|is_closable",
    "plugin:window|is_decorated", "plugin:window|is_enabled", "plugin:window|is_focused",
    "plugin:window|is_fullscreen", "plugin:window|is_maximizable", "plugin:window|is_maximized",
    "plugin:window|is_minimizable", "plugin:window|is_minimized", "plugin:window|is_resizable",
    "plugin:window|is_visible", "plugin:window|minimize", "plugin:window|monitor_from_point",
    "plugin:window|outer_position", "plugin:window|outer_size", "plugin:window|primary_monitor",
    "plugin:window|scale_factor", "plugin:window|scene_identifier", "plugin:window|set_fullscreen",
    "plugin:window|start_dragging", "plugin:window|theme", "plugin:window|title", "plugin:window|toggle_maximize",
};

}  // namespace

// main.cpp calls this inside a catch-all on a separate thread, and an exception ends the program
// with exit code 101. Throw for a bad built-in value; do not return a half-filled context.
AppContext build_context() {
  AppContext c;
  c.identifier = std::string(kAppIdentifier);
  c.product_name = std::string(kProductName);
  c.version_text = std::string(kAppVersion);
  c.version = parse_version(c.version_text);

  WindowConfig main;
  main.label = "main";
  main.create = false;  // the start-up hook opens it
  main.url = "index.html";
  main.title = "Vernaco";
  main.width = 800;
  main.height = 600;
  c.windows.push_back(main);

  c.updater = json::Json::object();
  c.updater["endpoints"] = json::Json::array(
      {"https://cloud.vernaco.app/v1/update/{{target}}-{{arch}}/{{current_version}}"});
  // Release builds carry the maker's key (-DVERNACO_UPDATE_PUBKEY=…); a
  // build without one checks for updates but installs none.
#ifdef VERNACO_UPDATE_PUBKEY
  c.updater["pubkey"] = VERNACO_UPDATE_PUBKEY;
#else
  c.updater["pubkey"] = "";
#endif
  c.updater["allowLoopbackHttp"] = false;
  c.updater["windows"] = json::Json{{"installMode", "passive"}};

  for (const char* g : kGrants) c.allowed_commands.insert(g);
  // The click handler in bridge_script.hpp has its own list of these four schemes, so a new one
  // has to be added there too.
  c.opener_scope = {"mailto:*", "tel:*", "http://*", "https://*"};
  c.assets = embedded_assets();
  // Without any entry resolve_asset could not serve even "/index.html", so start-up stops here.
  if (c.assets.count == 0) throw std::runtime_error("the embedded interface is empty");
  return c;
}

// An exact, case-sensitive lookup with no wildcards: "plugin:window|*" in the set would grant
// nothing but that literal name.
bool command_allowed(const AppContext& ctx, const std::string& name) { return ctx.allowed_commands.count(name) > 0; }

bool opener_allows(const AppContext& ctx, const std::string& url) {
  // Control characters and spaces never belong in an address handed on.
  for (unsigned char ch : url)
    if (ch <= 0x20 || ch == 0x7f) return false;
  for (const auto& pattern : ctx.opener_scope) {
    // The last character is cut off unread, so a pattern without its "*" would lose a real
    // character.
    std::string prefix = pattern.substr(0, pattern.size() - 1);  // patterns end in "*"
    if (url.size() > prefix.size() && url.compare(0, prefix.size(), prefix) == 0) return true;
  }
  return false;
}

}  // namespace vernaco::shell
