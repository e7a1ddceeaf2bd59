#include "AtomicFile.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <new>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include "Archive.h"

size_t DescriptorFile::write(const void* buffer, size_t n) {
    const auto* p = static_cast<const uint8_t*>(buffer);
    size_t done = 0;
    while (done < n) {
        const ssize_t k = ::write(fd_, p + done, n - done);
        if (k < 0) {
            if (errno == EINTR) continue;
            failed_ = true;
            error_ = errno;
            break;
        }
        if (k == 0) {
            failed_ = true;
            error_ = ENOSPC;
            break;
        }
        done += static_cast<size_t>(k);
        pos_ += static_cast<uint64_t>(k);
    }
    return done;
}

namespace {

constexpr const char* kTempInfix = ".tmp-";
constexpr std::size_t kTempRandomLength = 6; // mkstemp's XXXXXX
// A named temporary untouched for this long belongs to no save still running.
constexpr time_t kStaleTemporarySeconds = 60;

std::string folderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string leafOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Removes NAME.tmp-XXXXXX files that a killed save of `target` left in its folder.
void removeStaleTemporaries(const std::string& target) {
    const std::string folder = folderOf(target);
    const std::string prefix = leafOf(target) + kTempInfix;
    DIR* d = ::opendir(folder.c_str());
    if (!d) return;
    const time_t now = ::time(nullptr);
    while (const dirent* entry = ::readdir(d)) {
        const std::string name = entry->d_name;
        if (name.size() != prefix.size() + kTempRandomLength || name.compare(0, prefix.size(), prefix) != 0)
            continue;
        struct stat st {};
        if (::fstatat(::dirfd(d), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
            continue;
        if (now - st.st_mtime < kStaleTemporarySeconds) continue;
        ::unlinkat(::dirfd(d), name.c_str(), 0);
    }
    ::closedir(d);
}

// An unnamed file in `folder`, or -1 with errno.
int openUnnamed(const std::string& folder) {
#ifdef O_TMPFILE
    return ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
#else
    (void)folder;
    errno = EOPNOTSUPP;
    return -1;
#endif
}

bool unnamedRefused(int error) {
    // Kernels and file systems without O_TMPFILE answer with one of these.
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL || error == ENOENT;
}

// Gives the unnamed file `fd` a fresh name NAME.tmp-XXXXXX beside `target`.
bool linkUnnamed(int fd, const std::string& target, std::string& temp) {
    char procPath[64];
    std::snprintf(procPath, sizeof procPath, "/proc/self/fd/%d", fd);
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp = target + kTempInfix;
        for (std::size_t i = 0; i < kTempRandomLength; ++i)
            temp += letters[random() % (sizeof letters - 1)];
        if (::linkat(AT_FDCWD, procPath, AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
        if (errno != EEXIST) return false;
    }
    return false;
}

void syncFolder(const std::string& target) {
    const int dir = ::open(folderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return;
    ::fsync(dir);
    ::close(dir);
}

} // namespace

bool resolveSaveTarget(const std::string& path, std::string& target) {
    target = path;
    for (int depth = 0; depth < 40; ++depth) {
        struct stat st {};
        if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
        std::string link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : PATH_MAX), '\0');
        const ssize_t n = ::readlink(target.c_str(), link.data(), link.size());
        if (n < 0) return false;
        link.resize(static_cast<std::size_t>(n));
        if (link.empty() || link[0] != '/') link = folderOf(target) + "/" + link;
        target = link;
    }
    errno = ELOOP;
    return false;
}

bool writeFileAtomically(const std::string& path, const std::function<void(ByteFile&)>& body,
                         std::string& problem, bool syncToDisk, SaveTemporary temporary) {
    problem.clear();
    std::string target;
    if (!resolveSaveTarget(path, target)) {
        problem = std::strerror(errno);
        return false;
    }
    struct stat old {};
    const bool exists = ::stat(target.c_str(), &old) == 0;
    if (exists && S_ISDIR(old.st_mode)) {
        problem = std::strerror(EISDIR);
        return false;
    }
    // Refuse what an open for writing would refuse (mode bits, read-only mounts, immutable
    // files), with the effective ids as open uses them: the rename alone asks only the folder.
    if (exists && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
        problem = std::strerror(errno);
        return false;
    }

    // Names a killed save left behind, by an older program or in the instant between the link
    // and the rename below.
    removeStaleTemporaries(target);
    // Until the rename the new file is ours to drop: on any way out, a thrown exception too, its
    // descriptor is closed and a named temporary removed.
    struct Pending {
        int fd = -1;
        std::string temp; // set while the new file exists under a temporary name
        ~Pending() {
            if (fd >= 0) ::close(fd);
            if (!temp.empty()) ::unlink(temp.c_str());
        }
        // Closes the descriptor; the close of a file on some network file systems is where a
        // write error shows.
        int close() {
            const int r = ::close(fd);
            fd = -1;
            return r;
        }
    } pending;
    // The unnamed file is given its name through /proc; without /proc it could never be linked in.
    const bool tryUnnamed =
        temporary == SaveTemporary::unnamedWherePossible && ::access("/proc/self/fd", F_OK) == 0;
    pending.fd = tryUnnamed ? openUnnamed(folderOf(target)) : (errno = EOPNOTSUPP, -1);
    const bool unnamed = pending.fd >= 0;
    if (!unnamed) {
        if (!unnamedRefused(errno)) {
            problem = std::strerror(errno);
            return false;
        }
        std::string name = target + kTempInfix + std::string(kTempRandomLength, 'X');
        pending.fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (pending.fd < 0) {
            problem = std::strerror(errno);
            return false;
        }
        pending.temp = std::move(name);
    }
    const int fd = pending.fd;
    // The new file gets the old one's permissions and owners, or those of any new file.
    if (exists) {
        if (::fchown(fd, old.st_uid, old.st_gid) != 0) (void)::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
        ::fchmod(fd, old.st_mode & 07777);
    } else if (!unnamed) {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd, 0666 & ~mask);
    }

    DescriptorFile file(fd);
    try {
        body(file);
    } catch (const ArchiveError&) {
        if (!file.failed()) problem = "the data could not be written";
    } catch (const std::bad_alloc&) {
        problem = "there is not enough memory";
    }
    if (file.failed()) problem = std::strerror(file.error());
    if (problem.empty() && syncToDisk && ::fsync(fd) != 0) problem = std::strerror(errno);
    if (problem.empty() && unnamed && !linkUnnamed(fd, target, pending.temp)) {
        problem = std::strerror(errno);
        pending.temp.clear();
    }
    if (pending.close() != 0 && problem.empty()) problem = std::strerror(errno);
    if (!problem.empty()) return false;
    if (std::rename(pending.temp.c_str(), target.c_str()) != 0) {
        problem = std::strerror(errno);
        return false;
    }
    pending.temp.clear();
    if (syncToDisk) syncFolder(target);
    return true;
}
