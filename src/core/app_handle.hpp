#pragma once
// What every command handler may ask of the running application. The
// window shell implements it over GTK; the harness and tests over a HOME.
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>

#include "core/json.hpp"
#include "core/result.hpp"

namespace vernaco {

inline constexpr std::string_view kAppIdentifier = "com.pelvo.tamsu-revaro";
inline constexpr std::string_view kProductName = "Vernaco";
inline constexpr std::string_view kAppVersion = "1.0.4";

class AppHandle {
 public:
  virtual ~AppHandle() = default;

  // The user's Documents folder; "unknown path" when the desktop names none.
  virtual Result<std::filesystem::path> documents_dir() = 0;
  // Per-user data and configuration folders (joined with the identifier).
  virtual Result<std::filesystem::path> app_data_dir() = 0;
  virtual Result<std::filesystem::path> app_config_dir() = 0;
  virtual Result<std::filesystem::path> resource_dir() = 0;
  // Broadcasts a back-end event to the whole interface.
  virtual void emit(std::string_view event, const json::Json& payload) = 0;

  // Managed state objects, one per type, registered at start-up.
  template <class S>
  void manage(std::shared_ptr<S> s) {
    std::lock_guard lock(states_mu_);
    states_[std::type_index(typeid(S))] = std::move(s);
  }
  template <class S>
  S& state() {
    std::lock_guard lock(states_mu_);
    auto it = states_.find(std::type_index(typeid(S)));
    if (it == states_.end()) {
      auto s = std::make_shared<S>();
      states_[std::type_index(typeid(S))] = s;
      return *s;
    }
    return *static_cast<S*>(it->second.get());
  }

 private:
  std::mutex states_mu_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
};

// Folders resolved the way the desktop does: XDG variables, HOME and the
// user-dirs.dirs file. Both the window and the harness use it.
struct XdgPaths {
  static Result<std::filesystem::path> home();
  static Result<std::filesystem::path> config_home();
  static Result<std::filesystem::path> data_home();
  static Result<std::filesystem::path> documents();
  // The folder of the running executable.
  static std::filesystem::path exe_dir();
};

// An AppHandle over the XDG folders; events go to a callback.
class DesktopAppHandle : public AppHandle {
 public:
  using EmitFn = std::function<void(std::string_view, const json::Json&)>;
  explicit DesktopAppHandle(EmitFn emit) : emit_(std::move(emit)) {}
  Result<std::filesystem::path> documents_dir() override;
  Result<std::filesystem::path> app_data_dir() override;
  Result<std::filesystem::path> app_config_dir() override;
  Result<std::filesystem::path> resource_dir() override;
  void emit(std::string_view event, const json::Json& payload) override;

 private:
  EmitFn emit_;
  std::mutex emit_mu_;
};

}  // namespace vernaco
