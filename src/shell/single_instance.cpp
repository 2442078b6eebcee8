#include "shell/single_instance.hpp"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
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

constexpr std::string_view kUnresponsive = "unresponsive";

// A request to bring the window forward, answered by the main thread.
struct Present {
  std::string startup_id;
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  bool shown = false;
};

gboolean present_on_main(gpointer p) {
  std::shared_ptr<Present> req = *static_cast<std::shared_ptr<Present>*>(p);
  delete static_cast<std::shared_ptr<Present>*>(p);
  // A window still to be made comes up by itself.
  bool shown = !g_window && !g_closing;
  if (g_window && gtk_widget_get_visible(g_window) && !g_closing) {
    // The starting program's launch id carries the time of the user's click,
    // which lets the window come forward past focus-stealing prevention.
    if (!req->startup_id.empty()) gtk_window_set_startup_id(GTK_WINDOW(g_window), req->startup_id.c_str());
    gtk_window_present(GTK_WINDOW(g_window));
    shown = true;
  }
  std::lock_guard lk(req->mu);
  req->done = true;
  req->shown = shown;
  req->cv.notify_all();
  return G_SOURCE_REMOVE;
}

// On the door's thread. "shown" only once the window really came forward: a
// program whose main thread is stuck is not one to hand over to.
std::string answer(std::string_view request) {
  if (!request.starts_with(kPresent)) return "unknown";
  if (g_closing) return std::string(kClosing);
  std::string_view id = request.substr(kPresent.size());
  if (id.starts_with(' ')) id.remove_prefix(1);
  auto req = std::make_shared<Present>();
  req->startup_id = std::string(id);
  g_main_context_invoke(nullptr, present_on_main, new std::shared_ptr<Present>(req));
  std::unique_lock lk(req->mu);
  if (!req->cv.wait_for(lk, std::chrono::seconds(3), [&] { return req->done; })) return std::string(kUnresponsive);
  if (req->shown) return std::string(kShown);
  return std::string(g_closing ? kClosing : kUnresponsive);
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

std::string closing_primary() { return "Vernaco is still closing."; }
std::string closing_secondary(const std::optional<lock::Holder>& h) {
  return "The copy of Vernaco that had this library open (" + who(h) +
         ") is finishing its work (a backup on closing can take a moment). This copy opens the library as soon as "
         "that one has ended.";
}
std::string held_primary() { return "This library is open in another copy of Vernaco."; }
std::string held_secondary(const std::string& where, const std::optional<lock::Holder>& h, const std::string& why) {
  return "Only one copy of Vernaco works on a library at a time, so that no change is lost. The copy that has " +
         where + " open (" + who(h) + ") cannot be asked to show its window" + (why.empty() ? "" : " (" + why + ")") +
         ". Nothing has been changed. This copy opens the library as soon as that one has ended; close it there, "
         "or quit here.";
}

struct Wait {
  GMainLoop* loop = nullptr;
  GtkWidget* dialog = nullptr;
  lock::LibraryLock* lock = nullptr;
  std::string request, where;
  std::optional<lock::Holder> holder;
  std::string title, primary, secondary;
  guint show_timer = 0;
  bool taken = false;
  std::string failure;
};

void on_wait_response(GtkDialog*, gint, gpointer) {
  // The user gives up waiting: this program ends having written nothing.
  say("Vernaco was closed while it waited for the library.");
  _exit(0);
}

gboolean wait_show_dialog(gpointer p) {
  auto* w = static_cast<Wait*>(p);
  w->show_timer = 0;
  if (w->dialog) return G_SOURCE_REMOVE;
  w->dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO, GTK_BUTTONS_NONE, "%s",
                                     w->primary.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(w->dialog), "%s", w->secondary.c_str());
  gtk_window_set_title(GTK_WINDOW(w->dialog), w->title.c_str());
  gtk_dialog_add_button(GTK_DIALOG(w->dialog), "Quit", GTK_RESPONSE_CLOSE);
  g_signal_connect(w->dialog, "response", G_CALLBACK(on_wait_response), nullptr);
  gtk_widget_show_all(w->dialog);
  return G_SOURCE_REMOVE;
}

// The message says what holds the library now.
void wait_say(Wait& w, std::string primary, std::string secondary, bool at_once) {
  if (primary == w.primary && secondary == w.secondary) return;
  w.primary = std::move(primary);
  w.secondary = std::move(secondary);
  say(w.primary + " " + w.secondary);
  if (w.dialog) {
    g_object_set(w.dialog, "text", w.primary.c_str(), "secondary-text", w.secondary.c_str(), nullptr);
  } else if (at_once) {
    if (w.show_timer) g_source_remove(w.show_timer);
    w.show_timer = 0;
    wait_show_dialog(&w);
  }
}

// Looks again, a few times a second: the library may be free now, or held by
// another program than before (one that started while the first was
// closing), which is then asked in its turn.
gboolean wait_look(gpointer p) {
  auto* w = static_cast<Wait*>(p);
  lock::Claim c = lock::look_again(*w->lock, w->request, w->holder);
  switch (c.kind) {
    case lock::ClaimKind::Taken:
      w->taken = true;
      g_main_loop_quit(w->loop);
      return G_SOURCE_REMOVE;
    case lock::ClaimKind::Unlocked:
      w->failure = c.why;
      g_main_loop_quit(w->loop);
      return G_SOURCE_REMOVE;
    case lock::ClaimKind::Reached:
      w->holder = c.holder;
      if (c.reply == kShown) {
        say("Vernaco is already open on this library; its window was brought forward.");
        _exit(0);
      }
      if (c.reply == kClosing) {
        wait_say(*w, closing_primary(), closing_secondary(w->holder), false);
        return G_SOURCE_CONTINUE;
      }
      wait_say(*w, held_primary(), held_secondary(w->where, c.holder, "it does not answer"), true);
      // Asked again at the next look: it may only be busy.
      w->holder.reset();
      return G_SOURCE_CONTINUE;
    case lock::ClaimKind::Unreachable:
      if (c.holder && (!w->holder || !lock::same_holder(*c.holder, *w->holder))) {
        w->holder = c.holder;
        wait_say(*w, held_primary(), held_secondary(w->where, w->holder, c.why), true);
      }
      return G_SOURCE_CONTINUE;
  }
  return G_SOURCE_CONTINUE;
}

// Waits for the library with the message shown (after `delay_ms`, so a short
// wait shows nothing); ends the process when the user quits, or hands over
// to a program that took the library meanwhile and answers.
void wait_for_library(lock::LibraryLock& lk, const std::string& request, const std::string& where,
                      const std::optional<lock::Holder>& holder, const std::string& primary,
                      const std::string& secondary, unsigned delay_ms) {
  say(primary + " " + secondary);
  if (!gtk_init_check(nullptr, nullptr)) {
    say("error while running the application: cannot open display");
    _exit(1);
  }
  Wait w;
  w.loop = g_main_loop_new(nullptr, FALSE);
  w.lock = &lk;
  w.request = request;
  w.where = where;
  w.holder = holder;
  w.title = "Vernaco is waiting for the library";
  w.primary = primary;
  w.secondary = secondary;
  w.show_timer = g_timeout_add(delay_ms, wait_show_dialog, &w);
  const guint look = g_timeout_add(200, wait_look, &w);
  g_main_loop_run(w.loop);
  if (w.show_timer) g_source_remove(w.show_timer);
  if (!w.taken && w.failure.empty()) g_source_remove(look);
  if (w.dialog) gtk_widget_destroy(w.dialog);
  // The dialog goes from the screen before the window comes.
  while (gtk_events_pending()) gtk_main_iteration();
  g_main_loop_unref(w.loop);
  if (!w.taken) {
    say("Vernaco could not lock its library: " + w.failure);
    _exit(1);
  }
  say("The library is free again: Vernaco opens it.");
}

void on_refusal_response(GtkDialog*, gint, gpointer) { _exit(1); }

// No guard can be had: two copies could edit the library at once, which is
// how books lose changes. The library is not opened.
[[noreturn]] void refuse_unguarded(const std::string& where, const std::string& why) {
  const std::string primary = "Vernaco can't open this library safely.";
  const std::string secondary =
      "Vernaco makes sure that only one copy of itself works on a library at a time, so that no change is lost, "
      "but it cannot do so for " + where + " (" + why +
      "). The library has not been opened, and nothing in it has been changed. Check that the folder exists and "
      "that you may open it, then start Vernaco again.";
  say(primary + " " + secondary);
  if (!gtk_init_check(nullptr, nullptr)) _exit(1);
  GtkWidget* d = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_NONE, "%s",
                                        primary.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(d), "%s", secondary.c_str());
  gtk_window_set_title(GTK_WINDOW(d), "Vernaco can't open the library");
  gtk_dialog_add_button(GTK_DIALOG(d), "Quit", GTK_RESPONSE_CLOSE);
  g_signal_connect(d, "response", G_CALLBACK(on_refusal_response), nullptr);
  g_signal_connect(d, "delete-event", G_CALLBACK(on_refusal_response), nullptr);
  gtk_widget_show_all(d);
  gtk_main();
  _exit(1);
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
  std::filesystem::path local_dir;
  if (auto data = app.app_data_dir()) local_dir = *data / "library-locks";
  lock::Claim c = lock::claim(*root, request, {}, local_dir);
  const std::string where = root->string();
  switch (c.kind) {
    case lock::ClaimKind::Unlocked: refuse_unguarded(where, c.why);
    case lock::ClaimKind::Reached:
      if (c.reply == kShown) {
        say("Vernaco is already open on this library; its window was brought forward.");
        _exit(0);
      }
      if (c.reply == kClosing) {
        wait_for_library(c.lock, request, where, c.holder, closing_primary(), closing_secondary(c.holder), 1000);
        break;
      }
      // Busy, perhaps: asked again while this start waits.
      wait_for_library(c.lock, request, where, std::nullopt, held_primary(),
                       held_secondary(where, c.holder, "it does not answer"), 0);
      break;
    case lock::ClaimKind::Unreachable:
      wait_for_library(c.lock, request, where, c.holder, held_primary(), held_secondary(where, c.holder, c.why), 0);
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
