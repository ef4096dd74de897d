// The review card engine: its configuration, its JSON interface and the
// edge cases that matter to its callers.
#include "app/scheduler/fsrs_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <thread>
#include <vector>

namespace drillwise::scheduler {
namespace {

constexpr int64_t HOUR_US = 3600 * US_PER_SECOND;

// Accepts times with or without an offset; several tests pass one without to see it taken as UTC.
DateTime at(const char* iso) { return parse_iso_strict(iso); }
// Adds on the UTC instant, so neither the offset of the input nor a change of zone affects the
// distance.
DateTime plus_us(const DateTime& t, int64_t us) { return DateTime::from_utc_us(t.utc_us() + us); }
// A day is a fixed 24 hours here, not a calendar day.
DateTime plus_days(const DateTime& t, int64_t d) { return plus_us(t, d * US_PER_DAY); }

// Pins the engine's clock to one instant. The fuzz stays random unless a test calls fix_fuzz, so
// exact due dates of stored reviews need that call first.
class FsrsEngineTest : public ::testing::Test {
protected:
    const DateTime now = at("2024-03-01T10:00:00+00:00");

    void SetUp() override {
        set_clock_for_tests([this] { return now; });
    }
    // Both hooks belong to the process and not to the test. The clock's lambda holds a pointer to
    // this fixture, so leaving it set would let later tests read a destroyed object.
    void TearDown() override {
        set_clock_for_tests({});
        set_fuzz_source_for_tests({});
    }
    // Stands in for the random draw: 0.0 gives the low end of the fuzz range, larger values land
    // further up.
    void fix_fuzz(double u) {
        set_fuzz_source_for_tests([u] { return u; });
    }
    // A Review card with stability 13.83 (Good, then Good three days later): its
    // unfuzzed interval is 14 days, fuzz range [12, 16].
    std::string review_card_json() {
        auto first = apply_review(new_card_json(now).first, "good", now);
        // Reviewed three days after the first rating whatever the due date says, so a random fuzz
        // can change the due date of the card but not its stability.
        return apply_review(first.card_json, "good", plus_days(now, 3)).card_json;
    }
};

TEST_F(FsrsEngineTest, RatingWordsMapToGrades) {
    EXPECT_EQ(rating_from_word("again"), fsrs::Rating::Again);
    EXPECT_EQ(rating_from_word("hard"), fsrs::Rating::Hard);
    EXPECT_EQ(rating_from_word("good"), fsrs::Rating::Good);
    EXPECT_EQ(rating_from_word("easy"), fsrs::Rating::Easy);
    EXPECT_EQ(RATINGS.size(), 4u);
    EXPECT_TRUE(is_rating_word("hard"));
    // Words match exactly, including case.
    EXPECT_FALSE(is_rating_word("Hard"));
    EXPECT_FALSE(is_rating_word(""));
}

TEST_F(FsrsEngineTest, SchedulerConfigurations) {
    // The two schedulers must differ in nothing but the fuzz; otherwise a preview would promise an
    // interval that the review does not follow.
    for (const fsrs::Scheduler* s : {&_scheduler(), &_preview_scheduler()}) {
        EXPECT_EQ(s->config().learning_steps, std::vector<std::chrono::microseconds>{std::chrono::days(1)});
        EXPECT_EQ(s->config().relearning_steps, std::vector<std::chrono::microseconds>{std::chrono::days(1)});
        EXPECT_EQ(s->config().desired_retention, 0.9);
        EXPECT_EQ(s->config().maximum_interval, 36'500);
    }
    EXPECT_TRUE(_scheduler().config().enable_fuzzing);
    EXPECT_FALSE(_preview_scheduler().config().enable_fuzzing);
}

TEST_F(FsrsEngineTest, UtcAttachesOrConverts) {
    DateTime naive = at("2024-03-01T09:00:00");
    // A time without an offset keeps its wall time and is labelled UTC. One with an offset is
    // converted, so 11:00 at +02:00 becomes 09:00.
    EXPECT_EQ(_utc(naive).wall_us, naive.wall_us);
    EXPECT_EQ(_utc(naive).offset_s, 0);
    DateTime local = at("2024-03-01T11:00:00+02:00");
    EXPECT_EQ(to_iso(utc(local)), "2024-03-01T09:00:00+00:00");
}

TEST_F(FsrsEngineTest, NewCardIsDueNowOrWhenAsked) {
    auto [json, due] = new_card_json();
    EXPECT_EQ(due, now);
    // The whole text is compared because it is the stored form: the order of the keys and the
    // explicit nulls are part of it.
    EXPECT_EQ(json, R"({"state":1,"step":0,"stability":null,"difficulty":null,)"
                    R"("due":"2024-03-01T10:00:00+00:00","last_review":null})");
    // A requested due time is converted as well: 06:30 at +02:00 is stored as 04:30 UTC.
    auto [json2, due2] = new_card_json(at("2024-03-08T06:30:00+02:00"));
    EXPECT_EQ(to_iso(due2), "2024-03-08T04:30:00+00:00");
    EXPECT_EQ(card_from_json(json2).due, due2);
    EXPECT_EQ(card_from_json(json2).last_review, std::nullopt);
}

TEST_F(FsrsEngineTest, FreshCardPreviewedAtNow) {
    // fsrs.md: Again +24 h, Hard +36 h, Good +2 days, Easy +8 days.
    const std::string fresh = new_card_json().first;
    // Again repeats the single one-day step and Hard takes one and a half times that step. Good
    // and Easy leave the steps, so their whole days come from stability: 2.3065 rounds to 2 for
    // Good.
    EXPECT_EQ(preview_due(fresh, "again"), plus_us(now, 24 * HOUR_US));
    EXPECT_EQ(preview_due(fresh, "hard"), plus_us(now, 36 * HOUR_US));
    EXPECT_EQ(preview_due(fresh, "good"), plus_days(now, 2));
    EXPECT_EQ(preview_due(fresh, "easy"), plus_days(now, 8));
}

TEST_F(FsrsEngineTest, ApplyReviewAdvancesTheCard) {
    fix_fuzz(0.0);
    // Without a time argument the review happens at the clock's time, which the fixture holds at
    // now.
    auto out = apply_review(new_card_json().first, "easy");  // at now
    fsrs::Card c = card_from_json(out.card_json);
    EXPECT_EQ(c.state, fsrs::State::Review);
    EXPECT_EQ(c.last_review, now);
    // The due time is returned beside the text as well as inside it, and callers may use either,
    // so they have to be the same.
    EXPECT_EQ(c.due, out.due_at);
    // 8 days fuzzed with u = 0: the low end of [6, 10].
    EXPECT_EQ(out.due_at, plus_days(now, 6));
    EXPECT_EQ(out.due_at.offset_s, 0);
    // Whole-number reals keep their ".0" in the stored text.
    EXPECT_NE(out.card_json.find(R"("difficulty":1.0,)"), std::string::npos) << out.card_json;
}

TEST_F(FsrsEngineTest, InitFromHistoryTwentyFourHoursIsOneReview) {
    const DateTime first = at("2024-02-01T08:00:00+00:00");
    // The limit itself: a last solve exactly 24 hours after the first still counts as the same
    // review, so the card's last review stays at the first solve.
    auto one = init_from_history(first, plus_us(first, 24 * HOUR_US));
    fsrs::Card c1 = card_from_json(one.card_json);
    EXPECT_EQ(c1.last_review, first);
    EXPECT_EQ(one.due_at, plus_us(first, 36 * HOUR_US));  // a Hard learning step
    EXPECT_DOUBLE_EQ(*c1.stability, 1.2931);              // S0(Hard)

    // One second past the limit makes it two reviews, both rated Hard.
    const DateTime last = plus_us(first, 24 * HOUR_US + US_PER_SECOND);
    auto two = init_from_history(first, last);
    fsrs::Card c2 = card_from_json(two.card_json);
    EXPECT_EQ(c2.last_review, last);
    EXPECT_EQ(two.due_at, plus_us(last, 36 * HOUR_US));
    EXPECT_EQ(c2.state, fsrs::State::Learning);
    // Hard repeats the learning step, so even after two reviews the card has not moved on from
    // step 0.
    EXPECT_EQ(c2.step, 0);
    EXPECT_GT(*c2.stability, 1.2931);  // a second Hard recall one day later
}

TEST_F(FsrsEngineTest, InitFromHistoryWithoutOrBeforeLastIsOneReviewAtFirst) {
    const DateTime first = at("2024-02-01T08:00:00+00:00");
    const std::string alone = init_from_history(first).card_json;
    // A last solve before the first, or within a day after it, is ignored, and the text is
    // identical to the one with no last solve at all.
    EXPECT_EQ(init_from_history(first, plus_days(first, -3)).card_json, alone);
    EXPECT_EQ(init_from_history(first, plus_us(first, HOUR_US)).card_json, alone);
    fsrs::Card c = card_from_json(alone);
    EXPECT_EQ(c.last_review, first);
    EXPECT_EQ(c.due, plus_us(first, 36 * HOUR_US));
    // Naive solve dates are UTC.
    EXPECT_EQ(init_from_history(at("2024-02-01T08:00:00")).card_json, alone);
}

TEST_F(FsrsEngineTest, NaiveTimeIsUtc) {
    // The three reviews below are compared as text, which works only if each gets the same draw.
    fix_fuzz(0.3);
    const std::string card = review_card_json();
    auto naive = apply_review(card, "good", at("2024-03-20T09:00:00"));
    auto utc0 = apply_review(card, "good", at("2024-03-20T09:00:00+00:00"));
    auto local = apply_review(card, "good", at("2024-03-20T11:00:00+02:00"));
    EXPECT_EQ(naive.card_json, utc0.card_json);
    EXPECT_EQ(naive.due_at, utc0.due_at);
    EXPECT_EQ(local.card_json, utc0.card_json);
    EXPECT_EQ(preview_due(card, "hard", at("2024-03-20T09:00:00")),
              preview_due(card, "hard", at("2024-03-20T09:00:00+00:00")));
}

TEST_F(FsrsEngineTest, RetrievabilityOfAFreshCardIsNull) {
    auto [json, due] = new_card_json(plus_days(now, 7));
    EXPECT_EQ(retrievability(json), std::nullopt);
    // Null comes from the missing last review, not from the time asked about: a month later the
    // answer is the same.
    EXPECT_EQ(retrievability(json, plus_days(now, 30)), std::nullopt);
}

TEST_F(FsrsEngineTest, RetrievabilityOfAReviewedCard) {
    auto out = apply_review(new_card_json().first, "good");  // S = 2.3065, last review now
    // No time has passed since the review, so recall is exactly 1.
    EXPECT_DOUBLE_EQ(*retrievability(out.card_json), 1.0);
    // 47 hours later is one whole day: (1 + FACTOR/2.3065)^−0.1542.
    EXPECT_DOUBLE_EQ(*retrievability(out.card_json, plus_us(now, 47 * HOUR_US)), 0.9468474993825461);
    // A local date-time (the workload projection passes them) is converted first.
    EXPECT_DOUBLE_EQ(*retrievability(out.card_json, at("2024-03-04T12:00:00+02:00")), 0.8809479557659419);
}

TEST_F(FsrsEngineTest, PreviewIsDeterministicAndReviewIsFuzzed) {
    // Built with a random fuzz, so its due date varies between runs; the preview depends on the
    // last review and the memory values, which do not.
    const std::string card = review_card_json();
    const DateTime t = plus_days(now, 20);
    const DateTime p1 = preview_due(card, "good", t);
    EXPECT_EQ(preview_due(card, "good", t), p1);
    fsrs::Card after = card_from_json(apply_review(card, "good", t).card_json);
    int64_t preview_days = (p1.utc_us() - t.utc_us()) / US_PER_DAY;
    int64_t fuzzed_days = (after.due.utc_us() - t.utc_us()) / US_PER_DAY;
    // The range is taken around the preview's interval, since that is the interval the stored
    // review has before the fuzz.
    auto [lo, hi] = _scheduler().fuzz_range(static_cast<int>(preview_days));
    EXPECT_GE(fuzzed_days, lo);
    // The upper check leaves one day of room above the end of the range.
    EXPECT_LE(fuzzed_days, hi + 1);
    // With the fuzz fixed low, the stored review lands apart from the preview.
    fix_fuzz(0.0);
    EXPECT_EQ(apply_review(card, "good", t).due_at, plus_days(t, lo));
    // Guards the line before it: if the range began at the preview's own interval, the low draw
    // would show no difference.
    EXPECT_LT(lo, preview_days);
}

TEST_F(FsrsEngineTest, RatingsOrderTheIntervals) {
    for (const std::string& card : {new_card_json().first, review_card_json()}) {
        const DateTime t = plus_days(now, 20);
        DateTime previous = t;
        // Relies on the table running from again to easy. Starting from t also requires Again to
        // be due after the review itself, and equal due times would fail.
        for (const auto& [word, grade] : RATINGS) {
            DateTime due = preview_due(card, word, t);
            EXPECT_GT(due, previous) << word << " " << card;
            previous = due;
        }
    }
}

TEST_F(FsrsEngineTest, JsonRoundTrips) {
    fix_fuzz(0.7);
    // The second card is due at half a second, so the fraction has to survive writing and reading.
    std::vector<std::string> texts = {new_card_json().first, new_card_json(at("2030-01-01T00:00:00.5")).first};
    std::string card = texts[0];
    DateTime t = now;
    // Again follows Good twice, so the texts include cards that were forgotten and learned anew as
    // well as ones still being learned.
    const char* words[] = {"hard", "good", "again", "good", "easy", "again", "hard", "good"};
    for (const char* w : words) {
        auto out = apply_review(card, w, t);
        texts.push_back(out.card_json);
        card = out.card_json;
        // Each review comes five hours late, so the elapsed time is not just the interval that was
        // planned.
        t = plus_us(out.due_at, 5 * HOUR_US);
    }
    for (const auto& text : texts) {
        fsrs::Card c = card_from_json(text);
        // Compares text to text first: two different texts could read as equal cards, and stored
        // cards must not change by being loaded and saved.
        EXPECT_EQ(card_to_json(c), text);
        EXPECT_EQ(card_from_json(card_to_json(c)), c);
    }
}

TEST_F(FsrsEngineTest, CardLevelPathMatchesJsonPath) {
    // Both paths draw once for each review, so a fixed value keeps them comparable.
    fix_fuzz(0.25);
    fsrs::Card c = new_card();
    std::string json = new_card_json().first;
    DateTime t = now;
    const char* words[] = {"good", "good", "again", "hard", "good", "easy", "good"};
    for (const char* w : words) {
        c = review_card(c, rating_from_word(w), t);
        json = apply_review(json, w, t).card_json;
        // Stops at the first difference, because every later step builds on both cards and would
        // only repeat the failure.
        ASSERT_EQ(card_to_json(c), json);
        EXPECT_EQ(preview_card_due(c, fsrs::Rating::Good, t), preview_due(json, "good", t));
        EXPECT_EQ(card_retrievability(c, t), retrievability(json, t));
        t = plus_days(c.due, 1);
    }
    EXPECT_EQ(card_to_json(init_card_from_history(now, plus_days(now, 2))),
              init_from_history(now, plus_days(now, 2)).card_json);
}

TEST_F(FsrsEngineTest, BadRatingWordRaisesBeforeAnythingElse) {
    const std::string fresh = new_card_json().first;
    // Wrong case, empty, unknown, and a trailing space: nothing is trimmed or folded before the
    // lookup.
    for (const char* word : {"Good", "", "ok", "good "}) {
        try {
            apply_review(fresh, word);
            ADD_FAILURE() << word;
        } catch (const std::invalid_argument& e) {
            // The message has to show the word in quotes, which keeps an empty word or a trailing
            // space visible.
            EXPECT_NE(std::string(e.what()).find(std::string("'") + word + "'"), std::string::npos) << e.what();
        }
        EXPECT_THROW(preview_due(fresh, word), std::invalid_argument);
    }
    // The word is checked before the card is read.
    try {
        // Both arguments are bad, so the type of the exception tells which one was looked at
        // first. The handler for a bad card stands first to catch that case even if its type
        // derives from the other.
        apply_review("not a card", "meh");
        ADD_FAILURE();
    } catch (const fsrs::BadCard&) {
        ADD_FAILURE() << "the card was read before the word was checked";
    } catch (const std::invalid_argument& e) {
        EXPECT_NE(std::string(e.what()).find("meh"), std::string::npos);
    }
}

TEST_F(FsrsEngineTest, BadCardTextFailsEveryReader) {
    // Nothing at all, an object without fields, a JSON null, a card lacking most fields, and a
    // text cut short.
    for (const char* text : {"", "{}", "null", R"({"state":2})", "{\"state\":1,"}) {
        EXPECT_THROW(card_from_json(text), fsrs::BadCard) << text;
        EXPECT_THROW(apply_review(text, "good"), fsrs::BadCard) << text;
        EXPECT_THROW(preview_due(text, "good"), fsrs::BadCard) << text;
        // Null is the answer for a card never reviewed, so a broken card must throw and not be
        // mistaken for one.
        EXPECT_THROW(retrievability(text), fsrs::BadCard) << text;
    }
}

TEST_F(FsrsEngineTest, SafeFromManyThreads) {
    // Every call in the threads passes its time, so the clock is not needed. The fuzz source is
    // the default one, which all four threads draw from together.
    set_clock_for_tests({});
    const std::string fresh = new_card_json(now).first;
    std::vector<std::thread> threads;
    std::vector<int> ok(4, 0);
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&, i] {
            std::string card = fresh;
            DateTime t = now;
            for (int k = 0; k < 200; ++k) {
                // Adding the thread's number starts each thread at a different rating, so they do
                // different work at the same moment.
                auto out = apply_review(card, RATINGS[(k + i) % 4].first, t);
                card = out.card_json;
                t = out.due_at;
                // Each thread writes only its own element, and separate ints in a vector need no
                // lock. A vector of bool would not allow this, since it packs its elements
                // together.
                if (retrievability(card, t)) ++ok[i];
            }
        });
    }
    // The counts may be read only after the joins. Each must be 200, as a card just reviewed
    // always has a retrievability.
    for (auto& th : threads) th.join();
    for (int n : ok) EXPECT_EQ(n, 200);
}

}  // namespace
}  // namespace drillwise::scheduler

namespace drillwise::scheduler {
namespace {

// A stored review is fuzzed from a seed of the problem, its instant and its rating: the
// same review gives the same card on every device, and the seed spreads like the
// random source it replaces.
TEST(SeededFuzz, AStoredReviewIsTheSameEverywhereAndSpreadsLikeRandom) {
    const DateTime t = parse_iso_strict("2024-03-01T10:00:00+00:00");
    const double u = review_fuzz("two-sum", t, fsrs::Rating::Good);
    EXPECT_GE(u, 0.0);
    EXPECT_LT(u, 1.0);
    // 12:00 at +02:00 is the same instant as 10:00 UTC. The seed must not depend on how the time
    // is written, or devices in different zones would disagree.
    EXPECT_EQ(review_fuzz("two-sum", parse_iso_strict("2024-03-01T12:00:00+02:00"), fsrs::Rating::Good), u);
    EXPECT_NE(review_fuzz("two-sum", t, fsrs::Rating::Hard), u);
    EXPECT_NE(review_fuzz("valid-anagram", t, fsrs::Rating::Good), u);
    // One microsecond is enough for another draw.
    EXPECT_NE(review_fuzz("two-sum", DateTime::from_utc_us(t.utc_us() + 1), fsrs::Rating::Good), u);

    // A card long in Review, replayed twice: the same text each time, while the unseeded
    // path (different random draws) spreads the same review over several due dates.
    std::string card = init_from_history(t, std::nullopt, "two-sum").card_json;
    DateTime when = t;
    for (int i = 0; i < 4; ++i) {
        when = DateTime::from_utc_us(when.utc_us() + 9 * US_PER_DAY);
        card = apply_review(card, "good", when, "two-sum").card_json;
    }
    const DateTime later = DateTime::from_utc_us(when.utc_us() + 30 * US_PER_DAY);
    const auto once = apply_review(card, "good", later, "two-sum");
    EXPECT_EQ(apply_review(card, "good", later, "two-sum").card_json, once.card_json);
    // Working on the card object has to give the same text as working on the JSON, seed included.
    EXPECT_EQ(card_to_json(review_card(card_from_json(card), fsrs::Rating::Good, later, "two-sum")), once.card_json);
    std::set<int64_t> spread;
    // The same review without a slug. It needs the random source, so no earlier test may leave a
    // fixed one set.
    for (int i = 0; i < 200; ++i) spread.insert(apply_review(card, "good", later).due_at.utc_us());
    EXPECT_GT(spread.size(), 2u);

    // Draws over many reviews cover [0, 1) evenly enough for a fuzz.
    int low = 0;
    for (int i = 0; i < 1000; ++i)
        low += review_fuzz("p-" + std::to_string(i), t, fsrs::Rating::Good) < 0.5 ? 1 : 0;
    // For 1000 even draws the standard deviation is about 16, so 60 is a wide margin. The ids and
    // the time are fixed, so the count is the same in every run.
    EXPECT_NEAR(low, 500, 60);
}

}  // namespace
}  // namespace drillwise::scheduler

namespace drillwise::scheduler {
namespace {

// An engine made of the user's settings: the default settings change nothing, a desired
// retention moves every interval from stability, fitted parameters change the memory.
TEST(CardEngineSettings, TheSettingsInUseScheduleEveryCard) {
    const DateTime t = parse_iso_strict("2024-03-01T10:00:00+00:00");
    auto day = [&](int d) { return DateTime::from_utc_us(t.utc_us() + int64_t(d) * US_PER_DAY); };
    set_fuzz_source_for_tests([] { return 0.5; });
    // Passed explicitly below, it must give the same cards as the calls that name no engine.
    const CardEngine defaults{EngineSettings{}};
    std::string plain = init_from_history(t, day(3), "p").card_json;
    std::string same = init_from_history(t, day(3), "p", defaults).card_json;
    for (int i = 0; i < 6; ++i) {
        // Six reviews ten days apart, rated again, hard, good, easy, again, hard, so the two
        // histories are compared over both forgetting and recall.
        plain = apply_review(plain, RATINGS[i % 4].first, day(10 * (i + 1)), "p").card_json;
        same = apply_review(same, RATINGS[i % 4].first, day(10 * (i + 1)), "p", defaults).card_json;
    }
    EXPECT_EQ(same, plain);

    // Lower retention, longer intervals: Good on a card in Review 20 days after its review.
    fsrs::Parameters fitted = fsrs::DEFAULT_PARAMETERS;
    // The stability that a first Hard review starts from, which the check for 3.5 below reads
    // back.
    fitted[1] = 3.5;
    fitted[20] = 0.3;  // a steeper forgetting curve
    std::vector<int64_t> intervals;
    for (double retention : {MIN_DESIRED_RETENTION, 0.8, 0.9, MAX_DESIRED_RETENTION}) {
        const CardEngine engine({fsrs::DEFAULT_PARAMETERS, retention});
        intervals.push_back(preview_due(plain, "good", day(100), engine).utc_us() - day(100).utc_us());
    }
    // Retentions rise through the list, so the intervals must fall; read from the back they are in
    // ascending order.
    EXPECT_TRUE(std::is_sorted(intervals.rbegin(), intervals.rend()));
    EXPECT_GT(intervals.front(), 2 * intervals.back());
    // Index 2 is the retention of 0.9, which together with the default parameters is the engine
    // used when none is passed.
    EXPECT_EQ(intervals[2], preview_due(plain, "good", day(100)).utc_us() - day(100).utc_us());

    // Fitted parameters: the seeding's Hard review starts from their w1, recall follows
    // their curve, and a replay with the same engine is the same card every time.
    const CardEngine mine({fitted, 0.85});
    const auto seeded = init_from_history(t, std::nullopt, "p", mine);
    // Exact equality holds because the first stability is the parameter itself, with nothing
    // calculated from it.
    EXPECT_EQ(*card_from_json(seeded.card_json).stability, 3.5);
    EXPECT_EQ(apply_review(seeded.card_json, "good", day(5), "p", mine).card_json,
              apply_review(seeded.card_json, "good", day(5), "p", mine).card_json);
    // The same card read with two curves. They meet at 0.9 when the elapsed time equals the
    // stability, and the steeper one is lower only after that. Day 5 lies past 3.5; a day before
    // it would turn the comparison around.
    EXPECT_LT(*card_retrievability(card_from_json(seeded.card_json), day(5), mine),
              *card_retrievability(card_from_json(seeded.card_json), day(5)));
    // These tests have no fixture to reset the source, so it is done by hand.
    set_fuzz_source_for_tests({});
}

TEST(CardEngineSettings, RefusesSettingsOutsideTheirRange) {
    const double nan = std::nan("");
    // The first two values lie just outside the accepted range. NaN needs its own case because
    // every ordered comparison with it is false, so a check for too low or too high would let it
    // through.
    for (double retention : {0.69, 0.98, nan, 0.0, 1.0})
        EXPECT_THROW(CardEngine({fsrs::DEFAULT_PARAMETERS, retention}), std::invalid_argument) << retention;
    // A sample of positions including the first and the last, so a check that stops short of the
    // end would show.
    for (size_t i : {0u, 7u, 16u, 20u}) {
        fsrs::Parameters w = fsrs::DEFAULT_PARAMETERS;
        w[i] = fsrs::PARAMETER_BOUNDS[i].upper * 2 + 1;
        EXPECT_THROW(CardEngine({w, 0.9}), std::invalid_argument) << i;
        w[i] = nan;
        EXPECT_THROW(CardEngine({w, 0.9}), std::invalid_argument) << i;
    }
    // The unchanged defaults are within bounds, so the refusals above come from the one altered
    // entry.
    EXPECT_TRUE(fsrs::within_bounds(fsrs::DEFAULT_PARAMETERS));
}

}  // namespace
}  // namespace drillwise::scheduler
