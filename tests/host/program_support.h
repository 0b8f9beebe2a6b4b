#pragma once
// Runs a copy of the built program in a folder tree of its own (conf/ for the
// script database, web-view data and caches), with its output kept in files.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace qv::test {

class ProgramCopy {
public:
    ProgramCopy();
    ~ProgramCopy();
    ProgramCopy(const ProgramCopy&) = delete;
    ProgramCopy& operator=(const ProgramCopy&) = delete;

    // Starts the copy; `env` sets variables, or removes those mapped to nothing.
    void start(const std::map<std::string, std::optional<std::string>>& env);

    // The exit code (128 + signal when killed), or nothing while still running after `timeout`.
    std::optional<int> wait_exit(std::chrono::milliseconds timeout);

    std::string out() const;
    std::string err() const;
    pid_t pid() const { return pid_; }
    const std::filesystem::path& root() const { return root_; }

private:
    std::filesystem::path root_;
    pid_t pid_ = -1;
    bool exited_ = false;
};

}  // namespace qv::test
