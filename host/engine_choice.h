// The one choice of engine for both computing modules: the first of a list,
// fastest first and the portable one last, whose required features this
// processor has (cpu_features.h) and which the environment variable
// PIXTRA_DISABLE_ENGINES does not name. The modules read the variable once,
// at import. Its value is a list of instruction set names (the table in
// cmake/pixtra_cores.cmake) separated by commas or spaces; the portable
// engine cannot be disabled.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cpu_features.h"
#include "pixtra_units.h"

namespace pixtra {

inline constexpr const char *disable_engines_variable = "PIXTRA_DISABLE_ENGINES";

// Every name of the table, whether or not this build has units of it.
inline constexpr const char *instruction_set_names[] = {PIXTRA_INSTRUCTION_SET_NAMES};

struct DisabledEngines {
    std::vector<std::string> names;
    std::string problem;  // empty, or why the value cannot be used

    bool names_engine(std::string_view name) const {
        for (const std::string &disabled : names) {
            if (disabled == name) return true;
        }
        return false;
    }
};

inline std::string known_names() {
    std::string known;
    for (const char *name : instruction_set_names) known += std::string(known.empty() ? "" : ", ") + name;
    return known;
}

// The name as the message shows it: printable ASCII as it is, every other
// byte as \xNN, so that the message is text whatever the environment holds.
inline std::string shown_name(std::string_view name) {
    constexpr char hex[] = "0123456789abcdef";
    std::string shown;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7f) {
            shown += c;
        } else {
            shown += {'\\', 'x', hex[byte >> 4], hex[byte & 0xf]};
        }
    }
    return shown;
}

// The names of value; a problem for any name that is not an instruction set.
inline DisabledEngines parse_disabled_engines(std::string_view value) {
    DisabledEngines disabled;
    constexpr std::string_view separators = ", \t";
    for (size_t at = value.find_first_not_of(separators); at != std::string_view::npos;
         at = value.find_first_not_of(separators, at)) {
        const size_t end = std::min(value.find_first_of(separators, at), value.size());
        const std::string name(value.substr(at, end - at));
        at = end;
        bool known = false;
        for (const char *set : instruction_set_names) known = known || name == set;
        if (!known) {
            disabled.problem = std::string(disable_engines_variable) + ": unknown engine '" + shown_name(name) +
                               "'; the engines that can be disabled are " + known_names() +
                               (name == "portable" ? " (the portable engine always stays)" : "");
            return disabled;
        }
        disabled.names.push_back(name);
    }
    return disabled;
}

inline DisabledEngines disabled_engines_of_environment() {
#if defined(_MSC_VER)
    char *value = nullptr;
    size_t size = 0;
    if (_dupenv_s(&value, &size, disable_engines_variable) != 0 || value == nullptr) return {};
    DisabledEngines disabled = parse_disabled_engines(value);
    std::free(value);
    return disabled;
#else
    const char *value = std::getenv(disable_engines_variable);
    return value == nullptr ? DisabledEngines{} : parse_disabled_engines(value);
#endif
}

// The first engine of fastest_first (non-empty, the portable one last) that
// can run with the features available and is not disabled; the portable one
// when none of the others can.
template <class Engine>
const Engine &first_usable(std::span<const Engine *const> fastest_first, Features available,
                           const DisabledEngines &disabled) {
    for (const Engine *engine : fastest_first.first(fastest_first.size() - 1)) {
        if ((engine->required & ~available) == 0 && !disabled.names_engine(engine->name)) return *engine;
    }
    return *fastest_first.back();
}

}  // namespace pixtra
