/*
 * Reads the shared search and filter fields from the address, tests problems against them, and
 * writes them back as an address and as the form's context. read_study_filter comes first and
 * empties a refused field, so the later steps treat it as not given. filter_context then gathers
 * what depends on the request rather than on a row, and filter_matches uses it for one problem at
 * a time without touching the database. The field names read, written and shown have to stay the
 * same for a filtered address to lead back to the same filter.
 */
#include "app/web/study_filter.h"

#include <algorithm>

#include "app/config.h"
#include "app/numbers.h"
#include "app/scheduler/localtime.h"
#include "app/scheduler/problem_reviews.h"
#include "app/unicode_text.h"
#include "app/web/params.h"
#include "app/web/redirect.h"

namespace drillwise::web {

namespace {

using nlohmann::json;

// The longest search text kept: a title or a phrase of a note, not a pasted file.
constexpr size_t SEARCH_MAX_BYTES = 200;

// The array's length is deduced, so choice lists of different lengths share this. The comparison
// is exact, letter case included.
template <size_t N>
bool _one_of(std::string_view value, const std::string_view (&choices)[N]) {
    return std::find(std::begin(choices), std::end(choices), value) != std::end(choices);
}

bool _known_list(std::string_view key) {
    for (const auto& l : config::KNOWN_LISTS())
        if (l.key == key) return true;
    return false;
}

// `value` of field `name` when `ok`; else "" and a sentence in `errors`.
std::string _checked(const std::string& value, bool ok, const char* name, const char* sentence,
                     std::map<std::string, std::string>& errors) {
    // An empty value means the field was not given, so it passes without a message even though it
    // is not among the choices.
    if (value.empty() || ok) return value;
    errors[name] = sentence;
    return "";
}

// The raw text of a query field, "" when it is not well-formed text.
std::string _text(const Params& query, const char* name, std::map<std::string, std::string>& errors) {
    try {
        return text::trim(query.text(name));
    } catch (const std::exception&) {
        errors[name] = "This field takes plain text.";
        return "";
    }
}

// Marks the entry equal to `selected`. When none is equal, as for a pattern in the address that is
// not on offer, nothing is marked.
json _choices(std::string_view selected, const std::vector<std::pair<std::string, std::string>>& values) {
    json out = json::array();
    for (const auto& [value, label] : values)
        out.push_back({{"value", value}, {"label", label}, {"selected", value == selected}});
    return out;
}

std::string _capitalised(std::string_view word) { return text::capitalize(word); }

}  // namespace

bool StudyFilter::narrows() const {
    return !q.empty() || !pattern.empty() || !difficulty.empty() || !state.empty() || !rating.empty() ||
           recall_below.has_value();
}

StudyFilter read_study_filter(const Params& query, std::map<std::string, std::string>& errors) {
    StudyFilter f;
    f.q = _text(query, "q", errors);
    if (f.q.size() > SEARCH_MAX_BYTES) {
        errors["q"] = "Search for at most " + std::to_string(SEARCH_MAX_BYTES) + " characters.";
        // Too long a search is dropped whole rather than cut, since a shortened text would find
        // other problems than the ones asked for.
        f.q.clear();
    }
    f.pattern = _text(query, "pattern", errors);
    // The old address named the pattern "category".
    if (f.pattern.empty()) f.pattern = _text(query, "category", errors);
    const std::string difficulty = _text(query, "difficulty", errors);
    // Capitalised before the check, so "easy" in an address is accepted and kept as "Easy", the
    // form the menu compares with.
    f.difficulty = _checked(_capitalised(difficulty), _one_of(_capitalised(difficulty), STUDY_DIFFICULTIES),
                            "difficulty", "Choose Easy, Medium or Hard.", errors);
    if (difficulty.empty()) f.difficulty.clear();
    const std::string list = _text(query, "list", errors);
    f.list = _checked(list, _known_list(list), "list", "Choose one of the listed problem lists.", errors);
    const std::string state = _text(query, "state", errors);
    f.state = _checked(state, _one_of(state, STUDY_STATES), "state", "Choose new, learning, due, overdue or suspended.",
                       errors);
    const std::string rating = _text(query, "rating", errors);
    f.rating = _checked(rating, _one_of(rating, STUDY_RATINGS), "rating", "Choose again, hard, good or easy.", errors);
    const std::string recall = _text(query, "recall_below", errors);
    // An empty field leaves the threshold unset without a message. "75" is kept as 75; "0" and
    // "101" are refused.
    if (!recall.empty()) {
        const auto percent = parse_int(recall);
        if (percent && *percent >= 1 && *percent <= 100)
            f.recall_below = *percent;
        else
            errors["recall_below"] = "Give a whole percentage from 1 to 100.";
    }
    return f;
}

// The keys must match those read_study_filter reads. A filter that came in under the old
// "category" name goes out as "pattern".
std::string study_filter_query(const StudyFilter& f) {
    std::string out;
    auto add = [&out](const char* key, const std::string& value) {
        if (value.empty()) return;
        // The separator goes before all but the first parameter, so the result has no leading "&"
        // or "?"; the caller adds the "?" itself.
        out += (out.empty() ? "" : "&") + std::string(key) + "=" + form_encode(value);
    };
    add("q", f.q);
    add("pattern", f.pattern);
    add("difficulty", f.difficulty);
    add("list", f.list);
    add("state", f.state);
    add("rating", f.rating);
    add("recall_below", f.recall_below ? std::to_string(*f.recall_below) : "");
    return out;
}

FilterContext filter_context(db::Connection& conn, const StudyFilter& filter, const DateTime& now) {
    FilterContext c;
    c.today = scheduler::local_date(now);
    // Without a search text the set of note matches stays empty, and filter_matches does not look
    // at it.
    if (filter.q.empty()) return c;
    c.note_matches = scheduler::problems_with_note_containing(conn, filter.q);
    return c;
}

// Fields are tested one after another and the first that fails decides; an unset field is skipped.
// Category and difficulty are pointers to optionals, so both a null pointer and an empty optional
// count as no value, which fails a filter on that field.
bool filter_matches(const StudyFilter& f, const FilterContext& c, const FilterSubject& s) {
    if (!f.pattern.empty() && (!s.category || !*s.category || **s.category != f.pattern)) return false;
    if (!f.difficulty.empty() &&
        (!s.difficulty || !*s.difficulty || text::lower(**s.difficulty) != text::lower(f.difficulty)))
        return false;
    // A problem without a rating holds nullopt, which differs from any chosen rating, so it is
    // left out.
    if (!f.rating.empty() && s.last_rating != std::optional<std::string_view>(f.rating)) return false;
    // `recall` is a fraction and the threshold a percentage: with 90 chosen, 0.85 becomes 85 and
    // passes, while 0.9 becomes 90 and fails because the bound is strict. A problem without a
    // recall value, or a suspended one, fails as well.
    if (f.recall_below && (!s.recall || *s.recall * 100 >= double(*f.recall_below) || s.suspended)) return false;
    if (!f.state.empty()) {
        const std::string& st = f.state;
        // Suspended is settled first; the branch after it turns suspended cards away, so the
        // states below need not check for it.
        if (st == "suspended") {
            if (!s.suspended) return false;
        } else if (s.suspended) {
            return false;
        } else if (st == "new") {
            if (s.reviewed) return false;
        } else if (st == "learning") {
            if (!s.learning) return false;
        } else if (st == "due") {
            // Due takes in overdue: a card due yesterday passes both states, one due today passes
            // "due" alone.
            if (!s.has_card || !s.due_day || *s.due_day > c.today) return false;
        } else if (st == "overdue") {
            if (!s.has_card || !s.due_day || *s.due_day >= c.today) return false;
        }
    }
    // A note match is enough on its own; title and slug are searched when the notes gave none.
    if (!f.q.empty() && !c.note_matches.count(s.id)) {
        const std::string needle = text::lower(f.q);
        if (text::lower(s.title).find(needle) == std::string::npos &&
            text::lower(s.slug).find(needle) == std::string::npos)
            return false;
    }
    return true;
}

json study_filter_context(const StudyFilter& f, const std::vector<std::string>& patterns,
                          const std::string& default_list, const std::map<std::string, std::string>& errors) {
    // The empty value comes first in this menu, so an unset filter selects "Any pattern". The
    // difficulty, state and rating menus work the same way.
    std::vector<std::pair<std::string, std::string>> pattern_choices = {{"", "Any pattern"}};
    for (const auto& p : patterns) pattern_choices.emplace_back(p, p);
    std::vector<std::pair<std::string, std::string>> difficulty_choices = {{"", "Any difficulty"}};
    for (auto d : STUDY_DIFFICULTIES) difficulty_choices.emplace_back(std::string(d), std::string(d));
    // This menu has no "any" entry: when no list is chosen, the page's default is marked instead.
    std::vector<std::pair<std::string, std::string>> list_choices;
    for (const auto& l : config::KNOWN_LISTS()) list_choices.emplace_back(l.key, l.label);
    std::vector<std::pair<std::string, std::string>> state_choices = {{"", "Any state"}};
    // Just the label is capitalised. The value returns in the address, where it is checked exactly
    // against the lower-case states; ratings follow the same rule.
    for (auto s : STUDY_STATES) state_choices.emplace_back(std::string(s), _capitalised(s));
    std::vector<std::pair<std::string, std::string>> rating_choices = {{"", "Any last rating"}};
    for (auto r : STUDY_RATINGS) rating_choices.emplace_back(std::string(r), _capitalised(r));

    // Every field's entry, null when it was not refused: the template reads each one.
    json errs = json::object();
    for (const char* field : {"q", "difficulty", "list", "state", "rating", "recall_below"}) errs[field] = nullptr;
    for (const auto& [k, v] : errors) errs[k] = v;
    return {{"q", f.q},
            {"patterns", _choices(f.pattern, pattern_choices)},
            {"difficulties", _choices(f.difficulty, difficulty_choices)},
            {"lists", _choices(f.list.empty() ? default_list : f.list, list_choices)},
            {"states", _choices(f.state, state_choices)},
            {"ratings", _choices(f.rating, rating_choices)},
            {"recall_below", f.recall_below ? json(std::to_string(*f.recall_below)) : json("")},
            {"errors", std::move(errs)},
            {"active", f.narrows()},
            {"query", study_filter_query(f)}};
}

}  // namespace drillwise::web
