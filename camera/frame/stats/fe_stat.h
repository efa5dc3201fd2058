// CFEStat: the configuration interface of a channel's front-end statistics
// filter. Every operation packs its arguments into a numbered statistics
// command (byte 0 of the payload the apply flag, the arguments at their
// offsets behind it) and posts it to the filter's own task, waiting as
// long as it takes, so a command runs in order with the frames the filter
// arms. Operations that ask for an answer copy it out of the record after
// the wait (also when the post failed).
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "camera/foundation/device/block_drivers.h"
#include "framework/active/io_object.h"

class CPool;
class CMsgQueue;

// Records the interface transports as they stand; the filter reads the
// fields it needs at their offsets.
template <size_t N>
struct sStatBlob {
    uint8_t bytes[N];
};
using sCFEStatAFWindowsSet = sStatBlob<276>;
using sCFEStatPixelFilterSelect = sStatBlob<4>;
using sCLSCConfig = sStatBlob<40>;
using sCFEStatPixelFilterConfig = sStatBlob<44>;
using sFEStatCSCConfig = sStatBlob<60>;
using sFEStatCSC2Config = sStatBlob<42>;
using sFEStatColorHistConfig = sStatBlob<60>;
using sCFEStatHist0Config = sStatBlob<24>;
using sCFEStatHist1Config = sStatBlob<24>;
using sCFEStatThumbnailConfig = sStatBlob<12>;
using sCFEStatLocalhistConfig = sStatBlob<8>;
using sCFEStatFPNSConfig = sStatBlob<60>;
using sCFEStatFPNSSize = sStatBlob<12>;
using sCFEStatsOutConfig = sStatBlob<9>;
using sPDAFSensor = sStatBlob<40>;
// What the configuration query answers: one statistics buffer's size and
// its alignment.
struct sCFEStatConfig {
    uint64_t size, alignment;
};

class CFEStat : public CFilter {
public:
    static constexpr uint32_t kRecordBytes = 200, kInputRecords = 8;

    CFEStat(const char* name, CObject* parent, int priority, uint32_t poolSize, uint64_t channel,
            unsigned long inputs = 1, unsigned long outputs = 7, unsigned long pools = 2);
    ~CFEStat() override;
    using CObject::Info;
    void Info() const override;
    uint64_t Channel() const { return mChannel; }
    uint32_t PoolSize() const { return mPoolSize; }
    uint64_t FacadeCommands() const { return mFacadeCounter; }

    int Reset(bool keepHardware);
    virtual int ModeSet(uint32_t mode, bool apply);
    virtual int ModeGet(uint32_t* mode);
    virtual int AEPixelThresholdSet(uint32_t low, uint32_t high, bool apply);
    virtual int AEWindowSet(int index, const sBTRect* r, bool apply);
    virtual int AEWindowGet(int index, sBTRect* r);
    virtual int AEWindowEnable(int index, bool enable, bool apply);
    virtual int AFPixelThresholdSet(uint32_t low, uint32_t high, bool apply);
    virtual int AFWindowSet(int index, const sBTRect* r, bool apply);
    virtual int AFWindowGet(int index, sBTRect* r);
    virtual int AFWindowEnable(int index, bool enable, bool apply);
    virtual int AFWindowsSet(sCFEStatAFWindowsSet* windows, bool apply);
    virtual int AWBWindowSet(int index, const sBTRect* r, bool apply);
    virtual int AWBWindowGet(int index, sBTRect* r);
    virtual int AWBWindowEnable(int index, bool enable, bool apply);
    virtual int DPRConfig(uint32_t channel, uint8_t threshold, uint16_t value, bool apply);
    virtual int ComponentRegionSet(uint32_t component, const sBTRect* r, bool apply);
    virtual int ComponentRegionGet(uint32_t component, sBTRect* r);
    virtual int ComponentEnable(uint32_t component, bool enable, bool apply);
    virtual int AWBAEPixelFilterSel(uint32_t index, const sCFEStatPixelFilterSelect* s, bool apply);
    virtual int TilePixelFilterSel(const sCFEStatPixelFilterSelect* s, bool apply);
    virtual int TileIntervalSet(uint16_t x, uint16_t y, bool apply);
    virtual int ConfigGet(sCFEStatConfig* config);
    virtual int LSCConfig(const sCLSCConfig* c, bool apply);
    virtual int PixelFilterConfig(const sCFEStatPixelFilterConfig* c);
    virtual int BLCConfig(uint32_t color, uint16_t gain, uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e,
                          uint32_t f);
    virtual int IBLCConfig(uint32_t color, uint16_t gain, uint32_t a, uint32_t b, uint32_t c, uint32_t d);
    virtual int AFIBLCConfig(uint32_t color, uint16_t gain, uint32_t a, uint32_t b, uint32_t c, uint32_t d);
    virtual int CSCConfigSet(const sFEStatCSCConfig* c);
    virtual int CSCConfigGet(sFEStatCSCConfig* c);
    virtual int CSC2ConfigSet(const sFEStatCSC2Config* c);
    virtual int CSC2ConfigGet(sFEStatCSC2Config* c);
    virtual int ColorHistConfigSet(const sFEStatColorHistConfig* c);
    virtual int ColorHistConfigGet(sFEStatColorHistConfig* c);
    virtual int CSCGammaSet(const uint16_t* table, uint16_t count);
    virtual int Hist0ConfigSet(const sCFEStatHist0Config* c);
    virtual int Hist0ConfigGet(sCFEStatHist0Config* c);
    virtual int Hist1ConfigSet(const sCFEStatHist1Config* c);
    virtual int Hist1ConfigGet(sCFEStatHist1Config* c);
    virtual int StatPixelOutputConfig(uint32_t destination, uint32_t source);
    virtual int InputSizeConfig(uint32_t width, uint32_t height);
    virtual int ColorHistCapture(uint32_t* destination);
    virtual int AF4FDWindowSet(uint16_t a, uint16_t b, bool apply);
    virtual int AF4FDEnableSet(bool enable, bool apply);
    virtual int AFFloatingWindowSet(uint16_t size, bool apply);
    virtual int CropScaleWindowSet(uint16_t a, uint16_t b, const sBTRect* r, bool apply);
    virtual int AF2DFilterCoefSet(uint32_t space, uint16_t index, short* coefficients);
    virtual int AF2DFilterCoefGet(uint32_t space, uint16_t index, short* coefficients);
    virtual int StatInDMAGo(bool apply);
    virtual int AFHorzFiltCoefSet(short* coefficients);
    virtual int AFHorzFiltEnableSet(bool a, bool b, bool c, bool d);
    virtual int AFHorzFiltSumModeSet(uint16_t mode, bool a, bool b, bool c, bool d);
    virtual int AFHorzFiltThdSet(uint16_t a, uint16_t b, uint16_t c, uint16_t d);
    virtual int ThumbnailConfigSet(const sCFEStatThumbnailConfig* c, bool apply);
    virtual int ThumbnailDownsampleSet(uint16_t x, uint16_t y, bool apply);
    virtual int LocalhistConfigSet(const sCFEStatLocalhistConfig* c, bool apply);
    virtual int AFWindow4BracketCaptureSet(int index, const sBTRect* r, bool apply);
    virtual int AFWindow4BracketCaptureConfigured(bool apply);
    virtual int FPNSConfigSet(const sCFEStatFPNSConfig* c, bool apply);
    virtual int FPNSSizeSet(const sBTRect* r, const sCFEStatFPNSSize* size, bool apply);
    virtual int RegisterBankOpModeSet(uint32_t mode);
    virtual int LocalHistMetaDataEnable(bool enable);
    virtual int SlinMemSet(const uint32_t* table, uint16_t a, uint16_t b);
    virtual int OutputStatsConfig(const sCFEStatsOutConfig* c, bool apply);
    virtual int DecimationConfig(uint8_t x, uint8_t y);
    virtual int DecimationClipPreserveSet(bool on);
    virtual int AFBayerYSumModeSet(uint16_t mode, uint8_t a, uint8_t b);
    virtual int AFSumEnableSet(bool on);
    virtual int AFSum2EnableSet(bool on);
    virtual int AFCountValidPixEnableSet(bool on);
    virtual int AFCamYSumModeSet(uint16_t mode, uint8_t a, uint8_t b);
    virtual int AFCamYOutputFunctionSet(uint8_t a, uint8_t b, uint8_t c, uint8_t d);
    virtual int AFBayerYOutputFunctionSet(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint8_t e, uint8_t f);
    virtual int PDPInfoSet(const sPDAFSensor& sensor);
    virtual int StatZoomUpdate(uint16_t a, uint16_t b, const sBTRect* r0, uint16_t c, uint16_t d, const sBTRect* r1,
                               const sBTRect* r2, const sBTRect* r3, const sBTRect* r4, uint16_t e, uint16_t f);
    virtual int RawAvgModeEnable(bool on);
    virtual int AF4FDSourceSet(bool on, uint64_t source, bool apply);
    virtual int AF4FDSourceGet(uint64_t* source, bool apply);
    virtual int PreScaleSet(uint32_t fx, uint32_t fy, uint16_t maxWidth, uint16_t maxHeight);
    virtual int TileSetup(uint16_t x, uint16_t y, const sBTRect* r, bool apply);
    virtual int AFTileSetup(const sBTRect* r, bool apply);

protected:
    // The payload being built: byte 0 the apply flag.
    struct sArgs {
        uint8_t b[kRuzMsgCmdPayloadBytes] = {};
        explicit sArgs(bool apply) { b[0] = apply; }
        template <typename T>
        sArgs& at(size_t off, const T& v) {
            __builtin_memcpy(b + off, &v, sizeof v);
            return *this;
        }
        sArgs& raw(size_t off, const void* p, size_t n) {
            if (p) __builtin_memcpy(b + off, p, n);
            return *this;
        }
    };
    // Posts command `cmd` of `size` bytes (number and payload) and waits;
    // `answer` gets `answerLength` payload bytes from `answerAt` after.
    int Send(uint32_t cmd, uint32_t size, const sArgs& args, void* answer = nullptr, size_t answerAt = 0,
             size_t answerLength = 0);

    uint64_t mChannel;
    uint32_t mPoolSize;
    CPool* mCmdPool;
    CPool* mInputPool;
    CMsgQueue* mImmediate;
    CMsgQueue* mInput;
    CMsgQueue* mDeferred;

private:
    int Rect(uint32_t cmd, int index, const sBTRect* r, bool apply);
    int RectGet(uint32_t cmd, int index, sBTRect* r);
    int Switch(uint32_t cmd, int index, bool enable, bool apply);
    int Flag(uint32_t cmd, uint32_t size, bool value);

    uint64_t mFacadeCounter = 0;
};
