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
