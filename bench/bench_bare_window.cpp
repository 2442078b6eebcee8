// The anchor of the start-up and typing benchmarks: a bare WebKitGTK window showing one
// small page (the typing benches fill it with their text through WebDriver), open to
// WebDriver the same way as the program (the VERNACO_AUTOMATION switch). Nothing else: no
// back end, no interface.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <cstring>

namespace {

constexpr const char* kPage =
    "<!doctype html><html><head><meta charset=utf-8><title>Bare</title></head>"
    "<body><h1>A bare window</h1><p>One paragraph of text.</p></body></html>";

GtkWidget* window = nullptr;
WebKitWebView* view = nullptr;

WebKitWebView* create_view(WebKitAutomationSession*, gpointer) { return view; }

void automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "Bare");
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(create_view), nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  const char* a = std::getenv("VERNACO_AUTOMATION");
  const bool automation = a && std::strcmp(a, "1") == 0;
  WebKitWebContext* context = webkit_web_context_new();
  if (automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(automation_started), nullptr);
  }
  window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);
  // Named, so a bench's keys can be sent to it.
  gtk_window_set_title(GTK_WINDOW(window), "Bare");
  view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "is-controlled-by-automation",
                                      automation ? TRUE : FALSE, nullptr));
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_html(view, kPage, "http://localhost/");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
