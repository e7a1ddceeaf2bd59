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

#include <cstdio>
#include <vector>

// The median wall time of `runs` calls of f, in seconds; `prepare` runs untimed before each call.
template <class P, class F> double median(int runs, P prepare, F f) {
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
        prepare();
        const auto start = std::chrono::steady_clock::now();
        f();
        t.push_back(seconds(std::chrono::steady_clock::now() - start));
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

// The machine's load averages as /proc/loadavg gives them, for reading the figures beside.
inline void printLoad() {
    double a = 0, b = 0, c = 0;
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf %lf %lf", &a, &b, &c) != 3) a = b = c = 0;
        std::fclose(f);
    }
    std::printf("machine load (1, 5, 15 min): %.2f %.2f %.2f\n", a, b, c);
}
