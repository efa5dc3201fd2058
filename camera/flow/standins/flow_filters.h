// The stand-in filters of the image flow, one class per name under the
// class and base names their own work will bring. Each takes its real
// constructor's arguments and ignores all but the name and the parent;
// the operations the flow calls answer as a filter with nothing to do
// (0, null, empty). Each class here is deleted when its filter exists.
#pragma once
#include <stdint.h>

#include "camera/algo/algo_ridez.h"
#include "camera/flow/standins/flow_standin.h"

class CICBase;
class CImageSensor;

// Declares a stand-in class: its name, its base, its binding capacity.
#define ZIZ_FLOW_STANDIN(Class, Base, Bindings)                                 \
    class Class : public Base {                                                 \
    public:                                                                     \
        template <typename... Args>                                             \
        Class(const char* name, CObject* parent, Args...) : Base(name, parent, Bindings) {} \
    }

// Bases that several stand-ins share.
// The main flash's parameters: four bytes, then the words from byte 4
// (the frame count under flash at 12, the exposure in 1/8 ms at 20).
struct sAEMainFlashParams {
    uint8_t bytes[4];
    uint32_t word[7];
};
static_assert(sizeof(sAEMainFlashParams) == 32);

// No 3A yet: the set-up requests are noted for the report and done.
class CAEBase : public CFlowStandin {
public:
    using CFlowStandin::CFlowStandin;
    int PropertyWrite(uint64_t, uint32_t property, uint32_t value, int) {
        return lastProperty = property, lastValue = value, 0;
    }
    int StabilityToUnstableSet(uint64_t ch, uint32_t frames, bool) { return Note("StabilityToUnstableSet", ch, frames); }
    int EVMinusMinMaxSet(uint64_t ch, uint32_t lo, uint32_t hi, bool) { return Note("EVMinusMinMaxSet", lo, hi); }
    int ConvergenceSpeedSet(uint64_t ch, uint32_t a, uint32_t b, bool) { return Note("ConvergenceSpeedSet", a, b); }
    int LuxCalcParamsSet(uint64_t ch, const void*, bool) { return Note("LuxCalcParamsSet", ch); }
    int FlickerDetectionTuningParamsConfigure(uint64_t ch, const void*) {
        return Note("FlickerDetectionTuningParamsConfigure", ch);
    }
    int ConvergeAndSaveAEParams(uint64_t ch, uint32_t a, bool) { return Note("ConvergeAndSaveAEParams", ch, a); }
    int ContextSwitchConfig(uint64_t ch, uint32_t mode, bool) { return Note("ContextSwitchConfig", ch, mode); }
    int MainFlashParamsGet(uint64_t, sAEMainFlashParams* p) const { return p ? (*p = flash, 0) : -1; }
    int MainFlashParamsSet(uint64_t ch, const sAEMainFlashParams* p, bool) {
        if (p) flash = *p;
        return Note("MainFlashParamsSet", p ? p->word[2] : 0, p ? p->word[4] : 0);
    }
    // The AE control record (the word at 16 is the frame size's base).
    int ControlParamGet(uint64_t, uint8_t* control) const {
        if (control) __builtin_memcpy(control + 16, &controlWord, sizeof controlWord);
        return 0;
    }
    int VirtualFrameSizeSet(uint64_t, uint32_t, uint32_t lo, uint32_t hi, uint32_t, bool) {
        return Note("VirtualFrameSizeSet", lo, hi);
    }
    uint32_t lastProperty = 0, lastValue = 0, controlWord = 0;
    sAEMainFlashParams flash = {};
};
class CAFBase : public CFlowStandin {
public:
    using CFlowStandin::CFlowStandin;
    // The channel's AF history buffers; 0 while there are none to give.
    int AllocateAFHistoryBuffers(uint64_t, uint32_t, bool) { return 0; }
    int FocusPeakTrackingSpeedTableSet(uint64_t ch, const void*) { return Note("FocusPeakTrackingSpeedTableSet", ch); }
    int PropertyWrite(uint64_t, uint32_t property, uint32_t value, int) { return Note("PropertyWrite", property, value); }
};
// White balance: gains in 4.12, calibration values in 2.14 fixed point.
struct sAWBGains {
    uint32_t r, g, b;
};
class CAWBBase : public CFlowStandin {
public:
    using CFlowStandin::CFlowStandin;
    int SensorCalBiasSet(uint64_t ch, uint32_t lowRG, uint32_t lowBG, uint32_t highRG, uint32_t highBG) {
        return Note("SensorCalBiasSet", ch, pack(lowRG, lowBG, highRG, highBG));
    }
    int SensorCalIdealChannelSet(uint64_t ch, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
        return Note("SensorCalIdealChannelSet", ch, pack(a, b, c, d));
    }
    int MultiSensorColorCalAbsSet(uint64_t ch, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
        return Note("MultiSensorColorCalAbsSet", ch, pack(a, b, c, d));
    }
    int SensorClockFreqSet(uint64_t ch, uint32_t hz) { return Note("SensorClockFreqSet", ch, hz); }
    int PropertyWrite(uint64_t ch, uint32_t property, uint32_t value, int) { return Note("PropertyWrite", property, value); }
    int PreflashRunCntSet(uint64_t ch, uint32_t a, uint32_t b, bool) { return Note("PreflashRunCntSet", a, b); }
    int GainsUnderFlashSet(uint64_t ch, const sAWBGains& g, bool) { return Note("GainsUnderFlashSet", g.r, g.b); }
    // The channels taking part in this filter's white balance.
    bool ChannelInMF(uint64_t ch) const { return ch < 64 && (channelsInMF >> ch & 1); }
    uint64_t channelsInMF = ~0ull;
    // Four 16-bit values in one word, the first in the low bits.
    static uint64_t pack(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
        return (a & 0xFFFFull) | (b & 0xFFFFull) << 16 | (c & 0xFFFFull) << 32 | (d & 0xFFFFull) << 48;
    }
};
class CLSCBase : public CFlowStandin {
public:
    using CFlowStandin::CFlowStandin;
    int LensShadingEnableSet(bool on, bool) { return Note("LensShadingEnableSet", on); }
    int LensShadingModulationTableSet(const void*, const void* lux, bool) {
        return Note("LensShadingModulationTableSet", lux != nullptr);
    }
    int ALSCOperationModeSet(uint32_t mode, bool) { return Note("ALSCOperationModeSet", mode); }
    int ALSCCTFilterSet(uint32_t on, bool) { return Note("ALSCCTFilterSet", on); }
    int ALSCCTThresholdSet(uint32_t t, bool) { return Note("ALSCCTThresholdSet", t); }
    int ALSCCTConvSpeedSet(uint32_t a, uint32_t b, bool) { return Note("ALSCCTConvSpeedSet", a, b); }
    int ALSEnableSet(bool on, uint32_t method, bool) { return Note("ALSEnableSet", on, method); }
};
class CToneCurveBase : public CFlowStandin {
public:
    using CFlowStandin::CFlowStandin;
    int LuxAdaptationTableSet(uint32_t i, const void*, const void*) { return Note("LuxAdaptationTableSet", i); }
    int PropertyWrite(uint32_t property, uint32_t value, int) { return Note("PropertyWrite", property, value); }
    int UpdateResume(bool) { return Note("UpdateResume"); }
    int UpdateSuspend(bool) { return Note("UpdateSuspend"); }
};
// The frame history and the flows are built (camera/framevault,
// camera/jobflow) under these names; the graph keeps these stand-ins until
// it wires the real filters.
namespace flowstandin {
// A snapshot request as the channel command builds it.
struct sFrameVaultSnapShot {
    uint16_t retain, count, flags;
    uint64_t id;
    uint32_t mode;
    uint16_t type;
    uint8_t frames[8][2];
};
class CFrameVault : public CFlowStandin {
public:
    using CFlowStandin::CFlowStandin;
    int RegisterBankOpModeSet(uint64_t, uint32_t) { return 0; }
    // No frame history yet: each command is kept for the report and done.
    int DepthSet(uint32_t, uint16_t depth, uint16_t) { return lastDepth = depth, 0; }
    int SnapShot(uint32_t, const sFrameVaultSnapShot* request) { return lastSnapShot = *request, 0; }
    int PropertyWrite(uint32_t, uint32_t property, uint32_t value) { return lastProperty = property, lastValue = value, 0; }
    // The last written value reads back under its id; others leave the value.
    int PropertyRead(uint32_t, uint32_t property, uint32_t* value) const {
        if (value && property == lastProperty) *value = lastValue;
        return 0;
    }
    int SuspendQueue(uint32_t, uint16_t) { return 0; }
    int PTSRangeGet(uint32_t, uint64_t* first, uint64_t* last) { return *first = *last = 0, 0; }
    int EnqueueFrameEnable(uint64_t, bool, bool) { return 0; }
    uint16_t lastDepth = 0;
    sFrameVaultSnapShot lastSnapShot = {};
    uint32_t lastProperty = 0, lastValue = 0;
};
class CFlowBase : public CFlowStandin {
public:
    using CFlowStandin::CFlowStandin;
    int PropertyWrite(uint64_t, uint32_t property, uint32_t value) { return Note("PropertyWrite", property, value); }
};
}  // namespace flowstandin
using flowstandin::CFrameVault;
using flowstandin::sFrameVaultSnapShot;

class CAlgoControlProcBase : public CFlowStandin {
public:
    using CFlowStandin::CFlowStandin;
    int InitHandle(uint64_t, CAlgoControl*, void*) { return 0; }
};
// The statistics filter's stand-in, in its own namespace: the filter
// itself (camera/stats) exists under these names, and the flow moves to it
// once the frame path arms the unit.
namespace flowstandin {
class CFEStat : public CFlowStandin {
public:
    using CFlowStandin::CFlowStandin;
    int RegisterBankOpModeSet(uint32_t) { return 0; }
    // The statistics configuration (output size, alignment): 0 and 64
    // until the statistics exist, or what a test gives.
    int ConfigGet(uint32_t* words, uint32_t count) const {
        for (uint32_t i = 0; i < count; ++i) words[i] = i < 2 ? config[i] : 0;
        return 0;
    }
    uint32_t config[2] = {0, 64};
};
class CFEStatRidez : public CFEStat {
public:
    template <typename... Args>
    CFEStatRidez(const char* name, CObject* parent, Args...) : CFEStat(name, parent, 24) {}
};
}  // namespace flowstandin
using flowstandin::CFEStat;
using flowstandin::CFEStatRidez;

// Sized for what the graph binds: per-channel shares of the shared ones.
namespace flowstandin {
ZIZ_FLOW_STANDIN(CSyncSink, CFlowStandin, 96);
ZIZ_FLOW_STANDIN(CFrameVaultSarn, CFrameVault, 128);
ZIZ_FLOW_STANDIN(CVideoFlowRidez, flowstandin::CFlowBase, 384);
}  // namespace flowstandin
using flowstandin::CFrameVaultSarn;
using flowstandin::CSyncSink;
using flowstandin::CVideoFlowRidez;
ZIZ_FLOW_STANDIN(CIspEngineAgentRidez, CFlowStandin, 32);
ZIZ_FLOW_STANDIN(CKeypointRidez, CFlowStandin, 32);
ZIZ_FLOW_STANDIN(CFDDcnProcRidez, CFlowStandin, 48);
ZIZ_FLOW_STANDIN(CDcnAttnRidez, CFlowStandin, 48);
ZIZ_FLOW_STANDIN(CAICamProcZerx2, CFlowStandin, 48);
ZIZ_FLOW_STANDIN(CVioProcRidez, CFlowStandin, 32);
ZIZ_FLOW_STANDIN(CPCEAlgoProcessor, CFlowStandin, 32);
ZIZ_FLOW_STANDIN(CGDRProc, CFlowStandin, 32);
ZIZ_FLOW_STANDIN(FOD, CFlowStandin, 16);
ZIZ_FLOW_STANDIN(CNccProcRidez, CFlowStandin, 64);
ZIZ_FLOW_STANDIN(CAFCorvane, CAFBase, 160);
ZIZ_FLOW_STANDIN(CAECorvaneIR, CAEBase, 32);
ZIZ_FLOW_STANDIN(CAlgoControlBayerProc, CAlgoControlProcBase, 8);
class CAlgoControlNoiClrProc : public CAlgoControlProcBase {
public:
    template <typename... Args>
    CAlgoControlNoiClrProc(const char* name, CObject* parent, Args...) : CAlgoControlProcBase(name, parent, 8) {}
    // No noise reduction yet: the size a test gives (0 by default).
    int HITHBufferSizeGet(uint64_t, uint32_t* size) const {
        *size = hithSize;
        return 0;
    }
    uint32_t hithSize = 0;
};
ZIZ_FLOW_STANDIN(CAlgoControlBESProc, CAlgoControlProcBase, 8);
ZIZ_FLOW_STANDIN(CVisionResizeRidez, CFlowStandin, 16);
ZIZ_FLOW_STANDIN(CLSC2, CLSCBase, 8);
ZIZ_FLOW_STANDIN(CToneCurve, CToneCurveBase, 8);
ZIZ_FLOW_STANDIN(CDPCCorvaneSarn, CFlowStandin, 8);
ZIZ_FLOW_STANDIN(CLTMRidez, CFlowStandin, 64);
ZIZ_FLOW_STANDIN(CDepthProcTof, CFlowStandin, 48);
ZIZ_FLOW_STANDIN(CBlurM, CFlowStandin, 8);
ZIZ_FLOW_STANDIN(CSPD, CFlowStandin, 8);

class CPDAF : public CFlowStandin {
public:
    template <typename... Args>
    CPDAF(const char* name, CObject* parent, Args...) : CFlowStandin(name, parent, 96) {}
    static void rpcSetupChanged() {}
};

class CPDEProc : public CFlowStandin {
public:
    template <typename... Args>
    CPDEProc(const char* name, CObject* parent, Args...) : CFlowStandin(name, parent, 256) {}
    void UpdatePCEAlgoPtr(CPCEAlgoProcessor* p) { mPceAlgo = p; }
    void UpdateGDRPtr(CGDRProc* p) { mGdr = p; }
    int EnableOutOfBoundDepth(uint32_t, bool on) { return outOfBoundDepth = on, 0; }
    bool outOfBoundDepth = false;

private:
    CPCEAlgoProcessor* mPceAlgo = nullptr;
    CGDRProc* mGdr = nullptr;
};

class CAlgoControlFEStat : public CFlowStandin {
public:
    template <typename... Args>
    CAlgoControlFEStat(const char* name, CObject* parent, Args...) : CFlowStandin(name, parent, 8) {}
    int InitHandle(CAlgoControl*, void*, CFEStat*, uint64_t, uint32_t) { return 0; }
    // The sensor's phase-detection pixels (40 bytes), kept for the report.
    int PDPInfoSet(const uint8_t* sensor) { return ++pdpInfoSets, lastPdp0 = sensor ? sensor[0] : 0, 0; }
    uint32_t pdpInfoSets = 0;
    uint8_t lastPdp0 = 0;
};

class CDepthHistProc : public CFlowStandin {
public:
    template <typename... Args>
    CDepthHistProc(const char* name, CObject* parent, Args...) : CFlowStandin(name, parent, 8) {}
    int SetupDeviceByChannel(uint64_t, CImageSensor*, void*) { return 0; }
};

// One distortion manager for the whole firmware.
class CDistMultiDrv : public CObject {
public:
    explicit CDistMultiDrv(const char* name) : CObject(name, nullptr) {}
    static inline CDistMultiDrv* ms_distMultiDrv = nullptr;
};

#undef ZIZ_FLOW_STANDIN

// The 3A filters that exist, on the bases above.
#include "camera/ae/ae_filter.h"
#include "camera/awb/awb_filter.h"
