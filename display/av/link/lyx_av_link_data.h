// The records that travel inside link commands and that every AV layer
// copies. Layouts are byte for byte what the host exchanges.
#pragma once
#include <stddef.h>
#include <stdint.h>

struct LyxAVTimingAttributes {
    uint32_t Total;
    uint32_t Active;
    uint32_t SyncWidth;
    uint32_t BackPorch;
    uint32_t FrontPorch;
    uint32_t SyncRate;         // 16.16: kHz horizontally, Hz (field rate) vertically
    uint32_t SyncPolarity;     // 1 positive
    uint32_t PixelRepetition;  // factor minus 1
};

enum : uint32_t {
    kLyxAVTimingInterlaced = 1u << 0,
    kLyxAVTimingSplit = 1u << 8,
};

enum LyxAVAxis : uint32_t { kLyxAVAxisHorizontal = 0, kLyxAVAxisVertical = 1 };

struct LyxAVVideoTimingData {
    uint32_t flags;
    LyxAVTimingAttributes horizontal;
    LyxAVTimingAttributes vertical;
    uint32_t pixelClock;  // Hz; 0: derived from totals and refresh
    uint32_t aspectRatio;
    uint32_t scanInformation;
};

struct LyxAVVideoColorData {
    uint32_t Depth;
    uint32_t PixelEncoding;
    uint32_t DynamicRange;
    uint32_t Colorimetry;
    uint32_t EOTF;
    uint32_t flags;  // bit 0: DSC with this colour mode
    uint32_t reserved[2];
};

// An info frame as a slot holds it: types 0x80 to 0x87.
struct __attribute__((packed)) LyxAVInfoFrameRecord {
    uint32_t type;
    uint8_t version;
    uint8_t length;
    uint8_t checksum;
    uint8_t payload[28];
};
static_assert(sizeof(LyxAVInfoFrameRecord) == 35);

// The device's DSC capabilities as the link reports them.
struct LyxAVLinkCapabilities {
    uint8_t version;
    uint8_t zero0;
    uint16_t flags;  // bits 2-5: RGB, 4:4:4, 4:2:2, 4:2:0; bits 9-11: 8, 10, 12 bpc
    uint8_t lineBufferDepth;
    uint8_t bppIncrement;
    uint16_t maxSliceWidth;
    uint16_t sliceMask;
    uint16_t zero1;
    uint32_t rateBufferBits;
    uint32_t peakThroughput[2];
    uint32_t zero2[2];
};
static_assert(sizeof(LyxAVLinkCapabilities) == 32);

struct LyxAVVideoLinkData {
    uint8_t mode;
    uint8_t flags;  // bit 0: DSC enabled
    uint16_t zero0;
    uint32_t testMode;
    LyxAVVideoColorData color;
    LyxAVVideoTimingData timing;
    uint32_t linkID;           // low 12 bits
    uint16_t dscBitsPerPixel;  // 12.4
    uint16_t zero1;
    uint8_t dscParameters[128];
};

struct LyxAVAudioLinkData {
    uint32_t Format;
    uint32_t ChannelCount;
    uint32_t SampleSize;
    uint32_t LinkSampleRate;
    uint32_t extra;
    uint32_t speakerAllocation;
    uint8_t zero[232];
};

enum LyxAVLinkType : uint32_t { kLyxAVLinkTypeAudio = 0, kLyxAVLinkTypeVideo = 1 };

struct LyxAVLinkRecord {
    uint64_t LinkTime;
    uint32_t LinkType;
    uint32_t zero;
    union {
        uint8_t bytes[256];
        LyxAVVideoLinkData video;
        LyxAVAudioLinkData audio;
    } data;
};

static_assert(sizeof(LyxAVTimingAttributes) == 32);
static_assert(sizeof(LyxAVVideoTimingData) == 80);
static_assert(sizeof(LyxAVVideoColorData) == 32);
static_assert(sizeof(LyxAVVideoLinkData) == 256);
static_assert(offsetof(LyxAVVideoLinkData, timing) == 40);
static_assert(offsetof(LyxAVVideoLinkData, linkID) == 120);
static_assert(offsetof(LyxAVVideoLinkData, dscParameters) == 128);
static_assert(sizeof(LyxAVAudioLinkData) == 256);
static_assert(sizeof(LyxAVLinkRecord) == 272);
