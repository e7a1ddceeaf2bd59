/*
 * Gives each test a known starting state and the means to compare results. The fixture clears the
 * shared doubles before it resets the drawing, and saveToMemory turns the global drawing into
 * bytes, so two calls around an operation show whether it changed anything a file carries.
 */
#include "TestSupport.h"

#include <clocale>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "Archive.h"
#include "ByteFile.h"
#include "Document.h"
#include "DrawingFile.h"
#include "ModelSeams.h"
#include "State.h"

void FreshDrawing::SetUp() {
    modelSeams().clear();
    theDocument().OnNewDocument();
    // The new drawing keeps this setting of the previous one, as the program wants; a test starts
    // from the program's own default.
    drawing.layerSettings.selectActiveLayerOnly = 0;
}
void FreshDrawing::TearDown() {}

std::string makeTempDir(const std::string& name) {
    namespace fs = std::filesystem;
    const char* base = std::getenv("VELLUMO_TEST_TMP");
    fs::path dir = fs::path(base ? base : fs::temp_directory_path().string()) / name;
    std::error_code ec;
    fs::remove_all(dir, ec);
    fs::create_directories(dir, ec);
    return dir.string();
}

ScopedLocale::ScopedLocale(const char* name) {
    const char* current = std::setlocale(LC_ALL, nullptr);
    // Copied, since the next setlocale call may overwrite the string returned here.
    previous_ = current ? current : "C";
    ok_ = std::setlocale(LC_ALL, name) != nullptr;
}

ScopedLocale::~ScopedLocale() {
    std::setlocale(LC_ALL, previous_.c_str());
}

std::vector<uint8_t> readFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

ModelSeams& modelSeams() {
    static ModelSeams seams;
    return seams;
}

std::vector<uint8_t> saveToMemory() {
    MemoryFile file;
    {
        // The writer's scope ends before the buffer is returned.
        ArchiveWriter ar(file);
        writeDrawing(ar);
        ar.flush();
    }
    return file.data;
}
