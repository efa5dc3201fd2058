// The front end's DMA engines: CDMADrvRidezDst a write DMA (sensor-
// interface output, thumbnail, front-end pixel path), CDMADrvRidezSrc a
// read DMA (sensor-interface input, the lens-shading table). Both sit on
// two register banks and change only the named bits of their registers;
// the read DMA keeps its format, base, stride, offset, size and scale
// words at other offsets and has no region or compression.
#pragma once
#include <stdint.h>

#include "camera/foundation/device/block_drivers.h"

// Where a DMA keeps the words both kinds share.
struct sFeDmaLayout {
    uint64_t format, base, stride, fields, size, scale;
};

class CDMADrvRidez : public CDMADrv {
public:
    CDMADrvRidez(const char* name, CObject* parent, void* bank0, void* bank1, const sFeDmaLayout& layout);

    uint32_t Reset() override { return 0; }
    uint32_t Standby(bool) override { return 0; }
    using CDMADrv::Info;
    void Info() const override;
    void Config(uint32_t width, uint32_t height, uint32_t format, uint32_t pack, uint32_t compand) override;
    void ConfigFormat(uint32_t format, uint32_t pack, uint32_t compand) override;
    void Enable(bool on) override;
    void DMAConfig(uint64_t address, uint16_t stride, uint16_t a, uint16_t b) override;
    void RTTraffic(bool) override {}
    void DMACmpConfig(uint64_t, uint32_t, uint32_t) override {}
    void DMACmpConfig(uint64_t, uint32_t, uint32_t, uint32_t) override {}
    void DMAConfigBaseStride(uint64_t address, uint16_t stride) override;
    void PixelScaleOffsetConfig(uint16_t scale, uint16_t offset, bool enable) override;
    void RegionSet(uint32_t, uint32_t, uint32_t, uint32_t) override {}
    // Nothing while disabled, without the host metadata service or when
    // the record has no entry left.
    void DMAConfigInfoGet(uint64_t channel, void* metaData, uint64_t metaBytes) override;
    void CompandSet(bool a, bool b) override;
    void DMASetDSId(uint32_t stream, uint8_t dsid) override;
    void DMASetCacheHint(uint32_t hint) override;

    bool Enabled() const { return RegRead32(0x00) & 1; }

protected:
    void Modify(uint64_t offset, uint32_t clear, uint32_t set) const { RegModify32(offset, clear, set); }
    uint32_t Read(uint64_t offset) const { return RegRead32(offset); }

private:
    uint8_t StreamId(uint32_t stream);

    sFeDmaLayout mLayout;
    uint32_t mRoundRobin;
};

class CDMADrvRidezDst : public CDMADrvRidez {
public:
    CDMADrvRidezDst(const char* name, CObject* parent, void* bank0, void* bank1);
    void CmpEnable(bool on) override;
    void CmpEnableGet(uint8_t* on) override;
    void DMACmpConfig(uint64_t address, uint32_t length, uint32_t tileOffset, uint32_t parameter) override;
    void RegionSet(uint32_t x, uint32_t y, uint32_t width, uint32_t height) override;
    void RegionGet(sBTRect* rect) override;
    uint32_t DMACmpTileOffsetGet() override;
};

class CDMADrvRidezSrc : public CDMADrvRidez {
public:
    CDMADrvRidezSrc(const char* name, CObject* parent, void* bank0, void* bank1);
    void CmpEnable(bool) override {}
    void SrcSizeSet(uint16_t width, uint16_t height) override;
    void OffsetSet(uint16_t x, uint16_t y) override;
};
