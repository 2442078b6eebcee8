#pragma once
// The application context: identity, the one window entry, the updater's
// settings, the permission set granted to the interface and the embedded
// interface files. Fixed when the program is built; built once at start.
#include <set>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "shell/asset_table.hpp"

namespace vernaco::shell {

struct WindowConfig {
  std::string label;
  bool create = true;
  std::string url;
  std::string title;
  double width = 800;
  double height = 600;
  bool resizable = true;
  bool maximized = false;
  bool fullscreen = false;
  bool decorations = true;
  bool visible = true;
};

struct Version {
  unsigned major = 0, minor = 0, patch = 0;
};

struct AppContext {
  std::string identifier;
  std::string product_name;
  std::string version_text;
  Version version;
  std::vector<WindowConfig> windows;
  json::Json updater;  // {"endpoints": [...], "pubkey": "...", "windows": {...}}
  // Plugin commands the page may call ("plugin:window|minimize").
  std::set<std::string> allowed_commands;
  // Address patterns the opener may open ("https://*").
  std::vector<std::string> opener_scope;
  AssetTable assets;
};

// Throws when a built-in value is malformed (a build mistake).
AppContext build_context();

// The own origin, without a trailing slash.
inline constexpr const char* kOwnScheme = "tamsu";
inline constexpr const char* kOwnHost = "localhost";
inline constexpr const char* kOwnOrigin = "tamsu://localhost";

bool command_allowed(const AppContext& ctx, const std::string& name);
// Whether `url` matches one of the opener's patterns ("mailto:*").
bool opener_allows(const AppContext& ctx, const std::string& url);

}  // namespace vernaco::shell
