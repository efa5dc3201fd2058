// The family's coded defect stream: categories of records read back to
// back from one bit stream of the module memory (each after the first from
// a byte boundary), and two categories of single pixels the block-registry
// container holds in lists of its own. The modules differ in the
// categories' order, widths, shapes and where their counts lie; the walk is
// one.
#pragma once
#include <stdint.h>

#include "camera/hardware/sensors/sensor_defects.h"

namespace imx343family {

// The pixels a record stands for around its own (row, column): a block two
// columns wide and four rows high, a column of four, a pair 2 or 4 apart by
// direction (type 0-3: right, down right, down, down left), a pair 6 apart
// (type 1 right, 0 down), or the pixel alone.
enum class eDefectShape : uint8_t { kSingle, kBlock2x4, kColumn4, kPairStep2, kPairStep4, kPairStep6 };

// Where a category's count lies: a byte of the counts, two bytes there
// (high first), or the container's list `index`.
enum class eDefectCount : uint8_t { kByte, kWord, kHermit };

struct sDefectCategory {
    uint8_t bits, typeBits, pixels;
    eDefectShape shape;
    eDefectCount countKind;
    uint8_t countIndex;
};

struct sDefectStream {
    const sDefectCategory* categories;
    uint32_t categoryCount;
    // Column in the record's top 13 bits and row in its low 12 whatever the
    // type bits; else the row just above the type bits, the column above it.
    bool columnHigh;
    uint32_t countsAt, recordsAt;  // bytes of the image
};

// The container's two lists, each copied whole into a buffer of `bytes`.
struct sDefectHermits {
    const uint8_t* list[2];
    uint32_t bytes;
    uint32_t count[2];
};

inline void DefectShapePixel(eDefectShape shape, uint32_t type, uint32_t j, int32_t& row, int32_t& column) {
    if (j == 0) return;
    static constexpr int32_t kRows[4] = {0, 1, 1, 1}, kColumns[4] = {1, 1, 0, -1};
    switch (shape) {
        case eDefectShape::kBlock2x4:
            column += static_cast<int32_t>(j & 1);
            row += static_cast<int32_t>(j / 2);
            return;
        case eDefectShape::kColumn4: row += static_cast<int32_t>(j); return;
        case eDefectShape::kPairStep2:
        case eDefectShape::kPairStep4: {
            const int32_t d = shape == eDefectShape::kPairStep2 ? 2 : 4;
            row += kRows[type & 3] * d;
            column += kColumns[type & 3] * d;
            return;
        }
        case eDefectShape::kPairStep6:
            if (type & 1) column += 6;
            else row += 6;
            return;
        case eDefectShape::kSingle: return;
    }
}

// Decodes into `out` (cleared first; sorted after): offsets are taken off
// each record's place, a category stops at its stream's end and everything
// at the list's room. Answers the records not read.
template <class List>
uint32_t DecodeDefectStream(const sDefectStream& layout, const uint8_t* image, uint32_t size,
                            const sDefectHermits& hermits, int32_t columnOffset, int32_t rowOffset, List& out) {
    out.Clear();
    auto byteAt = [&](uint32_t at) -> uint32_t { return at < size ? image[at] : 0; };
    sNvmBits bits{image, size};
    bool first = true;
    uint32_t dropped = 0;
    for (uint32_t i = 0; i < layout.categoryCount; ++i) {
        const sDefectCategory& c = layout.categories[i];
        const uint32_t countAt = layout.countsAt + c.countIndex;
        uint32_t count = c.countKind == eDefectCount::kHermit ? hermits.count[c.countIndex & 1]
                         : c.countKind == eDefectCount::kWord ? byteAt(countAt) << 8 | byteAt(countAt + 1)
                                                              : byteAt(countAt);
        if (count == 0) continue;
        sNvmBits own{hermits.list[c.countIndex & 1], hermits.bytes};
        sNvmBits& in = c.countKind == eDefectCount::kHermit ? own : bits;
        if (&in == &own) {
            in.Seek(0, 5);
        } else if (first) {
            in.Seek(layout.recordsAt, 7);
            first = false;
        } else {
            in.Align();
        }
        in.overrun = false;
        uint32_t e = 0;
        for (; e < count && !out.full; ++e) {
            const uint32_t record = in.Read(c.bits);
            if (in.overrun) break;
            const uint32_t type = record & ((1u << c.typeBits) - 1);
            const uint32_t columnAt = layout.columnHigh ? 12u : 12u + c.typeBits;
            const uint32_t rowAt = layout.columnHigh ? 0u : c.typeBits;
            const int32_t column = static_cast<int32_t>((record >> columnAt) & 0x1FFF) - columnOffset;
            const int32_t row = static_cast<int32_t>((record >> rowAt) & 0xFFF) - rowOffset;
            for (uint32_t j = 0; j < c.pixels; ++j) {
                int32_t r = row, k = column;
                DefectShapePixel(c.shape, type, j, r, k);
                out.Add(r, k);
            }
        }
        dropped += count - e;
    }
    out.Sort();
    return dropped;
}

}  // namespace imx343family
