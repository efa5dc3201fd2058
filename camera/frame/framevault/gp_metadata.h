// A general-processing request as the frame history reads it: the request
// record the controller describes it in and the host's input description
// of the raw frame, each read only inside its own buffer, and the frame
// metadata they make (black level at 16 bits, digital gain, range stretch,
// exposure gain, white balance, the output regions' slots). Plain data and
// functions: the filter applies the result to the frame's record.
#pragma once
#include <stddef.h>
#include <stdint.h>

namespace framevault {

inline constexpr uint32_t kGpRegionSlots = 5, kGpMaxRegions = 6, kGpRegionBytes = 40;
inline constexpr uint32_t kGpRequestBytes = 56, kGpRegionsAt = 56;
inline constexpr uint8_t kGpNoRegion = 0xFF;
enum eGpType : uint32_t { kGpWhole = 0, kGpStripOne = 1, kGpStripTwo = 2 };

struct sGpRegion {
    uint16_t type;
    uint64_t value;  // the output the controller linked for it
};

struct sGpRequest {
    uint16_t session;
    float value;
    uint16_t size[2];
    uint16_t format;
    uint16_t flag;
    uint32_t regions;  // entries read: those inside the record, at most kGpMaxRegions
    sGpRegion region[kGpMaxRegions];
};

struct sGpRawFormat {
    uint32_t sensorId;
    float noise[4];
    uint16_t firstPixel, black, depth, white;
    uint16_t extra[2];
    uint8_t rangeStretch;
    uint16_t tuningSelector;
};

struct sGpControl {
    uint8_t aeMode, awbMode, toneMode, ltmMode;
    uint32_t settingId;
    uint16_t gain;
    uint16_t wb[12];  // the manual white balance: three gains, eight matrix values, one more
    uint8_t flag;
    uint8_t five[5];
    float value;
    uint8_t aeBracketing, bracketingMode;
};

struct sGpDescription {
    bool hasRaw, hasControl;
    sGpRawFormat raw;
    sGpControl control;
};

// False for a record too short to hold its fixed fields.
bool ParseGpRequest(const uint8_t* p, size_t size, sGpRequest* out);
// A section is read only when it lies wholly inside the buffer; a raw
// format whose bit depth is not 1 to 16 is not read (no shift makes it 16
// bits). False for a buffer too short to hold the section offsets.
bool ParseGpDescription(const uint8_t* p, size_t size, sGpDescription* out);

enum eGpNotes : uint32_t {
    kNoteAeRegen = 1,
    kNoteAwbRegen = 2,
    kNoteToneRegen = 4,
    kNoteLtmRegen = 8,
    kNoteLtmManual = 16,
};

struct sGpMeta {
    uint32_t dataSource;  // 7 for formats 4 to 8, else 34
    uint16_t black16;
    uint32_t digitalGainQ8, ratioQ8;
    uint8_t firstPixel;
    uint16_t white;
    uint16_t extra[2];
    uint8_t rangeFlag, blackOnly;
    float rangeFactor;  // E = 2^depth / (white - black); 0 without range stretching
    uint32_t rangeQ8;
    uint32_t aeGainQ8;
    bool aeSet;
    uint16_t wbGains[3];           // R, G, B (4096 = 1.0)
    uint16_t appliedGains[4];      // R', G', G', B'
    uint16_t spread;               // the largest applied gain over the smallest (4096 = 1.0; 0 with a gain of 0)
    uint32_t notes;                // the regeneration modes asked for and not supported
    uint8_t slot[kGpRegionSlots];  // the request's region entry of each metadata slot
    uint32_t settingId;
};

// The metadata of a request of a session of `type`.
sGpMeta ComputeGpMeta(const sGpRequest& request, const sGpDescription& description, uint32_t type);

}  // namespace framevault
