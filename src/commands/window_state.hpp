#pragma once
// The main window's last geometry, kept in "window-state.json" of the
// configuration folder. The interface saves it; the shell reads it once at
// start, before the window exists.
#include <filesystem>
#include <optional>
#include <vector>

#include "core/app_handle.hpp"
#include "core/record.hpp"
#include "core/result.hpp"

namespace vernaco::commands::window_state {

struct WindowState {
  double x = 0;
  double y = 0;
  double width = 0;   // inner (content) size, logical pixels
  double height = 0;
  bool maximized = false;  // when true, the numbers are the last normal bounds

  static const json::RecordDef<WindowState>& record_def();
};

// One connected monitor as the desktop reports it: physical position and
// size, and its own scale factor.
struct Monitor {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  double scale = 1;
};

// The file's path, or none when the configuration folder is unknown.
std::optional<std::filesystem::path> state_path(AppHandle& app);

// The saved state when there is a usable one; every problem reads as none.
std::optional<WindowState> load(AppHandle& app);

// Whether a point just inside the saved top-left corner lies strictly
// inside one of the monitors (logical pixels).
bool on_a_screen(const std::vector<Monitor>& monitors, const WindowState& state);

// Writes the state as compact JSON, creating the folder when needed.
Status save_window_state(AppHandle& app, const WindowState& state);

}  // namespace vernaco::commands::window_state
