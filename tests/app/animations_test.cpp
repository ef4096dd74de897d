/*
 * Checks the animation catalogue, an ordered list of slugs with their entries, from four sides:
 * its size and ends, the HTML files it names, the form of its titles, and lookup by slug. The
 * sizes are fixed numbers, so adding or removing an entry means changing them here too.
 */
#include "app/animations.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

namespace drillwise::animations {
namespace {

TEST(AnimationCatalogue, HasTheListedShape) {
  const auto& catalogue = BY_SLUG();
  std::set<std::string> slugs;
  std::set<std::string> partials;
  size_t entries = 0;
  for (const auto& [slug, list] : catalogue) {
    EXPECT_FALSE(list.empty()) << slug;
    slugs.insert(slug);
    for (const auto& e : list) {
      ++entries;
      partials.insert(e.template_name);
    }
  }
  EXPECT_EQ(catalogue.size(), 34u);
  // The catalogue is a sequence and could hold a slug twice; the set would then be smaller than
  // the list.
  EXPECT_EQ(slugs.size(), 34u) << "a slug is listed twice";
  EXPECT_EQ(entries, 40u);
  // One fewer than the entries, because reverse_list.html serves both
  // remove-node-from-end-of-linked-list and reverse-a-linked-list.
  EXPECT_EQ(partials.size(), 39u);
  EXPECT_EQ(catalogue.front().first, "duplicate-integer");
  EXPECT_EQ(catalogue.back().first, "reorder-linked-list");
}

TEST(AnimationCatalogue, EveryEntryNamesAnAnimationFile) {
  const std::filesystem::path folder = std::filesystem::path(DRILLWISE_SOURCE_ROOT) / "backend/app/animations";
  for (const auto& [slug, list] : BY_SLUG()) {
    for (const auto& e : list) {
      EXPECT_TRUE(e.template_name.ends_with(".html")) << e.template_name;
      EXPECT_TRUE(std::filesystem::is_regular_file(folder / e.template_name)) << e.template_name;
      EXPECT_FALSE(source(e.template_name).empty()) << e.template_name;
    }
  }
  // A name that leads out of the animations folder must raise rather than return the text of
  // another file.
  EXPECT_THROW(source("../templates/today.html"), std::invalid_argument);
}

TEST(AnimationCatalogue, LaterEntriesCarryALabel) {
  for (const auto& [slug, list] : BY_SLUG()) {
    EXPECT_EQ(list.front().title.find(" · "), std::string::npos) << slug << ": the first entry needs no label";
    for (size_t i = 0; i < list.size(); ++i) {
      EXPECT_FALSE(list[i].title.empty()) << slug;
      if (i > 0) {
        const auto dot = list[i].title.find(" · ");
        EXPECT_NE(dot, std::string::npos) << slug << ": " << list[i].title;
        // find counts bytes, so the label may take at most 19 of them; a non-ASCII letter uses
        // more than one.
        EXPECT_LT(dot, 20u) << "the label before the dot stays short: " << list[i].title;
      }
    }
  }
}

TEST(AnimationCatalogue, LooksUpBySlug) {
  const auto* remove_nth = for_slug("remove-node-from-end-of-linked-list");
  ASSERT_NE(remove_nth, nullptr);
  ASSERT_EQ(remove_nth->size(), 3u);
  EXPECT_EQ((*remove_nth)[0].template_name, "remove_nth_reverse.html");
  EXPECT_EQ((*remove_nth)[1].template_name, "reverse_list.html");
  EXPECT_EQ((*remove_nth)[2].template_name, "remove_nth_two_pointers.html");

  const auto* reverse = for_slug("reverse-a-linked-list");
  ASSERT_NE(reverse, nullptr);
  EXPECT_EQ(reverse->front().template_name, "reverse_list.html");

  EXPECT_EQ(for_slug("no-such-problem"), nullptr);
  EXPECT_EQ(for_slug(""), nullptr);
  EXPECT_EQ(for_slug("Two-Integer-Sum"), nullptr) << "slugs match exactly";
}

}  // namespace
}  // namespace drillwise::animations
