#pragma once
// Timing and figures for every benchmark program. Figures go to standard
// error, which stays open while a benchmark mutes the program's log lines on
// standard output.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace qv::bench {

using Clock = std::chrono::steady_clock;

inline double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

// The value below which `fraction` of the values lie (nearest rank); 0 for none.
inline double percentile(std::vector<double> values, double fraction) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    auto at = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(at, values.size() - 1)];
}

inline double median(const std::vector<double>& values) { return percentile(values, 0.5); }

// The median wall time in milliseconds of `runs` calls of `work`.
template <class Work>
double median_ms(int runs, Work work) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        auto begun = Clock::now();
        work();
        times.push_back(micros(Clock::now() - begun) / 1000);
    }
    return median(times);
}

// Prints one figure line (printf format) at once.
template <class... A>
void figure(const char* format, A... values) {
    std::fprintf(stderr, format, values...);
    std::fflush(stderr);
}

// Our time against a reference's, and their ratio.
inline void report(const char* what, double ours, const char* other_name, double other) {
    figure("%-44s %10.2f ms\n", what, ours);
    figure("%-44s %10.2f ms\n", other_name, other);
    figure("%-44s %10.2f\n", "ratio (ours / reference)", ours / other);
}

// Runs a command line through the shell (the benchmark's own fixed commands only).
inline void run_shell(const std::string& command) {
    if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

inline std::string quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

}  // namespace qv::bench
