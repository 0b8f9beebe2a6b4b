#pragma once
#include <filesystem>
#include <string>

#include "shell/result.h"

namespace qv {

// A name of one entry directly inside its folder: not empty, "." or "..", and
// without "/" or NUL. ("\" is a plain character here.)
bool is_plain_entry_name(const std::string& name);

// Removes the folder `name` directly inside `parent` with everything below it.
// Links are never followed: a link inside is removed as a link, and a `name`
// that is a link (or turns into one meanwhile) is an error, not a removal of
// its target. A name that is no plain entry name is an error (EINVAL). Stops at the first failure with the system's text; what was
// removed before stays removed.
Status remove_folder_tree(const std::filesystem::path& parent, const std::string& name);

}  // namespace qv
