// The byte stream of the drawing file and of the archive-based parameter files: little-endian
// fields with no padding, and the archive string form (a one-, three- or seven-byte length prefix,
// then code page 1252 characters). Both directions are buffered, so records move in bulk.
//
// Errors are exceptions (ArchiveError): a read past the end, a length that does not fit in the
// bytes left, or a failed write. Readers catch them at their top level and refuse the file.
#pragma once
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

class ByteFile;

class ArchiveError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class ArchiveReader {
  public:
    // Reads `file` from its current position to its end.
    explicit ArchiveReader(ByteFile& file, size_t bufferSize = 256 * 1024);
    ArchiveReader(const ArchiveReader&) = delete;
    ArchiveReader& operator=(const ArchiveReader&) = delete;

    // Bytes between the read position and the end of the file.
    uint64_t bytesLeft() const { return left_ + (end_ - at_); }
    // Absolute position in the file.
    uint64_t position() const { return start_ + consumed_ - (end_ - at_); }

    void read(void* out, size_t n);
    void skip(uint64_t n);
    // Moves to an absolute position between where reading began and the end of the file.
    void seek(uint64_t absolutePosition);
    // Whether readAt() works.
    bool readsAtPositions() const;
    // Reads n bytes at an absolute position between where reading began and the end of the file,
    // without moving the read position; throws ArchiveError when they are not all there (the file
    // was cut while it was read). Safe to call from several threads at once.
    void readAt(void* out, size_t n, uint64_t absolutePosition) const;
    // Tells the file how far reads at positions have come, for its progress report.
    void tellProgress(uint64_t absolutePosition);

    uint8_t u8() { return get<uint8_t>(); }
    uint16_t u16() { return get<uint16_t>(); }
    int16_t i16() { return get<int16_t>(); }
    uint32_t u32() { return get<uint32_t>(); }
    int32_t i32() { return get<int32_t>(); }
    double f64() { return get<double>(); }

    // The archive string form. A string of 16-bit characters (announced by 0xFF 0xFFFE) comes back
    // converted to code page 1252; characters the page lacks become '?'.
    std::string string();

  private:
    template <class T> T get() {
        T v;
        if (static_cast<size_t>(end_ - at_) >= sizeof(T)) {
            std::memcpy(&v, at_, sizeof(T));
            at_ += sizeof(T);
        } else {
            read(&v, sizeof(T));
        }
        return v;
    }
    bool refill();
    uint32_t stringLength(bool& wide);

    ByteFile& file_;
    std::vector<uint8_t> buffer_;
    const uint8_t* at_ = nullptr;
    const uint8_t* end_ = nullptr;
    uint64_t start_ = 0;    // the file's position when reading began
    uint64_t left_ = 0;     // bytes of the file not yet in the buffer
    uint64_t consumed_ = 0; // bytes taken from the file into the buffer so far
};

class ArchiveWriter {
  public:
    explicit ArchiveWriter(ByteFile& file, size_t bufferSize = 256 * 1024);
    // Flushes what is left; a failure there is lost, so callers flush() explicitly first.
    ~ArchiveWriter();
    ArchiveWriter(const ArchiveWriter&) = delete;
    ArchiveWriter& operator=(const ArchiveWriter&) = delete;

    void write(const void* data, size_t n);
    void u8(uint8_t v) { put(v); }
    void u16(uint16_t v) { put(v); }
    void i16(int16_t v) { put(v); }
    void u32(uint32_t v) { put(v); }
    void i32(int32_t v) { put(v); }
    void f64(double v) { put(v); }
    // The archive string form of 8-bit (code page 1252) characters.
    void string(std::string_view s);
    // Hands the buffered bytes to the file; throws ArchiveError when the file takes fewer.
    void flush();

  private:
    template <class T> void put(T v) {
        if (buffer_.size() - used_ >= sizeof(T)) {
            std::memcpy(buffer_.data() + used_, &v, sizeof(T));
            used_ += sizeof(T);
        } else {
            write(&v, sizeof(T));
        }
    }

    ByteFile& file_;
    std::vector<uint8_t> buffer_;
    size_t used_ = 0;
    uint64_t written_ = 0;
};
