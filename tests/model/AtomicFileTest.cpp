// Saving replaces a file as writing it in place would (permissions, owners, links), and neither
// a refused nor a killed save leaves a changed file or a temporary one behind.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <pwd.h>
#include <set>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Archive.h"
#include "AtomicFile.h"
#include "TestSupport.h"

namespace fs = std::filesystem;

namespace {

void putText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

std::string text(const std::string& path) {
    const auto bytes = readFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

bool save(const std::string& path, const std::string& content, std::string& problem,
          SaveTemporary temporary = SaveTemporary::unnamedWherePossible) {
    return writeFileAtomically(
        path, [&](ByteFile& f) { f.write(content.data(), content.size()); }, problem, true, temporary);
}

std::set<std::string> namesIn(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.insert(e.path().filename().string());
    return names;
}

mode_t modeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// Runs `body` in a child process; returns its exit code (-1 when it did not exit normally).
int inChild(const std::function<int()>& body) {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(body());
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(AtomicFile, AFileTheUserMayNotWriteIsRefusedAndLeftAlone) {
    // Root writes any file whatever its mode bits, in place as through a save. So when the tests
    // run as root (as in CI) the save runs in a child that has become "nobody", owner of the
    // folder and the file, for whom the file's mode 0444 forbids writing while the folder allows
    // a rename over it: only a save that asks for write access to the file itself refuses.
    const std::string dir = makeTempDir("atomic-readonly");
    const std::string path = dir + "/locked.vlm";
    putText(path, "old");
    ::chmod(path.c_str(), 0444);
    uid_t uid = ::geteuid();
    gid_t gid = ::getegid();
    if (uid == 0) {
        const passwd* nobody = ::getpwnam("nobody");
        ASSERT_NE(nobody, nullptr);
        uid = nobody->pw_uid;
        gid = nobody->pw_gid;
        ASSERT_EQ(::chown(dir.c_str(), uid, gid), 0);
        ASSERT_EQ(::chown(path.c_str(), uid, gid), 0);
    }
    const int outcome = inChild([&] {
        if (::geteuid() == 0 && (::setgid(gid) != 0 || ::setuid(uid) != 0)) return 10;
        std::string problem;
        if (save(path, "new", problem)) return 1;
        if (problem != std::strerror(EACCES)) return 2;
        return 0;
    });
    EXPECT_EQ(outcome, 0) << "1: saved over the read-only file, 2: another message";
    EXPECT_EQ(text(path), "old");
    EXPECT_EQ(modeOf(path), 0444u);
    EXPECT_EQ(namesIn(dir), std::set<std::string>{"locked.vlm"});
}

TEST(AtomicFile, TheNewFileKeepsTheOldOnesPermissionsAndOwners) {
    const std::string dir = makeTempDir("atomic-mode");
    const std::string path = dir + "/d.vlm";
    putText(path, "old");
    ::chmod(path.c_str(), 0640);
    struct stat before {};
    ::stat(path.c_str(), &before);
    if (::geteuid() == 0) {
        const passwd* nobody = ::getpwnam("nobody");
        ASSERT_NE(nobody, nullptr);
        ASSERT_EQ(::chown(path.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
        ::stat(path.c_str(), &before);
    }
    std::string problem;
    ASSERT_TRUE(save(path, "new", problem)) << problem;
    struct stat after {};
    ::stat(path.c_str(), &after);
    EXPECT_EQ(text(path), "new");
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_NE(after.st_ino, before.st_ino); // replaced whole, not rewritten in place

    // A new file gets the mode of any new file.
    const mode_t mask = ::umask(022);
    ASSERT_TRUE(save(dir + "/fresh.vlm", "x", problem)) << problem;
    ::umask(mask);
    EXPECT_EQ(modeOf(dir + "/fresh.vlm"), 0644u);
}

TEST(AtomicFile, SavingThroughASymbolicLinkReplacesTheFileItPointsTo) {
    const std::string dir = makeTempDir("atomic-link");
    fs::create_directories(dir + "/real");
    putText(dir + "/real/d.vlm", "old");
    fs::create_symlink("real/d.vlm", dir + "/link.vlm");       // relative to the link's folder
    fs::create_symlink(dir + "/link.vlm", dir + "/chain.vlm"); // a link to a link
    fs::create_symlink("real/missing.vlm", dir + "/dangling.vlm");
    struct Case {
        const char* link;
        const char* target;
        const char* pointsTo;
    } cases[] = {{"link.vlm", "real/d.vlm", "real/d.vlm"},
                 {"chain.vlm", "real/d.vlm", nullptr},
                 {"dangling.vlm", "real/missing.vlm", "real/missing.vlm"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        const std::string content = std::string("new through ") + c.link;
        std::string problem;
        ASSERT_TRUE(save(dir + "/" + c.link, content, problem)) << problem;
        EXPECT_TRUE(fs::is_symlink(dir + "/" + c.link));
        if (c.pointsTo) {
            EXPECT_EQ(fs::read_symlink(dir + "/" + c.link), c.pointsTo);
        }
        EXPECT_EQ(text(dir + "/" + c.target), content);
    }
    EXPECT_EQ(namesIn(dir + "/real"), (std::set<std::string>{"d.vlm", "missing.vlm"}));
    EXPECT_EQ(namesIn(dir), (std::set<std::string>{"real", "link.vlm", "chain.vlm", "dangling.vlm"}));

    // Links in a loop are refused with the system's word for it.
    fs::create_symlink("loop-b", dir + "/loop-a");
    fs::create_symlink("loop-a", dir + "/loop-b");
    std::string problem;
    EXPECT_FALSE(save(dir + "/loop-a", "x", problem));
    EXPECT_EQ(problem, std::strerror(ELOOP));
}

TEST(AtomicFile, ASaveKilledHalfWayLeavesTheOldFileAndNoTemporary) {
    const std::string dir = makeTempDir("atomic-killed");
    const std::string path = dir + "/d.vlm";
    putText(path, "old");
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::string problem;
        writeFileAtomically(
            path,
            [&](ByteFile& f) {
                const std::string block(1 << 16, 'n');
                f.write(block.data(), block.size());
                const char go = 1;
                (void)!::write(ready[1], &go, 1);
                ::pause(); // killed here, half-way through the save
            },
            problem);
        ::_exit(3);
    }
    char go = 0;
    ASSERT_EQ(::read(ready[0], &go, 1), 1);
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(ready[0]);
    ::close(ready[1]);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(text(path), "old");
    EXPECT_EQ(namesIn(dir), std::set<std::string>{"d.vlm"});
}

TEST(AtomicFile, TemporariesLeftByKilledSavesGoAtTheNextSave) {
    const std::string dir = makeTempDir("atomic-stale");
    const std::string path = dir + "/d.vlm";
    putText(path, "old");
    // An hour-old temporary of this file, one another save is writing now, and files that only
    // look alike.
    const char* names[] = {"d.vlm.tmp-a1B2c3", "d.vlm.tmp-Zz9yY8", "d.vlm.tmp-short", "e.vlm.tmp-a1B2c3"};
    for (const char* n : names)
        putText(dir + "/" + n, "?");
    const timespec anHourAgo[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
    for (const char* n : {"d.vlm.tmp-a1B2c3", "d.vlm.tmp-short", "e.vlm.tmp-a1B2c3"})
        ::utimensat(AT_FDCWD, (dir + "/" + n).c_str(), anHourAgo, 0);
    std::string problem;
    ASSERT_TRUE(save(path, "new", problem)) << problem;
    EXPECT_EQ(text(path), "new");
    EXPECT_EQ(namesIn(dir),
              (std::set<std::string>{"d.vlm", "d.vlm.tmp-Zz9yY8", "d.vlm.tmp-short", "e.vlm.tmp-a1B2c3"}));
}

} // namespace

namespace {

int openDescriptors() {
    int n = 0;
    for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
        (void)e;
        ++n;
    }
    return n;
}

// Each case runs with unnamed temporaries and with the named ones file systems without O_TMPFILE
// need.
class AtomicFileBothWays : public ::testing::TestWithParam<bool> {
  protected:
    SaveTemporary temporary() const {
        return GetParam() ? SaveTemporary::unnamedWherePossible : SaveTemporary::named;
    }
    bool save(const std::string& path, const std::string& content, std::string& problem) const {
        return ::save(path, content, problem, temporary());
    }
};

TEST_P(AtomicFileBothWays, ABodyThatThrowsLeavesNoDescriptorNoTemporaryAndTheOldFile) {
    const std::string dir = makeTempDir("atomic-throws");
    const std::string path = dir + "/d.vlm";
    putText(path, "old");
    const int before = openDescriptors();
    std::string problem;
    EXPECT_THROW(writeFileAtomically(
                     path,
                     [](ByteFile& f) {
                         f.write("half", 4);
                         throw std::runtime_error("the body's own failure");
                     },
                     problem, true, temporary()),
                 std::runtime_error);
    EXPECT_EQ(openDescriptors(), before);
    EXPECT_EQ(text(path), "old");
    EXPECT_EQ(namesIn(dir), std::set<std::string>{"d.vlm"});

    // A write error refused the same way.
    ASSERT_FALSE(writeFileAtomically(
        path, [](ByteFile&) { throw ArchiveError("cut short"); }, problem, true, temporary()));
    EXPECT_EQ(openDescriptors(), before);
    EXPECT_EQ(namesIn(dir), std::set<std::string>{"d.vlm"});
}

TEST_P(AtomicFileBothWays, PermissionsAndLinksHoldOnEitherPath) {
    const std::string dir = makeTempDir("atomic-ways");
    putText(dir + "/d.vlm", "old");
    ::chmod((dir + "/d.vlm").c_str(), 0604);
    fs::create_symlink("d.vlm", dir + "/link.vlm");
    std::string problem;
    ASSERT_TRUE(save(dir + "/link.vlm", "new", problem)) << problem;
    EXPECT_TRUE(fs::is_symlink(dir + "/link.vlm"));
    EXPECT_EQ(text(dir + "/d.vlm"), "new");
    EXPECT_EQ(modeOf(dir + "/d.vlm"), 0604u);
    const mode_t mask = ::umask(027);
    ASSERT_TRUE(save(dir + "/fresh.vlm", "x", problem)) << problem;
    ::umask(mask);
    EXPECT_EQ(modeOf(dir + "/fresh.vlm"), 0640u);
    EXPECT_EQ(namesIn(dir), (std::set<std::string>{"d.vlm", "link.vlm", "fresh.vlm"}));
}

// A save killed while its body writes: an unnamed temporary vanishes with the process; a named
// one stays until a later save of the same file finds it stale and removes it.
TEST_P(AtomicFileBothWays, WhatAKilledSaveLeavesIsGoneByTheNextSave) {
    const bool unnamed = GetParam();
    const std::string dir = makeTempDir("atomic-killed-ways");
    const std::string path = dir + "/d.vlm";
    putText(path, "old");
    int ready[2], hold[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(hold), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::string problem;
        writeFileAtomically(
            path,
            [&](ByteFile& f) {
                const std::string block(1 << 20, 'n');
                f.write(block.data(), block.size());
                const char go = 1;
                (void)!::write(ready[1], &go, 1);
                char never = 0;
                (void)!::read(hold[0], &never, 1); // blocks: nothing is ever written to this pipe
            },
            problem, true, temporary());
        ::_exit(3);
    }
    char go = 0;
    ASSERT_EQ(::read(ready[0], &go, 1), 1);
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    for (int fd : {ready[0], ready[1], hold[0], hold[1]})
        ::close(fd);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(text(path), "old");
    std::set<std::string> left = namesIn(dir);
    left.erase("d.vlm");
    if (unnamed) {
        EXPECT_TRUE(left.empty());
        return;
    }
    ASSERT_EQ(left.size(), 1u);
    const std::string temp = *left.begin();
    EXPECT_TRUE(temp.starts_with("d.vlm.tmp-")) << temp;
    EXPECT_EQ(fs::file_size(dir + "/" + temp), 1u << 20);
    // The next save does not know the killed one is dead while its file is fresh...
    std::string problem;
    ASSERT_TRUE(save(path, "second", problem)) << problem;
    EXPECT_TRUE(fs::exists(dir + "/" + temp));
    // ...and removes it once it is old.
    const timespec anHourAgo[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
    ::utimensat(AT_FDCWD, (dir + "/" + temp).c_str(), anHourAgo, 0);
    ASSERT_TRUE(save(path, "third", problem)) << problem;
    EXPECT_EQ(text(path), "third");
    EXPECT_EQ(namesIn(dir), std::set<std::string>{"d.vlm"});
}

INSTANTIATE_TEST_SUITE_P(Temporaries, AtomicFileBothWays, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& i) {
                             return i.param ? "Unnamed" : "Named";
                         });

} // namespace
