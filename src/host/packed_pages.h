#pragma once
// The pages compiled into the program, addressed by their path under the
// application root ("index.html", "agent/app.js").
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qv {

struct PackedFile {
    std::string_view path;  // '/'-separated, no leading slash
    std::string_view bytes;
};

// Every packed file, sorted by path; generated at build time.
std::span<const PackedFile> packed_files();

struct PackedPage {
    std::string_view bytes;
    std::string_view mime;
};

std::optional<PackedPage> find_packed_page(std::string_view path);

// The packed path a request names: percent-decoded, without the leading
// slash, a folder standing for its index.html. Nothing for malformed escapes.
std::optional<std::string> packed_path_of(std::string_view request_path);

// By file extension; module scripts load only as text/javascript.
std::string_view mime_type_of(std::string_view path);

}  // namespace qv
