// Header reports into click-through rectangles, and the drag strip's hit test.
#include <gtest/gtest.h>

#include "core/header_regions.h"

namespace drillwise::shell::core {
namespace {

TEST(HeaderRegions, ZoomedPageScalesCssPixelsToPoints) {
    // Page zoom 1.5 in a web view 1100 points wide: the viewport is 733.33 CSS pixels.
    auto report = parseHeaderReport(R"({"viewportWidth": 733.3333333333334, "rects": [{"left": 100, "right": 140}]})");
    ASSERT_TRUE(report);
    auto rects = interactiveRects(*report, 1100, 0, 56);
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_NEAR(rects[0].x, 148, 1e-9);
    EXPECT_NEAR(rects[0].width, 64, 1e-9);
    EXPECT_EQ(rects[0].y, 0);
    EXPECT_EQ(rects[0].height, 56);
    // A strip that starts 10 points right of the web view shifts every rectangle left.
    EXPECT_NEAR(interactiveRects(*report, 1100, 10, 56)[0].x, 138, 1e-9);
}

TEST(HeaderRegions, MalformedReportsAreIgnoredAndBadEntriesSkipped) {
    for (const char* body : {
             R"({"viewportWidth": 0, "rects": []})",
             R"({"viewportWidth": -5, "rects": []})",
             R"({"rects": []})",
             R"({"viewportWidth": "800", "rects": []})",
             R"({"viewportWidth": true, "rects": []})",
             R"({"viewportWidth": 800})",
             R"({"viewportWidth": 800, "rects": {}})",
             R"({"viewportWidth": 800, "rects": [{"left": 1, "right": 2}, 7]})",
             R"([1, 2])",
             "not json",
         })
        EXPECT_FALSE(parseHeaderReport(body)) << body;

    auto empty = parseHeaderReport(R"({"viewportWidth": 800, "rects": []})");
    ASSERT_TRUE(empty);  // every rectangle removed: the whole strip drags
    EXPECT_TRUE(interactiveRects(*empty, 800, 0, 56).empty());

    auto partial = parseHeaderReport(
        R"({"viewportWidth": 800, "rects": [{"left": 10}, {"left": 20, "right": 30}, {"left": false, "right": 5}]})");
    ASSERT_TRUE(partial);
    auto rects = interactiveRects(*partial, 800, 0, 56);
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_EQ(rects[0].x, 18);
    EXPECT_EQ(rects[0].width, 14);
}

TEST(HeaderRegions, DragStripHitTestFollowsTheEdgeRule) {
    std::vector<Rect> rects = {{100, 0, 50, 56}, {300, 0, 20, 56}};
    EXPECT_TRUE(dragStripTakesClick(10, 10, 1100, 56, rects));
    EXPECT_FALSE(dragStripTakesClick(100, 10, 1100, 56, rects));  // minimum edge: inside the rectangle
    EXPECT_FALSE(dragStripTakesClick(149.9, 0, 1100, 56, rects));
    EXPECT_TRUE(dragStripTakesClick(150, 10, 1100, 56, rects));  // maximum edge: outside
    EXPECT_FALSE(dragStripTakesClick(310, 55, 1100, 56, rects));
    EXPECT_FALSE(dragStripTakesClick(10, 56, 1100, 56, rects));  // below the strip
    EXPECT_FALSE(dragStripTakesClick(-1, 10, 1100, 56, rects));
    EXPECT_TRUE(dragStripTakesClick(500, 10, 1100, 56, {}));
}

}  // namespace
}  // namespace drillwise::shell::core
