// The host-visible metadata of a frame (sCIspMetaDataShared): a 276-byte
// header (format word 0x0D0A, chip, the frame's start time code, frame
// number, the section count and 64 section offsets) and the sections the
// header names, each at a 4-byte aligned offset. The capture filter keeps
// one section table per channel and lays the sections out; it fills the
// header and its own sections, later filters theirs.
#pragma once
#include <stddef.h>
#include <stdint.h>

namespace hostmeta {

inline constexpr uint16_t kFormat = 0x0D0A;
inline constexpr uint32_t kSections = 64;
inline constexpr uint32_t kFirstSection = 276;  // 20 + 4 x 64
inline constexpr size_t kFormatAt = 0, kChipAt = 2, kTimeCodeAt = 4, kFrameAt = 12, kCountAt = 16, kOffsetsAt = 20;

// Section 0, capture: the fields written here (offsets in the section).
inline constexpr size_t kCapSensorIdAt = 0, kCapAfIdAt = 4, kCapStrobeIdAt = 8, kCapWidthAt = 24, kCapHeightAt = 26,
                        kCapBitDepthAt = 44, kCapRawBitsAt = 45, kCapConfigAt = 46, kCapRateAt = 48,
                        kCapPixelFormatAt = 68, kCapPackAt = 70, kCapVersionAt = 96, kCapLinkTimeAt = 128,
                        kCapToolChainAt = 160, kCapRepositoryAt = 192, kCapTimestampHzAt = 392, kCapTempIntegerAt = 336,
                        kCapFrameSkipAt = 338, kCapTempFractionAt = 462, kCapRawFormatAt = 400, kCapChannelAt = 458,
                        kCapSyncWordAt = 504, kCapBinningModeAt = 632, kCapStrobeTempAt = 633, kCapErrorsAt = 634,
                        kCapReplayAt = 648, kCapResetByteAt = 750, kCapBlackLevelAt = 376, kCapFlashWordAt = 40,
                        kCapFlashByteAt = 42;
// The frame's geometry in the capture section: the crop (x, y, width,
// height and the size again) at 404, the readout region at 492 and 508,
// the crop again at 624; 16 bits each.
inline constexpr size_t kCapInputCropAt = 404, kCapRegionAt = 492, kCapImageRegionAt = 508, kCapCropAt = 624;
inline constexpr uint32_t kSectionCapture = 0, kSectionExposure = 2, kSectionShading = 4, kSectionStats = 11,
                          kSectionProjector = 28, kSectionPowerMonitor = 33, kSectionSlaves = 34;
// The motion section: version 2, the frame's sample count, then up to 110
// samples of 100 bytes.
inline constexpr uint32_t kSectionMotion = 21, kMotionSamples = 110;
// The DMA section: a count, then up to 16 entries of 40 bytes the DMA
// drivers fill.
inline constexpr uint32_t kSectionDmaConfig = 23;
// The SIFR split section: a split frame's second readout (48 bytes).
inline constexpr uint32_t kSectionSifrSplit = 54;
inline constexpr uint16_t kMotionVersion = 2;
inline constexpr size_t kMotionCountAt = 2, kMotionSamplesAt = 8;

struct sSection {
    uint8_t enable;
    uint32_t offset;
    uint32_t size;
};

// What decides the conditional default enables.
struct sLayoutInputs {
    bool statsSection;      // boot argument 1 present and non-zero
    uint32_t statsBytes;    // the largest statistics block
    bool projectorSection;  // a strobe that the module reports, or a replay control
    bool powerMonitor;      // a power-supply monitor exists
};

// Every size and default enable, then the offsets; returns the total size.
uint32_t SectionTableInit(sSection* table, const sLayoutInputs& in);
// Offsets again after an enable changed: each enabled section at the
// running offset, its size rounded up to 4 added; a disabled one offset 0.
uint32_t SectionTableLayout(sSection* table);
uint32_t DefaultSize(uint32_t section, uint32_t statsBytes);

// The per-frame values a taken buffer starts with, in the sections the
// table enables (the exposure section cleared past its first 16 bytes);
// the second buffer of a frame gets only those of sections 2, 3 and 21.
// Nothing is written outside a section or the buffer.
void PerFrameReset(uint8_t* buffer, size_t size, const sSection* table, bool second);

// The header's stamp of one buffer: format, chip, time code, frame.
void HeaderWrite(uint8_t* buffer, size_t size, uint16_t chip, uint64_t timeCode, uint32_t frame);
// The section count (64 with a sensor, else 0) and the 64 offsets, once
// when the buffer is taken: a later filter may move its section (the
// statistics round theirs up) and the header then names its place.
void SectionOffsetsWrite(uint8_t* buffer, size_t size, const sSection* table, bool sensor);

}  // namespace hostmeta
