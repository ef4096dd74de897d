// The menu bar built from the core's GNOME table: one GtkMenuBar at the top of the
// window, Ctrl where the table's keys mean Command, and the Help menu's list of keys
// drawn from the same table. Each item's enabled state is asked of the delegate afresh
// when its menu opens and before its accelerator fires.
#include <string>

#include "gtk/app_delegate.h"

namespace drillwise::shell::gtk {

namespace {

// One is allocated per menu entry and belongs to its menu item widget, which deletes it when the
// widget is finalized. The signal handlers receive the same pointer, so it stays valid for as long
// as they can be called. The delegate is only borrowed.
struct _Item {
    AppDelegate* delegate;
    core::MenuAction action;
    std::string path;
};

void _on_activate(GtkMenuItem*, gpointer data) {
    auto* item = static_cast<_Item*>(data);
    item->delegate->perform(item->action, item->path);
}

// GTK asks this before it activates an accelerator. The state is computed anew because a menu that
// has stayed closed still carries the sensitivity of its last refresh. Returning FALSE passes the
// question on to GTK's default handler, which refuses an insensitive item, so the sensitivity must
// be set before the return.
gboolean _on_can_activate_accel(GtkWidget* widget, guint, gpointer data) {
    auto* item = static_cast<_Item*>(data);
    bool enabled = item->delegate->validate(item->action);
    gtk_widget_set_sensitive(widget, enabled);
    return enabled;
}

void _refresh(GtkWidget* widget, gpointer) {
    auto* item = static_cast<_Item*>(g_object_get_data(G_OBJECT(widget), "drillwise-item"));
    // Separators are children of the menu too but carry no item data, so they are passed over.
    if (item) gtk_widget_set_sensitive(widget, item->delegate->validate(item->action));
}

void _on_menu_show(GtkWidget* menu, gpointer) { gtk_container_foreach(GTK_CONTAINER(menu), _refresh, nullptr); }

guint _keyval(const core::Shortcut& shortcut) {
    // The cast through unsigned char keeps a char above 127 from being sign-extended into a huge
    // code point.
    return gdk_unicode_to_keyval(static_cast<guint32>(static_cast<unsigned char>(shortcut.key)));
}

GdkModifierType _modifiers(const core::Shortcut& shortcut) {
    // Control is part of every accelerator; a shortcut can only add Shift to it.
    return static_cast<GdkModifierType>(GDK_CONTROL_MASK | (shortcut.shift ? GDK_SHIFT_MASK : 0));
}

// With `visible` false the key still works but is not drawn beside the label, which is how an
// entry has a second key without showing it.
void _add_accelerator(GtkWidget* item, GtkAccelGroup* accels, const core::Shortcut& shortcut, bool visible) {
    gtk_widget_add_accelerator(item, "activate", accels, _keyval(shortcut), _modifiers(shortcut),
                               visible ? GTK_ACCEL_VISIBLE : GtkAccelFlags(0));
}

}  // namespace

void AppDelegate::_buildMenu(GtkWidget* box) {
    GtkAccelGroup* accels = gtk_accel_group_new();
    // The group has to be attached to the window for the keys to work while all menus are closed.
    gtk_window_add_accel_group(GTK_WINDOW(window_), accels);
    GtkWidget* bar = gtk_menu_bar_new();
    for (const auto& menu_def : core::menuBar(core::MenuConvention::gnome)) {
        // The underscore marks the next letter as the mnemonic, so a menu titled "File" would open
        // with Alt+F.
        GtkWidget* top = gtk_menu_item_new_with_mnemonic(("_" + std::string(menu_def.title)).c_str());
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
            // Attaching the data with a destroy function ties its life to the widget, and the key
            // is the one _refresh looks up.
            g_object_set_data_full(G_OBJECT(item), "drillwise-item", data,
                                   [](gpointer p) { delete static_cast<_Item*>(p); });
            g_signal_connect(item, "activate", G_CALLBACK(_on_activate), data);
            g_signal_connect(item, "can-activate-accel", G_CALLBACK(_on_can_activate_accel), data);
            if (auto shortcut = core::shortcutFor(entry.key)) _add_accelerator(item, accels, *shortcut, true);
            if (auto other = core::shortcutFor(entry.otherKey)) _add_accelerator(item, accels, *other, false);
            gtk_widget_set_sensitive(item, validate(entry.action));
            gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
        }
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), menu);
        gtk_menu_shell_append(GTK_MENU_SHELL(bar), top);
    }
    // The window took its own reference when the group was added, so the one from creation is
    // dropped here.
    g_object_unref(accels);
    gtk_box_pack_start(GTK_BOX(box), bar, FALSE, FALSE, 0);
}

void AppDelegate::_showKeyboardShortcuts() {
    // The window is built on the first request and kept in shortcuts_; later calls go straight to
    // showing it.
    if (!shortcuts_) {
        // One group per menu, one line per key the menu shows, in the menus' order.
        GtkWidget* section = GTK_WIDGET(g_object_new(GTK_TYPE_SHORTCUTS_SECTION, "section-name", "shortcuts",
                                                     "visible", TRUE, nullptr));
        for (const auto& menu_def : core::menuBar(core::MenuConvention::gnome)) {
            GtkWidget* group = nullptr;
            for (const auto& entry : menu_def.items) {
                auto shortcut = core::shortcutFor(entry.key);
                if (!shortcut) continue;
                // The group is created at the first entry that has a key, so a menu without keys
                // leaves no empty heading.
                if (!group) {
                    group = GTK_WIDGET(g_object_new(GTK_TYPE_SHORTCUTS_GROUP, "title",
                                                    std::string(menu_def.title).c_str(), "visible", TRUE, nullptr));
                    gtk_container_add(GTK_CONTAINER(section), group);
                }
                // The same helpers supply key and modifiers as for the real accelerators, so the
                // list cannot differ from what the menus react to. The string is ours to free, and
                // the widget has its own copy by then.
                gchar* accel = gtk_accelerator_name(_keyval(*shortcut), _modifiers(*shortcut));
                GtkWidget* line = GTK_WIDGET(g_object_new(GTK_TYPE_SHORTCUTS_SHORTCUT, "title",
                                                          std::string(entry.title).c_str(), "accelerator", accel,
                                                          "visible", TRUE, nullptr));
                g_free(accel);
                gtk_container_add(GTK_CONTAINER(group), line);
            }
        }
        shortcuts_ = GTK_WIDGET(g_object_new(GTK_TYPE_SHORTCUTS_WINDOW, "modal", TRUE, "transient-for", window_,
                                             "title", "Keyboard Shortcuts", nullptr));
        gtk_container_add(GTK_CONTAINER(shortcuts_), section);
        // Closing it only hides it; the next request shows the same window.
        g_signal_connect(shortcuts_, "delete-event", G_CALLBACK(gtk_widget_hide_on_delete), nullptr);
    }
    gtk_widget_show_all(shortcuts_);
    gtk_window_present(GTK_WINDOW(shortcuts_));
}

}  // namespace drillwise::shell::gtk
