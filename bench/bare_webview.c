/* The floor of the window start-up benchmark: the least a WebKitGTK 4.1 program does to
 * show a page. One window of Drillwise's size holding nothing but a web view, which
 * loads the URL it is given (the Today page of an already-running server). It quits on
 * SIGTERM or when the window is closed.
 *   bare_webview URL */
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

static gboolean quit_on_signal(gpointer data) {
    (void)data;
    gtk_main_quit();
    return G_SOURCE_REMOVE;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        g_printerr("usage: bare_webview URL\n");
        return 2;
    }
    gtk_init(&argc, &argv);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "bare_webview");
    gtk_window_set_default_size(GTK_WINDOW(window), 1100, 760);
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    WebKitWebContext* context = webkit_web_context_new();
    /* As the shell does: the web-content sandbox cannot set itself up for root. */
    if (geteuid() == 0) webkit_web_context_set_sandbox_enabled(context, FALSE);
    GtkWidget* view = webkit_web_view_new_with_context(context);
    g_object_unref(context);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    g_unix_signal_add(SIGTERM, quit_on_signal, NULL);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
