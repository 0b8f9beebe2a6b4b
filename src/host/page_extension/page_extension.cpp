// Loaded into every web process of the program. Our own pages get one global
// function that they call after dropping a lot of data: an idle page never
// makes the engine collect, so memory freed by the page would otherwise stay
// with the process until the next burst of allocation.
#include <JavaScriptCore/JavaScript.h>
#include <webkit2/webkit-web-extension.h>

#include <algorithm>
#include <string_view>

#include "host/app_identity.h"

namespace {

constexpr const char* kCollectFunction = "__HOST_COLLECT_GARBAGE__";

bool is_packed_page(const char* uri) { return uri && std::string_view(uri).starts_with(qv::app::kPageRoot); }

// The optional argument is how many separate object graphs (a card each, for
// example) the page dropped. Each is reported to the engine as abandoned,
// which brings its next full collection forward without blocking the page:
// a graph stands for a tenth of the heap there, and the engine waits longer
// the less it expects to free, so a single report after a large drop can
// leave the memory held for a minute or more.
constexpr double kMaxGraphs = 1000;

int dropped_graphs(JSContextRef context, size_t count, const JSValueRef arguments[]) {
    if (count == 0 || !JSValueIsNumber(context, arguments[0])) return 1;
    double graphs = JSValueToNumber(context, arguments[0], nullptr);
    return graphs >= 1 ? static_cast<int>(std::min(graphs, kMaxGraphs)) : 1;
}

JSValueRef collect_soon(JSContextRef context, JSObjectRef, JSObjectRef, size_t count, const JSValueRef arguments[],
                        JSValueRef*) {
    for (int graphs = dropped_graphs(context, count, arguments); graphs > 0; --graphs) JSGarbageCollect(context);
    return JSValueMakeUndefined(context);
}

void define_collect_function(JSGlobalContextRef context) {
    JSStringRef name = JSStringCreateWithUTF8CString(kCollectFunction);
    JSObjectRef function = JSObjectMakeFunctionWithCallback(context, name, collect_soon);
    JSObjectSetProperty(context, JSContextGetGlobalObject(context), name, function,
                        kJSPropertyAttributeReadOnly | kJSPropertyAttributeDontEnum | kJSPropertyAttributeDontDelete,
                        nullptr);
    JSStringRelease(name);
}

void on_window_object_cleared(WebKitScriptWorld*, WebKitWebPage*, WebKitFrame* frame, gpointer) {
    if (!is_packed_page(webkit_frame_get_uri(frame))) return;
    // The C API's context is the only way to reach JSGarbageCollect.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    JSGlobalContextRef context = webkit_frame_get_javascript_global_context(frame);
    G_GNUC_END_IGNORE_DEPRECATIONS
    if (context) define_collect_function(context);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension*) {
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                     G_CALLBACK(on_window_object_cleared), nullptr);
}
