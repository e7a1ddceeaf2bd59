// Enhanced metafiles (EMF) and placeable Windows metafiles (WMF) as picture payloads.
//
// A metafile element keeps its picture as the bytes of an enhanced metafile, exactly what the drawing
// file stores after the record. Every such payload, from a picture file or from a drawing file, is
// checked here record by record before it is shown or sized, so the player never sees a record that
// runs past its data.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "DibSection.h"

class ByteFile;

namespace imaging {

inline constexpr uint32_t kEmrHeader = 1;
inline constexpr uint32_t kEmrEof = 14;
inline constexpr uint32_t kEmfSignature = 0x464D4520; // " EMF"
inline constexpr uint32_t kPlaceableKey = 0x9AC6CDD7;
inline constexpr size_t kPlaceableHeaderSize = 22;
inline constexpr size_t kMetaHeaderSize = 18;

// The fields of ENHMETAHEADER that the program uses.
struct EnhMetaHeader {
    uint32_t size = 0;    // of the header record
    PixelBox bounds;      // rclBounds, device units, inclusive
    PixelBox frame;       // rclFrame, 0.01 mm
    uint32_t bytes = 0;   // nBytes: the whole metafile
    uint32_t records = 0; // nRecords
    uint16_t handles = 0;
    int32_t deviceWidth = 0, deviceHeight = 0;  // szlDevice, pixels
    int32_t millimetresX = 0, millimetresY = 0; // szlMillimeters
};

// Parses and checks an enhanced metafile: header record (type 1, size 88 or more, " EMF" signature,
// nBytes inside the data), then every record (size a multiple of 4, at least 8, inside nBytes, each
// one's own counts inside its size), ending with EMR_EOF at nBytes. Gives false with a reason when
// anything does not hold.
bool parseEnhMetaFile(const uint8_t* data, size_t size, EnhMetaHeader& header, std::string* reason = nullptr);
// The first nBytes of a checked metafile: the payload kept for an element.
std::vector<uint8_t> enhMetaFileBits(const uint8_t* data, size_t size);

// A checked metafile as it is handed to a player: its first nBytes, with the header's description
// and pixel-format references cleared (players read those without checking them). Empty when the
// metafile does not parse.
std::vector<uint8_t> enhMetaFileForPlayer(const uint8_t* data, size_t size);

// The Aldus placeable header.
struct PlaceableHeader {
    uint32_t key = 0;
    uint16_t handle = 0;
    int16_t left = 0, top = 0, right = 0, bottom = 0;
    uint16_t unitsPerInch = 0;
    uint32_t reserved = 0;
    uint16_t checksum = 0;
};

// METAHEADER.
struct MetaHeader {
    uint16_t type = 0;       // 1 memory, 2 disk
    uint16_t headerSize = 0; // in 16-bit words
    uint16_t version = 0;
    uint32_t sizeWords = 0; // whole metafile in 16-bit words
    uint16_t objects = 0;
    uint32_t largestRecord = 0;
    uint16_t parameters = 0;
};

// A Windows metafile read as CMetaFile::Load reads it: the placeable header when the file starts
// with its key (else a cleared one, and the Windows header at offset 0), then the Windows header and
// 2 x size-in-words bytes of metafile from there.
struct WinMetaFile {
    bool placeable = false;
    PlaceableHeader placeableHeader;
    MetaHeader header;
    std::vector<uint8_t> bits; // the Windows metafile itself, from its METAHEADER on
};
bool loadWinMetaFile(const uint8_t* data, size_t size, WinMetaFile& out, std::string* reason = nullptr);

// The rectangle (0, 0, cx, cy) that a placeable metafile is played into while it is recorded:
// cx = (right - left) x 254 / unitsPerInch, cy likewise, integer division toward zero. One inch of the
// placeable box becomes 254 units. An empty box (units per inch 0) when there is no size to play into.
PixelBox placeablePlayBox(const PlaceableHeader& h);

// Turns a checked Windows metafile into an enhanced metafile that plays the picture into `box`
// (what recording CMetaFile::Draw into a metafile context does). Records the player does not know
// are left out. Empty on failure.
std::vector<uint8_t> winMetaFileToEnhanced(const WinMetaFile& wmf, PixelBox box,
                                           std::string_view description);

// CMetaFile: a Windows metafile, with or without its placeable header, read from a file and recorded
// again as an enhanced metafile played into its placeable box.
class CMetaFile {
  public:
    // Opens the file and loads it; false when it cannot be opened or read as a Windows metafile.
    bool LoadFile(const std::string& path);
    // Loads the metafile from the file's current position to its end.
    bool Load(ByteFile& file);
    bool isLoaded() const { return loaded_; }
    const WinMetaFile& metafile() const { return wmf_; }
    // The enhanced metafile that recording this one into (0, 0, cx, cy) gives (placeablePlayBox),
    // or into `box` when one is given; empty when nothing is loaded or there is no box to play into.
    std::vector<uint8_t> Draw(std::string_view description, const PixelBox* box = nullptr) const;

  private:
    WinMetaFile wmf_;
    bool loaded_ = false;
};

// An enhanced metafile that stretches the packed DIB (`n` bytes: header, colour table, rows) into
// `dest` (device units, right and bottom exclusive) with SRCCOPY, as StretchBlt of a bitmap into a
// metafile context records it; its bounds are `dest`. Empty when the DIB's header does not hold.
std::vector<uint8_t> enhMetaFileOfDib(const uint8_t* packedDib, size_t n, PixelBox dest,
                                      std::string_view description);

// A minimal enhanced metafile writer for pictures made by the program and for tests.
class EmfBuilder {
  public:
    // bounds: device units (inclusive); the reference device is a 96-dpi screen.
    EmfBuilder(PixelBox bounds, std::string_view description);
    void record(uint32_t type, const std::vector<uint32_t>& parameters);
    void rawRecord(uint32_t type, const uint8_t* parameters, size_t size);
    // Finishes with EMR_EOF and fixes the header's counts.
    std::vector<uint8_t> finish();
    uint16_t handles = 1;

  private:
    std::vector<uint8_t> bytes_;
    uint32_t records_ = 0;
};

} // namespace imaging
