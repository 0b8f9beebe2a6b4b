#pragma once
// Runs a copy of the built program in a folder tree of its own (its database,
// web-view data, caches and profiles all stay inside), with its output kept in
// files, for a bounded time.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "support/temp_folder.h"

namespace qv::test {

class ProgramCopy {
public:
    struct Place {
        // Where the copy goes, below the tree's root (the root itself when empty).
        std::filesystem::path folder;
        // Makes conf/ beside the copy so that its database walk stops there; tests
        // of that walk lay out conf folders themselves.
        bool with_conf = true;
    };

    ProgramCopy() : ProgramCopy(Place{}) {}
    explicit ProgramCopy(const Place& place);
    // Kills the program if it still runs.
    ~ProgramCopy();
    ProgramCopy(const ProgramCopy&) = delete;
    ProgramCopy& operator=(const ProgramCopy&) = delete;

    // Starts the copy with the test's environment; `env` sets variables, or
    // removes those mapped to nothing. Throws when it cannot be started.
    void start(const std::map<std::string, std::optional<std::string>>& env = {});

    // The exit code (128 + signal when ended by one), or nothing while it
    // still runs after `limit`.
    std::optional<int> wait_exit(std::chrono::milliseconds limit);

    // Polls until `done` holds (true), or the program has exited or `limit`
    // passed (false). After an exit `done` gets one last look.
    bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit);

    // wait_exit, then kills the program (and what it started) if it still
    // runs: the exit code, or nothing when it had to be killed.
    std::optional<int> finish(std::chrono::milliseconds limit);

    // What it wrote so far to standard output and standard error.
    std::string out() const;
    std::string err() const;

    pid_t pid() const { return pid_; }
    const std::filesystem::path& root() const { return root_.path(); }

private:
    // The exit code once it has ended (reaping it), nothing while it runs.
    std::optional<int> exit_code();

    TempFolder root_;
    std::filesystem::path program_;
    pid_t pid_ = -1;
    std::optional<int> exit_code_;
};

}  // namespace qv::test
