/*
 * Copies the program into a temporary tree, spawns it with a prepared environment, and follows it
 * by polling. Every way of waiting goes through exit_code, which reaps the process once and
 * remembers the result, so the pid is not used again after the process is gone.
 */
#include "support/program_copy.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <vector>

#include "platform/process.h"
#include "support/file_text.h"
#include "support/waiting.h"

extern char** environ;

namespace qv::test {

namespace fs = std::filesystem;

namespace {

std::map<std::string, std::string> own_environment() {
    std::map<std::string, std::string> variables;
    for (char** entry = environ; *entry; ++entry) {
        std::string text = *entry;
        auto equals = text.find('=');
        // Split at the first equals sign, so "A=b=c" gives the name A and the value "b=c".
        if (equals != std::string::npos) variables[text.substr(0, equals)] = text.substr(equals + 1);
    }
    return variables;
}

}  // namespace

ProgramCopy::ProgramCopy(const Place& place) : program_(root_ / place.folder / "quorvatellix") {
    fs::create_directories(program_.parent_path());
    if (place.with_conf) fs::create_directories(program_.parent_path() / "conf");
    fs::copy_file(QV_PROGRAM_PATH, program_);
}

ProgramCopy::~ProgramCopy() { finish(std::chrono::milliseconds(0)); }

void ProgramCopy::start(const std::map<std::string, std::optional<std::string>>& env) {
    // The pid is kept after the program ends, so one object runs one program, even when the first
    // has already exited.
    if (pid_ > 0) throw std::logic_error("the program copy was started already");
    auto variables = own_environment();
    variables["XDG_DATA_HOME"] = (root() / "xdg-data").string();
    variables["XDG_CACHE_HOME"] = (root() / "xdg-cache").string();
    variables["LOCALAPPDATA"] = (root() / "localappdata").string();
    // Applied last, so a test can override or remove the private folders set above as well as
    // inherited variables.
    for (const auto& [name, value] : env) {
        if (value)
            variables[name] = *value;
        else
            variables.erase(name);
    }
    std::vector<std::string> entries;
    for (const auto& [name, value] : variables) entries.push_back(name + "=" + value);
    std::vector<char*> envp;
    // Pointers are taken only once all entries are in place; a vector that grew afterwards would
    // move the strings and leave the pointers dangling.
    for (auto& entry : entries) envp.push_back(entry.data());
    envp.push_back(nullptr);

    // posix_spawn, not fork: the test program may run other threads.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, (root() / "stdout.txt").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, (root() / "stderr.txt").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::string path = program_.string();
    char* argv[] = {path.data(), nullptr};
    int failed = posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        // After a failed spawn the pid's content is unspecified; -1 marks that there is nothing to
        // wait for or kill.
        pid_ = -1;
        throw std::runtime_error("cannot start " + path);
    }
}

std::optional<int> ProgramCopy::exit_code() {
    // A remembered code is returned without another waitpid, because a reaped pid may by then
    // belong to another process.
    if (exit_code_ || pid_ <= 0) return exit_code_;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) != pid_) return std::nullopt;
    // An exit with 3 gives 3; an end by SIGKILL, signal 9, gives 128 + 9 = 137.
    exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return exit_code_;
}

std::optional<int> ProgramCopy::wait_exit(std::chrono::milliseconds limit) {
    eventually([&] { return exit_code().has_value(); }, limit);
    return exit_code();
}

bool ProgramCopy::wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    bool held = false;
    eventually(
        [&] {
            // Asked before the condition: if the program ends in between, this round counts it as
            // running and the next one looks again, so output written just before the exit is not
            // missed.
            bool ended = exit_code().has_value();
            held = done();
            return held || ended;
        },
        limit);
    return held;
}

std::optional<int> ProgramCopy::finish(std::chrono::milliseconds limit) {
    if (pid_ <= 0) return std::nullopt;
    if (auto code = wait_exit(limit)) return code;
    kill_process_tree(static_cast<std::uint32_t>(pid_));
    wait_for_exit(pid_);
    // A later finish, such as the destructor's, finds this 137 and kills nothing.
    exit_code_ = 128 + SIGKILL;  // reaped: never waited for again
    return std::nullopt;
}

std::string ProgramCopy::out() const { return read_file(root() / "stdout.txt"); }
std::string ProgramCopy::err() const { return read_file(root() / "stderr.txt"); }

}  // namespace qv::test
