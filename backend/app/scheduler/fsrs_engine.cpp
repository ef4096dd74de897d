/*
 * Turns a stored card's JSON, a rating word and a moment into the next card's JSON and due time.
 * Each engine holds two schedulers with the same settings, one fuzzed for real reviews and one
 * unfuzzed for previews. The JSON functions resolve the rating word, parse the card, call the
 * card-level functions and serialize the result. Overloads that take a problem slug derive the
 * fuzz from slug, time and rating, so repeating a review gives the same card; the others draw at
 * random. Both kinds of draw first consult a process-wide test override.
 */
#include "app/scheduler/fsrs_engine.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <stdexcept>

#include "platform/crypto.h"

namespace drillwise::scheduler {

namespace {

// The test override of _scheduler's fuzz source. The atomic flag keeps the production
// path free of the mutex.
std::atomic<bool> g_fuzz_overridden{false};
std::mutex g_fuzz_mutex;
fsrs::FuzzSource g_fuzz_override;  // guarded by g_fuzz_mutex

// The test override, when one is set.
std::optional<double> _overridden_fuzz() {
    // The acquire load pairs with the release store in set_fuzz_source_for_tests. The source is
    // tested again under the lock because it may be cleared between the two checks. It also runs
    // with the mutex held, so draws from an override are serialized and the override must not call
    // the setter itself.
    if (g_fuzz_overridden.load(std::memory_order_acquire)) {
        std::lock_guard lock(g_fuzz_mutex);
        if (g_fuzz_override) return g_fuzz_override();
    }
    return std::nullopt;
}

// The override is looked up on each draw, not when the scheduler is built, so setting it also
// affects engines that already exist, including the static default one.
double _engine_fuzz() {
    if (auto u = _overridden_fuzz()) return *u;
    return fsrs::default_fuzz_source();
}

std::string_view _word(fsrs::Rating rating) {
    for (const auto& [name, grade] : RATINGS)
        if (grade == rating) return name;
    // Reached when an integer outside the known grades was cast to Rating.
    throw std::invalid_argument("FSRS rating must be 1 (Again) .. 4 (Easy)");
}

// The scheduler's one draw of this review, made only when the fuzz applies.
fsrs::FuzzSource _seeded(std::string_view problem_slug, const DateTime& when, fsrs::Rating rating) {
    // The lambda holds a view of the slug, not a copy, so the slug's characters must outlive the
    // returned function. Callers here use it up within a single review call.
    return [problem_slug, when, rating] { return review_fuzz(problem_slug, when, rating); };
}

fsrs::SchedulerConfig _config(const EngineSettings& settings, bool fuzz) {
    if (!fsrs::within_bounds(settings.parameters))
        throw std::invalid_argument("FSRS parameters outside their bounds");
    // Written as a negated range test so that NaN, which fails both comparisons, is rejected too.
    if (!(settings.desired_retention >= MIN_DESIRED_RETENTION && settings.desired_retention <= MAX_DESIRED_RETENTION))
        throw std::invalid_argument("desired retention outside 0.70 .. 0.97");
    fsrs::SchedulerConfig config;
    config.parameters = settings.parameters;
    config.desired_retention = settings.desired_retention;
    // Steps are exact durations, so a card in a one-day step reviewed at 10:00 is due at 10:00 the
    // next day.
    config.learning_steps = {std::chrono::days(1)};
    config.relearning_steps = {std::chrono::days(1)};
    config.enable_fuzzing = fuzz;
    if (fuzz) config.fuzz_source = _engine_fuzz;
    return config;
}

DateTime _when_or_now(const std::optional<DateTime>& when) { return when ? _utc(*when) : now_utc(); }

}  // namespace

fsrs::Rating rating_from_word(std::string_view word) {
    for (const auto& [name, grade] : RATINGS)
        if (name == word) return grade;
    throw std::invalid_argument("unknown rating word: '" + std::string(word) +
                                "' (expected again, hard, good or easy)");
}

bool is_rating_word(std::string_view word) {
    for (const auto& entry : RATINGS)
        if (entry.first == word) return true;
    return false;
}

CardEngine::CardEngine(const EngineSettings& settings)
    : scheduler_(_config(settings, true)), preview_scheduler_(_config(settings, false)) {}

// Built on the first call, with initialization that is thread-safe in C++, and kept until program
// exit, so the reference may be held.
const CardEngine& default_engine() {
    static const CardEngine engine;
    return engine;
}

DateTime _utc(const DateTime& dt) { return to_utc(dt); }

// ---- card level ---------------------------------------------------------------------------

fsrs::Card new_card(std::optional<DateTime> due_at) { return fsrs::new_card(_when_or_now(due_at)); }

fsrs::Card review_card(const fsrs::Card& card, fsrs::Rating rating, std::optional<DateTime> when,
                       const CardEngine& engine) {
    return engine.scheduler().review_card(card, rating, _when_or_now(when));
}

// Because the preview is unfuzzed, its due date can differ by some days from what the actual
// review then assigns.
DateTime preview_card_due(const fsrs::Card& card, fsrs::Rating rating, std::optional<DateTime> when,
                          const CardEngine& engine) {
    return engine.preview_scheduler().review_card(card, rating, _when_or_now(when)).due;
}

fsrs::Card init_card_from_history(DateTime first_success_at, std::optional<DateTime> last_success_at,
                                  const CardEngine& engine) {
    const DateTime first = _utc(first_success_at);
    fsrs::Card card = engine.scheduler().review_card(fsrs::new_card(first), fsrs::Rating::Hard, first);
    if (last_success_at) {
        const DateTime last = _utc(*last_success_at);
        // The comparison is strict: successes exactly 24 hours apart count as one review, and one
        // microsecond more adds the second.
        if (last.utc_us() - first.utc_us() > US_PER_DAY)
            card = engine.scheduler().review_card(card, fsrs::Rating::Hard, last);
    }
    return card;
}

fsrs::Card review_card(const fsrs::Card& card, fsrs::Rating rating, DateTime when, std::string_view problem_slug,
                       const CardEngine& engine) {
    const DateTime at = _utc(when);
    // The function passed here replaces the configured random source for this call only. The time
    // is already in UTC, so the same instant given with another offset yields the same draw.
    return engine.scheduler().review_card(card, rating, at, _seeded(problem_slug, at, rating));
}

fsrs::Card init_card_from_history(DateTime first_success_at, std::optional<DateTime> last_success_at,
                                  std::string_view problem_slug, const CardEngine& engine) {
    const DateTime first = _utc(first_success_at);
    fsrs::Card card = review_card(fsrs::new_card(first), fsrs::Rating::Hard, first, problem_slug, engine);
    if (last_success_at) {
        const DateTime last = _utc(*last_success_at);
        if (last.utc_us() - first.utc_us() > US_PER_DAY)
            card = review_card(card, fsrs::Rating::Hard, last, problem_slug, engine);
    }
    return card;
}

// Hashes slug, UTC time and rating word into a repeatable draw. Changing the seed's layout, the
// time format or a rating word would change the fuzz of every review replayed later.
double review_fuzz(std::string_view problem_slug, const DateTime& when, fsrs::Rating rating) {
    if (auto u = _overridden_fuzz()) return *u;
    std::string seed(problem_slug);
    // The zero byte marks where a field ends, so that "ab" followed by "c" and "a" followed by
    // "bc" give different seeds.
    seed += '\0';
    seed += to_iso(_utc(when));
    seed += '\0';
    seed += _word(rating);
    const auto digest = platform::sha256(seed);
    uint64_t bits = 0;
    // Reads the first eight digest bytes with the highest first, so the value doesn't depend on
    // the machine's byte order. For example, 0x80 followed by seven zero bytes gives 2^63; shifted
    // right by 11 that is 2^52, and scaled by 2^-53 it is 0.5.
    for (int i = 0; i < 8; ++i) bits = (bits << 8) | digest[size_t(i)];
    // 53 bits scaled into [0, 1), as the production random source draws: never 1.0.
    return static_cast<double>(bits >> 11) * 0x1.0p-53;
}

std::optional<double> card_retrievability(const fsrs::Card& card, std::optional<DateTime> when,
                                          const CardEngine& engine) {
    if (!card.last_review) return std::nullopt;
    auto r = engine.scheduler().retrievability(card, _when_or_now(when));
    // A non-finite result is reported as null, the same as for a card never reviewed.
    if (!r || !std::isfinite(*r)) return std::nullopt;
    return r;
}

// ---- JSON ------------------------------------------------------------------------------------

fsrs::Card card_from_json(std::string_view card_json) { return fsrs::card_from_json(card_json); }

std::string card_to_json(const fsrs::Card& card) { return fsrs::to_json(card); }

std::pair<std::string, DateTime> new_card_json(std::optional<DateTime> due_at) {
    fsrs::Card card = new_card(due_at);
    return {fsrs::to_json(card), card.due};
}

ReviewOutcome apply_review(std::string_view card_json, std::string_view rating, std::optional<DateTime> when,
                           const CardEngine& engine) {
    // An unknown word therefore throws before the card is parsed, even if the card is bad as well.
    // BadCard derives from std::invalid_argument, so a handler that tells the two apart must catch
    // BadCard first.
    const fsrs::Rating grade = rating_from_word(rating);  // before anything else
    fsrs::Card card = review_card(fsrs::card_from_json(card_json), grade, when, engine);
    return {fsrs::to_json(card), card.due};
}

ReviewOutcome apply_review(std::string_view card_json, std::string_view rating, DateTime when,
                           std::string_view problem_slug, const CardEngine& engine) {
    const fsrs::Rating grade = rating_from_word(rating);  // before anything else
    fsrs::Card card = review_card(fsrs::card_from_json(card_json), grade, when, problem_slug, engine);
    return {fsrs::to_json(card), card.due};
}

DateTime preview_due(std::string_view card_json, std::string_view rating, std::optional<DateTime> when,
                     const CardEngine& engine) {
    const fsrs::Rating grade = rating_from_word(rating);  // before anything else
    return preview_card_due(fsrs::card_from_json(card_json), grade, when, engine);
}

ReviewOutcome init_from_history(DateTime first_success_at, std::optional<DateTime> last_success_at,
                                const CardEngine& engine) {
    fsrs::Card card = init_card_from_history(first_success_at, last_success_at, engine);
    return {fsrs::to_json(card), card.due};
}

ReviewOutcome init_from_history(DateTime first_success_at, std::optional<DateTime> last_success_at,
                                std::string_view problem_slug, const CardEngine& engine) {
    fsrs::Card card = init_card_from_history(first_success_at, last_success_at, problem_slug, engine);
    return {fsrs::to_json(card), card.due};
}

std::optional<double> retrievability(std::string_view card_json, std::optional<DateTime> when,
                                     const CardEngine& engine) {
    return card_retrievability(fsrs::card_from_json(card_json), when, engine);
}

// ---- tests ------------------------------------------------------------------------------------

void set_fuzz_source_for_tests(fsrs::FuzzSource source) {
    std::lock_guard lock(g_fuzz_mutex);
    g_fuzz_override = std::move(source);
    // The flag is raised after the source is in place, so a reader that sees it finds the source
    // set. Passing an empty function lowers the flag and restores the normal draws.
    g_fuzz_overridden.store(static_cast<bool>(g_fuzz_override), std::memory_order_release);
}

}  // namespace drillwise::scheduler
