#pragma once
// The commands that keep named scripts with their browser settings in table `scripts`.
#include <filesystem>
#include <functional>
#include <string>

#include "library/script_formats.h"
#include "shell/app_state.h"
#include "shell/command.h"

namespace qv {

// Fills an empty connection slot: opens the database at `locate()` and brings its schema up to date.
CommandResult db_init(AppState& state, const std::function<std::filesystem::path()>& locate);
CommandResult db_save_script(AppState& state, const std::string& name, const ScriptRecord& script);
CommandResult db_load_script(AppState& state, const std::string& name);
CommandResult db_list_scripts(AppState& state);
CommandResult db_delete_script(AppState& state, const std::string& name);
CommandResult db_rename_script(AppState& state, const std::string& old_name, const std::string& new_name);
CommandResult get_script_config(AppState& state, const std::string& name);

void add_script_commands(CommandTable& table);

}  // namespace qv
