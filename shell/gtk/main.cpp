// Drillwise, the desktop application on Linux: one instance per data folder (a later
// start hands its drillwise:// link to the first over a local socket and exits; no
// session bus needed), one window showing the backend's pages, the backend ended at
// quit. The backend is started first, so that it gets ready while the toolkit and the
// window come up.
#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "core/locations.h"
#include "core/single_instance.h"
#include "gtk/app_delegate.h"

namespace {

using drillwise::shell::gtk::AppDelegate;
namespace core = drillwise::shell::core;
using namespace std::chrono_literals;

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

// The links on the command line, spelled as the "open" signal delivers them.
std::vector<std::string> _links(int argc, char** argv) {
    std::vector<std::string> links;
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] == '-') continue;  // an option of the toolkit's
        GFile* file = g_file_new_for_commandline_arg(argv[i]);
        gchar* uri = g_file_get_uri(file);
        if (uri) links.emplace_back(uri);
        g_free(uri);
        g_object_unref(file);
    }
    return links;
}

}  // namespace

int main(int argc, char** argv) {
    g_set_prgname("Drillwise");
    g_set_application_name("Drillwise");
    core::Environment env = core::currentEnvironment();
    auto home = core::lookup(env, "HOME");
    core::DesktopLocations locations = core::xdgLocations(env, home && !home->empty() ? *home : g_get_home_dir());

    // A start that finds the data folder taken hands its links over and is done. The
    // patience covers a first start that is itself just starting or just ending.
    core::InstanceClaim claim = core::claimInstance(core::instancePaths(env, locations.dataDir), _links(argc, argv), 10s);
    if (claim.role == core::InstanceClaim::Role::handedOff) return 0;
    if (claim.role == core::InstanceClaim::Role::failed) {
        std::fprintf(stderr, "Drillwise is already open for %s, but it does not answer.\n",
                     locations.dataDir.c_str());
        return 1;
    }

    // Uniqueness is the data folder's lock, not the session bus's name: it holds without
    // a bus, and two data folders may each have their window.
    GtkApplication* app =
        gtk_application_new("app.drillwise.Drillwise", GApplicationFlags(G_APPLICATION_HANDLES_OPEN | G_APPLICATION_NON_UNIQUE));
    AppDelegate delegate(app, env, std::move(locations), std::move(claim));
    delegate.startBackend();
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
