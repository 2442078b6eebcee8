/*
 * Saves the window's place and size as one JSON file in the config folder, reads it back, and
 * tests whether the place is still on a monitor. Saving writes what it is given; the size limits
 * apply on loading, where a missing, unreadable or out-of-range state gives none. Loading does not
 * judge x and y, so a position needs the separate on_a_screen test.
 */
#include "commands/window_state.hpp"

#include "core/fs_util.hpp"
#include "ipc/modules.hpp"

namespace vernaco::commands::window_state {

namespace fs = std::filesystem;

const json::RecordDef<WindowState>& WindowState::record_def() {
  static const json::RecordDef<WindowState> d{
      "WindowState",
      {json::field("x", &WindowState::x), json::field("y", &WindowState::y),
       json::field("width", &WindowState::width), json::field("height", &WindowState::height),
       json::field("maximized", &WindowState::maximized)}};
  return d;
}

std::optional<fs::path> state_path(AppHandle& app) {
  auto dir = app.app_config_dir();
  if (!dir) return std::nullopt;
  return *dir / "window-state.json";
}

std::optional<WindowState> load(AppHandle& app) {
  auto path = state_path(app);
  if (!path) return std::nullopt;
  auto bytes = read_file(*path);
  if (!bytes) return std::nullopt;
  auto st = json::from_text<WindowState>(*bytes);
  if (!st) return std::nullopt;
  // Written so that NaN fails every bound as well.
  if (!(st->width >= 600 && st->width <= 10000)) return std::nullopt;
  if (!(st->height >= 400 && st->height <= 10000)) return std::nullopt;
  return *st;
}

bool on_a_screen(const std::vector<Monitor>& monitors, const WindowState& state) {
  // One point, 80 right and 20 down from the state's x and y, stands for the whole window. Monitor
  // values are divided by their scale before the comparison: x 1920, width 3840 and scale 2 span
  // 960 to 2880, so a window at x 900 (point 980) passes horizontally.
  const double tx = state.x + 80;
  const double ty = state.y + 20;
  for (const auto& m : monitors) {
    // Zero, negative and NaN scales are skipped before the divisions below.
    if (!(m.scale > 0)) continue;
    const double left = m.x / m.scale;
    const double top = m.y / m.scale;
    const double right = left + m.width / m.scale;
    const double bottom = top + m.height / m.scale;
    if (left < tx && tx < right && top < ty && ty < bottom) return true;
  }
  return false;
}

Status save_window_state(AppHandle& app, const WindowState& state) {
  auto path = state_path(app);
  if (!path) return fail("No config folder");
  // Makes the config folder first, for a save that comes before it exists.
  VTRY(create_dirs(path->parent_path()));
  return atomic_write_text(*path, json::to_compact(state));
}

namespace {
const ipc::ModuleRegistrar window_state_registrar([](std::vector<ipc::Command>& t) {
  using namespace vernaco::ipc;
  t.push_back(command("save_window_state", Mode::Blocking, &save_window_state, App{}, Arg<WindowState>("state")));
});
}  // namespace

}  // namespace vernaco::commands::window_state
