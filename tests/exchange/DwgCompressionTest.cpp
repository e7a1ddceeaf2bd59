// The decompressors of the paged DWG containers on hand-made streams, and the Reed-Solomon
// decoder and encoder on codewords taken from a real 2007 file.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <numeric>
#include <string>
#include <vector>

#include "DwgCompression.h"
#include "DwgPages.h"
#include "TestSupport.h"

using namespace kit::dwg;

namespace {

using Bytes = std::vector<uint8_t>;

struct Expanded {
    bool ok = false;
    Bytes bytes;
    std::string error;
};

Expanded run2004(const Bytes& in, size_t capacity = 0x10000) {
    Expanded r;
    r.bytes.resize(capacity);
    size_t produced = 0;
    r.ok = decompress2004(in.data(), in.size(), r.bytes.data(), capacity, produced, r.error);
    r.bytes.resize(r.ok ? produced : 0);
    return r;
}

Expanded run2007(const Bytes& in, size_t capacity = 0x10000) {
    Expanded r;
    r.bytes.resize(capacity);
    size_t produced = 0;
    r.ok = decompress2007(in.data(), in.size(), r.bytes.data(), capacity, produced, r.error);
    r.bytes.resize(r.ok ? produced : 0);
    return r;
}

Bytes text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

Bytes counting(size_t n) {
    Bytes b(n);
    std::iota(b.begin(), b.end(), uint8_t(0));
    return b;
}

} // namespace

TEST(Decompress2004, LiteralsAndBackReferencesOfEachForm) {
    // 4 literals, then a one-byte-offset reference (0x40-0xFF) copying 4 bytes from 4 back.
    EXPECT_EQ(run2004(concat({{0x01}, text("abcd"), {0x5C, 0x00, 0x11}})).bytes, text("abcdabcd"));
    // A reference that overlaps its own output repeats the last byte (0x20-0x3F, distance 1),
    // with two literals counted in its low bits.
    EXPECT_EQ(run2004(concat({{0x01}, text("abcd"), {0x3F, 0x02, 0x00}, text("xy"), {0x11}})).bytes,
              concat({text("abcd"), Bytes(33, 'd'), text("xy")}));
    // The length of a 0x20 reference continues in zero bytes worth 0xFF and a closing byte.
    EXPECT_EQ(run2004(concat({{0x01}, text("abcd"), {0x20, 0x00, 0x01, 0x00, 0x00, 0x11}})).bytes,
              concat({text("abcd"), Bytes(0x1F + 0xFF + 1 + 2, 'd')}));
    // A long literal (0x0F + 0xFF + 2 + 3 bytes) and a far reference (0x10-0x1F, 0x4000 back).
    const Bytes far = counting(0x4000);
    const size_t extra = far.size() - 3 - 0x0F; // beyond the first 0x0F
    Bytes stream = {0x00};
    size_t rest = extra;
    while (rest > 0xFF) {
        stream.push_back(0x00);
        rest -= 0xFF;
    }
    stream.push_back(uint8_t(rest));
    stream.insert(stream.end(), far.begin(), far.end());
    stream.insert(stream.end(), {0x12, 0x00, 0x00, 0x11});
    const Bytes expected = concat({far, Bytes(far.begin(), far.begin() + 4)});
    EXPECT_EQ(run2004(stream).bytes, expected);
    // A literal length after a reference that counted none.
    EXPECT_EQ(run2004(concat({{0x01}, text("abcd"), {0x5C, 0x00, 0x02}, text("12345"), {0x11}})).bytes,
              text("abcdabcd12345"));
}

TEST(Decompress2004, DamagedStreamsAreRefused) {
    struct Case {
        const char* what;
        Bytes stream;
        size_t capacity;
        const char* error;
    };
    const Case cases[] = {
        {"empty", {}, 64, "empty"},
        {"no end mark", concat({{0x01}, text("abcd")}), 64, "end mark"},
        {"literal run past the input", concat({{0x05}, text("abc")}), 64, "inside a literal"},
        {"reference before the start", concat({{0x01}, text("abcd"), {0x5C, 0x01, 0x11}}), 64,
         "before the start"},
        {"far reference before the start", concat({{0x01}, text("abcd"), {0x12, 0x00, 0x00, 0x11}}), 64,
         "before the start"},
        {"output past the page", concat({{0x01}, text("abcd"), {0x3F, 0x00, 0x00, 0x11}}), 16, "exceed"},
        {"literal past the page", concat({{0x06}, text("abcdefghi"), {0x11}}), 4, "exceed"},
        {"opcode where none may stand", concat({{0x01}, text("abcd"), {0x5D, 0x00}, text("z"), {0x05, 0x11}}),
         64, "opcode"},
        {"reference cut short", concat({{0x01}, text("abcd"), {0x3F, 0x00}}), 64, "back reference"},
        {"endless zero run", concat({{0x01}, text("abcd"), {0x20}, Bytes(5000, 0x00)}), 64, "back reference"},
    };
    for (const Case& c : cases) {
        const Expanded r = run2004(c.stream, c.capacity);
        EXPECT_FALSE(r.ok) << c.what;
        EXPECT_NE(r.error.find(c.error), std::string::npos) << c.what << ": " << r.error;
    }
}

TEST(Decompress2007, LiteralRunsAreUnshuffled) {
    // A first opcode below 0x20 opens a literal run of opcode + 8 bytes.
    EXPECT_EQ(run2007(concat({{0x00}, counting(8)})).bytes, counting(8));
    EXPECT_EQ(run2007(concat({{0x01}, counting(9)})).bytes, Bytes({8, 0, 1, 2, 3, 4, 5, 6, 7}));
    const Bytes sixteen = run2007(concat({{0x08}, counting(16)})).bytes;
    EXPECT_EQ(sixteen, Bytes({8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7}));
    // 32-byte blocks carry their 8-byte quarters in reverse order; 0x0F + 8 = 0x17 reads one
    // more count byte.
    const Bytes block = run2007(concat({{0x0F, 32 - 0x17}, counting(32)})).bytes;
    ASSERT_EQ(block.size(), 32u);
    EXPECT_EQ(Bytes(block.begin(), block.begin() + 8), Bytes({24, 25, 26, 27, 28, 29, 30, 31}));
    EXPECT_EQ(Bytes(block.end() - 8, block.end()), Bytes({0, 1, 2, 3, 4, 5, 6, 7}));
    // An opening 0x2X with a count of 1-7 in its fourth byte; a 3-byte tail is reversed and a
    // 5-byte tail takes its last byte first.
    EXPECT_EQ(run2007(concat({{0x20, 0, 0, 3}, counting(3)})).bytes, Bytes({2, 1, 0}));
    EXPECT_EQ(run2007(concat({{0x20, 0, 0, 5}, counting(5)})).bytes, Bytes({4, 0, 1, 2, 3}));
    // Every run length is a permutation of its input: nothing lost, nothing repeated.
    for (int n = 8; n < 0x17; ++n) {
        Bytes out = run2007(concat({{uint8_t(n - 8)}, counting(n)})).bytes;
        std::sort(out.begin(), out.end());
        EXPECT_EQ(out, counting(n)) << n;
    }
}

TEST(Decompress2007, BackReferences) {
    const Bytes lit = counting(8);
    // Opcode 0x43: 4 bytes from 3 + 1 back; the next byte's low bits count literals (none).
    EXPECT_EQ(run2007(concat({{0x00}, lit, {0x43, 0x00}})).bytes, concat({lit, {4, 5, 6, 7}}));
    // Opcode 0x1X: X + 3 bytes, distance from two bytes; here 5 bytes from 1 back, then two
    // literals counted by the low bits.
    EXPECT_EQ(run2007(concat({{0x00}, lit, {0x12, 0x00, 0x02, 0xAA, 0xBB}})).bytes,
              concat({lit, Bytes(5, 7), {0xBB, 0xAA}}));
    // A reference followed by another: a zero literal count lets the next opcode continue.
    EXPECT_EQ(run2007(concat({{0x00}, lit, {0x30, 0x00, 0x38, 0x00}})).bytes,
              concat({lit, {7, 7, 7, 2, 3, 4}}));
    // 0x2X with bit 3 clear: distance in two bytes, length from the low bits plus the next byte.
    EXPECT_EQ(run2007(concat({{0x00}, lit, {0x23, 0x08, 0x00, 0x08}})).bytes,
              concat({lit, {0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2}}));
}

TEST(Decompress2007, DamagedStreamsAreRefused) {
    struct Case {
        const char* what;
        Bytes stream;
        size_t capacity;
        const char* error;
    };
    const Bytes lit = counting(8);
    const Case cases[] = {
        {"empty", {}, 64, "empty"},
        {"opening without count", {0x20, 0, 0, 0}, 64, "opening"},
        {"literal run past the input", concat({{0x02}, lit}), 64, "literal run"},
        {"literal count cut", {0x0F, 0xFF, 0x01}, 64, "literal length"},
        {"reference before the start", concat({{0x00}, lit, {0x4F, 0xF8}}), 64, "before the start"},
        {"output past the page", concat({{0x00}, lit, {0x12, 0x00, 0x00}}), 10, "exceed"},
        {"literal past the page", concat({{0x00}, lit}), 4, "exceed"},
        {"reference cut", concat({{0x00}, lit, {0x12}}), 64, "back reference"},
        {"reference of distance zero", concat({{0x00}, lit, {0x23, 0x00, 0x00, 0x08}}), 64, "no distance"},
    };
    for (const Case& c : cases) {
        const Expanded r = run2007(c.stream, c.capacity);
        EXPECT_FALSE(r.ok) << c.what;
        EXPECT_NE(r.error.find(c.error), std::string::npos) << c.what << ": " << r.error;
    }
}

// Literal runs whose length takes the extra count byte, or that and 16-bit counts after it:
// whole 32-byte blocks, each with its quarters in reverse order, and a back reference after them
// lands where the run ended.
TEST(Decompress2007, LongLiteralRunsKeepTheirPlace) {
    struct Case {
        Bytes count;   // after the opcode 0x0F (0x17 bytes and what the count adds)
        size_t length; // a multiple of 32
    };
    const Case cases[] = {
        {{32 - 0x17}, 32},
        {{64 - 0x17}, 64},
        {{0xFF, 10, 0}, 0x17 + 0xFF + 10},
        {{0xFF, 0xFF, 0xFF, 11, 0}, 0x17 + 0xFF + 0xFFFF + 11},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(c.length % 32, 0u);
        Bytes stored(c.length);
        for (size_t i = 0; i < stored.size(); ++i)
            stored[i] = static_cast<uint8_t>(i * 7 + i / 251);
        // Then 4 bytes from 32 back, no literals after them.
        const Expanded r = run2007(concat({{0x0F}, c.count, stored, {0x4F, 0x08}}), c.length + 4);
        ASSERT_TRUE(r.ok) << c.length << ": " << r.error;
        ASSERT_EQ(r.bytes.size(), c.length + 4);
        Bytes expected(c.length);
        for (size_t b = 0; b < c.length; b += 32)
            for (size_t q = 0; q < 4; ++q)
                std::copy_n(stored.begin() + long(b + 24 - 8 * q), 8, expected.begin() + long(b + 8 * q));
        expected.insert(expected.end(), expected.end() - 32, expected.end() - 28);
        EXPECT_EQ(r.bytes, expected) << c.length;
    }
}

// A back reference may overlap what it writes (a distance shorter than its length repeats the
// bytes), and may end exactly at the end of the page; it never writes past the page, and one
// byte too long is refused. Every distance from 1 to 24 with every length from 1 to 70.
TEST(Decompress2007, BackReferencesToTheLastByteOfThePage) {
    const Bytes first = run2007(concat({{0x10}, counting(24)})).bytes; // 24 literals
    ASSERT_EQ(first.size(), 24u);
    for (size_t distance = 1; distance <= 24; ++distance) {
        for (size_t length = 1; length <= 70; ++length) {
            // 0x2X, bit 3 clear: the distance in two bytes, the length from the low bits and the
            // last byte, whose low bits (no literals) end the stream.
            const Bytes stream =
                concat({{0x10},
                        counting(24),
                        {uint8_t(0x20 | (length & 7)), uint8_t(distance), 0, uint8_t(length & 0xF8)}});
            Bytes expected = first;
            for (size_t i = 0; i < length; ++i)
                expected.push_back(expected[expected.size() - distance]);
            const size_t page = expected.size();
            Bytes out(page + 48, 0xEE);
            size_t produced = 0;
            std::string error;
            ASSERT_TRUE(decompress2007(stream.data(), stream.size(), out.data(), page, produced, error))
                << distance << " " << length << ": " << error;
            EXPECT_EQ(produced, page);
            EXPECT_EQ(Bytes(out.begin(), out.begin() + long(page)), expected) << distance << " " << length;
            EXPECT_EQ(Bytes(out.begin() + long(page), out.end()), Bytes(48, 0xEE))
                << distance << " " << length;

            std::fill(out.begin(), out.end(), 0xEE);
            EXPECT_FALSE(decompress2007(stream.data(), stream.size(), out.data(), page - 1, produced, error));
            EXPECT_NE(error.find("exceed"), std::string::npos) << error;
            EXPECT_EQ(Bytes(out.begin() + long(page - 1), out.end()), Bytes(49, 0xEE))
                << distance << " " << length;
        }
    }
}

TEST(PageChecksum, SeedsBothSumsAndFoldsLongRuns) {
    EXPECT_EQ(pageChecksum(0, nullptr, 0), 0u);
    EXPECT_EQ(pageChecksum(0x00020001, nullptr, 0), 0x00020001u);
    const uint8_t three[] = {1, 2, 3};
    // sum1 = 1+2+3, sum2 = 1 + 3 + 6
    EXPECT_EQ(pageChecksum(0, three, 3), (10u << 16) | 6u);
    // Past 0x15B0 bytes of 0xFF both sums have been reduced modulo 0xFFF1.
    const Bytes ones(100000, 0xFF);
    uint64_t s1 = 0, s2 = 0;
    for (uint8_t b : ones) {
        s1 = (s1 + b) % 0xFFF1;
        s2 = (s2 + s1) % 0xFFF1;
    }
    EXPECT_EQ(pageChecksum(0, ones.data(), ones.size()), uint32_t((s2 << 16) | s1));
}

// The sum is taken many bytes at a time; every length around the block and fold sizes, from
// seeds near the modulus, must give what one byte at a time gives.
TEST(PageChecksum, AgreesWithTheByteWiseSumForEveryLengthAndSeed) {
    Bytes data(0x15B0 * 2 + 40);
    uint32_t x = 12345;
    for (uint8_t& b : data) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 16);
    }
    const auto byteWise = [](uint32_t seed, const uint8_t* p, size_t n) {
        uint64_t s1 = seed & 0xFFFF, s2 = seed >> 16;
        for (size_t i = 0; i < n; ++i) {
            s1 = (s1 + p[i]) % 0xFFF1;
            s2 = (s2 + s1) % 0xFFF1;
        }
        return uint32_t((s2 << 16) | s1);
    };
    const size_t lengths[] = {1, 15, 16, 17, 31, 32, 33, 0x15AF, 0x15B0, 0x15B1, 0x15C0, data.size()};
    const uint32_t seeds[] = {0, 0xFFF0FFF0, 0x12345678 % 0xFFF1, 0x00010002};
    for (uint32_t seed : seeds)
        for (size_t n : lengths)
            EXPECT_EQ(pageChecksum(seed, data.data() + 3, std::min(n, data.size() - 3)),
                      byteWise(seed, data.data() + 3, std::min(n, data.size() - 3)))
                << "seed " << seed << " length " << n;
}

TEST(Crc32, MatchesTheCommonCheckValue) {
    const std::string s = "123456789";
    EXPECT_EQ(crc32(reinterpret_cast<const uint8_t*>(s.data()), s.size()), 0xCBF43926u);
}

namespace {

// Codeword `block` of the interleaved group of `blocks` codewords at `offset` in the 2007 sample.
Bytes codewordFromSample(size_t offset, size_t blocks, size_t block) {
    const Bytes file = readFileBytes(std::string(VELLUMO_TEST_DATA_DIR) + "/dwg/sample_AC1021.dwg");
    Bytes cw(255);
    for (size_t j = 0; j < 255; ++j)
        cw[j] = file.at(offset + j * blocks + block);
    return cw;
}

} // namespace

TEST(ReedSolomon, CorrectsUpToHalfTheParityAndRefusesMore) {
    // The file header: three interleaved codewords at 0x80 with 16 parity bytes each.
    const Bytes header = codewordFromSample(0x80, 3, 1);
    Bytes cw = header;
    EXPECT_EQ(correctCodeword(cw.data(), 16, kSystemField), 0);
    const int spots[] = {0, 17, 100, 150, 200, 238, 240, 254, 77};
    for (int k = 0; k < 8; ++k)
        cw[spots[k]] ^= uint8_t(0x5A + k);
    EXPECT_EQ(correctCodeword(cw.data(), 16, kSystemField), 8);
    EXPECT_EQ(cw, header);
    for (int k = 0; k < 9; ++k)
        cw[spots[k]] ^= uint8_t(0x33 + k);
    EXPECT_EQ(correctCodeword(cw.data(), 16, kSystemField), -1);

    // A data page (the revision history, one codeword at 31744) with 4 parity bytes.
    const Bytes data = codewordFromSample(31744, 1, 0);
    cw = data;
    EXPECT_EQ(correctCodeword(cw.data(), 4, kDataField), 0);
    cw[3] ^= 0xFF;
    cw[252] ^= 0x01;
    EXPECT_EQ(correctCodeword(cw.data(), 4, kDataField), 2);
    EXPECT_EQ(cw, data);
    // The data page's code is not the header's: under the wrong field it is no codeword.
    cw = data;
    EXPECT_NE(correctCodeword(cw.data(), 4, kSystemField), 0);
}

namespace {

// `blocks` distinct codewords made from one: the code is cyclic, so every rotation of a
// codeword is one too. Returns the codewords and their interleaved layout.
std::pair<std::vector<Bytes>, Bytes> interleavedGroup(const Bytes& base, size_t blocks) {
    std::vector<Bytes> words(blocks, Bytes(255));
    Bytes stored(255 * blocks);
    for (size_t b = 0; b < blocks; ++b)
        for (size_t j = 0; j < 255; ++j) {
            words[b][j] = base[(j + 255 - (b * 37) % 255) % 255];
            stored[j * blocks + b] = words[b][j];
        }
    return {words, stored};
}

} // namespace

// Groups of every size the reader meets: codewords are told clean 32 at a time where the
// processor allows, the last group overlapping the one before, and the rest one by one. Damaged
// codewords anywhere in a group, in their data or their parity, come back whole and are counted
// once; one damaged past mending fails the group.
TEST(ReedSolomon, InterleavedGroupsOfAnySizeComeBackWhole) {
    struct Code {
        Bytes base;
        int parity;
        unsigned field;
    };
    const Code codes[] = {{codewordFromSample(31744, 1, 0), 4, kDataField},
                          {codewordFromSample(0x80, 3, 1), 16, kSystemField}};
    for (const Code& code : codes) {
        const size_t dataBytes = 255 - size_t(code.parity);
        for (size_t blocks : {1, 2, 15, 16, 17, 31, 32, 33, 40, 63, 64, 65, 100, 161}) {
            SCOPED_TRACE("parity " + std::to_string(code.parity) + ", " + std::to_string(blocks) +
                         " codewords");
            auto group = interleavedGroup(code.base, blocks);
            const std::vector<Bytes>& words = group.first;
            Bytes& stored = group.second;
            // One wrong byte in the first codeword's data, one in the middle one's parity (in the
            // overlap of the last two groups of 32 when there are 33 to 63), two in the last one's;
            // in small groups only as many as a codeword can take.
            std::map<size_t, int> wrong;
            long expected = 0;
            auto damage = [&](size_t row, size_t b, uint8_t bits) {
                if (2 * (wrong[b] + 1) > code.parity) return;
                ++wrong[b];
                ++expected;
                stored[row * blocks + b] ^= bits;
            };
            const size_t middle = blocks / 2, last = blocks - 1;
            damage(7, 0, 0x41);
            damage(253, middle, 0x80);
            damage(100, last, 0x0F);
            damage(200, last, 0xF0);
            Bytes out(dataBytes * blocks, 0xEE);
            ASSERT_EQ(deinterleaveCodewords(stored.data(), blocks, code.parity, code.field, out.data()),
                      expected);
            for (size_t b = 0; b < blocks; ++b)
                ASSERT_TRUE(std::equal(words[b].begin(), words[b].begin() + long(dataBytes),
                                       out.begin() + long(b * dataBytes)))
                    << "codeword " << b;

            // A codeword with more wrong bytes than its parity can mend (one the decoder refuses on
            // its own: past that many, some patterns land near another codeword) fails the group.
            Bytes bad = words[middle];
            for (int spread = 1;; ++spread) {
                bad = words[middle];
                for (int k = 0; k <= code.parity / 2; ++k)
                    bad[size_t(3 + spread * k) % 255] ^= uint8_t(0x11 + k);
                Bytes probe = bad;
                if (correctCodeword(probe.data(), code.parity, code.field) < 0) break;
            }
            for (size_t j = 0; j < 255; ++j)
                stored[j * blocks + middle] = bad[j];
            EXPECT_EQ(deinterleaveCodewords(stored.data(), blocks, code.parity, code.field, out.data()), -1);
        }
    }
}

// The writing side of the code against the commercial 2007 sample: every run of codewords the
// reader decodes (the file header, both maps, every coded data page) is encoded again from its
// data alone and must give the stored bytes exactly, parity and interleaving included.
TEST(ReedSolomon, EveryCodewordOfTheSampleIsEncodedAgainByteForByte) {
    const Bytes file = readFileBytes(std::string(VELLUMO_TEST_DATA_DIR) + "/dwg/sample_AC1021.dwg");
    DwgSections sections;
    DwgContainerInfo info;
    std::string error;
    ASSERT_TRUE(readContainerR2007(file.data(), file.size(), sections, info, error)) << error;
    size_t systemRuns = 0, dataRuns = 0, codewords = 0;
    for (const DwgCodedRun& run : info.codedRuns) {
        SCOPED_TRACE("run at " + std::to_string(run.address));
        ASSERT_LE(run.address + 255 * run.blocks, file.size());
        const unsigned field = run.parity == 16 ? kSystemField : kDataField;
        Bytes data(run.blocks * (255 - size_t(run.parity)));
        ASSERT_EQ(
            deinterleaveCodewords(file.data() + run.address, run.blocks, run.parity, field, data.data()), 0);
        Bytes encoded(255 * run.blocks, 0xEE);
        ASSERT_TRUE(
            interleaveCodewords(data.data(), data.size(), run.blocks, run.parity, field, encoded.data()));
        ASSERT_TRUE(std::equal(encoded.begin(), encoded.end(), file.begin() + long(run.address)));
        (run.parity == 16 ? systemRuns : dataRuns) += 1;
        codewords += run.blocks;
    }
    // The file header, the page map and the section map; the 28 pages of the coded sections.
    EXPECT_EQ(systemRuns, 3u);
    EXPECT_EQ(dataRuns, 28u);
    EXPECT_GT(codewords, 4000u);
}

// Codewords made by the encoder from any data are clean to the decoder, and mended by it back to
// what was encoded when up to half their parity is damaged, in both codes and at every size of
// an interleaved group; other codes are refused rather than encoded wrongly.
TEST(ReedSolomon, EncodedCodewordsAreCleanAndMendedByTheDecoder) {
    uint32_t seed = 12345;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return uint8_t(seed >> 16);
    };
    for (const auto& [parity, field] : {std::pair{4, kDataField}, std::pair{16, kSystemField}}) {
        const size_t dataBytes = 255 - size_t(parity);
        for (size_t blocks : {1, 3, 16, 17, 40}) {
            SCOPED_TRACE("parity " + std::to_string(parity) + ", " + std::to_string(blocks) + " codewords");
            Bytes data(dataBytes * blocks);
            for (uint8_t& b : data)
                b = next();
            Bytes stored(255 * blocks);
            // The last codeword only partly filled: the rest of its data is zeros.
            const size_t given = data.size() - dataBytes / 3;
            std::fill(data.begin() + long(given), data.end(), 0);
            ASSERT_TRUE(interleaveCodewords(data.data(), given, blocks, parity, field, stored.data()));
            for (size_t b = 0; b < blocks; ++b)
                for (size_t j = 0; j < dataBytes; ++j)
                    ASSERT_EQ(stored[j * blocks + b], data[b * dataBytes + j]);
            // Half the parity's worth of wrong bytes in every codeword, data and parity alike.
            for (size_t b = 0; b < blocks; ++b)
                for (int k = 0; k < parity / 2; ++k)
                    stored[((37 * size_t(k) + b) % 255) * blocks + b] ^= uint8_t(1 + k);
            Bytes out(data.size());
            EXPECT_EQ(deinterleaveCodewords(stored.data(), blocks, parity, field, out.data()),
                      long(blocks) * (parity / 2));
            EXPECT_EQ(out, data);
        }
        Bytes codeword(255, 7);
        EXPECT_FALSE(
            encodeCodeword(codeword.data(), parity, field == kDataField ? kSystemField : kDataField));
    }
    Bytes codeword(255, 7);
    EXPECT_FALSE(encodeCodeword(codeword.data(), 8, kDataField));
    Bytes room(255);
    EXPECT_FALSE(interleaveCodewords(codeword.data(), 252, 1, 4, kDataField, room.data()));
}
