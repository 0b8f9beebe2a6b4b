/*
 * Turns a request path into a key of the packed table and finds the bytes and MIME type under it.
 * `packed_path_of` comes first: `find_packed_page` compares keys exactly, so it needs a decoded
 * path without a leading slash.
 */
#include "host/packed_pages.h"

#include <algorithm>
#include <array>
#include <utility>

namespace qv {

std::optional<PackedPage> find_packed_page(std::string_view path) {
    auto files = packed_files();
    // The binary search relies on the table being sorted by path. It yields the first path not
    // less than the key, which may be a different one, hence the comparison after it.
    auto found = std::lower_bound(files.begin(), files.end(), path,
                                  [](const PackedFile& file, std::string_view key) { return file.path < key; });
    if (found == files.end() || found->path != path) return std::nullopt;
    return PackedPage{found->bytes, mime_type_of(path)};
}

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::string> percent_decoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Both digits must be present: a text of just `%4` gives 2 >= 2 and fails, while `%41`
        // passes and becomes 4 * 16 + 1 = 65, `A`.
        if (i + 2 >= text.size()) return std::nullopt;
        int high = hex_value(text[i + 1]), low = hex_value(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

}  // namespace

std::optional<std::string> packed_path_of(std::string_view request_path) {
    auto path = percent_decoded(request_path);
    // Looked for after decoding, so an escaped `%00` is caught as well.
    if (!path || path->find('\0') != std::string::npos) return std::nullopt;
    std::string_view relative = *path;
    while (!relative.empty() && relative.front() == '/') relative.remove_prefix(1);
    std::string result(relative);
    // `agent/` becomes `agent/index.html`, while `agent` without the slash stays as it is.
    if (result.empty() || result.back() == '/') result += "index.html";
    return result;
}

std::string_view mime_type_of(std::string_view path) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 16> kTypes{{
        {".html", "text/html"},
        {".htm", "text/html"},
        {".css", "text/css"},
        {".js", "text/javascript"},
        {".mjs", "text/javascript"},
        {".json", "application/json"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},
        {".ico", "image/x-icon"},
        {".webp", "image/webp"},
        {".woff2", "font/woff2"},
        {".txt", "text/plain"},
        {".wasm", "application/wasm"},
    }};
    auto dot = path.rfind('.');
    auto slash = path.rfind('/');
    // A dot counts only in the last segment: `a.b/c` has no extension and gets the fallback type.
    if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
        std::string extension;
        for (char c : path.substr(dot)) extension += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        for (const auto& [suffix, mime] : kTypes)
            if (suffix == extension) return mime;
    }
    return "application/octet-stream";
}

}  // namespace qv
