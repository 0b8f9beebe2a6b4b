#pragma once
// Takes a command's arguments out of the page's argument object by name.
// A refused argument throws ArgumentError before any command code runs.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>

namespace qv {

class ArgumentError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ArgReader {
public:
    ArgReader(nlohmann::json args, std::string command);

    std::string text(const char* key) const;
    std::optional<std::string> optional_text(const char* key) const;
    std::optional<bool> optional_boolean(const char* key) const;
    std::int64_t integer(const char* key) const;
    std::optional<std::int64_t> optional_integer(const char* key) const;

private:
    // The value under `key`, or null when absent.
    const nlohmann::json& find(const char* key) const;
    [[noreturn]] void refuse(const char* key, const nlohmann::json& found, const char* expected) const;
    [[noreturn]] void missing(const char* key) const;

    nlohmann::json args_;
    std::string command_;
};

}  // namespace qv
