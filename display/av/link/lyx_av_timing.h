// Arithmetic on timings: pixel clock, character rate, sync rates, totals,
// aspect-ratio and sample-rate codes, and the built-in standard timings.
#pragma once
#include "display/av/link/lyx_av_link_data.h"

uint32_t LyxAVGetPixelClock(const LyxAVVideoTimingData& timing, uint32_t* tolerance = nullptr);
// Bits per pixel of an encoding; 0 for an encoding that has none.
uint32_t LyxAVGetBitsPerPixel(uint32_t bitsPerComponent, uint32_t pixelEncoding);
uint64_t LyxAVGetCharacterRate(const LyxAVVideoLinkData& link);
uint32_t LyxAVGetMaxBitsPerComponent(uint16_t depthMask);
uint32_t LyxAVSampleRateCode(uint32_t hertz);
uint32_t LyxAVAspectRatioCode(uint32_t ratio16_16);
void LyxAVComputeTimingRates(LyxAVVideoTimingData& timing);
void LyxAVSetTimingSyncRate(LyxAVVideoTimingData& timing, uint32_t axis, uint32_t rate16_16);
void LyxAVUpdateTimingTotals(LyxAVVideoTimingData& timing);
// 1 plain blanking, 2 reduced, 3 reduced version 2, 0 none of these.
int32_t LyxAVBlankingClass(const LyxAVVideoTimingData& timing);

enum LyxAVTimingTable : uint32_t {
    kLyxAVTimingTableOwn = 0,
    kLyxAVTimingTableDMT = 1,
    kLyxAVTimingTableGTF = 2,
    kLyxAVTimingTableCVT = 3,
    kLyxAVTimingTableCEA = 4,
};

uint32_t LyxAVStandardTimingCount(uint32_t table);
const LyxAVVideoTimingData* LyxAVStandardTiming(uint32_t table, uint32_t index);
bool LyxAVFindStandardTiming(uint32_t table, uint32_t hActive, uint32_t vActive, uint32_t refresh16_16,
                             LyxAVVideoTimingData* out, int32_t blankingClass);
uint32_t LyxAVGetCEAShortID(const LyxAVVideoTimingData& timing);
bool LyxAVGetCEATiming(uint32_t vic, bool wholeRate, LyxAVVideoTimingData* out);
