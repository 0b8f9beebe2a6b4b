/*
 * Locates the running executable through /proc and converts raw bytes to printable text. Both
 * UTF-8 functions alternate two helpers: ascii_run_end jumps over plain text, and
 * utf8_sequence_length judges the one sequence where it stopped. lossy_utf8 repairs bad bytes and
 * is_valid_utf8 stops at the first one. debug_quoted works byte by byte and checks no encoding.
 */
#include "platform/paths.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace qv {

std::filesystem::path executable_path() {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : path;
}

std::filesystem::path executable_dir() { return executable_path().parent_path(); }

namespace {
// The end of the run of ASCII bytes that starts at `at`, eight bytes a step:
// texts are mostly ASCII, and large answers pass through here.
std::size_t ascii_run_end(std::string_view s, std::size_t at) {
    // A byte outside ASCII has its top bit set, so one AND tests eight bytes at once, whatever the
    // byte order.
    constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
    for (std::uint64_t word; at + 8 <= s.size(); at += 8) {
        // memcpy because the text may start at an address that is not aligned for a 64-bit read.
        std::memcpy(&word, s.data() + at, 8);
        // The byte loop below finds the exact place inside this word, and also covers a tail
        // shorter than eight bytes.
        if (word & kHighBits) break;
    }
    while (at < s.size() && static_cast<unsigned char>(s[at]) < 0x80) ++at;
    return at;
}

// Length of the valid UTF-8 sequence at `at`, or 0 when it is not one.
std::size_t utf8_sequence_length(std::string_view s, std::size_t at) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    unsigned char lead = byte(at);
    std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    // Rejects stray continuation bytes and a sequence cut off by the end of the text, before any
    // byte past it is read.
    if (length == 0 || at + length > s.size()) return 0;
    for (std::size_t i = 1; i < length; ++i)
        if ((byte(at + i) >> 6) != 0x2) return 0;
    // 0xC0 and 0xC1 could only encode values below 0x80, which must take one byte.
    if (length == 2 && lead < 0xC2) return 0;
    if (length == 3) {
        // E2 82 AC gives 0x2000 | 0x80 | 0x2C = 0x20AC and passes. E0 80 AF gives 0x2F, an
        // overlong form, and is refused, as are surrogates.
        unsigned code = ((lead & 0x0F) << 12) | ((byte(at + 1) & 0x3F) << 6) | (byte(at + 2) & 0x3F);
        if (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    }
    if (length == 4) {
        unsigned code = ((lead & 0x07) << 18) | ((byte(at + 1) & 0x3F) << 12) | ((byte(at + 2) & 0x3F) << 6) |
                        (byte(at + 3) & 0x3F);
        // F4 90 80 80 gives 0x110000, just past the last code point, and is refused.
        if (code < 0x10000 || code > 0x10FFFF) return 0;
    }
    return length;
}
}  // namespace

std::string lossy_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        if (std::size_t end = ascii_run_end(bytes, i); end > i) {
            out.append(bytes.substr(i, end - i));
            i = end;
            continue;
        }
        std::size_t length = utf8_sequence_length(bytes, i);
        if (length == 0) {
            // U+FFFD replaces a single byte, so decoding resumes at the very next one: E2 82 41
            // becomes two replacements and then "A".
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(bytes.substr(i, length));
            i += length;
        }
    }
    return out;
}

bool is_valid_utf8(std::string_view bytes) {
    for (std::size_t i = ascii_run_end(bytes, 0); i < bytes.size(); i = ascii_run_end(bytes, i)) {
        std::size_t length = utf8_sequence_length(bytes, i);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

std::string path_text(const std::filesystem::path& path) { return lossy_utf8(path.native()); }

std::string debug_quoted(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
                    char escape[12];
                    std::snprintf(escape, sizeof escape, "\\u{%x}", static_cast<unsigned char>(c));
                    out += escape;
                } else {
                    out += c;
                }
        }
    }
    return out + "\"";
}

}  // namespace qv
