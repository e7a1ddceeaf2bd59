#include "DxfTags.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <new>

#include "LargeMemory.h"

namespace kit::dxf {

namespace {

[[noreturn]] void badValue(std::size_t line) {
    throw KitError(ErrorCode::InvalidValue, "line " + std::to_string(line + 1));
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

} // namespace

double parseReal(std::string_view s, std::size_t line) {
    s = trim(s);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    double v = 0;
    const char* end = s.data() + s.size();
    auto [p, ec] = std::from_chars(s.data(), end, v);
    if (ec != std::errc() || p != end || !std::isfinite(v)) badValue(line);
    return v;
}

int64_t parseInteger(std::string_view s, std::size_t line) {
    s = trim(s);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    int64_t v = 0;
    const char* end = s.data() + s.size();
    auto [p, ec] = std::from_chars(s.data(), end, v);
    if (ec == std::errc() && p == end) return v;
    // Some writers put reals where integers belong ("1.0").
    const double d = parseReal(s, line);
    if (!(d > -9.2e18 && d < 9.2e18)) badValue(line);
    return static_cast<int64_t>(d);
}

FileWindow::FileWindow(int fd, std::size_t fileSize, std::string path, std::size_t piece)
    : fd_(fd), fileSize_(fileSize), path_(std::move(path)), piece_(std::max<std::size_t>(piece, 1)) {
    // Room for the whole file as it was, so that a record of any size is held without moving.
    // Only the pages the window uses are ever touched.
    capacity_ = fileSize_ + 1;
    buffer_.reset(new (std::nothrow) char[capacity_]);
    if (!buffer_) throw KitError(ErrorCode::OutOfMemory, path_);
    platform::adviseHugePages(buffer_.get(), capacity_);
    // The first piece whole: the caller tells the kind of file from its first bytes.
    while (held_ < std::min(piece_, fileSize_) && more()) {
    }
}

bool FileWindow::more() {
    if (end_) return false;
    const std::size_t room = std::min(piece_, capacity_ - held_);
    if (room == 0) {
        end_ = true;
        return false;
    }
    for (;;) {
        const ssize_t n = ::read(fd_, buffer_.get() + held_, room);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw KitError(ErrorCode::CantOpenFile, path_ + ": " + std::strerror(errno));
        if (n == 0) {
            end_ = true;
            return false;
        }
        held_ += static_cast<std::size_t>(n);
        return true;
    }
}

void FileWindow::drop(std::size_t n) {
    n = std::min(n, held_);
    if (n == 0) return;
    std::memmove(buffer_.get(), buffer_.get() + n, held_ - n);
    held_ -= n;
}

void FileWindow::erase(std::size_t at, std::size_t n) {
    if (at >= held_) return;
    n = std::min(n, held_ - at);
    std::memmove(buffer_.get() + at, buffer_.get() + at + n, held_ - at - n);
    held_ -= n;
}

TagReader::TagReader(std::string_view data) : data_(data) {
    if (data_.size() >= kBinarySentinel.size() &&
        data_.substr(0, kBinarySentinel.size()) == kBinarySentinel) {
        binary_ = true;
        pos_ = kBinarySentinel.size();
        // Release 12 binary files use one-byte group codes: the first tag (0, "SECTION") then
        // has its string right after one byte.
        shortCodes_ = pos_ + 1 < data_.size() && data_[pos_ + 1] != '\0';
    } else if (data_.size() >= 3 && static_cast<unsigned char>(data_[0]) == 0xEF &&
               static_cast<unsigned char>(data_[1]) == 0xBB && static_cast<unsigned char>(data_[2]) == 0xBF) {
        pos_ = 3; // UTF-8 byte order mark
    }
}

TagReader::TagReader(FileWindow& window) : window_(&window) {
    // Enough of the start to tell a byte order mark or a binary file.
    while (window.bytes().size() < kBinarySentinel.size() && window.more()) {
    }
    const TagReader start(window.bytes());
    if (start.binary_) throw KitError(ErrorCode::InvalidInput, "binary DXF is read whole");
    data_ = window.bytes();
    pos_ = start.pos_;
}

bool TagReader::refill() {
    if (!window_ || !window_->more()) return false;
    data_ = window_->bytes(); // the same start: what was read stays where it was
    return true;
}

void TagReader::settle(Tag& current) {
    // Move on only when little is left to read: the bytes kept then are few.
    constexpr std::size_t kLow = std::size_t{64} << 10;
    if (!window_ || window_->atEnd() || data_.size() - pos_ >= kLow) return;
    const char* const begin = data_.data();
    std::size_t keep = pos_;
    const bool inWindow =
        !current.text.empty() && current.text.data() >= begin && current.text.data() < begin + pos_;
    if (inWindow) keep = static_cast<std::size_t>(current.text.data() - begin);
    window_->drop(keep);
    data_ = window_->bytes();
    if (inWindow) current.text = std::string_view(data_.data(), current.text.size());
    pos_ -= keep;
    dropped_ += keep;
    refill();
}

bool TagReader::nextAscii(Tag& t) {
    // Where a run of comments skipped by this call begins: a long run is forgotten as it is read, so
    // that a window over a file does not grow with it (the texts of earlier tags lie before it, the
    // bytes after it were not yet returned).
    std::size_t commentsFrom = std::string_view::npos;
    for (;;) {
        // A tag that runs past the bytes held is read again once more is held: the bytes held
        // stay where they are, so the texts of earlier tags stay valid.
        const char* const begin = data_.data();
        const std::size_t n = data_.size();
        std::size_t p = pos_;
        // Group code line.
        while (p < n && (begin[p] == ' ' || begin[p] == '\t'))
            ++p;
        if (p >= n) {
            if (refill()) continue;
            pos_ = p;
            return false;
        }
        bool negative = false;
        if (begin[p] == '-') {
            negative = true;
            ++p;
        }
        int code = 0;
        std::size_t digits = 0;
        while (p < n && begin[p] >= '0' && begin[p] <= '9') {
            if (code < 100000) code = code * 10 + (begin[p] - '0');
            ++p;
            ++digits;
        }
        while (p < n && (begin[p] == ' ' || begin[p] == '\t' || begin[p] == '\r'))
            ++p;
        if (p >= n && refill()) continue;
        if (digits == 0 || (p < n && begin[p] != '\n'))
            throw KitError(ErrorCode::InvalidGroupCode, "line " + std::to_string(line_ + 1));
        if (p >= n) throw KitError(ErrorCode::TruncatedFile, "line " + std::to_string(line_ + 1));
        ++p; // '\n'
        // Value line.
        const void* nl = std::memchr(begin + p, '\n', n - p);
        if (!nl && refill()) continue;
        std::size_t end = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - begin) : n;
        if (!nl && end == p) throw KitError(ErrorCode::TruncatedFile, "line " + std::to_string(line_ + 2));
        std::size_t valueEnd = end;
        if (valueEnd > p && begin[valueEnd - 1] == '\r') --valueEnd;
        t.code = negative ? -code : code;
        t.line = line_;
        t.text = std::string_view(begin + p, valueEnd - p);
        t.binary = false;
        line_ += 2;
        const std::size_t tagStart = pos_;
        pos_ = nl ? end + 1 : end;
        if (t.code == 999) { // comment
            if (commentsFrom == std::string_view::npos) commentsFrom = tagStart;
            // Forgotten in steps of at least 64 KB and at least a quarter of the bytes moved down.
            constexpr std::size_t kStep = std::size_t{64} << 10;
            if (window_ && pos_ - commentsFrom >= std::max(kStep, (data_.size() - pos_) / 4)) {
                window_->erase(commentsFrom, pos_ - commentsFrom);
                data_ = window_->bytes();
                dropped_ += pos_ - commentsFrom;
                pos_ = commentsFrom;
            }
            continue;
        }
        return true;
    }
}

bool TagReader::nextBinary(Tag& t) {
    const auto* d = reinterpret_cast<const unsigned char*>(data_.data());
    const std::size_t n = data_.size();
    std::size_t p = pos_;
    auto need = [&](std::size_t k) {
        if (n - p < k) throw KitError(ErrorCode::TruncatedFile, "offset " + std::to_string(p));
    };
    for (;;) {
        if (p >= n) {
            pos_ = p;
            return false;
        }
        t.line = p;
        int code;
        if (shortCodes_) {
            need(1);
            code = d[p++];
            if (code == 255) {
                need(2);
                code = static_cast<int16_t>(d[p] | d[p + 1] << 8);
                p += 2;
            }
        } else {
            need(2);
            code = static_cast<int16_t>(d[p] | d[p + 1] << 8);
            p += 2;
        }
        t.code = code;
        t.binary = true;
        t.text = {};
        switch (valueKind(code)) {
        case ValueKind::String: {
            const void* z = std::memchr(d + p, 0, n - p);
            if (!z) throw KitError(ErrorCode::TruncatedFile, "offset " + std::to_string(p));
            const std::size_t end = static_cast<std::size_t>(static_cast<const unsigned char*>(z) - d);
            t.text = std::string_view(data_.data() + p, end - p);
            p = end + 1;
            break;
        }
        case ValueKind::Double: {
            need(8);
            uint64_t bits = 0;
            for (int k = 7; k >= 0; --k)
                bits = bits << 8 | d[p + static_cast<std::size_t>(k)];
            std::memcpy(&t.num, &bits, 8);
            if (!std::isfinite(t.num)) throw KitError(ErrorCode::InvalidValue, "offset " + std::to_string(p));
            p += 8;
            break;
        }
        case ValueKind::Int16:
            need(2);
            t.inum = static_cast<int16_t>(d[p] | d[p + 1] << 8);
            p += 2;
            break;
        case ValueKind::Int32:
            need(4);
            t.inum = static_cast<int32_t>(static_cast<uint32_t>(d[p]) | static_cast<uint32_t>(d[p + 1]) << 8 |
                                          static_cast<uint32_t>(d[p + 2]) << 16 |
                                          static_cast<uint32_t>(d[p + 3]) << 24);
            p += 4;
            break;
        case ValueKind::Int64: {
            need(8);
            uint64_t bits = 0;
            for (int k = 7; k >= 0; --k)
                bits = bits << 8 | d[p + static_cast<std::size_t>(k)];
            t.inum = static_cast<int64_t>(bits);
            p += 8;
            break;
        }
        case ValueKind::Bool:
            need(1);
            t.inum = d[p];
            p += 1;
            break;
        case ValueKind::Binary: {
            need(1);
            const std::size_t len = d[p++];
            need(len);
            t.text = std::string_view(data_.data() + p, len);
            p += len;
            break;
        }
        }
        if (code == 999) continue;
        pos_ = p;
        return true;
    }
}

} // namespace kit::dxf
