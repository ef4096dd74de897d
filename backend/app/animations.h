// The animation catalogue: which problems have step-through animations and which
// template partials show them, in the order a problem's page shows them.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace drillwise::animations {

// One animation of a problem. `title` is the one-line description shown above it;
// entries after a problem's first start with a short label and " · " ("Alternative · ",
// "Refresher · ", ...). `template_name` names a partial in the templates folder, such as
// "_two_sum_animation.html"; a partial may serve several problems.
struct AnimationEntry {
  std::string title;
  std::string template_name;
};

// The whole catalogue: problem slug to its non-empty list of entries, in catalogue
// order. Built once on first use and never changed; safe to read from any thread.
const std::vector<std::pair<std::string, std::vector<AnimationEntry>>>& BY_SLUG();

// The entries of `slug`, or nullptr when the problem has no animation. The pointer
// stays valid for the life of the process.
const std::vector<AnimationEntry>* for_slug(std::string_view slug);

}  // namespace drillwise::animations
