// Timings made by the VESA GTF and CVT formulas (standard, reduced and
// reduced version 2 blanking), as the standard-timing tables hold them.
#pragma once
#include "display/av/link/lyx_av_link_data.h"

enum LyxAVCVTBlanking : uint32_t {
    kLyxAVCVTStandard = 1,
    kLyxAVCVTReduced = 2,
    kLyxAVCVTReduced2 = 3,
};

// `videoOptimized` runs the clock at 1000/1001 of the nominal rate (reduced
// version 2 only). The vertical SyncRate is left to the caller.
LyxAVVideoTimingData LyxAVMakeGTFTiming(uint32_t hActive, uint32_t vActive, uint32_t refreshHz);
LyxAVVideoTimingData LyxAVMakeCVTTiming(uint32_t hActive, uint32_t vActive, uint32_t refreshHz, uint32_t blanking,
                                        bool videoOptimized);
