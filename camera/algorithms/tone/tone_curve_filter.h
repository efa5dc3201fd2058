// CToneCurve: a channel's global tone-curve filter. Each request algorithm
// control sends on "AlgoOutRGBHist" (RGB histograms, the host's metadata
// record when there is one, the frame's metadata, a 24-byte trailer)
// builds the luma histogram, lets the driver compute the curve and posts
// the curve record back on "gammaOut"; the HDR exposure-ratio search runs
// on the same curve and posts its result on "hdrOut" for the exposure
// filter.
//
// The filter starts update-suspended: it computes curves but posts none
// and fills no host section until UpdateResume. After a start it answers
// algorithm control's sequence numbers in order: a repeated or skipped
// sequence is not computed.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "camera/foundation/filters3a/filter_bases.h"
#include "camera/algorithms/tone/hdr_exposure_ratio.h"
#include "camera/algorithms/tone/tone_curve_drv.h"

struct sMetaData;

namespace tonecurve {

// The pool record the curve travels in (4644 bytes).
struct sToneCurveRecord {
    uint16_t curve[kGammaEntries];
    uint8_t hostValid, spare;
    sCIspMetaDataSharedToneCurve host;
    sCIspHistMetaData hist;
    uint16_t frameTag;
    uint8_t zero[2];
};
static_assert(offsetof(sToneCurveRecord, host) == 516 && offsetof(sToneCurveRecord, hist) == 540 &&
              offsetof(sToneCurveRecord, frameTag) == 4640 && sizeof(sToneCurveRecord) == 4644);
inline constexpr uint32_t kRecordBytes = sizeof(sToneCurveRecord), kCurveBytes = kGammaEntries * 2;

// What algorithm control appends to a request.
struct sToneCurveRequest {
    uint8_t forceA, forceB, hostSuspendMark, spare0;
    uint8_t histogramOnly, resetRequest, spare1[2];
    uint32_t frameKind;
    uint32_t histSource;
    uint16_t sequence, lux, driverArg;
    uint8_t spare2[2];
};
static_assert(sizeof(sToneCurveRequest) == 24);

// The trailer of a result on "gammaOut".
struct sToneCurveResult {
    uint16_t sequence;
    uint8_t spare0[2];
    uint32_t one;
    uint8_t valid, kind, spare1[2];
    uint32_t frameNumber;
};
static_assert(sizeof(sToneCurveResult) == 16);

// The host metadata record's offsets of its sections (0: absent).
inline constexpr uint32_t kHostToneAt = 40, kHostHistAt = 24, kHostSuspendAt = 12, kHostVersionWithParams = 26;
inline constexpr uint32_t kRawKindA = 5, kRawKindB = 6;
// The parameters a raw reprocessing takes without the host's.
inline constexpr int16_t kRawDefaults[kParams] = {4, 80, 128, 260, 64};

enum eToneCurveOp : uint32_t {
    kOpCurveParamSet = 6,
    kOpCurveParamGet = 7,
    kOpManualControl = 8,
    kOpLuxTableSet = 9,
    kOpLuxTableGet = 10,
    kOpLuxScaleSet = 11,
    kOpLuxScaleGet = 12,
    kOpHistogramOutput = 13,
    kOpLast = kOpHistogramOutput,
};

class CToneCurve : public CAFilterBase {
public:
    static constexpr uint32_t kStackWords = 1280;
    static constexpr unsigned long kInputs = 1, kOutputs = 2, kPools = 1, kOutGamma = 0, kOutHdr = 1;
    static constexpr uint16_t kInitialLux = 100;

    CToneCurve(const char* name, CObject* parent, int priority = 40);
    ~CToneCurve() override;
    void Info() const override;
    int DbgLevelSet(int level) override;

    int CurveParamSet(int16_t a, int16_t b, int16_t c, int16_t d, int16_t e);
    int CurveParamGet(int16_t* a, int16_t* b, int16_t* c, int16_t* d, int16_t* e);
    int ManualControlSet(bool on);
    // Parameters 0 to 4; the table and bias are copied before this returns.
    int LuxAdaptationTableSet(uint32_t param, const sToneCurveLuxAdapationTable* table,
                              const sToneCurveLuxAdapationTableBias* bias);
    int LuxAdaptationTableGet(uint32_t param, sToneCurveLuxAdapationTable* table,
                              sToneCurveLuxAdapationTableBias* bias);
    int LuxScaleSet(uint32_t scale);
    int LuxScaleGet(uint32_t* scale);
    int HistogramOutputEnable(bool on);

    const CToneCurveDrv& Driver() const { return *mDrv; }
    const CAEHdrExposureRatio& RatioSearch() const { return *mRatio; }
    uint16_t ExpectedSequence() const { return mExpected; }
    uint16_t HeldLux() const { return mHeldLux; }
    uint32_t Posted() const { return mPosted; }

protected:
    void Started() override;
    void BufferProcessor(unsigned long input, unsigned long count, CBuffer** buffers, unsigned long extraLength,
                         void* extra) override;
    bool Handles(unsigned long op) const override { return op <= kOpLast; }
    int Handle(unsigned long op, unsigned long length, uint8_t* record) override;

private:
    struct sHost;
    struct sRequest;
    int Post(uint32_t op, void* args, unsigned long bytes);
    void HandleTable(unsigned long op, void* args);
    void Request(const sRequest& q);
    void DriverLife(const sRequest& q);
    bool Force(const sRequest& q);
    void Complete(const sRequest& q, sToneCurveRecord* rec, bool computed, bool forced, CBuffer* out);
    void Hdr(const sRequest& q, sToneCurveRecord* rec, bool filled);
    CBuffer* TakeRecord();

    CToneCurveDrv* mDrv;
    CAEHdrExposureRatio* mRatio;
    uint16_t mExpected = 0, mHeldLux = kInitialLux;
    bool mFirst = true, mPrevReset = false, mRun = true, mHistOut = false, mParamsByCommand = false;
    sToneCurveResult mLast{};
    sToneCurveRecord mScratch{};  // the HDR step's curve when no record was free
    uint32_t mPosted = 0;
};

}  // namespace tonecurve
