// The shell's own commands. The permission check has already passed; each
// command still checks its own arguments and scope.
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <vector>

#include "shell/shell.hpp"

namespace vernaco::shell {

namespace fs = std::filesystem;

namespace {

using Reply = std::unique_ptr<ipc::ReplySink>;

// A handler owns its Reply by value, so it can answer at once or move it into a DialogJob and
// answer when the user has chosen.
void ok(Reply& r, const Json& v) { r->ok_json(json::write_compact(v)); }
void fail_message(Reply& r, std::string_view msg) { r->fail(json_text(msg)); }

// Gives an empty string when args is no object, the key is missing or the value has another type.
// Callers therefore cannot tell a missing argument from an empty one.
std::string str_arg(const Json& args, const char* key) {
  if (args.is_object()) {
    auto it = args.find(key);
    if (it != args.end() && it->is_string()) return it->get<std::string>();
  }
  return {};
}

// Only a JSON true or false counts; a number or the text "true" gives the fallback.
bool bool_arg(const Json& args, const char* key, bool fallback = false) {
  if (args.is_object()) {
    auto it = args.find(key);
    if (it != args.end() && it->is_boolean()) return it->get<bool>();
  }
  return fallback;
}

// ---- events ---------------------------------------------------------------

void event_plugin(Shell& s, const std::string& cmd, const Json& args, Reply r) {
  if (cmd == "listen") {
    std::string event = str_arg(args, "event");
    auto h = args.is_object() ? args.find("handler") : args.end();
    // Checked before anything is stored, so a refused call leaves no listener behind and uses up
    // no id. The handler is a number from the page, such as the id that registerCallback returns.
    if (event.empty() || h == args.end() || !h->is_number_integer()) {
      fail_message(r, "invalid args for command listen: expected `event` and a numeric `handler`");
      return;
    }
    Listener l{s.next_listener_id++, event, h->get<std::int64_t>()};
    s.listeners.push_back(l);
    // The id returned here comes from the shell's own counter, not from the handler number;
    // unlisten needs it as eventId.
    ok(r, Json(l.id));
  } else if (cmd == "unlisten") {
    auto id = args.is_object() ? args.find("eventId") : args.end();
    if (id != args.end() && id->is_number_integer()) {
      auto v = id->get<std::uint64_t>();
      // An unknown id removes nothing and still succeeds, so unlisten can be repeated.
      std::erase_if(s.listeners, [&](const Listener& l) { return l.id == v; });
    }
    ok(r, Json());
  } else if (cmd == "emit" || cmd == "emit_to") {
    std::string event = str_arg(args, "event");
    if (event.empty()) {
      fail_message(r, "invalid args for command " + cmd + ": expected `event`");
      return;
    }
    // A missing payload is delivered as null, the same as an explicit null.
    Json payload = args.is_object() && args.contains("payload") ? args["payload"] : Json();
    // The emitter is answered before the event is delivered, so its reply does not depend on what
    // the listeners do.
    ok(r, Json());
    s.deliver_event(event, payload);
  }
}

// ---- dialogs --------------------------------------------------------------

struct DialogJob {
  // The job outlives the call that opened the dialog: it is allocated there, handed to the
  // response signal as a raw pointer, and freed by the response handler, which takes it back into
  // a unique_ptr.
  Reply reply;
  bool multiple = false;
  bool message = false;
  std::vector<std::pair<int, std::string>> answers;  // response id → reply text
};

// Adds one GTK filter for each object in the filters array, in the given order; entries of another
// type are skipped. The chooser takes over the new filter's floating reference, so nothing is
// freed here.
void add_filters(GtkFileChooser* fc, const Json& opts) {
  auto it = opts.find("filters");
  if (it == opts.end() || !it->is_array()) return;
  for (const auto& f : *it) {
    if (!f.is_object()) continue;
    GtkFileFilter* filter = gtk_file_filter_new();
    std::string name = f.contains("name") && f["name"].is_string() ? f["name"].get<std::string>() : "";
    gtk_file_filter_set_name(filter, name.c_str());
    if (f.contains("extensions") && f["extensions"].is_array()) {
      for (const auto& e : f["extensions"]) {
        if (!e.is_string()) continue;
        std::string ext = e.get<std::string>();
        // A lone "*" has to be caught before the rewriting below, which would turn it into "*.?"
        // and match only one-character extensions.
        if (ext == "*") {
          gtk_file_filter_add_pattern(filter, "*");
          continue;
        }
        // GTK patterns are case-sensitive; match any case of the extension.
        std::string pattern = "*.";
        // Extensions come without their dot. "Png" becomes "*.[pP][nN][gG]" and "7z" becomes
        // "*.7[zZ]".
        for (unsigned char c : ext) {
          if (std::isalpha(c)) {
            pattern += '[';
            pattern += static_cast<char>(std::tolower(c));
            pattern += static_cast<char>(std::toupper(c));
            pattern += ']';
          } else if (c == '*' || c == '?' || c == '[' || c == ']') {
            // A wildcard character inside an extension becomes "?", which matches any one
            // character, so it can neither match a longer run of text nor open a bracket set.
            pattern += '?';
          } else {
            pattern += static_cast<char>(c);
          }
        }
        gtk_file_filter_add_pattern(filter, pattern.c_str());
      }
    }
    gtk_file_chooser_add_filter(fc, filter);
  }
}

// Starts the chooser near the given path. With "/data/out.zip" and an existing /data, a save
// dialog opens in /data with the name out.zip filled in, while an open dialog selects the file if
// it exists. An existing directory is opened itself. The error_code overloads make a path that
// cannot be examined count as no match, where the plain ones would throw.
void apply_default_path(GtkFileChooser* fc, const std::string& def, bool save) {
  if (def.empty()) return;
  fs::path p(def);
  std::error_code ec;
  if (p.is_absolute() && fs::is_directory(p, ec)) {
    gtk_file_chooser_set_current_folder(fc, p.c_str());
    return;
  }
  // A relative path skips the folder but still gives a save dialog its file name: "notes/a.txt"
  // suggests a.txt.
  if (p.is_absolute() && fs::is_directory(p.parent_path(), ec)) gtk_file_chooser_set_current_folder(fc, p.parent_path().c_str());
  if (save) {
    // Only the name is a suggestion; the folder is the user's to choose.
    std::string name = p.filename().string();
    // The name is empty when the path ends in a slash, and the field is then left alone.
    if (!name.empty()) gtk_file_chooser_set_current_name(fc, name.c_str());
  } else if (p.is_absolute() && fs::is_regular_file(p, ec)) {
    gtk_file_chooser_select_filename(fc, p.c_str());
  }
}

// Takes the job over first, so it is freed however the function ends. The names are read before
// the dialog is destroyed, since they come from the widget. Cancelling or closing the dialog
// leaves result null, for a multiple selection too.
void on_file_response(GtkDialog* dlg, int response, gpointer data) {
  std::unique_ptr<DialogJob> job(static_cast<DialogJob*>(data));
  Json result;
  if (response == GTK_RESPONSE_ACCEPT) {
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dlg));
    Json list = Json::array();
    for (GSList* f = files; f; f = f->next) {
      // Each name is a separate GLib string, copied and then freed; g_slist_free below frees only
      // the list cells.
      list.push_back(std::string(static_cast<char*>(f->data)));
      g_free(f->data);
    }
    g_slist_free(files);
    // With multiple set the page gets an array even for one file; otherwise it gets a single
    // string.
    if (job->multiple) result = list;
    else if (!list.empty()) result = list[0];
  }
  gtk_widget_destroy(GTK_WIDGET(dlg));
  ok(job->reply, result);
}

// Shows the dialog and returns without waiting; on_file_response sends the answer. No nested main
// loop is run, so the call does not hold up the window's thread.
void file_dialog(Shell& s, bool save, const Json& args, Reply r) {
  // The settings sit one level down, under options; anything but an object there counts as no
  // settings.
  Json opts = args.is_object() && args.contains("options") && args["options"].is_object() ? args["options"]
                                                                                           : Json::object();
  // A save dialog names one file, so directory and multiple are ignored for it.
  const bool directory = !save && bool_arg(opts, "directory");
  const bool multiple = !save && bool_arg(opts, "multiple");
  std::string title = str_arg(opts, "title");
  GtkFileChooserAction action =
      save ? GTK_FILE_CHOOSER_ACTION_SAVE : directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
  GtkWidget* dlg = gtk_file_chooser_dialog_new(title.empty() ? nullptr : title.c_str(),
                                               s.window ? GTK_WINDOW(s.window) : nullptr, action, "_Cancel",
                                               GTK_RESPONSE_CANCEL, save ? "_Save" : directory ? "_Select" : "_Open",
                                               GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* fc = GTK_FILE_CHOOSER(dlg);
  gtk_file_chooser_set_select_multiple(fc, multiple);
  gtk_file_chooser_set_create_folders(fc, bool_arg(opts, "canCreateDirectories", true));
  if (save) gtk_file_chooser_set_do_overwrite_confirmation(fc, TRUE);
  add_filters(fc, opts);
  apply_default_path(fc, str_arg(opts, "defaultPath"), save);
  gtk_window_set_modal(GTK_WINDOW(dlg), TRUE);
  // From here the job owns the reply, and r is empty.
  auto* job = new DialogJob{std::move(r), multiple, false, {}};
  g_signal_connect(dlg, "response", G_CALLBACK(on_file_response), job);
  gtk_widget_show(dlg);
}

// Closing the dialog or pressing Escape sends a response id that is not in answers, so the
// starting value "Cancel" is what the page gets.
void on_message_response(GtkDialog* dlg, int response, gpointer data) {
  std::unique_ptr<DialogJob> job(static_cast<DialogJob*>(data));
  std::string answer = "Cancel";
  for (const auto& [id, text] : job->answers)
    if (id == response) answer = text;
  gtk_widget_destroy(GTK_WIDGET(dlg));
  ok(job->reply, Json(answer));
}

void message_dialog(Shell& s, const Json& args, Reply r) {
  std::string text = str_arg(args, "message");
  std::string title = str_arg(args, "title");
  std::string kind = str_arg(args, "kind");
  GtkMessageType type = kind == "warning" ? GTK_MESSAGE_WARNING : kind == "error" ? GTK_MESSAGE_ERROR : GTK_MESSAGE_INFO;
  // The text goes in as an argument to "%s", since a percent sign in it would otherwise be read as
  // a format.
  GtkWidget* dlg = gtk_message_dialog_new(s.window ? GTK_WINDOW(s.window) : nullptr, GTK_DIALOG_MODAL, type,
                                          GTK_BUTTONS_NONE, "%s", text.c_str());
  if (!title.empty()) gtk_window_set_title(GTK_WINDOW(dlg), title.c_str());
  auto* job = new DialogJob{std::move(r), false, true, {}};
  // Keeps a button and its reply text together under one response id, by which on_message_response
  // looks the answer up.
  auto add = [&](const std::string& label, int id, const std::string& answer) {
    gtk_dialog_add_button(GTK_DIALOG(dlg), label.c_str(), id);
    job->answers.emplace_back(id, answer);
  };
  std::string ok_label = str_arg(args, "okButtonLabel");
  std::string cancel_label = str_arg(args, "cancelButtonLabel");
  std::string buttons = str_arg(args, "buttons");
  // The confirming button is added last. The two Yes/No sets have fixed labels; okButtonLabel and
  // cancelButtonLabel count only in the branches after them.
  if (buttons == "YesNo" || buttons == "YesNoCancel") {
    if (buttons == "YesNoCancel") add("_Cancel", GTK_RESPONSE_CANCEL, "Cancel");
    add("_No", GTK_RESPONSE_NO, "No");
    add("_Yes", GTK_RESPONSE_YES, "Yes");
  } else if (buttons == "OkCancel") {
    // A custom label is also the answer: a cancel label of "Keep" returns "Keep" when clicked,
    // while the default shows "_Cancel" with its mnemonic and returns "Cancel".
    add(cancel_label.empty() ? "_Cancel" : cancel_label, GTK_RESPONSE_CANCEL, cancel_label.empty() ? "Cancel" : cancel_label);
    add(ok_label.empty() ? "_OK" : ok_label, GTK_RESPONSE_OK, ok_label.empty() ? "Ok" : ok_label);
  } else {
    // Any other value of buttons, a missing one too, gives a single button.
    add(ok_label.empty() ? "_OK" : ok_label, GTK_RESPONSE_OK, ok_label.empty() ? "Ok" : ok_label);
  }
  g_signal_connect(dlg, "response", G_CALLBACK(on_message_response), job);
  gtk_widget_show(dlg);
}

// ---- opener ---------------------------------------------------------------

void reveal_done(GObject* src, GAsyncResult* res, gpointer data) {
  // Takes over the copy of the folder path made for this call, and frees it on both ways out.
  std::unique_ptr<std::string> parent(static_cast<std::string*>(data));
  GError* err = nullptr;
  // Null means the call failed, for example with no service of that name or no reply within the
  // time limit, and only then is err set.
  GVariant* v = g_dbus_connection_call_finish(G_DBUS_CONNECTION(src), res, &err);
  if (v) {
    g_variant_unref(v);
    return;
  }
  g_error_free(err);
  // No file manager service: open the containing folder instead.
  gchar* uri = g_filename_to_uri(parent->c_str(), nullptr, nullptr);
  if (uri) open_with_desktop(uri);
  g_free(uri);
}

void opener_plugin(Shell& s, const std::string& cmd, const Json& args, Reply r) {
  if (cmd == "open_url") {
    std::string url = str_arg(args, "url");
    // The scheme check in the page's click handler is not relied on; opener_allows decides here
    // for any caller.
    if (url.empty() || !opener_allows(s.ctx, url)) {
      fail_message(r, "Not allowed to open url " + url);
      return;
    }
    open_with_desktop(url);
    ok(r, Json());
  } else if (cmd == "reveal_item_in_dir") {
    // Filled from the paths array if there is one, otherwise from the single path. Entries that
    // are not text are dropped; a missing path comes through as an empty string, which the check
    // in the loop refuses.
    std::vector<std::string> paths;
    if (args.is_object() && args.contains("paths") && args["paths"].is_array()) {
      for (const auto& p : args["paths"])
        if (p.is_string()) paths.push_back(p.get<std::string>());
    } else {
      paths.push_back(str_arg(args, "path"));
    }
    if (paths.empty()) {
      fail_message(r, "No path to reveal");
      return;
    }
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("as"));
    std::string parent;
    // All paths are checked before anything is shown, so one bad path refuses the whole request.
    for (const auto& p : paths) {
      std::error_code ec;
      fs::path fp(p);
      if (p.empty() || !fp.is_absolute() || !fs::exists(fp, ec)) {
        // The builder holds memory until it is ended or cleared, so leaving early has to clear it.
        g_variant_builder_clear(&b);
        fail_message(r, "The path " + p + " does not exist.");
        return;
      }
      gchar* uri = g_filename_to_uri(fp.lexically_normal().c_str(), nullptr, nullptr);
      if (uri) g_variant_builder_add(&b, "s", uri);
      g_free(uri);
      // The first path's folder is the fallback when no file manager answers; "/data/a/../b.txt"
      // gives "/data".
      if (parent.empty()) parent = fp.lexically_normal().parent_path().string();
    }
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (bus) {
      // g_variant_new uses up the builder, so it is not cleared on this branch. The call is
      // asynchronous with a limit of 5000 ms: the page gets its reply below without waiting, and
      // reveal_done deals with a failure later.
      g_dbus_connection_call(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                             "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(ass)", &b, ""), nullptr,
                             G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, reveal_done, new std::string(parent));
      // The pending call keeps its own reference to the connection.
      g_object_unref(bus);
    } else {
      g_variant_builder_clear(&b);
      gchar* uri = g_filename_to_uri(parent.c_str(), nullptr, nullptr);
      if (uri) open_with_desktop(uri);
      g_free(uri);
    }
    ok(r, Json());
  }
}

// ---- process --------------------------------------------------------------

// Starts the program from where it was started, so that after an update
// it is the new version that runs.
void restart(Shell& s, Reply r) {
  // run() reads the path from /proc/self/exe at start and leaves it empty if that fails. Read
  // after the file had been replaced, the link would name a deleted file.
  if (s.program_path.empty()) {
    fail_message(r, "The program's own path is not known.");
    return;
  }
  // g_spawn_async wants a writable, null-terminated argv, so the path is copied and the copy's
  // buffer is used.
  std::string exe_s = s.program_path;
  gchar* argv[] = {exe_s.data(), nullptr};
  GError* err = nullptr;
  // If the new process cannot be started, this one goes on running and the page gets the reason.
  if (!g_spawn_async(nullptr, argv, nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, &err)) {
    std::string msg = err ? err->message : "the program could not be started again";
    if (err) g_error_free(err);
    fail_message(r, msg);
    return;
  }
  // After a successful start no reply is sent: the process ends here, without running destructors
  // or exit handlers.
  _exit(0);
}

// ---- window ---------------------------------------------------------------

Json monitor_json(GdkMonitor* m) {
  // No monitor is sent as null, so callers can pass a failed lookup straight in.
  if (!m) return Json();
  GdkRectangle g, wa;
  gdk_monitor_get_geometry(m, &g);
  gdk_monitor_get_workarea(m, &wa);
  // GDK measures in logical units and the page gets device pixels: a geometry of 1920 by 1080 at
  // scale 2 is sent as 3840 by 2160.
  int scale = gdk_monitor_get_scale_factor(m);
  const char* model = gdk_monitor_get_model(m);
  Json j = Json::object();
  j["name"] = model ? Json(model) : Json();
  j["position"] = Json{{"x", g.x * scale}, {"y", g.y * scale}};
  j["size"] = Json{{"width", g.width * scale}, {"height", g.height * scale}};
  j["scaleFactor"] = static_cast<double>(scale);
  j["workArea"] = Json{{"position", Json{{"x", wa.x * scale}, {"y", wa.y * scale}}},
                       {"size", Json{{"width", wa.width * scale}, {"height", wa.height * scale}}}};
  return j;
}

// Runs once from the main loop; G_SOURCE_REMOVE takes the idle source away after that call.
gboolean destroy_later(gpointer) {
  Shell::get().destroy_window();
  return G_SOURCE_REMOVE;
}

void window_plugin(Shell& s, const std::string& cmd, const Json& args, Reply r) {
  std::string label = str_arg(args, "label");
  // Answered before the check for a window, so that having none gives an empty list and not an
  // error.
  if (cmd == "get_all_windows") {
    ok(r, s.window ? Json::array({"main"}) : Json::array());
    return;
  }
  // An empty or missing label means the one window, "main".
  if (!s.window || (!label.empty() && label != "main")) {
    fail_message(r, "window not found");
    return;
  }
  GtkWindow* w = GTK_WINDOW(s.window);
  // Null until the widget is realised, which is why the branches below test gw before using it.
  GdkWindow* gw = gtk_widget_get_window(s.window);
  const int scale = gtk_widget_get_scale_factor(s.window);
  GdkDisplay* display = gdk_display_get_default();
  if (cmd == "minimize") {
    gtk_window_iconify(w);
    ok(r, Json());
  } else if (cmd == "toggle_maximize" || cmd == "internal_toggle_maximize") {
    if (gtk_window_is_maximized(w)) gtk_window_unmaximize(w);
    else gtk_window_maximize(w);
    ok(r, Json());
  } else if (cmd == "start_dragging") {
    GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    int x = 0, y = 0;
    if (pointer) gdk_device_get_position(pointer, nullptr, &x, &y);
    // The drag starts as if button 1 were held at the pointer's present position on the screen,
    // since the request carries no position of its own.
    gtk_window_begin_move_drag(w, 1, x, y, gtk_get_current_event_time());
    ok(r, Json());
  } else if (cmd == "set_fullscreen") {
    if (bool_arg(args, "value")) gtk_window_fullscreen(w);
    else gtk_window_unfullscreen(w);
    ok(r, Json());
  } else if (cmd == "is_fullscreen") {
    ok(r, Json(s.fullscreen));
  } else if (cmd == "is_maximized") {
    ok(r, Json(static_cast<bool>(gtk_window_is_maximized(w))));
  } else if (cmd == "is_minimized") {
    ok(r, Json(gw && (gdk_window_get_state(gw) & GDK_WINDOW_STATE_ICONIFIED) != 0));
  } else if (cmd == "is_focused") {
    ok(r, Json(static_cast<bool>(gtk_window_is_active(w))));
  } else if (cmd == "is_visible") {
    ok(r, Json(static_cast<bool>(gtk_widget_get_visible(s.window))));
  } else if (cmd == "is_resizable") {
    ok(r, Json(static_cast<bool>(gtk_window_get_resizable(w))));
  } else if (cmd == "is_decorated") {
    ok(r, Json(static_cast<bool>(gtk_window_get_decorated(w))));
  } else if (cmd == "is_closable" || cmd == "is_maximizable" || cmd == "is_minimizable" || cmd == "is_enabled") {
    ok(r, Json(true));
  } else if (cmd == "is_always_on_top") {
    ok(r, Json(gw && (gdk_window_get_state(gw) & GDK_WINDOW_STATE_ABOVE) != 0));
  } else if (cmd == "scale_factor") {
    ok(r, Json(static_cast<double>(scale)));
  } else if (cmd == "outer_position" || cmd == "outer_size") {
    // With a GDK window the frame includes the window manager's decorations. Without one only the
    // position is filled in, and the size is sent as 0 by 0.
    GdkRectangle frame{0, 0, 0, 0};
    if (gw) gdk_window_get_frame_extents(gw, &frame);
    else gtk_window_get_position(w, &frame.x, &frame.y);
    if (cmd == "outer_position") ok(r, Json{{"x", frame.x * scale}, {"y", frame.y * scale}});
    else ok(r, Json{{"width", frame.width * scale}, {"height", frame.height * scale}});
  } else if (cmd == "inner_position") {
    int x = 0, y = 0;
    if (gw) gdk_window_get_origin(gw, &x, &y);
    ok(r, Json{{"x", x * scale}, {"y", y * scale}});
  } else if (cmd == "inner_size") {
    int width = 0, height = 0;
    gtk_window_get_size(w, &width, &height);
    ok(r, Json{{"width", width * scale}, {"height", height * scale}});
  } else if (cmd == "title") {
    const char* t = gtk_window_get_title(w);
    ok(r, Json(t ? t : ""));
  } else if (cmd == "theme") {
    GtkSettings* st = gtk_settings_get_default();
    gboolean dark = FALSE;
    // g_object_get writes a gboolean, which is an int, so the target must not be a C++ bool.
    if (st) g_object_get(st, "gtk-application-prefer-dark-theme", &dark, nullptr);
    ok(r, Json(dark ? "dark" : "light"));
  } else if (cmd == "current_monitor") {
    ok(r, monitor_json(display && gw ? gdk_display_get_monitor_at_window(display, gw) : nullptr));
  } else if (cmd == "primary_monitor") {
    // Some displays name no primary monitor; the first one then stands in, and null is sent only
    // when there is no display or no monitor.
    GdkMonitor* m = display ? gdk_display_get_primary_monitor(display) : nullptr;
    if (!m && display && gdk_display_get_n_monitors(display) > 0) m = gdk_display_get_monitor(display, 0);
    ok(r, monitor_json(m));
  } else if (cmd == "available_monitors") {
    Json list = Json::array();
    int n = display ? gdk_display_get_n_monitors(display) : 0;
    for (int i = 0; i < n; ++i) list.push_back(monitor_json(gdk_display_get_monitor(display, i)));
    ok(r, list);
  } else if (cmd == "monitor_from_point") {
    // The point comes in device pixels and is divided by the window's scale for the lookup: x 3000
    // at scale 2 becomes 1500. A missing or non-numeric coordinate counts as 0.
    double x = args.is_object() && args.contains("x") && args["x"].is_number() ? args["x"].get<double>() : 0;
    double y = args.is_object() && args.contains("y") && args["y"].is_number() ? args["y"].get<double>() : 0;
    ok(r, monitor_json(display ? gdk_display_get_monitor_at_point(display, static_cast<int>(x / scale),
                                                                   static_cast<int>(y / scale))
                               : nullptr));
  } else if (cmd == "cursor_position") {
    GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    int x = 0, y = 0;
    if (pointer) gdk_device_get_position(pointer, nullptr, &x, &y);
    ok(r, Json{{"x", x * scale}, {"y", y * scale}});
  } else if (cmd == "hide") {
    gtk_widget_hide(s.window);
    ok(r, Json());
  } else if (cmd == "close") {
    // Answered first, so the reply does not depend on what the close request leads to.
    ok(r, Json());
    s.request_close();
  } else if (cmd == "destroy") {
    ok(r, Json());
    // After the reply has gone out.
    g_idle_add(destroy_later, nullptr);
  } else if (cmd == "activity_name" || cmd == "scene_identifier") {
    ok(r, Json());
  }
}

void webview_plugin(Shell& s, const std::string& cmd, const Json&, Reply r) {
  if (cmd == "get_all_webviews") {
    ok(r, s.view ? Json::array({Json{{"label", "main"}, {"windowLabel", "main"}}}) : Json::array());
  } else if (cmd == "webview_position") {
    ok(r, Json{{"x", 0}, {"y", 0}});
  } else if (cmd == "webview_size") {
    int width = 0, height = 0;
    // Without a window the scale is 1, and without a view the size stays 0 by 0, so this answers
    // even while nothing is open.
    int scale = s.window ? gtk_widget_get_scale_factor(s.window) : 1;
    if (s.view) {
      width = gtk_widget_get_allocated_width(GTK_WIDGET(s.view));
      height = gtk_widget_get_allocated_height(GTK_WIDGET(s.view));
    }
    ok(r, Json{{"width", width * scale}, {"height", height * scale}});
  } else if (cmd == "internal_toggle_devtools") {
    ok(r, Json());  // no developer tools in this build
  }
}

void app_plugin(Shell& s, const std::string& cmd, const Json&, Reply r) {
  // run() fills s.ctx only after the commands have been built, so these values are read at the
  // time of the call and must not be captured earlier.
  if (cmd == "name") ok(r, Json(s.ctx.product_name));
  else if (cmd == "version" || cmd == "shell_version") ok(r, Json(s.ctx.version_text));
  else if (cmd == "identifier") ok(r, Json(s.ctx.identifier));
  else if (cmd == "bundle_type") ok(r, Json());
  else if (cmd == "supports_multiple_windows") ok(r, Json(false));
  else if (cmd == "register_listener" || cmd == "remove_listener") ok(r, Json());
}

// The dialogs, the restart, the updater and the resource table (the update
// handles, updates.cpp), in the same shape as the rest.
void dialog_plugin(Shell& s, const std::string& cmd, const Json& args, Reply r) {
  // A message reads its settings straight from args, whereas file_dialog looks under options. Of
  // the two names left, "open" is the one that is not "save".
  if (cmd == "message") return message_dialog(s, args, std::move(r));
  file_dialog(s, cmd == "save", args, std::move(r));
}

// The command text is not looked at because one name is registered for this handler; a second name
// would restart the program too.
void process_plugin(Shell& s, const std::string&, const Json&, Reply r) { restart(s, std::move(r)); }

void updater_plugin(Shell& s, const std::string& cmd, const Json& args, Reply r) {
  updater_command(s, cmd, args, std::move(r));
}

void resources_plugin(Shell& s, const std::string& cmd, const Json& args, Reply r) {
  resources_command(s, cmd, args, std::move(r));
}

using PluginFn = void (*)(Shell&, const std::string&, const Json&, Reply);

// Ties one handler to the full names it answers. The names are views of string literals, which
// last as long as the program, so the views stay valid.
struct Plugin {
  PluginFn run;
  std::vector<std::string_view> names;  // "plugin:<plugin>|<command>"
};

// A name added here also needs a branch in its handler: an if chain without a final else would
// give an unknown name no answer. It needs an entry in kGrants in context.cpp as well, or
// command_allowed returns false for it.
const std::vector<Plugin>& plugins() {
  static const std::vector<Plugin> list = {
      {&event_plugin,
       {"plugin:event|emit", "plugin:event|emit_to", "plugin:event|listen", "plugin:event|unlisten"}},
      {&window_plugin,
       {"plugin:window|activity_name", "plugin:window|available_monitors", "plugin:window|close",
        "plugin:window|current_monitor", "plugin:window|cursor_position", "plugin:window|destroy",
        "plugin:window|get_all_windows", "plugin:window|hide", "plugin:window|inner_position",
        "plugin:window|inner_size", "plugin:window|internal_toggle_maximize", "plugin:window|is_always_on_top",
        "plugin:window|is_closable", "plugin:window|is_decorated", "plugin:window|is_enabled",
        "plugin:window|is_focused", "plugin:window|is_fullscreen", "plugin:window|is_maximizable",
        "plugin:window|is_maximized", "plugin:window|is_minimizable", "plugin:window|is_minimized",
        "plugin:window|is_resizable", "plugin:window|is_visible", "plugin:window|minimize",
        "plugin:window|monitor_from_point", "plugin:window|outer_position", "plugin:window|outer_size",
        "plugin:window|primary_monitor", "plugin:window|scale_factor", "plugin:window|scene_identifier",
        "plugin:window|set_fullscreen", "plugin:window|start_dragging", "plugin:window|theme", "plugin:window|title",
        "plugin:window|toggle_maximize"}},
      {&webview_plugin,
       {"plugin:webview|get_all_webviews", "plugin:webview|internal_toggle_devtools",
        "plugin:webview|webview_position", "plugin:webview|webview_size"}},
      {&app_plugin,
       {"plugin:app|bundle_type", "plugin:app|identifier", "plugin:app|name", "plugin:app|register_listener",
        "plugin:app|remove_listener", "plugin:app|shell_version", "plugin:app|supports_multiple_windows",
        "plugin:app|version"}},
      {&opener_plugin,
       {"plugin:opener|open_url", "plugin:opener|reveal_item_in_dir"}},
      {&dialog_plugin,
       {"plugin:dialog|message", "plugin:dialog|open", "plugin:dialog|save"}},
      {&process_plugin,
       {"plugin:process|restart"}},
      {&updater_plugin,
       {"plugin:updater|check", "plugin:updater|download", "plugin:updater|download_and_install",
        "plugin:updater|install"}},
      {&resources_plugin,
       {"plugin:resources|close"}},
  };
  return list;
}

}  // namespace

// Makes one command for each name in plugins(). The lambdas hold a reference to s, so s has to
// outlive the command table; run() passes the object from Shell::get().
std::vector<ipc::Command> plugin_commands(Shell& s) {
  std::vector<ipc::Command> out;
  for (const auto& plugin : plugins()) {
    for (std::string_view name : plugin.names) {
      // The handler gets only the part after the bar: in "plugin:window|close" the bar is at index
      // 13, and the text from index 14 on is "close".
      std::string cmd(name.substr(name.find('|') + 1));
      PluginFn run = plugin.run;
      // On the window's own thread, like every GTK call.
      out.push_back(ipc::Command{name, ipc::Mode::Blocking, [&s, run, cmd](ipc::Call& call) {
                                   const auto& payload = call.request().payload;
                                   // A raw payload is not parsed here; the handler sees an empty
                                   // object, and so finds its arguments missing.
                                   Json args = payload.is_raw ? Json::object() : payload.value;
                                   run(s, cmd, args, call.take_reply());
                                 }});
    }
  }
  return out;
}

}  // namespace vernaco::shell
