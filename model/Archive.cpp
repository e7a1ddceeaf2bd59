/*
 * Moves bytes between a ByteFile and callers through one buffer per direction. The reader keeps an
 * unread window, at_ to end_, inside its buffer; start_ + consumed_ is the file position just
 * after that window and left_ counts what lies beyond it, so every move of the file position must
 * update these together. Small fields are copied from the window and refill() loads the next
 * stretch once it is empty, while large blocks and far seeks bypass the buffer and leave the
 * window empty. The writer gathers bytes until they no longer fit, then flushes them before
 * anything newer goes out, which keeps the file in call order.
 */
#include "Archive.h"

#include <algorithm>

#include "ByteFile.h"
#include "Cp1252.h"

ArchiveReader::ArchiveReader(ByteFile& file, size_t bufferSize)
    : file_(file), buffer_(std::max<size_t>(bufferSize, 64)), start_(file.position()),
      left_(file.bytesLeft()) {
    at_ = end_ = buffer_.data();
}

// Overwrites the buffer from its start, so it may only be called once the window is empty; unread
// bytes would be lost.
bool ArchiveReader::refill() {
    if (left_ == 0) return false;
    const size_t want = static_cast<size_t>(std::min<uint64_t>(left_, buffer_.size()));
    const size_t got = file_.read(buffer_.data(), want);
    if (got == 0) {
        left_ = 0; // the file shrank under us: treat as its end
        return false;
    }
    left_ -= std::min<uint64_t>(got, left_);
    consumed_ += got;
    at_ = buffer_.data();
    end_ = at_ + got;
    return true;
}

void ArchiveReader::read(void* out, size_t n) {
    // Checked before anything is copied, so a request that is too long leaves the read position
    // where it was.
    if (n > bytesLeft()) throw ArchiveError("the file ends early");
    auto* dst = static_cast<uint8_t*>(out);
    while (n > 0) {
        size_t have = static_cast<size_t>(end_ - at_);
        if (have == 0) {
            // Large blocks go straight from the file to their place, skipping the buffer.
            if (n >= buffer_.size()) {
                const size_t got = file_.read(dst, n);
                consumed_ += got;
                left_ -= std::min<uint64_t>(got, left_);
                at_ = end_ = buffer_.data(); // the buffer no longer mirrors the bytes before the position
                if (got < n) throw ArchiveError("the file ends early");
                return;
            }
            if (!refill()) throw ArchiveError("the file ends early");
            have = static_cast<size_t>(end_ - at_);
        }
        const size_t k = std::min(have, n);
        std::memcpy(dst, at_, k);
        at_ += k;
        dst += k;
        n -= k;
    }
}

void ArchiveReader::skip(uint64_t n) {
    if (n > bytesLeft()) throw ArchiveError("the file ends early");
    const size_t inBuffer = static_cast<size_t>(std::min<uint64_t>(n, end_ - at_));
    at_ += inBuffer;
    n -= inBuffer;
    if (n == 0) return;
    // The window is used up by now, so position() is the file's own position and the rest of n is
    // counted from there.
    const uint64_t target = position() + n;
    if (!file_.seek(target)) throw ArchiveError("the file cannot be read");
    left_ -= n;
    consumed_ += n;
    at_ = end_ = buffer_.data();
}

// A target still covered by the buffer only moves at_, backward as well as forward. With 1000
// bytes taken and 256 of them in the buffer, the buffer starts at 744, and target 800 sets at_ to
// offset 56.
void ArchiveReader::seek(uint64_t target) {
    const uint64_t filled = start_ + consumed_;                    // file position after the buffer
    const uint64_t bufferStart = filled - (end_ - buffer_.data()); // file position of the buffer's start
    if (target >= bufferStart && target <= filled) {
        at_ = buffer_.data() + (target - bufferStart);
        return;
    }
    const uint64_t fileEnd = filled + left_;
    if (target < start_ || target > fileEnd) throw ArchiveError("a position outside the file");
    if (!file_.seek(target)) throw ArchiveError("the file cannot be read");
    consumed_ = target - start_;
    left_ = fileEnd - target;
    at_ = end_ = buffer_.data();
}

bool ArchiveReader::readsAtPositions() const {
    return file_.readsAtPositions();
}

void ArchiveReader::tellProgress(uint64_t absolutePosition) {
    file_.tellProgress(absolutePosition);
}

void ArchiveReader::readAt(void* out, size_t n, uint64_t at) const {
    const uint64_t fileEnd = start_ + consumed_ + left_;
    // n is compared with the remainder after `at` is known to be in range, since at + n could wrap
    // around.
    if (at < start_ || at > fileEnd || n > fileEnd - at) throw ArchiveError("the file ends early");
    if (file_.readAt(out, n, at) != n) throw ArchiveError("the file ends early");
}

// The bytes FF 2C 01 give 300; FF FE FF 05 give 5 with `wide` set.
uint32_t ArchiveReader::stringLength(bool& wide) {
    wide = false;
    const uint8_t b = u8();
    if (b < 0xFF) return b;
    uint16_t w = u16();
    if (w == 0xFFFE) {
        // 16-bit characters follow; the length prefix starts again, counting characters.
        wide = true;
        const uint8_t b2 = u8();
        if (b2 < 0xFF) return b2;
        w = u16();
    }
    if (w < 0xFFFF) return w;
    return u32();
}

std::string ArchiveReader::string() {
    bool wide = false;
    const uint32_t n = stringLength(wide);
    // Widened to 64 bits before doubling, or a count of 0x80000000 would wrap to 0 and pass the
    // check below.
    const uint64_t bytes = wide ? uint64_t{n} * 2 : n;
    // Refuses a damaged length before memory is allocated for it.
    if (bytes > bytesLeft()) throw ArchiveError("a text is longer than the rest of the file");
    std::string out;
    if (!wide) {
        out.resize(n);
        read(out.data(), n);
        return out;
    }
    out.reserve(n);
    for (uint32_t i = 0; i < n; ++i) {
        char32_t c = u16();
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < n) {
            // A surrogate pair: one character that code page 1252 cannot hold anyway.
            const char32_t low = u16();
            // n counts 16-bit units, so the pair uses up two of them and the result comes out
            // shorter than n.
            ++i;
            (void)low;
            out += '?';
            continue;
        }
        out += static_cast<char>(cp1252::fromUnicode(c));
    }
    return out;
}

ArchiveWriter::ArchiveWriter(ByteFile& file, size_t bufferSize)
    : file_(file), buffer_(std::max<size_t>(bufferSize, 64)) {}

ArchiveWriter::~ArchiveWriter() {
    try {
        flush();
    } catch (const ArchiveError&) {
    }
}

void ArchiveWriter::flush() {
    if (used_ == 0) return;
    const size_t n = used_;
    // Emptied before the write, so that after a failure the destructor's flush does not send the
    // same bytes again.
    used_ = 0;
    const size_t put = file_.write(buffer_.data(), n);
    written_ += put;
    if (put != n) throw ArchiveError("the file cannot be written");
}

void ArchiveWriter::write(const void* data, size_t n) {
    // An empty payload may come with no buffer at all; memcpy may not be handed a null pointer.
    if (n == 0) return;
    const auto* src = static_cast<const uint8_t*>(data);
    if (n <= buffer_.size() - used_) {
        std::memcpy(buffer_.data() + used_, src, n);
        used_ += n;
        return;
    }
    // The older bytes must reach the file before a large block is written directly.
    flush();
    if (n >= buffer_.size()) {
        const size_t put = file_.write(src, n);
        written_ += put;
        if (put != n) throw ArchiveError("the file cannot be written");
        return;
    }
    // The buffer is empty here and n is smaller than it, so the block fits.
    std::memcpy(buffer_.data(), src, n);
    used_ = n;
}

void ArchiveWriter::string(std::string_view s) {
    const uint64_t n = s.size();
    if (n < 0xFF) {
        u8(static_cast<uint8_t>(n));
    } else if (n < 0xFFFE) {
        // The three-byte form stops at 65533, because 0xFFFE in that place would be read back as
        // the mark for 16-bit characters; 65534 therefore takes the seven-byte form.
        u8(0xFF);
        u16(static_cast<uint16_t>(n));
    } else {
        u8(0xFF);
        u16(0xFFFF);
        u32(static_cast<uint32_t>(n));
    }
    write(s.data(), s.size());
}
