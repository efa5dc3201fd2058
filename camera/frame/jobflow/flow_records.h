// The records the job flows share with algorithm control, the frame
// history and each other: the frame request's extra bytes, the job id, the
// cached engine request, the sync buffer, and the command records of the
// flow facades (each begins with the channel word).
#pragma once
#include <stddef.h>
#include <stdint.h>

class CBuffer;
struct _ruz_mutex;

namespace jobflow {

// The extra bytes of a frame message (algorithm control, frame history);
// the AF engine reads its own view of the first 16 bytes.
struct sFrameExtraInfo {
    uint32_t frameNumber;
    uint16_t size[2];
    uint32_t bankFlag;
    uint32_t reserved;
    uint64_t cleared[2];
    uint8_t passIndex, stepIndex, captureMode, syncGroupSize, stillChannelMask, frameKind, flags, pad;
};
static_assert(sizeof(sFrameExtraInfo) == 40);
static_assert(offsetof(sFrameExtraInfo, passIndex) == 32 && offsetof(sFrameExtraInfo, flags) == 38);

inline constexpr uint8_t kExtraRetain = 1, kExtraReplaceLtm = 2, kExtraHueMap = 4, kExtraPool20 = 8,
                         kExtraQueueBehind = 16;
inline constexpr uint8_t kKindStill = 2;

// Request-flag byte of a queued request.
inline constexpr uint8_t kReqOffline = 1, kReqRetain = 2, kReqPool20 = 4, kReqQueueBehind = 8;

inline constexpr uint32_t kPasses = 5, kMpModes = 5, kMsModes = 6, kMaxSteps = 3, kDmaGroups = 14;
inline constexpr uint32_t kQueueDepth = 10, kSyncFifoFull = 12;
inline constexpr uint32_t kDoneSourceA = 61, kDoneSourceB = 62;
inline constexpr uint32_t kGroupSource = 37;

// Job id: flow, channel, sequence, pass, step, request within the job.
constexpr uint32_t JobId(uint32_t flow, uint32_t ch, uint32_t seq, uint32_t pass, uint32_t step) {
    return (flow & 0xF) << 28 | (ch & 0xF) << 24 | (seq & 0xFFF) << 12 | (pass & 0xF) << 8 | (step & 0xF) << 4;
}
constexpr uint32_t JobFlow(uint32_t id) { return id >> 28; }
constexpr uint32_t JobChannel(uint32_t id) { return id >> 24 & 0xF; }

// The entry's 24 extra bytes of a queued request.
struct sRequestExtra {
    uint32_t frameNumber;
    uint16_t size[2];
    uint8_t flags;
    uint8_t pad[7];
    void* job;
};
static_assert(sizeof(sRequestExtra) == 24);

struct sCachedRequest {
    uint16_t reqIdx;
    uint32_t slot;
    uint32_t jobId;
    uint32_t source;
    uint32_t groupSource;
    uint8_t lastStep;
    uint8_t deferred;
};

struct sSyncBuffer {
    void* owner;
    uint32_t channel;
    uint32_t state;  // 0 new, 1 filling, 2 dropped, 3 ready, 4 released
    uint32_t count;
    uint32_t id;
    CBuffer* buffers[4];  // image, metadata, third request buffer, vision image
    sFrameExtraInfo extra;
};
enum eSyncState : uint32_t { kSyncNew = 0, kSyncFilling = 1, kSyncDropped = 2, kSyncReady = 3, kSyncReleased = 4 };

// ---- command records (after the 64-bit channel word) ----

struct sFlowBaseRegion {
    uint16_t x, y, width, height;
};
// An input: its window, format, source pipe (255: the pipeline mode
// decides), the format's two extra words, the transfer byte (frame-
// compressed raw), the dual raw-scaler flag with the two paths' windows,
// and the output size words.
struct sFlowBaseInputConfig {
    int16_t x, y;
    uint16_t width, height;
    uint32_t dmaFmt;
    uint32_t source;
    uint32_t packType, compandType;
    uint8_t compressed, dualRscl, pad[2];
    sFlowBaseRegion region[2];
    uint16_t outputSize[2];
    uint8_t reserved[8];
};
static_assert(sizeof(sFlowBaseInputConfig) == 56 && offsetof(sFlowBaseInputConfig, source) == 12);

struct sFlowBaseOutStrmConfig {
    uint16_t x, y, width, height;
    uint32_t dmaFmt, packType;
    uint8_t enable;
    uint8_t flags;  // bit 0 interleaved, 1 to sink, 2-3 stream id, 4-5 scaler, 6 compressed, 7 crop
    uint8_t pad[2];
};
static_assert(sizeof(sFlowBaseOutStrmConfig) == 20);
inline constexpr uint8_t kStrmToSink = 2, kStrmCompressed = 0x40, kStrmCrop = 0x80;
constexpr uint32_t StreamId(const sFlowBaseOutStrmConfig& s) { return s.flags >> 2 & 3; }
constexpr uint32_t Scaler(const sFlowBaseOutStrmConfig& s) { return s.flags >> 4 & 3; }
constexpr bool YuvFormat(uint32_t f) { return f >= 18 && f <= 21; }

struct sFlowBaseSetupInfo {
    sFlowBaseInputConfig input;
    uint32_t outSelect;
    uint32_t pplMode;
    uint8_t passes;
    uint8_t numOutStrm;
    uint8_t pad[2];
    uint32_t mpMode;
    volatile unsigned long* acceptSem;
    void* engineClient;
    uint32_t dstEn;
    sFlowBaseOutStrmConfig outStrm[2];
};

// Buffers of the algorithm data a job carries; the stages read their
// parameters from the job's copy.
struct sFlowBaseAlgBuffer {
    CBuffer* buffer;
    uint32_t sizeWord;
    uint16_t x, y, stride, pad;
    uint32_t length;
};
// The lens-shading table's entry: the result record it came from, its
// device address in x | y << 16, its grid in sizeWord (columns | rows <<
// 16), its rows stride bytes apart, length bytes in all.
inline constexpr uint32_t kAlgBuffers = 12;
enum eAlgBuffer : uint32_t {
    kAlgStatsImage0 = 0,
    kAlgStatsImage1 = 1,
    kAlgRscl0 = 2,
    kAlgRscl1 = 3,
    kAlgThumb = 4,
    kAlgBayer1 = 5,
    kAlgBayer2 = 6,
    kAlgMesh = 7,
    kAlgWarp = 8,
    kAlgLscTable = 9,
    // The colour block's image output (142; 143 writes the same buffer
    // with the second parameters below) and its back end's (149, size word
    // with the width in the low half).
    kAlgClrImage = 10,
    kAlgClrBe = 11
};
// Where the colour block's two histogram outputs go in the job's pool-8
// buffer: 0 the thumbnails (DMA 181), 1 the local histograms (DMA 182).
struct sFlowBaseHithPlacement {
    uint32_t offset[2];
    uint16_t length[2];
};
struct sFlowBaseAlgDataInfo {
    sFlowBaseAlgBuffer buffer[kAlgBuffers];
    uint64_t value;
    sFlowBaseHithPlacement hith;
    sFlowBaseAlgBuffer clrImage2;  // parameters only: its buffer is not read
};

// The vision outputs' record (flow command 28): the vision-processing and
// vision pipe 0 pictures' format and size word (width in the low half),
// pool 16 for pipe 0, the keypoint and second SDet outputs, and whether
// the vision-processing picture is wanted, only routed, or taken from the
// auxiliary scaler.
struct sFlowBaseVisProcDmaDstConfigInfo {
    uint32_t visFmt, visSize;
    uint8_t visAltPool, pad0[3];
    uint32_t visKeyFmt, visKeySize, visSdetFmt, visSdetSize;
    uint8_t visProcEnable, visRouteOnly, visAuxScaler, pad1;
    uint8_t reserved[8];
};
static_assert(sizeof(sFlowBaseVisProcDmaDstConfigInfo) == 40 &&
              offsetof(sFlowBaseVisProcDmaDstConfigInfo, visSize) == 4 &&
              offsetof(sFlowBaseVisProcDmaDstConfigInfo, visProcEnable) == 28);

// The auxiliary pyramid's configuration (flow command 20): the auxiliary
// output's size (level 0 of the pyramid is half of it), the pyramid, its
// chroma levels and the auxiliary output on, the number of levels (1 to
// 5), and the format and pack type of the output and of every level.
struct sFlowBasePyramidConfig {
    uint16_t width, height;
    uint8_t enable, chromaEnable, levels, auxOutEnable;
    uint32_t fmt, packType;
};
static_assert(sizeof(sFlowBasePyramidConfig) == 16 && offsetof(sFlowBasePyramidConfig, enable) == 4 &&
              offsetof(sFlowBasePyramidConfig, fmt) == 8);

// A multi-scale pyramid's DMA record (flow command 25, one a group: 0 the
// raster pyramid, 1 the temporal filter's reference pyramid): the formats
// of scale 0, scale 1 and scales 2-5, the pack type, the scale count (2 to
// 6), scale 1 without chroma, the group, each scale's enable, height,
// width and companion line count.
struct sFlowBaseMultiScaleDMAConfig {
    uint32_t fmt[3];
    uint32_t packType;
    uint8_t numScales, scale1LumaOnly, group;
    uint8_t scaleEnable[6];
    uint8_t pad0;
    uint16_t height[6], width[6], cmpnLines[6];
    uint8_t pad1[2];
};
static_assert(sizeof(sFlowBaseMultiScaleDMAConfig) == 64 && offsetof(sFlowBaseMultiScaleDMAConfig, numScales) == 16 &&
              offsetof(sFlowBaseMultiScaleDMAConfig, scaleEnable) == 19 &&
              offsetof(sFlowBaseMultiScaleDMAConfig, height) == 26 &&
              offsetof(sFlowBaseMultiScaleDMAConfig, width) == 38 &&
              offsetof(sFlowBaseMultiScaleDMAConfig, cmpnLines) == 50);

struct sFlowBaseStatsBufferInfo {
    CBuffer* buffer;
    uint32_t layout[9][2];  // per kind: offset, length
    uint8_t reserved[112 - 8 - 72];
};
static_assert(sizeof(sFlowBaseStatsBufferInfo) == 112);

}  // namespace jobflow
