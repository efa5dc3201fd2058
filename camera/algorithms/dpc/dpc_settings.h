// The defect-pixel block's settings of one frame: the static defect list,
// seven threshold blocks of 33-point curves per colour channel, the four
// 5 x 5 correction kernels and the block's control words, made from the
// frame's statistics record. Pure functions: the filter supplies the
// noise at the five knees and the sensor tuning's mode.
#pragma once
#include <stddef.h>
#include <stdint.h>

struct sRawProcDPCRiloSettings;

namespace dpc {

inline constexpr uint32_t kListSlots = 513, kStoredEntries = 600;
inline constexpr uint32_t kPoints = 33, kColours = 4, kBlocks = 7, kKernel = 24, kKnees = 5;
inline constexpr uint32_t kControlDefects = 0x2157e, kControlNoDefects = 0x21578, kControlBypassBits = 0x3e;

// The settings record after the list (little-endian, as the block set-up
// reads it).
struct sSettings {
    uint32_t entries;
    uint32_t control;
    uint32_t zero;
    uint16_t thresholds[6][kColours][kPoints];  // blocks 0-5
    uint8_t shift[kColours], weight[kColours], mode[kColours];
    uint8_t mask[8];
    int16_t kernel[kColours][kKernel];  // Gr, R, B, Gb
    uint16_t threshold6[kColours][kPoints];
    uint8_t untouched[8];
    uint32_t frame;
};
static_assert(offsetof(sSettings, thresholds) == 12 && offsetof(sSettings, shift) == 1596 &&
              offsetof(sSettings, mode) == 1604 && offsetof(sSettings, mask) == 1608 &&
              offsetof(sSettings, kernel) == 1616 && offsetof(sSettings, threshold6) == 1808 &&
              offsetof(sSettings, frame) == 2080 && sizeof(sSettings) == 2084);

// The output payload: the list, then the settings.
struct sOutput {
    uint32_t list[kListSlots];
    sSettings s;
};
static_assert(offsetof(sOutput, s) == 2052 && sizeof(sOutput) == 4136);

// The fields of the statistics record the settings read.
struct sFrame {
    uint32_t exposure;
    uint16_t lux;
    uint16_t gain[4];
    uint32_t frame;
    uint16_t wb[4];  // R, Gr, Gb, B
    uint8_t pattern;
    uint32_t firstPixel;
    uint32_t sensorId;
    uint16_t second;           // the low half of the word at 16392
    uint32_t value8, value12;  // the words at 16396 and 16404
};
inline constexpr size_t kFrameAt = 16384, kFrameBytes = 16448;
// false when the record is too short to hold them.
bool FrameRead(const uint8_t* record, size_t bytes, sFrame* f);

// Noise at the 33 intensities from its five knees (0, 256 ... 1024).
void NoiseCurve(const uint32_t knees[kKnees], int32_t out[kPoints]);
void ThresholdsMake(const int32_t noise[kPoints], uint8_t mode, bool pattern, sSettings* s);
// The blend weight (0-256) of the two kernel pairs and whether the
// low-gain pair is used.
uint32_t KernelWeight(const sFrame& f, uint16_t lowLightLux, bool* lowGainPair);
void CoefficientsMake(const sFrame& f, uint16_t lowLightLux, uint8_t mode, sSettings* s);
void ConfigurationSet(bool storedDefects, sSettings* s);
// The thresholds, the kernels and the control word of one frame (the
// caller sets the entry count first).
void FrameSettingsMake(const sFrame& f, const uint32_t knees[kKnees], uint8_t thresholdMode, uint8_t kernelMode,
                       uint16_t lowLightLux, bool storedDefects, sSettings* s);

// The settings record of an output of `bytes`; false when too short.
bool OutputSettingsRead(const uint8_t* output, size_t bytes, sSettings* s);
// The raw scaler's reading of the record: the same bytes up to the
// trailing ones (the entry count, control word and zero word are its six
// unused 16-bit words).
void RawScalerSettings(const sSettings& s, sRawProcDPCRiloSettings* out);

}  // namespace dpc
