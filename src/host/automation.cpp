/*
 * Works through two signals in turn: the context announces a session, and that session then asks
 * for a web view. The same raw `app` pointer serves both handlers, so the app must outlive them.
 */
#include "host/automation.h"

#include "host/app_identity.h"
#include "host/host_app.h"

namespace qv {

namespace {

WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer app) {
    // The main view is handed out once; the program opens no other windows for a session.
    static bool handed = false;
    AppWindow* main = static_cast<HostApp*>(app)->window(kMainWindowLabel);
    // `handed` is static, so a later session gets no view either. A request made before the main
    // window exists leaves it unset, and the next one can still succeed.
    if (handed || !main) return nullptr;
    handed = true;
    return main->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer app) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, app::kName);
    webkit_application_info_set_version(info, app::kVersionMajor, app::kVersionMinor, app::kVersionMicro);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), app);
}

}  // namespace

void hand_main_view_to_automation(WebKitWebContext* context, HostApp& app) {
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), &app);
}

}  // namespace qv
