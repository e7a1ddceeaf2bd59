// The DWG reader against the DXF reader: the same drawing saved as DWG (R14 to R2018) and as
// binary DXF by the same program must give the same model space entity by entity, the same
// layers and the same block contents; and damaged or hostile DWG bytes give a KitError.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <random>
#include <regex>

#include "DwgDxfImport.h"
#include "DwgWriter.h"
#include "DxfTestSupport.h"
#include "KitFiles.h"
#include "TestSupport.h"

using namespace kit;

namespace {

// The paged containers of 2004 and later are read by their own layer; until a build has it,
// those versions are skipped rather than failed.
std::unique_ptr<Database> readOrSkip(const std::string& path, bool& skipped) {
    skipped = false;
    try {
        return readFile(nullptr, path);
    } catch (const KitError& e) {
        if (std::string(e.what()).find("container not available") != std::string::npos) {
            skipped = true;
            return nullptr;
        }
        throw;
    }
}

// Anonymous blocks are numbered by whoever names them ("*D12"); R14 keeps names in capitals
// with the characters it does not allow replaced ("0 @ 1" becomes "0___1").
std::string normalised(std::string line, bool r14) {
    static const std::regex anonymous(R"(\*([DTUX])[0-9]+)");
    line = std::regex_replace(line, anonymous, "*$1");
    if (r14) {
        // R14 has no line weights and no true colours.
        static const std::regex weight(R"( lw=-?[0-9]+)"), rgb(R"(c=\*/[0-9A-F]{6})");
        line = std::regex_replace(line, weight, "");
        line = std::regex_replace(line, rgb, "c=rgb");
        // Names in capitals; the dimension blocks R14 makes format their texts its own way.
        for (char& c : line)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (line.rfind("MTEXT", 0) == 0) line = line.substr(0, line.find('['));
        const auto a = line.find('|');
        const auto b = a == std::string::npos ? a : line.find('|', a + 1);
        if (b != std::string::npos) {
            for (std::size_t i = a + 1; i < b; ++i) {
                const unsigned char c = static_cast<unsigned char>(line[i]);
                if (!(std::isalnum(c) || c == '_' || c == '-' || c == '$')) line[i] = '_';
            }
        }
    }
    return line;
}

std::vector<std::string> listing(const Database& db, const std::vector<EntityPtr>& list, bool r14) {
    std::vector<std::string> out;
    for (const std::string& l : dxftest::dumpList(db, list))
        out.push_back(normalised(l, r14));
    return out;
}

// Model space after the import's explosion of block references, dimensions and proxies.
std::vector<std::string> explodedListing(Database& db, bool r14) {
    dwgimport::explodeModelSpaceBlockReferences(db);
    const auto& list = db.modelSpace().entities;
    std::vector<EntityPtr> parts;
    for (const auto& e : list) {
        if (e->erased) continue;
        if (!db.explode(*e, parts)) parts.push_back(e->clone());
    }
    return listing(db, parts, r14);
}

struct Sample {
    const char* dwg;
    const char* twin;
};

void PrintTo(const Sample& s, std::ostream* os) {
    *os << s.dwg;
}

class DwgSample : public ::testing::TestWithParam<Sample> {};

TEST_P(DwgSample, ModelSpaceMatchesTheDxfTwin) {
    bool skipped = false;
    auto dwg = readOrSkip(dxftest::dwgDataDir() + GetParam().dwg, skipped);
    if (skipped) GTEST_SKIP() << "no container reader for " << GetParam().dwg;
    auto dxf = readFile(nullptr, dxftest::dwgDataDir() + GetParam().twin);
    const bool r14 = std::string(GetParam().dwg).find("AC1014") != std::string::npos;
    const auto ours = listing(*dwg, dwg->modelSpace().entities, r14);
    const auto theirs = listing(*dxf, dxf->modelSpace().entities, r14);
    ASSERT_EQ(ours.size(), 163u);
    dxftest::expectSameListing(ours, theirs, GetParam().dwg);
    // Texts keep their strings (R2007 and later read them from the string stream).
    std::size_t texts = 0;
    for (const auto& e : dwg->modelSpace().entities)
        if (e->isA() == ClassId::Text) texts += static_cast<const Text&>(*e).textString.empty() ? 0 : 1;
    EXPECT_EQ(texts, 29u);
}

TEST_P(DwgSample, BlocksExplodeLikeTheDxfTwin) {
    bool skipped = false;
    auto dwg = readOrSkip(dxftest::dwgDataDir() + GetParam().dwg, skipped);
    if (skipped) GTEST_SKIP() << "no container reader for " << GetParam().dwg;
    auto dxf = readFile(nullptr, dxftest::dwgDataDir() + GetParam().twin);
    const bool r14 = std::string(GetParam().dwg).find("AC1014") != std::string::npos;
    auto ours = explodedListing(*dwg, r14);
    auto theirs = explodedListing(*dxf, r14);
    EXPECT_GT(ours.size(), 163u);
    dxftest::expectSameListing(ours, theirs, GetParam().dwg);
}

TEST_P(DwgSample, LayersMatchTheDxfTwin) {
    bool skipped = false;
    auto dwg = readOrSkip(dxftest::dwgDataDir() + GetParam().dwg, skipped);
    if (skipped) GTEST_SKIP() << "no container reader for " << GetParam().dwg;
    auto dxf = readFile(nullptr, dxftest::dwgDataDir() + GetParam().twin);
    const bool r14 = std::string(GetParam().dwg).find("AC1014") != std::string::npos;
    ASSERT_EQ(dwg->layers.size(), dxf->layers.size());
    for (const LayerRecord& theirs : dxf->layers) {
        std::string name = theirs.name;
        if (r14) name = normalised("x|" + name + "|", true).substr(2, name.size());
        const int32_t i = dwg->findLayer(name);
        ASSERT_GE(i, 0) << name;
        const LayerRecord& ours = dwg->layers[static_cast<std::size_t>(i)];
        // A layer in true colour keeps no colour index in a DWG file; the one a DXF file
        // writes beside the true colour is the saving program's own choice.
        if (theirs.trueColor.isByLayer()) {
            EXPECT_EQ(ours.colorIndex, theirs.colorIndex) << name;
        }
        EXPECT_EQ(ours.isOff(), theirs.isOff()) << name;
        EXPECT_EQ(ours.frozen, theirs.frozen) << name;
        EXPECT_EQ(ours.locked, theirs.locked) << name;
        if (!r14) {
            EXPECT_EQ(ours.trueColor, theirs.trueColor) << name;
        }
        EXPECT_EQ(upperName(dwg->linetypes[static_cast<std::size_t>(ours.linetypeIndex)].name),
                  upperName(dxf->linetypes[static_cast<std::size_t>(theirs.linetypeIndex)].name))
            << name;
    }
    for (const char* style : {"Standard"})
        EXPECT_GE(dwg->findTextStyle(style), 0);
}

// The header variables the drawing keeps are those the twin's header section states. The R14
// file has no twin of its own: its extents and units are the same drawing's, its dates not.
TEST_P(DwgSample, HeaderVariablesMatchTheDxfTwin) {
    bool skipped = false;
    auto dwg = readOrSkip(dxftest::dwgDataDir() + GetParam().dwg, skipped);
    if (skipped) GTEST_SKIP() << "no container reader for " << GetParam().dwg;
    auto dxf = readFile(nullptr, dxftest::dwgDataDir() + GetParam().twin);
    const bool r14 = std::string(GetParam().dwg).find("AC1014") != std::string::npos;
    EXPECT_TRUE(dwg->warnings.empty()) << (dwg->warnings.empty() ? "" : dwg->warnings.front());
    EXPECT_NE(dxf->extMin, dxf->extMax);
    for (const auto& [ours, theirs] :
         {std::pair{dwg->extMin, dxf->extMin}, std::pair{dwg->extMax, dxf->extMax}}) {
        EXPECT_NEAR(ours.x, theirs.x, 1e-9 * (1 + std::abs(theirs.x)));
        EXPECT_NEAR(ours.y, theirs.y, 1e-9 * (1 + std::abs(theirs.y)));
        EXPECT_NEAR(ours.z, theirs.z, 1e-9 * (1 + std::abs(theirs.z)));
    }
    EXPECT_EQ(dwg->pointMode, dxf->pointMode);
    EXPECT_EQ(dwg->linearUnits, dxf->linearUnits);
    if (!r14) {
        // R14 has neither variable; R2000 added them.
        EXPECT_EQ(dwg->insertionUnits, dxf->insertionUnits);
        EXPECT_EQ(dwg->lineweightDisplay, dxf->lineweightDisplay);
        // The DWG keeps the dates in universal time, the DXF twin in the saving machine's
        // zone: they differ by whole quarter hours (and the update by the seconds between the
        // two saves).
        for (const auto& [ours, theirs] :
             {std::pair{dwg->createDate, dxf->createDate}, std::pair{dwg->updateDate, dxf->updateDate}}) {
            const double quarters = (theirs - ours) * 96;
            EXPECT_LE(std::abs(quarters), 14 * 4);
            EXPECT_NEAR(quarters, std::round(quarters), 1e-4 * 96);
        }
    } else {
        EXPECT_EQ(dwg->insertionUnits, 0);
    }
    EXPECT_GT(dwg->createDate, 2400000.0);
    EXPECT_LE(dwg->createDate, dwg->updateDate);
}

INSTANTIATE_TEST_SUITE_P(Versions, DwgSample,
                         ::testing::Values(Sample{"sample_AC1014.dwg", "sample_AC1015_binary.dxf"},
                                           Sample{"sample_AC1015.dwg", "sample_AC1015_binary.dxf"},
                                           Sample{"sample_AC1018.dwg", "sample_AC1018_binary.dxf"},
                                           Sample{"sample_AC1021.dwg", "sample_AC1021_binary.dxf"},
                                           Sample{"sample_AC1024.dwg", "sample_AC1024_binary.dxf"},
                                           Sample{"sample_AC1027.dwg", "sample_AC1027_binary.dxf"},
                                           Sample{"sample_AC1032.dwg", "sample_AC1032_binary.dxf"}),
                         [](const auto& info) {
                             std::string n = info.param.dwg;
                             return n.substr(7, 6);
                         });

TEST(DwgReader, EmptyDrawingHasEmptyModelSpace) {
    bool skipped = false;
    auto db = readOrSkip(dxftest::dwgDataDir() + "empty.dwg", skipped);
    if (skipped) GTEST_SKIP();
    EXPECT_TRUE(db->modelSpace().entities.empty());
    EXPECT_EQ(db->version, DxfVersion::R2018);
}

TEST(DwgReader, VersionAndCodePageOfTheFile) {
    auto db = readFile(nullptr, dxftest::dwgDataDir() + "sample_AC1015.dwg");
    EXPECT_EQ(db->version, DxfVersion::R2000);
    EXPECT_EQ(db->codePage, "ANSI_1252");
    EXPECT_TRUE(db->warnings.empty());
    auto r14 = readFile(nullptr, dxftest::dwgDataDir() + "sample_AC1014.dwg");
    EXPECT_EQ(r14->version, DxfVersion::R14);
}

TEST(DwgReader, CodePageOfTheFileHeaderNamesTheDrawingsCodePage) {
    std::string s = dxftest::readWhole(dxftest::dwgDataDir() + "sample_AC1015.dwg");
    s[0x13] = 29; // ANSI_1251
    auto db = readDwg(s);
    EXPECT_EQ(db->codePage, "ANSI_1251");
    EXPECT_EQ(db->modelSpace().entities.size(), 163u);
    s[0x13] = 120; // no code page the format knows: the default stays
    EXPECT_EQ(readDwg(s)->codePage, "ANSI_1252");
}

// ---------------------------------------------------------------------------------------------
// Damaged and hostile input

struct BadDwg {
    const char* name;
    std::string bytes;
    ErrorCode code;
};

std::string r2000() {
    return dxftest::readWhole(dxftest::dwgDataDir() + "sample_AC1015.dwg");
}

void putLong(std::string& s, std::size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        s[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
}

// The locator record of a section (0 header, 1 classes, 2 object map) in an R2000 file.
std::size_t locator(const std::string& s, int number) {
    const std::size_t n = static_cast<uint8_t>(s[0x15]);
    for (std::size_t k = 0; k < n; ++k)
        if (s[0x19 + k * 9] == number) return 0x19 + k * 9;
    return 0;
}

std::vector<BadDwg> badCases() {
    std::vector<BadDwg> v;
    v.push_back({"tooShort", "AC1015", ErrorCode::TruncatedFile});
    v.push_back({"r12", std::string("AC1009") + std::string(200, '\0'), ErrorCode::InvalidStructure});
    v.push_back({"future", std::string("AC1040") + std::string(200, '\0'), ErrorCode::UnsupportedVersion});
    std::string s = r2000();
    putLong(s, locator(s, 2) + 1, 0xFFFFFF00u);
    v.push_back({"mapOutsideFile", s, ErrorCode::InvalidStructure});
    s = r2000();
    putLong(s, locator(s, 2) + 5, 0x7FFFFFFFu);
    v.push_back({"mapSizeTooLarge", s, ErrorCode::InvalidStructure});
    s = r2000();
    s[0x15] = static_cast<char>(200);
    v.push_back({"absurdLocatorCount", s, ErrorCode::InvalidStructure});
    s = r2000();
    {
        // The object map's first section claims more than the map holds.
        const std::size_t at = static_cast<uint8_t>(s[locator(s, 2) + 1]) |
                               static_cast<uint8_t>(s[locator(s, 2) + 2]) << 8 |
                               static_cast<uint8_t>(s[locator(s, 2) + 3]) << 16;
        s[at] = 0x7F;
        s[at + 1] = static_cast<char>(0xF0);
    }
    v.push_back({"mapSectionTooLarge", s, ErrorCode::InvalidStructure});
    s = r2000();
    {
        // An object offset far past the end of the data: the first delta becomes huge.
        const std::size_t at = static_cast<uint8_t>(s[locator(s, 2) + 1]) |
                               static_cast<uint8_t>(s[locator(s, 2) + 2]) << 8 |
                               static_cast<uint8_t>(s[locator(s, 2) + 3]) << 16;
        s[at + 3] = static_cast<char>(0xFF);
        s[at + 4] = static_cast<char>(0xFF);
        s[at + 5] = static_cast<char>(0xFF);
        s[at + 6] = 0x3F;
    }
    v.push_back({"objectOutsideData", s, ErrorCode::InvalidStructure});
    return v;
}

TEST(DwgReader, HostileFilesGiveKitErrors) {
    for (const BadDwg& c : badCases()) {
        try {
            readDwg(c.bytes);
            ADD_FAILURE() << c.name << ": read without error";
        } catch (const KitError& e) {
            EXPECT_EQ(e.code(), c.code) << c.name << ": " << e.what();
        }
    }
    EXPECT_THROW(readDwg("0\nSECTION\n"), KitError);
    // Releases not read say which release they are and which the reader takes.
    for (const auto& [bytes, names] :
         {std::pair{std::string("AC1.40") + std::string(200, '\0'), "R1.40 (AC1.40)"},
          std::pair{std::string("AC1.50") + std::string(200, '\0'), "R1.50 (AC1.50)"},
          std::pair{std::string("AC2.21") + std::string(200, '\0'), "R2.21 (AC2.21)"}}) {
        try {
            readDwg(bytes);
            ADD_FAILURE() << bytes.substr(0, 6) << ": read without error";
        } catch (const KitError& e) {
            EXPECT_EQ(e.code(), ErrorCode::UnsupportedVersion);
            EXPECT_NE(e.detail().find(names), std::string::npos) << e.detail();
            EXPECT_NE(e.detail().find("R2.10 (AC2.10)"), std::string::npos) << e.detail();
        }
    }
}

// A header whose stated size leaves no room for its variables is passed over with a warning:
// the extents and units keep their defaults, the drawing is read whole.
TEST(DwgReader, UnreadableHeaderVariablesLeaveTheDefaults) {
    std::string bytes = dxftest::readWhole(dxftest::dwgDataDir() + "sample_AC1015.dwg");
    ASSERT_EQ(bytes[0x19], 0); // the first locator is the header's
    const auto at =
        static_cast<std::size_t>(static_cast<uint8_t>(bytes[0x1A]) | static_cast<uint8_t>(bytes[0x1B]) << 8 |
                                 static_cast<uint8_t>(bytes[0x1C]) << 16);
    for (std::size_t k = 0; k < 4; ++k)
        bytes[at + 16 + k] = 0; // the size after the sentinel
    const auto db = readDwg(bytes);
    ASSERT_EQ(db->warnings.size(), 1u);
    EXPECT_NE(db->warnings[0].find("header variables"), std::string::npos);
    EXPECT_EQ(db->extMin, Vec3{});
    EXPECT_EQ(db->extMax, Vec3{});
    EXPECT_EQ(db->insertionUnits, 0);
    EXPECT_EQ(db->modelSpace().entities.size(), 163u);
}

TEST(DwgReader, TruncatedFilesAreRefused) {
    for (const char* name : {"sample_AC1015.dwg", "sample_AC1021.dwg", "sample_AC1032.dwg"}) {
        const std::string s = dxftest::readWhole(dxftest::dwgDataDir() + name);
        for (int percent : {5, 20, 40, 60, 80, 95}) {
            const std::string cut = s.substr(0, s.size() * static_cast<std::size_t>(percent) / 100);
            EXPECT_THROW(readDwg(cut), KitError) << name << " " << percent << "%";
        }
    }
}

// Puts the bits of `with` where those of `value` stand last as a raw double (eight little-endian
// bytes at any bit offset, each byte's bits first to last); false when they stand nowhere.
bool replaceLastRawDouble(std::vector<uint8_t>& bytes, double value, double with) {
    uint64_t from, to;
    std::memcpy(&from, &value, 8);
    std::memcpy(&to, &with, 8);
    auto patternBit = [](uint64_t v, std::size_t k) { return (v >> (8 * (k / 8) + 7 - k % 8)) & 1; };
    auto bit = [&](std::size_t at) { return uint64_t(bytes[at / 8] >> (7 - at % 8)) & 1; };
    for (std::size_t start = bytes.size() * 8 - 64 + 1; start-- > 0;) {
        std::size_t k = 0;
        while (k < 64 && bit(start + k) == patternBit(from, k))
            ++k;
        if (k < 64) continue;
        for (k = 0; k < 64; ++k) {
            const auto mask = static_cast<uint8_t>(0x80 >> ((start + k) % 8));
            uint8_t& b = bytes[(start + k) / 8];
            b = patternBit(to, k) ? b | mask : b & ~mask;
        }
        return true;
    }
    return false;
}

TEST(DwgReader, NonFiniteNumbersAreRefusedNamingTheirObject) {
    auto db = Database::createDatabase();
    auto line = std::make_unique<Line>();
    line->start = {1234.5678125, 42.0625, 0};
    line->end = {2000.5, 43.25, 0};
    db->append(std::move(line), db->getModelSpaceId());
    const std::vector<uint8_t> written = writeDwg(*db, DxfVersion::R2000);
    ASSERT_EQ(readDwg(std::string_view(reinterpret_cast<const char*>(written.data()), written.size()))
                  ->modelSpace()
                  .entities.size(),
              1u);
    for (const double bad :
         {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
          -std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(bad);
        std::vector<uint8_t> bytes = written;
        // The line's start, after the header's extents that hold it too.
        ASSERT_TRUE(replaceLastRawDouble(bytes, 1234.5678125, bad));
        try {
            readDwg(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
            ADD_FAILURE() << "a line starting at a coordinate that is not finite was read";
        } catch (const KitError& e) {
            EXPECT_EQ(e.code(), ErrorCode::InvalidValue);
            EXPECT_NE(e.detail().find("a number that is not finite in object"), std::string::npos)
                << e.detail();
        }
    }
}

// A file of more entities than the reading may make is refused before it is read whole.
TEST(DwgReader, EntityLimitOfTheOptions) {
    ReadOptions few;
    few.entityLimit = 10;
    try {
        readDwg(r2000(), nullptr, few);
        ADD_FAILURE() << "read past the entity limit";
    } catch (const KitError& e) {
        EXPECT_EQ(e.code(), ErrorCode::TooManyObjects);
    }
    few.entityLimit = 100000;
    EXPECT_EQ(readDwg(r2000(), nullptr, few)->explosionBudget, 100000u);
}

// Random damage anywhere: a KitError or a database, never a crash (the fuzz target goes on
// from here with coverage guidance).
TEST(DwgReader, RandomDamageNeverCrashes) {
    const std::string s = r2000();
    std::mt19937 rng(20261217);
    int refused = 0;
    for (int round = 0; round < 40; ++round) {
        std::string d = s;
        for (int k = 0; k < 16; ++k)
            d[rng() % d.size()] = static_cast<char>(rng());
        try {
            auto db = readDwg(d);
            EXPECT_LE(db->modelSpace().entities.size(), 1000u);
        } catch (const KitError&) {
            ++refused;
        }
    }
    SUCCEED() << refused << " refused";
}

} // namespace
