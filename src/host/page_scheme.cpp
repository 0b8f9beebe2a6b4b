#include "host/page_scheme.h"

#include <string>

#include "host/app_identity.h"
#include "host/packed_pages.h"

namespace qv {

namespace {

std::string content_type_of(std::string_view mime) {
    bool text = mime.starts_with("text/") || mime == "application/json" || mime == "image/svg+xml";
    return text ? std::string(mime) + "; charset=utf-8" : std::string(mime);
}

// Our pages frame only our pages (and frames of their own making, which have
// no address of their own), and hold no <object> or <embed>, which would
// frame any page: a page of another origin inside one could send the whole
// window to a page of ours, which would then have the bridge.
SoupMessageHeaders* page_headers() {
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Security-Policy", "frame-src 'self'; object-src 'none'");
    return headers;
}

void serve_packed_page(WebKitURISchemeRequest* request, gpointer) {
    auto path = packed_path_of(webkit_uri_scheme_request_get_path(request));
    auto page = path ? find_packed_page(*path) : std::nullopt;
    if (!page) {
        GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no page at %s",
                                    webkit_uri_scheme_request_get_uri(request));
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    GInputStream* stream = g_memory_input_stream_new_from_data(page->bytes.data(), page->bytes.size(), nullptr);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, page->bytes.size());
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    webkit_uri_scheme_response_set_content_type(response, content_type_of(page->mime).c_str());
    webkit_uri_scheme_response_set_http_headers(response, page_headers());
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

}  // namespace

void register_page_scheme(WebKitWebContext* context) {
    webkit_web_context_register_uri_scheme(context, app::kPageScheme, serve_packed_page, nullptr, nullptr);
    // Secure, so the pages get what only secure pages may use (the clipboard).
    // Not local: pages and their frames would stop being one origin.
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, app::kPageScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, app::kPageScheme);
}

}  // namespace qv
