/*
 * Turns a card, a rating and a time into the next card, and moves cards to and from JSON text. The
 * Scheduler constructor checks its configuration and precomputes the constants that the stability,
 * difficulty and interval formulas share; both review_card overloads then go through _review,
 * which updates a copy of the card and picks the next due time from the learning steps or from the
 * new stability. Time arithmetic is done on UTC microseconds and counts elapsed whole days, not
 * calendar dates. Stored cards are first tried with a strict reader for the exact text written
 * here and otherwise go through the JSON parser, which also produces the error messages.
 */
#include "app/scheduler/fsrs.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>

#include <nlohmann/json.hpp>

#include "platform/json_text.h"

namespace drillwise::scheduler::fsrs {

namespace {

// The reference computes e^x as `math.e ** x`, i.e. pow(e, x), which can differ from
// exp(x) in the last bit; use pow so cards agree bit for bit.
constexpr double E = std::numbers::e;

inline double _pow_e(double x) { return std::pow(E, x); }

// Integer division in C++ truncates toward zero; this rounds down. For -7 / 2 the quotient is -3
// with a remainder, the signs differ, and the result is -4. So a time one microsecond before
// another lies -1 days away, not 0.
inline int64_t _floor_div(int64_t a, int64_t b) {
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// a / b for b > 0, rounded half to even (the reference's timedelta arithmetic on
// microseconds does this when a step is multiplied by 1.5 or halved).
inline int64_t _div_round_half_even(int64_t a, int64_t b) {
    int64_t q = _floor_div(a, b);
    int64_t r = a - q * b;  // 0 <= r < b
    // A tie goes to the even quotient: 5 / 2 stays 2, while 7 / 2 goes from 3 to 4. The test
    // relies on the floored quotient above, which keeps r from being negative.
    if (2 * r > b || (2 * r == b && (q & 1) != 0)) ++q;
    return q;
}

inline double _clamp_difficulty(double d) { return std::min(std::max(d, 1.0), 10.0); }
// The floor has to be positive: stability is a divisor in retrievability, and both card readers
// refuse a value that is not above 0.
inline double _clamp_stability(double s) { return std::max(s, STABILITY_MIN); }

void _append_date_time(std::string& out, const std::optional<DateTime>& dt) {
    if (!dt) {
        out.append("null");
        return;
    }
    // Written in UTC, so a card's text does not depend on the offset its time came with.
    out.push_back('"');
    out.append(to_iso(to_utc(*dt)));
    out.push_back('"');
}

void _append_optional_real(std::string& out, const std::optional<double>& v) {
    if (v)
        out.append(json_text::format_real(*v));
    else
        out.append("null");
}

// Never returns, so the code after a failed check can rely on the condition it tested.
[[noreturn]] void _bad(const std::string& what) { throw BadCard("not an FSRS card: " + what); }

const nlohmann::json& _member(const nlohmann::json& obj, const char* name) {
    auto it = obj.find(name);
    // A missing member is an error, unlike a null one, which is handed back for the caller to
    // judge.
    if (it == obj.end()) _bad(std::string("member \"") + name + "\" is missing");
    return *it;
}

std::optional<double> _read_real(const nlohmann::json& obj, const char* name) {
    const auto& v = _member(obj, name);
    if (v.is_null()) return std::nullopt;
    // Whole numbers pass as well, so a stability written as 3 reads as 3.0.
    if (!v.is_number()) _bad(std::string("\"") + name + "\" is not a number or null");
    double d = v.get<double>();
    if (!std::isfinite(d)) _bad(std::string("\"") + name + "\" is not finite");
    return d;
}

std::optional<DateTime> _read_date_time(const nlohmann::json& obj, const char* name) {
    const auto& v = _member(obj, name);
    if (v.is_null()) return std::nullopt;
    if (!v.is_string()) _bad(std::string("\"") + name + "\" is not a date-time text or null");
    const auto& text = v.get_ref<const std::string&>();
    auto dt = parse_iso(text);
    if (!dt) _bad(std::string("\"") + name + "\" is not an ISO 8601 date-time: '" + text + "'");
    return to_utc(*dt);
}

// Reads the exact text to_json writes, without a JSON parser: pages read a card per
// problem on every load. A card in any other form, or one the full reading would refuse,
// gives nullopt and goes to that reading, so the two never disagree.
class OwnCardText {
  public:
    // Keeps only a view, so the text must outlive the reader.
    explicit OwnCardText(std::string_view text) : s_(text) {}

    std::optional<Card> read() {
        Card card;
        std::optional<int64_t> state, step;
        std::optional<double> stability, difficulty;
        std::optional<std::string_view> due, last_review;
        // The chain runs left to right and each helper moves i_ past what it matched, so the order
        // of the calls is the order of the members. A null state or due ends it, and the last test
        // refuses anything after the closing brace.
        if (!_lit("{\"state\":") || !_int_or_null(state) || !state || !_lit(",\"step\":") || !_int_or_null(step) ||
            !_lit(",\"stability\":") || !_real_or_null(stability) || !_lit(",\"difficulty\":") ||
            !_real_or_null(difficulty) || !_lit(",\"due\":") || !_text_or_null(due) || !due ||
            !_lit(",\"last_review\":") || !_text_or_null(last_review) || !_lit("}") || i_ != s_.size())
            return std::nullopt;
        // Checked before the cast, so no State is made from a number outside 1 to 3.
        if (*state < 1 || *state > 3) return std::nullopt;
        card.state = static_cast<State>(*state);
        if (!step)
            card.step = card.state == State::Review ? std::nullopt : std::optional<int>(0);
        else if (*step < 0 || *step > 1'000'000)
            return std::nullopt;
        else
            card.step = static_cast<int>(*step);
        // The value checks repeat those of card_from_json but give nullopt instead of raising,
        // which leaves the wording of the error to that function. A rule changed in one place must
        // change in the other.
        if (stability && !(std::isfinite(*stability) && *stability > 0)) return std::nullopt;
        if (difficulty && !std::isfinite(*difficulty)) return std::nullopt;
        card.stability = stability;
        card.difficulty = difficulty;
        auto due_at = parse_iso(*due);
        if (!due_at) return std::nullopt;
        card.due = to_utc(*due_at);
        if (last_review) {
            auto at = parse_iso(*last_review);
            if (!at) return std::nullopt;
            card.last_review = to_utc(*at);
        }
        const bool reviewed = card.stability.has_value();
        if (card.difficulty.has_value() != reviewed || card.last_review.has_value() != reviewed) return std::nullopt;
        if (!reviewed && card.state != State::Learning) return std::nullopt;
        return card;
    }

  private:
    bool _lit(std::string_view word) {
        // i_ never passes the end, as substr requires, because it only advances over matched text.
        // If less text is left than the word needs, the shorter piece compares unequal.
        if (s_.substr(i_, word.size()) != word) return false;
        i_ += word.size();
        return true;
    }
    bool _null() { return _lit("null"); }
    bool _digit(size_t k) const { return k < s_.size() && s_[k] >= '0' && s_[k] <= '9'; }
    // The end of a JSON number starting at i_: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
    size_t _number_end(bool integer_only) const {
        size_t k = i_;
        if (k < s_.size() && s_[k] == '-') ++k;
        if (!_digit(k)) return std::string_view::npos;
        // A leading 0 ends the integer part, as JSON demands: for 012 the end falls after the 0,
        // and the literal expected next does not match the 1.
        if (s_[k] == '0') {
            ++k;
        } else {
            while (_digit(k)) ++k;
        }
        // For 2.0 this stops before the point, so the following literal fails and the card goes to
        // the JSON parser.
        if (integer_only) return k;
        if (k < s_.size() && s_[k] == '.') {
            if (!_digit(++k)) return std::string_view::npos;
            while (_digit(k)) ++k;
        }
        if (k < s_.size() && (s_[k] == 'e' || s_[k] == 'E')) {
            ++k;
            if (k < s_.size() && (s_[k] == '+' || s_[k] == '-')) ++k;
            if (!_digit(k)) return std::string_view::npos;
            while (_digit(k)) ++k;
        }
        return k;
    }
    bool _int_or_null(std::optional<int64_t>& out) {
        // Null counts as read and leaves out unset; the caller decides whether null is acceptable
        // there.
        if (_null()) return true;
        const size_t end = _number_end(true);
        if (end == std::string_view::npos) return false;
        int64_t v = 0;
        auto r = std::from_chars(s_.data() + i_, s_.data() + end, v);
        // A number too large for int64_t sets an error code here, so it is refused rather than
        // wrapped.
        if (r.ec != std::errc() || r.ptr != s_.data() + end) return false;
        out = v;
        i_ = end;
        return true;
    }
    bool _real_or_null(std::optional<double>& out) {
        if (_null()) return true;
        // The extent is settled first because from_chars on its own would also take forms JSON
        // does not allow, such as inf, nan or a bare "1.".
        const size_t end = _number_end(false);
        if (end == std::string_view::npos) return false;
        double v = 0;
        auto r = std::from_chars(s_.data() + i_, s_.data() + end, v);
        if (r.ec != std::errc() || r.ptr != s_.data() + end) return false;
        out = v;
        i_ = end;
        return true;
    }
    // A string without escapes.
    bool _text_or_null(std::optional<std::string_view>& out) {
        if (_null()) return true;
        if (i_ >= s_.size() || s_[i_] != '"') return false;
        const size_t start = i_ + 1;
        size_t k = start;
        while (k < s_.size() && s_[k] != '"' && s_[k] != '\\' && static_cast<unsigned char>(s_[k]) >= 0x20) ++k;
        // The scan also stops at a backslash or control character. Escapes are left to the JSON
        // parser, since the view returned here points at the raw text and cannot hold decoded
        // characters.
        if (k >= s_.size() || s_[k] != '"') return false;
        out = s_.substr(start, k - start);
        i_ = k + 1;
        return true;
    }

    std::string_view s_;
    size_t i_ = 0;
};

}  // namespace

// ---- parameters ---------------------------------------------------------------------------

Parameters clamp_to_bounds(const Parameters& parameters) {
    Parameters out = parameters;
    for (size_t i = 0; i < out.size(); ++i) {
        // NaN has to be replaced first: its comparisons are false, so min and max would pass it
        // through. Infinities need no such care and land on a bound.
        if (std::isnan(out[i])) out[i] = DEFAULT_PARAMETERS[i];
        out[i] = std::min(std::max(out[i], PARAMETER_BOUNDS[i].lower), PARAMETER_BOUNDS[i].upper);
    }
    return out;
}

bool within_bounds(const Parameters& parameters) {
    // The test is a negated "inside", so a NaN parameter counts as out of bounds.
    for (size_t i = 0; i < parameters.size(); ++i)
        if (!(parameters[i] >= PARAMETER_BOUNDS[i].lower && parameters[i] <= PARAMETER_BOUNDS[i].upper)) return false;
    return true;
}

// ---- card -------------------------------------------------------------------------------

Card new_card(DateTime due) {
    Card card;
    card.due = to_utc(due);
    return card;
}

// OwnCardText::read matches this text character by character, including member order and the
// absence of spaces. A layout changed only here still loads, but each card then takes the slower
// route through the JSON parser.
std::string to_json(const Card& card) {
    std::string out;
    out.reserve(192);
    out.append("{\"state\":");
    out.append(std::to_string(static_cast<int>(card.state)));
    out.append(",\"step\":");
    out.append(card.step ? std::to_string(*card.step) : std::string("null"));
    out.append(",\"stability\":");
    _append_optional_real(out, card.stability);
    out.append(",\"difficulty\":");
    _append_optional_real(out, card.difficulty);
    out.append(",\"due\":");
    _append_date_time(out, card.due);
    out.append(",\"last_review\":");
    _append_date_time(out, card.last_review);
    out.push_back('}');
    return out;
}

Card card_from_json(std::string_view text) {
    // An empty result is no verdict on the card, only a sign that the general reading must decide.
    if (auto card = OwnCardText(text).read()) return *card;
    nlohmann::json j;
    try {
        // Parser exceptions are turned into BadCard, so malformed JSON and a malformed card reach
        // the caller as the same type.
        j = nlohmann::json::parse(text.begin(), text.end());
    } catch (const nlohmann::json::exception& e) {
        _bad(std::string("the text is not JSON (") + e.what() + ")");
    }
    if (!j.is_object()) _bad("the JSON text is not an object");

    Card card;
    const auto& state = _member(j, "state");
    if (!state.is_number_integer()) _bad("\"state\" is not an integer");
    // An unsigned number beyond the range of int64_t turns negative in this conversion, and the
    // range check below then refuses it.
    int64_t s = state.get<int64_t>();
    if (s < 1 || s > 3) _bad("\"state\" is " + std::to_string(s) + ", not 1, 2 or 3");
    card.state = static_cast<State>(s);

    const auto& step = _member(j, "step");
    if (step.is_null()) {
        // As the reference does for Learning; Relearning likewise, so a review never
        // meets a step-less (re)learning card.
        card.step = card.state == State::Review ? std::nullopt : std::optional<int>(0);
    } else {
        if (!step.is_number_integer()) _bad("\"step\" is not an integer or null");
        int64_t st = step.get<int64_t>();
        // The upper limit keeps the cast to int exact and leaves room for the step + 1 that
        // _review computes.
        if (st < 0 || st > 1'000'000) _bad("\"step\" is " + std::to_string(st) + ", out of range");
        card.step = static_cast<int>(st);
    }

    card.stability = _read_real(j, "stability");
    if (card.stability && !(*card.stability > 0)) _bad("\"stability\" is not positive");
    card.difficulty = _read_real(j, "difficulty");
    auto due = _read_date_time(j, "due");
    if (!due) _bad("\"due\" is null");
    card.due = *due;
    card.last_review = _read_date_time(j, "last_review");

    // A card is either never reviewed or fully reviewed. A half-set one would be refused or
    // misread by _review, which starts afresh when stability or difficulty is absent and measures
    // elapsed time from last_review.
    bool reviewed = card.stability.has_value();
    if (card.difficulty.has_value() != reviewed || card.last_review.has_value() != reviewed)
        _bad("\"stability\", \"difficulty\" and \"last_review\" must be all set or all null");
    if (!reviewed && card.state != State::Learning) _bad("a card never reviewed must be in Learning (state 1)");
    return card;
}

// ---- fuzz source --------------------------------------------------------------------------

double default_fuzz_source() {
    // Each thread has its own generator, seeded on its first call, so draws need no lock and
    // threads do not share a sequence.
    thread_local std::mt19937_64 rng = [] {
        std::random_device rd;
        std::seed_seq seq{rd(), rd(), rd(), rd(), rd(), rd(), rd(), rd()};
        return std::mt19937_64(seq);
    }();
    // 53 random bits scaled into [0, 1): never 1.0 (std::generate_canonical can be).
    return static_cast<double>(rng() >> 11) * 0x1.0p-53;
}

// ---- scheduler ----------------------------------------------------------------------------

Scheduler::Scheduler(SchedulerConfig config) : config_(std::move(config)) {
    if (config_.maximum_interval < 1) throw std::invalid_argument("FSRS maximum interval must be at least 1 day");
    // The negated form also refuses NaN. A retention of 1 would make the interval multiplier 0,
    // and a retention of 0 would have no finite interval.
    if (!(config_.desired_retention > 0.0 && config_.desired_retention < 1.0))
        throw std::invalid_argument("FSRS desired retention must lie strictly between 0 and 1");
    for (const auto* steps : {&config_.learning_steps, &config_.relearning_steps})
        for (auto step : *steps)
            if (step.count() <= 0) throw std::invalid_argument("FSRS learning and relearning steps must be positive");

    // Read from config_, because the parameter config has already been moved from.
    const Parameters& w = config_.parameters;
    decay_ = -w[20];
    // Chosen so that retrievability is 0.9 when the elapsed days equal the stability. With a decay
    // of -0.5 the factor is 0.9^-2 - 1, about 0.2346, and (1 + 0.2346)^-0.5 gives 0.9 back.
    factor_ = std::pow(0.9, 1.0 / decay_) - 1.0;
    // The same curve solved for the desired retention; next_interval divides by factor_ and
    // multiplies by this. At a retention of 0.9 the two cancel and the interval is the rounded
    // stability.
    interval_multiplier_ = std::pow(config_.desired_retention, 1.0 / decay_) - 1.0;
    exp_w8_ = _pow_e(w[8]);
    forget_short_term_divisor_ = _pow_e(w[17] * w[18]);
    // The tables are indexed by the rating's own number, 1 to 4, which is why _review checks the
    // rating before any lookup.
    for (int g = 1; g <= 4; ++g) {
        short_term_base_[g] = _pow_e(w[17] * (static_cast<double>(g - 3) + w[18]));
        // For Again the exponent is 0 and the power 1, so the initial difficulty is w[4] itself; a
        // positive w[5] lowers it for each better rating.
        initial_difficulty_unclamped_[g] = w[4] - _pow_e(w[5] * static_cast<double>(g - 1)) + 1.0;
    }
    // Kept unclamped because next_difficulty pulls toward this raw value, which may lie outside 1
    // to 10.
    easy_initial_difficulty_unclamped_ = initial_difficulty_unclamped_[4];
}

double Scheduler::initial_stability(Rating rating) const {
    // The first four parameters are the initial stabilities for Again, Hard, Good and Easy.
    return _clamp_stability(config_.parameters[static_cast<int>(rating) - 1]);
}

double Scheduler::initial_difficulty(Rating rating, bool clamp) const {
    double d = initial_difficulty_unclamped_[static_cast<int>(rating)];
    return clamp ? _clamp_difficulty(d) : d;
}

double Scheduler::next_difficulty(double difficulty, Rating rating) const {
    const Parameters& w = config_.parameters;
    // Good gives 0, Easy -w[6], Hard +w[6] and Again twice that, so with a positive w[6] poor
    // ratings raise the difficulty.
    double delta = -(w[6] * static_cast<double>(static_cast<int>(rating) - 3));
    // The change is scaled by the distance to 10: in full at a difficulty of 1, by half at 5.5,
    // not at all at 10. A delta of 2 thus takes 5.5 to 6.5.
    double damped = difficulty + (10.0 - difficulty) * delta / 9.0;
    // A share of w[7] then pulls the result toward the initial difficulty of Easy, so repeated
    // ratings do not push it one way without limit.
    double reverted = w[7] * easy_initial_difficulty_unclamped_ + (1.0 - w[7]) * damped;
    return _clamp_difficulty(reverted);
}

double Scheduler::short_term_stability(double stability, Rating rating) const {
    const Parameters& w = config_.parameters;
    double inc = short_term_base_[static_cast<int>(rating)] * std::pow(stability, -w[19]);
    // A same-day Good or Easy never lowers the stability; Again and Hard may.
    if (rating == Rating::Good || rating == Rating::Easy) inc = std::max(inc, 1.0);
    return _clamp_stability(stability * inc);
}

double Scheduler::next_stability(double difficulty, double stability, double retrievability, Rating rating) const {
    const Parameters& w = config_.parameters;
    double next;
    if (rating == Rating::Again) {
        double long_term = w[11] * std::pow(difficulty, -w[12]) * (std::pow(stability + 1.0, w[13]) - 1.0) *
                           _pow_e((1.0 - retrievability) * w[14]);
        double short_term = stability / forget_short_term_divisor_;
        // After a lapse the smaller estimate wins. With a divisor of at least 1 the stability
        // therefore cannot rise on Again, apart from the floor applied at the end.
        next = short_term < long_term ? short_term : long_term;
    } else {
        double hard_penalty = rating == Rating::Hard ? w[15] : 1.0;
        double easy_bonus = rating == Rating::Easy ? w[16] : 1.0;
        // At a retrievability of 1 the factor e^0 - 1 is 0 and the stability stays as it was. The
        // lower the retrievability at a successful review, the larger the growth for a positive
        // w[10]; a higher difficulty shrinks it through 11 - difficulty.
        next = stability * (1.0 + exp_w8_ * (11.0 - difficulty) * std::pow(stability, -w[9]) *
                                      (_pow_e((1.0 - retrievability) * w[10]) - 1.0) * hard_penalty * easy_bonus);
    }
    return _clamp_stability(next);
}

int Scheduler::next_interval(double stability) const {
    // With a decay of -0.5 and a retention of 0.8 the multiplier is 0.5625, so a stability of 10
    // gives 10 / 0.2346 · 0.5625, about 23.98, and an interval of 24 days.
    double days = round_half_even((stability / factor_) * interval_multiplier_);
    if (!(days >= 1.0)) days = 1.0;  // also catches NaN
    // Capped while still a double, because casting a value beyond the range of int is undefined.
    days = std::min(days, static_cast<double>(config_.maximum_interval));
    return static_cast<int>(days);
}

std::pair<int, int> Scheduler::fuzz_range(int days) const {
    // The spread grows by a smaller share in each band. For 10 days delta is 1 + 0.15 · 4.5 + 0.1
    // · 3 = 1.975, so the range is 8.025 to 11.975, rounded to 8 and 12.
    double d = days;
    double delta = 1.0;
    delta += 0.15 * std::max(std::min(d, 7.0) - 2.5, 0.0);
    delta += 0.1 * std::max(std::min(d, 20.0) - 7.0, 0.0);
    delta += 0.05 * std::max(d - 20.0, 0.0);
    int lo = static_cast<int>(round_half_even(d - delta));
    int hi = static_cast<int>(round_half_even(d + delta));
    lo = std::max(2, lo);
    hi = std::min(hi, config_.maximum_interval);
    // Must come after the cap on hi: for 10 days with a maximum of 5, lo is 8 and hi 5, and lo
    // drops to 5 so the range is not reversed.
    lo = std::min(lo, hi);
    return {lo, hi};
}

int Scheduler::fuzzed_interval(int days, double u) const {
    // Intervals of 1 and 2 days pass unchanged.
    if (days < 2.5) return days;
    auto [lo, hi] = fuzz_range(days);
    // For a range of 8 to 12, u = 0.5 gives 0.5 · 5 + 8 = 10.5, rounded to the even 10. Rounding
    // can carry the result past hi, so the maximum is applied again below.
    double fuzzed = round_half_even(u * static_cast<double>(hi - lo + 1) + static_cast<double>(lo));
    return static_cast<int>(std::min(fuzzed, static_cast<double>(config_.maximum_interval)));
}

double Scheduler::draw_fuzz() const { return config_.fuzz_source ? config_.fuzz_source() : default_fuzz_source(); }

std::optional<double> Scheduler::retrievability(const Card& card, DateTime now) const {
    if (!card.last_review || !card.stability) return std::nullopt;
    int64_t days = _floor_div(now.utc_us() - card.last_review->utc_us(), US_PER_DAY);
    // A last review later than now counts as 0 elapsed days, which gives a retrievability of 1
    // instead of a value above it.
    double t = static_cast<double>(std::max<int64_t>(days, 0));
    return std::pow(1.0 + factor_ * t / *card.stability, decay_);
}

Card Scheduler::review_card(const Card& in, Rating rating, DateTime now_in) const {
    return _review(in, rating, now_in, nullptr);
}

Card Scheduler::review_card(const Card& in, Rating rating, DateTime now_in, const FuzzSource& fuzz) const {
    return _review(in, rating, now_in, &fuzz);
}

// A null fuzz pointer, or one to an empty function, falls back to the configured source. The
// pointer is used only during the call.
Card Scheduler::_review(const Card& in, Rating rating, DateTime now_in, const FuzzSource* fuzz) const {
    const int g = static_cast<int>(rating);
    if (g < 1 || g > 4) throw std::invalid_argument("FSRS rating must be 1 (Again) .. 4 (Easy)");
    const DateTime now = to_utc(now_in);
    Card card = in;
    const bool reviewed = card.stability && card.difficulty;
    if (!reviewed && card.state != State::Learning)
        throw std::invalid_argument("FSRS card in Review or Relearning lacks stability or difficulty");

    // Whole days since the last review, rounded down (negative when `now` is earlier).
    std::optional<int64_t> days;
    if (card.last_review) days = _floor_div(now.utc_us() - card.last_review->utc_us(), US_PER_DAY);
    // This is elapsed time, not the calendar: reviews at 23:00 and 01:00 the next day count as the
    // same day, and so does a review dated before the last one. A card without a last review does
    // not.
    const bool same_day = days && *days < 1;
    // The reference takes R = 0 for a card without a last review.
    auto current_r = [&] { return retrievability(card, now).value_or(0.0); };

    int64_t interval_us = 0;
    // Reads the card's stability, so it may be called only after the new stability has been
    // stored.
    auto to_review = [&] {
        card.state = State::Review;
        card.step = std::nullopt;
        interval_us = int64_t(next_interval(*card.stability)) * US_PER_DAY;
    };

    if (card.state == State::Learning || card.state == State::Relearning) {
        // 1. Stability and difficulty (next_stability reads the old difficulty).
        if (!reviewed) {
            card.stability = initial_stability(rating);
            card.difficulty = initial_difficulty(rating);
        } else if (same_day) {
            card.stability = short_term_stability(*card.stability, rating);
            card.difficulty = next_difficulty(*card.difficulty, rating);
        } else {
            // The arguments are evaluated before the assignment, so current_r still sees the old
            // stability.
            card.stability = next_stability(*card.difficulty, *card.stability, current_r(), rating);
            card.difficulty = next_difficulty(*card.difficulty, rating);
        }
        // 2. Interval.
        const auto& steps = card.state == State::Learning ? config_.learning_steps : config_.relearning_steps;
        const int n = static_cast<int>(steps.size());
        const int step = std::max(card.step.value_or(0), 0);
        // With no steps configured even Again goes straight to Review. Otherwise Again is exempt
        // from the step limit because it restarts at step 0, which exists.
        if (n == 0 || (step >= n && rating != Rating::Again)) {
            // Also covers a card scheduled earlier with more steps than there are now.
            to_review();
        } else {
            switch (rating) {
                case Rating::Again:
                    card.step = 0;
                    interval_us = steps[0].count();
                    break;
                case Rating::Hard:
                    // Hard repeats the current step. On the first one the wait lies between Again
                    // and Good: steps of 1 and 10 minutes give 5.5 minutes, and a single step of
                    // 10 minutes gives 15.
                    card.step = step;
                    if (step == 0 && n == 1)
                        interval_us = _div_round_half_even(steps[0].count() * 3, 2);  // 1.5 × steps[0]
                    else if (step == 0)
                        interval_us = _div_round_half_even(steps[0].count() + steps[1].count(), 2);
                    else
                        interval_us = steps[step].count();
                    break;
                case Rating::Good:
                    // Good on the last step graduates the card; with two steps that is step 1,
                    // while step 0 moves on to wait steps[1].
                    if (step + 1 == n) {
                        to_review();
                    } else {
                        card.step = step + 1;
                        interval_us = steps[step + 1].count();
                    }
                    break;
                case Rating::Easy:
                    to_review();
                    break;
            }
        }
    } else {  // Review
        // 1. Stability from the old difficulty, then the difficulty.
        if (same_day)
            card.stability = short_term_stability(*card.stability, rating);
        else
            card.stability = next_stability(*card.difficulty, *card.stability, current_r(), rating);
        card.difficulty = next_difficulty(*card.difficulty, rating);
        // 2. Interval.
        if (rating == Rating::Again && !config_.relearning_steps.empty()) {
            card.state = State::Relearning;
            card.step = 0;
            interval_us = config_.relearning_steps[0].count();
        } else {
            // The card stays in Review. An Again without relearning steps also ends here, its
            // interval coming from the stability just lowered by the lapse.
            interval_us = int64_t(next_interval(*card.stability)) * US_PER_DAY;
        }
    }

    // Tests the state after the transition, so a card that has just graduated is fuzzed too, while
    // waits between learning steps stay exact.
    if (config_.enable_fuzzing && card.state == State::Review) {
        int64_t whole_days = _floor_div(interval_us, US_PER_DAY);
        // The draw happens only when the fuzz applies (d >= 2.5), as in the reference.
        if (whole_days >= 3) {
            int d = static_cast<int>(std::min<int64_t>(whole_days, std::numeric_limits<int>::max()));
            interval_us = int64_t(fuzzed_interval(d, fuzz && *fuzz ? (*fuzz)() : draw_fuzz())) * US_PER_DAY;
        }
    }

    // Counted from this review, not from the old due date, so a late or early review does not
    // carry its offset forward.
    card.due = DateTime::from_utc_us(now.utc_us() + interval_us);
    // Written last because retrievability and the day count above depend on the previous review
    // time.
    card.last_review = now;
    return card;
}

}  // namespace drillwise::scheduler::fsrs
