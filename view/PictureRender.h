// Drawing picture elements (types 10 and 11) into the view, a printer or an exported image.
//
// Bitmaps are stretched into their box with nearest samples, computing only the part that can be
// seen, from a display copy kept per picture; on the view's own surface a bitmap shown smaller than
// it is is averaged instead, from reduced copies made beside it (in the background for a large one); the draw
// mode says how they meet the sheet: 0 opaque, 1 AND-ed with what lies below, any other value with pure white
// left out. Metafiles are converted once to SVG (libemf2svg) and played into their box by QSvgRenderer: that
// route draws text, bitmaps, paths and clipping of ordinary drawings well enough, where a player of our own
// would first have to grow to the same coverage.
#pragma once
#include <QImage>
#include <QRect>

#include <cstdint>
#include <span>
#include <vector>

class QPainter;
namespace platform {
class DeviceContext;
}

namespace pictures {

// The pixel rectangle of a picture element: its corner and size through the sheet-to-screen
// conversion, times printerScale (truncated), as the renderer places pictures.
QRect pictureRect(int32_t element);

// Draws picture element `element` (1-based) with `painter`. `visible`: the device area that can be
// seen (nothing outside it is computed). A picture that cannot be shown (its pixels need more
// memory than there is, its metafile cannot be played) is drawn as its box crossed out with the
// reason ("Insufficient Memory!"). `rasterDevice`: the painter's device takes raster
// operations (a QImage or the screen; not a printer or a PDF). `averaged`: a bitmap shown smaller
// than it is is averaged (the view's own surface), else its nearest pixels are taken (print, export).
// The picture's dimming follows the layer settings.
void paintPictureElement(int32_t element, QPainter& painter, const QRect& visible, bool rasterDevice,
                         bool averaged = false);

// drawPictureElement: the renderer's step for a picture element, on its device context.
void drawPictureElement(int32_t element, platform::DeviceContext& dc);

// Draws `image` at (left, top) so that pixels of the transparent colour leave the destination as it is.
void blitTransparent(QPainter& dc, QImage image, int left, int top, QRgb transparent = 0xFFFFFFFF);

// Metafile bytes played into `target` (the caller's painter clips).
bool paintMetafile(uint32_t handle, std::span<const uint8_t> emf, QPainter& painter, const QRectF& target);

// The part `visible` of bitmap `handle` (a packed DIB) stretched into `dest`, as an RGB32 image of
// visible's size placed at visible's corner; null when nothing of it can be seen. `averaged`: as for
// paintPictureElement.
QImage stretchedPart(uint32_t handle, std::span<const uint8_t> packedDib, const QRect& dest,
                     const QRect& visible, bool averaged = false);

// True when the bitmap's pixels can be drawn (its display copy can be made).
bool canShowBitmap(uint32_t handle, std::span<const uint8_t> packedDib);

// Forgets the display copies of pictures that are gone from the store (and of all, with `all`).
// Copies of released pictures also go whenever a new copy is made.
void pruneDisplayCopies(bool all = false);
size_t displayCopyCount();
// Waits until the reduced copies being made in the background are ready (tests and benchmarks).
void finishReducedCopies();

} // namespace pictures
