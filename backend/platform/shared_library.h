// Shared libraries opened at their first use instead of at start: libcurl and libsecret
// bring some forty libraries of their own (TLS, Kerberos, LDAP, GLib), whose loading
// would otherwise be paid on every start although most runs never make an outside
// request or touch the credential store.
#pragma once

#include <initializer_list>
#include <stdexcept>
#include <string>

namespace drillwise::platform {

// Raised when a library or one of its symbols cannot be loaded; the text names it.
struct SharedLibraryError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The first of `names` (file names as the system's loader finds them, e.g.
// "libcurl.so.4") that loads. It stays loaded for the life of the process. Raises
// SharedLibraryError naming every name tried. Thread-safe.
void* open_shared_library(std::initializer_list<const char*> names);

// The address of `symbol` in `library`. Raises SharedLibraryError when it is missing.
void* shared_library_symbol(void* library, const char* symbol);

// Points `function` at `symbol` in `library`, taken as the pointer's own type. Raises as
// shared_library_symbol.
template <class F>
void bind_shared_function(void* library, F& function, const char* symbol) {
    function = reinterpret_cast<F>(shared_library_symbol(library, symbol));
}

}  // namespace drillwise::platform
