/*
 * Turns a JSON argument object into typed values and each mismatch into an ArgumentError whose
 * text names the command. The required readers first check that the key exists, then lean on their
 * optional twins for the type check. The optional readers take an absent key and a null alike as
 * no value, while the required ones report the two differently.
 */
#include "shell/args.h"

#include <limits>

namespace qv {

namespace {
// `find` returns a reference, so its answer for an absent key needs storage that outlives the
// call.
const nlohmann::json kNull;

std::string describe(const nlohmann::json& value) {
    using T = nlohmann::json::value_t;
    switch (value.type()) {
        case T::null: return "null";
        case T::boolean: return "boolean `" + value.dump() + "`";
        case T::string: return "string " + value.dump();
        case T::number_integer: return "integer `" + value.dump() + "`";
        case T::number_unsigned: return "integer `" + value.dump() + "`";
        case T::number_float: return "floating point `" + value.dump() + "`";
        case T::array: return "sequence";
        default: return "map";
    }
}

// The library counts unsigned numbers as integers too, so the first test has to exclude them.
// Parsed text gives 5 as unsigned, which fits and is converted; 9223372036854775808 is one past
// the largest int64 and yields nothing, as does a float such as 1.0.
std::optional<std::int64_t> as_int64(const nlohmann::json& value) {
    if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
    if (value.is_number_unsigned()) {
        auto u = value.get<std::uint64_t>();
        if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return static_cast<std::int64_t>(u);
    }
    return std::nullopt;
}
}  // namespace

ArgReader::ArgReader(nlohmann::json args, std::string command)
    : args_(args.is_null() ? nlohmann::json::object() : std::move(args)), command_(std::move(command)) {
    // A null argument object has become an empty one by now, so a command without arguments
    // passes. The message describes `args_` because the parameter has been moved from.
    if (!args_.is_object())
        throw ArgumentError("invalid args for command `" + command_ + "`: invalid type: " + describe(args_) +
                            ", expected a map");
}

const nlohmann::json& ArgReader::find(const char* key) const {
    auto it = args_.find(key);
    return it == args_.end() ? kNull : *it;
}

void ArgReader::refuse(const char* key, const nlohmann::json& found, const char* expected) const {
    // An unsigned number refused as i64 has the right type but is too large, hence "invalid
    // value"; a string or a float there is an "invalid type".
    std::string why = found.is_number_unsigned() && std::string(expected) == "i64" ? "invalid value: " : "invalid type: ";
    throw ArgumentError("invalid args `" + std::string(key) + "` for command `" + command_ + "`: " + why +
                        describe(found) + ", expected " + expected);
}

void ArgReader::missing(const char* key) const {
    throw ArgumentError("command " + command_ + " missing required key " + key);
}

std::string ArgReader::text(const char* key) const {
    if (!args_.contains(key)) missing(key);
    auto value = optional_text(key);
    // The key exists here, so an empty result means an explicit null, which is refused as a wrong
    // type and not as a missing key.
    if (!value) refuse(key, find(key), "a string");
    return *value;
}

std::optional<std::string> ArgReader::optional_text(const char* key) const {
    const auto& value = find(key);
    if (value.is_null()) return std::nullopt;
    if (!value.is_string()) refuse(key, value, "a string");
    return value.get<std::string>();
}

std::optional<bool> ArgReader::optional_boolean(const char* key) const {
    const auto& value = find(key);
    if (value.is_null()) return std::nullopt;
    if (!value.is_boolean()) refuse(key, value, "a boolean");
    return value.get<bool>();
}

std::int64_t ArgReader::integer(const char* key) const {
    if (!args_.contains(key)) missing(key);
    auto value = optional_integer(key);
    if (!value) refuse(key, find(key), "i64");
    return *value;
}

std::optional<std::int64_t> ArgReader::optional_integer(const char* key) const {
    const auto& value = find(key);
    if (value.is_null()) return std::nullopt;
    auto number = as_int64(value);
    if (!number) refuse(key, value, "i64");
    return number;
}

}  // namespace qv
