// Bringing pictures into the drawing: raster pictures (BMP, DIB, JPG, GIF, ICO) decoded by Qt into
// our own DIB sections, enhanced metafiles kept as their bytes, placeable Windows metafiles turned into
// enhanced ones. Each import fills the prepared slot after the last element and adds a picture
// element from it at `currentPoint`.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "DibSection.h"
#include "Seam.h"

class QPainter;
class QRect;
class QWidget;

namespace pictures {

inline constexpr const char* kLoaderCaption = "Errore in CImportazioneImmagini";
inline constexpr const char* kWmfDescription = "Vellumo3D";

// The dialogs of an import; the main frame implements them (tests answer them). The Open dialog goes
// through platform::fileDialogs(); layout and repaint through the view frame and the document window.
class PictureImportDialogs {
  public:
    virtual ~PictureImportDialogs() = default;
    // The Resolution dialog for `path`: false on Cancel, else the chosen points per inch in `resolution`.
    virtual bool chooseResolution(const std::string& path, int& resolution) = 0;
};
platform::Seam<PictureImportDialogs>& pictureImportDialogs();

// Decodes a picture file into `out`. An unreadable file shows the file error under the loader's
// caption; a file that is no picture, or is damaged, gives false with a message naming it; a
// picture that decodes only in part (a cut JPEG) is kept with a message saying so.
bool loadPictureFile(const std::string& path, imaging::CDIBSectionLite& out);
// The same from bytes in memory.
bool loadPictureData(const std::vector<uint8_t>& bytes, imaging::CDIBSectionLite& out);

// The picture decoded last (by CImportazioneImmagini::LoadFromFile) or wrapped last (by
// createBitmapPicture), until an import takes it over.
imaging::CDIBSectionLite& currentPicture();
// Makes `bitmap` the current picture (for a BMP export to save it).
bool createBitmapPicture(imaging::CDIBSectionLite&& bitmap);

// The picture loader of the document.
class CImportazioneImmagini {
  public:
    // Reads and decodes the file into currentPicture(); height and width then hold its pixel size.
    bool LoadFromFile(const std::string& path);
    bool LoadPictureData(const void* data, size_t size);
    // Writes currentPicture() as a BMP file; a file error is shown under the loader's caption.
    bool SaveAsBitmap(const std::string& path);
    // StretchBlt of the whole picture into `destination` with a raster operation: SRCCOPY (0xCC0020),
    // SRCAND (0x8800C6), SRCPAINT (0xEE0086) or SRCINVERT (0x660046); others copy. `rasterDevice`:
    // the painter's device takes raster operations. False only without a painter.
    static bool DrawBitmap(QPainter* dc, const imaging::DibView& bitmap, const QRect& destination,
                           uint32_t rasterOperation, bool rasterDevice = true);
    // Plays the metafile (its bytes; `handle` names its cached player) into `destination`.
    static bool DrawEnhMetaFile(QPainter* dc, uint32_t handle, const std::vector<uint8_t>& metafile,
                                const QRect& destination);
    void ReleasePicture();

    int32_t height = 0;    // pixels
    uint32_t dataSize = 0; // bytes of the last file read
    int32_t width = 0;     // pixels
};
CImportazioneImmagini& pictureLoader();

// The Open dialog's filter of File > Import > Image.
inline constexpr const char* kImportFilter =
    "Pictures|*.png;*.tif;*.tiff;*.jpeg;*.jpg;*.bmp;*.dib;*.gif;*.ico;*.emf;*.wmf|PNG (*.png)|*.png|"
    "TIFF (*.tif *.tiff)|*.tif;*.tiff|JPEG (*.jpeg *.jpg)|*.jpeg;*.jpg|BMP (*.bmp *.dib)|*.bmp;*.dib|GIF "
    "(*.gif)|*.gif|"
    "ICO (*.ico)|*.ico|EMF (*.emf)|*.emf|WMF (*.wmf)|*.wmf|All Files (*.*)|*.*||";

// File > Import > Image: the Open dialog, then importPictureFile on the chosen path.
void importPicture();
// Steps after the Open dialog, for a given path: the picture path of the document, the prepared
// slot, the dispatch by the path's last four characters (".EMF"/".emf", ".WMF"/".wmf", else a
// raster picture with the Resolution dialog). Returns true when an element was added.
bool importPictureFile(const std::string& path);
// A picture opened by path, read before the drawing is given up: a raster picture decoded, a
// metafile as the enhanced metafile the program keeps.
struct PreparedPicture {
    std::string path;
    imaging::CDIBSectionLite dib;
    std::vector<uint8_t> metafile;
};

// Opening a picture by path (command line, recent files) into the new drawing the document has just
// made: by the last three characters, "EMF"/"emf" and "WMF"/"wmf" as metafiles, any other as a raster
// picture at 100 pixels per inch, draw mode 0. What was read ahead of the new drawing is taken
// when it is of this path; otherwise the file is read now. False only when a raster picture gives
// no bitmap.
bool openPictureByPath(const std::string& path, std::optional<PreparedPicture> prepared = std::nullopt);
// A picture opened by path is read into `prepared` before the drawing is given up: false (reported,
// naming the file) when it cannot be read.
bool preparePictureByPath(const std::string& path, std::optional<PreparedPicture>& prepared);
// A dropped picture file: as importPictureFile, but the metafile endings are its last three characters.
bool importDroppedPicture(const std::string& path);

// The menu handler: importPicture, then undo kind 6 when elements were added.
void onFileImportImage();

// Metafile imports into the prepared slot (0-based `slot`, equal to elementCount): a file whose
// header does not parse shows string 199 and adds nothing. True when an element was added.
bool importEmf(const std::string& path, int slot);
bool importWmf(const std::string& path, int slot);

// The raster picture `dib` as a bitmap element in the prepared slot at `currentPoint`, `pixelWidth`
// and `pixelHeight` and the sheet size as given. Takes the picture's memory. True when added.
bool addBitmapElement(imaging::CDIBSectionLite&& dib, int16_t pixelWidth, int16_t pixelHeight, double width,
                      double height);

} // namespace pictures
