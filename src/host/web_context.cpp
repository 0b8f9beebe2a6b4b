#include "host/web_context.h"

#include "host/app_identity.h"
#include "host/page_scheme.h"

namespace qv {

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
    webkit_web_context_set_automation_allowed(context, automation);
    return context;
}

}  // namespace qv
