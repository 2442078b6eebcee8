#include "shell/shell.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "cloud/api.hpp"
#include "commands/window_state.hpp"
#include "core/page_policy.hpp"
#include "shell/bridge_script.hpp"
#include "shell/single_instance.hpp"
#include "shell/window_icon.hpp"

#if __has_include("commands/downloads.hpp")
#include "commands/downloads.hpp"
#define VERNACO_HAVE_DOWNLOAD_HOOK 1
#endif

namespace vernaco::shell {

namespace fs = std::filesystem;

std::string json_text(std::string_view s) {
  std::string out;
  json::escape_string(out, s);
  return out;
}

Shell& Shell::get() {
  static Shell* s = new Shell();  // lives until the process ends
  return *s;
}

// ---- replies --------------------------------------------------------------

namespace {

struct Finish {
  WebKitURISchemeRequest* req;
  unsigned status;
  std::string type;
  std::string body;
  std::string allow_origin;
  std::string policy = {};
};

void finish_now(Finish* f) {
  // The stream reads the reply where it was written; the text is freed with
  // the stream, so a large reply is never copied again on its way.
  auto* body = new std::string(std::move(f->body));
  const gsize len = body->size();
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), len, [](gpointer p) { delete static_cast<std::string*>(p); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* resp = webkit_uri_scheme_response_new(stream, static_cast<gint64>(len));
  const char* reason = f->status == 200 ? "OK" : f->status == 204 ? "No Content" : f->status == 404 ? "Not Found"
                                                                                                    : "Bad Request";
  webkit_uri_scheme_response_set_status(resp, f->status, reason);
  if (!f->type.empty()) webkit_uri_scheme_response_set_content_type(resp, f->type.c_str());
  SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  if (!f->type.empty()) soup_message_headers_replace(h, "Content-Type", f->type.c_str());
  if (!f->allow_origin.empty()) {
    soup_message_headers_replace(h, "Access-Control-Allow-Origin", f->allow_origin.c_str());
    soup_message_headers_replace(h, "Access-Control-Allow-Methods", "POST, OPTIONS");
    soup_message_headers_replace(h, "Access-Control-Allow-Headers", "*");
    soup_message_headers_replace(h, "Access-Control-Max-Age", "86400");
  }
  soup_message_headers_replace(h, "Cache-Control", "no-store");
  if (!f->policy.empty()) soup_message_headers_replace(h, "Content-Security-Policy", f->policy.c_str());
  webkit_uri_scheme_response_set_http_headers(resp, h);
  webkit_uri_scheme_request_finish_with_response(f->req, resp);
  g_object_unref(resp);
  g_object_unref(stream);
  g_object_unref(f->req);
  delete f;
}

gboolean finish_cb(gpointer p) {
  finish_now(static_cast<Finish*>(p));
  return G_SOURCE_REMOVE;
}

}  // namespace

PageReply::PageReply(WebKitURISchemeRequest* req, std::string allow_origin)
    : req_(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(req))), allow_origin_(std::move(allow_origin)) {}

PageReply::~PageReply() {
  if (!done_) fail_message("The command ended without a reply.");
}

void PageReply::ok_json(std::string compact_json) { finish(200, "application/json", std::move(compact_json)); }
void PageReply::ok_bytes(std::string bytes) { finish(200, "application/octet-stream", std::move(bytes)); }
void PageReply::fail(std::string json_text) { finish(400, "application/json", std::move(json_text)); }
void PageReply::fail_message(std::string_view msg) { fail(json_text(msg)); }

void PageReply::finish(unsigned status, const char* type, std::string body) {
  if (done_) return;
  done_ = true;
  auto* f = new Finish{req_, status, type, std::move(body), allow_origin_};
  req_ = nullptr;
  // WebKit objects belong to the main thread: asynchronous commands finish
  // there through the main context; the main thread itself finishes at once.
  g_main_context_invoke(nullptr, finish_cb, f);
}

// ---- the own origin -------------------------------------------------------

namespace {

struct ParsedUri {
  std::string scheme, host;
  bool ok = false;
};

ParsedUri parse_uri(const char* uri) {
  ParsedUri p;
  if (!uri) return p;
  GUri* u = g_uri_parse(uri, G_URI_FLAGS_ENCODED, nullptr);
  if (!u) return p;
  p.ok = true;
  p.scheme = g_uri_get_scheme(u) ? g_uri_get_scheme(u) : "";
  p.host = g_uri_get_host(u) ? g_uri_get_host(u) : "";
  g_uri_unref(u);
  return p;
}

bool is_own_address(const char* uri) {
  auto p = parse_uri(uri);
  return p.ok && p.scheme == kOwnScheme && p.host == kOwnHost;
}

void respond_status(WebKitURISchemeRequest* req, unsigned status, std::string type, std::string body,
                    std::string allow_origin = {}, std::string policy = {}) {
  finish_now(new Finish{WEBKIT_URI_SCHEME_REQUEST(g_object_ref(req)), status, std::move(type), std::move(body),
                        std::move(allow_origin), std::move(policy)});
}

// What the interface's pages may reach beyond their own origin: the cloud
// service (whose test stand-in also plays the web-font service) and the web
// fonts the cover designer looks up by name.
std::vector<std::string> page_services() {
  std::vector<std::string> out{"https://fonts.googleapis.com", "https://fonts.gstatic.com"};
  if (auto cloud = page_policy::origin_of(cloud::api::base_url()); !cloud.empty()) out.push_back(std::move(cloud));
  return out;
}

void on_app_request(WebKitURISchemeRequest* req, gpointer) {
  Shell& s = Shell::get();
  if (!is_own_address(webkit_uri_scheme_request_get_uri(req))) {
    respond_status(req, 404, "text/plain", "Not Found");
    return;
  }
  const char* path = webkit_uri_scheme_request_get_path(req);
  auto asset = resolve_asset(s.ctx.assets, path ? path : "");
  if (!asset) {
    respond_status(req, 404, "text/plain", "Not Found");
    return;
  }
  std::string type = asset->mime;
  // Every file carries the policy: a page by it, a worker's script by its own copy. Only a
  // page's policy depends on the file (its inline scripts' hashes); the rest share one.
  static const std::string file_policy = page_policy::for_file({}, page_services());
  std::string policy = type == "text/html" ? page_policy::for_file(asset->bytes, page_services()) : file_policy;
  if (type.starts_with("text/") || type == "application/json") type += "; charset=utf-8";
  respond_status(req, 200, std::move(type), std::move(asset->bytes), kOwnOrigin, std::move(policy));
}

// ---- the IPC bridge -------------------------------------------------------

std::string read_body(WebKitURISchemeRequest* req, bool& ok) {
  ok = true;
  std::string out;
  GInputStream* in = webkit_uri_scheme_request_get_http_body(req);
  if (!in) return out;
  char buf[65536];
  for (;;) {
    GError* err = nullptr;
    gssize n = g_input_stream_read(in, buf, sizeof buf, nullptr, &err);
    if (n < 0) {
      if (err) g_error_free(err);
      ok = false;
      break;
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  g_object_unref(in);
  return out;
}

// Whether a request comes from a page of the own origin. The Origin header
// names the calling page; without one the web view's page stands in.
bool from_own_origin(WebKitURISchemeRequest* req, const char* origin) {
  if (origin) return std::strcmp(origin, kOwnOrigin) == 0;
  WebKitWebView* v = webkit_uri_scheme_request_get_web_view(req);
  return v && is_own_address(webkit_web_view_get_uri(v));
}

void on_ipc_request(WebKitURISchemeRequest* req, gpointer) {
  Shell& s = Shell::get();
  SoupMessageHeaders* in_headers = webkit_uri_scheme_request_get_http_headers(req);
  const char* origin = in_headers ? soup_message_headers_get_one(in_headers, "Origin") : nullptr;
  const bool own = from_own_origin(req, origin);
  // Only the own origin learns anything from a reply.
  std::string allow = own ? kOwnOrigin : "";
  const char* method = webkit_uri_scheme_request_get_http_method(req);
  if (method && std::strcmp(method, "OPTIONS") == 0) {
    respond_status(req, 204, "", "", allow);
    return;
  }

  const char* raw_path = webkit_uri_scheme_request_get_path(req);
  std::string path = raw_path ? raw_path : "";
  if (!path.empty() && path.front() == '/') path.erase(0, 1);
  char* un = g_uri_unescape_string(path.c_str(), nullptr);
  std::string name = un ? un : path;
  g_free(un);

  auto reply = std::make_unique<PageReply>(req, allow);
  auto host = parse_uri(webkit_uri_scheme_request_get_uri(req)).host;
  // Commands come only as POST from the own origin's scripts: a picture or
  // frame address in displayed content (a GET) never runs one.
  const bool post = method && std::strcmp(method, "POST") == 0;
  if (host != kOwnHost || !own || !post) {
    reply->fail_message("Command " + name + " not allowed by ACL");
    return;
  }

  ipc::Headers headers;
  std::string content_type;
  if (in_headers) {
    soup_message_headers_foreach(
        in_headers,
        [](const char* k, const char* v, gpointer data) {
          std::string key = k;
          std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
          static_cast<ipc::Headers*>(data)->emplace_back(std::move(key), v);
        },
        &headers);
    const char* ct = soup_message_headers_get_content_type(in_headers, nullptr);
    if (ct) content_type = ct;
  }
  bool body_ok = true;
  std::string body = read_body(req, body_ok);
  if (!body_ok) {
    reply->fail_message("The request body could not be read.");
    return;
  }

  ipc::Payload payload;
  if (content_type == "application/json" || content_type.empty()) {
    if (body.find_first_not_of(" \t\r\n") == std::string::npos) {
      payload = ipc::Payload::from_json(Json::object());
    } else {
      auto v = json::parse(body);
      if (!v) {
        reply->fail_message(v.error());
        return;
      }
      payload = ipc::Payload::from_json(std::move(*v));
    }
  } else {
    payload = ipc::Payload::from_bytes(std::move(body));
  }

  // The shell's own commands are entries of the same table; their grants
  // are checked here, before the dispatcher sees them.
  if (name.rfind("plugin:", 0) == 0 && !command_allowed(s.ctx, name)) {
    reply->fail_message("Command " + name + " not allowed by ACL");
    return;
  }

  ipc::Request r;
  r.name = name;
  r.payload = std::move(payload);
  r.headers = std::move(headers);
  r.reply = std::move(reply);
  s.dispatcher->handle(std::move(r));
}

}  // namespace

// ---- events ---------------------------------------------------------------

bool Shell::has_listener(const std::string& event) const {
  return std::any_of(listeners.begin(), listeners.end(), [&](const Listener& l) { return l.event == event; });
}

void Shell::deliver_event(const std::string& event, const Json& payload) {
  if (!view || destroyed) return;
  for (const auto& l : listeners) {
    if (l.event != event) continue;
    Json data = Json::object();
    data["event"] = event;
    data["id"] = l.id;
    data["payload"] = payload;
    std::string js = "window.__VERNACO_IPC__&&window.__VERNACO_IPC__.runCallback(" + std::to_string(l.handler) + "," +
                     json::write_compact(data) + ");";
    webkit_web_view_evaluate_javascript(view, js.c_str(), static_cast<gssize>(js.size()), nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
  }
}

namespace {

struct PendingEvent {
  std::string event;
  Json payload;
};

gboolean deliver_cb(gpointer p) {
  std::unique_ptr<PendingEvent> e(static_cast<PendingEvent*>(p));
  Shell::get().deliver_event(e->event, e->payload);
  return G_SOURCE_REMOVE;
}

// ---- navigation guard -----------------------------------------------------

bool navigation_allowed(const char* uri) {
  if (!uri) return false;
  if (is_own_address(uri)) return true;
  // Empty frames and the page's own blobs stay inside the own origin.
  if (std::strcmp(uri, "about:blank") == 0 || std::strcmp(uri, "about:srcdoc") == 0) return true;
  return false;
}

bool hand_to_desktop_allowed(const std::string& uri) {
  auto p = parse_uri(uri.c_str());
  return p.ok && (p.scheme == "http" || p.scheme == "https" || p.scheme == "mailto" || p.scheme == "tel");
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;  // the default: show or download
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  WebKitURIRequest* r = webkit_navigation_action_get_request(action);
  const char* uri = r ? webkit_uri_request_get_uri(r) : nullptr;
  // Content the page made itself (a blob of the own origin, a data address)
  // is never shown as a page: following such a link saves it as a download.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri &&
      (std::strncmp(uri, "data:", 5) == 0 || (std::strncmp(uri, "blob:", 5) == 0 && is_own_address(uri + 5)))) {
    webkit_policy_decision_download(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && navigation_allowed(uri)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // Everything else stays out: web and mail links go to the desktop, other
  // schemes (files, other programs' handlers) are refused outright. There is
  // only one window, so a new-window request never opens one.
  if (uri && !navigation_allowed(uri) && hand_to_desktop_allowed(uri)) open_with_desktop(uri);
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

// Dictation asks for the microphone; the page is always our own interface, so a request for
// sound alone is granted. Cameras, screens, locations and the rest are refused.
gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    if (webkit_user_media_permission_is_for_audio_device(media) && !webkit_user_media_permission_is_for_video_device(media)) {
      webkit_permission_request_allow(request);
      return TRUE;
    }
  }
  webkit_permission_request_deny(request);
  return TRUE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent ev, gpointer) {
  // A new document has its own callbacks; the old page's listeners are gone.
  if (ev == WEBKIT_LOAD_COMMITTED) {
    Shell::get().listeners.clear();
    Shell::get().keys_to_page = 0;
    Shell::get().recent_keys = {};
  }
}

gboolean on_view_key_press(GtkWidget*, GdkEventKey* ev, gpointer) {
  Shell::get().note_key_to_page(ev->time, ev->hardware_keycode);
  return FALSE;  // the view handles the key as ever
}

// ---- downloads ------------------------------------------------------------

struct DownloadInfo {
  std::string url;
  std::optional<fs::path> destination;
  bool failed = false;
  bool go_on = true;
};

fs::path downloads_folder() {
  const char* d = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  if (d && *d) return d;
  return fs::path(g_get_home_dir()) / "Downloads";
}

// A name the page suggests is only ever a file name inside the Downloads
// folder: folders, "..", separators and control characters are dropped.
std::string safe_download_name(const char* suggested) {
  std::string name = suggested ? fs::path(suggested).filename().string() : "";
  std::string clean;
  for (unsigned char c : name) clean += (c < 0x20 || c == 0x7f || c == '/' || c == '\\') ? '_' : static_cast<char>(c);
  while (!clean.empty() && (clean.front() == '.' || clean.front() == ' ')) clean.erase(0, 1);
  if (clean.empty()) clean = "download";
  return clean;
}

fs::path unused_path(const fs::path& dir, const std::string& name) {
  fs::path p = dir / name;
  std::error_code ec;
  if (!fs::exists(p, ec)) return p;
  fs::path stem = fs::path(name).stem(), ext = fs::path(name).extension();
  for (int i = 1; i < 10000; ++i) {
    fs::path q = dir / (stem.string() + " (" + std::to_string(i) + ")" + ext.string());
    if (!fs::exists(q, ec)) return q;
  }
  return p;
}

gboolean on_decide_destination(WebKitDownload* d, gchar* suggested, gpointer data) {
  auto* info = static_cast<DownloadInfo*>(data);
  fs::path dir = downloads_folder();
  fs::path dest = unused_path(dir, safe_download_name(suggested));
#ifdef VERNACO_HAVE_DOWNLOAD_HOOK
  info->go_on = commands::downloads::on_download_requested(*Shell::get().app, info->url, dest);
#endif
  if (!info->go_on) {
    webkit_download_cancel(d);
    return TRUE;
  }
  std::error_code ec;
  fs::create_directories(dest.parent_path(), ec);
  info->destination = dest;
  webkit_download_set_destination(d, dest.c_str());
  return TRUE;
}

void on_download_failed(WebKitDownload*, GError*, gpointer data) { static_cast<DownloadInfo*>(data)->failed = true; }

void on_download_finished(WebKitDownload* d, gpointer data) {
  std::unique_ptr<DownloadInfo> info(static_cast<DownloadInfo*>(data));
  g_signal_handlers_disconnect_by_data(d, data);
#ifdef VERNACO_HAVE_DOWNLOAD_HOOK
  // The destination goes back even after a failure, so the hook can forget
  // what it was waiting for; `success` tells the two apart.
  if (info->go_on) commands::downloads::on_download_finished(*Shell::get().app, info->url, info->destination, !info->failed);
#endif
  g_object_unref(d);
}

void on_download_started(WebKitWebContext*, WebKitDownload* d, gpointer) {
  auto* info = new DownloadInfo;
  WebKitURIRequest* r = webkit_download_get_request(d);
  info->url = r && webkit_uri_request_get_uri(r) ? webkit_uri_request_get_uri(r) : "";
  g_object_ref(d);
  g_signal_connect(d, "decide-destination", G_CALLBACK(on_decide_destination), info);
  g_signal_connect(d, "failed", G_CALLBACK(on_download_failed), info);
  g_signal_connect(d, "finished", G_CALLBACK(on_download_finished), info);
}

// ---- window ---------------------------------------------------------------

std::vector<commands::window_state::Monitor> connected_monitors() {
  std::vector<commands::window_state::Monitor> out;
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return out;
  int n = gdk_display_get_n_monitors(display);
  for (int i = 0; i < n; ++i) {
    GdkMonitor* m = gdk_display_get_monitor(display, i);
    if (!m) continue;
    GdkRectangle g;
    gdk_monitor_get_geometry(m, &g);
    double scale = gdk_monitor_get_scale_factor(m);
    // GDK reports logical geometry; the check works from physical pixels.
    out.push_back({g.x * scale, g.y * scale, g.width * scale, g.height * scale, scale});
  }
  return out;
}

gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer) {
  Shell& s = Shell::get();
  if (s.has_listener("tamsu://close-requested")) {
    s.deliver_event("tamsu://close-requested", s.close_payload());
    return TRUE;  // the page finishes its saving and destroys the window
  }
  return FALSE;
}

void on_destroy(GtkWidget*, gpointer) {
  Shell& s = Shell::get();
  s.destroyed = true;
  s.window = nullptr;
  s.view = nullptr;
  s.notice = nullptr;
  s.notice_label = nullptr;
  gtk_main_quit();
}

gboolean on_configure(GtkWidget* w, GdkEventConfigure*, gpointer) {
  Shell& s = Shell::get();
  int scale = gtk_widget_get_scale_factor(w);
  int x = 0, y = 0, width = 0, height = 0;
  gtk_window_get_position(GTK_WINDOW(w), &x, &y);
  gtk_window_get_size(GTK_WINDOW(w), &width, &height);
  s.deliver_event("tamsu://move", Json{{"x", x * scale}, {"y", y * scale}});
  s.deliver_event("tamsu://resize", Json{{"width", width * scale}, {"height", height * scale}});
  return FALSE;
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* ev, gpointer) {
  Shell::get().fullscreen = (ev->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  return FALSE;
}

gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer) {
  Shell::get().deliver_event("tamsu://focus", Json(true));
  return FALSE;
}

gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer) {
  Shell::get().deliver_event("tamsu://blur", Json(false));
  return FALSE;
}

void on_notice_response(GtkInfoBar* bar, gint, gpointer) { gtk_widget_hide(GTK_WIDGET(bar)); }

// The page's web process ended (out of memory, a crash of the engine): the
// window would stay frozen, then blank, and deaf to its close button. The
// page's listeners went with it, so a close request now closes the window;
// the interface is loaded again and the window says what happened. A page
// that ends again and again is given up, and the program ends, letting go of
// the library.
void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer) {
  Shell& s = Shell::get();
  s.listeners.clear();
  const double now = static_cast<double>(g_get_monotonic_time()) / 1e6;
  std::erase_if(s.page_ends, [now](double t) { return now - t > 60.0; });
  s.page_ends.push_back(now);
  const char* why = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "it ran out of memory"
                                                                        : "its engine stopped unexpectedly";
  if (s.page_ends.size() >= 3) {
    std::fprintf(stderr, "Vernaco's page stopped working (%s) three times in a minute; Vernaco closes.\n", why);
    std::fflush(stderr);
    s.destroy_window();
    return;
  }
  const std::string text = std::string("Vernaco's page stopped working (") + why +
                           ") and was loaded again. Everything saved is safe; typing since the last save may be lost.";
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
  if (s.notice_label) gtk_label_set_text(GTK_LABEL(s.notice_label), text.c_str());
  if (s.notice) gtk_widget_show(s.notice);
  webkit_web_view_load_uri(view, s.start_url.c_str());
}

WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer) {
  Shell& s = Shell::get();
  if (!s.view) {
    std::string err;
    s.create_main_window(err);
  }
  return s.view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "Vernaco");
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), nullptr);
}

}  // namespace

void Shell::prepare() {
  app = std::make_unique<DesktopAppHandle>([](std::string_view event, const Json& payload) {
    // Back-end events may come from any worker; the page is only touched
    // from the main thread.
    auto* e = new PendingEvent{std::string(event), payload};
    g_main_context_invoke(nullptr, deliver_cb, e);
  });
  const char* a = std::getenv(kAutomationEnv);
  automation = a && std::strcmp(a, "1") == 0;
}

void Shell::setup_web_context() {
  if (web_context) return;
  web_context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(web_context, kOwnScheme, on_app_request, nullptr, nullptr);
  webkit_web_context_register_uri_scheme(web_context, "ipc", on_ipc_request, nullptr, nullptr);
  WebKitSecurityManager* sec = webkit_web_context_get_security_manager(web_context);
  webkit_security_manager_register_uri_scheme_as_secure(sec, kOwnScheme);
  // Not registered as local: WebKit then refuses the page's own blob
  // addresses, and with them every download the interface makes.
  webkit_security_manager_register_uri_scheme_as_cors_enabled(sec, kOwnScheme);
  webkit_security_manager_register_uri_scheme_as_secure(sec, "ipc");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(sec, "ipc");
  g_signal_connect(web_context, "download-started", G_CALLBACK(on_download_started), nullptr);
  if (automation) {
    webkit_web_context_set_automation_allowed(web_context, TRUE);
    g_signal_connect(web_context, "automation-started", G_CALLBACK(on_automation_started), nullptr);
  }
}

namespace {

// Every window of the program shows the logo, not the desktop's generic icon.
void set_default_window_icon() {
  const WindowIcon icon = draw_window_icon();
  GBytes* bytes = g_bytes_new(icon.data(), icon.size());
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, kWindowIconSize, kWindowIconSize,
                                                kWindowIconSize * 4);
  g_bytes_unref(bytes);
  gtk_window_set_default_icon(pixbuf);
  g_object_unref(pixbuf);
}

}  // namespace

bool Shell::create_main_window(std::string& error) {
  if (window) {
    error = "a window with the label `main` already exists";
    return false;
  }
  if (ctx.windows.empty()) {
    error = "the main window must be declared in the application configuration";
    return false;
  }
  setup_web_context();
  const WindowConfig& cfg = ctx.windows.front();

  set_default_window_icon();
  window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* w = GTK_WINDOW(window);
  gtk_window_set_title(w, cfg.title.c_str());
  gtk_window_set_role(w, cfg.label.c_str());
  gtk_window_set_resizable(w, cfg.resizable);
  gtk_window_set_decorated(w, cfg.decorations);
  gtk_window_set_default_size(w, static_cast<int>(std::lround(cfg.width)), static_cast<int>(std::lround(cfg.height)));
  bool maximize = cfg.maximized;

  if (auto st = commands::window_state::load(*app)) {
    gtk_window_set_default_size(w, static_cast<int>(std::lround(st->width)), static_cast<int>(std::lround(st->height)));
    if (commands::window_state::on_a_screen(connected_monitors(), *st))
      gtk_window_move(w, static_cast<int>(std::lround(st->x)), static_cast<int>(std::lround(st->y)));
    if (st->maximized) maximize = true;
  }
  if (maximize) gtk_window_maximize(w);
  if (cfg.fullscreen) gtk_window_fullscreen(w);

  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  const char* allow[] = {"tamsu://localhost/*", nullptr};
  WebKitUserScript* script =
      webkit_user_script_new(kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(ucm, script);
  webkit_user_script_unref(script);
  // The page is told when the engine paints without compositing (as the engine reads the switch):
  // a few of its styles that help one way of painting cost the other.
  if (const char* off = g_getenv("WEBKIT_DISABLE_COMPOSITING_MODE"); off && std::string_view(off) != "0") {
    WebKitUserScript* mark = webkit_user_script_new("document.documentElement.dataset.compositing = 'off';",
                                                    WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(ucm, mark);
    webkit_user_script_unref(mark);
  }

  view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager", ucm,
                                      "is-controlled-by-automation", automation ? TRUE : FALSE, nullptr));
  g_object_unref(ucm);
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
  webkit_settings_set_enable_media_stream(settings, TRUE);

  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), nullptr);
  g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  g_signal_connect(view, "key-press-event", G_CALLBACK(on_view_key_press), nullptr);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), nullptr);
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete_event), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), nullptr);
  g_signal_connect(window, "configure-event", G_CALLBACK(on_configure), nullptr);
  g_signal_connect(window, "window-state-event", G_CALLBACK(on_window_state), nullptr);
  g_signal_connect(window, "focus-in-event", G_CALLBACK(on_focus_in), nullptr);
  g_signal_connect(window, "focus-out-event", G_CALLBACK(on_focus_out), nullptr);
  watch_main_window(window);

  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  notice = gtk_info_bar_new_with_buttons("Close", GTK_RESPONSE_CLOSE, nullptr);
  gtk_info_bar_set_message_type(GTK_INFO_BAR(notice), GTK_MESSAGE_WARNING);
  notice_label = gtk_label_new("");
  gtk_label_set_line_wrap(GTK_LABEL(notice_label), TRUE);
  gtk_widget_show(notice_label);
  gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(notice))), notice_label);
  g_signal_connect(notice, "response", G_CALLBACK(on_notice_response), nullptr);
  gtk_widget_set_no_show_all(notice, TRUE);
  gtk_box_pack_start(GTK_BOX(box), notice, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(view), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window), box);
  start_url = std::string(kOwnOrigin) + "/" + cfg.url;
  webkit_web_view_load_uri(view, start_url.c_str());
  if (cfg.visible) gtk_widget_show_all(window);
  else gtk_widget_realize(window);
  gtk_widget_grab_focus(GTK_WIDGET(view));
  return true;
}

void Shell::request_close() {
  if (!window) return;
  if (has_listener("tamsu://close-requested")) deliver_event("tamsu://close-requested", close_payload());
  else destroy_window();
}

void Shell::note_key_to_page(std::uint32_t time, std::uint16_t keycode) {
  // A key the page leaves unhandled comes through here a second time, when the
  // view hands it on to the window: the same press, with its own time stamp.
  const std::uint64_t id = (std::uint64_t{time} << 16) | keycode;
  if (std::find(recent_keys.begin(), recent_keys.end(), id) != recent_keys.end()) return;
  recent_keys[keys_to_page % recent_keys.size()] = id;
  ++keys_to_page;
}

Json Shell::close_payload() const {
  Json p = Json::object();
  p["keys"] = keys_to_page;
  return p;
}

void Shell::destroy_window() {
  if (window) gtk_widget_destroy(window);
}

void open_with_desktop(const std::string& uri) {
  g_app_info_launch_default_for_uri_async(uri.c_str(), nullptr, nullptr, nullptr, nullptr);
}

}  // namespace vernaco::shell
