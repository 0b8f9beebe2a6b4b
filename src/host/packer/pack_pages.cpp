// Build step: turns every file under the page folder into one C++ source
// holding the bytes, so the program serves its pages without reading the
// source tree at run time.
//   pack_pages <page folder> <output .cpp>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string read_bytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A string literal split into lines; octal escapes never swallow the next character.
void write_literal(std::ostream& out, const std::string& bytes) {
    constexpr std::size_t kLine = 96;
    out << "\"";
    std::size_t column = 0;
    for (unsigned char c : bytes) {
        if (column >= kLine) {
            out << "\"\n        \"";
            column = 0;
        }
        if (c == '"' || c == '\\') {
            out << '\\' << c;
            column += 2;
        } else if (c >= 0x20 && c < 0x7F && c != '?') {
            out << c;
            ++column;
        } else {
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\%03o", c);
            out << escape;
            column += 4;
        }
    }
    out << "\"";
}

std::vector<fs::path> page_files(const fs::path& root) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file()) files.push_back(fs::relative(entry.path(), root));
    std::sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) {
        return a.generic_string() < b.generic_string();
    });
    return files;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: pack_pages <page folder> <output .cpp>\n";
        return 2;
    }
    const fs::path root = argv[1];
    std::ostringstream out;
    out << "// Generated at build time from the page folder; do not edit.\n"
           "#include \"host/packed_pages.h\"\n\n"
           "namespace qv {\n\n"
           "std::span<const PackedFile> packed_files() {\n"
           "    // Sorted by path.\n"
           "    static constexpr PackedFile kFiles[] = {\n";
    for (const auto& file : page_files(root)) {
        std::string bytes = read_bytes(root / file);
        out << "        {";
        write_literal(out, file.generic_string());
        out << ", std::string_view(";
        write_literal(out, bytes);
        out << ", " << bytes.size() << ")},\n";
    }
    out << "    };\n"
           "    return kFiles;\n"
           "}\n\n"
           "}  // namespace qv\n";

    // Rewrite only on change, so an unchanged page set does not recompile.
    const fs::path target = argv[2];
    if (fs::exists(target) && read_bytes(target) == out.str()) return 0;
    std::ofstream(target, std::ios::binary) << out.str();
    return 0;
}
