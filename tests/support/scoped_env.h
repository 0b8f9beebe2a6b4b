#pragma once
// Changes one environment variable for the life of the object, then restores it.
// Only while no other thread of the test starts a program: starting one reads
// the environment, which setenv may be rewriting.
#include <stdlib.h>

#include <optional>
#include <string>

namespace qv::test {

class ScopedEnv {
public:
    // Sets `name` to `value`; no value unsets it.
    ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)), old_(current()) {
        apply(value);
    }
    ~ScopedEnv() { apply(old_); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::optional<std::string> current() const {
        const char* value = getenv(name_.c_str());
        return value ? std::optional<std::string>(value) : std::nullopt;
    }

    void apply(const std::optional<std::string>& value) const {
        if (value)
            setenv(name_.c_str(), value->c_str(), 1);
        else
            unsetenv(name_.c_str());
    }

    std::string name_;
    std::optional<std::string> old_;
};

}  // namespace qv::test
