// The desktop application on GTK: the one window with its web view, the start-up
// spinner, the drag strip over the page header and the page's look on the menus; the backend supervisor's owner; the
// target and validator of the menu commands; the receiver of the sign-in return link,
// from the command line or from a later start over the hand-off socket. It only maps
// the core's decisions onto GTK and WebKitGTK. Main thread only.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/account_return.h"
#include "core/backend_process.h"
#include "core/header_regions.h"
#include "core/locations.h"
#include "core/menu.h"
#include "core/single_instance.h"
#include "core/window_state.h"

namespace drillwise::shell::gtk {

class AppDelegate {
  public:
    // Creates the supervisor (and so the log folder); builds nothing yet. `claim` is
    // this start's hold on the data folder (core/single_instance.h), kept for the
    // window's life; later starts reach openURLs through its listener.
    AppDelegate(GtkApplication* app, core::Environment env, core::DesktopLocations locations,
                core::InstanceClaim claim);
    ~AppDelegate();
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    // Starts the backend, once, before anything of the window exists: the backend's start
    // and the toolkit's overlap. Needs no display.
    void startBackend();
    // The first activation builds the menu and the window (the backend is started if it
    // was not yet). Later activations (a later start without a link) bring the window
    // forward.
    void activate();
    // Opened URLs (command line or a later start): activates, then handles the first
    // sign-in return link among them.
    void openURLs(const std::vector<std::string>& urls);
    // The application is ending: the window's size and place are kept, the backend's
    // end is expected and it is asked to stop. The shell does not wait for it.
    void applicationWillTerminate();

    // Menu commands and their validation (see core/menu.h).
    void perform(core::MenuAction action, std::string_view path);
    bool validate(core::MenuAction action) const;

    // Shows the fatal alert (a separate top-level window with one "Quit" button) and
    // quits when it is closed. Only the first fatal error is shown.
    void presentFatal(std::string_view title, const std::string& detail);

    // Web bridge hooks (web_bridge.cpp).
    void headerReportReceived(const std::string& json);
    void pageStateReceived(const std::string& json);
    bool dragStripPressed(GdkEventButton* event);
    void loadChanged(WebKitLoadEvent event);

  private:
    void _buildMenu(GtkWidget* box);
    void _buildWindow();
    void _showKeyboardShortcuts();
    void _backendStarted(const core::StartResult& result);
    void _becameActive();
    void _load(const std::string& url);
    void _pageLoadTimedOut(unsigned generation);
    void _followLook(bool dark);
    void _rememberWindow();
    void _pollDrillwiseAccountAuthorization(bool retryUntilComplete);
    void _sendAccountPoll();
    void _accountPollAnswered(const std::string& body, long status);
    void _loadAccountConnectedOnboarding();
    void _setZoom(double zoom);

    GtkApplication* app_;
    core::Environment env_;
    core::DesktopLocations locations_;
    core::InstanceClaim claim_;
    core::BackendProcess backend_;
    core::AccountReturn account_;
    core::WindowState windowState_;  // as restored, then as the user leaves it
    GtkWidget* window_ = nullptr;
    WebKitWebView* webView_ = nullptr;
    GtkWidget* spinner_ = nullptr;
    GtkWidget* shortcuts_ = nullptr;
    std::vector<core::Rect> interactiveRects_;
    std::optional<core::StartResult> earlyStart_;  // a start that completed before the window existed
    bool backendStarted_ = false;
    bool launched_ = false;
    bool fatalShown_ = false;
    std::optional<bool> dark_;          // the look the window's own parts show
    unsigned loadGeneration_ = 0;       // the page load the time-out belongs to
    guint handoffSource_ = 0;
    // Held weakly by every callback that may outlive the delegate.
    std::shared_ptr<AppDelegate*> self_;
};

}  // namespace drillwise::shell::gtk
