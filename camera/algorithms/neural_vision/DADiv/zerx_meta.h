// CAICamMetaZerx2: one frame's detection, tracking and attribute result
// leaves the detection filter through it: the 12,672-byte detection
// metadata block for the host (faces and objects in preview pixels and
// thousandths, the saliency map), an optional debug block behind it that
// makes the frame replayable, and the face, object and salient-region
// reports to the region-of-interest service. A plain record, copied into
// the frame slot; the metadata buffer it takes is released by the filter.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "camera/algorithms/detection/ac_records.h"
#include "camera/frame/roi/roi_service.h"

class CBuffer;
class CBufferPool;
struct sMetaData;

struct sCIspFDProcMsgExtraInfo {
    uint32_t frameNumber, outputWidth, outputHeight, faceCount;
};

namespace zerxmeta {
inline constexpr uint32_t kBlockBytes = 12672, kVersion = 0x20080000u, kVersionOld = 0x10080000u;
inline constexpr uint32_t kDebugBytes = 3006592, kSections = 24, kDebugHeaderBytes = 256;
inline constexpr uint32_t kFaceRecordBytes = 104, kFaceRecords = 32, kObjectRecordBytes = 40, kObjectRecords = 10;
// Offsets in the block.
inline constexpr uint32_t kFrameAt = 4, kTimeAt = 8, kWidthAt = 16, kHeightAt = 20, kFaceCountAt = 24, kWord3300At = 28,
                          kAllOnesAt = 32, kAttrFlagsAt = 36, kDebugOffsetAt = 48, kFacesAt = 52, kFacesDetAt = 3380,
                          kScaleAt = 6708, kTrackedAt = 6712, kModelInfoAt = 6840, kObjectCountAt = 7096,
                          kObjectsAt = 7100, kSalValidAt = 7500, kSalRecordAt = 7504, kMapSizeAt = 7544,
                          kMapValidAt = 7550, kMapAt = 7552, kMapBytes = 4480;
// Debug-block sections: the pyramid levels, the result snapshots, the tracker state.
inline constexpr uint32_t kSectionSizes[5] = {1966112, 491552, 130592, 49158, 368708};
inline constexpr uint32_t kChromaAt[3] = {1310720, 327680, 87040}, kLevelRecordAt[3] = {1966080, 491520, 130560};
inline constexpr uint32_t kSnapshotSection = 3, kTrkStateSection = 4, kSnapshotSlotBytes = 8192, kSnapshots = 6;
// Preview scaling and normalisation.
inline constexpr uint32_t kDetWidth = 608, kDetHeight = 448;
int32_t Position(float scale, float v);
uint32_t Size(float scale, float s);
uint16_t Thousandths(float n);
}  // namespace zerxmeta

class CAICamMetaZerx2 {
public:
    struct Section {
        uint8_t present;
        uint32_t offset, size;
    };

    CAICamMetaZerx2();
    void Initialize(const CBuffer* frameMeta, const CBuffer* auxMeta, unsigned debugLevel);
    int AcquireZerxMeta(CBufferPool* pool, bool debug);
    // The same with a buffer the caller took (the writer owns it then).
    int AdoptZerxMeta(CBuffer* buffer, bool debug);
    static unsigned ZerxDebugDataSize();
    int ReportROI(const AcResult& result, unsigned long channel);
    int WriteResult(const AcResult& result, sCIspFDProcMsgExtraInfo* extra, unsigned long channel);
    int WriteReplayData(const AcFrameInput& input, const AcInputPyramidInfo& pyramid);

    CBuffer* MetaBuffer() const { return mDetMeta; }
    void MetaBufferClear() { mDetMeta = nullptr; }
    // The block (plane 0 of the metadata buffer), or null without one.
    uint8_t* Block() const;
    // Section k of the debug block when the block carries one; null otherwise.
    uint8_t* DebugSection(uint32_t k) const;
    // The frame's record, or null when the metadata buffer holds no whole one.
    const sMetaData* MetaData() const { return mMeta; }
    uint32_t FrameNumber() const { return mFrame; }
    uint64_t TimeStamp() const;
    // The pyramid's bits a sample (8 without a record) and pack type (1).
    uint8_t PyramidBitDepth() const;
    uint32_t PyramidPackType() const;
    // The record carries no replay frame index: replay files and the
    // offline evaluation's dumps are numbered 0.
    uint64_t ReplayIndex() const { return 0; }
    uint32_t CameraId() const { return mCameraId; }
    bool HasAux() const { return mAux != nullptr; }
    const Section& PlanSection(uint32_t k) const { return mPlan[k < zerxmeta::kSections ? k : 0]; }
    const _sROIInfoNode& RoiNode() const { return mRoi; }
    const sROISaliencyNode& SaliencyNode() const { return mSaliency; }

private:
    void previewScale(unsigned long channel, uint32_t* w, uint32_t* h, float* a) const;
    // `raw`, when given, receives the mapped rectangle before normalising.
    void normalise(unsigned long channel, const AcRect& previewBox, bool roi, float out[4],
                   uint32_t raw[4] = nullptr) const;

    CBuffer* mFrameMetaBuf = nullptr;
    CBuffer* mAuxBuf = nullptr;
    CBuffer* mDetMeta = nullptr;
    const sMetaData* mMeta = nullptr;
    const uint8_t* mAux = nullptr;
    const uint8_t* mAuxSub = nullptr;
    _sROIInfoNode mRoi;
    sROISaliencyNode mSaliency;
    uint32_t mFrame = ~0u;
    uint32_t mCameraId = 0;
    uint32_t mDbgLevel = 20;
    bool mDebugBlock = false;
    Section mPlan[zerxmeta::kSections] = {};
};
