/*
 * Unpacks the packed summary bytes into a header and derives each data block's address, offset and
 * size from the buffer's base and the two given offsets; the table's place follows from the
 * grid's.
 */
#include "camera/frame/blocksetup/hith_header.h"

#include <string.h>

namespace ridez {

namespace {

// The copy avoids an unaligned 16-bit read from the byte buffer.
uint16_t U16(const uint8_t* p) {
    uint16_t v;
    memcpy(&v, p, 2);
    return v;
}

uint32_t Quotient(uint32_t a, uint32_t b) { return b ? a / b : 0; }

}  // namespace

sHithHeader HithHeaderOf(const uint8_t summary[kHithSummaryBytes], uint64_t address, uint32_t blockOffset,
                         uint32_t gridOffset) {
    const uint8_t flags = summary[0];
    const uint16_t width = U16(summary + 4), height = U16(summary + 6);
    sHithHeader h{};
    h.size = uint32_t{width} << 16 | height;
    for (uint32_t c = 0; c < 6; ++c) {
        h.channelOn[c] = flags >> c & 1;
        h.channels += h.channelOn[c];
    }
    h.blockWidth = summary[1], h.blockHeight = summary[2];
    h.firstPair = uint32_t{U16(summary + 8)} << 16 | U16(summary + 10);
    h.gridOn = flags >> 7 & 1;
    h.bins = 64;
    memcpy(h.grid, summary + 12, sizeof h.grid);
    h.zonesX = 8, h.zonesY = 6;
    h.tableOn = flags >> 6 & 1;
    h.secondPair = uint32_t{U16(summary + 20)} << 16 | U16(summary + 22);
    h.blockAddress = address + blockOffset;
    h.blockOffset = blockOffset;
    // A zero block dimension yields size 0 rather than a division fault. For 1024 x 768, 8 x 8
    // blocks and three channels: 128 * 96 * 3 * 2 = 73728.
    h.blockSize = Quotient(width, h.blockWidth) * Quotient(height, h.blockHeight) * h.channels * 2;
    h.gridAddress = address + gridOffset;
    h.gridOffset = gridOffset;
    h.gridSize = kHithGridBytes;
    // The table starts on the next 64-byte boundary after the grid: offset 100 gives 6244, rounded
    // up to 6272.
    h.tableOffset = (gridOffset + kHithGridBytes + 63) & ~63u;
    h.tableAddress = address + h.tableOffset;
    h.tableSize = h.tableOn ? kHithTableBytes : 0;
    return h;
}

}  // namespace ridez
