// Keeps every test run away from the user's own settings and data folders.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

inline void isolateTestEnvironment() {
    namespace fs = std::filesystem;
    const fs::path root = fs::temp_directory_path() / ("vellumo-tests-" + std::to_string(::getpid()));
    fs::create_directories(root / "data");
    fs::create_directories(root / "config");
    fs::create_directories(root / "tmp");
    // Parameter files are read and written by bare name: keep them in a folder of this run.
    fs::create_directories(root / "work");
    fs::current_path(root / "work");
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    setenv("VELLUMO_TEST_TMP", (root / "tmp").c_str(), 1);
}

inline void removeTestEnvironment() {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::remove_all(fs::temp_directory_path() / ("vellumo-tests-" + std::to_string(::getpid())), ec);
}
