// The default bases of the ISP block drivers whose generation's drivers
// live in the front end: the raw DMA (CDMADrv, with its 41 pixel formats),
// gain-offset-clip (CGOCDrv), lens shading (CLSCDrv), the sensor interface
// (CSensorInterface) and the side-band input and output (CSideBandInDrv,
// CSideBandOutDrv). Operations the generation must supply are pure; the
// others do nothing or answer what the base gives.
#pragma once
#include <stdint.h>

#include "camera/foundation/device/device_driver.h"
#include "camera/foundation/records/bt_rect.h"

// The register block of a block driver that is no device driver: one block
// or two banks, selected without the device driver's upper-bank rule.
struct sRegisterBanks {
    void* base;
    void* bank0;
    void* bank1;
    uint32_t inUse;
    // A bank above 1 is a programming error that stops the calling task.
    void Select(uint32_t bank);
};

class CDMADrv : public CDeviceDriver {
public:
    static constexpr uint32_t kFormats = 41;
    CDMADrv(const char* name, CObject* parent, void* bank0, void* bank1) : CDeviceDriver(name, parent, bank0, bank1) {}
    virtual void Config(uint32_t width, uint32_t height, uint32_t format, uint32_t pack, uint32_t compand) = 0;  // 18
    virtual void ConfigFormat(uint32_t format, uint32_t pack, uint32_t compand) = 0;                             // 19
    virtual void Enable(bool) = 0;                                                                               // 20
    virtual void CmpEnable(bool) = 0;                                                                            // 21
    virtual void CmpEnableGet(uint8_t*) {}                                                                       // 22
    virtual void DMAConfig(uint64_t address, uint16_t, uint16_t, uint16_t) = 0;                                  // 23
    virtual void RTTraffic(bool) = 0;                                                                            // 24
    virtual void DMACmpConfig(uint64_t address, uint32_t, uint32_t) = 0;                                         // 25
    virtual void DMACmpConfig(uint64_t address, uint32_t, uint32_t, uint32_t) = 0;                               // 26
    virtual void DMAConfigBaseStride(uint64_t address, uint16_t stride) = 0;                                     // 27
    virtual void PixelScaleOffsetConfig(uint16_t, uint16_t, bool) = 0;                                           // 28
    virtual void RegionSet(uint32_t x, uint32_t y, uint32_t width, uint32_t height) = 0;                         // 29
    virtual void RegionGet(sBTRect*) {}                                                                          // 30
    // Describes the DMA in the next free entry of the channel's host
    // metadata record (`metaBytes` long: the entries lie inside it).
    virtual void DMAConfigInfoGet(uint64_t channel, void* metaData, uint64_t metaBytes) = 0;  // 31
    virtual void CompandSet(bool, bool) {}                                                    // 32
    virtual void SrcSizeSet(uint16_t, uint16_t) {}                                            // 33
    virtual void OffsetSet(uint16_t, uint16_t) {}                                             // 34
    virtual void GenerationHook35() {}
    virtual uint32_t DMACmpTileOffsetGet() { return 0; }    // 36
    virtual void DMASetDSId(uint32_t stream, uint8_t) = 0;  // 37
    virtual void DMASetCacheHint(uint32_t hint) = 0;        // 38

    // Name and bits of a pixel format 0..40 ("UNKNOWN" and 0 for the gaps);
    // a larger value is a programming error that stops the calling task.
    static const char* GetDMAPixelFormatString(uint32_t format);
    static uint32_t GetBitsPerPixel(uint32_t format);
};

class CGOCDrv : public CObject {
public:
    CGOCDrv(const char* name, CObject* parent, void* base);
    CGOCDrv(const char* name, CObject* parent, void* bank0, void* bank1);
    using CObject::Info;
    void Info() const override;
    virtual void Enable(bool) = 0;
    virtual void RegionSet(uint32_t, uint32_t, uint32_t, uint32_t) = 0;
    virtual void RegionGet(sBTRect*) = 0;
    virtual void GainSet(uint32_t channel, uint16_t gain) = 0;
    virtual void OffsetsSet(uint32_t channel, uint32_t, uint32_t) = 0;
    virtual void ClipsSet(uint32_t channel, uint32_t, uint32_t) = 0;
    virtual uint32_t GetLowCount(uint32_t channel) = 0;
    virtual uint32_t GetHighCount(uint32_t channel) = 0;
    virtual void RegisterBankSelect(uint32_t bank) { mBanks.Select(bank); }
    void* RegisterBaseGet() const { return mBanks.base; }

protected:
    sRegisterBanks mBanks;
};

class CLSCDrv : public CObject {
public:
    CLSCDrv(const char* name, CObject* parent, void* bank0, void* bank1, void* block0, void* block1);
    virtual void DMAInfo() {
        if (mDMA) mDMA->Info();
    }
    virtual void Enable(bool) = 0;
    virtual void ConfigFirstPix(uint32_t) = 0;
    virtual void RegionSet(uint32_t, uint32_t, uint32_t, uint32_t) = 0;
    virtual void RegionGet(sBTRect*) = 0;
    virtual void GridIntervalSet(uint16_t, uint16_t, uint32_t) = 0;
    virtual void GridAccessSet(uint16_t, uint16_t) = 0;
    virtual void GridOffsetSet(uint32_t, uint32_t) = 0;
    virtual void GridSpacingSet(uint16_t, uint16_t) = 0;
    virtual void LSCTableSet(uint64_t address, uint32_t) = 0;
    virtual void ConfigPixelFormat(uint32_t, uint32_t) = 0;
    virtual void RegisterBankSelect(uint32_t bank) { mBanks.Select(bank); }
    virtual void LSCDMASizeConfig() {}
    void* RegisterBaseGet() const { return mBanks.base; }

protected:
    sRegisterBanks mBanks;
    CDMADrv* mDMA;
    void* mBlocks[2];
};

class CSensorInterface : public CDeviceDriver {
public:
    CSensorInterface(const char* name, CObject* parent, void* bank0, void* bank1)
        : CDeviceDriver(name, parent, bank0, bank1) {}
    virtual void AttachFEP(uint64_t) {}   // 18
    virtual void DettachFEP() {}          // 19
    virtual void Enable(bool, bool) = 0;  // 20
    virtual void GenerationHook21() {}
    virtual void Config(uint32_t width, uint32_t height, uint32_t format) = 0;       // 22
    virtual void ConfigFEPSrcSize(uint16_t, uint16_t) {}                             // 23
    virtual void Crop(uint32_t, uint32_t, uint32_t, uint32_t) = 0;                   // 24
    virtual void PixelScaleOffsetConfig(uint16_t, uint16_t) = 0;                     // 25
    virtual void StatPixelScaleOffsetConfig(uint16_t, uint16_t) = 0;                 // 26
    virtual void TimeCodeGet(uint32_t* low, uint32_t* high) = 0;                     // 27
    virtual void BinConfig(bool, uint16_t, uint16_t) {}                              // 28
    virtual void SifDMAPacked(bool) {}                                               // 29
    virtual void InputSet(uint32_t, uint64_t) {}                                     // 30
    virtual CDMADrv* InputDMAGet() { return nullptr; }                               // 31
    virtual CDMADrv* OutputDMAGet() { return nullptr; }                              // 32
    virtual CDMADrv* ThumbOutputDMAGet() { return nullptr; }                         // 33
    virtual CDMADrv* FEPOutputDMAGet() { return nullptr; }                           // 34
    virtual uint64_t GetConnectivityMapping(uint64_t) { return 0; }                  // 35
    virtual void UpdateBandwidth(uint32_t, uint32_t) {}                              // 36
    virtual void ThumbConfig(bool, uint32_t, uint32_t, uint32_t, uint32_t, bool) {}  // 37
    virtual void ThumbDownScaleSet(uint16_t, uint16_t) {}                            // 38
    virtual void PreClipSet(uint16_t*, uint16_t*, uint16_t, uint32_t) {}             // 39
    virtual void PDMSetParams(const void*) {}                                        // 40
    virtual void SifrSplitConfig(bool, uint16_t) {}                                  // 41
    virtual void EnableFEPDualBankWr(bool) {}                                        // 42
    virtual void GetConfigInfo(uint32_t*, uint32_t*, uint32_t*, uint32_t*) {}        // 43
    virtual void FEPEnable(bool) = 0;                                                // 44
    virtual void DMALineIRQConfig(uint32_t, uint32_t, uint32_t, bool) {}             // 45
};

class CSideBandInDrv : public CDeviceDriver {
public:
    CSideBandInDrv(const char* name, CObject* parent, uint64_t index)
        : CDeviceDriver(name, parent, static_cast<void*>(nullptr)), mIndex(index), mWord(1) {}
    uint32_t Reset() override { return 0; }
    uint32_t Standby(bool) override { return 0; }
    virtual void StreamIDSelect(bool, uint8_t, uint8_t, uint32_t) = 0;
    virtual void Destination(uint32_t) = 0;
    virtual void Go() = 0;
    virtual void Enable(bool) = 0;
    virtual uint32_t IsBusy() { return 0; }
    uint64_t Index() const { return mIndex; }

protected:
    uint64_t mIndex;
    uint32_t mWord;
};

class CSideBandOutDrv : public CDeviceDriver {
public:
    CSideBandOutDrv(const char* name, CObject* parent, uint32_t destination)
        : CDeviceDriver(name, parent, static_cast<void*>(nullptr)), mDestination(destination) {}
    uint32_t Reset() override { return 0; }
    uint32_t Standby(bool) override { return 0; }
    virtual void StreamSize(uint32_t) = 0;
    virtual void UpdateBandwidth(uint32_t, uint32_t) {}
    virtual void SetLatencyToleranceFactor(uint32_t) {}
    virtual void OutputDMAConfig(uint64_t, uint32_t) = 0;
    virtual void OutputDMAEnable(bool) = 0;
    virtual void Enable(bool) = 0;
    uint32_t DestinationGet() const { return mDestination; }

protected:
    uint32_t mDestination;
};
