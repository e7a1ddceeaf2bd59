// Instruction counts of one fresh run, as steady a measure of work as a loaded machine allows:
// unlike time, the count does not move with what other programs do. This machine's processor
// counters are not reachable from a virtual machine, so the count comes from valgrind's callgrind,
// collecting only inside the functions named. Without valgrind there is no count (0).
#pragma once
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

inline bool valgrindInstalled() {
    static const bool installed = std::system("valgrind --version >/dev/null 2>&1") == 0;
    return installed;
}

// The instructions executed inside functions matching `functions` (callgrind's --toggle-collect
// pattern, e.g. "kit::readFile*") while this program runs once as a bench child with `args`.
inline double instructionsOfChild(const std::string& functions, const std::vector<std::string>& args) {
    if (!valgrindInstalled()) return 0;
    auto quoted = [](const std::string& s) {
        std::string q = "'";
        for (char c : s)
            q += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return q + "'";
    };
    std::string cmd =
        "valgrind --tool=callgrind --callgrind-out-file=/dev/null --toggle-collect=" + quoted(functions) +
        " " + quoted(std::filesystem::read_symlink("/proc/self/exe").string()) + " --bench-child";
    for (const std::string& a : args)
        cmd += " " + quoted(a);
    cmd += " 2>&1 >/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return 0;
    double collected = 0;
    char line[512];
    while (std::fgets(line, sizeof line, p)) {
        const char* at = std::strstr(line, "Collected :");
        if (at) collected = std::strtod(at + 11, nullptr);
    }
    return pclose(p) == 0 ? collected : 0;
}
