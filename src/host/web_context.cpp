#include "host/web_context.h"

#include <filesystem>

#include "host/app_identity.h"
#include "host/page_scheme.h"
#include "platform/paths.h"

namespace qv {

namespace {
// The web process extension beside the program. Without it the pages work
// the same; they only cannot hint the engine to collect.
void use_web_extensions(WebKitWebContext* context) {
    std::filesystem::path program_dir = executable_dir();
    if (program_dir.empty()) return;
    std::filesystem::path folder = program_dir / QV_WEB_EXTENSIONS_FOLDER;
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) return;
    webkit_web_context_set_web_extensions_directory(context, folder.c_str());
}
}  // namespace

WebKitWebContext* create_web_context(bool automation) {
    // GLib follows $XDG_DATA_HOME and $XDG_CACHE_HOME with their usual fallbacks.
    char* data = g_build_filename(g_get_user_data_dir(), app::kIdentifier, nullptr);
    char* cache = g_build_filename(g_get_user_cache_dir(), app::kIdentifier, nullptr);
    WebKitWebsiteDataManager* manager =
        webkit_website_data_manager_new("base-data-directory", data, "base-cache-directory", cache, nullptr);
    g_free(data);
    g_free(cache);

    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
    register_page_scheme(context);
    use_web_extensions(context);
    webkit_web_context_set_automation_allowed(context, automation);
    return context;
}

}  // namespace qv
