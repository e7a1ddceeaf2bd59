// The paged DWG containers (2004 family and 2007) on the sample drawings, and the same files
// damaged in the ways that break readers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "DwgCompression.h"
#include "DwgPages.h"
#include "LittleEndian.h"
#include "TestSupport.h"

using namespace kit::dwg;

namespace {

std::vector<uint8_t> sample(const std::string& name) {
    return readFileBytes(std::string(VELLUMO_TEST_DATA_DIR) + "/dwg/" + name);
}

// Picks the reader by the version code in the first six bytes. Anything but AC1021, a file shorter
// than six bytes included, goes to the 2004 reader, which has to refuse what it cannot read.
bool readAny(const std::vector<uint8_t>& file, DwgSections& out, DwgContainerInfo& info, std::string& error) {
    if (file.size() >= 6 && std::memcmp(file.data(), "AC1021", 6) == 0)
        return readContainerR2007(file.data(), file.size(), out, info, error);
    return readContainerR2004(file.data(), file.size(), out, info, error);
}

constexpr uint8_t kHeaderSentinel[16] = {0xCF, 0x7B, 0x1F, 0x23, 0xFD, 0xDE, 0x38, 0xA9,
                                         0x5F, 0x7C, 0x68, 0xB8, 0x4E, 0x6D, 0x33, 0x5F};
constexpr uint8_t kClassesSentinel[16] = {0x8D, 0xA1, 0xC4, 0xB8, 0xC4, 0xA9, 0xF8, 0xC5,
                                          0xC0, 0xDC, 0xF4, 0x5F, 0xE7, 0xCF, 0xB6, 0x8A};

// The array reference fixes the sentinel at 16 bytes at compile time, and the size test keeps
// memcmp inside a section that is shorter.
template <class Bytes> bool startsWith(const Bytes& bytes, const uint8_t (&sentinel)[16]) {
    return bytes.size() >= 16 && std::memcmp(bytes.data(), sentinel, 16) == 0;
}

// CRC-16 of the object map (reflected polynomial 0xA001), seeded 0xC0C1.
uint16_t mapCrc(const uint8_t* p, size_t n) {
    // Bits are taken lowest first. For the single byte 0xC1 the exclusive or leaves 0xC000, whose
    // eight low bits are zero, so eight plain shifts give 0x00C0. No bytes at all give the seed.
    uint16_t crc = 0xC0C1;
    for (size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int k = 0; k < 8; ++k)
            crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
    }
    return crc;
}

// Modular char: 7 bits a byte, high bit continues; in the signed form bit 6 of the last byte
// is the sign.
bool modularChar(const uint8_t*& p, const uint8_t* end, int64_t& value, bool isSigned) {
    // The lowest group comes first: 0x81 0x01 is 1 + (1 << 7) = 129. On success p stands behind
    // the last byte read; on failure value is left untouched.
    uint64_t v = 0;
    int shift = 0;
    for (;;) {
        // Nine bytes are the most accepted, the last one shifted by 56. That makes 63 bits, so the
        // result fits int64_t and no shift reaches 64.
        if (p == end || shift > 56) return false;
        const uint8_t b = *p++;
        if (b & 0x80) {
            v |= uint64_t(b & 0x7F) << shift;
            shift += 7;
            continue;
        }
        // The sign is a flag beside the magnitude, not two's complement: 0x41 is -1. It leaves six
        // value bits in the last byte.
        if (isSigned && (b & 0x40)) {
            v |= uint64_t(b & 0x3F) << shift;
            value = -int64_t(v);
        } else {
            v |= uint64_t(b & 0x7F) << shift;
            value = int64_t(v);
        }
        return true;
    }
}

// The object map: blocks of a big-endian size (counting itself), (handle delta, offset delta)
// pairs and a big-endian CRC; a block of size 2 ends it. Returns the number of objects, or -1.
template <class Bytes> int checkObjectMap(const Bytes& map, size_t objectsSize, std::string& why) {
    size_t at = 0;
    int count = 0;
    for (;;) {
        // at never passes the end of the map, because each step was checked against what was left,
        // so this subtraction cannot wrap.
        if (map.size() - at < 2) {
            why = "map ends without its closing block";
            return -1;
        }
        const size_t size = (size_t(map[at]) << 8) | map[at + 1];
        // The closing block is recognised by its size alone; its CRC is not checked.
        if (size == 2) return count;
        // The size leaves out the two CRC bytes, hence size + 2. A size below 2 could not even
        // cover its own field and would put end before p.
        if (size < 2 || map.size() - at < size + 2) {
            why = "block size outside the map";
            return -1;
        }
        // With size 10 the pairs fill bytes 2 to 9 of the block, the CRC bytes 10 and 11, and the
        // next block starts at 12. The CRC covers the size field too.
        const uint16_t stored = uint16_t((map[at + size] << 8) | map[at + size + 1]);
        if (mapCrc(map.data() + at, size) != stored) {
            why = "block CRC mismatch at " + std::to_string(at);
            return -1;
        }
        const uint8_t* p = map.data() + at + 2;
        const uint8_t* end = map.data() + at + size;
        // Offsets start again from zero in each block, so the first pair of a block holds a full
        // offset. Handle deltas are read only to get past them; the handles are not checked.
        int64_t offset = 0;
        while (p < end) {
            int64_t dh = 0, dofs = 0;
            // The order of the two calls matters, as both move p: first the unsigned handle delta,
            // then the signed offset delta. Stopping at end keeps a pair from running into the
            // CRC.
            if (!modularChar(p, end, dh, false) || !modularChar(p, end, dofs, true)) {
                why = "pair cut by the block end";
                return -1;
            }
            offset += dofs;
            // The negative case must be tested first, since the cast would turn it into a huge
            // size.
            if (offset < 0 || size_t(offset) >= objectsSize) {
                why = "object offset " + std::to_string(offset) + " outside the objects section";
                return -1;
            }
            ++count;
        }
        at += size + 2;
    }
}

// version is both the version code expected from the reader and the start of the test's name.
struct Sample {
    const char* file;
    const char* version;
};

const Sample kSamples[] = {{"sample_AC1018.dwg", "AC1018"}, {"sample_AC1021.dwg", "AC1021"},
                           {"sample_AC1024.dwg", "AC1024"}, {"sample_AC1027.dwg", "AC1027"},
                           {"sample_AC1032.dwg", "AC1032"}, {"empty.dwg", "AC1032"}};

// googletest finds this overload by the argument's type and prints the file name in place of the
// struct's raw bytes.
void PrintTo(const Sample& s, std::ostream* os) {
    *os << s.file;
}

class DwgSamples : public ::testing::TestWithParam<Sample> {};

} // namespace

TEST_P(DwgSamples, EverySectionIsRecoveredAtItsStatedSize) {
    const auto file = sample(GetParam().file);
    ASSERT_FALSE(file.empty());
    DwgSections out;
    DwgContainerInfo info;
    std::string error;
    ASSERT_TRUE(readAny(file, out, info, error)) << error;
    EXPECT_EQ(out.versionCode, GetParam().version);
    EXPECT_EQ(out.codePage, 30); // ANSI_1252 in the DWG code-page numbering
    EXPECT_GT(info.dataPages, 0);
    std::vector<std::string> names;
    for (const DwgContainerSection& s : info.sections) {
        names.push_back(s.name);
        // Only a section that has pages is held to its stated size.
        if (s.pageCount > 0) {
            EXPECT_EQ(s.bytes.size(), s.statedSize) << s.name;
        }
    }
    for (const char* needed : {"AcDb:Header", "AcDb:Classes", "AcDb:Handles", "AcDb:AcDbObjects"})
        EXPECT_NE(std::find(names.begin(), names.end(), needed), names.end()) << needed;
    EXPECT_TRUE(startsWith(out.header, kHeaderSentinel));
    EXPECT_TRUE(startsWith(out.classes, kClassesSentinel));
    EXPECT_FALSE(out.summaryInfo.empty());
}

TEST_P(DwgSamples, ObjectMapParsesWithItsCrcsAndPointsIntoTheObjects) {
    const auto file = sample(GetParam().file);
    DwgSections out;
    DwgContainerInfo info;
    std::string error;
    ASSERT_TRUE(readAny(file, out, info, error)) << error;
    std::string why;
    // A broken map gives -1, which fails the count below and prints the reason. If why is empty
    // there, the map parsed but held too few objects.
    const int objects = checkObjectMap(out.handles, out.objects.size(), why);
    EXPECT_GT(objects, 100) << why;
}

// Reads each file twice, through the container reader that also fills info and through the one
// that gives the sections alone, and wants the same bytes from both.
TEST_P(DwgSamples, TheDrawingReaderGetsTheSameSections) {
    const auto file = sample(GetParam().file);
    DwgSections all, only;
    DwgContainerInfo info;
    std::string error;
    ASSERT_TRUE(readAny(file, all, info, error)) << error;
    const bool is2007 = std::string(GetParam().version) == "AC1021";
    if (is2007) {
        ASSERT_TRUE(readSectionsR2007(file.data(), file.size(), only, error)) << error;
    } else {
        ASSERT_TRUE(readSectionsR2004(file.data(), file.size(), only, error)) << error;
    }
    EXPECT_EQ(only.header, all.header);
    EXPECT_EQ(only.classes, all.classes);
    EXPECT_EQ(only.handles, all.handles);
    EXPECT_EQ(only.objects, all.objects);
    EXPECT_EQ(only.summaryInfo, all.summaryInfo);
    // The other family's reader refuses the file instead of misreading it.
    DwgSections wrong;
    EXPECT_FALSE(is2007 ? readSectionsR2004(file.data(), file.size(), wrong, error)
                        : readSectionsR2007(file.data(), file.size(), wrong, error));
    EXPECT_FALSE(error.empty());
}

// Two samples share AC1032, and googletest needs unique names, so the index is added: AC1032_4 and
// AC1032_5.
INSTANTIATE_TEST_SUITE_P(Files, DwgSamples, ::testing::ValuesIn(kSamples), [](const auto& info) {
    return std::string(info.param.version) + "_" + std::to_string(info.index);
});
