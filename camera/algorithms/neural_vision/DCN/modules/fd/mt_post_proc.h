// The attention post-processing of the selected face: the eyes-closed
// score from the attention network's two logits (smoothed over a track),
// the seven landmarks and the occlusion map from the landmark/occlusion
// network's eight 16 x 16 maps, the occluded face regions, an optional
// refinement of the face box from the landmarks, and the engagement flags
// with the platform's limits.
#pragma once
#include <stdint.h>

#include "camera/algorithms/neural_vision/DCN/modules/fd/ad_records.h"
#include "camera/algorithms/neural_vision/DCN/modules/fd/fd_decoder.h"

#pragma pack(push, 1)
struct FwDetectorMtPostProcConfig {
    char version[8];
    uint32_t imageHeight, imageWidth;
    float blendThreshold;
    float unused20[2];
    float rangeMin, rangeMax;
    float unused36[3];
    float eyesClosedThreshold;
    float further[2];
    float occlusionThreshold;
    float loMin, loMax;
    uint32_t loFormat;  // 6 float, else signed 8-bit
    uint8_t refineBox;
    uint8_t reserved77[3];
};
static_assert(sizeof(FwDetectorMtPostProcConfig) == 80);
#pragma pack(pop)

const FwDetectorMtPostProcConfig& FwDetectorMtPostProcBuiltin();

// The work area: map A (16 rows of 128 values), maps B and C (16 x 16),
// the 16 bin centres.
struct FwDetectorMtPostProcState {
    float a[16][128];
    float b[16][16];
    float c[16][16];
    float bins[16];
};
static_assert(sizeof(FwDetectorMtPostProcState) <= 10320);

inline constexpr uint32_t kFwDetectorMtStateBytes = 10320;

bool computeEyesClosedScore(const FwDetectorBuffer& logits, bool restart, FwDetectorDblExpTemporalFilter& filter,
                            float& score);
// 1 and the blended box, or 0 (box unchanged).
uint32_t fwDetectorFaceBBoxRegress(const float* landmarks, uint32_t bytes, float score, float threshold, float& x,
                                   float& y, float& w, float& h);
void fwDetectorDilateBox3x3(const float* src, float* dst, uint32_t rows, uint32_t cols);
void fwDetectorErodeBox3x3(const float* src, float* dst, uint32_t rows, uint32_t cols);

class FwDetectorMtPostProc {
public:
    virtual ~FwDetectorMtPostProc() = default;

    bool start(const FwDetectorMtPostProcConfig& cfg, const FwDetectorAdPreProcParams& params,
               FwDetectorMtPostProcState& work, uint32_t platform);
    bool process(const FwDetectorMetaBuffer& attention, const FwDetectorMetaBuffer& landmarks, uint32_t mode,
                 uint32_t faceIndex, sCIspFwDetectorFace& face, sCIspFwDetectorADResults& result);
    void setEngagementStatus(const sCIspFwDetectorFace& face, sCIspFwDetectorADResults& result, bool strict,
                             uint32_t mode) const;
    bool postProcessLO(sCIspFwDetectorFace& face, const FwDetectorBuffer* outputs, uint32_t count,
                       sCIspFwDetectorADResults& result, uint32_t orientation);
    uint32_t platform() const { return mPlatform; }

protected:
    virtual bool adStart(const FwDetectorMtPostProcConfig& cfg) = 0;
    virtual bool postProcessAttention(const FwDetectorBuffer* outputs, uint32_t count, uint32_t faceIndex,
                                      uint32_t mode, uint32_t orientation, sCIspFwDetectorFace& face,
                                      sCIspFwDetectorADResults& result) = 0;
    virtual void recordAttentionCheckpoint(sCIspFwDetectorAdPostProcCheckpoint& cp) const = 0;
    bool unpack(const FwDetectorMetaBuffer& blob, uint32_t n, const FwDetectorTensorDesc* desc,
                FwDetectorBuffer* out) const;
    void cropOf(const sCIspFwDetectorFace& f, int16_t crop[4]) const;
    float occlusionSample(float u, float v) const;
    void writeOcclusion(const float* m, uint32_t rowStride, uint32_t colStride, uint32_t orientation, float* out) const;

    FwDetectorMtPostProcConfig mCfg{};
    FwDetectorAdPreProcParams mParams{};
    FwDetectorMtPostProcState* mWork = nullptr;
    uint32_t mPlatform = 0;
};

class FwDetectorMtPostProcAdEyes : public FwDetectorMtPostProc {
public:
    const FwDetectorDblExpTemporalFilter& eyesFilter() const { return mEyes; }

protected:
    bool adStart(const FwDetectorMtPostProcConfig& cfg) override;
    bool postProcessAttention(const FwDetectorBuffer* outputs, uint32_t count, uint32_t faceIndex, uint32_t mode,
                              uint32_t orientation, sCIspFwDetectorFace& face,
                              sCIspFwDetectorADResults& result) override;
    void recordAttentionCheckpoint(sCIspFwDetectorAdPostProcCheckpoint& cp) const override;

private:
    float mThreshold = 0.0f;
    float mFurther[2] = {};
    FwDetectorDblExpTemporalFilter mEyes;
};
