/*
 * Enters the script commands and the profile folder commands into one table.
 */
#include "library/profile_dirs.h"
#include "library/script_commands.h"
#include "shell/dispatcher.h"

namespace qv {

void add_library_commands(CommandTable& table) {
    add_script_commands(table);
    add_profile_dir_commands(table);
}

}  // namespace qv
