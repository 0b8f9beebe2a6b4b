#pragma once
#include <filesystem>

namespace qv {

// The folder of all browser profiles: `Quorvatellix` under $LOCALAPPDATA when
// set (even empty), else under $XDG_DATA_HOME, else under ~/.local/share.
// Read from the environment at every call; creates nothing.
std::filesystem::path browser_data_root();

}  // namespace qv
