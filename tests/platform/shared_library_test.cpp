// Libraries opened at first use: the ones the server loads this way are there with every
// symbol it asks for (GLib's through libsecret's own dependencies), and a missing library
// or symbol is an error that names it.
#include "platform/shared_library.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace drillwise::platform {
namespace {

TEST(SharedLibrary, TheLazyLibrariesHaveWhatTheServerCalls) {
    const struct {
        const char* library;
        std::vector<const char*> symbols;
    } cases[] = {
        {"libcurl.so.4",
         {"curl_global_init", "curl_easy_init", "curl_easy_cleanup", "curl_easy_setopt", "curl_easy_perform",
          "curl_easy_getinfo", "curl_easy_strerror", "curl_slist_append", "curl_slist_free_all"}},
        {"libsecret-1.so.0",
         {"secret_password_lookup_sync", "secret_password_store_sync", "secret_password_clear_sync",
          "secret_password_free", "g_error_free"}},
    };
    for (const auto& c : cases) {
        void* lib = open_shared_library({"libdrillwise-no-such.so", c.library});
        for (const char* symbol : c.symbols) EXPECT_NE(shared_library_symbol(lib, symbol), nullptr) << symbol;
    }
}

TEST(SharedLibrary, MissingOnesAreNamed) {
    try {
        open_shared_library({"libdrillwise-no-such.so.1", "libdrillwise-no-such.so.2"});
        ADD_FAILURE() << "opened a library that does not exist";
    } catch (const SharedLibraryError& e) {
        EXPECT_NE(std::string(e.what()).find("libdrillwise-no-such.so.1, libdrillwise-no-such.so.2"), std::string::npos)
            << e.what();
    }
    void* curl = open_shared_library({"libcurl.so.4"});
    EXPECT_THROW(shared_library_symbol(curl, "curl_no_such_call"), SharedLibraryError);
}

}  // namespace
}  // namespace drillwise::platform
