// Drillwise, the desktop application on Linux: one instance per session (a second start
// hands its drillwise:// link to the first over D-Bus and exits), one window showing the
// backend's pages, the backend ended at quit.
#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>
#include <string>
#include <vector>

#include "gtk/app_delegate.h"

namespace {

using drillwise::shell::gtk::AppDelegate;

void _on_activate(GApplication*, gpointer delegate) { static_cast<AppDelegate*>(delegate)->activate(); }

void _on_open(GApplication*, GFile** files, gint count, const gchar*, gpointer delegate) {
    std::vector<std::string> urls;
    for (gint i = 0; i < count; ++i) {
        gchar* uri = g_file_get_uri(files[i]);
        if (uri) urls.emplace_back(uri);
        g_free(uri);
    }
    static_cast<AppDelegate*>(delegate)->openURLs(urls);
}

void _on_shutdown(GApplication*, gpointer delegate) { static_cast<AppDelegate*>(delegate)->applicationWillTerminate(); }

gboolean _quit_on_signal(gpointer app) {
    g_application_quit(G_APPLICATION(app));
    return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
    g_set_prgname("Drillwise");
    g_set_application_name("Drillwise");
    GtkApplication* app = gtk_application_new("app.drillwise.Drillwise", G_APPLICATION_HANDLES_OPEN);
    AppDelegate delegate(app, drillwise::shell::core::currentEnvironment());
    g_signal_connect(app, "activate", G_CALLBACK(_on_activate), &delegate);
    g_signal_connect(app, "open", G_CALLBACK(_on_open), &delegate);
    g_signal_connect(app, "shutdown", G_CALLBACK(_on_shutdown), &delegate);
    // A terminal's Ctrl+C or a session's SIGTERM quits like the menu does, so the
    // backend is asked to stop too.
    g_unix_signal_add(SIGINT, _quit_on_signal, app);
    g_unix_signal_add(SIGTERM, _quit_on_signal, app);
    int status = g_application_run(G_APPLICATION(app), argc, argv);
    g_object_unref(app);
    return status;
}
