// CLTMDrvLTM53: the LTM53 local tone-mapping driver of one channel. Per
// frame it turns the colour-processing statistics and the frame's record
// into the computation's input, runs the computation, filters the result
// over time (and over space, following the device's rotation) and packs it
// into the LTM output buffer. Slot A is the running history; slot B is
// used while a lock counts down and keeps the locked result.
//
// A plain object of the channel's LTM filter, called on its task only.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "camera/foundation/maths/gvs_math.h"
#include "camera/algorithms/ltm/ltm53_compute.h"
#include "camera/algorithms/ltm/ltm53_records.h"
#include "camera/algorithms/ltm/ltm_drv.h"
#include "camera/foundation/records/ltm_frame_meta.h"

namespace ltm {

// The path the driver's warnings name.
inline constexpr const char* kLtm53Source = "drivers/Algorithm/LTM/LTM53/CLTMDrvLTM53";

// The driver's own record of a frame.
struct sLtmDriverMetaData {
    uint32_t frameNumber;  // plus one with a forward exposure factor
    uint32_t captureFrameNumber;
    uint8_t flags;  // bit 0 passed, 1 spatial CCM, 2-4 channel, 5 desaturate
    int32_t mode;
    uint32_t gamma;
    float softGain;
    _sQuaternion quaternion;
    sLtmRect zoneGrid, colourGrid;
    uint8_t extraFlags;
    sLtmRect awbTileRegion;
    uint8_t tileRegionUpdated;
};

inline constexpr uint8_t kFlagPass = 1, kFlagSpatialCcm = 2, kFlagDesaturate = 0x20;

struct sIIRFilterBank {
    float strength[2];  // 0 the inputs', 1 the outputs' (256ths)
};

struct ltmGridpoint {
    float row, col;
};

// The frame's exposure product (0: none) and exposure ratio (0: none).
uint64_t ExposureProduct(const sLtmFrameMeta& meta);
float ExposureRatio(const sLtmFrameMeta& meta);

class CLTMDrvLTM53 : public CLTMDrv {
public:
    CLTMDrvLTM53(unsigned long channel, const char* name, CObject* parent);
    ~CLTMDrvLTM53() override;

    int Reset() override;
    int InitParamsSet() override { return Reset(); }
    int ResetParams() override { return Reset(); }
    int ChannelStarted() override;
    int GetTuningParam(eLTMTuningParam param, void* out) override;
    // Returns 0 with the frame packed. A frame that cannot be read (its
    // statistics, no exposure, no exposure ratio, zones of no size) updates
    // nothing: the last result is packed again (-1 and the buffer untouched
    // when there is none).
    int Process(const sCLRProcHITHStat* stats, const sLtmFrameMeta* meta, sLTMMetaDataBuffer* buf) override;
    int RetrieveHistory(sLTMMetaDataBuffer* buf) override;

    // The steps of a frame.
    void UpdateLocalMetaData(sLtmDriverMetaData* out, const sLtmFrameMeta* meta) const;
    void UpdateColorInformation(const sCLRProcHITHStat& stats, const sLtmFrameMeta& meta, sLtmComputeInput& in);
    // H = the homography of the relative rotation q in the frame's lens
    // model; -1 (and the identity) without one.
    int ComputeHomography(const _sQuaternion& q, const sLtmFrameMeta& meta, float h[9]) const;
    void PanoramaWeights();
    void AssembleOutputBuffer(const sLtmComputeOutput& out, const sLtmComputeInput& in, const sLtmDriverMetaData& md,
                              sLTMMetaDataBuffer* buf) const;

    CLTMComputeLTM53* Computation() const { return mCompute; }
    const sLtmComputeInput& HistoryInput(int slot) const { return slot ? mHistInB : mHistInA; }
    const sLtmComputeOutput& HistoryOutput(int slot) const { return slot ? mHistOutB : mHistOutA; }
    const sLtmDriverMetaData& HistoryMeta(int slot) const { return slot ? mHistMetaB : mHistMetaA; }
    const sLtmComputeMeta& ComputeMeta() const { return mMeta; }
    const sLtmComputeInput& CurrentInput() const { return mIn; }
    const sLtmComputeOutput& CurrentOutput() const { return mOut; }
    const sIIRFilterBank& Bank() const { return mBank; }
    bool BankInUse() const { return mBankInUse != nullptr; }
    bool SpatialOn() const { return mSpatial != 0; }
    const ltmGridpoint* GridPoints() const { return mGrid; }
    const float* SpatialWeights() const { return mWeights; }
    float MeanWeight() const { return mMeanWeight; }
    const float* Homography() const { return mHomography; }

protected:
    // The device's orientation at a time stamp, from the motion service's
    // history: 0 found. Without one the curves are filtered in time only.
    virtual int GetQuaternionByTs(uint64_t timeStamp, _sQuaternion* out);

private:
    bool Readable(const sCLRProcHITHStat* stats, const sLtmFrameMeta* meta) const;
    void FillExposure(const sLtmFrameMeta& meta, sLtmComputeInput& in) const;
    void TestConditions();
    void ChooseBank(const sLtmFrameMeta& meta);
    void FilterInput(sLtmComputeInput& h, const sLtmComputeInput& x) const;
    void FilterOutput(sLtmComputeOutput& h, const sLtmComputeOutput& x, float a) const;
    void FilterOutputSpatially(sLtmComputeOutput& h, const sLtmComputeOutput& x);
    void MapGrid(const sLtmFrameMeta& meta, const sLtmDriverMetaData& history);
    void Locks(const sLtmFrameMeta& meta);
    bool CountingDown() const { return mLockCountdown > 0; }

    sLtmComputeInput mIn{}, mHistInA{}, mHistInB{};
    const sLtmComputeInput* mInUse = nullptr;
    sLtmComputeMeta mMeta{};
    sLtmComputeOutput mOut{}, mHistOutA{}, mHistOutB{};
    const sLtmComputeOutput* mOutUse = nullptr;
    sLtmDriverMetaData mMd{}, mHistMetaA{}, mHistMetaB{};
    const sLtmDriverMetaData* mMdUse = nullptr;
    sIIRFilterBank mBank{};
    const sIIRFilterBank* mBankInUse = nullptr;
    CLTMComputeLTM53* mCompute = nullptr;
    uint8_t mSpatial = 0;
    ltmGridpoint mGrid[kZones] = {};
    float mWeights[kZones] = {};
    float mMeanWeight = 0.0f;
    float mHomography[9] = {};
    uint8_t mHistoryInvalid = 1;
    bool mOrientationFound = false;
    float mScratch[kZones][kZonePoints] = {};
};

}  // namespace ltm
