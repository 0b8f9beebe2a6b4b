#pragma once
// Runs the built program as a child with its output in files, for a bounded time.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace qv::test {

class ChildProgram {
public:
    // `env` entries replace or add to the test's own environment.
    ChildProgram(const std::filesystem::path& program, const std::map<std::string, std::string>& env,
                 const std::filesystem::path& output_folder);
    ~ChildProgram();
    ChildProgram(const ChildProgram&) = delete;
    ChildProgram& operator=(const ChildProgram&) = delete;

    // Polls until `done` holds (true) or the program has exited or `limit` passed (false).
    bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit);

    // Waits up to `limit` for the exit and kills the program if it still runs:
    // the exit code, or nothing when it had to be killed or ended by a signal.
    std::optional<int> finish(std::chrono::milliseconds limit);

    std::string output() const;
    std::string errors() const;

private:
    bool exited();

    pid_t pid_ = -1;
    std::optional<int> status_;
    std::filesystem::path out_file_;
    std::filesystem::path err_file_;
};

}  // namespace qv::test
