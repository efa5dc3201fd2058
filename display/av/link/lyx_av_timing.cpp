/*
 * Derives clocks, rates and codes from a timing's totals. Rates and ratios are 16.16 fixed point,
 * so products are formed in 64 bits before being scaled back. Totals come first, since rates and
 * clock are computed from them; LyxAVUpdateTimingTotals does both in that order.
 */
#include "display/av/link/lyx_av_timing.h"

#include <initializer_list>

namespace {

uint64_t lineLength(const LyxAVVideoTimingData& t) {
    return uint64_t(t.horizontal.PixelRepetition + 1) * t.horizontal.Total;
}

uint32_t derivedClock(const LyxAVVideoTimingData& t) {
    // 2200 x 1125 at 60 Hz gives 148500000 once the shift drops the fraction. The vertical rate
    // counts fields, hence the halving for interlaced timings.
    uint64_t product = uint64_t(t.horizontal.Total) * t.vertical.Total * t.vertical.SyncRate;
    uint32_t clock = static_cast<uint32_t>(product >> 16);
    if (t.horizontal.PixelRepetition != 0) clock /= t.horizontal.PixelRepetition + 1;
    if (t.flags & kLyxAVTimingInterlaced) clock /= 2;
    return clock;
}

struct AspectRow {
    uint32_t ratio;
    uint32_t code;
};

// The last row is the starting candidate in LyxAVAspectRatioCode and has to stay last.
constexpr AspectRow kAspectRows[] = {
    {0x6c00, 1},   {0x8700, 2},   {0x9000, 3},   {0x999a, 4},   {0xa000, 5},   {0xa492, 6},
    {0xc000, 7},   {0xcccd, 8},   {0x10000, 9},  {0x14000, 10}, {0x15555, 11}, {0x18e39, 12},
    {0x1999a, 13}, {0x1aaab, 14}, {0x1c71c, 15}, {0x1e574, 16}, {0x25ed1, 17}, {0x3097b, 0},
};

uint32_t distance(uint32_t a, uint32_t b) { return a > b ? a - b : b - a; }

}  // namespace

uint32_t LyxAVGetPixelClock(const LyxAVVideoTimingData& timing, uint32_t* tolerance) {
    uint32_t clock = timing.pixelClock ? timing.pixelClock : derivedClock(timing);
    // The tolerance is half a percent: 742500 Hz for a clock of 148.5 MHz.
    if (tolerance) *tolerance = clock / 200;
    return clock;
}

uint32_t LyxAVGetBitsPerPixel(uint32_t bpc, uint32_t encoding) {
    switch (encoding) {
        case 0:
        case 3:
        case 11:
        case 12: return 3 * bpc;
        case 1: return 3 * bpc / 2;
        case 2: return 2 * bpc;
        case 4:
        case 5:
        case 6:
        case 7:
        case 8:
        case 9:
        case 10:
        case 13:
        case 14: return 24;
        default: return 0;
    }
}

uint64_t LyxAVGetCharacterRate(const LyxAVVideoLinkData& link) {
    uint64_t clock = LyxAVGetPixelClock(link.timing);
    // Scales the clock to 24-bit characters: 594 MHz at 30 bits per pixel gives 742500000. An
    // encoding without a bit count yields 0.
    return clock * LyxAVGetBitsPerPixel(link.color.Depth, link.color.PixelEncoding) / 24;
}

uint32_t LyxAVGetMaxBitsPerComponent(uint16_t mask) {
    static constexpr uint32_t kDepths[] = {1, 2, 4, 6, 8, 10, 12, 16, 20, 24};
    // __builtin_clz is undefined for 0.
    if (mask == 0) return 0;
    uint32_t highest = 31 - static_cast<uint32_t>(__builtin_clz(mask));
    // The highest set bit alone decides: mask 0x50 has bits 4 and 6 and gives 12. If that bit is
    // above 9 the result is 0, even with valid lower bits.
    return highest < sizeof kDepths / sizeof kDepths[0] ? kDepths[highest] : 0;
}

uint32_t LyxAVSampleRateCode(uint32_t hertz) {
    static constexpr uint32_t kRates[] = {32000,  44100,  48000,  64000,  88200,  96000,  128000,  176400,  192000,
                                          256000, 352800, 384000, 512000, 705600, 768000, 1024000, 1411200, 1536000};
    for (uint32_t i = 0; i < sizeof kRates / sizeof kRates[0]; ++i)
        if (kRates[i] == hertz) return i + 1;
    return 0;
}

uint32_t LyxAVAspectRatioCode(uint32_t ratio) {
    constexpr uint32_t last = sizeof kAspectRows / sizeof kAspectRows[0] - 1;
    uint32_t best = last;
    // Picks the nearest row without a tolerance, and a tie keeps the earlier candidate. 0x1c71c
    // matches code 15 exactly, while 3.0 is closest to the last row and gives 0.
    for (uint32_t i = 0; i < last; ++i)
        if (distance(kAspectRows[i].ratio, ratio) < distance(kAspectRows[best].ratio, ratio)) best = i;
    return kAspectRows[best].code;
}

void LyxAVComputeTimingRates(LyxAVVideoTimingData& t) {
    uint64_t line = lineLength(t);
    uint64_t frame = line * t.vertical.Total;
    uint64_t clock = t.pixelClock;
    // Adding line * 500, half the divisor, rounds to nearest: 148500000 over 2200 gives 67.5 kHz,
    // 0x438000. A zero total gives rate 0 instead of a division by zero.
    t.horizontal.SyncRate = line ? static_cast<uint32_t>((line * 500 + clock * 65536) / (line * 1000)) : 0;
    uint32_t vertical = frame ? static_cast<uint32_t>((clock * 65536 + frame / 2) / frame) : 0;
    if (t.flags & kLyxAVTimingInterlaced) vertical *= 2;
    t.vertical.SyncRate = vertical;
}

void LyxAVSetTimingSyncRate(LyxAVVideoTimingData& t, uint32_t axis, uint32_t rate) {
    uint64_t line = lineLength(t);
    uint64_t frame = line * t.vertical.Total;
    // Holds the pixel clock in 16.16 on either path; the other axis and the final clock are taken
    // from it. An unknown axis returns with the timing untouched.
    uint64_t product;
    if (axis == kLyxAVAxisVertical) {
        t.vertical.SyncRate = rate;
        product = frame * rate;
        if (t.flags & kLyxAVTimingInterlaced) product /= 2;
        t.horizontal.SyncRate = line ? static_cast<uint32_t>(product / (line * 1000)) : 0;
    } else if (axis == kLyxAVAxisHorizontal) {
        t.horizontal.SyncRate = rate;
        product = line * rate * 1000;
        t.vertical.SyncRate = frame ? static_cast<uint32_t>(product / frame) : 0;
    } else {
        return;
    }
    t.pixelClock = static_cast<uint32_t>((product + 0x8000) >> 16);
}

void LyxAVUpdateTimingTotals(LyxAVVideoTimingData& t) {
    for (LyxAVTimingAttributes* a : {&t.horizontal, &t.vertical})
        a->Total = a->Active + a->SyncWidth + a->BackPorch + a->FrontPorch;
    LyxAVComputeTimingRates(t);
}

// Judges by sync polarity first, then vertical sync width. Equal polarities are plain; positive
// horizontal with negative vertical is the reduced pattern, where widths 4 to 7 give 2 and width 8
// gives 3.
int32_t LyxAVBlankingClass(const LyxAVVideoTimingData& t) {
    uint32_t h = t.horizontal.SyncPolarity, v = t.vertical.SyncPolarity, w = t.vertical.SyncWidth;
    if (h == v) return 1;
    if (h == 0) return w < 8 ? 1 : 0;
    if (w < 3) return 1;
    if (w >= 4 && w <= 7) return 2;
    if (w == 8) return 3;
    return 0;
}
