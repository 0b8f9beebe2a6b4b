/*
 * Runs the open_url command against a fake xdg-open script and checks three things: the arguments
 * the script received, the answer, and the line printed on standard output. Each test writes the
 * script it needs into a folder that comes first on PATH, and the script leaves its traces in
 * files of the same temporary folder. The cases cover odd URLs, failing handlers, a missing
 * handler, option-like texts and a handler that leaves a process behind.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <sstream>

#include "support/command_fixture.h"
#include "support/file_text.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// Runs open_url with a fake `xdg-open` (a shell script) first on PATH.
struct OpenUrl : test::CommandFixture {
    test::TempFolder folder;
    // The declaration order matters: bin, log and the PATH value are built from members declared
    // above them.
    fs::path bin = folder / "bin";
    fs::path log = folder / "argv.log";
    // The system folders stay on PATH because the fake scripts call programs such as sleep.
    test::ScopedEnv path{"PATH", bin.string() + ":/usr/bin:/bin"};

    void SetUp() override { fs::create_directories(bin); }

    void fake_opener(const std::string& body) {
        test::write_file(bin / "xdg-open", "#!/bin/sh\n" + body + "\n", fs::perms::owner_all);
    }

    // The answer and what the command printed.
    std::pair<CommandResult, std::string> open(const std::string& url) {
        testing::internal::CaptureStdout();
        auto result = call("open_url", {{"url", url}});
        return {result, testing::internal::GetCapturedStdout()};
    }

    std::vector<std::string> logged_arguments() {
        // Arguments are split at NUL bytes, so one with a line break stays whole, and a lone NUL
        // yields one empty argument, not none.
        std::istringstream text(test::read_file(log));
        std::vector<std::string> arguments;
        for (std::string argument; std::getline(text, argument, '\0');) arguments.push_back(argument);
        return arguments;
    }
};

TEST_F(OpenUrl, TheUrlArrivesAsExactlyOneArgumentThatNoShellReads) {
    // Logs the arguments one by one, so a URL split at spaces would give several entries. The
    // redirection truncates the log, which leaves only the latest run in it.
    fake_opener("for a in \"$@\"; do printf '%s\\0' \"$a\"; done > '" + log.string() + "'");
    // Would be created if a shell carried out one of the touch commands inside the second URL.
    const fs::path marker = folder / "ran";
    const std::string urls[] = {
        "https://example.com/search?q=a&b=c|d;e",
        "http://127.0.0.1/$(touch " + marker.string() + ")`touch " + marker.string() + "`; touch " + marker.string(),
        " spaces and 'quotes' \"double\" * ? ~ > out < in \n line",
        "",
        "中文://路径?参数=值",
    };
    for (const std::string& url : urls) {
        SCOPED_TRACE(url);
        auto [result, printed] = open(url);
        ASSERT_TRUE(result.ok()) << result.error();
        EXPECT_EQ(result.value(), "成功打开URL: " + url);
        EXPECT_EQ(printed, "Opening URL: " + url + "\n");
        EXPECT_EQ(logged_arguments(), std::vector<std::string>{url});
    }
    EXPECT_FALSE(fs::exists(marker));
}

TEST_F(OpenUrl, AHandlerThatFailsGivesItsErrorOutputOrExitStatus) {
    struct Case {
        const char* script;
        const char* answer;
    };
    // Error output, when there is some, takes precedence over the exit status. The byte 377
    // (octal) is not valid UTF-8 and comes back as the replacement character, bytes EF BF BD.
    const Case cases[] = {
        {"printf '无法打开 %s\\n' \"$1\" >&2; exit 4", "命令失败: 无法打开 x:y\n"},
        {"exit 3", "命令失败: exit status: 3"},
        {"kill -TERM $$", "命令失败: signal: 15"},
        {"printf 'bad \\377 byte' >&2; exit 1", "命令失败: bad \xEF\xBF\xBD byte"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        fake_opener(c.script);
        auto [result, printed] = open("x:y");
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), c.answer);
        EXPECT_EQ(printed, "Opening URL: x:y\n");
    }
}

TEST_F(OpenUrl, NoHandlerOnThePathCannotStart) {
    // Leaves only the empty bin folder on PATH, so that an xdg-open installed on the machine is
    // not found.
    setenv("PATH", bin.c_str(), 1);
    auto [result, printed] = open("https://example.com/");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "Error opening URL: No such file or directory");
    EXPECT_EQ(printed, "Opening URL: https://example.com/\n");
}

TEST_F(OpenUrl, ATextThatTheOpenerWouldTakeForAnOptionIsNotHandedOn) {
    fake_opener("printf ran > '" + log.string() + "'");
    for (const std::string url : {"--help", "--manual", "-x"}) {
        SCOPED_TRACE(url);
        auto [result, printed] = open(url);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), "Error opening URL: not a URL: " + url);
        EXPECT_EQ(printed, "Opening URL: " + url + "\n");
        // The opener would write the log as soon as it ran, so a missing log shows it was not
        // started.
        EXPECT_FALSE(fs::exists(log));
    }
}

TEST_F(OpenUrl, AProgramLeftRunningByTheHandlerDoesNotHoldTheAnswer) {
    // Like a browser the handler starts: it inherits the error output and outlives the handler.
    const fs::path pid_file = folder / "browser.pid";
    // The sleep keeps the error output open for 120 seconds, so reading that output to its end
    // would delay the answer as long.
    fake_opener("sleep 120 & echo $! > '" + pid_file.string() + "'; echo started >&2; exit 0");
    auto [result, printed] = open("https://example.com/");
    EXPECT_TRUE(result.ok()) << result.error();
    pid_t browser = std::atoi(test::read_file(pid_file).c_str());
    // An empty pid file gives 0, and kill with pid 0 would signal the test's own process group.
    if (browser > 0) kill(browser, SIGKILL);
}

}  // namespace
}  // namespace qv
