// The logical-channel processors: the stream controller's way into
// algorithm control for the Bayer-domain, noise/colour and back-end scaler
// settings. Each turns a logical camera channel into the instance (or the
// pair) serving it and the channel number inside it, and calls the facade
// of the same name on each; setters OR the results, readers ask the
// primary alone.
#pragma once
#include <stdint.h>

#include "camera/control/algo/algo_control.h"
#include "framework/object/object.h"

// 0: each logical channel has its own instances and is channel 0 in them;
// any other value: the instances at index 0 serve every logical channel,
// which keeps its number.
enum eAlgoControlMapping : uint32_t { kAlgoControlMapPerChannel = 0, kAlgoControlMapShared = 1 };

class CAlgoControlProcBase : public CObject {
public:
    CAlgoControlProcBase(const char* name, CObject* parent, uint64_t channels, uint32_t mapping);
    ~CAlgoControlProcBase() override;
    CAlgoControlProcBase(const CAlgoControlProcBase&) = delete;
    CAlgoControlProcBase& operator=(const CAlgoControlProcBase&) = delete;

    virtual int MapComponent(int component) const = 0;
    // False for a logical channel the per-channel mapping has no entry for.
    virtual bool MapChannel(uint64_t logical, uint64_t* index, uint64_t* channel) const;
    // -1 for an index past the channel count.
    virtual int InitHandle(uint64_t logical, CAlgoControl* primary, CAlgoControl* secondary);
    virtual int ComponentEnable(uint64_t, int, bool, bool) { return 0; }
    virtual int ComponentRegionSet(uint64_t, int, const sBTRect*, bool) { return 0; }
    virtual int PropertyWrite(uint64_t logical, uint32_t property, uint32_t value);
    virtual int PropertyRead(uint64_t logical, uint32_t property, uint32_t* value);

    uint64_t ChannelCount() const { return mChannels; }
    uint32_t Mapping() const { return mMapping; }

protected:
    // f(instance, channel) on the primary, then the secondary, results
    // OR-ed; 0 when neither is bound, -1 for a refused logical channel.
    template <typename F>
    int Forward(uint64_t logical, F f) const {
        uint64_t index = 0, channel = 0;
        if (!MapChannel(logical, &index, &channel)) return -1;
        int r = 0;
        if (CAlgoControl* p = mPrimary[index]) r = f(*p, channel);
        if (CAlgoControl* s = mSecondary[index]) r |= f(*s, channel);
        return r;
    }
    // f on the primary only; `none` without one.
    template <typename F>
    int Primary(uint64_t logical, F f, int none = 0) const {
        uint64_t index = 0, channel = 0;
        if (!MapChannel(logical, &index, &channel)) return -1;
        CAlgoControl* p = mPrimary[index];
        return p ? f(*p, channel) : none;
    }

private:
    CAlgoControl** mPrimary;
    CAlgoControl** mSecondary;
    uint32_t mMapping;
    uint64_t mChannels;
};

class CAlgoControlBayerProc : public CAlgoControlProcBase {
public:
    using CAlgoControlProcBase::CAlgoControlProcBase;
    int MapComponent(int component) const override;
    int ComponentEnable(uint64_t logical, int component, bool enable, bool apply) override;
    int ComponentRegionSet(uint64_t logical, int component, const sBTRect* region, bool apply) override;

    int DPCEnable(uint64_t logical, bool enable, bool flag);
    int DefectivePixelTableConfig(uint64_t logical, const void* table, uint32_t length, uint32_t captureType,
                                  uint32_t config);
    int BLCConfig(uint64_t logical, uint32_t colour, uint16_t gain, uint32_t offset0, uint32_t offset1, uint32_t unused,
                  uint32_t clip, uint32_t bits);
    int RNFEnable(uint64_t logical, bool enable, bool flag);
    int RNFOptCenterSet(uint64_t logical, uint16_t x, uint16_t y);
    int RNFRadiusScaleSet(uint64_t logical, uint16_t scale);
    int RNFBinningModeSet(uint64_t logical, uint8_t h, uint8_t v);
    int RNFKnobGainAdaptationEnable(uint64_t logical, bool enable);
    int RNFKnobGainAdaptationTableSet(uint64_t logical, uint16_t count, const uint16_t* gains, const uint8_t* knobs);
    int RNFKnobGainAdaptationTableGet(uint64_t logical, uint16_t* count, uint16_t* gains, uint8_t* knobs);
    int RNFRadialGainsInit(uint64_t logical, const uint16_t* gains);
    int RNFKnobSet(uint64_t logical, uint8_t knob);
    int RNFKnobGet(uint64_t logical, uint8_t* knob);
    int FSCLCropSet(uint64_t logical, const sBTRect* crop);
    int FSCLOutputSizeSet(uint64_t logical, uint16_t width, uint16_t height);
    int PDAFSensorSet(uint64_t logical, const sPDAFSensor& sensor);
    int LsParamsFullImageSet(uint64_t logical, const void* config);
    int FlashLsParamsFullImageSet(uint64_t logical, const void* config);
    int LSParamsCroppedImageSet(uint64_t logical, const void* params);
    int LensShadingModeSet(uint64_t logical, uint32_t mode);
    int ALSEnableSet(uint64_t logical, bool on, uint32_t method);
    int ALSCOperationModeSet(uint64_t logical, uint32_t mode);
    int ALSPolynomialTableSet(uint64_t logical, uint8_t index, uint8_t count, uint32_t value,
                              const int64_t* coefficients);
    int ALSTestPatternSet(uint64_t logical, uint32_t pattern, bool flag);
    int ALS2ProfileSet(uint64_t logical, const void* profiles);
    int ALSFastmodeEnable(uint64_t logical, bool on);
    int FlashLSCEnable(uint64_t logical, bool on);
    int SBSEnable(uint64_t logical, bool enable, bool flag);
};

class CAlgoControlNoiClrProc : public CAlgoControlProcBase {
public:
    using CAlgoControlProcBase::CAlgoControlProcBase;
    int MapComponent(int component) const override;
    int ComponentEnable(uint64_t logical, int component, bool enable, bool apply) override;
    int ComponentRegionSet(uint64_t logical, int component, const sBTRect* region, bool apply) override;

    int TFConfig(uint64_t logical, uint16_t a, uint16_t b, bool c, bool d);
    int TFTNRAverageEnable(uint64_t logical, uint32_t enable, uint32_t mode);
    int TFTNRAverageFrameCountSet(uint64_t logical, uint32_t count);
    int NFKnobSet(uint64_t logical, uint8_t knob);
    int NFKnobGet(uint64_t logical, uint8_t* knob);
    int CNFKnobSet(uint64_t logical, uint8_t knob);
    int CNFKnobGet(uint64_t logical, uint8_t* knob);
    int CNFEnable(uint64_t logical, bool enable, bool which);
    int LuxAdaptationSuspend(uint64_t logical, uint32_t table);
    int LuxAdaptationResume(uint64_t logical, uint32_t table);
    int LuxAdaptationTableSet(uint64_t logical, uint32_t table, const sLATable* t, const sLATableBias* bias);
    int LuxAdaptationTableGet(uint64_t logical, uint32_t table, sLATable* t, sLATableBias* bias);
    int LuxAdaptationInputModeSet(uint64_t logical, uint32_t scale);
    int LuxAdaptationInputModeGet(uint64_t logical, uint32_t* scale);
    int LuxAdaptationOpModeSet(uint64_t logical, uint32_t table, uint32_t mode);
    int SubBlockLock(uint64_t logical, int component, bool a, bool b);
    int GammaMemAccess(uint64_t logical, uint16_t* table, uint16_t start, uint16_t read, uint16_t count, bool flag,
                       bool second);
    int CSCCoefficientsSet(uint64_t logical, const int16_t* coefficients, uint32_t flow, bool flag);
    int InvCSCCoefficientsSet(uint64_t logical, const int16_t* coefficients, uint32_t flow, bool flag);
    int CSCConfigSet(uint64_t logical, const void* settings, uint32_t flow, bool flag);
    int ThumbnailConfigSet(uint64_t logical, const CAlgoControl::sCLRProcHITHThumbnailConfig* config, bool flag);
    // Forwarded although it reads: with both instances the secondary's
    // size is the one left.
    int HITHBufferSizeGet(uint64_t logical, uint32_t* size);
};

class CAlgoControlBESProc : public CAlgoControlProcBase {
public:
    using CAlgoControlProcBase::CAlgoControlProcBase;
    int MapComponent(int) const override { return 0; }

    int OutputSizeSet(uint64_t logical, uint16_t width, uint16_t height, uint16_t extraLines, uint16_t p, uint16_t q,
                      uint32_t output);
    int OutputFormatSet(uint64_t logical, uint32_t format, uint32_t packType, uint32_t output, bool flag);
    int ScalerCropSet(uint64_t logical, const sBTRect* crop, uint32_t output);
    int ChromaSampleOffsetSet(uint64_t logical, uint8_t h, uint8_t v, uint32_t output);
    int Zoom1xCropSet(uint64_t logical, const sBTRect* crop, uint8_t index);
    int ScalerSharpnessKnobSet(uint64_t logical, uint8_t knob);
    int ScalerSharpnessKnobGet(uint64_t logical, uint8_t* knob);
    int OutputStreamEnable(uint64_t logical, uint32_t output, bool enable, uint32_t frame);
    // The logical channel is the second argument.
    int InterleaveSet(uint32_t value, uint32_t logical);
};
