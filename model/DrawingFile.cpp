#include "DrawingFile.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <utility>

#include "Archive.h"
#include "AtomicFile.h"
#include "AttachGeometry.h"
#include "ByteFile.h"
#include "Document.h"
#include "Frame.h"
#include "JoinDrawing.h"
#include "LargeMemory.h"
#include "LegacyDrawing.h"
#include "LittleEndian.h"
#include "ParameterFiles.h"
#include "Services.h"
#include "Undo.h"

namespace {

constexpr int32_t kMaxCapacity = 450000;

bool isPictureType(int32_t type) {
    return type == typeMetafile || type == typeBitmap;
}

void clearHandles(elemento& e) {
    std::memset(e.bytes.data() + off::metafileHandle, 0, 8);
}

static_assert(kAttachBlockBytes == kAttachBlockSize);

std::string where(const ArchiveReader& ar) {
    return " (at byte " + std::to_string(ar.position()) + ")";
}

// The refusal of a file whose first word is no drawing's version (read just before).
std::string notADrawing(ArchiveReader& ar) {
    ar.seek(0);
    return "it is not a drawing file (its version word is " + std::to_string(ar.i32()) + ")";
}

[[noreturn]] void refuse(const std::string& problem) {
    throw DrawingFileError(problem);
}

void readLayerSettings(ArchiveReader& ar, layerSettingsBlock& l) {
    l.activeLayer = ar.i32();
    l.dimOtherLayers = ar.i32();
    l.activeLayerOnly = ar.i32();
    l.hatchingsVisible = ar.i32();
    l.textsVisible = ar.i32();
    l.tolvCodesVisible = ar.i32();
    l.selectActiveLayerOnly = ar.i32();
    for (int32_t& v : l.layerVisible)
        v = ar.i32();
}

void writeLayerSettings(ArchiveWriter& ar, const layerSettingsBlock& l) {
    ar.i32(l.activeLayer);
    ar.i32(l.dimOtherLayers);
    ar.i32(l.activeLayerOnly);
    ar.i32(l.hatchingsVisible);
    ar.i32(l.textsVisible);
    ar.i32(l.tolvCodesVisible);
    ar.i32(l.selectActiveLayerOnly);
    for (int32_t v : l.layerVisible)
        ar.i32(v);
}

void readMesh(ArchiveReader& ar, meshGrid& m, const char* which) {
    const uint16_t rows = ar.u16();
    const uint16_t columns = ar.u16();
    if (rows > kMaxMeshSize || columns > kMaxMeshSize)
        refuse(std::string("the ") + which + " mesh has " + std::to_string(columns) + " columns and " +
               std::to_string(rows) + " rows, more than 100" + where(ar));
    const uint64_t need = uint64_t{rows} * columns * 16;
    if (need > ar.bytesLeft()) refuse(std::string("the ") + which + " mesh is cut short" + where(ar));
    m.rows = static_cast<int16_t>(rows);
    m.columns = static_cast<int16_t>(columns);
    for (int c = 0; c < columns; ++c)
        for (int r = 0; r < rows; ++r) {
            m.nodeX(c, r) = ar.f64();
            m.nodeY(c, r) = ar.f64();
        }
}

void writeMesh(ArchiveWriter& ar, const meshGrid& m) {
    // A mesh in memory never exceeds its 100 x 100 arrays; clamp so a bad count cannot read past them.
    const int rows = std::clamp<int>(m.rows, 0, kMaxMeshSize);
    const int columns = std::clamp<int>(m.columns, 0, kMaxMeshSize);
    ar.u16(static_cast<uint16_t>(rows));
    ar.u16(static_cast<uint16_t>(columns));
    for (int c = 0; c < columns; ++c)
        for (int r = 0; r < rows; ++r) {
            ar.f64(m.nodeX(c, r));
            ar.f64(m.nodeY(c, r));
        }
}

} // namespace

// Polygon blocks of a damaged file could make later walks run past the store: cut a header's
// vertex count to the vertex records that really follow it.
void repairPolygonBlocks(ElementList& records, int32_t count) {
    for (int32_t k = 3; k <= count; ++k) {
        elemento& h = records[k - 1];
        if (h.type() != typePolygonHeader) continue;
        const int32_t declared = std::max<int32_t>(0, h.vertexCount());
        int32_t present = 0;
        while (present < declared && k + present + 1 <= count &&
               records[k + present].type() == typePolygonVertex)
            ++present;
        if (present != h.vertexCount()) h.setVertexCount(static_cast<int16_t>(present));
    }
}

bool isUsablePackedDib(std::span<const uint8_t> dib) {
    const uint64_t size = dib.size();
    if (size < 40) return false;
    const uint8_t* p = dib.data();
    const uint32_t headerSize = le::u32(p);
    if (headerSize < 40 || headerSize > size) return false;
    const int64_t width = le::i32(p + 4);
    const int64_t height = le::i32(p + 8);
    const uint16_t planes = le::u16(p + 12);
    const uint16_t bits = le::u16(p + 14);
    const uint32_t compression = le::u32(p + 16);
    const uint32_t imageSize = le::u32(p + 20);
    const uint32_t colorsUsed = le::u32(p + 32);
    if (width <= 0 || height == 0 || planes != 1) return false;
    if (width > kMaxPictureSide || height > kMaxPictureSide || height < -kMaxPictureSide) return false;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
    uint64_t offset = headerSize;
    if (bits <= 8) {
        const uint64_t entries = colorsUsed ? colorsUsed : (uint64_t{1} << bits);
        if (entries > 256) return false;
        offset += 4 * entries;
    } else {
        // A deep picture's colour count only moves the rows; with bit fields the masks follow a
        // 40-byte header and lie inside a header of 52 bytes or more.
        offset += 4 * uint64_t{colorsUsed};
        if (compression == 3 && headerSize > 40 && headerSize < 52) return false;
        if (compression == 3 && headerSize == 40) offset += 12;
    }
    if (offset > size) return false;
    const uint64_t rows = static_cast<uint64_t>(height < 0 ? -height : height);
    const uint64_t stride = ((static_cast<uint64_t>(width) * bits + 31) & ~uint64_t{31}) / 8;
    // What the picture decodes to must be drawable, or the load would keep a picture that never shows
    // instead of reporting it.
    if (stride * rows > kMaxPictureBytes) return false;
    if (compression == 0 || compression == 3) {
        if (compression == 3 && bits != 16 && bits != 32) return false;
        return stride * rows <= size - offset;
    }
    // Run-length pictures are bottom-up only, and decode to new memory: in proportion to their
    // runs and within what the machine can spare, or the picture is refused at the load.
    if ((compression == 1 && bits == 8) || (compression == 2 && bits == 4))
        return height > 0 && imageSize > 0 && imageSize <= size - offset &&
               runLengthPictureFits(stride * rows, imageSize);
    return false;
}

std::optional<std::array<uint8_t, 14>> bmpFileHeaderFor(std::span<const uint8_t> dib) {
    if (dib.size() < 40) return std::nullopt;
    const uint32_t n = static_cast<uint32_t>(dib.size());
    const uint32_t headerSize = le::u32(dib.data());
    const uint16_t bits = le::u16(dib.data() + 14);
    const uint32_t entries = bits <= 8 ? (1u << bits) : 0;
    const uint32_t offset = 14 + headerSize + 4 * entries;
    std::array<uint8_t, 14> h{};
    h[0] = 'B';
    h[1] = 'M';
    const uint32_t fileSize = n + 14;
    std::memcpy(h.data() + 2, &fileSize, 4);
    std::memcpy(h.data() + 10, &offset, 4);
    return h;
}

namespace {
// The payload that follows picture record k (1-based), by the version's rules.
void readPicturePayload(ArchiveReader& ar, DrawingFileContents& c, int32_t k, bool dibPayloads) {
    elemento& e = c.records[k - 1];
    clearHandles(e);
    if (e.type() == typeMetafile) {
        const uint32_t size = ar.u32();
        if (size > ar.bytesLeft())
            refuse("the metafile of element " + std::to_string(k) + " is longer than the rest of the file" +
                   where(ar));
        if (size == 0) return;
        Picture pic;
        pic.kind = PictureKind::metafile;
        // Read straight into the picture's own buffer, which the read fills whole.
        pic.bytes.reserve(size);
        pic.bytes.resizeUnfilled(size);
        ar.read(pic.bytes.data(), size);
        c.pictures.emplace_back(static_cast<size_t>(k - 1), std::move(pic));
        return;
    }
    if (!dibPayloads) return; // the oldest layout keeps no bitmaps
    const uint32_t size = ar.u32();
    if (size == 0) return; // a bitmap record saved without a picture
    if (uint64_t{size} + 14 > ar.bytesLeft())
        refuse("the bitmap of element " + std::to_string(k) + " is longer than the rest of the file" +
               where(ar));
    ar.skip(14); // the BMP file header: the DIB header says where the rows are
    Picture pic;
    pic.kind = PictureKind::packedDib;
    pic.bytes.reserve(size);
    pic.bytes.resizeUnfilled(size);
    ar.read(pic.bytes.data(), size);
    if (isUsablePackedDib(pic.bytes))
        c.pictures.emplace_back(static_cast<size_t>(k - 1), std::move(pic));
    else
        c.unreadableBitmaps.push_back(static_cast<size_t>(k - 1));
}
} // namespace

void readDrawingBody(ArchiveReader& ar, int32_t version, DrawingFileContents& c, int32_t capacity) {
    c.version = version;
    capacity = std::clamp(capacity, 2, kMaxCapacity);
    // Header.
    c.attachPoint5.x = ar.f64();
    c.attachPoint5.y = ar.f64();
    c.headerWord1 = ar.i32();
    c.xyzFormatMode = ar.u16();
    c.headerWord2 = ar.u16();
    c.zoomScale = ar.f64();
    c.gripTolerance = ar.f64();

    // The two reference records; the first one says how many records follow.
    elemento first, second;
    ar.read(first.bytes.data(), kElementSize);
    const int32_t n = first.i32(off::recordCount);
    if (n < 2 || n > capacity)
        refuse("the record count " + std::to_string(n) + " lies outside 2 to " + std::to_string(capacity));
    if (uint64_t{static_cast<uint32_t>(n) - 1} * kElementSize > ar.bytesLeft())
        refuse("the file holds fewer than the " + std::to_string(n) + " records it announces");
    ar.read(second.bytes.data(), kElementSize);
    c.recordCount = n;
    c.records.resize(static_cast<size_t>(n) + 1);
    c.records[0] = first;
    c.records[1] = second;

    // Records move in blocks straight into the array. A picture record inside a block is followed by
    // its payload, not by the next record: reading then steps back to just after the picture record,
    // takes the payload, and goes on with small blocks that grow again.
    const bool dibPayloads = version != -2;
    constexpr int32_t kLargestBlock = 4096;
    int32_t block = kLargestBlock;
    for (int32_t k = 3; k <= n;) {
        const int32_t take = std::min(block, n - k + 1);
        const uint64_t blockStart = ar.position();
        ar.read(c.records.data() + (k - 1), static_cast<size_t>(take) * kElementSize);
        int32_t j = 0;
        while (j < take && !isPictureType(c.records[k - 1 + j].type()))
            ++j;
        if (j == take) {
            k += take;
            block = std::min(block * 2, kLargestBlock);
            continue;
        }
        const int32_t picture = k + j;
        for (int32_t rest = picture + 1; rest < k + take; ++rest)
            c.records[rest - 1] = elemento{};
        ar.seek(blockStart + static_cast<uint64_t>(j + 1) * kElementSize);
        readPicturePayload(ar, c, picture, dibPayloads);
        k = picture + 1;
        block = 1;
    }
    repairPolygonBlocks(c.records, n);

    // Tail.
    readLayerSettings(ar, c.layerSettings);
    const uint16_t colorCount = ar.u16();
    if (colorCount > kMaxColors)
        refuse("the colour count " + std::to_string(colorCount) + " is above 300" + where(ar));
    c.colorsHaveNames = version >= 9;
    c.colors.resize(colorCount);
    for (colorEntry& col : c.colors) {
        col.rgb = ar.u32();
        if (c.colorsHaveNames) {
            col.name = ar.string();
            col.number = ar.u16();
        }
    }
    c.unitCode = ar.u32();
    c.unitFactor = ar.f64();
    c.designScale = ar.f64();
    c.sheetWidthCm = ar.f64();
    c.sheetWidth = ar.i32();
    c.sheetHeightCm = ar.f64();
    c.sheetHeight = ar.i32();
    ar.read(c.attachBlock.data(), kAttachBlockBytes);
    c.hasMeshes = version >= 8;
    if (c.hasMeshes) {
        readMesh(ar, c.originMesh, "origin");
        readMesh(ar, c.destinationMesh, "destination");
    }
}

void applyDrawingTail(DrawingFileContents& c) {
    DrawingState& d = drawing;
    const elemento& first = d.elementList[0];
    // 5. Layers and colours.
    d.layerSettings = c.layerSettings;
    d.colorCount = static_cast<int16_t>(c.colors.size());
    for (size_t i = 0; i < c.colors.size(); ++i) {
        d.colorTable[i].rgb = c.colors[i].rgb;
        if (c.colorsHaveNames) {
            d.colorTable[i].name = c.colors[i].name;
            d.colorTable[i].number = c.colors[i].number;
        }
    }
    // 6.
    frameMenus()->rebuildColorMenu(colorTableNames());

    // 7. Units and sheet.
    d.unitCode = c.unitCode;
    d.unitFactor = c.unitFactor;
    d.designScale = c.designScale;
    d.sheetWidthCm = c.sheetWidthCm;
    d.sheetWidth = c.sheetWidth;
    d.sheetHeightCm = c.sheetHeightCm;
    d.sheetHeight = c.sheetHeight;

    // 8. A georeferenced drawing takes its scale from the two reference segments. A zero sheet
    // segment would give an infinite scale: the stored one is kept then.
    const elemento& second = d.elementList[1];
    if (second.i32(off::georeferenced)) {
        const double sheetLength = computeDistance(first.f64(off::ref1X), first.f64(off::ref1Y),
                                                   first.f64(off::ref2X), first.f64(off::ref2Y));
        const double worldLength = computeDistance(second.f64(off::world1X), second.f64(off::world1Y),
                                                   second.f64(off::world2X), second.f64(off::world2Y));
        if (sheetLength > 0 && std::isfinite(worldLength)) {
            d.worldUnitsPerSheetUnit = worldLength / sheetLength;
            d.designScale = d.worldUnitsPerSheetUnit * d.unitFactor;
        }
    }

    // 9. Attach block.
    readAttachBlock(c.attachBlock.data());

    // 10. Meshes.
    if (c.hasMeshes) {
        std::swap(attachState.originMesh, c.originMesh);
        std::swap(attachState.destinationMesh, c.destinationMesh);
    }
}

void applyDrawingHeaderWords(const DrawingFileContents& c) {
    drawing.xyzFormatMode = c.xyzFormatMode;
    drawing.headerWord2 = c.headerWord2;
    // The zoom is view state: a value no view can use (zero, negative, not a number) keeps the
    // current zoom instead of making every later conversion divide by it.
    if (std::isfinite(c.zoomScale) && c.zoomScale > 1e-9 && c.zoomScale < 1e9 &&
        std::isfinite(c.gripTolerance)) {
        viewState.zoomScale = c.zoomScale;
        viewState.gripTolerance = c.gripTolerance;
        // Texts are sized and picks measured at the zoom they are shown at: the scales that follow
        // the zoom follow the drawing's, or its texts would keep the size of the zoom before.
        viewState.textScale = 3.527777778 * c.zoomScale;
        viewState.pickTolerance = 4 / c.zoomScale;
    }
}

void applyDrawing(DrawingFileContents&& c) {
    DrawingState& d = drawing;
    const bool joining = joinRunning();
    // 1. A load starts from a new document; a Join or Add into an empty drawing loads in place.
    if (!joining) theDocument().OnNewDocument();

    d.formatVersion = c.version;
    // 2. Header fields that go straight into the program state.
    applyDrawingHeaderWords(c);

    // 3-4. Records and their pictures.
    d.elementList.swap(c.records);
    d.elementCount = c.recordCount;
    const elemento& first = d.elementList[0];
    d.joinReferenceSegment[0] = {first.f64(off::ref1X), first.f64(off::ref1Y)};
    d.joinReferenceSegment[1] = {first.f64(off::ref2X), first.f64(off::ref2Y)};
    d.attachPoint5 = c.attachPoint5;
    d.headerWord1 = c.headerWord1;
    PictureStore& store = pictureStore();
    for (auto& [index, picture] : c.pictures) {
        elemento& e = d.elementList[index];
        const bool metafile = picture.kind == PictureKind::metafile;
        const uint32_t handle = store.add(std::move(picture));
        e.setU32(metafile ? off::metafileHandle : off::bitmapHandle, handle);
    }
    for (size_t i = 0; i < c.unreadableBitmaps.size(); ++i) {
        d.pictureRebuildStatus = 0;
        platform::messageBox(243, platform::MB_OK);
    }

    applyDrawingTail(c);

    // 11. After-load steps.
    recomputeAttachTransform();
    shiftDrawingToPositive();
    // Nothing of the drawing just read can be undone; a stale add count would make Undo cut it.
    setUndoKind(UndoKind::none);
    d.countBeforeAdd = d.elementCount;
    documentWindow()->invalidateView();
}

void writeDrawing(ArchiveWriter& ar) {
    DrawingState& d = drawing;
    // Header.
    ar.i32(kCurrentDrawingVersion);
    ar.f64(d.attachPoint5.x);
    ar.f64(d.attachPoint5.y);
    ar.i32(d.headerWord1);
    ar.u16(d.xyzFormatMode);
    ar.u16(d.headerWord2);
    ar.f64(viewState.zoomScale);
    ar.f64(viewState.gripTolerance);

    // Records with their pictures. Runs of records without payload go out in one block.
    const int32_t count = std::clamp<int32_t>(d.elementCount, 0, static_cast<int32_t>(d.elementList.size()));
    if (count >= 1) d.elementList[0].setI32(off::recordCount, count);
    const PictureStore& store = pictureStore();
    int32_t runStart = 0;
    auto flushRun = [&](int32_t end) {
        if (end > runStart)
            ar.write(std::as_const(d.elementList).data() + runStart,
                     static_cast<size_t>(end - runStart) * kElementSize);
    };
    for (int32_t i = 0; i < count; ++i) {
        const elemento& e = std::as_const(d.elementList)[i];
        const int32_t type = e.type();
        if (!isPictureType(type)) continue;
        flushRun(i);
        runStart = i + 1;
        elemento copy = e;
        clearHandles(copy); // run-time handles mean nothing in a file
        ar.write(copy.bytes.data(), kElementSize);
        if (type == typeMetafile) {
            const Picture* p = store.find(e.u32(off::metafileHandle));
            if (p && p->kind == PictureKind::metafile) {
                ar.u32(static_cast<uint32_t>(p->bytes.size()));
                ar.write(p->bytes.data(), p->bytes.size());
            } else {
                ar.u32(0);
            }
        } else {
            const Picture* p = store.find(e.u32(off::bitmapHandle));
            const auto header =
                p && p->kind == PictureKind::packedDib ? bmpFileHeaderFor(p->bytes) : std::nullopt;
            if (header) {
                ar.u32(static_cast<uint32_t>(p->bytes.size()));
                ar.write(header->data(), header->size());
                ar.write(p->bytes.data(), p->bytes.size());
            } else {
                // Without a picture the block is only its length 0, so the file stays in step.
                ar.u32(0);
            }
        }
    }
    flushRun(count);

    // Tail.
    writeLayerSettings(ar, d.layerSettings);
    const int colorCount = std::clamp<int>(d.colorCount, 0, kMaxColors);
    ar.u16(static_cast<uint16_t>(colorCount));
    for (int i = 0; i < colorCount; ++i) {
        ar.u32(d.colorTable[i].rgb);
        ar.string(d.colorTable[i].name);
        ar.u16(d.colorTable[i].number);
    }
    ar.u32(d.unitCode);
    ar.f64(d.unitFactor);
    ar.f64(d.designScale);
    ar.f64(d.sheetWidthCm);
    ar.i32(d.sheetWidth);
    ar.f64(d.sheetHeightCm);
    ar.i32(d.sheetHeight);
    std::array<uint8_t, kAttachBlockBytes> block{};
    writeAttachBlock(block.data());
    ar.write(block.data(), block.size());
    writeMesh(ar, attachState.originMesh);
    writeMesh(ar, attachState.destinationMesh);

    d.formatVersion = kCurrentDrawingVersion;
    setUndoKind(UndoKind::none);
}

bool loadDrawingArchive(ArchiveReader& ar) {
    const int32_t version = ar.i32();
    const int32_t capacity = drawing.elementCapacity > 0 ? drawing.elementCapacity : kMaxCapacity;
    const bool appending = joinRunning() && drawing.elementCount > 2;
    if (isLegacyVersionWord(version)) {
        if (appending) refuse("it is in an old layout; open it and save it once, then join the saved file");
        LegacyDrawingContents legacy;
        readLegacyDrawing(ar, version, legacy, capacity);
        applyLegacyDrawing(std::move(legacy));
        return true;
    }
    if (version == 0 || version <= -4) return false;
    DrawingFileContents contents;
    // An appended drawing is checked against the room left beside this one by the join itself.
    readDrawingBody(ar, version, contents, appending ? kMaxCapacity : capacity);
    if (appending) {
        const point2 reference[2] = {drawing.joinReferenceSegment[0], drawing.joinReferenceSegment[1]};
        joinDrawingContents(std::move(contents), static_cast<JoinKind>(viewState.viewMode), reference);
        return true;
    }
    applyDrawing(std::move(contents));
    return true;
}

void CVellumo_3DDoc::Serialize(ArchiveWriter& ar) {
    writeDrawing(ar);
}
bool CVellumo_3DDoc::Serialize(ArchiveReader& ar) {
    return loadDrawingArchive(ar);
}

namespace {
// The progress of a read or a write, shown by the window.
std::function<void(double)> workProgressReport() {
    return [](double share) { documentWindow()->showWorkProgress(static_cast<int>(share * 100)); };
}

// About the bytes a save writes: the element records and the pictures, which make most of a big
// drawing (the rest is small and only moves the bar a little less far).
uint64_t expectedDrawingBytes() {
    return uint64_t(std::max<int32_t>(drawing.elementCount, 0)) * kElementSize + pictureStore().totalBytes();
}

// Opens `path` and runs `body` on its archive; whatever refuses the file becomes `error`, a message
// naming the file and the problem. `body` gives the problem or an empty string.
template <class Body>
bool readByPath(const std::string& path, std::string& error, Body body,
                DrawingFileUse use = DrawingFileUse::open) {
    error.clear();
    const std::string name = std::filesystem::path(path).filename().string();
    auto fail = [&](const std::string& problem) {
        error = "The drawing file \"" + name + "\" cannot be " +
                (use == DrawingFileUse::join ? "joined" : "read") + ": " + problem + ".";
        return false;
    };
    StdioFile file;
    if (!file.open(path, "rb")) return fail(std::strerror(errno));
    ReportingFile reporting(file, file.size(), workProgressReport());
    try {
        ArchiveReader ar(reporting);
        const std::string problem = body(ar);
        return problem.empty() || fail(problem);
    } catch (const DrawingFileError& e) {
        return fail(e.what());
    } catch (const ArchiveError& e) {
        return fail(e.what());
    } catch (const std::bad_alloc&) {
        return fail("there is not enough memory");
    }
}
} // namespace

bool readDrawingFile(const std::string& path, DrawingFileRead& out, std::string& error, DrawingFileUse use) {
    out = {};
    const bool ok = readByPath(
        path, error,
        [&](ArchiveReader& ar) -> std::string {
            const int32_t version = ar.i32();
            const int32_t capacity = use == DrawingFileUse::join || drawing.elementCapacity <= 0
                                         ? kMaxCapacity
                                         : drawing.elementCapacity;
            out.version = version;
            if (isLegacyVersionWord(version))
                readLegacyDrawing(ar, version, out.legacy.emplace(), capacity);
            else if (version == 0 || version <= -4)
                return notADrawing(ar);
            else
                readDrawingBody(ar, version, out.current.emplace(), capacity);
            return {};
        },
        use);
    if (!ok) out = {};
    return ok;
}

std::string unreadableBitmapProblem(const DrawingFileContents& c) {
    if (c.unreadableBitmaps.empty()) return {};
    const size_t first = *std::min_element(c.unreadableBitmaps.begin(), c.unreadableBitmaps.end());
    return "the bitmap of element " + std::to_string(first + 1) +
           " cannot be read: it is damaged or a kind of picture the program does not read";
}

void applyDrawingFile(DrawingFileRead&& read) {
    if (read.legacy)
        applyLegacyDrawing(std::move(*read.legacy));
    else if (read.current)
        applyDrawing(std::move(*read.current));
}

bool readDrawing(const std::string& path, std::string& error) {
    return readByPath(path, error, [](ArchiveReader& ar) -> std::string {
        return theDocument().Serialize(ar) ? std::string() : notADrawing(ar);
    });
}

bool writeDrawing(const std::string& path, std::string& error, bool syncToDisk) {
    error.clear();
    std::string problem;
    const bool ok = writeFileAtomically(
        path,
        [](ByteFile& file) {
            ReportingFile reporting(file, expectedDrawingBytes(), workProgressReport());
            ArchiveWriter ar(reporting);
            theDocument().Serialize(ar);
            ar.flush();
        },
        problem, syncToDisk);
    if (!ok)
        error = "The drawing file \"" + std::filesystem::path(path).filename().string() +
                "\" cannot be saved: " + problem + ".";
    return ok;
}

void shiftDrawingToPositive() {
    DrawingState& d = drawing;
    if (d.elementList.size() < 2) return;
    const int32_t count = std::min<int32_t>(d.elementCount, static_cast<int32_t>(d.elementList.size()));
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    auto take = [&](double x, double y) {
        if (x < minX)
            minX = x;
        else if (x > maxX)
            maxX = x;
        if (y < minY)
            minY = y;
        else if (y > maxY)
            maxY = y;
    };
    elemento& r1 = d.elementList[0];
    const bool fourPoints = d.elementList[1].i32(off::fourPoints) != 0;
    take(r1.f64(off::ref1X), r1.f64(off::ref1Y));
    take(r1.f64(off::ref2X), r1.f64(off::ref2Y));
    if (fourPoints) take(r1.f64(off::attach3X), r1.f64(off::attach3Y));
    for (int32_t k = 3; k <= count; ++k) {
        const elemento& e = std::as_const(d.elementList)[k - 1];
        if (e.type() == typeSegment) {
            take(e.x(), e.y());
            take(e.x2(), e.y2());
        } else if (e.type() == typeMarker) {
            take(e.x(), e.y());
        }
    }
    const double dx = minX < 0 ? 1 - minX : 0;
    const double dy = minY < 0 ? 1 - minY : 0;
    if (dx == 0 && dy == 0) return;
    auto shift = [&](elemento& e, size_t ox, size_t oy) {
        e.setF64(ox, e.f64(ox) + dx);
        e.setF64(oy, e.f64(oy) + dy);
    };
    shift(r1, off::ref1X, off::ref1Y);
    shift(r1, off::ref2X, off::ref2Y);
    if (fourPoints) shift(r1, off::attach3X, off::attach3Y);
    for (int32_t k = 3; k <= count; ++k) {
        elemento& e = d.elementList[k - 1];
        switch (e.type()) {
        case typeSegment:
            shift(e, off::x, off::y);
            shift(e, off::segX2, off::segY2);
            break;
        case typeMarker:
        case typePolygonHeader:
        case typePolygonVertex:
        case typeMetafile:
        case typeBitmap:
        case typeCircle:
        case typeArc:
            shift(e, off::x, off::y);
            break;
        case typeText:
            shift(e, off::anchorX, off::anchorY);
            break;
        default:
            break;
        }
    }
}
