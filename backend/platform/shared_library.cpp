/*
 * Wraps dlopen and dlsym, turning their null results into SharedLibraryError; the handle from the
 * first function is what the second searches.
 */
#include "platform/shared_library.h"

#include <dlfcn.h>

namespace drillwise::platform {

void* open_shared_library(std::initializer_list<const char*> names) {
    std::string tried;
    for (const char* name : names) {
        // RTLD_NOW resolves every undefined symbol here, so an unusable library fails now and the
        // next name gets its turn.
        if (void* library = ::dlopen(name, RTLD_NOW | RTLD_LOCAL)) return library;
        if (!tried.empty()) tried += ", ";
        tried += name;
    }
    // dlerror describes the latest failure, so the reason belongs to the last name tried.
    const char* why = ::dlerror();
    throw SharedLibraryError("Could not load " + tried + (why ? std::string(": ") + why : std::string()));
}

void* shared_library_symbol(void* library, const char* symbol) {
    void* address = ::dlsym(library, symbol);
    if (!address) throw SharedLibraryError(std::string("The loaded library has no ") + symbol);
    return address;
}

}  // namespace drillwise::platform
