// Reading a form a person filled in, so that a refused value comes back beside its field
// with everything typed kept, instead of a bare error page that loses every other edit.
//
// A handler reads every field through one FormCheck. A read that fails (not text, a NUL,
// not a whole number, out of range, not one of the offered choices) is noted against
// its field with a message written for that place on the page, and returns a stand-in
// value. When all fields are read the handler either acts on the values (ok()) or, for a
// browser, renders the form again with errors() beside the fields and echo() of every
// posted value (status 422); a client that reads JSON gets raise() (the frame's 422 with
// a JSON description), as before.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/web/params.h"

namespace drillwise::web {

// Whole numbers of the settings (days, limits): nothing outside works or can be meant.
inline constexpr int64_t FORM_NUMBER_MAX = 10'000;

class FormCheck {
  public:
    explicit FormCheck(const Params& form) : form_(form) {}

    // The text of `name`, `fallback` when absent. Refused (and "" returned) when it is
    // not UTF-8 text or holds a NUL character.
    std::string text(const std::string& name, const std::string& fallback = "");
    // Every value of a repeated field, in the order posted; refused as text() is.
    std::vector<std::string> all(const std::string& name);
    // A whole number from `low` to `high` (blanks around it allowed); `fallback` when
    // absent. Refused, with `fallback` returned, when it is empty, not a whole number or
    // outside the range.
    int64_t whole(const std::string& name, int64_t fallback, int64_t low, int64_t high);
    // The text of `name` when it is one of `allowed`, else refused with `message` (and
    // "" returned). Absent counts as `fallback` when one is given; without one the
    // field is required.
    std::string one_of(const std::string& name, const std::vector<std::string>& allowed, const std::string& message,
                       const std::optional<std::string>& fallback = std::nullopt);
    // Notes a refusal the handler decided itself. The first refusal of a field stays.
    void refuse(const std::string& name, const std::string& message, const std::string& type = "value");

    bool ok() const { return faults_.empty(); }
    size_t fault_count() const { return faults_.size(); }
    // {"field": "message", ...} for the template: each message beside its field.
    nlohmann::json errors() const;
    // The posted value of `name` as the page shows it back ("" when absent): bytes that
    // are not UTF-8 and NUL characters become U+FFFD.
    std::string echo(const std::string& name) const;
    // The first refusal as the frame's ValidationError. Only after a refusal.
    [[noreturn]] void raise() const;

  private:
    struct Fault {
        std::string name, type, message, input;
    };
    std::string _checked(const std::string& name, const std::string& value);

    const Params& form_;
    std::vector<Fault> faults_;
};

// "10,000": a whole number as the pages write it.
std::string with_thousands(int64_t n);

// The banner above a refused form: `what` + " not saved: correct the marked field and "
// + `again` + "." ("fields" when there are several).
std::string not_saved_message(const std::string& what, size_t fields, const std::string& again);

}  // namespace drillwise::web
