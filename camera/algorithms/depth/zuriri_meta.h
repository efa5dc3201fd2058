// The depth section of the host metadata (452 bytes) that the
// structured-light path writes in two stages: the metadata-only record
// (tag, reference and calibration-derived values) for every frame, and the
// engine, refit, safety and face values when a run completes. The
// section's offset is the host metadata's word at 196 (0: no section); a
// section that would end past the buffer is not written.
#pragma once
#include <stddef.h>
#include <stdint.h>

namespace zuriri {

inline constexpr uint32_t kDepthSectionBytes = 452, kDepthSectionTag = 0x11007, kSectionOffsetAt = 196;
inline constexpr uint32_t kColourListConfidence = 1000000000;

struct sFace {
    uint8_t valid;
    uint32_t x, y, width, height, confidence;
    uint8_t fromColourList;
};

struct sDepthSectionValues {
    // Stage one.
    uint32_t refIndex, fixedRefMode, refIdentifier, regsType, regsVariant;
    const uint8_t* calibration;  // 13128 bytes, or none
    // Stage two.
    uint16_t rgWidth, rgHeight;
    float configValue;
    uint32_t bin0;
    uint16_t gmcResultState, reportWord, fpd, ppdRan, ppdResult;
    bool noGmcFields;  // depth request mode 2
    sFace face;
    double dispFactors[2];
    uint32_t frontPair;
};

// The section inside `meta` (of `size` bytes), or null.
uint8_t* DepthSection(uint8_t* meta, size_t size);
// Stage one, or both stages when `full`; false when there is no section.
bool WriteDepthSection(uint8_t* meta, size_t size, const sDepthSectionValues& v, bool full);

// The host's reprocess request: the section at the offset in the host
// metadata's word at 24 (0: none) whose kind at its byte 2 is 9, with the
// output's width and height at 4 and 6. False when the host metadata asks
// for none (no such section, another kind, or one past the buffer).
inline constexpr uint32_t kReprocessOffsetAt = 24, kReprocessKind = 9, kReprocessBytes = 8;
struct sReprocess {
    uint8_t kind;
    uint16_t width, height;
};
bool ReprocessAsked(const uint8_t* meta, size_t size, sReprocess* out);

}  // namespace zuriri
