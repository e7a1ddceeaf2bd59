#include "AtomicFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <new>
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

bool writeFileAtomically(const std::string& path, const std::function<void(ByteFile&)>& body, std::string& problem,
                         bool syncToDisk) {
    problem.clear();
    std::string temp = path + ".tmp-XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        problem = std::strerror(errno);
        return false;
    }
    // The new file gets the old one's permissions, or those of any new file.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        ::fchmod(fd, st.st_mode & 07777);
    } else {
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
    if (::close(fd) != 0 && problem.empty()) problem = std::strerror(errno);
    if (problem.empty() && std::rename(temp.c_str(), path.c_str()) != 0) problem = std::strerror(errno);
    if (!problem.empty()) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}
