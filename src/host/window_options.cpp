/*
 * Turns the JSON text of a page's window request into typed options, and a page's address into a
 * full one under the application root. Parsing starts from the defaults in WindowOptions, and each
 * option reader overwrites its field only when the key holds a valid value. The parser takes the
 * url as plain text; whether it names a packed page is decided only by packed_page_uri.
 */
#include "host/window_options.h"

#include <cmath>
#include <optional>
#include <nlohmann/json.hpp>

#include "shell/json_input.h"

namespace qv {

WindowOptions main_window_options() {
    WindowOptions options;
    options.title = std::string(app::kName) + " - " + app::kDomain;
    options.width = 1200;
    options.height = 800;
    return options;
}

namespace {

Err option_error(const char* key, const char* expected) {
    return Err{std::string("invalid window options: `") + key + "` must be " + expected};
}

// The option under `key`, or nothing when absent or null.
const nlohmann::json* present(const nlohmann::json& options, const char* key) {
    auto it = options.find(key);
    return it == options.end() || it->is_null() ? nullptr : &*it;
}

std::optional<Err> read_text(const nlohmann::json& options, const char* key, std::string& into) {
    const auto* value = present(options, key);
    if (!value) return std::nullopt;
    if (!value->is_string()) return option_error(key, "a string");
    into = value->get<std::string>();
    return std::nullopt;
}

std::optional<Err> read_flag(const nlohmann::json& options, const char* key, bool& into) {
    const auto* value = present(options, key);
    if (!value) return std::nullopt;
    if (!value->is_boolean()) return option_error(key, "a boolean");
    into = value->get<bool>();
    return std::nullopt;
}

// Rounds after the range check: 799.5 becomes 800, while 0.9 is refused although it would round to
// 1. A value that is not a number counts as 0 and so fails the same check.
std::optional<Err> read_size(const nlohmann::json& options, const char* key, int& into) {
    const auto* value = present(options, key);
    if (!value) return std::nullopt;
    double size = value->is_number() ? value->get<double>() : 0;
    if (!(size >= 1 && size <= 100000)) return option_error(key, "a positive number");
    into = static_cast<int>(std::lround(size));
    return std::nullopt;
}

}  // namespace

Result<WindowRequest> parse_window_request(std::string_view message) {
    if (json_nesting_exceeds(message)) return Err{std::string("JSON解析失败: ") + kTooDeepText};
    // With exceptions turned off, bad JSON yields a discarded value, which the next check catches.
    auto request = nlohmann::json::parse(message, nullptr, false);
    if (request.is_discarded() || !request.is_object()) return Err{"invalid window request"};
    auto label = request.find("label");
    if (label == request.end() || !label->is_string()) return Err{"invalid window request: the label must be a string"};

    WindowRequest result{label->get<std::string>(), {}};
    // An absent "options" and a null one both become an empty object, which leaves every default
    // in place.
    auto options = request.value("options", nlohmann::json::object());
    if (options.is_null()) options = nlohmann::json::object();
    if (!options.is_object()) return Err{"invalid window options: expected an object"};

    WindowOptions& o = result.options;
    // All six readers run, in the order written, so with several wrong options the url error is
    // reported before the title error, and so on.
    const std::optional<Err> errors[] = {
        read_text(options, "url", o.url),          read_text(options, "title", o.title),
        read_size(options, "width", o.width),      read_size(options, "height", o.height),
        read_flag(options, "resizable", o.resizable), read_flag(options, "maximizable", o.maximizable),
    };
    for (const auto& error : errors)
        if (error) return *error;
    return result;
}

namespace {

// True for a letter followed by letters, digits, '+', '-' or '.' up to the first colon: "mailto:x"
// has a scheme, "a/b:c" has none because of the slash.
bool has_scheme(std::string_view url) {
    auto colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    auto is_alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!is_alpha(url[0])) return false;
    for (char c : url.substr(0, colon))
        if (!is_alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
    return true;
}

}  // namespace

Result<std::string> packed_page_uri(std::string_view url) {
    if (url.starts_with(app::kPageRoot)) return std::string(url);
    if (has_scheme(url) || url.starts_with("//") || url.starts_with("\\"))
        return Err{"window url `" + std::string(url) + "` is not a page of the program"};
    while (url.starts_with("/")) url.remove_prefix(1);
    // "/a.html" and "a.html" give the same address, and an empty url gives the root itself.
    return std::string(app::kPageRoot) + std::string(url);
}

}  // namespace qv
