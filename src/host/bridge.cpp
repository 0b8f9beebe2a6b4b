#include "host/bridge.h"

#include <memory>
#include <string>

#include "host/app_identity.h"
#include "host/bridge_script.h"
#include "host/host_app.h"
#include "host/page_call.h"
#include "host/reply_envelope.h"

namespace qv {

namespace {

// What a content manager's handlers serve; owned by the manager.
struct BridgeTarget {
    HostApp& app;
    WebKitWebView* view = nullptr;  // weak: cleared when the view goes

    explicit BridgeTarget(HostApp& a) : app(a) {}
    ~BridgeTarget() {
        if (view) g_object_remove_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&view));
    }
};

constexpr const char* kTargetKey = "qv-bridge-target";

void send_envelope(WebKitScriptMessageReply* reply, const std::string& envelope) {
    webkit_script_message_reply_return_error_message(reply, envelope.c_str());
}

void answer(WebKitScriptMessageReply* reply, const CommandResult& result) { send_envelope(reply, reply_envelope(result)); }

struct PendingAnswer {
    WebKitScriptMessageReply* reply;
    std::string envelope;
};

gboolean deliver_answer(gpointer data) {
    std::unique_ptr<PendingAnswer> pending(static_cast<PendingAnswer*>(data));
    send_envelope(pending->reply, pending->envelope);
    webkit_script_message_reply_unref(pending->reply);
    return G_SOURCE_REMOVE;
}

// Commands may answer on any thread; the answer is packed there, and replies
// always go back through the main loop.
void answer_later(WebKitScriptMessageReply* reply, const CommandResult& result) {
    g_idle_add_full(G_PRIORITY_DEFAULT, deliver_answer, new PendingAnswer{reply, reply_envelope(result)}, nullptr);
}

std::string message_text(JSCValue* message) {
    if (!jsc_value_is_string(message)) return {};
    char* text = jsc_value_to_string(message);
    std::string copy = text ? text : "";
    g_free(text);
    return copy;
}

// WebKit does not say which frame sent a message. The handlers live in the
// bridge's own script world, where only the relay runs, and the relay serves
// documents of the program's origin framed only by such documents; the
// view's address guards the rest: only the program's own pages reach the
// program.
bool refused_unless_packed_page(const BridgeTarget& target, WebKitScriptMessageReply* reply) {
    const char* uri = target.view ? webkit_web_view_get_uri(target.view) : nullptr;
    if (uri && std::string_view(uri).starts_with(app::kPageRoot)) return false;
    answer(reply, failure(kNotOurPageText));
    return true;
}

gboolean on_command_call(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                         gpointer target_data) {
    auto* target = static_cast<BridgeTarget*>(target_data);
    if (refused_unless_packed_page(*target, reply)) return TRUE;
    auto call = parse_page_call(message_text(message));
    if (!call) {
        answer(reply, failure(call.error()));
        return TRUE;
    }
    webkit_script_message_reply_ref(reply);
    target->app.dispatcher().call(call.value().name, call.value().args,
                                  [reply](CommandResult result) { answer_later(reply, result); });
    return TRUE;
}

gboolean on_window_request(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                           gpointer target_data) {
    auto* target = static_cast<BridgeTarget*>(target_data);
    if (refused_unless_packed_page(*target, reply)) return TRUE;
    auto request = parse_window_request(message_text(message));
    if (!request) {
        answer(reply, failure(request.error()));
        return TRUE;
    }
    auto opened = target->app.open_window(request.value().label, request.value().options);
    if (!opened) {
        answer(reply, failure(opened.error()));
        return TRUE;
    }
    opened.value()->created_reply = webkit_script_message_reply_ref(reply);
    return TRUE;
}

void add_handler(WebKitUserContentManager* content, const char* name, GCallback handler, BridgeTarget* target) {
    std::string signal = std::string("script-message-with-reply-received::") + name;
    g_signal_connect(content, signal.c_str(), handler, target);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, name, kBridgeWorld);
}

// Every frame gets the script before its own; the script itself decides
// whether the document is one it serves. `world` null is the page's own.
void add_script(WebKitUserContentManager* content, const std::string& source, const char* world) {
    constexpr auto frames = WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES;
    constexpr auto time = WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START;
    WebKitUserScript* script =
        world ? webkit_user_script_new_for_world(source.c_str(), frames, time, world, nullptr, nullptr)
              : webkit_user_script_new(source.c_str(), frames, time, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
}

}  // namespace

WebKitUserContentManager* create_bridge_content(HostApp& app) {
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    auto* target = new BridgeTarget(app);
    g_object_set_data_full(G_OBJECT(content), kTargetKey, target,
                           [](gpointer data) { delete static_cast<BridgeTarget*>(data); });
    add_handler(content, kInvokeHandler, G_CALLBACK(on_command_call), target);
    add_handler(content, kWindowHandler, G_CALLBACK(on_window_request), target);

    add_script(content, page_bridge_script(app::kPageOrigin), nullptr);
    add_script(content, bridge_relay_script(app::kPageOrigin), kBridgeWorld);
    return content;
}

void attach_bridge(WebKitUserContentManager* content, WebKitWebView* view) {
    auto* target = static_cast<BridgeTarget*>(g_object_get_data(G_OBJECT(content), kTargetKey));
    target->view = view;
    g_object_add_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&target->view));
}

void answer_window_created(WebKitScriptMessageReply* reply) {
    answer(reply, success("created"));
    webkit_script_message_reply_unref(reply);
}

}  // namespace qv
