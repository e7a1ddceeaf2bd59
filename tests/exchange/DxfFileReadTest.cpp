// DXF files read by path: through a window of pieces that is used again (tags that cross a piece,
// records larger than a piece), from a pipe, and while another program cuts the file short; binary
// DXF files, read whole at once, the same three ways.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "DxfTags.h"
#include "DxfTestSupport.h"
#include "KitError.h"
#include "KitFiles.h"
#include "TestSupport.h"

using namespace kit;

namespace {

struct Seen {
    std::vector<std::string> tags;
    std::string error; // the kit error that ended the reading, if any
};

std::string describe(const dxf::Tag& t, std::size_t offset) {
    return std::to_string(t.code) + " [" + std::string(t.text) + "] line " + std::to_string(t.line) + " at " +
           std::to_string(offset);
}

// Every tag of the bytes as one reading over the whole of them sees it.
Seen tagsOfWhole(const std::string& bytes) {
    Seen seen;
    dxf::TagReader tags(bytes);
    dxf::Tag t;
    try {
        while (tags.next(t))
            seen.tags.push_back(describe(t, tags.offset()));
    } catch (const KitError& e) {
        seen.error = e.what();
    }
    return seen;
}

// The same through a window of `piece` bytes over the file, dropping what was read at every tag
// (the reader settles before each record).
Seen tagsThroughWindow(const std::string& path, std::size_t piece) {
    Seen seen;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    struct stat st {};
    ::fstat(fd, &st);
    try {
        dxf::FileWindow window(fd, static_cast<std::size_t>(st.st_size), path, piece);
        dxf::TagReader tags(window);
        dxf::Tag t;
        while (tags.next(t)) {
            const std::string before = describe(t, tags.offset());
            tags.settle(t);
            // The tag read stays as it was, though its bytes may have moved.
            EXPECT_EQ(describe(t, tags.offset()), before);
            seen.tags.push_back(before);
        }
    } catch (const KitError& e) {
        seen.error = e.what();
    }
    ::close(fd);
    return seen;
}

TEST(DxfFileRead, TagsThroughAWindowOfAnyPieceAreTheTagsOfTheWholeFile) {
    const std::string dir = makeTempDir("dxf-window");
    const std::string longValue(5000, 'x');
    const struct {
        const char* name;
        std::string bytes;
    } files[] = {
        {"plain", "  0\nSECTION\n  2\nENTITIES\n  0\nLINE\n 10\n1.5\n 20\n-2\n  0\nENDSEC\n  0\nEOF\n"},
        {"windows line ends, comments, padded codes and a mark",
         "\xEF\xBB\xBF  0\r\nSECTION\r\n999\r\na comment\r\n  2  \r\nENTITIES\r\n\t0\r\nTEXT\r\n  1\r\n\r\n"
         "  1\r\n" +
             longValue + "\r\n  0\r\nENDSEC\r\n  0\r\nEOF\r\n"},
        {"no line end at the end", "  0\nSECTION\n  2\nENTITIES\n  0\nENDSEC\n  0\nEOF"},
        {"a value line cut", "  0\nSECTION\n  2\nENTITIES\n  0\nLINE\n 10\n"},
        {"a code line cut", "  0\nSECTION\n  2\nENTITIES\n  0\nLINE\n 1"},
        {"a bad group code", "  0\nSECTION\n  2\nENTITIES\n  0\nLINE\n x1\n1\n"},
        {"negative codes and blank lines", "-1\nA\n  0\n\n\n\n 1001\nB\n"},
    };
    for (const auto& file : files) {
        const std::string path = dir + "/file.dxf";
        dxftest::writeWhole(path, file.bytes);
        const Seen whole = tagsOfWhole(file.bytes);
        for (const std::size_t piece :
             {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7}, std::size_t{4096}}) {
            const Seen windowed = tagsThroughWindow(path, piece);
            EXPECT_EQ(windowed.tags, whole.tags) << file.name << ", pieces of " << piece;
            EXPECT_EQ(windowed.error, whole.error) << file.name << ", pieces of " << piece;
        }
    }
}

// A file of several pieces: records that cross pieces, one record (a polyline of 200,000
// vertices) several pieces long, blocks, and a section that is skipped, read by path as the same
// bytes are read in memory.
TEST(DxfFileRead, AFileOfManyPiecesReadsAsTheSameBytesInMemory) {
    std::string text = "  0\nSECTION\n  2\nHEADER\n  9\n$ACADVER\n  1\nAC1015\n  0\nENDSEC\n";
    text += "  0\nSECTION\n  2\nBLOCKS\n  0\nBLOCK\n  2\nB1\n 70\n0\n 10\n0\n 20\n0\n";
    for (int i = 0; i < 20000; ++i)
        text += "  0\nCIRCLE\n  8\nIn" + std::to_string(i % 7) + "\n 10\n" + std::to_string(i) +
                ".25\n 20\n3\n 40\n0.5\n";
    text += "  0\nENDBLK\n  0\nENDSEC\n  0\nSECTION\n  2\nENTITIES\n";
    for (int i = 0; i < 30000; ++i)
        text += "  0\nLINE\n  8\nL" + std::to_string(i % 13) + "\n 10\n" + std::to_string(i) + ".5\n 20\n" +
                std::to_string(i % 100) + "\n 11\n1\n 21\n2\n";
    text += "  0\nLWPOLYLINE\n  8\nP\n 90\n200000\n";
    for (int i = 0; i < 200000; ++i)
        text += " 10\n" + std::to_string(i) + "\n 20\n" + std::to_string(i % 50) + ".75\n";
    text += "  0\nTEXT\n  8\nT\n 10\n1\n 20\n2\n 40\n1\n  1\nlast\n  0\nENDSEC\n";
    text += "  0\nSECTION\n  2\nOBJECTS\n";
    for (int i = 0; i < 40000; ++i)
        text += "  0\nDICTIONARY\n  5\n" + std::to_string(100 + i) + "\n";
    text += "  0\nENDSEC\n  0\nEOF\n";
    ASSERT_GT(text.size(), 4 * dxf::FileWindow::kPiece);

    const std::string path = makeTempDir("dxf-pieces") + "/many.dxf";
    dxftest::writeWhole(path, text);
    const auto inMemory = readDxf(text);
    const auto byPath = readFile(nullptr, path);
    EXPECT_EQ(byPath->modelSpace().entities.size(), 30002u);
    EXPECT_EQ(dxftest::dump(*byPath), dxftest::dump(*inMemory));
    const int32_t block = byPath->findBlock("B1");
    ASSERT_GE(block, 0);
    const auto& blockEntities = byPath->blocks[static_cast<std::size_t>(block)]->entities;
    EXPECT_EQ(blockEntities.size(), 20000u);
    EXPECT_EQ(dxftest::dumpList(*byPath, blockEntities),
              dxftest::dumpList(*inMemory, inMemory->blocks[static_cast<std::size_t>(block)]->entities));
    EXPECT_EQ(byPath->layers.size(), inMemory->layers.size());
}

// Runs of comments megabytes long, inside a record and between records: a window over the file
// forgets them as it reads them, keeping the texts of the record's earlier tags where they were.
TEST(DxfFileRead, LongRunsOfCommentsDoNotGrowTheWindow) {
    std::string comments;
    while (comments.size() < 3 * dxf::FileWindow::kPiece)
        comments += "999\nc\n";
    const std::string text = "  0\nSECTION\n  2\nENTITIES\n  0\nLINE\n  8\nA\n 10\n1.5\n" + comments +
                             " 20\n2.5\n 11\n3\n 21\n4\n" + comments + "  0\nLINE\n  8\nB\n 10\n5\n 20\n6\n" +
                             comments + "  0\nENDSEC\n  0\nEOF\n";
    const std::string path = makeTempDir("dxf-comments") + "/comments.dxf";
    dxftest::writeWhole(path, text);
    const Seen whole = tagsOfWhole(text);

    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    Seen windowed;
    std::vector<std::pair<dxf::Tag, std::string>> held; // every tag, as it was read
    std::size_t mostHeld = 0;
    {
        dxf::FileWindow window(fd, text.size(), path);
        dxf::TagReader tags(window);
        dxf::Tag t;
        while (tags.next(t)) {
            windowed.tags.push_back(describe(t, tags.offset()));
            held.emplace_back(t, std::string(t.text));
            mostHeld = std::max(mostHeld, window.bytes().size());
        }
        for (const auto& [tag, text] : held)
            EXPECT_EQ(std::string(tag.text), text) << "line " << tag.line;
    }
    ::close(fd);
    EXPECT_EQ(windowed.tags, whole.tags);
    EXPECT_LT(mostHeld, 2 * dxf::FileWindow::kPiece);

    const auto byPath = readFile(nullptr, path);
    EXPECT_EQ(byPath->modelSpace().entities.size(), 2u);
    EXPECT_EQ(dxftest::dump(*byPath), dxftest::dump(*readDxf(text)));
}

// The reader takes what read() returns, not what the size said when it opened the file: a pipe
// has no size, and a file another program cuts short while it is read ends early with a kit error
// or with what was read, where a mapping would fault (SIGBUS) on the pages past the new end.
TEST(DxfFileRead, AFileMayBeAPipeOrBeCutWhileItIsRead) {
    const std::string dir = makeTempDir("dxf-cut");
    std::string full = "  0\nSECTION\n  2\nENTITIES\n";
    for (int i = 0; i < 100000; ++i)
        full += "  0\nLINE\n  8\n0\n 10\n" + std::to_string(i) + "\n 20\n1\n 11\n2\n 21\n3\n";
    full += "  0\nENDSEC\n  0\nEOF\n";

    const auto piped = dxftest::readThroughPipe(dir + "/lines.dxf", full);
    ASSERT_TRUE(piped);
    EXPECT_EQ(piped->modelSpace().entities.size(), 100000u);

    const std::string path = dir + "/cut.dxf";
    // The file may end before it should, or be found empty, or missing for a moment.
    const int status = dxftest::readWhileRewritten(
        path, full, 40, [](const Database& db) { return db.modelSpace().entities.size() <= 100000; },
        {ErrorCode::TruncatedFile, ErrorCode::NotADrawingFile, ErrorCode::InvalidStructure,
         ErrorCode::InvalidValue, ErrorCode::CantOpenFile});
    ASSERT_TRUE(WIFEXITED(status)) << "the reader died of signal "
                                   << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << "2: more entities than the file holds; 3: another kit error; 4: not a kit error";
}

// A binary DXF file is read whole into one buffer, not through the window: by path, from a pipe
// and while another program cuts it short and writes it again, it reads as its bytes in memory.
TEST(DxfFileRead, BinaryFilesReadByPathFromAPipeOrWhileCutAsTheBytesInMemory) {
    const std::string dir = makeTempDir("dxf-binary");
    for (const char* name : {"sample_AC1015_binary.dxf", "sample_AC1032_binary.dxf"}) {
        SCOPED_TRACE(name);
        const std::string bytes = dxftest::readWhole(dxftest::dwgDataDir() + name);
        ASSERT_GT(bytes.size(), dxf::FileWindow::kPiece); // more than the window's first piece
        ASSERT_TRUE(bytes.starts_with(dxf::kBinarySentinel));
        const auto inMemory = readDxf(bytes);
        const std::vector<std::string> expected = dxftest::dump(*inMemory);
        ASSERT_GT(expected.size(), 100u);

        const auto byPath = readFile(nullptr, dxftest::dwgDataDir() + name);
        EXPECT_EQ(dxftest::dump(*byPath), expected);
        EXPECT_EQ(byPath->layers.size(), inMemory->layers.size());
        EXPECT_EQ(byPath->blocks.size(), inMemory->blocks.size());
        EXPECT_EQ(byPath->version, inMemory->version);

        const auto piped = dxftest::readThroughPipe(dir + "/pipe.dxf", bytes);
        ASSERT_TRUE(piped);
        EXPECT_EQ(dxftest::dump(*piped), expected);

        const std::size_t entities = inMemory->modelSpace().entities.size();
        const int status = dxftest::readWhileRewritten(
            dir + "/cut.dxf", bytes, 30,
            [entities](const Database& db) { return db.modelSpace().entities.size() == entities; },
            {ErrorCode::TruncatedFile, ErrorCode::NotADrawingFile, ErrorCode::InvalidStructure,
             ErrorCode::InvalidValue, ErrorCode::CantOpenFile});
        ASSERT_TRUE(WIFEXITED(status))
            << "the reader died of signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        EXPECT_EQ(WEXITSTATUS(status), 0)
            << "2: another drawing than the file's; 3: another kit error; 4: not a kit error";
    }
}

// Lines ended by a carriage return alone (old Macintosh programs) are told from the window's first
// piece, and the file is read whole: by path it reads as in memory, over several pieces.
TEST(DxfFileRead, CarriageReturnLineEndsByPathReadAsInMemory) {
    std::string mac = "  0\rSECTION\r  2\rENTITIES\r";
    for (int i = 0; i < 40000; ++i)
        mac += "  0\rLINE\r  8\rL" + std::to_string(i % 9) + "\r 10\r" + std::to_string(i) +
               "\r 20\r1\r 11\r2\r 21\r3\r";
    mac += "  0\rENDSEC\r  0\rEOF\r";
    ASSERT_GT(mac.size(), dxf::FileWindow::kPiece);
    const std::string path = makeTempDir("dxf-mac") + "/mac.dxf";
    dxftest::writeWhole(path, mac);
    const auto inMemory = readDxf(mac);
    ASSERT_EQ(inMemory->modelSpace().entities.size(), 40000u);
    const auto byPath = readFile(nullptr, path);
    EXPECT_EQ(dxftest::dump(*byPath), dxftest::dump(*inMemory));
}

} // namespace
