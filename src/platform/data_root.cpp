/*
 * Picks the base folder from the first environment variable that applies and appends the program's
 * folder name.
 */
#include "platform/data_root.h"

#include <cstdlib>

namespace qv {

std::filesystem::path browser_data_root() {
    std::filesystem::path base;
    if (const char* local = std::getenv("LOCALAPPDATA")) {
        base = local;
    } else if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
        base = xdg;
    } else if (const char* home = std::getenv("HOME")) {
        base = std::filesystem::path(home) / ".local" / "share";
    }
    // With no usable base the result is a relative path, so it depends on the current folder.
    return base.empty() ? std::filesystem::path("Quorvatellix") : base / "Quorvatellix";
}

}  // namespace qv
