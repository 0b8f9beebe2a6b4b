#include "shell/dispatcher.h"

namespace qv {

void add_library_commands(CommandTable& table) {
    for (const char* name : {"db_init", "db_save_script", "db_load_script", "db_list_scripts", "db_delete_script",
                             "db_rename_script", "get_script_config", "list_browser_dirs", "delete_browser_dir"})
        table[name] = pending_command();
}

}  // namespace qv
