/*
 * Moves bytes to and from a vector in memory or a stdio stream, and wraps either kind of file to
 * report progress. Sequential reads and writes advance a position, while positional reads leave it
 * alone. Failures show as short counts or false, and a stdio object with no open stream answers 0.
 * The wrapper cuts big transfers into pieces and turns the running byte count into a share after
 * each one.
 */
#include "ByteFile.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

// A position at or past the end leaves nothing to read; testing it first keeps the unsigned
// subtraction from wrapping.
size_t MemoryFile::read(void* buffer, size_t n) {
    const size_t left = pos < data.size() ? data.size() - pos : 0;
    const size_t k = std::min(n, left);
    if (k) std::memcpy(buffer, data.data() + pos, k);
    pos += k;
    return k;
}

size_t MemoryFile::readAt(void* buffer, size_t n, uint64_t position) const {
    if (position >= data.size()) return 0;
    const size_t k = std::min<uint64_t>(n, data.size() - position);
    if (k) std::memcpy(buffer, data.data() + position, k);
    return k;
}

size_t MemoryFile::write(const void* buffer, size_t n) {
    // After a seek past the end, resize fills the gap with zeros: 3 bytes, seek to 5, write 2
    // gives 7 bytes, with bytes 3 and 4 zero.
    if (pos + n > data.size()) data.resize(pos + n);
    if (n) std::memcpy(data.data() + pos, buffer, n);
    pos += n;
    return n;
}

bool MemoryFile::seek(uint64_t p) {
    pos = static_cast<size_t>(p);
    return true;
}

// A picture of hundreds of megabytes comes in one call: it is passed on in pieces of this size so
// that the share moves while it is read or written.
constexpr size_t kReportingPiece = size_t{1} << 20;

size_t ReportingFile::read(void* buffer, size_t n) {
    auto* at = static_cast<uint8_t*>(buffer);
    size_t done = 0;
    while (done < n) {
        const size_t want = std::min(kReportingPiece, n - done);
        const size_t k = inner_.read(at + done, want);
        done += k;
        tell(inner_.position());
        // A short piece means the end or an error, so the loop stops and the caller gets the true
        // count.
        if (k < want) break;
    }
    return done;
}

size_t ReportingFile::write(const void* buffer, size_t n) {
    const auto* at = static_cast<const uint8_t*>(buffer);
    size_t done = 0;
    while (done < n) {
        const size_t want = std::min(kReportingPiece, n - done);
        const size_t k = inner_.write(at + done, want);
        done += k;
        written_ += k;
        tell(written_);
        if (k < want) break;
    }
    return done;
}

void ReportingFile::tell(uint64_t done) {
    if (!report_ || expected_ == 0) return;
    // Capping at the expected size keeps the step within 0..100. With 200 expected, 3 bytes give
    // step 1 and 500 give 100. Since told_ starts at -1, step 0 is told too, and after a seek back
    // nothing is told until the old maximum is passed.
    const int hundredths = static_cast<int>(std::min<uint64_t>(done, expected_) * 100 / expected_);
    if (hundredths <= told_) return;
    told_ = hundredths;
    report_(std::min(1.0, double(done) / double(expected_)));
}

StdioFile::~StdioFile() {
    close();
}

bool StdioFile::open(const std::string& path, const char* mode) {
    // The previous stream is closed first, so a failed open leaves the object closed.
    close();
    f_ = std::fopen(path.c_str(), mode);
    return f_ != nullptr;
}

void StdioFile::close() {
    if (f_) std::fclose(f_);
    f_ = nullptr;
}

size_t StdioFile::read(void* buffer, size_t n) {
    return f_ ? std::fread(buffer, 1, n, f_) : 0;
}
size_t StdioFile::readAt(void* buffer, size_t n, uint64_t position) const {
    if (!f_) return 0;
    const int fd = fileno(f_);
    auto* at = static_cast<uint8_t*>(buffer);
    size_t done = 0;
    while (done < n) {
        const ssize_t k = ::pread(fd, at + done, n - done, static_cast<off_t>(position + done));
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) break; // the end of the file, or an error: what was read so far
        done += static_cast<size_t>(k);
    }
    return done;
}
size_t StdioFile::write(const void* buffer, size_t n) {
    return f_ ? std::fwrite(buffer, 1, n, f_) : 0;
}
uint64_t StdioFile::position() const {
    if (!f_) return 0;
    const long p = std::ftell(f_);
    return p < 0 ? 0 : static_cast<uint64_t>(p);
}
bool StdioFile::seek(uint64_t p) {
    return f_ && std::fseek(f_, static_cast<long>(p), SEEK_SET) == 0;
}
uint64_t StdioFile::size() const {
    if (!f_) return 0;
    // The length is found by moving the stream's own position to the end and back, so no other
    // thread may use the stream meanwhile.
    const long here = std::ftell(f_);
    std::fseek(f_, 0, SEEK_END);
    const long end = std::ftell(f_);
    std::fseek(f_, here, SEEK_SET);
    return end < 0 ? 0 : static_cast<uint64_t>(end);
}
