// A paint device that records what is painted on it as an enhanced metafile, the way a metafile
// context records GDI calls: filled and stroked outlines become polygon and polyline records with
// the pens and brushes GDI would select, pictures become StretchDIBits records, and text becomes
// the outlines of its glyphs (so the file shows the same letters wherever it is played).
//
// Clipping is applied to the geometry itself before it is recorded, so the file needs no clipping
// records and plays the same in every player. Translucent fills (the dimming of other layers) have
// no metafile form and are left out.
#pragma once
#include <QPaintDevice>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class EmfPaintEngine;

class EmfPaintDevice : public QPaintDevice {
  public:
    // A picture of width x height device pixels with the logical resolution of a QImage (96 dpi), so
    // text comes out at the sizes a raster export gives it.
    EmfPaintDevice(int width, int height, std::string description);
    ~EmfPaintDevice() override;
    EmfPaintDevice(const EmfPaintDevice&) = delete;
    EmfPaintDevice& operator=(const EmfPaintDevice&) = delete;

    QPaintEngine* paintEngine() const override;
    // The metafile, once every painter on the device has ended; the device records nothing more.
    std::vector<uint8_t> finish();

  protected:
    int metric(PaintDeviceMetric metric) const override;

  private:
    int width_, height_;
    std::unique_ptr<EmfPaintEngine> engine_;
};
