// The archive: little-endian fields, the three string length prefixes, 16-bit strings on reading,
// and reads past the end.
#include <gtest/gtest.h>

#include "Archive.h"
#include "ByteFile.h"
#include "FileBytes.h"

using filetest::Bytes;

namespace {

std::vector<uint8_t> written(const std::string& s, size_t bufferSize = 64) {
    MemoryFile f;
    {
        ArchiveWriter ar(f, bufferSize);
        ar.string(s);
        ar.flush();
    }
    return f.data;
}

TEST(ArchiveTest, StringLengthPrefixesFollowTheArchiveForm) {
    struct Case {
        size_t length;
        std::vector<uint8_t> prefix;
    };
    const Case cases[] = {
        {0, {0x00}},
        {254, {0xFE}},
        {255, {0xFF, 0xFF, 0x00}},
        {0xFFFD, {0xFF, 0xFD, 0xFF}},
        {0xFFFE, {0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0x00}},
        {70000, {0xFF, 0xFF, 0xFF, 0x70, 0x11, 0x01, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        const std::string text(c.length, 'x');
        const std::vector<uint8_t> bytes = written(text);
        ASSERT_EQ(bytes.size(), c.prefix.size() + c.length);
        EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(c.prefix.size())),
                  c.prefix);
        MemoryFile f(bytes);
        ArchiveReader ar(f, 64);
        EXPECT_EQ(ar.string(), text);
        EXPECT_EQ(ar.bytesLeft(), 0u);
    }
}

TEST(ArchiveTest, SixteenBitStringsAreReadAsCodePage1252) {
    // 0xFF 0xFFFE announces 16-bit characters; the length prefix follows again: "a", euro sign, e acute,
    // and a character the code page lacks.
    Bytes b;
    b.u8(0xFF).u16(0xFFFE).u8(4).u16('a').u16(0x20AC).u16(0xE9).u16(0x4E2D).u8(0x42);
    MemoryFile f(b.b);
    ArchiveReader ar(f);
    EXPECT_EQ(ar.string(), std::string("a\x80\xE9?"));
    EXPECT_EQ(ar.u8(), 0x42);
    // The long form inside the 16-bit variant.
    Bytes c;
    c.u8(0xFF).u16(0xFFFE).u8(0xFF).u16(300);
    for (int i = 0; i < 300; ++i)
        c.u16('z');
    MemoryFile g(c.b);
    ArchiveReader ar2(g);
    EXPECT_EQ(ar2.string(), std::string(300, 'z'));
}

TEST(ArchiveTest, LengthsAndReadsPastTheEndThrow) {
    const std::vector<std::vector<uint8_t>> bad = {
        {0x05, 'a', 'b'},                                 // one-byte length
        {0xFF, 0x10, 0x00},                               // u16 length
        {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},       // u32 length of four billion
        {0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, // 16-bit characters, huge length
        {0xFF},                                           // the prefix itself cut short
    };
    for (const auto& bytes : bad) {
        MemoryFile f(bytes);
        ArchiveReader ar(f);
        EXPECT_THROW(ar.string(), ArchiveError);
    }
    MemoryFile f(std::vector<uint8_t>{1, 2, 3});
    ArchiveReader ar(f);
    EXPECT_EQ(ar.u16(), 0x0201);
    EXPECT_THROW(ar.u32(), ArchiveError);
}

TEST(ArchiveTest, FieldsAreLittleEndianAndBulkDataCrossesTheBuffer) {
    MemoryFile f;
    std::vector<uint8_t> block(1000);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<uint8_t>(i);
    {
        ArchiveWriter ar(f, 64);
        ar.i32(-2);
        ar.u16(0x1234);
        ar.f64(1.5);
        ar.write(block.data(), block.size());
        ar.write(block.data(), 10);
        ar.flush();
    }
    Bytes expected;
    expected.i32(-2).u16(0x1234).f64(1.5).raw(block).raw(block.data(), 10);
    EXPECT_EQ(f.data, expected.b);
    EXPECT_EQ(f.data[0], 0xFE);
    EXPECT_EQ(f.data[4], 0x34);

    f.seek(0);
    ArchiveReader ar(f, 64);
    EXPECT_EQ(ar.i32(), -2);
    EXPECT_EQ(ar.u16(), 0x1234);
    EXPECT_EQ(ar.f64(), 1.5);
    std::vector<uint8_t> back(1000);
    ar.read(back.data(), back.size());
    EXPECT_EQ(back, block);
    ar.skip(4);
    EXPECT_EQ(ar.u8(), 4);
    EXPECT_EQ(ar.bytesLeft(), 5u);
    EXPECT_THROW(ar.skip(6), ArchiveError);
}

// A file that takes fewer bytes than asked: the writer reports it instead of losing them quietly.
class FullFile : public MemoryFile {
  public:
    size_t write(const void* b, size_t n) override { return MemoryFile::write(b, std::min<size_t>(n, 10)); }
};

TEST(ArchiveTest, AShortWriteThrows) {
    FullFile f;
    ArchiveWriter ar(f, 64);
    ar.write(std::vector<uint8_t>(50).data(), 50);
    EXPECT_THROW(ar.flush(), ArchiveError);
}

} // namespace
