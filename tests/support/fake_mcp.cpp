/*
 * Sets up a temporary folder and environment variables that lead the program to the fake server,
 * then reads back what the servers logged. The log holds one JSON event per line, and the queries
 * all filter it by kind through events, reading the file afresh each time.
 */
#include "support/fake_mcp.h"

#include <cstdlib>
#include <sstream>

#include "support/file_text.h"

namespace qv::test {

namespace {
std::filesystem::path write_fake_npx(const std::filesystem::path& dir) {
    auto bin = dir / "bin";
    // With exec the server replaces the shell and keeps its pid, so the process the program
    // started is the server itself.
    write_file(bin / "npx", std::string("#!/bin/sh\nexec '") + QV_TEST_TOOLS_DIR + "/fake_mcp_server' \"$@\"\n",
               std::filesystem::perms::owner_all);
    return bin;
}

std::string path_with_first(const std::filesystem::path& bin) {
    const char* old = std::getenv("PATH");
    // Without an old PATH no colon is added, since an empty entry would mean the current folder.
    return bin.string() + (old ? std::string(":") + old : "");
}
}  // namespace

FakeMcp::FakeMcp(const nlohmann::json& rules)
    : local_(dir_ / "local"),
      log_(dir_ / "events.jsonl"),
      rules_(dir_ / "rules.json"),
      path_("PATH", path_with_first(write_fake_npx(dir_.path()))),
      local_app_data_("LOCALAPPDATA", local_.string()),
      log_env_("FAKE_MCP_LOG", log_.string()),
      rules_env_("FAKE_MCP_RULES", rules_.string()) {
    set_rules(rules);
}

void FakeMcp::set_rules(const nlohmann::json& rules) { write_file(rules_, rules.dump()); }

std::vector<nlohmann::json> FakeMcp::events(const std::string& kind) const {
    std::vector<nlohmann::json> found;
    std::istringstream lines(read_file(log_));
    for (std::string line; std::getline(lines, line);) {
        // Parsing without exceptions lets a line that is not valid JSON, such as one still being
        // written, be skipped instead of ending the test.
        auto event = nlohmann::json::parse(line, nullptr, false);
        if (event.is_object() && event.value("event", "") == kind) found.push_back(event);
    }
    return found;
}

std::vector<std::string> FakeMcp::received(pid_t pid) const {
    std::vector<std::string> lines;
    for (const auto& event : events("received"))
        if (pid == 0 || event["pid"] == pid) lines.push_back(event["line"]);
    return lines;
}

std::vector<pid_t> FakeMcp::process_ids() const {
    std::vector<pid_t> pids;
    for (const auto& event : events("start")) pids.push_back(event["pid"]);
    for (const auto& event : events("tree"))
        for (const auto& pid : event["pids"]) pids.push_back(pid);
    return pids;
}

}  // namespace qv::test
