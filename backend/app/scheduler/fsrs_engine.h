// The review card engine: the only code that creates, reads, advances or
// inspects a problem's FSRS card. It wraps the FSRS scheduler (scheduler/fsrs.h) and
// fixes how Drillwise uses it: learning and relearning steps of one day each; stored
// reviews fuzzed, previews not; solves found on the practice sites graded Hard; every
// time handed to the scheduler in UTC.
//
// Card JSON is the text fsrs::to_json writes (see there); other code stores and copies
// it without looking inside, and hands it back here.
//
// Replays are deterministic. The fuzz of a stored review (a rating, and each Hard review
// of a seeding from solve dates) is drawn from a generator seeded by what identifies
// that review on every device: the problem's slug, the review's time (its UTC instant)
// and its rating word. Replaying a history with the same engine settings therefore gives
// the same card, the same due dates and the same `next_due_at` values on every device and
// every time, so two devices repairing one card agree, and editing an old review's note
// moves no due date.
// The functions without a problem slug fuzz from a per-thread random source; they serve
// what is never stored (benchmarks, tests of the scheduler's spread).
//
// Every function schedules with a CardEngine: the user's FSRS parameters and desired
// retention (EngineSettings, read from the settings by fsrs_settings.h) made into the two
// schedulers. Left out, it is default_engine(), FSRS-6's default parameters at a desired
// retention of 0.9.
//
// Concurrency: an engine is immutable once made; every function may be called from any
// thread at once.
//
// Errors: a rating word other than the four raises std::invalid_argument naming the word,
// before anything is computed; a card text that does not parse raises fsrs::BadCard
// (an std::invalid_argument) from every operation that reads one.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/clock.h"
#include "app/scheduler/fsrs.h"

namespace drillwise::scheduler {

// The rating words the whole system stores and posts, with their FSRS grades, from the
// shortest interval to the longest.
inline constexpr std::array<std::pair<std::string_view, fsrs::Rating>, 4> RATINGS = {{
    {"again", fsrs::Rating::Again},
    {"hard", fsrs::Rating::Hard},
    {"good", fsrs::Rating::Good},
    {"easy", fsrs::Rating::Easy},
}};

// The grade of a rating word (exact, lower case). Raises std::invalid_argument
// ("unknown rating word: 'x'") for any other text.
fsrs::Rating rating_from_word(std::string_view word);
// True when `word` is one of the four rating words.
bool is_rating_word(std::string_view word);

// What a user's cards are scheduled with: the 21 FSRS parameters and the desired
// retention (the recall probability every interval from stability aims at).
struct EngineSettings {
    fsrs::Parameters parameters = fsrs::DEFAULT_PARAMETERS;
    double desired_retention = fsrs::DEFAULT_DESIRED_RETENTION;
    friend bool operator==(const EngineSettings&, const EngineSettings&) = default;
};
inline constexpr double MIN_DESIRED_RETENTION = 0.70;
inline constexpr double MAX_DESIRED_RETENTION = 0.97;

// The card engine for one EngineSettings: the two scheduler configurations, one-day
// learning and relearning steps, `scheduler` fuzzed (stored reviews, seeding,
// retrievability) and `preview_scheduler` not (previews only). Immutable; making one
// costs about a microsecond, so a caller replaying many cards makes it once.
class CardEngine {
public:
    // Raises std::invalid_argument for a parameter outside fsrs::PARAMETER_BOUNDS (or not
    // a number) or a desired retention outside [MIN_DESIRED_RETENTION,
    // MAX_DESIRED_RETENTION].
    explicit CardEngine(const EngineSettings& settings = {});

    const fsrs::Scheduler& scheduler() const { return scheduler_; }
    const fsrs::Scheduler& preview_scheduler() const { return preview_scheduler_; }

private:
    fsrs::Scheduler scheduler_;
    fsrs::Scheduler preview_scheduler_;
};

// The engine with the default settings, made once on first use and shared by all callers.
const CardEngine& default_engine();

// The result of a review or a seeding.
struct ReviewOutcome {
    std::string card_json;  // the card after the review
    DateTime due_at;        // the card's new due time, UTC (offset 0)
};

// A date-time without an offset is taken to be in UTC (offset attached, clock value
// unchanged); one with an offset is converted to UTC.
DateTime _utc(const DateTime& dt);
inline DateTime utc(const DateTime& dt) { return _utc(dt); }

// ---- the JSON interface --------------------------------------------------------------

// A fresh card, never reviewed, due at `due_at` (through _utc) or, without it, now.
// Returns (card JSON text, the card's due time in UTC).
std::pair<std::string, DateTime> new_card_json(std::optional<DateTime> due_at = std::nullopt);

// The card a card JSON text describes. Raises fsrs::BadCard.
fsrs::Card card_from_json(std::string_view card_json);
// The card JSON text of a card; card_from_json(card_to_json(c)) == c.
std::string card_to_json(const fsrs::Card& card);

// Reviews the card with the rating word at `when` (through _utc; now in UTC when absent)
// using the engine's fuzzed scheduler. Raises std::invalid_argument for a bad word
// (checked first) and fsrs::BadCard for a bad card text.
ReviewOutcome apply_review(std::string_view card_json, std::string_view rating,
                           std::optional<DateTime> when = std::nullopt, const CardEngine& engine = default_engine());

// The same review as a stored one: the fuzz is drawn by review_fuzz(problem_slug, when,
// the rating), so the same card, word, time and problem give the same outcome on every
// device. Raises as above.
ReviewOutcome apply_review(std::string_view card_json, std::string_view rating, DateTime when,
                           std::string_view problem_slug, const CardEngine& engine = default_engine());

// The due time the card would get if rated with the word at `when` (through _utc,
// default now), computed with the engine's preview scheduler: the same inputs always give
// the same answer. Nothing is stored. Raises as apply_review.
DateTime preview_due(std::string_view card_json, std::string_view rating, std::optional<DateTime> when = std::nullopt,
                     const CardEngine& engine = default_engine());

// A card seeded from real solve dates: a fresh card reviewed Hard at `first_success_at`,
// then once more Hard at `last_success_at` when that is strictly more than 24 hours
// later (a later solve within a day, or an earlier one, adds nothing). Both through
// _utc; reviews use the engine's fuzzed scheduler.
ReviewOutcome init_from_history(DateTime first_success_at, std::optional<DateTime> last_success_at = std::nullopt,
                                const CardEngine& engine = default_engine());
// The same seeding for the problem `problem_slug`, each Hard review fuzzed by
// review_fuzz(problem_slug, its time, Hard): the seeding every device makes of the
// same solve dates is the same card.
ReviewOutcome init_from_history(DateTime first_success_at, std::optional<DateTime> last_success_at,
                                std::string_view problem_slug, const CardEngine& engine = default_engine());

// The probability (0 to 1) that the card is recalled at `when` (through _utc, default
// now), with the engine's parameters; null for a card never reviewed (also when its due
// time was set by hand) or when the value cannot be computed. Raises fsrs::BadCard for a
// bad card text.
std::optional<double> retrievability(std::string_view card_json, std::optional<DateTime> when = std::nullopt,
                                     const CardEngine& engine = default_engine());

// ---- the card-level interface, for replaying many reviews without JSON ----------------
// Same semantics as the JSON functions above, on in-memory cards. A history rebuild
// parses rating words once (rating_from_word), starts from new_card or
// init_card_from_history, calls review_card per review, and writes card_to_json once.

fsrs::Card new_card(std::optional<DateTime> due_at = std::nullopt);
fsrs::Card init_card_from_history(DateTime first_success_at, std::optional<DateTime> last_success_at = std::nullopt,
                                  const CardEngine& engine = default_engine());
fsrs::Card init_card_from_history(DateTime first_success_at, std::optional<DateTime> last_success_at,
                                  std::string_view problem_slug, const CardEngine& engine = default_engine());
// The card after a review with `rating` at `when` (through _utc, default now), with the
// engine's fuzzed scheduler.
fsrs::Card review_card(const fsrs::Card& card, fsrs::Rating rating, std::optional<DateTime> when = std::nullopt,
                       const CardEngine& engine = default_engine());
// The card after the stored review of problem `problem_slug` with `rating` at `when`
// (through _utc): the engine's scheduler with the fuzz drawn by review_fuzz. What a
// replay calls.
fsrs::Card review_card(const fsrs::Card& card, fsrs::Rating rating, DateTime when, std::string_view problem_slug,
                       const CardEngine& engine = default_engine());

// The fuzz draw u in [0, 1) of the stored review of problem `problem_slug` at `when`
// with `rating`: the first 53 bits of the SHA-256 digest of the slug, a NUL, the
// review's UTC instant as to_iso text (so "09:00Z" and "11:00+02:00" are one instant),
// a NUL and the rating word, scaled into [0, 1). The same inputs give the same draw on
// every machine. A fuzz source set for tests (set_fuzz_source_for_tests) wins.
double review_fuzz(std::string_view problem_slug, const DateTime& when, fsrs::Rating rating);
// The due time after a review with the engine's preview scheduler (not fuzzed).
DateTime preview_card_due(const fsrs::Card& card, fsrs::Rating rating, std::optional<DateTime> when = std::nullopt,
                          const CardEngine& engine = default_engine());
std::optional<double> card_retrievability(const fsrs::Card& card, std::optional<DateTime> when = std::nullopt,
                                          const CardEngine& engine = default_engine());

// ---- tests ------------------------------------------------------------------------------

// Replaces every fuzz draw of every engine's fuzzed scheduler, seeded ones included (each
// call returns u in [0, 1)); an empty function restores the production sources.
// Thread-safe.
void set_fuzz_source_for_tests(fsrs::FuzzSource source);

// ---- Internal steps, exposed for tests ------------------------------------------------

// default_engine()'s two schedulers.
inline const fsrs::Scheduler& _scheduler() { return default_engine().scheduler(); }
inline const fsrs::Scheduler& _preview_scheduler() { return default_engine().preview_scheduler(); }

}  // namespace drillwise::scheduler
