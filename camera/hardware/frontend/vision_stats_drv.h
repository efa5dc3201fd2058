// The front end's vision processing block (CVisionStatsDrvRidez): reduced
// luma images for vision consumers. It pre-processes the input, runs two
// luma gain/offset/clip stages, a radial vignetting correction, a global
// look-up table, a noise filter and phase-pixel processing, and resizes
// the result for a pipe output and a key-point output through two resize
// units (CVisionResDrvRidez). The block sits on two register banks; its
// DMA and resize sub-drivers follow its bank. The key-point detection
// operations have no effect in this generation. Registers change by
// read-modify-write of the named bits only; used from the vision-resize
// filter's task.
#pragma once
#include <stdint.h>

#include "camera/hardware/frontend/afe_drivers.h"
#include "camera/foundation/device/device_driver.h"

class CDMADrv;
class CDMADrvRidezSrc;
class CDMADrvRidezDst;

// The input as the vision-resize filter configures it.
struct sVisionDrvIOConfig {
    uint16_t width, height;
    uint8_t format;  // configuration format index (see InputFormat)
    uint8_t packType, option;
};

class CVisionResDrvRidez : public CDeviceDriver {
public:
    CVisionResDrvRidez(const char* name, CObject* parent, void* bank0, void* bank1)
        : CDeviceDriver(name, parent, bank0, bank1) {}
    uint32_t Reset() override { return 0; }
    uint32_t Standby(bool) override { return 0; }
    void Enable(bool on);
    void SetResMode(uint32_t first, uint32_t second);
    void SetSrcSize(uint32_t width, uint16_t height);
    // Offsets in pixels, the source's size and the output's: steps and
    // their inverses in 1/65536, offsets in 1/8 pixel, each rounded.
    void SetupRes(float offsetX, float offsetY, float sourceWidth, float sourceHeight, uint32_t outWidth,
                  uint32_t outHeight);
    // The fixed-point values as given.
    void SetupRes(uint32_t offsetX, uint32_t offsetY, uint32_t stepX, uint32_t stepY, uint32_t inverseX,
                  uint32_t inverseY, uint32_t outWidth, uint32_t outHeight);
};

class CVisionStatsDrv : public CDeviceDriver {
public:
    using CDeviceDriver::CDeviceDriver;
    // 0 "ProcDMAIn", 1 "ProcDMAOut"; any other index stops the firmware.
    virtual CDMADrv* DMAGet(uint32_t index) const;
    virtual CDMADrv* ProcDMAInGet() const { return mDma[0]; }
    virtual CDMADrv* ProcDMAOutGet() const { return mDma[1]; }

protected:
    CDMADrv* mDma[2] = {};
};

class CVisionStatsDrvRidez : public CVisionStatsDrv {
public:
    static constexpr uint64_t kConfigBase = 0x22B800000ull, kInputSelect[2] = {0x6F0, 0x6F4};
    static constexpr uint32_t kLutEntries = 128, kRadialEntries = 1024;
    // The input DMA's pixel format of a configuration format index; -1 for none.
    static int32_t InputFormat(uint32_t index);

    CVisionStatsDrvRidez(const char* name, CObject* parent, uint64_t bank0, uint64_t bank1);
    ~CVisionStatsDrvRidez() override;
    uint32_t Reset() override;
    uint32_t Standby(bool) override { return 0; }
    void RegisterBankSelect(uint32_t bank) override;

    void InputConfig(const sVisionDrvIOConfig* c, uint32_t select, uint8_t pipe);
    void DAMOutputSel(uint32_t selection);
    void PreProcessingConfig(uint32_t type, uint32_t down);
    void PreProcessingSubsampleFactorSet(uint8_t a, uint8_t b, bool flag);
    void PreProcessingOffsetSet(uint16_t a, uint16_t b);
    void PreProcessingLumaCoeffSet(uint8_t a, uint8_t b, uint8_t c);
    void YGOCEnable(bool on);
    void YGOCConfig(uint16_t a, uint8_t b, uint32_t c, uint32_t d, uint16_t e, uint16_t f);
    void YGOCBEnable(bool on);
    void YGOCBConfig(uint16_t a, uint8_t b, uint32_t c, uint32_t d, uint16_t e, uint16_t f);
    void HATEnable(bool a, bool b, bool c, bool d);
    void RVCEnable(bool on);
    void RVCRadScaleSet(uint8_t scale);
    void RVCConfig(uint8_t a, uint8_t b, uint16_t c, uint16_t d);
    // Table entries through the index and data ports, as many as the
    // table holds from `start`.
    void RVCRadGainMemAccess(uint16_t* data, uint16_t start, uint16_t count, bool write);
    void GlobalLutConfig(bool on);
    void GlobalLutMemAccess(uint16_t* data, uint8_t start, uint8_t count, bool write);
    void VNFEnable(bool on);
    void VNFConfig(uint8_t a, bool b, bool c, bool d);
    void VNFParamSet(uint8_t a, uint8_t b, uint16_t c, uint16_t d, uint16_t e, uint16_t f);
    void VNFStdYLutAccess(uint16_t* data, uint8_t count, bool write);
    void VNFDotDetectLutAccess(uint16_t* data, uint8_t count, bool write);
    void VNFYCoeffAccess(uint32_t* data, uint8_t count, bool write);
    void MMSEnable(bool on);
    void DPREnable(bool on);
    void PDPEnable(bool on);
    void PDPSet(const PDAF::Sensor& sensor, const PDAF::ISP::PDP::Input& in) { mPdp->PDPSet(sensor, in); }
    void PDPSetParams(const PDAF::ISP::PDP& p, int dx, int dy) { mPdp->PDPSetParams(p, dx, dy); }
    void PDPSetBlackLevel(int16_t level) { mPdp->PDPSetBlackLevel(level); }
    // Key-point detection: no effect in this generation.
    void KeyDetectionEnable(bool) {}
    void KeyDetectionConfig(const void*) {}
    void DecimationConfig(const void*) {}

    CVisionResDrvRidez* PipeResize() const { return mRes[0]; }
    CVisionResDrvRidez* KeyResize() const { return mRes[1]; }
    CDMADrvRidezDst* PipeResizeOut() const { return mResOut[0]; }
    CDMADrvRidezDst* KeyResizeOut() const { return mResOut[1]; }
    CPDPDrvRidez* Pdp() const { return mPdp; }

private:
    void Field(uint64_t offset, uint32_t shift, uint32_t bits, uint32_t value) const;
    void Ports(uint64_t index, uint64_t port, uint32_t start, uint16_t* data, uint32_t count, bool write) const;
    void Consecutive(uint64_t first, uint32_t most, uint32_t mask, uint32_t* words, uint16_t* halves, uint32_t count,
                     bool write) const;

    CVisionResDrvRidez* mRes[2] = {};
    CDMADrvRidezDst* mResOut[2] = {};
    CPDPDrvRidez* mPdp = nullptr;
};
