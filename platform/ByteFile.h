// A file of bytes with a position, as the binary and text readers of the program use it: read,
// write, seek and length. Plain C++: a memory file for tests and a stdio file.
#pragma once
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

class ByteFile {
  public:
    virtual ~ByteFile() = default;
    // Reads up to n bytes; returns how many were read (0 at the end).
    virtual size_t read(void* buffer, size_t n) = 0;
    // Writes n bytes; returns how many were written.
    virtual size_t write(const void* buffer, size_t n) = 0;
    virtual uint64_t position() const = 0;
    virtual bool seek(uint64_t position) = 0;
    virtual uint64_t size() const = 0;
    uint64_t bytesLeft() const {
        const uint64_t s = size(), p = position();
        return p < s ? s - p : 0;
    }
    // Whether readAt() works; such files may be read at positions from several threads at once.
    virtual bool readsAtPositions() const { return false; }
    // Reads up to n bytes at an absolute position without moving the file's own position; returns
    // how many were read (fewer at the end, 0 where positional reads are not offered).
    virtual size_t readAt(void* buffer, size_t n, uint64_t position) const {
        (void)buffer;
        (void)n;
        (void)position;
        return 0;
    }
    // Tells a file that reports its progress how far reads at positions have come, as an absolute
    // position; called by the thread the progress belongs to.
    virtual void tellProgress(uint64_t position) { (void)position; }
};

// Forwards every call to `inner` and tells `report` how far the reads or the writes have come, as
// a share (0..1) of `expected` bytes: the position for reads, the bytes written for writes. A
// share is told only when it has grown by a hundredth, so a caller may paint on each one.
class ReportingFile : public ByteFile {
  public:
    ReportingFile(ByteFile& inner, uint64_t expected, std::function<void(double)> report)
        : inner_(inner), expected_(expected), report_(std::move(report)) {}
    size_t read(void* buffer, size_t n) override;
    size_t write(const void* buffer, size_t n) override;
    uint64_t position() const override { return inner_.position(); }
    bool seek(uint64_t p) override { return inner_.seek(p); }
    uint64_t size() const override { return inner_.size(); }
    // Positional reads are passed on untold: they may come from helper threads, and the share
    // belongs to the thread that reads in turn.
    bool readsAtPositions() const override { return inner_.readsAtPositions(); }
    size_t readAt(void* buffer, size_t n, uint64_t position) const override {
        return inner_.readAt(buffer, n, position);
    }
    void tellProgress(uint64_t position) override { tell(position); }

  private:
    void tell(uint64_t done);
    ByteFile& inner_;
    uint64_t expected_;
    std::function<void(double)> report_;
    uint64_t written_ = 0;
    int told_ = -1; // hundredths
};

class MemoryFile : public ByteFile {
  public:
    MemoryFile() = default;
    explicit MemoryFile(std::vector<uint8_t> bytes) : data(std::move(bytes)) {}
    explicit MemoryFile(const std::string& bytes) : data(bytes.begin(), bytes.end()) {}
    size_t read(void* buffer, size_t n) override;
    size_t write(const void* buffer, size_t n) override;
    uint64_t position() const override { return pos; }
    bool seek(uint64_t p) override;
    uint64_t size() const override { return data.size(); }
    bool readsAtPositions() const override { return true; }
    size_t readAt(void* buffer, size_t n, uint64_t position) const override;
    std::vector<uint8_t> data;
    size_t pos = 0;
};

class StdioFile : public ByteFile {
  public:
    StdioFile() = default;
    ~StdioFile() override;
    StdioFile(const StdioFile&) = delete;
    StdioFile& operator=(const StdioFile&) = delete;
    // mode as fopen ("rb", "wb", "r+b").
    bool open(const std::string& path, const char* mode);
    void close();
    bool isOpen() const { return f_ != nullptr; }
    size_t read(void* buffer, size_t n) override;
    size_t write(const void* buffer, size_t n) override;
    uint64_t position() const override;
    bool seek(uint64_t p) override;
    uint64_t size() const override;
    // By pread() on the descriptor, beside the stdio buffer (which the bytes of a file never
    // written through it cannot contradict).
    bool readsAtPositions() const override { return f_ != nullptr; }
    size_t readAt(void* buffer, size_t n, uint64_t position) const override;

  private:
    FILE* f_ = nullptr;
};
