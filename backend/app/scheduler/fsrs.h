// The FSRS-6 spaced-repetition scheduler (Free Spaced Repetition Scheduler, default
// parameters), exactly as shared/fsrs.md states it. No C++ FSRS library is packaged
// for Debian, so the project carries this implementation of the published algorithm.
//
// This file is the algorithm only: cards, grades, the formulas, the review step, the
// fuzz, and the card's JSON text. How Drillwise configures and uses it (one-day steps,
// fuzzed reviews, unfuzzed previews, seeding from solve history) is the card engine,
// scheduler/fsrs_engine.h.
//
// Floating-point expressions are written in the same order as the reference
// implementation (py-fsrs 6), and e^x is computed as pow(e, x) as it does, so a card
// advanced here and one advanced by the reference agree bit for bit. Every rounding is
// half to even (drillwise::round_half_even, app/numbers.h).
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "app/clock.h"
#include "app/numbers.h"

namespace drillwise::scheduler::fsrs {

// The four grades of a review.
enum class Rating : int { Again = 1, Hard = 2, Good = 3, Easy = 4 };

// Where a card is in its life. A fresh card is Learning.
enum class State : int { Learning = 1, Review = 2, Relearning = 3 };

// w[0..20] of FSRS-6.
using Parameters = std::array<double, 21>;
inline constexpr Parameters DEFAULT_PARAMETERS = {
    0.212,  1.2931, 2.3065, 8.2956, 6.4133, 0.8334, 3.0194, 0.001,  1.8722, 0.1666, 0.796,
    1.4835, 0.0614, 0.2629, 1.6483, 0.6014, 1.8729, 0.5425, 0.0912, 0.0658, 0.1542};
inline constexpr double STABILITY_MIN = 0.001;
inline constexpr double DEFAULT_DESIRED_RETENTION = 0.9;

// The range each parameter keeps to when it is fitted to a review log or read from a
// setting: inside it every formula stays finite and keeps its meaning (stability grows
// on a recall and shrinks on a lapse, Hard counts no more than Good and Easy no less,
// the mean reversion of difficulty is a blend). The defaults lie inside.
struct ParameterBounds {
    double lower;
    double upper;
};
inline constexpr std::array<ParameterBounds, 21> PARAMETER_BOUNDS = {{
    {STABILITY_MIN, 100.0}, {STABILITY_MIN, 100.0}, {STABILITY_MIN, 100.0}, {STABILITY_MIN, 100.0},  // w0..w3
    {1.0, 10.0},                                                                                      // w4
    {0.001, 4.0},    {0.001, 4.0},  {0.001, 0.75},                                                   // w5..w7
    {0.0, 4.5},      {0.0, 0.8},    {0.001, 3.5},                                                    // w8..w10
    {0.001, 5.0},    {0.001, 0.25}, {0.001, 0.9},  {0.0, 4.0},                                       // w11..w14
    {0.0, 1.0},      {1.0, 6.0},                                                                     // w15, w16
    {0.0, 2.0},      {0.0, 2.0},    {0.0, 0.8},                                                      // w17..w19
    {0.1, 0.8},                                                                                      // w20
}};

// `parameters` with each value moved into its PARAMETER_BOUNDS; a value that is not a
// number (NaN) becomes the default's.
Parameters clamp_to_bounds(const Parameters& parameters);
// True when every value is a number inside its PARAMETER_BOUNDS.
bool within_bounds(const Parameters& parameters);
inline constexpr int DEFAULT_MAXIMUM_INTERVAL = 36'500;  // days

// A card. Date-times are UTC instants (offset 0). The invariant that the JSON reader
// enforces and the scheduler keeps: `stability`, `difficulty` and `last_review` are
// either all set (the card has been reviewed) or all null (it has not, and is Learning).
struct Card {
    State state = State::Learning;
    // Index into the learning or relearning steps; 0 for a fresh card, null in Review.
    std::optional<int> step = 0;
    // Days until recall probability falls to 90%; null until the first review.
    std::optional<double> stability;
    // 1 .. 10; null until the first review.
    std::optional<double> difficulty;
    // When the card is next due.
    DateTime due = DateTime::from_utc_us(0);
    // Null until the first review.
    std::optional<DateTime> last_review;

    // Equal members; date-times compare as instants, reals exactly.
    friend bool operator==(const Card&, const Card&) = default;
};

// A fresh card (Learning, step 0, never reviewed) due at `due` (converted to UTC; a
// reading without offset counts as UTC).
Card new_card(DateTime due);

// ---- JSON text of a card --------------------------------------------------------------

// Raised when a text does not describe a card; what() says what is wrong.
struct BadCard : std::invalid_argument {
    using std::invalid_argument::invalid_argument;
};

// The card as a compact JSON object with exactly the members, in this order, `state`,
// `step`, `stability`, `difficulty`, `due`, `last_review`:
//   {"state":2,"step":null,"stability":8.2956,"difficulty":1.0,
//    "due":"2024-03-09T10:00:00+00:00","last_review":"2024-03-01T10:00:00+00:00"}
// Date-times are `to_iso` text of the UTC instant ("+00:00"); reals are in shortest
// round-trip form and a whole-number real keeps its ".0"; a missing value is null.
// card_from_json(to_json(c)) == c for every card c.
std::string to_json(const Card& card);

// The card a JSON text describes. Accepts what to_json writes, plus: any JSON spacing;
// integers where reals are expected; date-times with any offset or none (none counts as
// UTC), stored as UTC; a null `step` in Learning or Relearning read as 0 (as the
// reference implementation does); members other than the six are ignored (the
// reference implementation writes a `card_id`). Raises BadCard, naming the problem, for
// text that is not JSON, not an object, lacks a member, has a member of the wrong type
// or value (state outside 1..3, negative step, non-positive or non-finite stability,
// non-finite difficulty, unparsable date-time), or breaks the invariant on Card.
Card card_from_json(std::string_view text);

// ---- the scheduler ----------------------------------------------------------------------

// The fuzz source: each call returns u uniform in [0, 1). It may be called from any
// thread that reviews with a scheduler holding it.
using FuzzSource = std::function<double()>;

// u uniform in [0, 1) from a thread-local std::mt19937_64 seeded from std::random_device:
// thread-safe, never 1.0. The production fuzz source.
double default_fuzz_source();

struct SchedulerConfig {
    Parameters parameters = DEFAULT_PARAMETERS;
    double desired_retention = DEFAULT_DESIRED_RETENTION;
    // Durations of the learning and relearning steps (the reference's defaults: 1 and
    // 10 minutes; 10 minutes). Either may be empty.
    std::vector<std::chrono::microseconds> learning_steps = {std::chrono::minutes(1), std::chrono::minutes(10)};
    std::vector<std::chrono::microseconds> relearning_steps = {std::chrono::minutes(10)};
    int maximum_interval = DEFAULT_MAXIMUM_INTERVAL;  // days, at least 1
    bool enable_fuzzing = true;
    // Used when fuzzing is on; empty means default_fuzz_source.
    FuzzSource fuzz_source;
};

// An FSRS-6 scheduler with one configuration. Immutable after construction; every
// member function is const and safe to call from several threads at once, provided the
// configured fuzz source is (the default one is).
class Scheduler {
public:
    // Raises std::invalid_argument for a maximum interval below 1, a desired retention
    // outside (0, 1), or a step that is not positive.
    explicit Scheduler(SchedulerConfig config = {});

    const SchedulerConfig& config() const { return config_; }
    double decay() const { return decay_; }    // DECAY = −w[20]
    double factor() const { return factor_; }  // FACTOR = 0.9^(1/DECAY) − 1

    // Reviews `card` with `rating` at `now` (converted to UTC; a reading without offset
    // counts as UTC) and returns the next card: state, step, stability, difficulty,
    // due = now + interval, last_review = now. Intervals of steps are exact durations;
    // intervals from stability are whole days, fuzzed when fuzzing is on and the card
    // is now in Review. The card must satisfy the invariant on Card (card_from_json
    // guarantees it); `now` may lie before the last review (then it counts as a
    // same-day review, as in the reference).
    Card review_card(const Card& card, Rating rating, DateTime now) const;
    // The same review with `fuzz` as the source of its one fuzz draw instead of the
    // configured source (an empty function falls back to it). The formulas are the same;
    // only where u comes from differs.
    Card review_card(const Card& card, Rating rating, DateTime now, const FuzzSource& fuzz) const;

    // R(t, S) = (1 + FACTOR·t/S)^DECAY with t the whole days from the card's last review
    // to `now`, rounded down and at least 0; null for a card never reviewed.
    std::optional<double> retrievability(const Card& card, DateTime now) const;

    // ---- the formulas of fsrs.md, one by one (exposed for tests) ----

    // S0(G) = max(w[G−1], STABILITY_MIN).
    double initial_stability(Rating rating) const;
    // D0(G) = w[4] − e^(w[5]·(G−1)) + 1, clamped to [1, 10] when `clamp`.
    double initial_difficulty(Rating rating, bool clamp = true) const;
    // D'' clamped to [1, 10].
    double next_difficulty(double difficulty, Rating rating) const;
    // Stability after a review less than one whole day after the last one.
    double short_term_stability(double stability, Rating rating) const;
    // Forget stability for Again, recall stability otherwise, at least STABILITY_MIN.
    double next_stability(double difficulty, double stability, double retrievability, Rating rating) const;
    // Whole days from stability: S/FACTOR·(r^(1/DECAY) − 1) rounded half to even, then
    // clamped to [1, maximum interval].
    int next_interval(double stability) const;
    // The fuzzed interval, in whole days, for an interval of `days` whole days and a
    // draw u in [0, 1): `days` itself when below 2.5, else
    // min(round(u·(hi − lo + 1) + lo), maximum interval) with lo, hi as fsrs.md says.
    // Note: as in the reference, u close to 1 can give hi + 1 (the rounding of
    // u·(hi − lo + 1) + lo reaches it); the cap at the maximum interval still holds.
    int fuzzed_interval(int days, double u) const;
    // The fuzz range [lo, hi] in days for an interval of `days` whole days (days >= 3).
    std::pair<int, int> fuzz_range(int days) const;

private:
    double draw_fuzz() const;
    Card _review(const Card& card, Rating rating, DateTime now, const FuzzSource* fuzz) const;

    SchedulerConfig config_;
    double decay_;
    double factor_;
    // Sub-expressions that depend only on the configuration, computed once in the same
    // order as the full expressions so results stay bit-identical.
    double interval_multiplier_;                // r^(1/DECAY) − 1
    double easy_initial_difficulty_unclamped_;  // D0(4), not clamped
    double exp_w8_;                             // e^w[8]
    double forget_short_term_divisor_;          // e^(w[17]·w[18])
    std::array<double, 5> short_term_base_{};   // e^(w[17]·(G − 3 + w[18])) by grade
    std::array<double, 5> initial_difficulty_unclamped_{};  // D0(G) by grade
};

}  // namespace drillwise::scheduler::fsrs
