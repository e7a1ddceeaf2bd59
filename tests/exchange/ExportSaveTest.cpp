// The exports (DXF, DWG, XYZ) replace a file only when all of it was written: one that fails half
// way, here on the file-size limit as on a full disk, leaves the old file as it was and nothing
// beside it.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "DwgDxfExport.h"
#include "ElementBuilder.h"
#include "KitError.h"
#include "KitFiles.h"
#include "State.h"
#include "TestSupport.h"
#include "XyzFile.h"

namespace {

constexpr rlim_t kLimit = 4096; // bytes a file may grow to in the failing child

struct Export {
    const char* name;
    // Writes the drawing to the path; false with the message when the export failed.
    std::function<bool(const std::string&, std::string&)> write;
};

bool kitExport(const std::string& path, kit::SaveType type, std::string& error) {
    try {
        dwgexport::writeDwgDxf(path, dwgexport::exportOptionsFor(type, dwgexport::ExportVersion::r15));
        return true;
    } catch (const kit::KitError& e) {
        error = e.what();
        return false;
    }
}

const Export kExports[] = {
    {"DXF", [](const std::string& p, std::string& e) { return kitExport(p, kit::SaveType::Dxf, e); }},
    {"DWG", [](const std::string& p, std::string& e) { return kitExport(p, kit::SaveType::Dwg, e); }},
    {"XYZ",
     [](const std::string& p, std::string& e) {
         size_t written = 0;
         return writeXyzFile(p, written, e);
     }},
};

class ExportSave : public FreshDrawing, public ::testing::WithParamInterface<Export> {
  protected:
    void SetUp() override {
        FreshDrawing::SetUp();
        drawing.worldUnitsPerSheetUnit = 0.01;
        drawing.sheetHeight = 6000;
        drawing.xyzFormatMode = 13;
        const uint16_t codes[4] = {xyzX, xyzY, xyzZ, xyzNull};
        std::copy(codes, codes + 4, drawing.xyzFieldCodes);
        // Enough markers and segments that every format writes several times the limit.
        for (int i = 0; i < 2000; ++i) {
            addElement(typeMarker, 0, 10.0 + i, 20.0 + i % 50, i * 0.5, 0, 0, 0, 0, 1, 1);
            addElement(typeSegment, 0, i, 0, 0, i + 5.0, 100, 1, 0, 2, 191);
        }
    }
};

TEST_P(ExportSave, AnExportThatFailsHalfWayLeavesTheOldFileAndNothingBeside) {
    const std::string dir = makeTempDir(std::string("export-fails-") + GetParam().name);
    const std::string path = dir + "/drawing.out";
    const std::string old = "the file as it was\n";
    std::ofstream(path, std::ios::binary) << old;

    // Written in full elsewhere, the export is larger than the limit.
    std::string error;
    ASSERT_TRUE(GetParam().write(dir + "/whole.out", error)) << error;
    ASSERT_GT(std::filesystem::file_size(dir + "/whole.out"), 4 * kLimit);
    std::filesystem::remove(dir + "/whole.out");

    const pid_t child = ::fork();
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN); // a write past the limit then fails with EFBIG
        const rlimit limit{kLimit, kLimit};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(10);
        std::string message;
        if (GetParam().write(path, message)) ::_exit(11);
        // The message gives the system's reason.
        ::_exit(message.find("File too large") == std::string::npos ? 12 : 0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "11: the export said it succeeded; 12: its message has no reason";

    const std::vector<uint8_t> bytes = readFileBytes(path);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), old);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"drawing.out"});
}

INSTANTIATE_TEST_SUITE_P(Formats, ExportSave, ::testing::ValuesIn(kExports),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
