// The header algorithm control writes at the start of a channel's HITH
// buffer before it hands the buffer to the local tone map: the frame's
// HITH geometry (from the processed-frame record's summary) and where the
// thumbnails, the local histograms and the global histograms lie.
#pragma once
#include <stddef.h>
#include <stdint.h>

namespace ridez {

#pragma pack(push, 1)
struct sHithHeader {
    uint32_t size;          // 0x00: HITH width << 16 | height
    uint16_t channelOn[6];  // 0x04: thumbnail channels 0-5, 1 or 0
    uint16_t blockWidth, blockHeight;
    uint32_t channels;        // 0x14: enabled thumbnail channels
    uint32_t firstPair;       // 0x18
    uint16_t gridOn, bins;    // 0x1C: 1 with the local histograms; 64
    uint8_t grid[8];          // 0x20: the grid description
    uint16_t zonesX, zonesY;  // 0x28: 8, 6
    uint8_t mode, pad0;       // 0x2C
    uint16_t tableOn;         // 0x2E: 1 with the global histograms
    uint32_t secondPair;      // 0x30
    uint32_t pad1;
    uint64_t blockAddress;  // 0x38
    uint32_t blockOffset, blockSize;
    uint64_t gridAddress;  // 0x48
    uint32_t gridOffset, gridSize;
    uint8_t pad2[8];
    uint64_t tableAddress;  // 0x60
    uint32_t tableOffset, tableSize;
};
#pragma pack(pop)
static_assert(sizeof(sHithHeader) == 0x70 && offsetof(sHithHeader, blockWidth) == 0x10 &&
              offsetof(sHithHeader, grid) == 0x20 && offsetof(sHithHeader, tableOn) == 0x2E &&
              offsetof(sHithHeader, blockAddress) == 0x38 && offsetof(sHithHeader, gridAddress) == 0x48 &&
              offsetof(sHithHeader, tableAddress) == 0x60);

constexpr uint32_t kHithGridBytes = 0x1800, kHithTableBytes = 4096, kHithSummaryAt = 12, kHithSummaryBytes = 24;

// The header of a frame whose processed-frame summary is `summary` (its 24
// bytes: flags, down-sampling x and y, a spare byte, the thumbnail region's
// and the LTM region's sizes, the configuration word, two values), the
// buffer at `address` with its thumbnails at `blockOffset` and its local
// histograms at `gridOffset`.
sHithHeader HithHeaderOf(const uint8_t summary[kHithSummaryBytes], uint64_t address, uint32_t blockOffset,
                         uint32_t gridOffset);

}  // namespace ridez
