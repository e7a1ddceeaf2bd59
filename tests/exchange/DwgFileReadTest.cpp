// DWG files read by path: at once into a buffer of their size, from a pipe, and while another
// program cuts the file short or puts something else in its place.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

#include "DxfTestSupport.h"
#include "KitError.h"
#include "KitFiles.h"
#include "TestSupport.h"

using namespace kit;

namespace {

// Every container: the file itself (R2000), 2004 pages and 2007 pages; and a file too small for
// the buffer to be mapped.
const char* const kSamples[] = {"sample_AC1015.dwg", "sample_AC1018.dwg", "sample_AC1021.dwg", "empty.dwg"};

} // namespace

TEST(DwgFileRead, ByPathAndFromAPipeReadsAsTheBytesInMemory) {
    const std::string dir = makeTempDir("dwg-paths");
    for (const char* name : kSamples) {
        SCOPED_TRACE(name);
        const std::string bytes = dxftest::readWhole(dxftest::dwgDataDir() + name);
        const auto inMemory = readDwg(bytes);
        const auto byPath = readFile(nullptr, dxftest::dwgDataDir() + name);
        EXPECT_EQ(dxftest::dump(*byPath), dxftest::dump(*inMemory));
        EXPECT_EQ(byPath->layers.size(), inMemory->layers.size());

        const auto piped = dxftest::readThroughPipe(dir + "/pipe.dwg", bytes);
        ASSERT_TRUE(piped);
        EXPECT_EQ(dxftest::dump(*piped), dxftest::dump(*inMemory));
    }
}

// A DWG name on a file too short to say what it is, or that holds DXF, is read for what it holds.
TEST(DwgFileRead, TheBytesNotTheNameTellTheKind) {
    const std::string dir = makeTempDir("dwg-kind");
    dxftest::writeWhole(dir + "/short.dwg", "AC10");
    try {
        readFile(nullptr, dir + "/short.dwg");
        ADD_FAILURE() << "four bytes read as a drawing";
    } catch (const KitError& e) {
        EXPECT_EQ(e.code(), ErrorCode::DwgNotSupported) << e.what();
    }
    dxftest::writeWhole(dir + "/lines.dwg",
                        "  0\nSECTION\n  2\nENTITIES\n  0\nLINE\n  8\n0\n 10\n1\n 20\n2\n 11\n3\n 21\n4\n"
                        "  0\nENDSEC\n  0\nEOF\n");
    EXPECT_EQ(readFile(nullptr, dir + "/lines.dwg")->modelSpace().entities.size(), 1u);
}

// The file is read with read(), not mapped: while another program empties it and writes it
// again, a reading ends with the drawing whole or with a kit error, where a mapping would fault
// (SIGBUS) on the pages past the new end.
TEST(DwgFileRead, AFileCutWhileItIsReadIsRefusedOrReadWhole) {
    const std::string dir = makeTempDir("dwg-cut");
    for (const char* name : {"sample_AC1015.dwg", "sample_AC1018.dwg", "sample_AC1021.dwg"}) {
        SCOPED_TRACE(name);
        const std::string full = dxftest::readWhole(dxftest::dwgDataDir() + name);
        const std::size_t entities = readDwg(full)->modelSpace().entities.size();
        const std::string path = dir + "/cut.dwg";
        // Cut short, found empty or missing for a moment.
        const int status = dxftest::readWhileRewritten(
            path, full, 30,
            [entities](const Database& db) { return db.modelSpace().entities.size() == entities; },
            {ErrorCode::TruncatedFile, ErrorCode::DwgNotSupported, ErrorCode::InvalidStructure,
             ErrorCode::InvalidValue, ErrorCode::CantOpenFile});
        ASSERT_TRUE(WIFEXITED(status))
            << "the reader died of signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        EXPECT_EQ(WEXITSTATUS(status), 0)
            << "2: another drawing than the file's; 3: another kit error; 4: not a kit error";
    }
}
