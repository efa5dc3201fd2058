/*
 * Computes the register words of the AFE stage and of the processing chain around it, packing
 * values into masked bit fields. AFEProc::Gen first has GenDefault write sizes, gain and black
 * level and put three stages in bypass, then fills the noise curve and calls the Gen of the
 * individual stages. AFE::Gen places its window with afeWindow, derives from the cropped layout
 * which streams run, and from those the DMA size and a descriptor of 16-bit values at the tail of
 * the word array. Fields are merged into existing words, so bits outside them keep what an earlier
 * call left.
 */
#include <math.h>
#include <string.h>

#include <initializer_list>

#include "camera/algorithms/pdaf/pdaf_controller.h"
#include "camera/hardware/phase_layouts/pdaf_isp_images.h"

namespace PDAF {
namespace ISP {
namespace {

constexpr uint32_t k12 = 0xFFF, k13 = 0x1FFF, k14 = 0x3FFF, k17 = 0x1FFFF;

// v is masked before the shift, so a negative number cast to unsigned is stored in two's
// complement at the field's width and cannot spill into its neighbours: -8 with mask 0xFF becomes
// 0xF8.
void setField(uint32_t& w, uint32_t mask, unsigned shift, uint32_t v) {
    w = (w & ~(mask << shift)) | (v & mask) << shift;
}
void setPair(uint32_t& w, int32_t x, int32_t y) {
    setField(w, k13, 0, static_cast<uint32_t>(x));
    setField(w, k13, 16, static_cast<uint32_t>(y));
}
int32_t clampi(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }
int32_t nint(float v) { return static_cast<int32_t>(lroundf(v)); }

struct Window {
    int32_t x0, y0, x1, y1;
    bool empty;
    FocusLayout layout;  // cropped to the window; origins relative to the input rect
};

// The stage's window over whole focus cells of the descriptor, inside the
// margins (and the region of interest), at most maxW x maxH, centred.
Window afeWindow(const SensorDescr& d, const Rect& R, const Rect* roi, int32_t maxW, int32_t maxH, int32_t mx,
                 int32_t my) {
    // x1 and y1 are exclusive. The corners stay in the coordinates of R's parent until the end,
    // because the region of interest and the focus grid are compared in them.
    Window w = {R.x + mx, R.y + my, R.x + R.w - mx, R.y + R.h - my, false, {}};
    if (roi) {
        // Each axis is restricted on its own; a region of interest with a width or height below 1
        // leaves that axis at the margins.
        if (roi->w >= 1) w.x0 = w.x0 > roi->x ? w.x0 : roi->x, w.x1 = w.x1 < roi->x + roi->w ? w.x1 : roi->x + roi->w;
        if (roi->h >= 1) w.y0 = w.y0 > roi->y ? w.y0 : roi->y, w.y1 = w.y1 < roi->y + roi->h ? w.y1 : roi->y + roi->h;
    }
    const Grid& g = d.focusGrid;
    if (g.dx <= 0 || g.dy <= 0 || g.nx < 2 || g.ny < 2 || Grid::SnapRect(g, w.x0, w.y0, w.x1, w.y1)) {
        w = {0, 0, 0, 0, true, {}};
        return w;
    }
    // A limit of 0 means none. The centred start is moved down to a cell line: with x0 = 100, x1 =
    // 1100, maxW = 600, g.x = 4 and g.dx = 16 it goes from 300 to 292, and x1 becomes 892. The end
    // falls on a cell line only if maxW is a multiple of g.dx.
    if (maxW != 0 && maxW < w.x1 - w.x0) {
        w.x0 = (w.x1 - maxW + w.x0) / 2;
        w.x0 = g.x + (w.x0 - g.x) / g.dx * g.dx;
        w.x1 = w.x0 + maxW;
    }
    if (maxH != 0 && maxH < w.y1 - w.y0) {
        w.y0 = (w.y1 - maxH + w.y0) / 2;
        w.y0 = g.y + (w.y0 - g.y) / g.dy * g.dy;
        w.y1 = w.y0 + maxH;
    }
    FocusLayout::Crop(d.focusLayout, w.x0, w.y0, w.x1, w.y1, w.layout);
    FocusLayout::Sort(w.layout);
    // This shift needs the absolute w.x0 and w.y0, so it has to come before the corners themselves
    // are made relative to R.
    for (int32_t k = 0; k < w.layout.count; ++k) {
        w.layout.entries[k].grid.x += w.x0 - R.x;
        w.layout.entries[k].grid.y += w.y0 - R.y;
    }
    w.x0 -= R.x, w.x1 -= R.x, w.y0 -= R.y, w.y1 -= R.y;
    return w;
}

bool isH(int32_t t) { return t == H0 || t == H1; }
bool isV(int32_t t) { return t == V0 || t == V1; }

void put16(uint8_t* at, int32_t v) {
    const int16_t s = static_cast<int16_t>(v);
    memcpy(at, &s, 2);
}

}  // namespace

// Clears both stream enables, the window corners and the DMA size; the other words, including the
// descriptor, keep their contents.
void AFE::GenBypass() {
    w[0] &= ~3u;
    for (uint32_t i : {1u, 2u}) w[i] &= ~(k13 | k13 << 16);
    w[kDmaSize] = 0;
}

void AFE::Gen(const Sensor& sensor, const Input& in, const unsigned* nc) {
    const SensorDescr* d = sensor.descr;
    if (!d) {
        GenBypass();
        return;
    }
    const int32_t p = d->pixelPattern;
    // Class 1 and class 2 group the patterns that share settings below. Class 0, any other
    // pattern, gets no row range for the V streams but otherwise takes the same branches as class
    // 2.
    const int cls = (p == 0 || p == 1 || p == 3 || p == 4) ? 1 : (p == 2 || p == 5 || p == 6) ? 2 : 0;
    bool hasH = false, hasV = false;
    for (int32_t k = 0; k < d->focusLayout.count && k < FocusLayout::kEntries; ++k)
        hasH |= isH(d->focusLayout.entries[k].type), hasV |= isV(d->focusLayout.entries[k].type);
    setField(w[0], 7, 2, cls == 1 ? 4 : 7);
    setField(w[0], 1, 6, in.extended ? 1 : 0);
    // With binning on either axis both windows stay empty, so the streams are switched off, yet
    // the levels, scales and tables further down are still written.
    const bool unbinned = in.binX == 1 && in.binY == 1;
    Window full = {0, 0, 0, 0, true, {}};
    if (unbinned) full = afeWindow(*d, in.rect, nullptr, 0, 0, in.marginX, in.marginY);
    setPair(w[1], 0, 0);
    setPair(w[2], 0, 0);
    auto disable = [&] {
        setField(w[0], 3, 0, 0);
        setPair(w[3], 0, 0);
        setPair(w[4], 0, 0);
        setField(w[5], k13, 0, 0);
    };
    Window win = {0, 0, 0, 0, true, {}};
    if (unbinned && in.enable && (hasH || hasV))
        win = afeWindow(*d, in.rect, &in.roi, in.maxW, in.maxH, in.marginX, in.marginY);
    bool streamH = false, streamV = false;
    if (win.empty) {
        disable();
    } else {
        int32_t x0 = win.x0, x1 = win.x1;
        // Rounds down to a multiple of alignX. The second modulo keeps the remainder non-negative
        // for negative input: with alignX = 8, 20 becomes 16 and -3 becomes -8. Only the register
        // values move; the layout keeps its unaligned origins.
        if (in.alignX)
            x0 -= ((x0 % in.alignX) + in.alignX) % in.alignX, x1 -= ((x1 % in.alignX) + in.alignX) % in.alignX;
        setPair(w[1], x0, win.y0);
        setPair(w[2], x1, win.y1);
        for (int32_t k = 0; k < win.layout.count; ++k)
            streamH |= isH(win.layout.entries[k].type), streamV |= isV(win.layout.entries[k].type);
        // A stream runs only if its type survived the crop to the window, not merely because the
        // sensor has it.
        streamH &= hasH, streamV &= hasV;
        setField(w[0], 1, 0, streamH ? 1 : 0);
        setField(w[0], 1, 1, streamV ? 1 : 0);
        setPair(w[3], 0, 0);
        setPair(w[4], 0, 0);
        setField(w[5], k13, 0, 0);
        // Finds the rows spanned by the V entries. The first one in the order left by
        // FocusLayout::Sort gives the start, the one reaching furthest down gives the end. An
        // entry with y = 40, ny = 10 and dy = 32 has its last row at 40 + 9 * 32 = 328, so the
        // range runs from 23 to 345 with 17 rows added on each side.
        if (streamV && cls != 0) {
            const FocusLayout::Entry* first = nullptr;
            const FocusLayout::Entry* last = nullptr;
            int32_t lastRow = 0;
            for (int32_t k = 0; k < win.layout.count; ++k) {
                const FocusLayout::Entry& e = win.layout.entries[k];
                if (!isV(e.type)) continue;
                if ((p == 2 || p == 6) && e.type == V1) continue;
                if (p == 5 && e.type == V0) continue;
                if (!first) first = &e;
                const int32_t row = e.grid.y + (e.grid.ny - 1) * e.grid.dy;
                if (!last || row > lastRow) last = &e, lastRow = row;
            }
            if (first) {
                setPair(w[3], first->grid.x, first->grid.y - 17);
                setPair(w[4], last->grid.x + (last->grid.nx - 1) * last->grid.dx, lastRow + 17);
                setField(w[5], k13, 0, static_cast<uint32_t>(first->grid.dx));
            }
        }
    }
    // Saturation levels.
    const int32_t b = in.black >> 4, s = in.step < 4096 ? in.step : 4096;
    setField(w[6], 1, 0, 1);
    // Both levels are (limit - b) * s / 4096, rounded; the factor 16 with the shift by 16 equals a
    // shift by 12. With black = 1024 and step = 4096, b is 64 and the levels are 4028 and 4024.
    // Capping s at 4096 keeps them within 12 bits for a non-negative black level.
    setField(w[6], k12, 16, static_cast<uint32_t>((s * (4092 - b) * 16 + 32768) >> 16));
    setField(w[7], k12, 0, static_cast<uint32_t>(((4088 - b) * s + 2048) >> 12));
    // Phase offset and scale.
    const SensorDescr::PhaseScale& ps = d->phaseScale[0];
    // Offsets are negated and stored in sixteenths, clamped to a signed byte. Outside class 1 the
    // first two slots use the offset less one: an offset of 0.5 gives 8 there and -8 in the last
    // two, while class 1 has -8 in all four.
    const uint32_t o = static_cast<uint32_t>(clampi(nint(-16 * (cls == 1 ? ps.offset : ps.offset - 1)), -128, 127));
    const uint32_t o2 = static_cast<uint32_t>(clampi(nint(-16 * ps.offset), -128, 127));
    const uint32_t sc = static_cast<uint32_t>(clampi(nint(ps.scaleV * 0.5847953f * 64), 0, 255));
    for (uint32_t i = 0; i < 4; ++i) {
        const bool second = cls != 1 && i >= 2;
        setField(w[8 + i], 0xFF, 0, second ? o2 : o);
        setField(w[16 + i], 0xFF, 0, second ? o2 : o);
        setField(w[12 + i], 0xFF, 0, sc);
        setField(w[20 + i], 0xFF, 0, sc);
    }
    setField(w[24], 0x1FF, 0, 128);
    // Reciprocal with 16 fractional bits, so 64 gives 1024. Values below 2 take 65535, since 65536
    // / 1 would be masked to 0 and 0 cannot be a divisor.
    setField(w[25], 0xFFFF, 0, nc[0] >= 2 ? 65536u / nc[0] : 65535u);
    setField(w[26], 0xFF, 0, 16);
    uint32_t texture = 29;
    // The table is looked up at 1.5 times lux and the result stored in sixteenths: lux 0 gives
    // 2.0, stored as 32, and lux 10 gives 1.5, stored as 24. Other classes keep 29.
    if (cls == 1) {
        static constexpr LinearPoint kTexture[4] = {{0, 2.0f}, {5, 1.9f}, {10, 1.8f}, {15, 1.5f}};
        texture = static_cast<uint32_t>(
            clampi(nint(16 * LinearInterp(kTexture, 4, static_cast<float>(in.lux) * 1.5f)), 0, 255));
    }
    setField(w[27], 0xFF, 0, texture);
    // Each table entry is the first curve value divided by its own, with 16 fractional bits: 64
    // against 256 gives 16384. Entries not above the first saturate at 65535, and because m is at
    // least 1 the divisor is never 0.
    const uint64_t m = nc[0] > 1 ? nc[0] : 1;
    for (uint32_t i = 0; i < kTableEntries; ++i)
        setField(w[kTable + i], 0xFFFF, 0, nc[i] > m ? static_cast<uint32_t>((m * 65536) / nc[i]) : 65535u);
    // DMA size over the streams' elements.
    uint64_t N = 0;
    if ((streamH || streamV) && in.dmaEnable)
        for (int32_t k = 0; k < win.layout.count; ++k) {
            const FocusLayout::Entry& e = win.layout.entries[k];
            if ((streamH && isH(e.type)) || (streamV && isV(e.type)))
                N += static_cast<uint64_t>(e.grid.nx) * static_cast<uint64_t>(e.grid.ny);
        }
    const uint64_t granule = in.granule ? in.granule : 1;
    // Rounds up to a whole granule: 101 elements of 8 bytes are 808, which a granule of 16 turns
    // into 816. The sum is 64 bits wide so that the clamp below sees the true size.
    const uint64_t bytes = (N * in.elementBytes + granule - 1) / granule * granule;
    w[kDmaSize] = bytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(bytes);
    // Descriptor.
    uint8_t* t = reinterpret_cast<uint8_t*>(w) + kDescriptorAt;
    memset(t, 0, sizeof w - kDescriptorAt);
    // Without DMA output the window and the layout records stay zero; the full window and the
    // input rect after this block are written either way.
    if (w[kDmaSize]) {
        put16(t + 6, in.extended ? 9 : 17);
        // Read back from the registers, so the descriptor carries the aligned corners that were
        // actually programmed.
        put16(t + 8, static_cast<int32_t>(w[1] & k13));
        put16(t + 10, static_cast<int32_t>(w[1] >> 16 & k13));
        put16(t + 12, static_cast<int32_t>(w[2] & k13));
        put16(t + 14, static_cast<int32_t>(w[2] >> 16 & k13));
        put16(t + 16, d->focusGrid.dx);
        put16(t + 18, d->focusGrid.dy);
        // Records of 14 bytes start at offset 28, which leaves room for 16 of them before the
        // input rect at offset 252.
        for (int32_t k = 0; k < win.layout.count && k < FocusLayout::kEntries; ++k) {
            const FocusLayout::Entry& e = win.layout.entries[k];
            const int32_t v[7] = {e.type, e.grid.x, e.grid.y, e.grid.nx, e.grid.ny, e.grid.dx, e.grid.dy};
            for (int i = 0; i < 7; ++i) put16(t + 28 + 14 * k + 2 * i, v[i]);
        }
    }
    put16(t + 20, full.x0);
    put16(t + 22, full.y0);
    put16(t + 24, full.x1);
    put16(t + 26, full.y1);
    const int32_t r[6] = {in.rect.x, in.rect.y, in.rect.w, in.rect.h, in.binX, in.binY};
    for (int i = 0; i < 6; ++i) put16(t + 252 + 2 * i, r[i]);
}

void AFEProc::GenDefault(uint8_t mode, int width, int height, int cropX, int cropY, int cropWidth, int cropHeight,
                         int16_t black, uint16_t step) {
    const uint32_t size = (static_cast<uint32_t>(width) & k14) | (static_cast<uint32_t>(height) & k13) << 16;
    setField(head[0], 3, 0, mode & 3u);
    setField(head[1], k14, 0, size & k14);
    setField(head[1], k13, 16, size >> 16);
    setField(head[2], k14, 0, size & k14);
    setField(head[2], k13, 16, size >> 16);
    setField(head[3], k13, 0, static_cast<uint32_t>(cropX));
    setField(head[4], k13, 0, static_cast<uint32_t>(cropWidth));
    setField(head[5], k13, 0, static_cast<uint32_t>(cropY));
    setField(head[6], k13, 0, static_cast<uint32_t>(cropHeight));
    setField(head[7], 1, 0, 1);
    pdp.w[0] |= 1;
    setField(goc[0], 1, 0, 0);
    setPair(goc[2], 0, 0);
    setPair(goc[3], cropWidth, cropHeight);
    const int64_t v = (65535 - static_cast<int64_t>(black)) * step;
    // Highest output after black subtraction and gain, rounded from 12 fractional bits. The upper
    // bound is 65535 * 4096 - 2049, beyond which the rounded value reaches 65535. With black =
    // 1024, step 4096 gives 64511 and step 8192 saturates.
    const uint32_t clip = v > 268429311 ? 65535 : v < -2048 ? 0 : static_cast<uint32_t>((v + 2048) >> 12);
    for (uint32_t c = 0; c < 4; ++c) {
        setField(goc[4 + c], 0xFFFF, 0, step);
        setField(goc[4 + c], 7, 20, 0);
        // The negated black level as a 17-bit two's complement number: 1024 is stored as 0x1FC00.
        setField(goc[8 + c], k17, 0, static_cast<uint32_t>(-static_cast<int32_t>(black)));
        setField(goc[12 + c], k17, 0, 0);
        setField(goc[16 + c], k17, 0, 0);
        setField(goc[20 + c], 0xFFFF, 0, clip);
    }
    fpx.GenBypass();
    fpc.GenBypass();
    afe.GenBypass();
}

void AFEProc::Gen(const Sensor& sensor, const Input& in) {
    const int32_t bx = in.binX > 0 ? in.binX : 1, by = in.binY > 0 ? in.binY : 1;
    // Has to run before the stages below, because it puts fpx, fpc and afe in bypass and would
    // undo their setup.
    GenDefault(in.inputMode, in.width, in.height, 0, 0, in.rect.w / bx, in.rect.h / by, in.black, in.step);
    // The curve goes into noise, which fpc.Gen and afe.Gen take as input further down.
    NoiseCurve(in.noise[0], in.noise[1], in.noise[2], in.gain[0], in.gain[1], bx, by, in.step, noise);
    PDP::Input p = {};
    p.rect = in.rect;
    p.binX = bx, p.binY = by;
    p.inputMode = in.inputMode;
    p.black = in.black;
    p.oisX = in.oisX, p.oisY = in.oisY;
    p.focusDistance = static_cast<int16_t>(in.focusDistance);
    p.enable = in.pdpSwitches[0];
    p.tuning = 1;
    p.focusDistanceCorrection = in.pdpSwitches[1];
    p.stabiliserCorrection = in.pdpSwitches[2];
    if (sensor.descr && sensor.unit) pdp.Gen(sensor, p);
    fpx.Gen(sensor, {in.rect.x, in.rect.y, bx, by, in.fpxEnable, in.fpxLoadTables});
    FPC::Input f = {};
    f.rect = in.rect;
    f.binX = bx, f.binY = by;
    f.inputMode = in.inputMode;
    f.lux = in.lux > 0 ? static_cast<uint32_t>(in.lux) : 0;
    f.g0 = in.gain[0], f.g1 = in.gain[1];
    f.digitalGain = in.digitalGain;
    f.red = in.colourGain[0], f.green = in.colourGain[1], f.blue = in.colourGain[2];
    f.enable = in.fpcEnable;
    f.lightCode = 1;
    fpc.Gen(sensor, f, noise);
    AFE::Input a = {};
    a.rect = in.rect;
    a.binX = bx, a.binY = by;
    a.lux = f.lux;
    a.black = in.black;
    a.step = in.step;
    a.enable = in.afeEnable;
    a.dmaEnable = in.afeDmaEnable;
    // frameData is raw bytes: the region of interest at 0, then extended, maxW and maxH at 16, 20
    // and 24. Copying avoids any alignment demand on the buffer. A maxW or maxH of 0 means no
    // limit.
    memcpy(&a.roi, in.frameData, sizeof a.roi);
    memcpy(&a.extended, in.frameData + 16, sizeof a.extended);
    memcpy(&a.maxW, in.frameData + 20, sizeof a.maxW);
    memcpy(&a.maxH, in.frameData + 24, sizeof a.maxH);
    a.alignX = 8, a.marginX = 20, a.marginY = 18;
    a.elementBytes = 8, a.granule = 16;
    afe.Gen(sensor, a, noise);
}

}  // namespace ISP
}  // namespace PDAF
