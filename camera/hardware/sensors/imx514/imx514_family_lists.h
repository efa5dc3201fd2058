// The register lists the IMX514 family's parts build alike: a
// configuration list of 106 writes from its row (the same registers in the
// same order; the mode's values where the parts' lists differ, the maker's
// tuning values placeholders of the right length), and the clock list,
// master-sync list and default key both parts share.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <array>
#include <utility>

#include "camera/foundation/device/image_sensor.h"

namespace imx514family {

inline constexpr size_t kListWrites = 106;
inline constexpr size_t kClockWrites = 4;
inline constexpr size_t kMasterSyncWrites = 19;

struct sListRow {
    uint16_t width, height;  // the stream's output (SIFR: one sub-frame)
    uint16_t lineLength, frameLength;
    bool binned, sifr;
    uint16_t x, y;
};

struct sList {
    std::array<sSensorRegister, kListWrites> r{};
    size_t n = 0;
    constexpr void put(uint16_t reg, uint32_t value) { r[n++] = {reg, static_cast<uint16_t>(value & 0xFF)}; }
    constexpr void word(uint16_t reg, uint32_t value) {
        put(reg, value >> 8);
        put(static_cast<uint16_t>(reg + 1), value);
    }
};

inline constexpr size_t kTuningWrites = 69;  // the maker's analog and readout block

// Mode `m`'s list; `binCode` is what a binned mode writes to 0x0170 and 0x0171.
constexpr sList List(const sListRow& k, uint32_t m, uint8_t binCode) {
    const uint32_t bin = k.binned ? 2 : 1;
    sList l;
    l.put(0x00A0, m + 1);
    l.word(0x0124, 0x0C00);
    l.put(0x0301, 0x08);
    l.put(0x0304, 0x01);
    l.word(0x0306, 0x00AA);
    for (size_t i = 0; i < kTuningWrites; ++i) l.put(static_cast<uint16_t>(0x3000 + 4 * i), 0);
    l.word(0x014E, k.sifr ? k.frameLength / 4 : 0);
    l.put(0x0155, 0);
    l.word(0x0156, k.frameLength);
    l.word(0x015A, k.lineLength);
    l.word(0x015C, k.x);
    l.word(0x015E, k.x + k.width * bin - 1);
    l.word(0x0164, k.y);
    l.word(0x0166, k.y + k.height * bin - 1);
    l.put(0x0170, k.binned ? binCode : 0);
    l.put(0x0171, k.binned ? binCode : 0);
    l.word(0x0178, k.width);
    l.word(0x017A, k.height);
    l.put(0x018A, k.sifr ? 4 : 0);
    l.word(0x018E, k.sifr ? k.frameLength / 2 : 0);
    l.word(0x0196, k.sifr ? k.frameLength / 8 : 0);
    l.word(0x0538, k.height);
    l.word(0x053A, k.width * 10 / 8);
    return l;
}

template <size_t N, size_t... I>
constexpr std::array<sList, N> ListsOf(const sListRow (&rows)[N], uint8_t binCode, std::index_sequence<I...>) {
    return {List(rows[I], I, binCode)...};
}

// Every mode's list of a part's rows.
template <size_t N>
constexpr std::array<sList, N> Lists(const sListRow (&rows)[N], uint8_t binCode) {
    return ListsOf(rows, binCode, std::make_index_sequence<N>{});
}

const sSensorRegister* ClockList();
const sSensorRegister* MasterSync();
// The built-in default key (64 bytes) the key block carries until the
// host gives its own.
const uint8_t* DefaultKey();

}  // namespace imx514family
