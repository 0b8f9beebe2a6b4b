#pragma once
#include <filesystem>

namespace qv {

// Whether a running browser holds the profile folder: Chromium keeps a link
// `SingletonLock` in it whose target reads "<host>-<pid>"; the profile is in
// use when that host is this one and that process is alive.
bool profile_in_use(const std::filesystem::path& folder);

}  // namespace qv
