// The per-frame block-setup step: which groups of blocks a frame sets up
// (from its data source, its processing mode, master or slave, still or
// multi-pass) and the order in which their set-ups run.
#pragma once
#include <stdint.h>

namespace ridez {

enum class eSetup : uint8_t {
    FEStat,
    ImageSize,
    RsclCropMerge,
    BLC,
    PDP,
    PDC,
    FHS,
    CAR,
    RNF,
    RVF,
    HRD,
    LSC,
    WBG,
    HR,
    Demosaic,
    FSCL,
    MBNR,
    MSTF,
    Fuse,
    CCM,
    LTM,
    GOC,
    LCE,
    ToneCurve,
    ColorRange,
    YSH,
    SBM,
    Vision,
    BES,
    FD,
    MainDest,
    ClearLtm,
    HostMeta,
    ProcWindow,
    HueMap,
    StripGDC,
    AuxPyramid,
};

// What the decision reads of the frame and the channel.
struct sStepFrame {
    uint32_t dataSource;
    bool still, multiPass;
    uint32_t passMode;
    uint16_t passIndex;
    bool skipFirstPass;
    bool msControl, master;
    uint32_t cameraMode, slaveMode;  // 0 full, 1 raw only, 2 none
    bool forceFull;
    bool toneOverride;
    uint32_t sensorType;
    int32_t projectorSelect;
    uint8_t stillCaptureMode;
    bool temporal;  // bit 3 of the entry's flags byte
};

struct sGroups {
    bool front, raw, demosaic, colour, vision, fd;
    bool temporal;
    bool tileGdcOff;  // the frame runs without tile GDC
};

sGroups DecideGroups(const sStepFrame& f);

// Whether a multi-pass frame is at the pass that updates the host metadata
// (passCount: passes per mode, 5 entries).
bool PassCompletesFrame(bool multiPass, uint32_t mode, uint32_t index, const uint8_t passCount[5]);

class ISetupSink {
public:
    virtual void Run(eSetup setup) = 0;

protected:
    ~ISetupSink() = default;
};

// The set-ups of one pass in order; `completes` adds the host metadata and
// the processing window.
void RunChannelProcess(const sStepFrame& f, const sGroups& g, bool completes, ISetupSink& sink);

// One step of a multi-step frame (modes 2-5; others run no block set-up).
struct sStepPlan {
    bool hueMap, auxPyramid;
    bool feStat, blocks, colour, vision, bes, stripGdc;
    bool stepOutputsAllowed;  // 2 and 4 at step 1 may produce the outputs
    bool lastStripStep;       // 5 at step 2: one raw scaler, no temporal output
};
sStepPlan MultiStepPlan(uint32_t mode, uint32_t step);
// ImageSize, the step's set-ups, MainDest, and at the last step
// (`completes`) the host metadata and the processing window.
void RunMultiStep(const sStepPlan& p, bool completes, ISetupSink& sink);

}  // namespace ridez
