#pragma once
// Tells the user why the program could not start, when there is a display.
#include <string>

namespace qv {

// Shows an error dialog with the message and its cause and waits until the
// user closes it. Without a display it shows nothing and returns at once.
void show_start_failure(const std::string& message, const std::string& cause, int argc, char** argv);

}  // namespace qv
