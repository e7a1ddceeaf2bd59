// Timing helpers of the benchmarks: the best of several runs is the figure least disturbed by
// whatever else the machine is doing.
#pragma once
#include <algorithm>
#include <chrono>

inline double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The shortest wall time of `runs` calls of f, in seconds.
template <class F> double best(int runs, F f) {
    double t = 1e30;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        f();
        t = std::min(t, seconds(std::chrono::steady_clock::now() - start));
    }
    return t;
}
