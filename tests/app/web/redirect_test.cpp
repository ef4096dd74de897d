#include "app/web/redirect.h"

#include <gtest/gtest.h>

namespace drillwise::web {
namespace {

TEST(Redirect, WayBackStaysOnThisServer) {
    struct Case {
        const char* next;
        const char* want;
    };
    const Case cases[] = {
        {"/", "/"},
        {"/reviews?sort=due", "/reviews?sort=due"},
        {"/review/3#history", "/review/3#history"},
        {"", "/"},
        {"//evil.example/x", "/"},
        {"/\\evil.example", "/"},
        {"https://evil.example/", "/"},
        {"javascript:alert(1)", "/"},
        {"reviews", "/"},
        {"/\t/evil.example", "/"},
        {"/\r\nSet-Cookie: x=1", "/"},
    };
    for (const auto& c : cases) EXPECT_EQ(safe_next(c.next), c.want) << c.next;
}

TEST(Redirect, MessagesAreFormEncoded) {
    EXPECT_EQ(form_encode("Wallpaper must be a JPG, PNG or WebP image"),
              "Wallpaper+must+be+a+JPG%2C+PNG+or+WebP+image");
    EXPECT_EQ(form_encode("a&b=c/d?é"), "a%26b%3Dc%2Fd%3F%C3%A9");
    EXPECT_EQ(with_query("/settings", "error", "Choose an image to upload"), "/settings?error=Choose+an+image+to+upload");
    EXPECT_EQ(with_query("/?more=1", "message", "ok"), "/?more=1&message=ok");
}

}  // namespace
}  // namespace drillwise::web
