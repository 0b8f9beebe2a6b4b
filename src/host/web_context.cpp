#include "host/web_context.h"

#include "host/app_identity.h"
#include "host/page_scheme.h"

namespace qv {

namespace {

// The console's web process lets go of what a page dropped (a cleared output
// log of large answers) only under memory pressure: a limit of its own makes
// it release caches and collect early. It is never killed for passing it.
constexpr guint kWebProcessMemoryLimitMiB = 320;
constexpr gdouble kConservativeShare = 0.33;
constexpr gdouble kStrictShare = 0.5;
constexpr gdouble kPollSeconds = 5.0;

WebKitMemoryPressureSettings* web_process_memory_settings() {
    WebKitMemoryPressureSettings* settings = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(settings, kWebProcessMemoryLimitMiB);
    webkit_memory_pressure_settings_set_conservative_threshold(settings, kConservativeShare);
    webkit_memory_pressure_settings_set_strict_threshold(settings, kStrictShare);
    webkit_memory_pressure_settings_set_kill_threshold(settings, 0);
    webkit_memory_pressure_settings_set_poll_interval(settings, kPollSeconds);
    return settings;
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

    WebKitMemoryPressureSettings* memory = web_process_memory_settings();
    auto* context = WEBKIT_WEB_CONTEXT(
        g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", manager, "memory-pressure-settings", memory, nullptr));
    webkit_memory_pressure_settings_free(memory);
    g_object_unref(manager);
    register_page_scheme(context);
    webkit_web_context_set_automation_allowed(context, automation);
    return context;
}

}  // namespace qv
