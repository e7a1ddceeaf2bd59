// Replacing a file safely: the new content goes to a temporary file beside the target, which
// takes the target's name only when everything was written. A failed or killed save leaves the
// old file as it was and no temporary file behind.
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
// failed save. With `syncToDisk` the data, and after the rename the folder, are flushed to the
// disk. On failure `problem` says why (system error text) and false is returned.
//
// A save obeys the file as writing it in place would: a file the user may not write is refused
// ("Permission denied") and left alone; the new file keeps the old one's permissions and, where
// the user may give them, its owner and group; a symbolic link keeps pointing where it did and
// the file it points to is replaced. The temporary file has no name while it is written (Linux
// O_TMPFILE), so a save killed half-way leaves nothing; where the file system refuses unnamed
// files a named `NAME.tmp-XXXXXX` is used; such names that no save has touched for a minute are
// removed at the next save of NAME.
// Whether a save tries an unnamed temporary first (the program always does), or takes the named
// `NAME.tmp-XXXXXX` path at once, as it must on file systems without O_TMPFILE.
enum class SaveTemporary { unnamedWherePossible, named };

bool writeFileAtomically(const std::string& path, const std::function<void(ByteFile&)>& body,
                         std::string& problem, bool syncToDisk = true,
                         SaveTemporary temporary = SaveTemporary::unnamedWherePossible);

// The file a save of `path` replaces: `path` with every symbolic link of its last part followed
// (a link to a missing file gives the path it points to). False with errno when the links loop.
bool resolveSaveTarget(const std::string& path, std::string& target);
