// CDcnTAVIMetaManager "TAVIMetaManager": the attention filter's reading and
// writing of one frame's host metadata. It finds the face the detector
// selected in the face section, puts a face box refined from landmarks
// back there, writes the attention and object results into the attention
// section (40) with its check value, and posts the selected face to the
// region-of-interest service's face list. It owns none of the memory: the
// pointers are the frame's buffers' from `initialize` to the next `reset`.
#pragma once
#include <stdint.h>

#include "camera/frame/roi/roi_service.h"
#include "camera/algorithms/neural_vision/DCN/modules/fd/ad_records.h"
#include "camera/algorithms/neural_vision/DCN/modules/fd/fd_meta.h"
#include "framework/object/object.h"

namespace attnmeta {
// The attention section's fields, by byte offset.
inline constexpr uint32_t kHeaderAt = 0, kEntriesAt = 4, kEngagementAt = 8, kBitsAt = 12, kScoreAt = 16,
                          kOcclusionAt = 20, kFaceIndexAt = 596, kGlassesAt = 600, kCropAt = 604, kAnglesAt = 612,
                          kLandmarksAt = 628, kConfigVersionAt = 724, kModuleVersionAt = 744, kAdTailAt = 764,
                          kFrameFlagsAt = 972, kRegionsAt = 980, kStartAt = 1044, kDoneAt = 1052, kNetTimeAt = 1060,
                          kUxCodeAt = 1068, kGazeAt = 1072, kEyesAt = 1076, kModeAt = 1080, kDepthFrameAt = 1084,
                          kUxStateAt = 1088, kOdScoreAt = 1196, kOdTailAt = 1200, kOdConfigAt = 1244,
                          kOdModuleAt = 1264;
inline constexpr uint32_t kHeaderWord = 20, kPresent = 1u << 16, kEngaged = 1u << 17, kObject = 1u << 18,
                          kNoDepthPass = 1u << 20, kSkip = 1u << 21;
inline constexpr uint32_t kUxSuppressAt = 634;  // section 0's word: bits 5-7 hold the UX code back
inline constexpr float kImageWidth = 1104.0f, kImageHeight = 1312.0f;
}  // namespace attnmeta

class CDcnTAVIMetaManager : public CObject {
public:
    explicit CDcnTAVIMetaManager(CObject* parent);

    void reset();
    void initialize(CBuffer* frameBuffer, CBuffer* hostMetaBuffer);
    // Over plain memory (the tests).
    void initialize(uint8_t* meta, uint64_t metaBytes, uint8_t* host, uint64_t hostBytes);

    uint32_t frameId() const;
    uint64_t outputPathUUID() const;
    int32_t bracketMode() const;
    uint32_t flowType() const;
    uint8_t* sharedMeta() const { return mView.meta; }
    uint8_t* attn() const { return mView.attn; }
    const fdmeta::FdMetaView& view() const { return mView; }

    uint32_t getOneFace(sCIspFwDetectorFace& face, uint32_t& index) const;
    uint32_t updateFDWithLandmarkRegressor(const sCIspFwDetectorFace& face, uint32_t index);
    uint32_t odWriteResult(const sCIspFwDetectorOdResults* od);
    uint32_t attnWriteResult(const sCIspFwDetectorADResults& ad, uint64_t frameFlags);
    int32_t roiAdd(uint32_t channel);
    // The record the last roiAdd filled (the tests).
    const _sROIInfoNode& roiNode() const { return mRoi; }

private:
    _sROIInfoNode mRoi{};
    fdmeta::FdMetaView mView{};
};
