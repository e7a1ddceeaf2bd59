/*
 * Reads, checks, applies and saves the drawing parameters, the XYZ column format, the colour table
 * and the lens sets. The readers collect a file's values in locals and store them in the shared
 * `drawing` or `attachState` once the whole file has been accepted; otherwise defaults go in.
 * Colours and lens sets land in a working copy first, and a later step puts that copy in force.
 * Drawing parameters need deriveDrawingParameters after any change, since scale, sheet units and
 * scroll extents follow from them. The writers hand their content as a callback to
 * writeFileAtomically.
 */
#include "ParameterFiles.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>

#include "Archive.h"
#include "AtomicFile.h"
#include "ByteFile.h"
#include "FileTypes.h"
#include "Frame.h"
#include "Geometry.h"
#include "StringTable.h"

namespace fs = std::filesystem;

// One set of locations for the whole process, created at the first call. The path helpers look at
// it each time they run, so a changed field counts from the next path asked for.
ParameterFileLocations& parameterFileLocations() {
    static ParameterFileLocations locations;
    return locations;
}

std::vector<std::string> colorTableNames() {
    // The clamp keeps the loop within kMaxColors entries even when the stored count is negative or
    // too large.
    const int count = std::clamp<int>(drawing.colorCount, 0, kMaxColors);
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i)
        names.push_back(drawing.colorTable[i].name);
    return names;
}

std::vector<std::string> colorWorkingCopyNames() {
    const int count = std::clamp<int>(drawing.menuColorCount, 0, kMaxColors);
    return {drawing.menuColorNames.begin(), drawing.menuColorNames.begin() + count};
}

namespace {

std::string programDir() {
    const std::string& set = parameterFileLocations().programDir;
    if (!set.empty()) return set;
    std::error_code ec;
    // On Linux this link points to the running binary. The error_code overload makes a failed read
    // end in "." instead of an exception.
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string(".") : exe.parent_path().string();
}

std::string userDir() {
    const std::string& set = parameterFileLocations().userDir;
    if (!set.empty()) return set;
    return (fs::path(platform::userDataDir()) / "Vellumo_3D").string();
}

const char* text(int id) {
    // Callers build a std::string from the result, which must not be done from a null pointer, so
    // a missing text becomes an empty one.
    const char* t = stringText(id);
    return t ? t : "";
}

// Reads an archive-form file whole; `body` throws ArchiveError on anything it cannot take.
template <class Body> bool readArchiveFile(const std::string& path, Body body) {
    StdioFile file;
    if (!file.open(path, "rb")) return false;
    // A file that cannot be opened, one that breaks off and one that `body` refuses all give
    // false, so the caller cannot tell them apart. Exceptions other than ArchiveError pass
    // through.
    try {
        ArchiveReader ar(file, 4096);
        return body(ar);
    } catch (const ArchiveError&) {
        return false;
    }
}

bool writeArchiveFile(const std::string& path, const std::function<void(ArchiveWriter&)>& body,
                      std::string& problem) {
    return writeFileAtomically(
        path,
        [&](ByteFile& file) {
            ArchiveWriter ar(file, 4096);
            body(ar);
            // What the archive writer still holds in its buffer must reach the file before the
            // callback returns, because writeFileAtomically then goes on to finish the file.
            ar.flush();
        },
        problem);
}

} // namespace

std::string bareParameterPath(const std::string& name) {
    const std::string& dir = parameterFileLocations().currentDir;
    return dir.empty() ? name : (fs::path(dir) / name).string();
}

std::vector<std::string> programFolderReadPaths(const std::string& name) {
    return {(fs::path(userDir()) / name).string(), (fs::path(programDir()) / name).string()};
}

std::string programFolderWritePath(const std::string& name) {
    std::error_code ec;
    // The error code keeps a failure from throwing; the path is returned whether or not the folder
    // could be made, and the problem then shows when the file is written.
    fs::create_directories(userDir(), ec);
    return (fs::path(userDir()) / name).string();
}

// ---- "PGraf56.vlq" ----

DrawingParameterValues readDrawingParameterFields(ByteFile& f) {
    // The order of these calls is the file format: six 16-bit and seven 64-bit fields, 12 + 56 =
    // 68 bytes, with no header or padding. writeDrawingParameterFields must keep the same order.
    DrawingParameterValues v;
    v.unitIndex = readFileShort(f);
    v.unitFactor = readFileDouble(f);
    v.designScale = readFileDouble(f);
    v.spare = readFileDouble(f);
    v.sheetWidthCm = readFileDouble(f);
    v.sheetWidth = readFileShort(f);
    v.sheetHeightCm = readFileDouble(f);
    v.sheetHeight = readFileShort(f);
    v.fitWidthCm = readFileDouble(f);
    v.fitWidthBase = readFileShort(f);
    v.fitHeightCm = readFileDouble(f);
    v.fitHeightBase = readFileShort(f);
    v.angleSystem = readFileShort(f);
    return v;
}

void writeDrawingParameterFields(ByteFile& f, const DrawingParameterValues& v) {
    writeFileShort(f, v.unitIndex);
    writeFileDouble(f, v.unitFactor);
    writeFileDouble(f, v.designScale);
    writeFileDouble(f, v.spare);
    writeFileDouble(f, v.sheetWidthCm);
    writeFileShort(f, v.sheetWidth);
    writeFileDouble(f, v.sheetHeightCm);
    writeFileShort(f, v.sheetHeight);
    writeFileDouble(f, v.fitWidthCm);
    writeFileShort(f, v.fitWidthBase);
    writeFileDouble(f, v.fitHeightCm);
    writeFileShort(f, v.fitHeightBase);
    writeFileShort(f, v.angleSystem);
}

bool drawingParametersUsable(const DrawingParameterValues& v) {
    // Sizes up to 10 km of sheet keep every derived value far inside the integer range.
    auto size = [](double cm) { return std::isfinite(cm) && cm > 0 && cm <= 1e6; };
    // Zero has to be ruled out because deriveDrawingParameters divides by unitFactor.
    auto positive = [](double x) { return std::isfinite(x) && x > 0 && x < 1e300; };
    // Unlike the sheet sizes, the fit sizes may be zero or negative. The 16-bit size fields are
    // not tested, as deriveDrawingParameters works them out again from the centimetres.
    return v.unitIndex >= 0 && v.unitIndex <= 6 && positive(v.unitFactor) && positive(v.designScale) &&
           std::isfinite(v.spare) && size(v.sheetWidthCm) && size(v.sheetHeightCm) &&
           std::isfinite(v.fitWidthCm) && std::fabs(v.fitWidthCm) <= 1e6 && std::isfinite(v.fitHeightCm) &&
           std::fabs(v.fitHeightCm) <= 1e6 && (v.angleSystem == 0 || v.angleSystem == 1);
}

bool readDrawingParameterFile() {
    DrawingState& d = drawing;
    StdioFile file;
    bool ok = file.open(bareParameterPath(kDrawingParameterFileName), "rb");
    if (ok) {
        const DrawingParameterValues v = readDrawingParameterFields(file);
        ok = drawingParametersUsable(v);
        if (ok) {
            d.unitIndex = static_cast<uint16_t>(v.unitIndex);
            // The drawing's unit follows the unit read: left alone, OK on an untouched dialog would
            // pair the file's factor with another unit.
            d.unitCode = static_cast<uint32_t>(v.unitIndex);
            d.unitFactor = v.unitFactor;
            d.designScale = v.designScale;
            d.drawingParameterSpare = v.spare;
            d.sheetWidthCm = v.sheetWidthCm;
            // The file holds just the low 16 bits: a sheet of 400 cm, 40000 units, is read as
            // -25536. The value stands until deriveDrawingParameters computes it anew from
            // sheetWidthCm.
            d.sheetWidth = v.sheetWidth;
            d.sheetHeightCm = v.sheetHeightCm;
            d.sheetHeight = v.sheetHeight;
            d.fitWidthCm = v.fitWidthCm;
            d.fitWidthBase = v.fitWidthBase;
            d.fitHeightCm = v.fitHeightCm;
            d.fitHeightBase = v.fitHeightBase;
            d.angleSystem = v.angleSystem;
        }
    }
    if (!ok) {
        // The defaults touch only the fields set here. Unit factor, design scale, the spare value
        // and the sheet's centimetre sizes stay as the drawing had them.
        d.unitIndex = 6;
        d.unitCode = 6;
        // Fit and sheet go opposite ways: the fit centimetres come from the base sizes, the sheet
        // units from the centimetres, so a width of 21 cm gives 2100.
        d.fitWidthCm = d.fitWidthBase / 100;
        d.fitHeightCm = d.fitHeightBase / 100;
        d.sheetWidth = roundToInt(d.sheetWidthCm * 100);
        d.sheetHeight = roundToInt(d.sheetHeightCm * 100);
        d.angleSystem = 1;
    }
    return ok;
}

bool writeDrawingParameterFile(std::string& problem) {
    const DrawingState& d = drawing;
    DrawingParameterValues v;
    v.unitIndex = static_cast<int16_t>(d.unitIndex);
    v.unitFactor = d.unitFactor;
    v.designScale = d.designScale;
    v.spare = d.drawingParameterSpare;
    v.sheetWidthCm = d.sheetWidthCm;
    v.sheetWidth = static_cast<int16_t>(d.sheetWidth);
    v.sheetHeightCm = d.sheetHeightCm;
    v.sheetHeight = static_cast<int16_t>(d.sheetHeight);
    v.fitWidthCm = d.fitWidthCm;
    // The step through int32_t makes the narrowing an integer conversion that keeps the low 16
    // bits, so 40000 is written as -25536. A floating value out of range cast straight to int16_t
    // would be undefined.
    v.fitWidthBase = static_cast<int16_t>(static_cast<int32_t>(d.fitWidthBase));
    v.fitHeightCm = d.fitHeightCm;
    v.fitHeightBase = static_cast<int16_t>(static_cast<int32_t>(d.fitHeightBase));
    v.angleSystem = static_cast<int16_t>(d.angleSystem);
    return writeFileAtomically(
        bareParameterPath(kDrawingParameterFileName), [&](ByteFile& f) { writeDrawingParameterFields(f, v); },
        problem);
}

void setupDrawingParameters() {
    DrawingState& d = drawing;
    bool touched = false;
    if (!d.loadingDocument) {
        if (d.initialisingDocument)
            readDrawingParameterFile();
        else
            documentWindow()->runDrawingParametersDialog();
        touched = true;
    }
    // Needed in all three cases, also while a drawing loads and nothing was read or asked here,
    // because the derived values must match whatever parameters are now in force.
    deriveDrawingParameters();
    // Of the three cases, only the dialog one asks for a redraw.
    if (touched && !d.initialisingDocument) documentWindow()->invalidateView();
}

void deriveDrawingParameters() {
    DrawingState& d = drawing;
    // The centimetre values lead and the unit values follow, at 100 units per centimetre: 29.7 cm
    // becomes 2970. Setting a unit size without its centimetres would be undone here.
    d.fitWidthBase = roundToInt(d.fitWidthCm * 100);
    d.fitHeightBase = roundToInt(d.fitHeightCm * 100);
    d.sheetWidth = roundToInt(d.sheetWidthCm * 100);
    d.sheetHeight = roundToInt(d.sheetHeightCm * 100);
    // The first two elements carry the georeference: element 0 has the two reference points on the
    // sheet, element 1 the flag and the same points in world coordinates. Both pointers are set or
    // both are null, so testing r2 covers r1.
    const elemento* r1 = d.elementList.size() >= 2 ? &d.elementList[0] : nullptr;
    const elemento* r2 = d.elementList.size() >= 2 ? &d.elementList[1] : nullptr;
    double sheetLength = 0, worldLength = 0;
    if (r2 && r2->i32(off::georeferenced)) {
        sheetLength = computeDistance(r1->f64(off::ref1X), r1->f64(off::ref1Y), r1->f64(off::ref2X),
                                      r1->f64(off::ref2Y));
        worldLength = computeDistance(r2->f64(off::world1X), r2->f64(off::world1Y), r2->f64(off::world2X),
                                      r2->f64(off::world2Y));
    }
    // A zero sheet segment would make the scale infinite: the typed scale holds then.
    if (sheetLength > 0 && std::isfinite(worldLength)) {
        // A reference segment 1000 sheet units long that spans 500 world units gives 0.5, and with
        // a unitFactor of 100 a designScale of 50, which replaces the typed one. The other branch
        // uses the same relation backwards.
        d.worldUnitsPerSheetUnit = worldLength / sheetLength;
        d.designScale = d.worldUnitsPerSheetUnit * d.unitFactor;
    } else {
        d.worldUnitsPerSheetUnit = d.designScale / d.unitFactor;
    }
    // A sheet unit is a hundredth of a centimetre, so an inch is 254 units or 72 points: 0.5 world
    // units per sheet unit give about 1.76 per point. Brackets around 254 / 72 would make it an
    // integer division with the result 3.
    d.worldUnitsPerPoint = d.worldUnitsPerSheetUnit * 254 / 72;
    d.fitHeight = d.fitHeightBase * d.scaleCoefficientX;
    d.fitWidth = d.fitWidthBase * d.scaleCoefficientY;
    // A huge sheet or zoom read from a file must not overflow the extents.
    viewState.scrollExtentX = static_cast<int32_t>(
        std::min<int64_t>(int64_t{roundToInt(d.sheetWidth * viewState.zoomScale)} + 70, INT32_MAX));
    viewState.scrollExtentY = static_cast<int32_t>(
        std::min<int64_t>(int64_t{roundToInt(d.sheetHeight * viewState.zoomScale)} + 50, INT32_MAX));
}

// ---- "FormParD" ----

bool readXyzFormatFile(ByteFile* file, uint16_t& mode, uint16_t codes[4]) {
    // Code 4 marks an unused column, as the test in runXyzSetupSilently shows, so the defaults use
    // three columns and leave the fourth out.
    static const uint16_t kDefaults[4] = {0, 1, 2, 4};
    if (file) {
        const uint16_t m = static_cast<uint16_t>(readFileShort(*file));
        uint16_t c[4];
        bool ok = m == 11 || m == 13;
        for (uint16_t& v : c) {
            // A negative short turns into a large unsigned value, -1 into 65535, and so fails the
            // upper limit without a test of its own. The codes go to the caller's array only after
            // all four and the mode have passed.
            v = static_cast<uint16_t>(readFileShort(*file));
            ok = ok && v <= 4;
        }
        if (ok) {
            mode = m;
            std::copy(c, c + 4, codes);
            return true;
        }
    }
    mode = 11;
    std::copy(kDefaults, kDefaults + 4, codes);
    return false;
}

bool readXyzFormatFile() {
    StdioFile file;
    const bool opened = file.open(bareParameterPath(kXyzFormatFileName), "rb");
    // A null file makes the other overload store the defaults, so mode and codes are set even when
    // the file did not open.
    return readXyzFormatFile(opened ? &file : nullptr, drawing.xyzFormatMode, drawing.xyzFieldCodes);
}

bool writeXyzFormatFile(std::string& problem) {
    return writeFileAtomically(
        bareParameterPath(kXyzFormatFileName),
        [](ByteFile& f) {
            writeFileShort(f, drawing.xyzFormatMode);
            for (uint16_t c : drawing.xyzFieldCodes)
                writeFileShort(f, c);
        },
        problem);
}

void runXyzSetupSilently() {
    // The result can be ignored: after a failure the defaults are in place, and since three of
    // them are not 4, the menus are enabled then too.
    readXyzFormatFile();
    const bool used = std::any_of(std::begin(drawing.xyzFieldCodes), std::end(drawing.xyzFieldCodes),
                                  [](uint16_t c) { return c != 4; });
    frameMenus()->setXyzMenusEnabled(used);
}

// ---- "ParamColor" ----

bool parseColorFile(ArchiveReader& ar, std::vector<colorEntry>& entries) {
    entries.clear();
    const int count = ar.u16();
    if (count < 1 || count > kMaxColors) return false;
    // Each entry takes at least 7 bytes: refuse a count the file cannot hold before making room.
    if (uint64_t{7} * count > ar.bytesLeft()) return false;
    entries.resize(static_cast<size_t>(count));
    // The fields must be read in the order writeColorFile writes them. A file that ends early
    // throws from inside this loop and leaves `entries` partly filled, which is why readColorFile
    // looks at them only when the read succeeded.
    for (colorEntry& e : entries) {
        e.name = ar.string();
        e.rgb = ar.u32();
        e.number = ar.u16();
    }
    return true;
}

bool readColorFile() {
    DrawingState& d = drawing;
    // Read into a local copy: a file that fails half-way leaves nothing of itself behind.
    std::vector<colorEntry> entries;
    const bool ok = readArchiveFile(bareParameterPath(kColorFileName),
                                    [&](ArchiveReader& ar) { return parseColorFile(ar, entries); });
    const int count = static_cast<int>(entries.size());
    // All slots are reset first, so those beyond the file's count keep nothing of the former
    // working copy.
    for (int i = 0; i < kMaxColors; ++i) {
        d.menuColorNames[i] = text(131);
        d.menuColorValues[i] = 0;
        d.menuColorNumbers[i] = 1;
    }
    if (ok) {
        d.menuColorCount = static_cast<int16_t>(count);
        for (int i = 0; i < count; ++i) {
            d.menuColorNames[i] = entries[i].name;
            d.menuColorValues[i] = entries[i].rgb;
            d.menuColorNumbers[i] = entries[i].number;
        }
    } else {
        static const uint32_t kRgb[7] = {0x000000, 0x0000FF, 0x00FF00, 0xFF0000,
                                         0xFFFF00, 0x8000FF, 0x00FFFF};
        d.menuColorCount = 7;
        // Starts at 1 because the reset above already gave entry 0 its text 131, value 0 and
        // number 1. The others take texts 132 to 137 and numbers 2 to 7.
        for (int i = 1; i < 7; ++i) {
            d.menuColorNames[i] = text(131 + i);
            d.menuColorValues[i] = kRgb[i];
            d.menuColorNumbers[i] = static_cast<uint16_t>(i + 1);
        }
    }
    // The working copy is the file's now: deletions made in an earlier copy no longer apply.
    d.pendingColorDeletes.clear();
    frameMenus()->rebuildColorMenu(colorWorkingCopyNames());
    return ok;
}

bool writeColorFile(std::string& problem) {
    const DrawingState& d = drawing;
    // The table in force is written, not the working copy, so changes made in the working copy
    // reach the file only after commitColorWorkingCopy.
    const int count = std::clamp<int>(d.colorCount, 0, kMaxColors);
    return writeArchiveFile(
        bareParameterPath(kColorFileName),
        [&](ArchiveWriter& ar) {
            ar.u16(static_cast<uint16_t>(count));
            for (int i = 0; i < count; ++i) {
                ar.string(d.colorTable[i].name);
                ar.u32(d.colorTable[i].rgb);
                ar.u16(d.colorTable[i].number);
            }
        },
        problem);
}

bool addWorkingColor() {
    DrawingState& d = drawing;
    if (d.menuColorCount < 0 || d.menuColorCount >= kMaxColors) return false;
    // The old count is the new entry's index: with 7 colours the entry goes to index 7 and the
    // count becomes 8. The test above keeps the index inside the arrays.
    const int i = d.menuColorCount++;
    d.activeColorIndex = static_cast<int16_t>(i);
    d.menuColorNames[i] = text(130);
    d.menuColorValues[i] = 0;
    d.menuColorNumbers[i] = 1;
    frameMenus()->rebuildColorMenu(colorWorkingCopyNames());
    return true;
}

bool deleteWorkingColor() {
    DrawingState& d = drawing;
    const int k = d.activeColorIndex;
    if (k < 7 || k >= d.menuColorCount) return false;
    // Closes the gap by moving the later entries down one place. The last slot keeps its old
    // content, but the lowered count puts it out of use.
    for (int i = k; i + 1 < d.menuColorCount; ++i) {
        d.menuColorNames[i] = d.menuColorNames[i + 1];
        d.menuColorValues[i] = d.menuColorValues[i + 1];
        d.menuColorNumbers[i] = d.menuColorNumbers[i + 1];
    }
    --d.menuColorCount;
    // The index is noted as it stands after earlier deletions, so the commit has to replay the
    // list in this order. Deleting index 8 twice removes the entries that began as 8 and 9.
    d.pendingColorDeletes.push_back(static_cast<int16_t>(k));
    // k is at least 7 here, so the entry before it exists.
    d.activeColorIndex = static_cast<int16_t>(k - 1);
    frameMenus()->rebuildColorMenu(colorWorkingCopyNames());
    return true;
}

void commitColorWorkingCopy() {
    DrawingState& d = drawing;
    // Elements coloured after a deleted entry move down with their colour; those of the deleted entry
    // keep its index and so take the colour that followed it.
    for (const int16_t k : d.pendingColorDeletes) {
        // The element count and the list's size may differ, and the smaller one bounds the loop; a
        // negative count gives no passes.
        const size_t count = std::min(static_cast<size_t>(std::max(d.elementCount, 0)), d.elementList.size());
        // Begins after the first two elements, which hold the georeference that
        // deriveDrawingParameters reads.
        for (size_t i = 2; i < count; ++i) {
            elemento& e = d.elementList[i];
            // The offset is tested first because a negative one means that the type has no colour
            // to read. With k = 8, colour 10 becomes 9 and colour 8 stays.
            if (elemento::colorOffset(e.type()) >= 0 && e.color() > k)
                e.setColor(static_cast<uint16_t>(e.color() - 1));
        }
    }
    // A deletion must be applied once only; left in the list, it would shift the elements' colours
    // again at the next commit.
    d.pendingColorDeletes.clear();
    d.colorCount = static_cast<int16_t>(std::clamp<int>(d.menuColorCount, 0, kMaxColors));
    for (int i = 0; i < d.colorCount; ++i)
        d.colorTable[i] = {d.menuColorNames[i], d.menuColorValues[i], d.menuColorNumbers[i]};
    d.currentColor = static_cast<uint16_t>(d.activeColorIndex);
    frameMenus()->rebuildColorMenu(colorWorkingCopyNames());
}

void setupColorTableFromFile() {
    // The commit below sets currentColor from activeColorIndex, so without this line an index left
    // over from earlier editing would replace the drawing's current colour.
    drawing.activeColorIndex = static_cast<int16_t>(drawing.currentColor);
    readColorFile();
    commitColorWorkingCopy();
}

// ---- "ParamLenses.vlq" ----

bool parseLensFile(ArchiveReader& ar, std::vector<parametriOttica>& sets) {
    sets.clear();
    const int count = ar.u16();
    if (count < 1 || count > kMaxLensSets) return false;
    // A set takes at least 49 bytes: six doubles make 48, and an empty name adds one. The test
    // comes before the resize, so a short file is refused without making room for its sets.
    if (uint64_t{49} * count > ar.bytesLeft()) return false;
    sets.resize(static_cast<size_t>(count));
    for (parametriOttica& s : sets) {
        for (double& k : s.k)
            k = ar.f64();
        for (double& v : s.values)
            v = ar.f64();
        s.name = ar.string();
        // A coefficient that is not a finite number would make every corrected pixel one.
        for (double x : s.k)
            if (!std::isfinite(x)) return false;
        for (double x : s.values)
            if (!std::isfinite(x)) return false;
    }
    return true;
}

int readLensFile(bool* read) {
    if (read) *read = false;
    AttachState& a = attachState;
    // Leaves room for at least one slot more than the largest set count, and keeps a longer
    // lensSetsEdit at its length. lensNames gets the same size, so one index serves both.
    const size_t slots = std::max<size_t>(kMaxLensSets + 1, a.lensSetsEdit.size());
    a.lensSetsEdit.resize(slots);
    a.lensNames.resize(slots);
    for (int k = 0; k < kMaxLensSets; ++k) {
        a.lensSetsEdit[k] = parametriOttica{};
        a.lensSetsEdit[k].name = text(245);
        a.lensNames[k] = text(245);
    }
    std::vector<parametriOttica> sets;
    for (const std::string& path : programFolderReadPaths(kLensFileName)) {
        if (!fs::exists(path)) continue;
        const bool ok = readArchiveFile(path, [&](ArchiveReader& ar) { return parseLensFile(ar, sets); });
        // The parser may have filled some sets before it failed. Clearing them lets the test for
        // an empty list below stand for both a missing and a refused file.
        if (!ok) sets.clear();
        break; // the first file found is the one in force, even when it cannot be read
    }
    // The answer is 1 and not 0 because the default set in slot 0 counts as a set. `read` is what
    // tells this from a file that really holds one.
    if (sets.empty()) return 1;
    if (read) *read = true;
    for (size_t k = 0; k < sets.size(); ++k) {
        a.lensSetsEdit[k] = sets[k];
        a.lensNames[k] = sets[k].name;
    }
    return static_cast<int>(sets.size());
}

bool writeLensFile(int count, std::string& problem) {
    const AttachState& a = attachState;
    // Two limits apply, the largest count the file format takes and the number of sets held: 60
    // asked for with 51 held writes 50.
    count = std::clamp(count, 0, std::min<int>(kMaxLensSets, static_cast<int>(a.lensSets.size())));
    return writeArchiveFile(
        programFolderWritePath(kLensFileName),
        [&](ArchiveWriter& ar) {
            // Count, coefficients, values and name must follow in the order parseLensFile reads
            // them.
            ar.u16(static_cast<uint16_t>(count));
            for (int k = 0; k < count; ++k) {
                for (double v : a.lensSets[k].k)
                    ar.f64(v);
                for (double v : a.lensSets[k].values)
                    ar.f64(v);
                ar.string(a.lensSets[k].name);
            }
        },
        problem);
}

void loadLensParametersSilently() {
    AttachState& a = attachState;
    bool read = false;
    const int count = readLensFile(&read);
    a.lensSetCount = count;
    // Sets are numbered from 1 here, while the vectors start at 0. A choice of 4 with three sets
    // in the file becomes 3; without a file it returns to 1.
    a.currentLensSet = read ? std::clamp(a.currentLensSet, 1, count) : 1;
    // lensSets has to be as long as the working list before the copy below, which writes by index;
    // it is never shortened here.
    if (a.lensSets.size() < a.lensSetsEdit.size()) a.lensSets.resize(a.lensSetsEdit.size());
    // Without a file, count is 1 and the zeroed default set is the one copied. Sets in lensSets
    // beyond count keep their old content, and lensSetCount tells how many are valid.
    for (int k = 0; k < count; ++k) {
        a.lensSets[k] = a.lensSetsEdit[k];
        a.lensSets[k].name = a.lensNames[k];
    }
}

// The caller must have set initialisingDocument, with loadingDocument clear, for the drawing
// parameters to come from their file. With both flags clear the first step would open the dialog,
// and with loadingDocument set it would only derive values.
void runSilentParameterLoaders() {
    setupDrawingParameters();
    runXyzSetupSilently();
    setupColorTableFromFile();
    loadLensParametersSilently();
}
