// The macOS application delegate: the window with its web view, the drag strip and the
// spinner, the menu bar, the web bridge and the sign-in return, mapped onto AppKit and
// WebKit from the portable core (shell/core), as the GTK front end does on Linux.
#import <Cocoa/Cocoa.h>
#import <WebKit/WebKit.h>

@interface AppDelegate : NSObject <NSApplicationDelegate, NSMenuItemValidation, WKScriptMessageHandler,
                                   WKNavigationDelegate, WKUIDelegate>
@end
