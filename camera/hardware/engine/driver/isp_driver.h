// The block-driver bases: the interfaces algorithm control and the flows
// hold a back-end block driver by. They keep almost no state; the drivers
// of this generation (driver/Ridez/) write the blocks' registers into a
// request's shadow register configuration.
#pragma once
#include <stdint.h>

#include <initializer_list>

#include "framework/object/object.h"

class CIspHWRegConfig;
class CIspFDRegConfigRidez;
class CISPLogicalDMARidez;
struct sBTRect;

class CISPDriver : public CObject {
public:
    using CObject::CObject;
    // The block back at its power-on settings.
    virtual int Reset() = 0;
};

// The back-end scaler and warp block: sixteen logical DMA channels and the
// class-wide suspend and resume hooks of its microcontrollers (cleared by
// every construction; the concrete driver sets them).
class CISPBESProcDrv : public CISPDriver {
public:
    static constexpr uint32_t kDmas = 16;
    CISPBESProcDrv(const char* name, CObject* parent) : CISPDriver(name, parent) {
        suspendFunc = nullptr;
        resumeFunc = nullptr;
    }
    virtual CISPLogicalDMARidez* Dma(uint32_t index) const { return index < kDmas ? mDma[index] : nullptr; }
    // Nothing on this generation: the channels carry no per-frame metadata.
    virtual void DMAInfo() {}
    virtual void HostMetaDataDMAConfigInfoSet(uint32_t, const void*) {}
    virtual uint32_t GetWarpConfig() const { return 0; }
    virtual uint32_t CalcMaxInputTileLines(const void*, const void*) { return 0; }

    static void (*suspendFunc)();
    static void (*resumeFunc)();

protected:
    CISPLogicalDMARidez* mDma[kDmas] = {};
};

class CISPCLRProcDrv : public CISPDriver {
public:
    using CISPDriver::CISPDriver;
    virtual void DMAInfo() {}
    virtual void HostMetaDataDMAConfigInfoSet(uint32_t, const void*) {}
};

class CISPPDPDrv : public CISPDriver {
public:
    using CISPDriver::CISPDriver;
};

class CISPRawScaleDrv : public CISPDriver {
public:
    using CISPDriver::CISPDriver;
};

class CISPRawProcDrv : public CISPDriver {
public:
    using CISPDriver::CISPDriver;
    virtual void DMAInfo() {}
    virtual void HostMetaDataDMAConfigInfoSet(uint32_t, const void*) {}
};

class CISPMSProcDrv : public CISPDriver {
public:
    CISPMSProcDrv(const char* name, CObject* parent) : CISPDriver(name, parent) {
        suspendFunc = nullptr;
        resumeFunc = nullptr;
    }
    static void (*suspendFunc)();
    static void (*resumeFunc)();
};

// Gain, offset and clip, and lens shading: blocks addressed at an offset of
// a register configuration, whose raw image they read and write (no
// pipe-select capture, no table ports).
class CISPBlockBase : public CObject {
public:
    CISPBlockBase(const char* name, CObject* parent, uint32_t offset, CIspHWRegConfig* config)
        : CObject(name, parent), mOffset(offset), mConfig(config) {}
    uint32_t Base() const { return mOffset; }
    // One past the block's last register (0 until the driver sets it).
    uint64_t WindowEnd() const { return mEnd; }
    CIspHWRegConfig* Config() const { return mConfig; }
    virtual uint32_t readReg32(uint32_t offset) const;
    virtual void writeReg32(uint32_t offset, uint32_t value);

protected:
    void writeField(uint32_t offset, uint32_t mask, uint32_t value) {
        writeReg32(offset, (readReg32(offset) & ~mask) | (value & mask));
    }
    void SetWindowEnd(uint64_t end) { mEnd = end; }

private:
    uint32_t mOffset;
    uint64_t mEnd = 0;
    CIspHWRegConfig* mConfig;
};

class CISPGOCDrv : public CISPBlockBase {
public:
    using CISPBlockBase::CISPBlockBase;
    virtual void Enable(bool) {}
    virtual void RegionSet(uint16_t, uint16_t, uint16_t, uint16_t) {}
    virtual void RegionGet(uint32_t rect[4]) const { rect[0] = rect[1] = rect[2] = rect[3] = 0; }
    virtual void GainSet(uint32_t, uint16_t) {}
    virtual void GainShiftSet(uint32_t, uint16_t) {}
    virtual void GainGet(uint16_t gains[4]) const { gains[0] = gains[1] = gains[2] = gains[3] = 0; }
    virtual void OffsetsSet(uint32_t, uint32_t, uint32_t) {}
    virtual void ClipsSet(uint32_t, uint32_t, uint32_t) {}
    virtual void ClipsGet(uint32_t, int32_t& low, uint32_t& high) const { low = 0, high = 0; }
    virtual uint32_t GetLowCount(uint32_t) const { return 0; }
    virtual uint32_t GetHighCount(uint32_t) const { return 0; }
};

class CISPLSCDrv : public CISPBlockBase {
public:
    using CISPBlockBase::CISPBlockBase;
    virtual void DMAInfo() {}
    virtual void Enable(bool) {}
    virtual void ConfigFirstPix(uint32_t) {}
    virtual void RegionSet(uint16_t, uint16_t, uint16_t, uint16_t) {}
    virtual void RegionGet(uint32_t rect[4]) const { rect[0] = rect[1] = rect[2] = rect[3] = 0; }
    virtual void GridIntervalSet(uint32_t, uint32_t) {}
    virtual void GridAccessSet(uint32_t) {}
    virtual void GridOffsetSet(uint32_t, uint32_t) {}
    virtual void GridSpacingSet(uint16_t, uint16_t) {}
    virtual void LSCTableSet(uint64_t, uint32_t) {}
    virtual void ConfigPixelFormat(uint32_t) {}
};

// The hue-map stage: a block at an offset of a configuration, as the
// gain/offset stage, with its set-up operations empty in the base.
class CISPHueMapDrv : public CISPBlockBase {
public:
    using CISPBlockBase::CISPBlockBase;
    virtual int Reset() { return 0; }
    virtual void Enable(bool) {}
    virtual void SetSrcSize(uint32_t, uint32_t) {}
    virtual void Config(float, const float[3], int, int, int) {}
    virtual void MCConfig(bool) {}
};

// Face-detection pre-processing. The base block reports 64 for every map
// dimension and map size; nothing else of it has an effect. It keeps the
// last input picture it was given, as the block would hold it.
class CISPAHFDDrv : public CISPDriver {
public:
    static constexpr uint16_t kBaseMapSize = 64;
    CISPAHFDDrv(const char* name, CObject* parent, CIspFDRegConfigRidez* config)
        : CISPDriver(name, parent), mFdConfig(config) {}
    int Reset() override { return 0; }
    virtual void SetReadRegConfig(CIspFDRegConfigRidez*) {}
    virtual void SetPREOutputSize(uint16_t, uint16_t, uint16_t, uint16_t, uint16_t* m0, uint16_t* m1, uint16_t* m2,
                                  uint16_t* m3) {
        for (uint16_t* m : {m0, m1, m2, m3})
            if (m) *m = kBaseMapSize;
    }
    virtual uint32_t GetPREMapSize() const { return kBaseMapSize; }
    virtual void GetActualMapSize(uint16_t, uint16_t, const sBTRect*, uint16_t, uint16_t, uint16_t, uint16_t,
                                  uint16_t* m0, uint16_t* m1, uint16_t* m2, uint16_t* m3) const {
        for (uint16_t* m : {m0, m1, m2, m3})
            if (m) *m = kBaseMapSize;
    }
    virtual uint32_t GetTMEMapSize() const { return kBaseMapSize; }
    virtual uint32_t GetFVAR() const { return 0; }
    struct sInputPicture {
        uint16_t width, height;
        uint32_t x, y, cropWidth, cropHeight;
        uint32_t calls;
    };
    void SetInputPictureSize(uint16_t width, uint16_t height, uint32_t x, uint32_t y, uint32_t cropWidth,
                             uint32_t cropHeight) {
        input = {width, height, x, y, cropWidth, cropHeight, input.calls + 1};
    }
    sInputPicture input{};
    CIspFDRegConfigRidez* FdConfig() const { return mFdConfig; }

private:
    CIspFDRegConfigRidez* mFdConfig;
};
