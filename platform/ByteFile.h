// A file of bytes with a position, as the binary and text readers of the program use it: read,
// write, seek and length. Plain C++: a memory file for tests and a stdio file.
#pragma once
#include <cstdint>
#include <cstdio>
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

  private:
    FILE* f_ = nullptr;
};
