/*
 * Holds the catalogue that links problem slugs to animation files and serves the text of those
 * files from memory. BY_SLUG is the single source: for_slug searches it, and _read_sources walks
 * it to learn which files to load. The first call of source() reads every listed file, and later
 * calls are lookups in that map. Both the catalogue and the map are function-local statics, so
 * each is built on first use, even when several threads arrive at once.
 */
#include "app/animations.h"

#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

#include "app/config.h"

namespace drillwise::animations {

namespace {

// Every animation file of the catalogue, read once.
std::map<std::string, std::string> _read_sources() {
  // Keyed by file name and not by slug, because source() is asked for files.
  std::map<std::string, std::string> sources;
  for (const auto& [slug, entries] : BY_SLUG()) {
    for (const auto& e : entries) {
      // A file can be listed under several problems: reverse_list.html appears for reversing a
      // list and again as a refresher for removing a node. It is read once.
      if (sources.count(e.template_name)) continue;
      // Binary mode keeps the bytes as they are on disk, without line-end conversion.
      std::ifstream in(config::config().ANIMATIONS_DIR / e.template_name, std::ios::binary);
      // One unreadable file ends the whole load. The exception leaves the static in source()
      // uninitialized, so the next call tries all the files again.
      if (!in) throw std::runtime_error("cannot read animation " + e.template_name);
      std::ostringstream text;
      text << in.rdbuf();
      // An empty file is stored as empty text and is not an error, since only opening the file is
      // checked.
      sources.emplace(e.template_name, text.str());
    }
  }
  return sources;
}

}  // namespace

// A vector of pairs and not a map, so that the problems keep the order written here; the order
// inside an entry list is the order of display. Slug and file name need not resemble each other:
// "duplicate-integer" shows contains_duplicate.html. A slug should be listed once, because
// for_slug stops at its first match.
const std::vector<std::pair<std::string, std::vector<AnimationEntry>>>& BY_SLUG() {
  // Adding an animation: drop its file into the animations folder and list it here.
  static const std::vector<std::pair<std::string, std::vector<AnimationEntry>>> catalogue = {
      {"duplicate-integer",
       {{"Hash set of seen values — stop at the first repeat", "contains_duplicate.html"}}},
      {"is-anagram", {{"Letter counts in two hash maps, then compare", "valid_anagram.html"}}},
      {"two-integer-sum", {{"Hash map of complements — one pass", "two_sum.html"}}},
      {"anagram-groups", {{"Hash map keyed by each word's sorted letters", "group_anagrams.html"}}},
      {"top-k-elements-in-list",
       {{"Count with a hash map, then bucket by frequency", "top_k_frequent.html"}}},
      {"string-encode-and-decode",
       {{"Length-prefixed encoding — length, '#', then the word", "encode_decode.html"}}},
      {"products-of-array-discluding-self",
       {{"Prefix and suffix product arrays", "product_except_self_arrays.html"},
        {"Alternative · O(1) extra space — prefix pass into the output, then a running suffix",
         "product_except_self.html"}}},
      {"valid-sudoku",
       {{"A fresh hash set for every row, column and 3 × 3 box", "valid_sudoku.html"},
        {"One pass · row, column and box sets filled in a single scan", "valid_sudoku_onepass.html"}}},
      {"longest-consecutive-sequence",
       {{"Hash set — count runs only from their first number", "longest_consecutive.html"}}},
      {"reverse-a-linked-list",
       {{"Iterative — turn each next pointer around with prev and curr", "reverse_list.html"}}},
      {"linked-list-cycle-detection",
       {{"Floyd's tortoise and hare — slow and fast pointers", "linked_list_cycle.html"}}},
      {"remove-node-from-end-of-linked-list",
       {{"Reverse, remove the nth node from the front, reverse back", "remove_nth_reverse.html"},
        {"Refresher · reversing a linked list in place", "reverse_list.html"},
        {"Alternative · two pointers n nodes apart, one pass", "remove_nth_two_pointers.html"}}},
      {"copy-linked-list-with-random-pointer",
       {{"Hash map old → copy — create every copy, then wire next and random",
         "copy_random_list.html"}}},
      {"add-two-numbers", {{"Digit by digit with a carry, building a new list", "add_two_numbers.html"}}},
      {"validate-parentheses",
       {{"Stack of open brackets — each closer must match the top", "valid_parentheses.html"}}},
      {"minimum-stack", {{"A second stack holding the minimum at every height", "min_stack.html"}}},
      {"evaluate-reverse-polish-notation",
       {{"Operand stack — each operator pops two and pushes the result", "eval_rpn.html"}}},
      {"daily-temperatures",
       {{"Monotonic stack of days still waiting for a warmer one", "daily_temperatures.html"}}},
      {"car-fleet",
       {{"Sort by position, closest first — a stack of fleet arrival times", "car_fleet.html"}}},
      {"is-palindrome",
       {{"Two pointers from both ends, skipping non-alphanumerics", "valid_palindrome.html"}}},
      {"two-integer-sum-ii",
       {{"Two pointers on the sorted array — move the side that fixes the sum", "two_sum_ii.html"}}},
      {"three-integer-sum",
       {{"Sort, fix one number, two pointers for the other two", "three_sum.html"}}},
      {"max-water-container",
       {{"Two pointers from both ends — move the shorter wall", "max_water.html"}}},
      {"trapping-rain-water",
       {{"Two pointers with running left and right maxima", "trapping_rain.html"}}},
      {"buy-and-sell-crypto",
       {{"Sliding window — buy at the lowest price seen so far", "buy_sell_crypto.html"}}},
      {"longest-substring-without-duplicates",
       {{"Sliding window with a hash set — shrink from the left on a repeat", "longest_substring.html"}}},
      {"longest-repeating-substring-with-replacement",
       {{"Sliding window — its length minus the top letter count must stay ≤ k", "char_replacement.html"}}},
      {"permutation-string",
       {{"Fixed-size sliding window comparing letter counts", "permutation_string.html"}}},
      {"minimum-window-with-characters",
       {{"Sliding window — grow until it covers t, then shrink", "min_window.html"}}},
      {"sliding-window-maximum",
       {{"Monotonic deque of indices — the front is the window's maximum", "sliding_window_max.html"}}},
      {"invert-a-binary-tree",
       {{"Recursive DFS — swap the children of every node", "invert_binary_tree.html"}}},
      {"depth-of-binary-tree", {{"Recursive DFS — depth is 1 + the deeper subtree", "max_depth.html"}}},
      {"same-binary-tree", {{"Recursive DFS — compare both trees node by node", "same_tree.html"}}},
      {"reorder-linked-list",
       {{"Find the middle with slow and fast pointers, then split", "find_middle.html"},
        {"Next · reverse the second half and weave the halves together", "reorder_list.html"},
        {"Full walkthrough · middle, reverse, merge on one list", "reorder_list_full.html"}}},
  };
  // Returned by reference to the static, which is what lets for_slug hand out pointers into it.
  return catalogue;
}

// Scans from the start and compares whole slugs, with upper and lower case distinct. The catalogue
// is short enough for this, and comparing with a string_view needs no temporary string.
const std::vector<AnimationEntry>* for_slug(std::string_view slug) {
  for (const auto& [key, entries] : BY_SLUG()) {
    // The loop variables are references into the catalogue, so this address outlives the loop.
    // Iterating by value would leave it dangling.
    if (key == slug) return &entries;
  }
  return nullptr;
}

// The first call pays for reading the whole catalogue, and a file missing for any problem makes it
// throw, even when `name` itself is readable.
const std::string& source(const std::string& name) {
  static const std::map<std::string, std::string> sources = _read_sources();
  // The name is only looked up among the loaded files and is not made into a path, so a request
  // cannot reach a file outside the catalogue.
  auto it = sources.find(name);
  if (it == sources.end()) throw std::invalid_argument("no animation named " + name);
  // The map does not change after it is built, so the reference stays valid for later use.
  return it->second;
}

}  // namespace drillwise::animations
