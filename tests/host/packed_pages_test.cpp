/*
 * Compares the files packed into the program with the dist folder of the source tree, and checks
 * how a page is found among them. packed_path_of turns a request path into the relative form that
 * find_packed_page looks up, and mime_type_of picks the type from that path alone.
 */
#include "host/packed_pages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

namespace qv {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps line ends as stored. A file that can't be opened reads as empty instead of
// failing.
std::string file_bytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(PackedPages, HoldEveryFileUnderDistByteForByte) {
    const fs::path dist = fs::path(QV_SOURCE_DIR) / "dist";
    std::set<std::string> on_disk;
    // Relative paths with forward slashes have the same form as the packed ones, so the two sets
    // can be compared directly.
    for (const auto& entry : fs::recursive_directory_iterator(dist))
        if (entry.is_regular_file()) on_disk.insert(fs::relative(entry.path(), dist).generic_string());

    std::set<std::string> packed;
    for (const auto& file : packed_files()) {
        packed.insert(std::string(file.path));
        EXPECT_EQ(file.bytes, file_bytes(dist / file.path)) << file.path;
    }
    // The loop above sees only packed files, so a file of dist left out of the pack shows up here.
    EXPECT_EQ(packed, on_disk);
    // Checked on packed_files() itself, since the sets above sort whatever they are given.
    EXPECT_TRUE(std::is_sorted(packed_files().begin(), packed_files().end(),
                               [](const PackedFile& a, const PackedFile& b) { return a.path < b.path; }));
}

TEST(PackedPages, AreFoundByTheirPathWithTheirType) {
    struct Case {
        const char* path;
        bool found;
        const char* mime;
    };
    // The lookup takes the path exactly as spelled: a leading slash, another case or a folder's
    // name finds nothing.
    const Case cases[] = {
        {"index.html", true, "text/html"},
        {"agent/index.html", true, "text/html"},
        {"agent_ex/index.html", true, "text/html"},
        {"help.html", true, "text/html"},
        {"/index.html", false, ""},
        {"Index.html", false, ""},
        {"agent", false, ""},
        {"missing.html", false, ""},
        {"", false, ""},
    };
    for (const auto& c : cases) {
        auto page = find_packed_page(c.path);
        ASSERT_EQ(page.has_value(), c.found) << c.path;
        if (c.found) {
            EXPECT_EQ(page->mime, c.mime) << c.path;
            EXPECT_TRUE(page->bytes.starts_with("<!DOCTYPE html>")) << c.path;
        }
    }
}

TEST(PackedPages, RequestPathsNameFiles) {
    struct Case {
        const char* request;
        std::optional<std::string> path;
    };
    // An empty path or a closing slash gets index.html, and leading slashes are dropped. %E4%B8%AD
    // becomes the three bytes of one character. A percent sign without two hex digits, or an
    // encoded zero byte, gives no path.
    const Case cases[] = {
        {"/index.html", "index.html"},
        {"/agent/index.html", "agent/index.html"},
        {"/", "index.html"},
        {"", "index.html"},
        {"/agent/", "agent/index.html"},
        {"//help.html", "help.html"},
        {"/a%20b/%E4%B8%AD.js", "a b/\xE4\xB8\xAD.js"},
        {"/%zz.html", std::nullopt},
        {"/x%2", std::nullopt},
        {"/x%", std::nullopt},
        {"/x%00.html", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(packed_path_of(c.request), c.path) << c.request;
}

TEST(PackedPages, TypesFollowTheExtension) {
    struct Case {
        const char* path;
        const char* mime;
    };
    // Only the last segment's extension counts, in either case, so dir.js/file is typed like
    // noext.
    const Case cases[] = {
        {"a.html", "text/html"},         {"a.HTML", "text/html"},          {"agent/app.js", "text/javascript"},
        {"m.mjs", "text/javascript"},    {"agent/styles.css", "text/css"}, {"d.json", "application/json"},
        {"i.svg", "image/svg+xml"},      {"i.png", "image/png"},           {"i.ico", "image/x-icon"},
        {"f.woff2", "font/woff2"},       {"noext", "application/octet-stream"},
        {"dir.js/file", "application/octet-stream"},
    };
    for (const auto& c : cases) EXPECT_EQ(mime_type_of(c.path), c.mime) << c.path;
}

}  // namespace
}  // namespace qv
