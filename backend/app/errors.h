// The failures an endpoint turns into an HTTP answer: a refusal with a status and a
// reason (answered as {"detail": reason}) and a validation fault of a typed parameter
// (answered 422 with a JSON description). Anything else escaping an endpoint is a 500.
#pragma once

#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

namespace drillwise {

struct HTTPError : std::runtime_error {
    int status;
    std::string detail;  // empty: the status's standard reason phrase
    HTTPError(int status_code, std::string reason = "")
        : std::runtime_error(reason.empty() ? "HTTP " + std::to_string(status_code) : reason),
          status(status_code),
          detail(std::move(reason)) {}
};

// A typed path, query or form parameter that is missing or of the wrong type.
// `loc` is where it was looked for ("query", "path" or "body"), `name` the parameter.
struct ValidationError : std::runtime_error {
    std::string loc;
    std::string name;
    std::string type;  // "missing" or "int_parsing"
    std::string msg;
    std::string input;
    ValidationError(std::string where, std::string param, std::string kind, std::string message,
                    std::string value = "")
        : std::runtime_error(message), loc(std::move(where)), name(std::move(param)), type(std::move(kind)),
          msg(std::move(message)), input(std::move(value)) {}
    // {"detail": [{"type": ..., "loc": [loc, name], "msg": ..., "input": ...}]}
    nlohmann::ordered_json to_json() const {
        nlohmann::ordered_json item;
        item["type"] = type;
        item["loc"] = {loc, name};
        item["msg"] = msg;
        if (type == "missing")
            item["input"] = nullptr;
        else
            item["input"] = input;
        nlohmann::ordered_json out;
        out["detail"] = nlohmann::ordered_json::array({item});
        return out;
    }
};

}  // namespace drillwise
