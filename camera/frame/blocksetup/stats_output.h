// A front-end statistics unit's buffer after its request: the prepared
// header (16,488 bytes) in front, then the hardware's results, packed.
// The relayout moves the eight groups and the sixteen AF window records
// into their fixed slots; the colour histogram may be copied out for the
// host. Every move and copy is checked against the buffer first: the
// header's sizes place them, and a header that places one outside the
// buffer (or a host destination outside the host-shared region) is refused
// whole, with a line.
#pragma once
#include <stdint.h>

#include "camera/frame/jobflow/flow_records.h"

namespace ridez {

constexpr uint32_t kStatsHeader = 0x4068, kColorHistBytes = 16384;
constexpr uint32_t kGroupSlots = 0x11C0, kWindowSlots = 0x14C0, kWindowRecord = 236;
constexpr uint32_t kGroups = 8, kAfWindows = 16;

struct sStatsLayout {
    uint64_t results;    // S: where the packed results start
    uint64_t colorHist;  // where the colour histogram lies
    bool hasColorHist;
};

// False when the buffer cannot hold the header.
bool StatsLayoutOf(const uint8_t* data, uint64_t bytes, sStatsLayout& out);

struct sRelayout {
    bool done;
    uint32_t groupsMoved, windowsMoved;
    uint32_t packedGroupBytes;  // the counted groups' bytes, where the windows start
};
sRelayout StatsRelayout(uint8_t* data, uint64_t bytes);

// Copies the unit's colour histogram to a host destination that lies wholly
// inside the host-shared region. A unit without one leaves the request
// pending; a histogram past the buffer or a destination outside the region
// refuses it (nothing copied), so it does not wait for good.
enum class eHistCopy { kCopied, kPending, kRefused };
eHistCopy ColorHistCopy(const uint8_t* data, uint64_t bytes, uint64_t destination);

// Lays out a unit's header (kStatsHeader bytes) as its configuration asks:
// the regular sections as the front end lays them; then, on channels 0 and
// 1, the three dense-AF tile areas from the end of the last regular section
// rounded up to 64 (0x50000, 0x70000, 0x48000 bytes), the total covering
// them; other channels clear the two words that name them. Returns the
// unit's buffer size: the total, plus the row and column sums' sizes, each
// rounded to a multiple of 64 (126 added, 17 bits kept).
uint32_t StatHdrBufferFill(uint8_t* header, uint64_t channel);

// The flow's statistics configuration of a unit, from its laid-out header:
// no buffer of its own (the flow takes one per job), then an offset and a
// length per statistic kind in the flow's order: the image output none
// (it goes to an algorithm-data buffer), then the misc area (DMA 37), the
// tiles (38), the FPN section (36), the thumbnails (34), the local
// histogram (35) and the three dense-AF tile areas (40 raw, 41 Bayer-Y,
// 42 camera-Y), as the header's section pairs name them.
jobflow::sFlowBaseStatsBufferInfo StatsBufferInfo(const uint8_t* header);

// A unit's seven statistics DMA entries, from its laid-out header: 0 the
// image output (off: no algorithm-data buffer is lent for it), 1 misc
// area, 2 tiles, 3 thumbnails, 4 local histogram, 5 FPN section, 6 the three
// dense-AF tile areas; each on when its section has a size. No header: all off.
constexpr uint32_t kStatsDmaEntries = 7;
void StatsDmaEnables(const uint8_t* header, uint8_t out[kStatsDmaEntries]);

// The flow's DMA bits (all in mask word 2) of a unit's entry, as a mask.
uint32_t StatsDmaBits(uint32_t unit, uint32_t entry);

}  // namespace ridez
