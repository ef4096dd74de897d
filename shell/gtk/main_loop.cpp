/*
 * Each task is moved to the heap, passed to GLib as the user data of an idle or timeout source,
 * run once, and deleted by the source's destroy notify when the source goes away.
 */
#include "gtk/main_loop.h"

#include <glib.h>

namespace drillwise::shell::gtk {

namespace {

using Task = std::function<void()>;

gboolean _run_task(gpointer data) {
    (*static_cast<Task*>(data))();
    return G_SOURCE_REMOVE;
}

void _free_task(gpointer data) { delete static_cast<Task*>(data); }

}  // namespace

core::MainQueue mainQueue() {
    return [](Task task) { g_idle_add_full(G_PRIORITY_DEFAULT, _run_task, new Task(std::move(task)), _free_task); };
}

void runAfter(unsigned milliseconds, Task task) {
    g_timeout_add_full(G_PRIORITY_DEFAULT, milliseconds, _run_task, new Task(std::move(task)), _free_task);
}

}  // namespace drillwise::shell::gtk
