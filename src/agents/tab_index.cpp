#include "agents/tab_index.h"

#include <charconv>
#include <optional>
#include <regex>
#include <sstream>

#include "platform/log_line.h"

namespace qv {

namespace {
std::optional<std::int64_t> parse_index(const std::string& digits) {
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}
}  // namespace

std::string some_or_none(const std::optional<std::int64_t>& index) {
    return index ? "Some(" + std::to_string(*index) + ")" : "None";
}

std::int64_t find_tab_index(const std::string& list_text) {
    static const std::regex index_pattern(R"(- (\d+):)");
    static const std::regex current_pattern(R"(\(current\))");

    std::optional<std::int64_t> current;
    std::int64_t max = 0;
    std::istringstream lines(list_text);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::smatch found;
        if (!std::regex_search(line, found, index_pattern)) continue;
        auto index = parse_index(found[1].str());
        if (!index) continue;
        if (*index > max) max = *index;
        if (std::regex_search(line, current_pattern)) current = index;
    }
    std::int64_t result = current.value_or(max);
    log_line("解析标签页索引: current=" + some_or_none(current) + ", max=" + std::to_string(max) +
             ", final=" + some_or_none(result));
    return result;
}

}  // namespace qv
