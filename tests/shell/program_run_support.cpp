/*
 * Starts a program with posix_spawn, sends its output to two files and watches it by polling.
 * Waiting and finishing go through exited(), which reaps the child once and keeps its status in
 * status_; the destructor ends a child that still runs. Because output goes to files and not
 * pipes, the child cannot block on a full pipe and the text can be read at any time.
 */
#include "program_run_support.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>
#include <vector>

#include "support/file_text.h"

extern char** environ;

namespace qv::test {

ChildProgram::ChildProgram(const std::filesystem::path& program, const std::map<std::string, std::string>& env,
                           const std::filesystem::path& output_folder)
    : out_file_(output_folder / "stdout.txt"), err_file_(output_folder / "stderr.txt") {
    // Keyed by name so that an entry of `env` replaces the inherited one instead of standing
    // beside it.
    std::map<std::string, std::string> merged;
    for (char** entry = environ; *entry; ++entry) {
        std::string text = *entry;
        auto equals = text.find('=');
        if (equals != std::string::npos) merged[text.substr(0, equals)] = text.substr(equals + 1);
    }
    for (const auto& [key, value] : env) merged[key] = value;
    std::vector<std::string> texts;
    for (const auto& [key, value] : merged) texts.push_back(key + "=" + value);
    std::vector<char*> envp;
    // Pointers are taken only after `texts` is complete, since a growing vector would move its
    // strings and leave them dangling.
    for (auto& text : texts) envp.push_back(text.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::string path = program.string();
    char* argv[] = {path.data(), nullptr};
    int rc = posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number directly. Throwing from the constructor means the
    // destructor does not run, so no child with pid -1 is waited for or killed.
    if (rc != 0) throw std::runtime_error("cannot start " + path);
}

ChildProgram::~ChildProgram() { finish(std::chrono::milliseconds(0)); }

bool ChildProgram::exited() {
    // A child can be reaped only once, so later calls must answer from the stored status.
    if (status_) return true;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
    status_ = status;
    return true;
}

bool ChildProgram::wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (done()) return true;
        // Asks once more after the exit, as the last output may have come between the check above
        // and the end of the program.
        if (exited()) return done();
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::optional<int> ChildProgram::finish(std::chrono::milliseconds limit) {
    // The condition never holds, so this waits for nothing but the exit or the limit.
    wait_until([] { return false; }, limit);
    if (!exited()) {
        kill(pid_, SIGKILL);
        int status = 0;
        // Blocks until the killed child is reaped, so no zombie remains. The stored status records
        // a signal, and a later finish() returns nothing again.
        waitpid(pid_, &status, 0);
        status_ = status;
        return std::nullopt;
    }
    if (!WIFEXITED(*status_)) return std::nullopt;
    return WEXITSTATUS(*status_);
}

std::string ChildProgram::output() const { return read_file(out_file_); }
std::string ChildProgram::errors() const { return read_file(err_file_); }

}  // namespace qv::test
