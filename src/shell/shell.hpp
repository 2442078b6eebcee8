#pragma once
// The window program's own layer over GTK 3 and WebKitGTK: one window, one
// web view, the own origin, the IPC bridge, events and plugins.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/app_handle.hpp"
#include "core/json.hpp"
#include "ipc/dispatcher.hpp"
#include "shell/context.hpp"

namespace vernaco::shell {

using json::Json;

// The environment variable that lets WebKitWebDriver drive the window.
inline constexpr const char* kAutomationEnv = "VERNACO_AUTOMATION";

struct Listener {
  std::uint64_t id;
  std::string event;
  std::int64_t handler;
};

class Shell {
 public:
  static Shell& get();

  // Start-up, on the main thread: the application handle (folders, events).
  void prepare();
  // Creates the main window from the first window entry; false with an error text.
  bool create_main_window(std::string& error);

  // Runs the page callbacks of every listener of `event` (main thread).
  void deliver_event(const std::string& event, const Json& payload);
  bool has_listener(const std::string& event) const;

  // The user asked to close the window (title bar, or the page's close):
  // the page decides when it listens, else the window goes.
  void request_close();
  void destroy_window();
  // What the close request tells the page: {"keys": keys handed to the view}.
  Json close_payload() const;

  AppContext ctx;
  std::unique_ptr<DesktopAppHandle> app;
  std::unique_ptr<ipc::Dispatcher> dispatcher;
  WebKitWebContext* web_context = nullptr;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  bool automation = false;
  bool fullscreen = false;
  bool destroyed = false;
  // Key presses handed to the web view since its page was committed. The view
  // passes keys to the page one at a time, so at a close request some may still
  // be on their way; the page waits until it has seen this many.
  std::uint64_t keys_to_page = 0;
  // The latest presses counted (time stamp and key code), so one handed back
  // to the window by the view is not counted again.
  std::array<std::uint64_t, 64> recent_keys{};
  void note_key_to_page(std::uint32_t time, std::uint16_t keycode);
  // Where the program was started from, read once at start: an update
  // replaces that folder while the old version still runs.
  std::string program_path;

  std::vector<Listener> listeners;
  std::uint64_t next_listener_id = 1;

  // The interface's address, loaded at start and again after its web
  // process ended.
  std::string start_url;
  // The bar above the page that says the page stopped and was loaded again.
  GtkWidget* notice = nullptr;
  GtkWidget* notice_label = nullptr;
  // When the web process ended lately (steady clock, seconds): a page that
  // keeps ending is not loaded again for ever.
  std::vector<double> page_ends;

 private:
  Shell() = default;
  void setup_web_context();
};

// A reply for the page; safe to finish from any thread.
class PageReply : public ipc::ReplySink {
 public:
  PageReply(WebKitURISchemeRequest* req, std::string allow_origin);
  ~PageReply() override;
  void ok_json(std::string compact_json) override;
  void ok_bytes(std::string bytes) override;
  void fail(std::string json_text) override;
  void fail_message(std::string_view msg);

 private:
  void finish(unsigned status, const char* type, std::string body);
  WebKitURISchemeRequest* req_;
  std::string allow_origin_;
  bool done_ = false;
};

// The shell's own commands ("plugin:<plugin>|<command>") as entries of the
// dispatcher's table; the page request checks their grants first.
std::vector<ipc::Command> plugin_commands(Shell& shell);

// The updater's commands and the update handles (updates.cpp).
void updater_command(Shell& s, const std::string& cmd, const Json& args, std::unique_ptr<ipc::ReplySink> r);
void resources_command(Shell& s, const std::string& cmd, const Json& args, std::unique_ptr<ipc::ReplySink> r);

// Hands an outside address to the desktop without waiting; failures ignored.
void open_with_desktop(const std::string& uri);

std::string json_text(std::string_view s);

}  // namespace vernaco::shell
