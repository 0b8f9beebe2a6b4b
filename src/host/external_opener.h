#pragma once
#include <string>

namespace qv {

// Hands the URL to the system's default program for it: `xdg-open` started
// directly with the URL as its one argument, no shell in between.
void open_externally(const std::string& url);

}  // namespace qv
