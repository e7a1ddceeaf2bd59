// Replacing a file safely: the new content goes to a temporary file beside the target, which is
// renamed over the target only when everything was written. A failed save leaves the old file as it
// was and no temporary file behind.
#pragma once
#include <functional>
#include <string>

#include "ByteFile.h"

// A ByteFile that writes to a descriptor and remembers whether any write fell short.
class DescriptorFile : public ByteFile {
  public:
    explicit DescriptorFile(int fd) : fd_(fd) {}
    size_t read(void*, size_t) override { return 0; }
    size_t write(const void* buffer, size_t n) override;
    uint64_t position() const override { return pos_; }
    bool seek(uint64_t) override { return false; }
    uint64_t size() const override { return pos_; }
    bool failed() const { return failed_; }
    int error() const { return error_; }

  private:
    int fd_;
    uint64_t pos_ = 0;
    bool failed_ = false;
    int error_ = 0;
};

// Writes `path` through `body`. `body` may throw ArchiveError or std::bad_alloc; both count as a
// failed save. With `syncToDisk` the data is flushed to the disk before the rename. On failure
// `problem` says why (system error text) and false is returned.
bool writeFileAtomically(const std::string& path, const std::function<void(ByteFile&)>& body, std::string& problem,
                         bool syncToDisk = true);
