// Gain/offset/clip (CGOCDrvRidez) and lens shading (CLSCDrvRidez) of the
// front end. Both program the current bank's window; region corners are
// multiples of 4 (start x in bits 2..12, y in bits 18..28). The lens-shading
// block owns the read DMA "LSCDMA" that fetches its gain table, and works
// out the table window that DMA must fetch from the shading grid.
#pragma once
#include <stdint.h>

#include "camera/foundation/device/block_drivers.h"
#include "camera/hardware/frontend/fe_dma.h"

class CGOCDrvRidez : public CGOCDrv {
public:
    static constexpr uint32_t kChannels = 4;
    CGOCDrvRidez(const char* name, CObject* parent, void* base) : CGOCDrv(name, parent, base) {}
    CGOCDrvRidez(const char* name, CObject* parent, void* bank0, void* bank1) : CGOCDrv(name, parent, bank0, bank1) {}

    void Enable(bool on) override;
    void RegionSet(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) override;
    void RegionGet(sBTRect* rect) override;
    void GainSet(uint32_t channel, uint16_t gain) override;
    void OffsetsSet(uint32_t channel, uint32_t first, uint32_t second) override;
    void ClipsSet(uint32_t channel, uint32_t low, uint32_t high) override;
    uint32_t GetLowCount(uint32_t channel) override;
    uint32_t GetHighCount(uint32_t channel) override;
};

// The table window of one axis, in grid nodes.
struct sLSCWindow {
    uint16_t start, size;
};

class CLSCDrvRidez : public CLSCDrv {
public:
    CLSCDrvRidez(const char* name, CObject* parent, void* bank0, void* bank1, void* dma0, void* dma1);
    ~CLSCDrvRidez() override;

    void Enable(bool on) override;
    void ConfigFirstPix(uint32_t pixel) override;
    void RegionSet(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) override;
    void RegionGet(sBTRect* rect) override;
    void GridIntervalSet(uint16_t h, uint16_t v, uint32_t) override;
    void GridAccessSet(uint16_t, uint16_t) override {}
    void GridOffsetSet(uint32_t h, uint32_t v) override;
    void GridSpacingSet(uint16_t h, uint16_t v) override;
    void LSCTableSet(uint64_t table, uint32_t stride) override;
    void ConfigPixelFormat(uint32_t format, uint32_t pack) override;
    void RegisterBankSelect(uint32_t bank) override;
    void LSCDMASizeConfig() override;

    // One axis: step (32-bit fraction of a cell per pixel), spacing,
    // offset, first pixel and last pixel (inclusive).
    static sLSCWindow AxisWindow(uint32_t step, uint32_t spacing, uint32_t offset, uint64_t first, uint64_t last);
    static void GetLSCDMASetting(uint32_t stepX, uint32_t stepY, uint32_t spacingX, uint32_t spacingY, uint32_t offsetX,
                                 uint32_t offsetY, uint32_t x0, uint32_t y0, uint32_t width, uint32_t height,
                                 uint16_t* outWidth, uint16_t* outHeight, uint16_t* outStartX, uint16_t* outStartY);
    CDMADrvRidezSrc* TableDMA() const { return mTable; }

private:
    CDMADrvRidezSrc* mTable;
};
