/*
 * Turns the backup preferences and run records into JSON and back, and gives the interface one
 * command to read them and one to replace the preferences. A change loads the whole state, edits
 * its part and writes the whole state back. Neither load_state nor save_state takes state_mutex,
 * so a caller that changes something holds it around both, as set_backup_prefs does.
 */
#include "commands/backup_settings.hpp"

#include <algorithm>

#include "core/fs_util.hpp"
#include "ipc/modules.hpp"

namespace vernaco::commands::backup {

using json::field;
using json::Presence;
using json::with_default;

const json::RecordDef<BackupPrefs>& BackupPrefs::record_def() {
  // The values set in the lambdas repeat the member initialisers in the header. Change both
  // together, or a file lacking a key would read differently from a missing file.
  static const json::RecordDef<BackupPrefs> def{
      "BackupPrefs",
      {
          field("destination", &BackupPrefs::destination),
          field("excludedBooks", &BackupPrefs::excludedBooks, Presence::Default),
          with_default<BackupPrefs>(field("keep", &BackupPrefs::keep), [](BackupPrefs& p) { p.keep = 10; }),
          with_default<BackupPrefs>(field("includeHistory", &BackupPrefs::includeHistory),
                       [](BackupPrefs& p) { p.includeHistory = true; }),
          with_default<BackupPrefs>(field("onClose", &BackupPrefs::onClose), [](BackupPrefs& p) { p.onClose = true; }),
          with_default<BackupPrefs>(field("intervalMinutes", &BackupPrefs::intervalMinutes),
                       [](BackupPrefs& p) { p.intervalMinutes = 30; }),
          with_default<BackupPrefs>(field("cloudAuto", &BackupPrefs::cloudAuto), [](BackupPrefs& p) { p.cloudAuto = true; }),
      }};
  return def;
}

const json::RecordDef<LastRun>& LastRun::record_def() {
  static const json::RecordDef<LastRun> def{"LastRun",
                                            {
                                                field("at", &LastRun::at),
                                                field("file", &LastRun::file),
                                                field("ok", &LastRun::ok),
                                                field("error", &LastRun::error),
                                            }};
  return def;
}

const json::RecordDef<BackupState>& BackupState::record_def() {
  static const json::RecordDef<BackupState> def{
      "BackupState",
      {
          field("prefs", &BackupState::prefs, Presence::Default),
          field("lastRuns", &BackupState::lastRuns, Presence::Default),
      }};
  return def;
}

std::mutex& state_mutex() {
  // Built on the first call, which C++ makes thread-safe. The mutex is not recursive: code already
  // holding it must not call set_backup_prefs, which locks it again.
  static std::mutex mu;
  return mu;
}

Result<std::filesystem::path> state_path(AppHandle& app) {
  VTRY_ASSIGN(auto dir, app.app_data_dir());
  // save_state relies on this: the folder must exist before the file is written into it.
  VTRY(create_dirs(dir));
  return dir / std::string(kSettingsFile);
}

BackupState load_state(AppHandle& app) {
  // Reading makes no folder: the start-up clean-up reads the state of a
  // program that may never have saved any.
  auto dir = app.app_data_dir();
  if (!dir) return {};
  auto text = read_file(*dir / std::string(kSettingsFile));
  if (!text) return {};
  auto state = json::from_text<BackupState>(*text);
  if (!state) return {};
  // `*state` is an lvalue, so without the move the whole run map would be copied.
  return std::move(*state);
}

Status save_state(AppHandle& app, const BackupState& state) {
  VTRY_ASSIGN(auto path, state_path(app));
  return atomic_write_text(path, json::to_pretty(state));
}

Status set_backup_prefs(AppHandle& app, BackupPrefs prefs) {
  std::lock_guard lock(state_mutex());
  // Loaded under the lock for the sake of lastRuns, since only prefs is replaced below.
  BackupState state = load_state(app);
  // A keep of 0 becomes 1 and 500 becomes 100; load_state applies no such bound.
  prefs.keep = std::clamp<std::uint32_t>(prefs.keep, 1, 100);
  state.prefs = std::move(prefs);
  return save_state(app, state);
}

namespace {

// Never reports an error: a file that cannot be read reaches the interface as the defaults.
Result<BackupState> get_backup_state_command(AppHandle& app) { return load_state(app); }

const ipc::ModuleRegistrar backup_settings_registrar([](std::vector<ipc::Command>& t) {
  using namespace vernaco::ipc;
  t.push_back(command("get_backup_state", Mode::Blocking, &get_backup_state_command, App{}));
  t.push_back(command("set_backup_prefs", Mode::Blocking, &set_backup_prefs, App{}, Arg<BackupPrefs>("prefs")));
});

}  // namespace

}  // namespace vernaco::commands::backup
