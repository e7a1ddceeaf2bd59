#include "ByteFile.h"

#include <algorithm>
#include <cstring>

size_t MemoryFile::read(void* buffer, size_t n) {
    const size_t left = pos < data.size() ? data.size() - pos : 0;
    const size_t k = std::min(n, left);
    if (k) std::memcpy(buffer, data.data() + pos, k);
    pos += k;
    return k;
}

size_t MemoryFile::write(const void* buffer, size_t n) {
    if (pos + n > data.size()) data.resize(pos + n);
    if (n) std::memcpy(data.data() + pos, buffer, n);
    pos += n;
    return n;
}

bool MemoryFile::seek(uint64_t p) {
    pos = static_cast<size_t>(p);
    return true;
}

StdioFile::~StdioFile() { close(); }

bool StdioFile::open(const std::string& path, const char* mode) {
    close();
    f_ = std::fopen(path.c_str(), mode);
    return f_ != nullptr;
}

void StdioFile::close() {
    if (f_) std::fclose(f_);
    f_ = nullptr;
}

size_t StdioFile::read(void* buffer, size_t n) { return f_ ? std::fread(buffer, 1, n, f_) : 0; }
size_t StdioFile::write(const void* buffer, size_t n) { return f_ ? std::fwrite(buffer, 1, n, f_) : 0; }
uint64_t StdioFile::position() const {
    if (!f_) return 0;
    const long p = std::ftell(f_);
    return p < 0 ? 0 : static_cast<uint64_t>(p);
}
bool StdioFile::seek(uint64_t p) { return f_ && std::fseek(f_, static_cast<long>(p), SEEK_SET) == 0; }
uint64_t StdioFile::size() const {
    if (!f_) return 0;
    const long here = std::ftell(f_);
    std::fseek(f_, 0, SEEK_END);
    const long end = std::ftell(f_);
    std::fseek(f_, here, SEEK_SET);
    return end < 0 ? 0 : static_cast<uint64_t>(end);
}
