#include "shell/single_instance.hpp"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "core/fs_util.hpp"
#include "core/library_lock.hpp"
#include "core/app_handle.hpp"

namespace vernaco::shell {

namespace {

namespace lock = library_lock;

constexpr std::string_view kPresent = "present";
constexpr std::string_view kShown = "shown";
constexpr std::string_view kClosing = "closing";

// Set once the page has hidden the window to close (a backup may still run)
// or the window has gone: the program is ending, not to be brought back.
std::atomic<bool> g_closing{false};

// Held for the whole run; the process's end lets go of both.
lock::LibraryLock* g_lock = nullptr;
lock::Door* g_door = nullptr;
// The main window once made (main thread only).
GtkWidget* g_window = nullptr;

void say(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
}

gboolean present_on_main(gpointer p) {
  std::unique_ptr<std::string> startup_id(static_cast<std::string*>(p));
  if (!g_window || !gtk_widget_get_visible(g_window) || g_closing) return G_SOURCE_REMOVE;
  // The starting program's launch id carries the time of the user's click,
  // which lets the window come forward past focus-stealing prevention.
  if (!startup_id->empty()) gtk_window_set_startup_id(GTK_WINDOW(g_window), startup_id->c_str());
  gtk_window_present(GTK_WINDOW(g_window));
  return G_SOURCE_REMOVE;
}

// On the door's thread.
std::string answer(std::string_view request) {
  if (!request.starts_with(kPresent)) return "unknown";
  if (g_closing) return std::string(kClosing);
  std::string_view id = request.substr(kPresent.size());
  if (id.starts_with(' ')) id.remove_prefix(1);
  g_main_context_invoke(nullptr, present_on_main, new std::string(id));
  return std::string(kShown);
}

void on_window_hide(GtkWidget*, gpointer) { g_closing = true; }

void on_window_destroy(GtkWidget*, gpointer) {
  g_closing = true;
  g_window = nullptr;
}

std::string who(const std::optional<lock::Holder>& h) {
  if (!h) return "a copy that has not said who it is";
  std::string text = "process " + std::to_string(h->pid);
  if (!h->user.empty()) text += " of the user " + h->user;
  if (h->host == lock::this_host()) text += " on this computer";
  else if (!h->host.empty()) text += " on the computer " + h->host;
  return text;
}

struct Wait {
  GMainLoop* loop = nullptr;
  GtkWidget* dialog = nullptr;
  std::string title, primary, secondary;
  bool taken = false;
  Status result;
};

gboolean wait_taken(gpointer p) {
  auto* w = static_cast<Wait*>(p);
  w->taken = true;
  g_main_loop_quit(w->loop);
  return G_SOURCE_REMOVE;
}

void on_wait_response(GtkDialog*, gint, gpointer) {
  // The user gives up waiting: this program ends having written nothing.
  say("Vernaco was closed while it waited for the library.");
  _exit(0);
}

gboolean wait_show_dialog(gpointer p) {
  auto* w = static_cast<Wait*>(p);
  w->dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO, GTK_BUTTONS_NONE, "%s",
                                     w->primary.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(w->dialog), "%s", w->secondary.c_str());
  gtk_window_set_title(GTK_WINDOW(w->dialog), w->title.c_str());
  gtk_dialog_add_button(GTK_DIALOG(w->dialog), "Quit", GTK_RESPONSE_CLOSE);
  g_signal_connect(w->dialog, "response", G_CALLBACK(on_wait_response), nullptr);
  gtk_widget_show_all(w->dialog);
  return G_SOURCE_REMOVE;
}

// Waits for the library with the message shown (after `delay_ms`, so a short
// wait shows nothing); ends the process when the user quits.
void wait_for_library(lock::LibraryLock& lk, const std::string& primary, const std::string& secondary,
                      unsigned delay_ms) {
  say(primary + " " + secondary);
  if (!gtk_init_check(nullptr, nullptr)) {
    say("error while running the application: cannot open display");
    _exit(1);
  }
  Wait w;
  w.loop = g_main_loop_new(nullptr, FALSE);
  w.title = "Vernaco is waiting for the library";
  w.primary = primary;
  w.secondary = secondary;
  // The blocking wait runs on a thread of its own; quitting ends the process
  // with it.
  std::thread([&w, &lk] {
    w.result = lk.take();
    g_idle_add(wait_taken, &w);
  }).detach();
  const guint timer = g_timeout_add(delay_ms, wait_show_dialog, &w);
  g_main_loop_run(w.loop);
  if (!w.dialog) g_source_remove(timer);
  else gtk_widget_destroy(w.dialog);
  g_main_loop_unref(w.loop);
  if (!w.result) {
    say("Vernaco could not lock its library: " + w.result.error());
    _exit(1);
  }
  say("The library is free again: Vernaco opens it.");
}

}  // namespace

void watch_main_window(GtkWidget* window) {
  g_window = window;
  g_signal_connect(window, "hide", G_CALLBACK(on_window_hide), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(on_window_destroy), nullptr);
}

void hold_library_or_exit(AppHandle& app) {
  auto root = tamsu_root_dir(app);
  // Without a library the program says so itself, later, where it is used.
  if (!root) return;
  std::string request(kPresent);
  if (const char* id = std::getenv("DESKTOP_STARTUP_ID"); id && *id) request += std::string(" ") + id;
  lock::Claim c = lock::claim(*root, request);
  const std::string where = root->string();
  switch (c.kind) {
    case lock::ClaimKind::Unlocked:
      say("Vernaco cannot lock its library at " + where + " (" + c.why +
          "); it runs without the guard against a second copy.");
      return;
    case lock::ClaimKind::Reached:
      if (c.reply == kShown) {
        say("Vernaco is already open on this library; its window was brought forward.");
        _exit(0);
      }
      if (c.reply == kClosing) {
        wait_for_library(c.lock, "Vernaco is still closing.",
                         "The copy of Vernaco that had this library open is finishing its work (a backup on closing "
                         "can take a moment). This copy opens the library as soon as that one has ended.",
                         1000);
        break;
      }
      [[fallthrough]];
    case lock::ClaimKind::Unreachable:
      wait_for_library(c.lock, "This library is open in another copy of Vernaco.",
                       "Only one copy of Vernaco works on a library at a time, so that no change is lost. The copy "
                       "that has " + where + " open (" + who(c.holder) + ") cannot be asked to show its window (" +
                           c.why +
                           "). Nothing has been changed. This copy opens the library as soon as that one has "
                           "ended; close it there, or quit here.",
                       0);
      break;
    case lock::ClaimKind::Taken:
      break;
  }
  g_lock = new lock::LibraryLock(std::move(c.lock));
  auto door = lock::Door::open(answer);
  if (door) g_door = door->release();
  else say("Vernaco cannot be reached by a second start (" + door.error() + ").");
  if (auto r = g_lock->record(lock::self(g_door ? g_door->name() : std::string())); !r)
    say("Vernaco cannot record itself as the library's holder (" + r.error() + ").");
}

}  // namespace vernaco::shell
