#include "app/animations.h"

namespace drillwise::animations {

const std::vector<std::pair<std::string, std::vector<AnimationEntry>>>& BY_SLUG() {
  // Adding an animation: drop its partial into the templates folder and list it here.
  static const std::vector<std::pair<std::string, std::vector<AnimationEntry>>> catalogue = {
      {"duplicate-integer",
       {{"Hash set of seen values — stop at the first repeat", "_contains_duplicate_animation.html"}}},
      {"is-anagram", {{"Letter counts in two hash maps, then compare", "_valid_anagram_animation.html"}}},
      {"two-integer-sum", {{"Hash map of complements — one pass", "_two_sum_animation.html"}}},
      {"anagram-groups", {{"Hash map keyed by each word's sorted letters", "_group_anagrams_animation.html"}}},
      {"top-k-elements-in-list",
       {{"Count with a hash map, then bucket by frequency", "_top_k_frequent_animation.html"}}},
      {"string-encode-and-decode",
       {{"Length-prefixed encoding — length, '#', then the word", "_encode_decode_animation.html"}}},
      {"products-of-array-discluding-self",
       {{"Prefix and suffix product arrays", "_product_except_self_arrays_animation.html"},
        {"Alternative · O(1) extra space — prefix pass into the output, then a running suffix",
         "_product_except_self_animation.html"}}},
      {"valid-sudoku",
       {{"A fresh hash set for every row, column and 3 × 3 box", "_valid_sudoku_animation.html"},
        {"One pass · row, column and box sets filled in a single scan", "_valid_sudoku_onepass_animation.html"}}},
      {"longest-consecutive-sequence",
       {{"Hash set — count runs only from their first number", "_longest_consecutive_animation.html"}}},
      {"reverse-a-linked-list",
       {{"Iterative — turn each next pointer around with prev and curr", "_reverse_list_animation.html"}}},
      {"linked-list-cycle-detection",
       {{"Floyd's tortoise and hare — slow and fast pointers", "_linked_list_cycle_animation.html"}}},
      {"remove-node-from-end-of-linked-list",
       {{"Reverse, remove the nth node from the front, reverse back", "_remove_nth_reverse_animation.html"},
        {"Refresher · reversing a linked list in place", "_reverse_list_animation.html"},
        {"Alternative · two pointers n nodes apart, one pass", "_remove_nth_two_pointers_animation.html"}}},
      {"copy-linked-list-with-random-pointer",
       {{"Hash map old → copy — create every copy, then wire next and random",
         "_copy_random_list_animation.html"}}},
      {"add-two-numbers", {{"Digit by digit with a carry, building a new list", "_add_two_numbers_animation.html"}}},
      {"validate-parentheses",
       {{"Stack of open brackets — each closer must match the top", "_valid_parentheses_animation.html"}}},
      {"minimum-stack", {{"A second stack holding the minimum at every height", "_min_stack_animation.html"}}},
      {"evaluate-reverse-polish-notation",
       {{"Operand stack — each operator pops two and pushes the result", "_eval_rpn_animation.html"}}},
      {"daily-temperatures",
       {{"Monotonic stack of days still waiting for a warmer one", "_daily_temperatures_animation.html"}}},
      {"car-fleet",
       {{"Sort by position, closest first — a stack of fleet arrival times", "_car_fleet_animation.html"}}},
      {"is-palindrome",
       {{"Two pointers from both ends, skipping non-alphanumerics", "_valid_palindrome_animation.html"}}},
      {"two-integer-sum-ii",
       {{"Two pointers on the sorted array — move the side that fixes the sum", "_two_sum_ii_animation.html"}}},
      {"three-integer-sum",
       {{"Sort, fix one number, two pointers for the other two", "_three_sum_animation.html"}}},
      {"max-water-container",
       {{"Two pointers from both ends — move the shorter wall", "_max_water_animation.html"}}},
      {"trapping-rain-water",
       {{"Two pointers with running left and right maxima", "_trapping_rain_animation.html"}}},
      {"buy-and-sell-crypto",
       {{"Sliding window — buy at the lowest price seen so far", "_buy_sell_crypto_animation.html"}}},
      {"longest-substring-without-duplicates",
       {{"Sliding window with a hash set — shrink from the left on a repeat", "_longest_substring_animation.html"}}},
      {"longest-repeating-substring-with-replacement",
       {{"Sliding window — its length minus the top letter count must stay ≤ k", "_char_replacement_animation.html"}}},
      {"permutation-string",
       {{"Fixed-size sliding window comparing letter counts", "_permutation_string_animation.html"}}},
      {"minimum-window-with-characters",
       {{"Sliding window — grow until it covers t, then shrink", "_min_window_animation.html"}}},
      {"sliding-window-maximum",
       {{"Monotonic deque of indices — the front is the window's maximum", "_sliding_window_max_animation.html"}}},
      {"invert-a-binary-tree",
       {{"Recursive DFS — swap the children of every node", "_invert_binary_tree_animation.html"}}},
      {"depth-of-binary-tree", {{"Recursive DFS — depth is 1 + the deeper subtree", "_max_depth_animation.html"}}},
      {"same-binary-tree", {{"Recursive DFS — compare both trees node by node", "_same_tree_animation.html"}}},
      {"reorder-linked-list",
       {{"Find the middle with slow and fast pointers, then split", "_find_middle_animation.html"},
        {"Next · reverse the second half and weave the halves together", "_reorder_list_animation.html"},
        {"Full walkthrough · middle, reverse, merge on one list", "_reorder_list_full_animation.html"}}},
  };
  return catalogue;
}

const std::vector<AnimationEntry>* for_slug(std::string_view slug) {
  for (const auto& [key, entries] : BY_SLUG()) {
    if (key == slug) return &entries;
  }
  return nullptr;
}

}  // namespace drillwise::animations
