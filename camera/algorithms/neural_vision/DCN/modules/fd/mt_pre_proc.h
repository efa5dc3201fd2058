// The attention input's preparation: the crop-and-resize request that cuts
// the 128 x 128 face crop (from the full or the reduced infrared image),
// its statistics window, the gain-offset-clip that normalises the crop,
// mean and deviation from the window's sums, and the turn upright.
#pragma once
#include <stdint.h>

#include "camera/algorithms/neural_vision/DCN/modules/fd/ad_records.h"

#pragma pack(push, 1)
struct FwDetectorMtPreProcConfig {
    char version[8];
    uint8_t freeAspect;
    uint8_t rotateUpright;
    uint8_t reserved10[2];
    uint32_t srcHeight, srcWidth;
    uint32_t reducedHeight, reducedWidth;
    uint32_t dstHeight, dstWidth;
    float rangeMin, rangeMax;
    uint8_t unused44[56];
    FwDetectorAdPreProcParams params;
};
static_assert(sizeof(FwDetectorMtPreProcConfig) == 1168);
#pragma pack(pop)

// The built-in configuration ("15.5").
const FwDetectorMtPreProcConfig& FwDetectorMtPreProcBuiltin();

class FwDetectorMtPreProc {
public:
    virtual ~FwDetectorMtPreProc() = default;
    virtual bool processBuffers(const sCIspFwDetectorFace&, FwDetectorBuffer*, uint32_t) = 0;

    bool start(const FwDetectorMtPreProcConfig& cfg, uint32_t platform);
    bool getParams(FwDetectorAdPreProcParams& out) const;
    bool generateCropResizeMmsCfgs(const sCIspFwDetectorBoundingBox& face, bool& fullSource,
                                   FwDetectorCropResizeCfg& crop, FwDetectorAdPreProcMmsCfg& mms) const;
    bool generateCropResizeCfg(const sCIspFwDetectorBoundingBox& face, bool& fullSource,
                               FwDetectorCropResizeCfg& crop) const;
    bool generateCropResizeCfgNoAspectRatioChange(const sCIspFwDetectorBoundingBox& face, bool& fullSource,
                                                  FwDetectorCropResizeCfg& crop) const;
    void generateGocParam(float mean, float stddev, uint32_t format, FwDetectorAdPreProcGocCfg& goc) const;
    static void computeMeanStddev(uint32_t count, uint64_t sum, uint64_t sumOfSquares, float& mean, float& stddev);
    void rotateUpright(const FwDetectorBuffer& src, uint32_t orientation, FwDetectorBuffer& dst) const;
    const FwDetectorMtPreProcConfig& config() const { return mCfg; }

protected:
    FwDetectorMtPreProcConfig mCfg{};
};

class FwDetectorMtPreProcAdSimple : public FwDetectorMtPreProc {
public:
    bool processBuffers(const sCIspFwDetectorFace&, FwDetectorBuffer*, uint32_t) override { return true; }
};
