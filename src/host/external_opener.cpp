/*
 * Starts the opener as a child process and returns without waiting for it; a failed start is
 * printed, not reported to the caller.
 */
#include "host/external_opener.h"

#include <glib.h>

#include <iostream>

namespace qv {

void open_externally(const std::string& url) {
    char program[] = "xdg-open";
    // The argument vector takes writable `char*`, hence a copy of the constant URL.
    std::string argument = url;
    char* argv[] = {program, argument.data(), nullptr};
    GError* error = nullptr;
    // Without DO_NOT_REAP_CHILD GLib reaps the opener itself.
    if (!g_spawn_async(nullptr, argv, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, &error)) {
        std::cout << "Error opening URL: " << error->message << "\n" << std::flush;
        g_error_free(error);
    }
}

}  // namespace qv
