// The time-of-flight depth filter's records: the point cloud the capture
// path fills, the channel configuration it is sent, the depth record it
// publishes per channel and cloud, and the phase-detection spot record it
// condenses for the lens controller. Little-endian, as laid.
#pragma once
#include <stddef.h>
#include <stdint.h>

namespace tof {

inline constexpr uint32_t kMaxPoints = 1152, kChannels = 6, kWindows = 16, kResults = 3;

struct sCIspTofDepthPointCloud {
    uint16_t count;
    uint16_t pad;
    float confidence[kMaxPoints];
    float second[kMaxPoints];  // averaged over the cloud, meaning the capture path's
    float weight[kMaxPoints];
    float x[kMaxPoints];
    float y[kMaxPoints];
    float distance[kMaxPoints];   // mm
    uint32_t status[kMaxPoints];  // bits 9 and 11 counted
    uint8_t trailer[48];          // time code (u64) at 24, width and height (u32) at 32 and 36
    uint32_t stamp[2];            // the time code the filter stamps into the copies it forwards
};
static_assert(sizeof(sCIspTofDepthPointCloud) == 32316);
static_assert(offsetof(sCIspTofDepthPointCloud, trailer) == 32260 && offsetof(sCIspTofDepthPointCloud, stamp) == 32308);
inline constexpr size_t kTrailerTimeAt = 24, kTrailerWidthAt = 32, kTrailerHeightAt = 36;
inline constexpr uint32_t kStatusBit9 = 1u << 9, kStatusBit11 = 1u << 11;

struct sWindow {
    uint16_t x, y, w, h;  // thousandths of the frame
};

struct sChannelConfig {
    uint32_t word0;
    uint32_t enabled;
    float defaultDepth;  // mm: reported where a region gives no valid depth
    uint16_t modeC, modeD, modeE;
    sWindow window[kWindows];
    uint16_t unused;
    float scale;       // handed to the window service's mapping
    uint16_t forward;  // channel 0 only: forward each cloud
    uint16_t unused2;
};
static_assert(sizeof(sChannelConfig) == 156);
static_assert(offsetof(sChannelConfig, window) == 18 && offsetof(sChannelConfig, scale) == 148 &&
              offsetof(sChannelConfig, forward) == 152);

struct sDepthResult {
    uint32_t kind;  // 0 large centre window or mode C, 1 mode D, 2 mode E, 3 small centre window
    sWindow region;
    sWindow mapped;
    float targetDepth;
    float keptRatio;
    int32_t kept;
    int32_t inRegion;
    float range;
    float spread;
    float farDepth;
    float nearDepth;
    float secondMean;
    uint32_t statusCounts[4];  // bit 9 near, bit 11 near, bit 9 far, bit 11 far
    uint32_t invalid;
    uint8_t twoPlane;
    uint8_t unused[3];
    uint32_t step;
};
static_assert(sizeof(sDepthResult) == 84);
static_assert(offsetof(sDepthResult, targetDepth) == 20 && offsetof(sDepthResult, statusCounts) == 56 &&
              offsetof(sDepthResult, invalid) == 72 && offsetof(sDepthResult, step) == 80);

struct sDepthRecord {
    uint64_t timeCode;
    float scale;
    sDepthResult result[kResults];  // large centre window, autofocus region, small centre window
};
static_assert(sizeof(sDepthRecord) == 264 && offsetof(sDepthRecord, result) == 12);

inline constexpr uint32_t kSpots = 25, kSpotRecordBytes = 88, kSpotWordsAt = 38, kVerdictBytes = 96;

}  // namespace tof
