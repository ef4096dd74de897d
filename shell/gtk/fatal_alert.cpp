// The fatal alert: a separate, ordinary top-level window (it needs no window manager to
// be seen) with the title, the detail and one "Quit" button. Closing it in any way quits
// the application. The same text goes to standard error for a shell started from a
// terminal.
#include <cstdio>

#include "core/main_window.h"
#include "gtk/app_delegate.h"

namespace drillwise::shell::gtk {

void AppDelegate::presentFatal(std::string_view title, const std::string& detail) {
    if (fatalShown_) return;  // the first error is the cause; later ones follow from it
    fatalShown_ = true;
    std::string title_text(title);
    gchar* valid_detail = g_utf8_make_valid(detail.c_str(), static_cast<gssize>(detail.size()));
    std::fprintf(stderr, "Drillwise: %s\n%s\n", title_text.c_str(), valid_detail);
    std::fflush(stderr);

    GtkWidget* alert = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(alert), title_text.c_str());
    gtk_window_set_position(GTK_WINDOW(alert), GTK_WIN_POS_CENTER);
    gtk_window_set_modal(GTK_WINDOW(alert), TRUE);
    gtk_window_set_resizable(GTK_WINDOW(alert), FALSE);
    gtk_window_set_icon_name(GTK_WINDOW(alert), "drillwise");
    gtk_container_set_border_width(GTK_CONTAINER(alert), 18);
    gtk_application_add_window(app_, GTK_WINDOW(alert));

    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 14);
    GtkWidget* icon = gtk_image_new_from_icon_name("dialog-error", GTK_ICON_SIZE_DIALOG);
    gtk_widget_set_valign(icon, GTK_ALIGN_START);
    gtk_box_pack_start(GTK_BOX(row), icon, FALSE, FALSE, 0);

    GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 10);
    GtkWidget* heading = gtk_label_new(nullptr);
    gchar* markup = g_markup_printf_escaped("<b><big>%s</big></b>", title_text.c_str());
    gtk_label_set_markup(GTK_LABEL(heading), markup);
    g_free(markup);
    gtk_label_set_xalign(GTK_LABEL(heading), 0);
    GtkWidget* body = gtk_label_new(valid_detail);
    g_free(valid_detail);
    gtk_label_set_xalign(GTK_LABEL(body), 0);
    gtk_label_set_selectable(GTK_LABEL(body), TRUE);
    gtk_label_set_line_wrap(GTK_LABEL(body), TRUE);
    gtk_label_set_line_wrap_mode(GTK_LABEL(body), PANGO_WRAP_WORD_CHAR);
    gtk_label_set_max_width_chars(GTK_LABEL(body), 90);
    GtkWidget* quit = gtk_button_new_with_label(core::QUIT_BUTTON.data());
    gtk_widget_set_halign(quit, GTK_ALIGN_END);
    gtk_widget_set_can_default(quit, TRUE);
    gtk_box_pack_start(GTK_BOX(column), heading, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(column), body, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(column), quit, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(row), column, TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(alert), row);

    auto quit_app = +[](gpointer app) { g_application_quit(G_APPLICATION(app)); };
    g_signal_connect_swapped(quit, "clicked", G_CALLBACK(quit_app), app_);
    g_signal_connect_swapped(alert, "delete-event", G_CALLBACK(quit_app), app_);

    gtk_widget_show_all(alert);
    gtk_window_set_default(GTK_WINDOW(alert), quit);
    // Enter quits; the detail stays selectable by mouse but starts unselected.
    gtk_widget_grab_focus(quit);
    gtk_label_select_region(GTK_LABEL(body), 0, 0);
    gtk_window_present(GTK_WINDOW(alert));
}

}  // namespace drillwise::shell::gtk
