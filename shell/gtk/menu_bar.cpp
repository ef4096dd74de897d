// The menu bar built from the core's table: one GtkMenuBar at the top of the window,
// Ctrl where the table's keys mean Command. Each item's enabled state is asked of the
// delegate afresh when its menu opens and before its accelerator fires.
#include <string>

#include "gtk/app_delegate.h"

namespace drillwise::shell::gtk {

namespace {

struct _Item {
    AppDelegate* delegate;
    core::MenuAction action;
    std::string path;
};

void _on_activate(GtkMenuItem*, gpointer data) {
    auto* item = static_cast<_Item*>(data);
    item->delegate->perform(item->action, item->path);
}

gboolean _on_can_activate_accel(GtkWidget* widget, guint, gpointer data) {
    auto* item = static_cast<_Item*>(data);
    bool enabled = item->delegate->validate(item->action);
    gtk_widget_set_sensitive(widget, enabled);
    return enabled;
}

void _refresh(GtkWidget* widget, gpointer) {
    auto* item = static_cast<_Item*>(g_object_get_data(G_OBJECT(widget), "drillwise-item"));
    if (item) gtk_widget_set_sensitive(widget, item->delegate->validate(item->action));
}

void _on_menu_show(GtkWidget* menu, gpointer) { gtk_container_foreach(GTK_CONTAINER(menu), _refresh, nullptr); }

void _add_accelerator(GtkWidget* item, GtkAccelGroup* accels, char key, bool shift, bool visible) {
    guint keyval = gdk_unicode_to_keyval(static_cast<guint32>(static_cast<unsigned char>(key)));
    auto mods = static_cast<GdkModifierType>(GDK_CONTROL_MASK | (shift ? GDK_SHIFT_MASK : 0));
    gtk_widget_add_accelerator(item, "activate", accels, keyval, mods, visible ? GTK_ACCEL_VISIBLE : GtkAccelFlags(0));
}

}  // namespace

void AppDelegate::_buildMenu(GtkWidget* box) {
    GtkAccelGroup* accels = gtk_accel_group_new();
    gtk_window_add_accel_group(GTK_WINDOW(window_), accels);
    GtkWidget* bar = gtk_menu_bar_new();
    for (const auto& menu_def : core::menuBar()) {
        std::string title = menu_def.title.empty() ? std::string(core::APP_NAME) : std::string(menu_def.title);
        GtkWidget* top = gtk_menu_item_new_with_mnemonic(("_" + title).c_str());
        GtkWidget* menu = gtk_menu_new();
        gtk_menu_set_accel_group(GTK_MENU(menu), accels);
        g_signal_connect(menu, "show", G_CALLBACK(_on_menu_show), nullptr);
        for (const auto& entry : menu_def.items) {
            if (entry.action == core::MenuAction::separator) {
                gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
                continue;
            }
            GtkWidget* item = gtk_menu_item_new_with_label(std::string(entry.title).c_str());
            auto* data = new _Item{this, entry.action, std::string(entry.path)};
            g_object_set_data_full(G_OBJECT(item), "drillwise-item", data,
                                   [](gpointer p) { delete static_cast<_Item*>(p); });
            g_signal_connect(item, "activate", G_CALLBACK(_on_activate), data);
            g_signal_connect(item, "can-activate-accel", G_CALLBACK(_on_can_activate_accel), data);
            if (auto shortcut = core::shortcutFor(entry.key)) {
                _add_accelerator(item, accels, shortcut->key, shortcut->shift, true);
                // Keyboards without a "+" key of its own reach Zoom In as Ctrl+= too.
                if (entry.action == core::MenuAction::zoomIn) _add_accelerator(item, accels, '=', false, false);
            }
            gtk_widget_set_sensitive(item, validate(entry.action));
            gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
        }
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), menu);
        gtk_menu_shell_append(GTK_MENU_SHELL(bar), top);
    }
    g_object_unref(accels);
    gtk_box_pack_start(GTK_BOX(box), bar, FALSE, FALSE, 0);
}

}  // namespace drillwise::shell::gtk
