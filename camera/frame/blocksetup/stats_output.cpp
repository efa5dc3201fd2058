/*
 * Finds the packed results in a statistics buffer from its header's flags and sizes, and moves or
 * copies them to where their readers expect them. StatsLayoutOf does the address arithmetic for
 * both the relayout and the histogram copy, and each of these checks its ranges before it writes.
 * The other half works before the hardware runs: StatHdrBufferFill writes the section pairs, and
 * StatsBufferInfo and StatsDmaEnables then read those pairs, so they need a header already laid
 * out.
 */
#include "camera/frame/blocksetup/stats_output.h"

#include <string.h>

#include "camera/foundation/records/stats_header.h"
#include "framework/boot/handshake.h"
#include "framework/log/logger.h"

namespace ridez {
namespace {

// Does no bounds check: the caller must know that the offset lies inside the data.
template <typename T>
T At(const uint8_t* d, uint32_t offset) {
    T v;
    memcpy(&v, d + offset, sizeof v);
    return v;
}

struct sMove {
    uint64_t from, to;
    uint32_t bytes;
};

// Compares by subtraction because at + n could wrap in 64 bits. With 100 bytes, 20 at offset 90
// fail since only 10 are left.
bool Inside(uint64_t at, uint64_t n, uint64_t bytes) { return at <= bytes && n <= bytes - at; }

}  // namespace

bool StatsLayoutOf(const uint8_t* data, uint64_t bytes, sStatsLayout& out) {
    // This one check covers all the fixed offsets read below, the highest of which ends at 0x401A.
    if (!data || bytes < kStatsHeader) return false;
    const uint64_t s1 = At<int16_t>(data, 0xA8) ? At<uint16_t>(data, 0xAA) : 0;
    const uint64_t s2 = At<int16_t>(data, 0x4012) ? At<uint16_t>(data, 0x4014) : 0;
    const uint64_t var = At<uint32_t>(data, 0x3F90);
    out.hasColorHist = At<int16_t>(data, 0xAC) != 0;
    // The colour histogram follows the sums and the misc area, and the other histograms come after
    // it. Row sums of 512, column sums of 256 and a misc word of 20480 put it at 21248, and with
    // no other histogram the results start at 37632.
    uint64_t s = s1 + s2 + var + (out.hasColorHist ? kColorHistBytes : 0);
    s += (At<int16_t>(data, 0xAE) ? 3072 : 0) + (At<int16_t>(data, 0x4018) ? 3072 : 0);
    s += At<int16_t>(data, 0xB4) ? 4096 : 0;
    // Offsets count from the buffer's start, as the misc offset (0x3F90)
    // does: the misc area's DMA writes there, and the 3A cores read the
    // slots and the colour histogram from the buffer's start too.
    out.results = s;
    out.colorHist = s1 + s2 + var;
    return true;
}

sRelayout StatsRelayout(uint8_t* data, uint64_t bytes) {
    sRelayout r{};
    sStatsLayout l{};
    if (!StatsLayoutOf(data, bytes, l)) return r;
    // Room for the worst case, one move a group and four a window, 72 in all, so n needs no check
    // of its own.
    sMove moves[kGroups + 4 * kAfWindows];
    uint32_t n = 0;
    uint64_t src = l.results;
    const uint16_t wide = At<uint16_t>(data, 0x108);
    for (uint32_t g = 0; g < kGroups; ++g) {
        const bool a = data[0x84 + g], b = data[0x8C + g];
        const uint32_t size = (wide >> g & 1) ? 96 : 64;
        if (a || b) moves[n++] = {src, l.results + kGroupSlots + 96ull * g, size}, ++r.groupsMoved;
        // The source advances only past groups that also have a non-zero size. With groups 0
        // (wide) and 2 present, group 0 takes 96 bytes at the start, group 2 takes 64 from offset
        // 96, and the windows begin at 160.
        if ((a && At<uint32_t>(data, 0x04 + 4 * g)) || (b && At<uint32_t>(data, 0x24 + 4 * g))) {
            src += size;
            r.packedGroupBytes += size;
        }
    }
    const uint16_t parts[3] = {At<uint16_t>(data, 0x10A), At<uint16_t>(data, 0x10C), At<uint16_t>(data, 0x10E)};
    // The first part is present for every valid window, the others by their mask bits. The parts
    // fill the 236-byte record exactly; a window with only the last optional part takes 112 + 28
    // packed bytes, and the gap in its slot is left as it was.
    static constexpr uint32_t kPartAt[4] = {0, 112, 160, 208}, kPartBytes[4] = {112, 48, 48, 28};
    for (uint32_t i = 0; i < kAfWindows; ++i) {
        if (!data[0x94 + i]) continue;
        ++r.windowsMoved;
        const uint64_t slot = l.results + kWindowSlots + uint64_t{kWindowRecord} * i;
        for (uint32_t p = 0; p < 4; ++p) {
            if (p && !(parts[p - 1] >> i & 1)) continue;
            moves[n++] = {src, slot + kPartAt[p], kPartBytes[p]};
            src += kPartBytes[p];
        }
    }
    // All moves are checked before the first is made, so a refused buffer keeps its contents.
    for (uint32_t i = 0; i < n; ++i)
        if (!Inside(moves[i].from, moves[i].bytes, bytes) || !Inside(moves[i].to, moves[i].bytes, bytes)) {
            CLogger::Print("ALGO ERR: statistics results past their %llu-byte buffer, not laid out\n",
                           static_cast<unsigned long long>(bytes));
            return {false, 0, 0, r.packedGroupBytes};
        }
    // The order of moves does not matter: the packed data is at most 8 * 96 + 16 * 236 = 0x11C0
    // bytes, which is where the slots begin, so no move overwrites a later one's source.
    for (uint32_t i = 0; i < n; ++i) memmove(data + moves[i].to, data + moves[i].from, moves[i].bytes);
    r.done = true;
    return r;
}

eHistCopy ColorHistCopy(const uint8_t* data, uint64_t bytes, uint64_t destination) {
    sStatsLayout l{};
    // A buffer too short for the header also ends as pending, as there is no layout to go by.
    if (!StatsLayoutOf(data, bytes, l) || !l.hasColorHist) return eHistCopy::kPending;
    if (!Inside(l.colorHist, kColorHistBytes, bytes)) {
        CLogger::Print("ALGO ERR: colour histogram past its buffer, not copied\n");
        return eHistCopy::kRefused;
    }
    if (!destination || !RuzInSharedRegion(destination, kColorHistBytes)) {
        CLogger::Print("ALGO ERR: colour histogram destination 0x%llx outside the shared region\n",
                       static_cast<unsigned long long>(destination));
        return eHistCopy::kRefused;
    }
    memcpy(reinterpret_cast<void*>(static_cast<uintptr_t>(destination)), data + l.colorHist, kColorHistBytes);
    return eHistCopy::kCopied;
}

uint32_t StatHdrBufferFill(uint8_t* header, uint64_t channel) {
    constexpr uint32_t kLastOffset = 0x3FD0, kLastSize = 0x3FD4, kTotal = 0x000;
    constexpr uint32_t kAreas[3][3] = {
        {0x3FE0, 0x00000, 0x50000}, {0x3FF0, 0x50000, 0x70000}, {0x4000, 0xC0000, 0x48000}};
    constexpr uint32_t kAreasEnd = 0x108000, kCleared[2] = {0x20C, 0x210};
    constexpr uint32_t kRowSums = 0xA8, kRowSumSize = 0xAA, kColSums = 0x4012, kColSumSize = 0x4014;
    if (!header) return 0;
    auto& h = *reinterpret_cast<_FE_3A_Stats_Ridez*>(header);
    // Algorithm control's units take 64 bins a local-histogram block.
    constexpr uint16_t kLocalHistBins = 64;
    h.u16(stathdr::kLocalHistBins, kLocalHistBins);
    uint32_t size = StatsLayoutFill(h);
    if (channel < 2) {
        // An offset of 0x5000 and a size of 0x1234 end at 0x6234, so the areas start at 0x6240.
        // They lie back to back, and their sizes add up to kAreasEnd; a change to one must be
        // carried into the later offsets and that total.
        const uint32_t d = (h.u32(kLastOffset) + h.u32(kLastSize) + 63) & ~63u;
        for (const auto& a : kAreas) h.u32(a[0], d + a[1]), h.u32(a[0] + 4, a[2]);
        size = d + kAreasEnd;
        h.u32(kTotal, size);
    } else {
        for (uint32_t at : kCleared) h.u32(at, 0);
    }
    auto sums = [&](uint32_t present, uint32_t bytes) {
        // An exact multiple of 64 gains a further block: 512 gives 576.
        return static_cast<int16_t>(h.u16(present)) ? (h.u16(bytes) + 126u) & 0x1FFC0u : 0u;
    };
    // The sums are added to the returned size only, after the total word has been written for
    // channels 0 and 1.
    return size + sums(kRowSums, kRowSumSize) + sums(kColSums, kColSumSize);
}

jobflow::sFlowBaseStatsBufferInfo StatsBufferInfo(const uint8_t* header) {
    // The header's (offset, size) pair of each kind; 0: none. DMA 37's
    // address and length are the unit's first statistics DMA base (the
    // misc area's), DMA 38's its second (the tiles').
    static constexpr uint32_t kPairs[9] = {0, 0x3F90, 0x3FA0, 0x3FD0, 0x3FB0, 0x3FC0, 0x3FE0, 0x3FF0, 0x4000};
    jobflow::sFlowBaseStatsBufferInfo info{};
    if (!header) return info;
    for (uint32_t k = 0; k < 9; ++k) {
        if (!kPairs[k]) continue;
        memcpy(&info.layout[k][0], header + kPairs[k], 4);
        memcpy(&info.layout[k][1], header + kPairs[k] + 4, 4);
    }
    return info;
}

// The entry order differs from the kinds in StatsBufferInfo: the section at 0x3FD0 is kind 3 there
// but entry 5 here. The words tested are the second of each pair, and entry 6 is on if any one of
// its three areas has a size.
void StatsDmaEnables(const uint8_t* header, uint8_t out[kStatsDmaEntries]) {
    // The size word of each entry's section(s); 0: none.
    static constexpr uint32_t kSizes[kStatsDmaEntries][3] = {
        {0, 0, 0},      {0x3F94, 0, 0}, {0x3FA4, 0, 0},          {0x3FB4, 0, 0},
        {0x3FC4, 0, 0}, {0x3FD4, 0, 0}, {0x3FE4, 0x3FF4, 0x4004}};
    for (uint32_t k = 0; k < kStatsDmaEntries; ++k) {
        out[k] = 0;
        for (uint32_t at : kSizes[k])
            if (header && at && At<uint32_t>(header, at)) out[k] = 1;
    }
}

// Entry 6 maps to three adjacent bits, one for each dense-AF area. A unit or entry out of range
// gives an empty mask.
uint32_t StatsDmaBits(uint32_t unit, uint32_t entry) {
    static constexpr uint32_t kBits[2][kStatsDmaEntries] = {
        {1u << 1, 1u << 7, 1u << 8, 1u << 12, 1u << 13, 1u << 30, 7u << 9},
        {1u << 15, 1u << 19, 1u << 20, 1u << 24, 1u << 25, 1u << 31, 7u << 21}};
    return unit < 2 && entry < kStatsDmaEntries ? kBits[unit][entry] : 0;
}

}  // namespace ridez
