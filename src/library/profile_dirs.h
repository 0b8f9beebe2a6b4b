#pragma once
// The browser profile folders in `browser_data_root`: listed with their sizes, removed by name.
#include <string>

#include "shell/command.h"

namespace qv {

// A compact JSON array of DirEntry {modified, name, path, size}, the most
// recently modified first; "[]" when the base folder does not exist.
CommandResult list_browser_dirs();

// Removes the real folder `name` inside the base folder with everything below it.
CommandResult delete_browser_dir(const std::string& name);

void add_profile_dir_commands(CommandTable& table);

}  // namespace qv
