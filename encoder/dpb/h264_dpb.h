// H264VideoEncoderDPB: the H.264 picture buffer. Its capacity follows the
// level and the picture size; per frame it picks the reconstruction's
// store and up to three references (list 0 entries 0 and 1, list 1 entry
// 0) from the rate controller's positions, marks by sliding window, and
// gives the reordering that brings the chosen references to the front of
// list 0.
#pragma once
#include <stdint.h>

#include "encoder/dpb/common_dpb.h"

class CRateControlCore;

class H264VideoEncoderDPB : public CORVOCommonDPB {
public:
    H264VideoEncoderDPB(uint32_t width, uint32_t height, uint32_t profile, uint32_t level, uint32_t dpbId,
                        bool dualLowResSets, uint32_t bitDepth);

    // The list-0 entry-0 position used, or 0xBAAAAAAD after an intra
    // refresh or a failure.
    uint32_t ManageDPBBuffer(CRateControlCore* rc, uint8_t* CurrentFrameSettings, uint8_t* rcUpdate,
                             ReferenceFrameInfoData* info, uint32_t ui32IdrPeriod, int32_t excludedBlockCount,
                             uint32_t fpsFrameNumber, uint8_t* pic);

    // The frame's flow with the references the rate controller chose
    // (list positions, 0xBAAAAAAD for none) and its non-reference mark.
    uint32_t ManageWithReferences(ReferenceFrameInfoData* info, uint32_t ui32IdrPeriod, uint8_t* pic,
                                  uint32_t frameNumber, uint32_t frameType, uint32_t L0a, uint32_t L0b, uint32_t L1a,
                                  bool nonReference);
    // The capacity of a level code (ten times the level) for a picture of
    // frameMbs macroblocks.
    static uint32_t Capacity(uint32_t level, uint32_t frameMbs);

    DPBEntry* m_refL0a = nullptr;
    DPBEntry* m_refL0b = nullptr;
    DPBEntry* m_refL1 = nullptr;

private:
    void checkLinks() const;
    bool resolve(ReferenceFrameInfoData* info, uint32_t L0a, uint32_t L0b, uint32_t L1a);
    bool reorder(ReferenceFrameInfoData* info, uint32_t L0a, uint32_t L0b, uint32_t type);
    void intraRefresh(ReferenceFrameInfoData* info, uint32_t frameNumber, uint8_t* pic);
};
