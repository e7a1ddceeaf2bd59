// A file of more than the drawing can store is refused early with a message that says so, by
// reading and by explosion alike; memory that runs out is a kit error, not an escaping exception.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "DwgDxfImport.h"
#include "KitError.h"
#include "KitFiles.h"
#include "Sanitizers.h"
#include "TestSupport.h"

using namespace kit;

namespace {

std::string lines(std::size_t n) {
    std::string s = "  0\nSECTION\n  2\nENTITIES\n";
    for (std::size_t i = 0; i < n; ++i)
        s += "  0\nLINE\n 10\n1\n 11\n2\n";
    return s + "  0\nENDSEC\n  0\nEOF\n";
}

// One INSERT of a block holding `attributes` ATTRIB records after it.
std::string insertWithAttributes(std::size_t attributes) {
    std::string s = "  0\nSECTION\n  2\nBLOCKS\n  0\nBLOCK\n  2\nB\n 70\n2\n  0\nENDBLK\n  0\nENDSEC\n"
                    "  0\nSECTION\n  2\nENTITIES\n  0\nINSERT\n  2\nB\n 66\n1\n";
    for (std::size_t i = 0; i < attributes; ++i)
        s += "  0\nATTRIB\n  1\nv\n  2\nT\n";
    return s + "  0\nSEQEND\n  0\nENDSEC\n  0\nEOF\n";
}

// Blocks L1..Ldepth, each holding `fan` references to the next, the last holding one line; the
// model space references L1 once: fan^depth lines when all is exploded.
std::string nestedBlocks(int depth, int fan) {
    std::string s = "  0\nSECTION\n  2\nBLOCKS\n";
    for (int level = 1; level <= depth; ++level) {
        s += "  0\nBLOCK\n  2\nL" + std::to_string(level) + "\n 70\n0\n";
        if (level == depth) {
            s += "  0\nLINE\n 10\n0\n 11\n1\n";
        } else {
            for (int k = 0; k < fan; ++k)
                s += "  0\nINSERT\n  2\nL" + std::to_string(level + 1) + "\n 10\n" + std::to_string(k) + "\n";
        }
        s += "  0\nENDBLK\n";
    }
    return s + "  0\nENDSEC\n  0\nSECTION\n  2\nENTITIES\n  0\nINSERT\n  2\nL1\n  0\nENDSEC\n  0\nEOF\n";
}

// The import's walk: explode every model-space reference, reaching what explosion appends.
void explodeAll(Database& db) {
    auto& list = db.modelSpace().entities;
    for (std::size_t i = 0; i < list.size(); ++i) {
        Entity& e = *list[i];
        if (e.erased || !e.isKindOf(ClassId::BlockReference)) continue;
        const auto copy = e.clone();
        e.erase();
        db.explodeToBlock(static_cast<const BlockReference&>(*copy), db.getModelSpaceId());
    }
}

ErrorCode readError(const std::string& text, const ReadOptions& options, std::string* what = nullptr) {
    try {
        readDxf(text, nullptr, options);
    } catch (const KitError& e) {
        if (what) *what = e.what();
        return e.code();
    }
    return ErrorCode::Ok;
}

TEST(DxfLimits, AFileOfMoreEntitiesThanTheDrawingHoldsKeepsThoseThatComeFirst) {
    // Entities of the entities section past the limit are not read; a record that passes the limit
    // by itself (a reference with its attributes) is refused.
    ReadOptions options;
    options.entityLimit = 1000;
    struct Case {
        const char* name;
        std::string text;
        ErrorCode expected;
        std::size_t kept;
        bool cut;
    } cases[] = {{"lines at the limit", lines(1000), ErrorCode::Ok, 1000, false},
                 {"one line more", lines(1001), ErrorCode::Ok, 1000, true},
                 {"many lines more", lines(5000), ErrorCode::Ok, 1000, true},
                 {"attributes at the limit", insertWithAttributes(999), ErrorCode::Ok, 1, false},
                 {"one attribute more", insertWithAttributes(1000), ErrorCode::TooManyObjects, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string what;
        EXPECT_EQ(readError(c.text, options, &what), c.expected);
        if (c.expected == ErrorCode::TooManyObjects) {
            EXPECT_EQ(what,
                      "Too many objects: the file holds more entities than the drawing can take (1000)");
            continue;
        }
        const auto db = readDxf(c.text, nullptr, options);
        EXPECT_EQ(db->modelSpace().entities.size(), c.kept);
        EXPECT_EQ(db->cutAtEntityLimit, c.cut);
    }
    // The same through a file, read in pieces.
    const std::string path = makeTempDir("dxf-limits") + "/many.dxf";
    std::ofstream(path, std::ios::binary) << lines(1001);
    auto db = readFile(nullptr, path, options);
    EXPECT_EQ(db->modelSpace().entities.size(), 1000u);
    EXPECT_TRUE(db->cutAtEntityLimit);
    options.entityLimit = 1001;
    db = readFile(nullptr, path, options);
    EXPECT_EQ(db->modelSpace().entities.size(), 1001u);
    EXPECT_FALSE(db->cutAtEntityLimit);
}

TEST(DxfLimits, ExplosionStopsAtWhatTheDrawingHolds) {
    // A few hundred bytes that explode into 10^4 lines and 11,110 references on the way.
    const std::string text = nestedBlocks(5, 10);
    ReadOptions options;
    options.entityLimit = 5000;
    auto db = readDxf(text, nullptr, options);
    EXPECT_EQ(db->explosionBudget, 5000u);
    try {
        explodeAll(*db);
        ADD_FAILURE() << "exploded " << db->exploded() << " entities";
    } catch (const KitError& e) {
        EXPECT_EQ(e.code(), ErrorCode::TooManyObjects);
        EXPECT_NE(std::string(e.what()).find("more entities than the drawing can take (5000)"),
                  std::string::npos)
            << e.what();
    }
    EXPECT_LE(db->exploded(), 5000u);

    options.entityLimit = 21110;
    db = readDxf(text, nullptr, options);
    explodeAll(*db);
    std::size_t lines = 0;
    for (const auto& e : db->modelSpace().entities)
        lines += !e->erased && e->isA() == ClassId::Line;
    EXPECT_EQ(lines, 10000u);
}

TEST(DxfLimits, NestedReferencesThatWouldMakeTooMuchAreRefusedBeforeAnythingIsMade) {
    // What a reference makes through all its levels is known before its first level is made:
    // 8 levels of 10 (10^8 lines from three kilobytes) are refused at once under the import's
    // own limit, and so is a file one entity over its limit, while one exactly at it explodes.
    struct Case {
        const char* name;
        std::string text;
        std::size_t limit;
        bool refused;
    } cases[] = {{"8 levels of 10", nestedBlocks(9, 10), dwgimport::importReadOptions().entityLimit, true},
                 {"one entity over", nestedBlocks(5, 10), 21109, true},
                 {"at the limit", nestedBlocks(5, 10), 21110, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReadOptions options;
        options.entityLimit = c.limit;
        auto db = readDxf(c.text, nullptr, options);
        try {
            explodeAll(*db);
            EXPECT_FALSE(c.refused);
        } catch (const KitError& e) {
            EXPECT_TRUE(c.refused) << e.what();
            EXPECT_EQ(std::string(e.what()),
                      "Too many objects: explosion of block L1: " + moreThanTheDrawingHolds(c.limit));
            EXPECT_EQ(db->exploded(), 0u);
        }
    }
}

TEST(DxfLimits, SizingNestedReferencesSurvivesCyclesAndDeepChains) {
    // A cycle is still the explosion's own error, and a chain far deeper than the explosion
    // allows is sized without running out of stack before the depth is refused.
    std::string cycle =
        "  0\nSECTION\n  2\nBLOCKS\n"
        "  0\nBLOCK\n  2\nA\n 70\n0\n  0\nINSERT\n  2\nB\n  0\nLINE\n 10\n0\n 11\n1\n  0\nENDBLK\n"
        "  0\nBLOCK\n  2\nB\n 70\n0\n  0\nINSERT\n  2\nA\n  0\nENDBLK\n"
        "  0\nENDSEC\n  0\nSECTION\n  2\nENTITIES\n  0\nINSERT\n  2\nA\n  0\nENDSEC\n  0\nEOF\n";
    struct Case {
        const char* name;
        std::string text;
        ErrorCode expected;
    } cases[] = {{"A holds B holds A", cycle, ErrorCode::CyclicBlockReference},
                 {"100,000 levels", nestedBlocks(100000, 1), ErrorCode::NestingTooDeep}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto db = readDxf(c.text, nullptr, ReadOptions{});
        try {
            explodeAll(*db);
            ADD_FAILURE() << "no error";
        } catch (const KitError& e) {
            EXPECT_EQ(e.code(), c.expected) << e.what();
        }
    }
}

// The check an import makes before the drawing is given up refuses exactly the files whose
// explosions would fail, with the same error, and makes nothing itself.
TEST(DxfLimits, TheCheckBeforeAnImportRefusesWhatTheExplosionsWouldAndMakesNothing) {
    const std::string self =
        "  0\nSECTION\n  2\nBLOCKS\n  0\nBLOCK\n  2\nA\n 70\n0\n  0\nINSERT\n  2\nA\n"
        "  0\nENDBLK\n  0\nENDSEC\n  0\nSECTION\n  2\nENTITIES\n  0\nLINE\n 10\n0\n 11\n1\n"
        "  0\nINSERT\n  2\nA\n  0\nENDSEC\n  0\nEOF\n";
    // A cycle that the model space reaches only through a block that is not in it.
    const std::string cycle = "  0\nSECTION\n  2\nBLOCKS\n"
                              "  0\nBLOCK\n  2\nT\n 70\n0\n  0\nINSERT\n  2\nA\n  0\nENDBLK\n"
                              "  0\nBLOCK\n  2\nA\n 70\n0\n  0\nINSERT\n  2\nB\n  0\nENDBLK\n"
                              "  0\nBLOCK\n  2\nB\n 70\n0\n  0\nLINE\n 10\n0\n 11\n1\n  0\nINSERT\n  2\nA\n"
                              "  0\nENDBLK\n  0\nENDSEC\n  0\nSECTION\n  2\nENTITIES\n  0\nINSERT\n  2\nT\n"
                              "  0\nINSERT\n  2\nT\n  0\nENDSEC\n  0\nEOF\n";
    // Ten references to a block of a line and an attribute definition that is not constant: a
    // reference without attributes copies the definition too, 20 parts in all.
    std::string definitions =
        "  0\nSECTION\n  2\nBLOCKS\n  0\nBLOCK\n  2\nD\n 70\n2\n  0\nLINE\n 10\n0\n 11\n1\n"
        "  0\nATTDEF\n 10\n0\n  1\nd\n  2\nTAG\n  3\nP\n 70\n0\n  0\nENDBLK\n  0\nENDSEC\n"
        "  0\nSECTION\n  2\nENTITIES\n";
    for (int i = 0; i < 10; ++i)
        definitions += "  0\nINSERT\n  2\nD\n 10\n" + std::to_string(i) + "\n";
    definitions += "  0\nENDSEC\n  0\nEOF\n";
    // A block reached both shallow and deep: sized once, at its first depth, still too deep later.
    std::string twice = "  0\nSECTION\n  2\nBLOCKS\n";
    for (int level = 1; level <= 70; ++level) {
        twice += "  0\nBLOCK\n  2\nL" + std::to_string(level) + "\n 70\n0\n";
        if (level < 70) twice += "  0\nINSERT\n  2\nL" + std::to_string(level + 1) + "\n";
        twice += "  0\nENDBLK\n";
    }
    twice += "  0\nENDSEC\n  0\nSECTION\n  2\nENTITIES\n  0\nINSERT\n  2\nL10\n  0\nINSERT\n  2\nL1\n"
             "  0\nENDSEC\n  0\nEOF\n";
    struct Case {
        const char* name;
        std::string text;
        std::size_t limit;
        ErrorCode expected;
    } cases[] = {{"a block that inserts itself", self, 1000, ErrorCode::CyclicBlockReference},
                 {"a cycle two levels down", cycle, 1000, ErrorCode::CyclicBlockReference},
                 {"64 levels", nestedBlocks(64, 1), 1000, ErrorCode::Ok},
                 {"65 levels", nestedBlocks(65, 1), 1000, ErrorCode::NestingTooDeep},
                 {"a block met shallow, then too deep", twice, 1000, ErrorCode::NestingTooDeep},
                 {"definitions copied, at the limit", definitions, 20, ErrorCode::Ok},
                 {"definitions copied, one over", definitions, 19, ErrorCode::TooManyObjects},
                 {"nested at the limit", nestedBlocks(5, 10), 21110, ErrorCode::Ok},
                 {"nested one over", nestedBlocks(5, 10), 21109, ErrorCode::TooManyObjects}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReadOptions options;
        options.entityLimit = c.limit;
        auto checked = readDxf(c.text, nullptr, options);
        const std::size_t entities = checked->modelSpace().entities.size();
        ErrorCode check = ErrorCode::Ok;
        try {
            dwgimport::checkModelSpaceImport(*checked);
        } catch (const KitError& e) {
            check = e.code();
        }
        EXPECT_EQ(check, c.expected);
        EXPECT_EQ(checked->exploded(), 0u);
        EXPECT_EQ(checked->modelSpace().entities.size(), entities);
        auto exploded = readDxf(c.text, nullptr, options);
        ErrorCode explosion = ErrorCode::Ok;
        try {
            explodeAll(*exploded);
        } catch (const KitError& e) {
            explosion = e.code();
        }
        EXPECT_EQ(explosion, c.expected);
    }
}

TEST(DxfLimits, MemoryThatRunsOutIsAKitError) {
#if VELLUMO_ADDRESS_SANITIZER
    GTEST_SKIP() << "AddressSanitizer maps its shadow memory and allocates outside the address-space limit";
#endif
    // In a child whose address space ends a little above what it uses now: the reading of a
    // million lines, allowed by the limit, needs far more and must end in OutOfMemory.
    const std::string text = lines(1'000'000);
    const pid_t pid = ::fork();
    if (pid == 0) {
        long pages = 0;
        std::ifstream("/proc/self/statm") >> pages;
        const rlim_t used = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE));
        const rlimit limit{used + (64u << 20), used + (64u << 20)};
        if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(10);
        ReadOptions options;
        options.entityLimit = 5'000'000;
        const ErrorCode code = readError(text, options);
        ::_exit(code == ErrorCode::OutOfMemory ? 0 : code == ErrorCode::Ok ? 1 : 2);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << "the child died of signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: read whole, 2: another error";
}

} // namespace
