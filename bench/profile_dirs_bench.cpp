// list_browser_dirs over a profile tree of 100,000 files against `du -sb` on the same tree.
#include <fcntl.h>
#include <unistd.h>

#include "bench_support.h"
#include "library/profile_dirs.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"

namespace {

constexpr int kProfiles = 10;
// Each folder is a cacheN/entryN pair under its profile. The cache name takes f % 10, so entry37
// lands in cache7 and every cache folder holds ten entries.
constexpr int kFoldersPerProfile = 100;  // each two levels deep
constexpr int kFilesPerFolder = 100;
constexpr int kRuns = 7;

// Throws on a failed open or short write, so a tree that could not be fully written is never
// measured.
void write_tree(const std::filesystem::path& base) {
    const std::string bytes(4096, 'x');
    for (int p = 0; p < kProfiles; ++p) {
        for (int f = 0; f < kFoldersPerProfile; ++f) {
            auto folder = base / ("User_Data_" + std::to_string(p)) / ("cache" + std::to_string(f % 10)) /
                          ("entry" + std::to_string(f));
            std::filesystem::create_directories(folder);
            for (int n = 0; n < kFilesPerFolder; ++n) {
                auto file = folder / ("f" + std::to_string(n));
                int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
                if (fd < 0) throw std::runtime_error("cannot write " + file.string());
                // Sizes run from 0 to 4095 bytes and repeat from run to run: p=0, f=0, n=1 gives
                // 1299709 % 4096 = 1277. The largest sum, about 139 million, still fits an int. A
                // length of 0, as for the very first file, leaves an empty file.
                std::size_t length = static_cast<std::size_t>((p * 7919 + f * 104729 + n * 1299709) % 4096);
                if (write(fd, bytes.data(), length) != static_cast<ssize_t>(length)) throw std::runtime_error("short");
                close(fd);
            }
        }
    }
}

}  // namespace

int main() {
    using namespace qv;
    test::TempFolder scratch;
    // Set before the first listing, which must find the scratch tree and not a real profile
    // folder. Declared after scratch, it is destroyed before it.
    test::ScopedEnv local_app_data("LOCALAPPDATA", scratch.path().string());
    const auto base = scratch / "Quorvatellix";
    double written = bench::median_ms(1, [&] { write_tree(base); });

    std::size_t answer_bytes = 0;
    // An error is thrown, so a call that failed early cannot pass as a fast run.
    auto list_once = [&] {
        auto result = list_browser_dirs();
        if (!result) throw std::runtime_error(result.error());
        answer_bytes = result.value().size();
    };
    // An untimed call first, so that first-use costs stay out of the timed runs.
    list_once();
    double ours = bench::median_ms(kRuns, list_once);
    double du = bench::median_ms(kRuns, [&] { bench::run_shell("du -sb " + bench::quoted(base) + " > /dev/null"); });

    bench::figure("list_browser_dirs over %d profiles, %d files (tree written in %.0f ms), median of %d runs\n",
                  kProfiles, kProfiles * kFoldersPerProfile * kFilesPerFolder, written, kRuns);
    bench::figure("answer %zu bytes\n", answer_bytes);
    bench::report("list_browser_dirs", ours, "du -sb (process included)", du);
    return 0;
}
