#import <Foundation/Foundation.h>

#include "BackendProcess.h"

namespace drillwise::shell::macos {

namespace {

std::filesystem::path _user_folder(NSSearchPathDirectory which) {
    NSURL* url = [[NSFileManager defaultManager] URLsForDirectory:which inDomains:NSUserDomainMask].firstObject;
    return url ? std::filesystem::path(url.fileSystemRepresentation) : std::filesystem::path();
}

}  // namespace

core::MainQueue mainDispatchQueue() {
    return [](std::function<void()> task) {
        auto* heap = new std::function<void()>(std::move(task));
        dispatch_async(dispatch_get_main_queue(), ^{
            (*heap)();
            delete heap;
        });
    };
}

std::unique_ptr<core::BackendProcess> makeBackendProcess() {
    NSURL* exe = [[NSBundle mainBundle] URLForResource:@"drillwise-server"
                                         withExtension:nil
                                          subdirectory:@"backend/drillwise-server"];
    core::BackendSetup setup;
    setup.executable = exe ? std::filesystem::path(exe.fileSystemRepresentation) : std::filesystem::path();
    setup.dataDir = _user_folder(NSApplicationSupportDirectory) / "Drillwise";
    setup.logFile = _user_folder(NSLibraryDirectory) / "Logs" / "Drillwise" / "backend.log";
    setup.environment = core::currentEnvironment();
    setup.mainQueue = mainDispatchQueue();
    return std::make_unique<core::BackendProcess>(std::move(setup));
}

}  // namespace drillwise::shell::macos
