// What the sensor drivers share to read a module's defect records: a bit
// reader over the module image that never reads past its end, and a
// bounded, duplicate-free list of defect pixels. The counts and streams
// are the module's, so both say when they stopped rather than overrun.
#pragma once
#include <stdint.h>
#include <stdlib.h>

// Most significant bit first; a read past `size` yields 0 and sets `overrun`.
struct sNvmBits {
    const uint8_t* data;
    uint32_t size;
    uint32_t byte = 0, bit = 7;
    bool overrun = false;

    void Seek(uint32_t at, uint32_t bitIndex = 7) {
        byte = at;
        bit = bitIndex;
    }
    // To the next byte boundary, unless already on one.
    void Align() {
        if (bit != 7) Seek(byte + 1);
    }
    uint32_t Read(uint32_t bits) {
        uint32_t v = 0;
        for (uint32_t i = 0; i < bits; ++i) {
            if (byte >= size) {
                overrun = true;
                return 0;
            }
            v = v << 1 | ((data[byte] >> bit) & 1u);
            if (bit == 0) {
                Seek(byte + 1);
            } else {
                --bit;
            }
        }
        return v;
    }
};

struct sSensorDefect {
    uint16_t row, column;
};

// Pixels off the array (negative) are dropped, a pixel already there is
// kept once, and past `kRoom` the list sets `full` and takes no more.
template <uint32_t kRoom>
struct tSensorDefects {
    sSensorDefect at[kRoom];
    uint32_t count;
    bool full;

    void Clear() {
        count = 0;
        full = false;
    }
    void Add(int32_t row, int32_t column) {
        if (row < 0 || column < 0) return;
        for (uint32_t i = 0; i < count; ++i)
            if (at[i].row == row && at[i].column == column) return;
        if (count >= kRoom) {
            full = true;
            return;
        }
        at[count++] = {static_cast<uint16_t>(row), static_cast<uint16_t>(column)};
    }
    // By row, then column.
    void Sort() {
        if (count) qsort(at, count, sizeof at[0], Order);
    }
    const sSensorDefect& Get(uint32_t i) const { return at[i < kRoom ? i : 0]; }

private:
    static int Order(const void* a, const void* b) {
        const auto* x = static_cast<const sSensorDefect*>(a);
        const auto* y = static_cast<const sSensorDefect*>(b);
        if (x->row != y->row) return x->row < y->row ? -1 : 1;
        return x->column < y->column ? -1 : x->column > y->column ? 1 : 0;
    }
};

// qsort orders of the per-mode tables: packed entries by value (row, then
// column), and 10-byte records by their first 32 bits (the row in the high half).
inline int SensorPackedOrder(const void* a, const void* b) {
    const uint32_t x = *static_cast<const uint32_t*>(a), y = *static_cast<const uint32_t*>(b);
    return x < y ? -1 : x > y ? 1 : 0;
}
inline int SensorRecordOrder(const void* a, const void* b) {
    const auto* x = static_cast<const uint16_t*>(a);
    const auto* y = static_cast<const uint16_t*>(b);
    const uint32_t u = uint32_t{x[1]} << 16 | x[0], v = uint32_t{y[1]} << 16 | y[0];
    return u < v ? -1 : u > v ? 1 : 0;
}

// The pixels a record stands for: type 0 a 2 x 4 cluster from (x, y) (k 0
// to 7), types 1 and 2 a pair 2 or 4 apart by direction 0-3 (right, down
// right, down, down left), type 3 a pair 4 apart (1 right, 0 down), any
// other type the pixel itself.
inline void SensorDerivedDefect(uint8_t type, uint8_t k, uint8_t direction, int16_t x, int16_t y, int16_t& outX,
                                int16_t& outY) {
    int32_t dx = 0, dy = 0;
    if (k != 0) {
        if (type == 0 && k < 8) {
            dx = k & 1;
            dy = k / 2;
        } else if ((type == 1 || type == 2) && k == 1 && direction < 4) {
            const int32_t s = type == 1 ? 2 : 4;
            const int32_t ddx[4] = {s, s, 0, -s}, ddy[4] = {0, s, s, s};
            dx = ddx[direction];
            dy = ddy[direction];
        } else if (type == 3 && k == 1 && direction < 2) {
            dx = direction == 1 ? 4 : 0;
            dy = direction == 1 ? 0 : 4;
        }
    }
    outX = static_cast<int16_t>(x + dx);
    outY = static_cast<int16_t>(y + dy);
}

// Where a module keeps its defect records: the counts of types 0-10 (type
// 5's a big-endian u16 over two bytes, type 6 none), the first type's
// records (each type from the next byte boundary), and the extra type's
// count and records.
struct sDefectStreamLayout {
    uint32_t counts, stream, extraCount, extraStream;
};

// Decodes the records {x 12, y 12, direction} of every type as one
// big-endian bit stream (coordinates less 8 and 16), handing each derived
// pixel to `place(type, x, y)`, which adds it to `list` (or drops it).
// The counts are the module's: the list stops at its room and the stream
// at the image's end; `cut` is told where it stopped.
template <uint32_t kRoom, class Place, class Cut>
void DecodeDefectStream(const uint8_t* nvm, uint32_t size, const sDefectStreamLayout& l, tSensorDefects<kRoom>& list,
                        Place place, Cut cut) {
    list.Clear();
    sNvmBits bits{nvm, size};
    bits.Seek(l.stream);
    auto byteAt = [&](uint32_t at) -> uint32_t { return at < size ? nvm[at] : 0; };
    bool first = true;
    for (uint8_t type = 0; type < 12 && !list.full; ++type) {
        if (type == 6) continue;
        const uint32_t count = type == 11  ? byteAt(l.extraCount)
                               : type == 5 ? byteAt(l.counts + 5) << 8 | byteAt(l.counts + 6)
                                           : byteAt(l.counts + type);
        if (count == 0) continue;
        if (type == 11) {
            bits.Seek(l.extraStream);
        } else if (!first) {
            bits.Align();
        }
        if (type != 11) first = false;
        bits.overrun = false;
        const uint32_t dirBits = type == 1 || type == 2 ? 2 : type == 3 ? 1 : 0;
        const uint8_t derived = type == 0 ? 8 : type <= 3 ? 2 : 1;
        for (uint32_t e = 0; e < count && !bits.overrun && !list.full; ++e) {
            const auto x = static_cast<int16_t>(static_cast<int32_t>(bits.Read(12)) - 8);
            const auto y = static_cast<int16_t>(static_cast<int32_t>(bits.Read(12)) - 16);
            const auto d = static_cast<uint8_t>(bits.Read(dirBits));
            if (bits.overrun) break;
            for (uint8_t k = 0; k < derived; ++k) {
                int16_t px = 0, py = 0;
                SensorDerivedDefect(type, k, d, x, y, px, py);
                place(type, px, py);
            }
        }
        if (bits.overrun || list.full) cut(bits.overrun);
    }
    list.Sort();
}
