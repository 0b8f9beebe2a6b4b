#pragma once
// The browser profile folders in `browser_data_root`: listed with their sizes, removed by name.
#include <string>

#include "shell/command.h"

namespace qv {

// A compact JSON array of DirEntry {in_use, modified, name, path, size}, the
// most recently modified first; "[]" when the base folder does not exist.
// `in_use`: a running browser holds the folder.
CommandResult list_browser_dirs();

// Removes the real folder `name` inside the base folder with everything below
// it; refuses one that a running browser holds.
CommandResult delete_browser_dir(const std::string& name);

void add_profile_dir_commands(CommandTable& table);

}  // namespace qv
