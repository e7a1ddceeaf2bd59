// Metafile payloads: header checks of enhanced and placeable metafiles, the play box, the translation
// of a Windows metafile, and the import sizes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "Metafile.h"
#include "PictureSizes.h"
#include "TestSupport.h"

using namespace imaging;

namespace {

void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    std::memcpy(b.data() + at, &v, 4);
}
uint32_t get32(const std::vector<uint8_t>& b, size_t at) {
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

std::vector<uint8_t> smallEmf() {
    EmfBuilder b(PixelBox{0, 0, 143, 71}, "test");
    b.record(43, {10, 10, 100, 50}); // EMR_RECTANGLE
    return b.finish();
}

TEST(EnhMetaFile, ReadsTheHeaderOfAValidFile) {
    const std::vector<uint8_t> emf = smallEmf();
    EnhMetaHeader h;
    std::string reason;
    ASSERT_TRUE(parseEnhMetaFile(emf.data(), emf.size(), h, &reason)) << reason;
    EXPECT_EQ(h.bounds.right, 143);
    EXPECT_EQ(h.bounds.bottom, 71);
    EXPECT_EQ(h.bytes, emf.size());
    // Trailing bytes after nBytes are not part of the payload.
    std::vector<uint8_t> longer = emf;
    longer.resize(longer.size() + 7, 0xAB);
    EXPECT_EQ(enhMetaFileBits(longer.data(), longer.size()), emf);
}

TEST(EnhMetaFile, DamagedFilesAreRefused) {
    const std::vector<uint8_t> good = smallEmf();
    const size_t rect = get32(good, 4); // first record after the header
    struct Case {
        const char* what;
        size_t at;
        uint32_t value;
    } cases[] = {
        {"type", 0, 2},
        {"header size", 4, 12},
        {"header size past data", 4, 0x10000},
        {"signature", 40, 0x12345678},
        {"nBytes past data", 48, 0x100000},
        {"nBytes not a multiple of 4", 48, static_cast<uint32_t>(good.size() - 2)},
        {"description past header", 64, 0x7FFF0000},
        {"record size 0", rect + 4, 0},
        {"record size odd", rect + 4, 22},
        {"record past end", rect + 4, 0x1000},
        {"second header", rect, 1},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bad = good;
        put32(bad, c.at, c.value);
        EnhMetaHeader h;
        EXPECT_FALSE(parseEnhMetaFile(bad.data(), bad.size(), h)) << c.what;
    }
    EnhMetaHeader h;
    EXPECT_FALSE(parseEnhMetaFile(good.data(), 87, h));
    EXPECT_FALSE(parseEnhMetaFile(good.data(), good.size() - 4, h)) << "cut inside the end record";
    // Without its end record.
    std::vector<uint8_t> noEof(good.begin(), good.end() - 20);
    put32(noEof, 48, static_cast<uint32_t>(noEof.size()));
    EXPECT_FALSE(parseEnhMetaFile(noEof.data(), noEof.size(), h));
    // A polyline whose point count runs past the record.
    EmfBuilder b(PixelBox{0, 0, 10, 10}, "");
    b.record(87, {0, 0, 10, 10, 1000, 0x00010001}); // EMR_POLYLINE16 claiming 1000 points
    const std::vector<uint8_t> lying = b.finish();
    EXPECT_FALSE(parseEnhMetaFile(lying.data(), lying.size(), h));
}

// A placeable metafile with a box and a few records.
std::vector<uint8_t> placeableWmf(int16_t right, int16_t bottom, uint16_t unitsPerInch, uint16_t type = 1) {
    std::vector<uint8_t> f;
    auto w16 = [&](uint16_t v) { f.push_back(uint8_t(v)), f.push_back(uint8_t(v >> 8)); };
    auto w32 = [&](uint32_t v) { w16(uint16_t(v)), w16(uint16_t(v >> 16)); };
    w32(kPlaceableKey);
    w16(0);
    w16(0), w16(0), w16(uint16_t(right)), w16(uint16_t(bottom));
    w16(unitsPerInch);
    w32(0);
    w16(0);
    const size_t header = f.size();
    w16(type), w16(9), w16(0x300), w32(0), w16(1), w32(7), w16(0);
    // SETWINDOWEXT (y, x), CREATEBRUSHINDIRECT, SELECTOBJECT, RECTANGLE (b, r, t, l), EOF.
    w32(5), w16(0x020C), w16(uint16_t(bottom)), w16(uint16_t(right));
    w32(7), w16(0x02FC), w16(0), w32(0x0000FF), w16(0);
    w32(4), w16(0x012D), w16(0);
    w32(7), w16(0x041B), w16(400), w16(900), w16(100), w16(100);
    w32(3), w16(0);
    const uint32_t words = static_cast<uint32_t>((f.size() - header) / 2);
    std::memcpy(f.data() + header + 6, &words, 4);
    return f;
}

TEST(WinMetaFile, PlaceableHeaderGivesThePlayBox) {
    const std::vector<uint8_t> file = placeableWmf(1000, 500, 1000);
    WinMetaFile wmf;
    std::string reason;
    ASSERT_TRUE(loadWinMetaFile(file.data(), file.size(), wmf, &reason)) << reason;
    EXPECT_TRUE(wmf.placeable);
    const PixelBox box = placeablePlayBox(wmf.placeableHeader);
    EXPECT_EQ(box.left, 0);
    EXPECT_EQ(box.top, 0);
    EXPECT_EQ(box.right, 254);
    EXPECT_EQ(box.bottom, 127);
    // Integer arithmetic, truncating toward zero.
    EXPECT_EQ(placeablePlayBox(PlaceableHeader{0, 0, 0, 0, 999, 500, 1440}).right, 999 * 254 / 1440);
    EXPECT_EQ(placeablePlayBox(PlaceableHeader{0, 0, 0, 0, 999, 500, 0}).width(), 0);
}

TEST(WinMetaFile, WithoutPlaceableKeyReadsFromOffsetZeroAndChecksTheType) {
    const std::vector<uint8_t> placeable = placeableWmf(1000, 500, 1000);
    const std::vector<uint8_t> plain(placeable.begin() + 22, placeable.end());
    WinMetaFile wmf;
    ASSERT_TRUE(loadWinMetaFile(plain.data(), plain.size(), wmf));
    EXPECT_FALSE(wmf.placeable);
    EXPECT_EQ(wmf.placeableHeader.unitsPerInch, 0);
    EXPECT_EQ(wmf.bits, plain);

    const std::vector<uint8_t> type3 = placeableWmf(1000, 500, 1000, 3);
    EXPECT_FALSE(loadWinMetaFile(type3.data(), type3.size(), wmf));
    EXPECT_FALSE(loadWinMetaFile(placeable.data(), 30, wmf)) << "header cut short";
    EXPECT_FALSE(loadWinMetaFile(placeable.data(), placeable.size() - 2, wmf))
        << "size in words past the end";
    std::vector<uint8_t> badRecord = placeable;
    put32(badRecord, 22 + 18, 0x7FFFFFFF);
    EXPECT_FALSE(loadWinMetaFile(badRecord.data(), badRecord.size(), wmf)) << "record past the end";
}

TEST(WinMetaFile, TranslationPlaysThePictureIntoTheBox) {
    const std::vector<uint8_t> file = placeableWmf(1000, 500, 1000);
    WinMetaFile wmf;
    ASSERT_TRUE(loadWinMetaFile(file.data(), file.size(), wmf));
    const std::vector<uint8_t> emf =
        winMetaFileToEnhanced(wmf, placeablePlayBox(wmf.placeableHeader), "Vellumo3D");
    EnhMetaHeader h;
    std::string reason;
    ASSERT_TRUE(parseEnhMetaFile(emf.data(), emf.size(), h, &reason)) << reason;
    EXPECT_EQ(h.bounds.width(), 254);
    EXPECT_EQ(h.bounds.height(), 127);
    // Walk the records: anisotropic mapping of the window onto the 254 x 127 viewport, the brush in
    // slot 1, the rectangle with its corners in metafile units.
    std::vector<std::vector<uint32_t>> records;
    for (size_t at = h.size; at < emf.size();) {
        const uint32_t size = get32(emf, at + 4);
        std::vector<uint32_t> r;
        for (size_t i = 0; i < size / 4; ++i)
            r.push_back(get32(emf, at + 4 * i));
        records.push_back(r);
        at += size;
    }
    auto find = [&](uint32_t type) -> std::vector<uint32_t> {
        for (const auto& r : records)
            if (r[0] == type) return r;
        return {};
    };
    EXPECT_EQ(find(17).at(2), 8u);                                            // MM_ANISOTROPIC
    EXPECT_EQ(find(11), (std::vector<uint32_t>{11, 16, 254, 127}));           // viewport extent
    EXPECT_EQ(find(9), (std::vector<uint32_t>{9, 16, 1000, 500}));            // window extent
    EXPECT_EQ(find(39), (std::vector<uint32_t>{39, 24, 1, 0, 0x0000FF, 0}));  // brush
    EXPECT_EQ(find(37), (std::vector<uint32_t>{37, 12, 1}));                  // select
    EXPECT_EQ(find(43), (std::vector<uint32_t>{43, 24, 100, 100, 900, 400})); // rectangle
    EXPECT_EQ(records.back()[0], kEmrEof);
}

TEST(ImportSizes, RasterAtTheChosenResolution) {
    struct Case {
        int64_t w, h;
        int r;
        int16_t pw, ph;
        double width, height;
    } cases[] = {{720, 360, 72, 720, 360, 2540.0, 1270.0},
                 {720, 360, 300, 172, 86, 609.6, 304.8},
                 {1, 1, 300, 0, 0, 254.0 / 300.0, 254.0 / 300.0},
                 // A scan wider than 16 bits at 72 per inch keeps the largest size the record holds.
                 {40000, 100, 72, 32767, 100, 40000 * 254.0 / 72.0, 100 * 254.0 / 72.0}};
    for (const Case& c : cases) {
        const PictureSizes s = rasterImportSizes(c.w, c.h, c.r);
        EXPECT_EQ(s.pixelWidth16(), c.pw) << c.w << "@" << c.r;
        EXPECT_EQ(s.pixelHeight16(), c.ph);
        EXPECT_DOUBLE_EQ(s.width, c.width);
        EXPECT_DOUBLE_EQ(s.height, c.height);
    }
    EXPECT_EQ(rasterImportSizes(40000, 100, 72).pixelWidth, 40000);
    EXPECT_EQ(rasterImportSizes(720, 360, 0).width, 0.0);
}

TEST(ImportSizes, MetafileFromItsBounds) {
    const PictureSizes s = metafileImportSizes(PixelBox{10, 20, 154, 92});
    EXPECT_EQ(s.pixelWidth16(), 144);
    EXPECT_EQ(s.pixelHeight16(), 72);
    EXPECT_DOUBLE_EQ(s.width, 508.0);
    EXPECT_DOUBLE_EQ(s.height, 254.0);
}

} // namespace

namespace {

TEST(EnhMetaFile, PlayersGetNoHeaderReferences) {
    std::vector<uint8_t> emf = smallEmf();
    put32(emf, 60, 0);   // no description characters ...
    put32(emf, 64, 999); // ... but an offset past the header, which a player might still follow
    EnhMetaHeader h;
    ASSERT_TRUE(parseEnhMetaFile(emf.data(), emf.size(), h));
    const std::vector<uint8_t> playable = enhMetaFileForPlayer(emf.data(), emf.size());
    ASSERT_EQ(playable.size(), emf.size());
    for (size_t at : {60, 64, 68, 88, 92, 96})
        EXPECT_EQ(get32(playable, at), 0u) << at;
    EXPECT_TRUE(std::equal(playable.begin() + 100, playable.end(), emf.begin() + 100));
    std::vector<uint8_t> bad = emf;
    put32(bad, 40, 0);
    EXPECT_TRUE(enhMetaFileForPlayer(bad.data(), bad.size()).empty());
}

// A picture exported as the picture of a metafile reads back as one, whatever colours-used count
// its header carries: the count written describes the colour table that is copied, and the pixels
// are the same bytes.
TEST(EnhMetaFile, APictureWrappedAsAMetafileReadsBackWithItsColourCountMadeTrue) {
    struct Case {
        uint16_t bits;
        uint32_t colorsUsed, table, written;
    } cases[] = {
        {16, 300, 0, 0},    // an optional table that is not read: no table
        {24, 7, 0, 0},      //
        {32, 0, 0, 0},      // unchanged
        {8, 300, 256, 256}, // more than 8 bits can index: the whole table
        {8, 12, 12, 12},    // unchanged
        {4, 0, 16, 0},      // unchanged: zero means the whole table
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bits) + " bits, " + std::to_string(c.colorsUsed) + " colours used");
        const int width = 3, height = 2;
        const size_t row = ((width * c.bits + 31) / 32) * 4;
        std::vector<uint8_t> dib(40 + 4 * c.table + row * height);
        put32(dib, 0, 40);
        put32(dib, 4, width);
        put32(dib, 8, height);
        dib[12] = 1;
        dib[14] = uint8_t(c.bits);
        put32(dib, 32, c.colorsUsed);
        for (size_t i = 40; i < dib.size(); ++i)
            dib[i] = uint8_t(i * 7);
        const std::vector<uint8_t> emf =
            enhMetaFileOfDib(dib.data(), dib.size(), PixelBox{-5, 3, 60, 40}, "test");
        EnhMetaHeader h;
        std::string why;
        ASSERT_TRUE(parseEnhMetaFile(emf.data(), emf.size(), h, &why)) << why;
        // The record follows the header; its BITMAPINFO sits at offBmiSrc, the pixels at offBitsSrc.
        const size_t record = h.size, bmi = record + get32(emf, record + 48),
                     bitsAt = record + get32(emf, record + 56);
        EXPECT_EQ(get32(emf, bmi + 32), c.written);
        EXPECT_TRUE(std::equal(dib.begin() + 40 + 4 * c.table, dib.end(), emf.begin() + long(bitsAt)));
    }
}

} // namespace

namespace {

TEST(CMetaFile, LoadsAFileAndRecordsItIntoItsBox) {
    const std::vector<uint8_t> bytes = placeableWmf(1000, 500, 1000);
    const std::string path = makeTempDir("cmetafile") + "/box.wmf";
    {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_TRUE(f);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    CMetaFile wmf;
    EXPECT_TRUE(wmf.Draw("x").empty()) << "nothing loaded";
    ASSERT_TRUE(wmf.LoadFile(path));
    const std::vector<uint8_t> emf = wmf.Draw("Vellumo3D");
    EnhMetaHeader h;
    ASSERT_TRUE(parseEnhMetaFile(emf.data(), emf.size(), h));
    EXPECT_EQ(h.bounds.width(), 254);
    EXPECT_EQ(h.bounds.height(), 127);
    EXPECT_FALSE(wmf.LoadFile(path + ".missing"));
    EXPECT_FALSE(wmf.isLoaded());
}

} // namespace
