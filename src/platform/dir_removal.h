#pragma once
#include <filesystem>
#include <string>

#include "shell/result.h"

namespace qv {

// Removes the folder `name` directly inside `parent` with everything below it.
// Links are never followed: a link inside is removed as a link, and a `name`
// that is a link (or turns into one meanwhile) is an error, not a removal of
// its target. Stops at the first failure with the system's text; what was
// removed before stays removed.
Status remove_folder_tree(const std::filesystem::path& parent, const std::string& name);

}  // namespace qv
