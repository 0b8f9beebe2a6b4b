#include "agents/tab_index.h"

#include <charconv>
#include <optional>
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

// The digits of the first "- <digits>:" in the line. Scanned by hand: a
// backtracking regex recurses once per digit and overflows the stack on the
// long digit runs that a page title or URL can put in the list.
std::optional<std::string> first_index_digits(const std::string& line) {
    for (std::size_t at = line.find("- "); at != std::string::npos; at = line.find("- ", at + 1)) {
        std::size_t end = at + 2;
        while (end < line.size() && line[end] >= '0' && line[end] <= '9') ++end;
        if (end > at + 2 && end < line.size() && line[end] == ':') return line.substr(at + 2, end - at - 2);
    }
    return std::nullopt;
}
}  // namespace

std::string some_or_none(const std::optional<std::int64_t>& index) {
    return index ? "Some(" + std::to_string(*index) + ")" : "None";
}

std::int64_t find_tab_index(const std::string& list_text) {
    std::optional<std::int64_t> current;
    std::int64_t max = 0;
    std::istringstream lines(list_text);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        auto digits = first_index_digits(line);
        if (!digits) continue;
        auto index = parse_index(*digits);
        if (!index) continue;
        if (*index > max) max = *index;
        if (line.find("(current)") != std::string::npos) current = index;
    }
    std::int64_t result = current.value_or(max);
    log_line("解析标签页索引: current=" + some_or_none(current) + ", max=" + std::to_string(max) +
             ", final=" + some_or_none(result));
    return result;
}

}  // namespace qv
