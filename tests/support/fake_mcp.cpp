#include "support/fake_mcp.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <thread>

namespace qv::test {

namespace {
std::optional<std::string> current_env(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}
}  // namespace

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qv-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

ScopedEnv::ScopedEnv(const char* name, std::optional<std::string> value) : name_(name), old_(current_env(name)) {
    if (value)
        ::setenv(name, value->c_str(), 1);
    else
        ::unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
    if (old_)
        ::setenv(name_.c_str(), old_->c_str(), 1);
    else
        ::unsetenv(name_.c_str());
}

namespace {
std::filesystem::path write_fake_npx(const std::filesystem::path& dir) {
    auto bin = dir / "bin";
    std::filesystem::create_directories(bin);
    auto npx = bin / "npx";
    std::ofstream(npx) << "#!/bin/sh\nexec '" << QV_TEST_TOOLS_DIR << "/fake_mcp_server' \"$@\"\n";
    std::filesystem::permissions(npx, std::filesystem::perms::owner_all);
    return bin;
}

std::string path_with_first(const std::filesystem::path& bin) {
    auto old = current_env("PATH");
    return bin.string() + (old ? ":" + *old : "");
}
}  // namespace

FakeMcp::FakeMcp(const nlohmann::json& rules)
    : local_(dir_.path() / "local"),
      log_(dir_.path() / "events.jsonl"),
      path_("PATH", path_with_first(write_fake_npx(dir_.path()))),
      local_app_data_("LOCALAPPDATA", local_.string()),
      log_env_("FAKE_MCP_LOG", log_.string()) {
    set_rules(rules);
}

void FakeMcp::set_rules(const nlohmann::json& rules) {
    rules_.reset();
    rules_.emplace("FAKE_MCP_RULES", rules.dump());
}

std::vector<nlohmann::json> FakeMcp::events(const std::string& kind) const {
    std::vector<nlohmann::json> found;
    std::ifstream in(log_);
    for (std::string line; std::getline(in, line);) {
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

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (condition()) return true;
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace qv::test
