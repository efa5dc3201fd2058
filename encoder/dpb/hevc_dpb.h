// H265VideoEncoderDPB: the HEVC picture buffer. References come from the
// rate controller's list positions or, in POC-list mode, from the POCs of
// the reference picture set the controller built (the named pictures stay,
// all others leave). Each context has a snapshot twin taken after every
// kept frame and restored when a frame is dropped.
#pragma once
#include <stdint.h>

#include "encoder/dpb/common_dpb.h"
#include "encoder/ratecontrol/rc_records.h"

class CRateControlCore;

struct H265ManageDPBBufferParams {
    uint32_t unused0;
    CRateControlCore* rc;
    uint8_t* CurrentFrameSettings;  // the context's 72-byte frame information
    uint8_t* rcUpdate;              // the frame's rate-control update data
    ReferenceFrameInfoData* info;
    uint8_t* pic;  // the encode command's picture parameters
    uint32_t* frameNumberOut;
    uint32_t* refStoreOut[8];
    int32_t* nonRefFlags;
    int32_t* l0aDistanceOut;
    uint32_t ui32IdrPeriod, rcContext, fpsFrameNumber, excludedBlockCount, unused1;
    int32_t currentPoc;
    int32_t l0Pocs[4], l1Pocs[4], keepPocs[4];
};

// The data-rate-limit words of the rate-control update data.
namespace orvo_rclimits {
inline constexpr uint32_t kBitRate = 0, kLimitASizeBytes = 4, kLimitBSizeBytes = 8, kLimitADurationTicks = 12,
                          kLimitBDurationTicks = 16;
}  // namespace orvo_rclimits

class H265VideoEncoderDPB : public CORVOCommonDPB {
public:
    H265VideoEncoderDPB(uint32_t width, uint32_t height, uint32_t dpbId, bool dualLowResSets, uint32_t bitDepth,
                        bool pocListDriven);

    uint32_t ManageDPBBuffer(H265ManageDPBBufferParams* p, bool lowResByOwnStage);
    // The low-resolution stage's own buffer: its references picked by frame
    // number (nearest earlier for list 0, nearest later within 100 for
    // list 1); found[0], found[1] say whether each has a buffer.
    uint32_t ManageLrmeDPBBuffer(H265ManageDPBBufferParams* p, bool* found);
    void DPBContextBookkeeping(bool frameDropped);
    void SelectPass(uint32_t pass);

    // The POC searches of the reference-set builder (0xFFFFFFFF: none).
    // Whether a short-term picture of that POC is held; the held one
    // nearest before (or after) curPoc, no earlier than minPoc, or
    // 0xFFFFFFFF.
    bool holdsPoc(int32_t poc);
    uint32_t nearestHeldPoc(uint32_t curPoc, bool after, uint32_t minPoc);
    uint32_t getValidRefPocForP(bool excludeOne, uint32_t curPoc, uint32_t maxLayer, uint32_t* layerOut,
                                uint32_t excludeDistance, uint32_t minPoc);
    uint32_t getValidRefPoc(bool excludeOne, bool after, uint32_t curPoc, uint32_t limitB, uint32_t* outB,
                            uint32_t limitA, uint32_t* outA, uint32_t distance);

    DPBContext snapshot[kDpbPasses];
    DPBContext* m_snapshotCtx;
    uint32_t lastIntraFrameNumber = 0;
    bool pocListDriven;

private:
    DPBEntry* DPBFindEntryFromPOC(int32_t poc);
    bool keepPocList(const int32_t* pocs);
    uint32_t positionOfPoc(int32_t poc);
    bool pocListCleanUp(const H265ManageDPBBufferParams* p, uint32_t type, uint32_t* L0, uint32_t* L1,
                        bool lowResByOwnStage);
    void lowResSearch(H265ManageDPBBufferParams* p, bool* found);
    void dataRateLimits(H265ManageDPBBufferParams* p, RCFrameInfo* info);
    bool resolve(H265ManageDPBBufferParams* p, const uint32_t* L0, const uint32_t* L1, uint32_t type,
                 bool lowResByOwnStage);
};
