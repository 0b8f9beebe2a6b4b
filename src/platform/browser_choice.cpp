/*
 * Probes the machine for usable browsers and turns the findings into server arguments.
 * detect_browser_facts does the looking, through fixed paths, PATH and the environment, while
 * browser_arguments reads nothing but the facts it is given. The Chromium search is the fallback:
 * it runs only if Chrome is absent and the user named no executable.
 */
#include "platform/browser_choice.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string_view>

namespace qv {

namespace {
constexpr const char* kChromePath = "/opt/google/chrome/chrome";

bool is_executable(const std::filesystem::path& path) {
    // A folder can pass the X_OK test too, hence the regular-file check. The error_code form turns
    // a missing path into false instead of an exception.
    std::error_code error;
    return std::filesystem::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
}

std::optional<std::string> on_path(std::string_view name) {
    const char* path = std::getenv("PATH");
    std::string_view rest = path ? path : "";
    while (!rest.empty()) {
        auto colon = rest.find(':');
        std::string_view folder = rest.substr(0, colon);
        // Empty PATH parts are skipped: "/usr/bin::/bin" tries /usr/bin and /bin, never the
        // current folder.
        if (!folder.empty()) {
            auto candidate = std::filesystem::path(folder) / name;
            if (is_executable(candidate)) return candidate.string();
        }
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return std::nullopt;
}

std::optional<std::string> find_chromium() {
    if (is_executable("/usr/bin/chromium")) return "/usr/bin/chromium";
    for (const char* name : {"chromium", "chromium-browser", "google-chrome", "google-chrome-stable"})
        if (auto found = on_path(name)) return found;
    return std::nullopt;
}
}  // namespace

BrowserFacts detect_browser_facts() {
    BrowserFacts facts;
    facts.chrome_installed = is_executable(kChromePath);
    // Being set is enough; an empty value counts as a choice too.
    facts.executable_path_chosen = std::getenv("PLAYWRIGHT_MCP_EXECUTABLE_PATH") != nullptr;
    if (!facts.chrome_installed && !facts.executable_path_chosen) facts.chromium = find_chromium();
    facts.running_as_root = ::geteuid() == 0;
    return facts;
}

std::vector<std::string> browser_arguments(const BrowserFacts& facts) {
    std::vector<std::string> args;
    if (!facts.chrome_installed && !facts.executable_path_chosen && facts.chromium)
        args.insert(args.end(), {"--executable-path", *facts.chromium});
    if (facts.running_as_root) args.push_back("--no-sandbox");
    return args;
}

}  // namespace qv
