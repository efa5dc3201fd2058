/*
 * Works out where each statistic of a frame lies in its buffer, and which status bits tell that it
 * has arrived. StatsLayoutFill has StatsMiscSizeUpdate size the misc area first, because the
 * thumbnail, local-histogram and FPNS offsets are chained behind it. StatGroupsSelect turns the
 * same header into one expected bit word per group, and the two collect routines gather arriving
 * bits against those words until a group is complete. The collected state is the caller's and
 * carries over between calls.
 */
#include "camera/foundation/records/stats_header.h"

namespace {

using namespace stathdr;
namespace L = statlayout;

constexpr uint32_t kAEAWBWindows = 8, kAFWindows = 16;

uint32_t AlignUp(uint32_t v) { return (v + L::kAlign - 1) & ~(L::kAlign - 1); }
uint32_t Width(uint32_t size) { return size >> 16; }
uint32_t Height(uint32_t size) { return size & 0xFFFF; }
bool Bit(uint16_t mask, uint32_t i) { return (mask >> i) & 1; }

// AE and AWB share one record per window, so a window enabled for both counts once: with its mask
// bit set it adds 96 bytes, not 192.
uint32_t WindowRecords(const _FE_3A_Stats_Ridez& h) {
    uint32_t bytes = 0;
    const uint16_t aeawb = h.u16(kAEAWBMask);
    for (uint32_t i = 0; i < kAEAWBWindows; ++i)
        if (h.u8(kAEWindowEnable + i) || h.u8(kAWBWindowEnable + i))
            bytes += Bit(aeawb, i) ? L::kAEAWBLarge : L::kAEAWBSmall;
    const uint16_t a = h.u16(kAFMaskA), b = h.u16(kAFMaskB), c = h.u16(kAFMaskC);
    for (uint32_t i = 0; i < kAFWindows; ++i) {
        if (!h.u8(kAFWindowEnable + i)) continue;
        bytes += Bit(a, i) ? L::kAFLarge : L::kAFBase;
        if (Bit(b, i)) bytes += L::kAFExtB;
        if (Bit(c, i)) bytes += L::kAFExtC;
    }
    return bytes;
}

// An area the settings make larger than any buffer is held at this size:
// the offsets behind it stay in 32 bits and no buffer takes the frame.
constexpr uint64_t kAreaLimit = 1u << 30;
uint32_t Limited(uint64_t bytes) { return static_cast<uint32_t>(bytes < kAreaLimit ? bytes : kAreaLimit); }

uint32_t ThumbnailBytes(const _FE_3A_Stats_Ridez& h) {
    const uint64_t count = h.u32(kThumbnailCount);
    const uint32_t region = h.u32(kThumbnailSize), dx = h.u16(kThumbnailDownX), dy = h.u16(kThumbnailDownY);
    if (count == 0 || dx == 0 || dy == 0) return 0;
    // Each axis is divided first, which drops partial cells: a count of 2 at 640x480, down-sampled
    // 8 by 8, gives 2 * 2 * 80 * 60 = 19200 bytes.
    return Limited(2 * count * (Width(region) / dx) * (Height(region) / dy));
}

uint32_t LocalHistBytes(const _FE_3A_Stats_Ridez& h) {
    const uint32_t region = h.u32(kLocalHistSize), bw = h.u16(kLocalHistBlockW), bh = h.u16(kLocalHistBlockH);
    if (!h.u16(kLocalHistEnable) || bw == 0 || bh == 0) return 0;
    // The first factor is widened so that the whole product is formed in 64 bits.
    const uint64_t bytes = uint64_t{Width(region) / bw} * (Height(region) / bh) * h.u16(kLocalHistBins) * 2;
    return Limited((bytes + L::kAlign - 1) & ~uint64_t{L::kAlign - 1});
}

}  // namespace

void StatsMiscSizeUpdate(_FE_3A_Stats_Ridez& h) {
    uint32_t misc = 0;
    if (h.u16(kRowSumEnable)) misc += h.u16(kRowSumHeight);
    if (h.u16(kColSumEnable)) misc += h.u16(kColSumWidth);
    if (h.u16(kColorHistEnable)) misc += L::kColorHist;
    if (h.u16(kHistEnable)) misc += L::kHist;
    if (h.u16(kHist0BEnable)) misc += L::kHist0B;
    if (h.u16(kHist1Enable)) misc += L::kHist1;
    // The area size holds the fixed base but no window records; the misc size below holds the
    // records but not the base.
    h.u32(kMiscAreaSize, misc + L::kMiscBase);
    h.u32(kMiscSize, misc + WindowRecords(h));
}

uint32_t StatsLayoutFill(_FE_3A_Stats_Ridez& h) {
    h.u32(kTileOffset, L::kTileOffset);
    h.u32(kTileSize, L::kTileSize);
    h.u32(kMiscOffset, L::kMiscOffset);
    StatsMiscSizeUpdate(h);
    const uint32_t t = L::kMiscOffset + h.u32(kMiscAreaSize) + L::kThumbnailGap;
    h.u32(kThumbnailOffset, t & ~(L::kAlign - 1));
    const uint32_t thumbnails = ThumbnailBytes(h);
    h.u32(kThumbnailBytes, thumbnails);
    // Filling the low six bits before adding and clearing them afterwards rounds the thumbnail
    // bytes up to 64: 91583 + 19200 = 110783 becomes 110720.
    const uint32_t localHist = ((t | (L::kAlign - 1)) + thumbnails) & ~(L::kAlign - 1);
    h.u32(kLocalHistOffset, localHist);
    h.u32(kLocalHistBytes, LocalHistBytes(h));
    const uint32_t fpns = localHist + h.u32(kLocalHistBytes);
    h.u32(kFPNSOffset, fpns);
    h.u32(kFPNSBytes, 0);
    const uint32_t total = AlignUp(fpns);
    h.u32(kTotalSize, total);
    return total;
}

sStatGroups StatGroupsSelect(_FE_3A_Stats_Ridez& h, bool bankMode1) {
    constexpr uint64_t kCompacted = 0x1000, kWindowsDone = 0x2000;
    // AE and AWB expect a DMA bit even without windows, so their words are never zero; AF starts
    // at zero and joins the frame only when something below sets a bit.
    uint64_t aeDma = kWindowsDone, awbDma = kWindowsDone, afDma = 0;
    if (h.u16(kRowSumEnable)) aeDma |= 0x4000;
    if (h.u16(kHistEnable)) aeDma |= 0x200;
    if (h.u16(kColorHistEnable)) awbDma |= 0x800;
    uint64_t lumaMaps = 0;
    if (h.u32(kThumbnailCount)) lumaMaps |= 0x100;
    if (h.u16(kLocalHistEnable)) lumaMaps |= 0x80;
    if (h.u16(kDenseAFTiles) && h.u16(kDenseAFTiles + 2)) afDma = 0xF;
    h.u8(kAEActive, 0);
    h.u8(kAFActive, 0);
    h.u8(kAWBActive, 0);
    uint64_t aeIrq = 0, awbIrq = 0, afIrq = 0;
    for (uint32_t i = 0; i < kAEAWBWindows; ++i) {
        // Window i reports on interrupt bit i + 1; bit 0 is the one all AF windows share. A window
        // of size 0 is not waited for.
        if (h.u8(kAEWindowEnable + i) && h.u32(kAEWindowSize + 4 * i)) aeIrq |= 1ull << (i + 1);
        if (h.u8(kAWBWindowEnable + i) && h.u32(kAWBWindowSize + 4 * i)) awbIrq |= 1ull << (i + 1);
    }
    for (uint32_t i = 0; i < kAFWindows; ++i)
        if (h.u8(kAFWindowEnable + i) && h.u32(kAFWindowSize + 4 * i)) afIrq = 1;
    if (aeIrq) h.u8(kAEActive, 1);
    if (awbIrq) h.u8(kAWBActive, 1);
    if (afIrq) h.u8(kAFActive, 1);
    if (bankMode1) {
        if (aeIrq) aeDma |= kCompacted;
        if (awbIrq) awbDma |= kCompacted;
        if (afIrq) afDma |= kCompacted;
    }
    sStatGroups g;
    g.ae = aeDma << 32 | aeIrq;
    g.awb = awbDma << 32 | awbIrq;
    g.af = afDma << 32 | afIrq;
    g.ltm = g.hr = lumaMaps;
    g.control = sStatGroups::kAE | sStatGroups::kAWB | sStatGroups::kAll;
    if (g.af) g.control |= sStatGroups::kAF;
    if (g.ltm) g.control |= sStatGroups::kLTM | sStatGroups::kHR;
    return g;
}

namespace {

uint32_t Complete(sStatCollect& c, const sStatGroups& g, uint32_t first, uint32_t last) {
    const uint64_t* expected[sStatCollect::kGroups] = {&g.ae, &g.awb, &g.af, &g.ltm, &g.hr};
    uint32_t done = 0;
    for (uint32_t i = first; i <= last; ++i) {
        // A zero expected word would match an empty collected word at once, so it is passed over.
        // Equality is enough because the callers mask incoming bits with the expected word.
        if (!*expected[i] || c.collected[i] != *expected[i]) continue;
        c.collected[i] = 0;
        done |= 1u << i;
    }
    return done;
}

}  // namespace

uint32_t StatIrqCollect(sStatCollect& c, const sStatGroups& g, uint32_t bits) {
    c.collected[sStatCollect::kAE] |= bits & g.ae & 0xFFFFFFFFu;
    c.collected[sStatCollect::kAWB] |= bits & g.awb & 0xFFFFFFFFu;
    c.collected[sStatCollect::kAF] |= bits & g.af & 0xFFFFFFFFu;
    // AE, AWB and AF may need bits from both interrupts, so whichever delivers the last one
    // reports the group. LTM and HR wait for DMA bits alone and are left out here.
    return Complete(c, g, sStatCollect::kAE, sStatCollect::kAF);
}

uint32_t StatDmaIrqCollect(sStatCollect& c, const sStatGroups& g, uint32_t bits) {
    const uint64_t high = uint64_t{bits} << 32;
    c.collected[sStatCollect::kAE] |= high & g.ae;
    c.collected[sStatCollect::kAWB] |= high & g.awb;
    c.collected[sStatCollect::kAF] |= high & g.af;
    c.collected[sStatCollect::kLTM] |= bits & g.ltm;
    c.collected[sStatCollect::kHR] |= bits & g.hr;
    if (bits & 1u << 12) c.spareSecond = true;
    if (bits & 1u << 13) c.spareFirst = true;
    return Complete(c, g, sStatCollect::kAE, sStatCollect::kHR);
}

bool StatPipeDone(uint32_t unit, uint32_t bits) { return bits & (1u << (unit ? 14 : 13)); }

uint32_t HostStatsOffset(uint32_t sectionOffset, uint32_t bufferBytes, uint32_t statsBytes) {
    if (!sectionOffset) return 0;
    // Formed in 64 bits, an offset near the top of the 32-bit range rounds up past the buffer's
    // end instead of wrapping to a small one.
    const uint64_t at = (uint64_t{sectionOffset} + 63) & ~uint64_t{63};
    return at + statsBytes <= bufferBytes ? static_cast<uint32_t>(at) : 0;
}
