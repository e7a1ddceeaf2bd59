// Timing helpers of the benchmarks: the best of several runs is the figure least disturbed by
// whatever else the machine is doing.
#pragma once
#include <algorithm>
#include <chrono>

inline double seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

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
#include <unistd.h>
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

// The memory this process holds resident now, in bytes.
inline double residentBytes() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
}

// The verdict printed beside a target's figures.
inline const char* verdict(bool met) {
    return met ? "met" : "NOT met";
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

// Whole commands as a user meets them: each run in a new process of its own, so no run finds the
// memory, the caches of the allocator or the page tables that an earlier run left warm. The program
// starts itself again (/proc/self/exe) with "--bench-child" and the given arguments; the child does
// one run and reports its figures with reportFigure(); the parent gathers them by name.
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <string>

inline bool isBenchChild(int argc, char** argv) {
    return argc > 1 && std::strcmp(argv[1], "--bench-child") == 0;
}

// In the child: one figure of this run (seconds, bytes, ...), for the parent to gather.
inline void reportFigure(const char* name, double value) {
    std::printf("@figure %s %.9g\n", name, value);
    std::fflush(stdout);
}

using Figures = std::map<std::string, std::vector<double>>;

// Runs this program once more as a child with `args` and adds the figures it reports to `into`.
// False when the child failed (its other output then goes to stderr).
inline bool freshRun(const std::vector<std::string>& args, Figures& into) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    const pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        std::vector<char*> argv;
        static char self[] = "/proc/self/exe", flag[] = "--bench-child";
        argv.push_back(self);
        argv.push_back(flag);
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv("/proc/self/exe", argv.data());
        _exit(127);
    }
    close(fds[1]);
    std::string out;
    char chunk[4096];
    for (ssize_t n; (n = read(fds[0], chunk, sizeof chunk)) > 0;)
        out.append(chunk, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    size_t at = 0;
    while (at < out.size()) {
        size_t end = out.find('\n', at);
        if (end == std::string::npos) end = out.size();
        const std::string line = out.substr(at, end - at);
        at = end + 1;
        char name[128];
        double value = 0;
        if (std::sscanf(line.c_str(), "@figure %127s %lf", name, &value) == 2)
            into[name].push_back(value);
        else if (!ok)
            std::fprintf(stderr, "%s\n", line.c_str());
    }
    return ok;
}

// `runs` fresh processes with the same arguments.
inline Figures freshRuns(int runs, const std::vector<std::string>& args) {
    Figures f;
    for (int i = 0; i < runs; ++i)
        if (!freshRun(args, f)) std::fprintf(stderr, "a benchmark run failed\n");
    return f;
}

inline double runsMedian(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// The median of one figure over the runs, 0 when no run reported it.
inline double runsMedian(const Figures& f, const std::string& name) {
    const auto it = f.find(name);
    return it == f.end() ? 0 : runsMedian(it->second);
}

#include <fcntl.h>

// The wall time of one run of a command line, in seconds; negative when it failed. Its standard
// output goes into `output`, or to /dev/null with its chatter on standard error when none is given.
inline double timeCommand(const std::vector<std::string>& args, std::string* output = nullptr) {
    int pipefd[2];
    if (pipe(pipefd) != 0) return -1;
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pipefd[1], STDOUT_FILENO);
        close(pipefd[0]);
        if (!output) {
            const int null = ::open("/dev/null", O_WRONLY);
            if (null >= 0) {
                dup2(null, STDOUT_FILENO);
                dup2(null, STDERR_FILENO);
            }
        }
        std::vector<char*> argv;
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(pipefd[1]);
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = read(pipefd[0], buf, sizeof buf)) > 0)
        out.append(buf, static_cast<std::size_t>(n));
    close(pipefd[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    const double t = seconds(std::chrono::steady_clock::now() - start);
    if (output) *output = out;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? t : -1;
}
