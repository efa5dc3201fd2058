// The overlay's panels drawn into one output frame, in their fixed order:
// the timed message, the tripod, time-lapse and frame-rate lines, the
// exposure lines and history graph, white balance, the colour picker,
// focus, the horizon, the tone-mapping grids and the registered maps and
// tables.
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "camera/foundation/device/camera_utils.h"
#include "camera/foundation/device/config_drv.h"
#include "camera/foundation/device/system_configurator.h"
#include "camera/foundation/services/motion_service.h"
#include "camera/foundation/maths/gvs_math.h"
#include "camera/frame/overlay/overlay_draw.h"
#include "camera/frame/overlay/overlay_service.h"
#include "camera/frame/procwin/proc_window_service.h"
#include "framework/buffers/buffer.h"
#include "framework/log/logger.h"

namespace {

// Turns the service's recorded values into text lines, bars and line graphics laid over an output
// image. DisplayAll checks the buffer's planes and hands them to DisplayAllInYUV, which works out
// the display area and text scale and walks through the panels. A vertical pen `y` passes from
// panel to panel, so a text panel that is switched off leaves no gap and the tiles start below the
// text. Text values come mostly from a copy of the channel's record, while histograms, grids, maps
// and a few counters are read from the live one.
constexpr int kTextChars = 128;
// Shared by the panels, so a line must be drawn before the next one is formatted, and only one
// frame can be drawn at a time.
char gText[kTextChars];

constexpr uint32_t kDisplayDomain = 0, kPanelDomain = 6, kGridDomain = 4;

const sOverlayYUV& C(_eColor c) { return kOverlayColorTable[c]; }

// Without the driver the time is 0, which is never later than a message's start, so a message then
// stays on screen.
uint64_t Now() { return CConfigDrv::instance ? IspTimeCodeGet() : 0; }

int Max(int a, int b) { return a > b ? a : b; }
int Min(int a, int b) { return a < b ? a : b; }

// The text's character `fromEnd` places from its end, or null when shorter.
char* FromEnd(char* t, size_t fromEnd) {
    const size_t n = strlen(t);
    // Callers patch characters near the end of a finished line; the null keeps them from writing
    // before its start. In "12345" 5 gives the first digit and 6 gives null.
    return n >= fromEnd ? t + n - fromEnd : nullptr;
}

}  // namespace

void COverlayService::DisplayAll(unsigned long channel, CBuffer* frame, int width, int height, unsigned, int offsetX,
                                 int offsetY, unsigned) {
    if (channel >= kChannels || !frame || !mFlags || !frame->BlockAddress(0)) return;
    auto* luma = static_cast<unsigned char*>(frame->BlockAddress(0));
    auto* chroma = frame->BlockCount() > 1 ? static_cast<unsigned char*>(frame->BlockAddress(1)) : nullptr;
    const int stride = static_cast<int>(frame->BlockStride(0));
    // A buffer shorter than the frame it claims would be drawn past its end.
    if (width <= 0 || height <= 0 || stride < width ||
        frame->BlockSize(0) < static_cast<uint64_t>(stride) * static_cast<uint64_t>(height) ||
        (chroma && frame->BlockSize(1) < static_cast<uint64_t>(stride) * static_cast<uint64_t>((height + 1) / 2)))
        return;
    DisplayAllInYUV(channel, luma, chroma, width, height, stride, true, !chroma && stride >= 2 * width, offsetX,
                    offsetY);
    frame->WriteBack();
}

void COverlayService::DisplayAllInYUV(unsigned long channel, unsigned char* luma, unsigned char* chroma, int width,
                                      int height, int stride, bool semiPlanar, bool packed, int offsetX, int offsetY) {
    if (channel >= kChannels || !luma || !mRecords[channel] || !mFlags) return;
    sOverlayChannelData& live = *mRecords[channel];
    // The text lines come from one copy of the record's leading part.
    sOverlayChannelData r;
    // The copy stops at `maps`, so `r` holds nothing usable from there on: maps, tables and
    // anything declared after them must be read through `live`. A field moved behind `maps` would
    // need the same.
    memcpy(&r, &live, offsetof(sOverlayChannelData, maps));
    sFrame f{
        luma,    chroma, width, height, static_cast<unsigned>(stride), semiPlanar, packed, 0, 0, width, height, offsetX,
        offsetY, 1,      10,    0,      OverlayAutoScale(height)};
    int ax = 0, ay = 0, aw = width, ah = height;
    // Without a display width or the window service the whole image serves as the area. An origin
    // may come back negative in an unsigned field, hence the signed casts, and a zero size falls
    // back to the image's.
    if (r.display[2] && CProcWindowService::instance) {
        const CProcWindowService::sRect in{r.display[0], r.display[1], r.display[2], r.display[3]};
        CProcWindowService::sRect out{};
        CProcWindowService::instance->MapAbsoluteRect(static_cast<uint32_t>(channel), kDisplayDomain, kPanelDomain, &in,
                                                      &out, r.displayKey ? r.displayKey : 1, false, true, true);
        ax = static_cast<int32_t>(out.x), ay = static_cast<int32_t>(out.y);
        aw = out.width ? static_cast<int>(out.width) : width, ah = out.height ? static_cast<int>(out.height) : height;
    }
    f.X0 = ax + offsetX, f.Y0 = ay + offsetY, f.W = aw + offsetX, f.H = ah + offsetY;
    f.s = Max(1, Min(static_cast<int>(f.H / 300.0 + 0.5), f.H / 72));
    f.L = 10 * f.s, f.TX = f.X0 + 10 * f.s;
    int y = f.Y0 + 20 * f.s;
    // Read once so that a change during drawing does not split the frame; getHorizon tests mFlags
    // itself.
    const uint32_t flags = mFlags;

    if ((flags & eDebugOverlay_flagMessage) && mMessageStart) {
        const uint64_t now = Now();
        bool show = true;
        if (now > mMessageStart && CSystemConfigurator::instance) {
            const uint32_t ms = ClockToMicroSecondConvert(static_cast<uint32_t>(now - mMessageStart)) / 1000;
            // Start 0 means no message, so expiry writes it back and the panel is skipped from
            // then on. An expired message takes no line.
            if (ms > mMessageDuration) mMessageStart = 0, show = false;
        }
        if (show) {
            f.Text(mMessage, f.TX, y, C(eColor_Red4), 238, f.s);
            y += f.L;
        }
    }
    sOverlaySample pick{};
    // Sampled ahead of the panels below so their text and markers cannot tint the result.
    // 0.4921875 is 63/128, which centres a patch of 1/64: at W = 1920 it spans 945 to 975 around
    // 960.
    if (flags & eDebugOverlay_flagPicker)
        pick = getYUVRGB(f.X0 + static_cast<int>(f.W * 0.4921875), f.Y0 + static_cast<int>(f.H * 0.4921875), f.W / 64,
                         f.H / 64, luma, chroma, width, height, f.stride, semiPlanar, packed);
    if (flags & eDebugOverlay_flagTripod) {
        const CMotionService* m = CMotionService::instance;
        snprintf(gText, kTextChars, "Tripod: %d", m && m->Tripod() ? 1 : 0);
        f.Text(gText, f.TX, y, C(eColor_Azure4), 257, f.s);
        y += f.L;
    }
    if (flags & eDebugOverlay_flagTimelapse) {
        if (live.timelapseSmoothing) f.Text("TRIPOD", f.TX, y, C(eColor_Zero), 128, f.a);
        else f.Text("NORMAL", f.TX, y, C(eColor_White), 368, f.a);
        if (live.timelapseRecording) f.Text("RECORDING", (2 * width) / 3, y, C(eColor_Red4), 238, f.a);
        const float rate = live.timelapseRate;
        if (rate > 1.0f) {
            // Above one a second the interval is formatted in hundredths: rate 3 gives 33, and the
            // fifth character from the end, the blank before the two digits, becomes the point, so
            // it reads .33 s. There are never more than two digits here, since 100 / rate stays
            // below 100.
            snprintf(gText, kTextChars, "TL: #%u/%u Sampling:%5u s", live.snaps, live.snaps2,
                     static_cast<unsigned>(static_cast<int>(100.0f / rate)));
            // The interval in seconds with two decimals.
            if (char* p = FromEnd(gText, 5)) *p = '.';
        } else {
            snprintf(gText, kTextChars, "TL: #%u/%u Sampling:%3u s", live.snaps, live.snaps2,
                     rate > 0.0f ? static_cast<unsigned>(static_cast<int>(1.0f / rate)) : 0u);
        }
        f.Text(gText, f.TX, y + 8 * f.s, C(eColor_Azure4), 257, f.a);
        y += 8 * f.s + f.L;
    }
    if (flags & eDebugOverlay_flagFPS) {
        const float p = r.framePeriod;
        // A hundred times the rate, shown with two decimals.
        const int rate = p > 0.0f ? static_cast<int>(100.0f / p + 0.5f) : -1;
        snprintf(gText, kTextChars, "FPS: Fr:%d ms = %6d fps", static_cast<int>(p * 1000.0f + 0.5f), rate);
        char* five = FromEnd(gText, 5);
        if (five && FromEnd(gText, 6)) *five = five[-1], five[-1] = '.';
        f.Text(gText, f.TX, y, C(eColor_Azure4), 257, f.s);
        y += f.L;
    }
    if ((flags & eDebugOverlay_flagAE) && r.ae.valid) {
        // The size is one short of the buffer because a point is inserted afterwards. Gains are
        // printed in 256ths, so 2.0 shows as 512.
        snprintf(gText, kTextChars - 1, "AE:avg=%u/tgt=%u {%dx%d} SIFR{%dx%d} %9d lux", static_cast<unsigned>(r.ae.avg),
                 static_cast<unsigned>(r.ae.tgt), static_cast<int>(r.ae.exposure * 1e6f),
                 static_cast<int>(llroundf(r.ae.gain * 256.0f)), static_cast<int>(r.ae.sifrExposure * 1e6f),
                 static_cast<int>(llroundf(r.ae.sifrGain * 256.0f)), static_cast<int>(r.ae.lux * 1000.0f));
        const size_t n = strlen(gText);
        if (n >= 7 && n + 1 < kTextChars) {
            // Opens a gap before the last three digits by moving them, " lux" and the terminator,
            // eight bytes, one place right: 12345 lux becomes 12.345 lux.
            memmove(gText + n - 6, gText + n - 7, 8);
            gText[n - 7] = '.';
        }
        f.Text(gText, f.TX, y, C(eColor_White), 368, f.s);
        const float fl = r.ae.flicker;
        // The fraction is padded to three digits, otherwise 50.0625 would read 50.62 and not
        // 50.062.
        snprintf(gText, kTextChars, "   Flicker: %d.%03d Hz", static_cast<int>(fl),
                 static_cast<int>(fl * 1000.0f) % 1000);
        f.Text(gText, f.TX, y + 8 * f.s, C(eColor_White), 368, f.s);
        y += 16 * f.s;
    }
    if (flags & (eDebugOverlay_flagAE | eDebugOverlay_flagFDAE | eDebugOverlay_flagFDAETracking)) {
        snprintf(gText, kTextChars, "  FDAE:scen{av=%d tgt=%d} fac{av=%d tgt=%d}x%d LTMx%u%%", r.ae.sceneAvg,
                 r.ae.sceneTgt, r.ae.faceAvg, r.ae.faceTgt, r.ae.faceFactor,
                 static_cast<unsigned>(static_cast<int>(r.ae.ltmFactor * 100.0f)));
        f.Text(gText, f.TX, y, C(eColor_White), 368, f.s);
        y += 8 * f.s;
    }
    if ((flags & eDebugOverlay_flagICAE) && r.ic.exposure != 0.0f) {
        const float sifr = r.ic.sifrExposure * r.ic.sifrGain;
        // Difference in stops between the two products of exposure and gain, printed in
        // hundredths: a ratio of eight shows 300. A SIFR product of zero has no logarithm and
        // shows 0.
        const float diff = sifr > 0.0f ? log2f(r.ic.exposure * r.ic.gain) - log2f(sifr) : 0.0f;
        snprintf(gText, kTextChars, "   AE/IC: {%d x%d} SIFR={%d x%d} diff=%d/100 stop req=%x",
                 static_cast<int>(r.ic.exposure * 1000.0f), static_cast<int>(r.ic.gain),
                 static_cast<int>(r.ic.sifrExposure * 1000.0f), static_cast<int>(r.ic.sifrGain),
                 static_cast<int>(diff * 100.0f), r.ic.requestMask);
        f.Text(gText, f.TX, y, C(eColor_White), 368, f.s);
        y += f.L;
    }
    if (flags & eDebugOverlay_flagAEHistory) AEHistoryGraph(channel, f, &y);
    if ((flags & eDebugOverlay_flagICAE) && r.hrGainDown != 0.0f) {
        snprintf(gText, kTextChars, "HR: HR=%u SIFR=%u GainDown=%.3f}", r.hrPrimary, r.hrSifr,
                 static_cast<double>(r.hrGainDown));
        f.Text(gText, f.TX, y, C(eColor_Grey3), 281, f.s);
        y += f.L;
    }
    if ((flags & eDebugOverlay_flagWB) && r.wb.rGain > 0.0f) {
        snprintf(gText, kTextChars, "WB: %d lux stab=%u preCCM=[%d,%d,%d]", r.wb.lux, r.wb.stability,
                 static_cast<int>(r.wb.preCcm[0]), static_cast<int>(r.wb.preCcm[1]), static_cast<int>(r.wb.preCcm[2]));
        f.Text(gText, f.TX, y, C(eColor_Red4), 238, f.s);
        snprintf(gText, kTextChars, "   cct=%d K RBsc=%d,%d daySc=%d lightTblS=%d", r.wb.cct,
                 static_cast<int>(r.wb.rGain * 1000.0f), static_cast<int>(r.wb.bGain * 1000.0f),
                 static_cast<int>(r.wb.daylightScale), static_cast<int>(r.wb.lightTableScale));
        f.Text(gText, f.TX, y + 8 * f.s, C(eColor_Red4), 238, f.s);
        y += 8 * f.s + f.L;
    }
    if (flags & eDebugOverlay_flagPicker) {
        snprintf(gText, kTextChars, "Picker: Y=%3d RGB={%3d, %3d, %3d} G/R=%d G/B=%d", pick.y, pick.r, pick.g, pick.b,
                 pick.r ? pick.g * 4096 / pick.r : 0, pick.b ? pick.g * 4096 / pick.b : 0);
        const sOverlayYUV own{static_cast<uint8_t>(pick.y), static_cast<uint8_t>(pick.u), static_cast<uint8_t>(pick.v)};
        f.Text(gText, f.TX, y, own, (pick.y + 128) % 256, f.s);
        // Half the range away from the picked luma, wrapping at 256, so the marks stand out
        // against the patch: 200 gives 72.
        const sOverlayYUV contrast{static_cast<uint8_t>((pick.y + 128) % 256), own.u, own.v};
        const float W = static_cast<float>(f.W), H = static_cast<float>(f.H);
        drawWholeRectYUV({0.4921875f - 1 / W, 0.4921875f - 1 / H, 2 / W + 1.0f / 64, 2 / H + 1.0f / 64}, luma, chroma,
                         width, height, f.stride, contrast.y, contrast.u, contrast.v, false, packed, 0, 0);
        // A balance plot: the pointer runs right by log2(G/R) and up by log2(G/B), in arm lengths
        // of H / 8. A grey patch leaves it at the centre, and G twice R carries it as far right as
        // the arm ends. With G at 0 the logarithms would be infinite, so nothing is drawn.
        if (pick.g != 0) {
            const int cx = f.X0 + f.W / 2, cy = f.Y0 + f.H / 2, rr = f.H / 8;
            f.Line(cx - rr, cy, cx + rr, cy, contrast);
            f.Line(cx, cy - rr, cx, cy + rr, contrast);
            const float gr = pick.r ? log2f(static_cast<float>(pick.g) / pick.r) : 0.0f;
            const float gb = pick.b ? log2f(static_cast<float>(pick.g) / pick.b) : 0.0f;
            f.Line(cx, cy, cx + static_cast<int>(gr * rr), cy - static_cast<int>(gb * rr), contrast);
            f.Text("B", cx - height / 64, cy - rr - height / 64, contrast, -1, f.s);
            f.Text("R", cx + rr + height / 64, cy, contrast, -1, f.s);
        }
        y += f.L;
    }
    if (flags & eDebugOverlay_flagAF) {
        snprintf(gText, kTextChars, "AF: %u lux DF=%u PDAFRes=%u canStart=%u oneSh=%u", live.afLux, live.afDf,
                 live.afPdaf, live.afCanStart, live.afOneShot);
        f.Text(gText, f.TX, y, C(eColor_Pink3), 246, f.s);
        y += f.L;
    }
    if (flags & eDebugOverlay_flagHorizon) Horizon(f);
    if (flags & eDebugOverlay_flagLTCGrid) {
        Grid(channel, f, live.ltcGrid, live.gridKey, true, live);
        y += f.L;
    }
    if (flags & eDebugOverlay_flagCCMGrid) {
        Grid(channel, f, live.ccmGrid, live.gridKey, false, live);
        y += f.L;
    }
    // Takes the live record because it expires slots and stores maxima in it.
    if (live.slotCount) MapsAndTables(channel, live, f, y);
    if (flags & eDebugOverlay_flagLTMHistograms) Histograms(live, f);
}

// The local histograms one per grid tile (8 x 6: no tone-mapping metadata
// buffer gives another grid here) and the global one at the centre tile.
void COverlayService::Histograms(const sOverlayChannelData& r, const sFrame& f) {
    constexpr int gw = 8, gh = 6;
    const int tw = f.W / gw, th = f.H / gh;
    const int hw = tw < 42 ? 32 : (tw * 8) / 10, hh = th < 42 ? 32 : (th * 8) / 10;
    // Scales to the set's own peak, so heights cannot be compared between tiles. `yb` is the
    // baseline and bars grow upwards; a set without a positive bin shows one flat row.
    auto bars = [&](const float* bins, int n, int x0, int yb, const sOverlayYUV& c) {
        float m = 0.0f;
        for (int q = 0; q < n; ++q) m = fmaxf(m, bins[q]);
        if (!(m > 0.0f)) {
            f.Fill(x0, yb, hw, 1, c);
            return;
        }
        for (int q = 0; q < n; ++q) {
            // Both edges are rounded from the same formula, so each bar starts where the previous
            // one ended. With hw = 192 and 64 bins all bars are 3 wide; with fewer pixels than
            // bins some get width 0.
            const int a = x0 + static_cast<int>(static_cast<float>(q) * hw / n + 0.5f);
            const int b = x0 + static_cast<int>(static_cast<float>(q + 1) * hw / n + 0.5f);
            const int h = bins[q] > 0.0f ? static_cast<int>(bins[q] * hh / m + 0.5f) : 1;
            f.Fill(a, yb - h, b - a, h, c);
        }
    };
    // The array must hold 48 runs of 64 bins, tiles row by row: i = 2, j = 1 starts at bin 640.
    if (r.localHist)
        for (int j = 0; j < gh; ++j)
            for (int i = 0; i < gw; ++i)
                bars(r.localHist + (j * gw + i) * 64, 64, f.X0 + tw / 2 - hw / 2 + (f.W * i) / gw,
                     f.Y0 + th / 2 + hh / 2 + (f.H * j) / gh, C(eColor_Violet1));
    if (r.globalHist)
        bars(r.globalHist, 256, f.X0 + tw / 2 - 2 * (hw / 2) + ((gw / 2) * f.W) / gw,
             f.Y0 + th / 2 + 2 * (hh / 2) + ((gh / 2) * f.H) / gh, C(eColor_Green1));
}

void COverlayService::AEHistoryGraph(unsigned long ch, const sFrame& f, int* y) {
    const sOverlayAEHistoryEntry* ring = mHistory[ch];
    const int32_t index = mHistoryIndex[ch];
    if (!ring || index < 0) return;
    // k is the height of one graph unit, growing from 1 to 4, which it reaches at 456 rows. The
    // upper and lower band are 38 units each, so the graph takes 76 * k rows, 304 at most.
    const int k = f.height < 608 ? f.height / 152 + 1 : 4, B = 38 * k;
    const int T = ((*y + 1) & ~1) + 2 * k;
    const int bw = Max(2, static_cast<int>(f.width / 200.0 + 0.5)) & ~1;
    const int R = Min(((f.width / 2 + 1) & ~1) + 120 * bw, (2 * f.width) / 3);
    const int n = Min(index, static_cast<int>(kHistory));
    const int left = R - bw * (n - 1);
    f.Fill(left, T, bw * n, B, 76, 128, 128);
    f.Fill(left, T + B, bw * n, B, 153, 128, 128);
    for (int i = 0; i < n; ++i) {
        // i = 0 reads the entry at `index`, drawn at R, and older entries go leftwards; the modulo
        // takes an index past kHistory back into the ring.
        const sOverlayAEHistoryEntry& e = ring[(kHistory + static_cast<uint32_t>(index) - i) % kHistory];
        const int x = R - i * bw;
        // A negative logGain leaves the upper bar out. Each unit is k rows, counted from -12 for
        // exposure and -1 for gain: at k = 4 an exposure of -5 takes about 28 rows and a gain of 2
        // another 12 on top, growing up from row 19 * k.
        if (e.logGain >= 0.0f) {
            const float yA = static_cast<float>(T + 19 * k);
            const float ev = fmaxf(0.0f, fmaxf(e.logExposure + 12.0f, 0.0f) * k), g = fmaxf(e.logGain + 1.0f, 0.0f) * k;
            const int y1 = static_cast<int>(yA - ev - 0.5f), y2 = static_cast<int>(yA - (ev + g) - 0.5f);
            f.Fill(x, y1, bw, static_cast<int>(yA) - y1, C(eColor_Blue3));
            f.Fill(x, y2, bw, y1 - y2, C(eColor_Red3));
        }
        // The SIFR values mirror this downwards from row 21 * k. The damping mark is drawn last so
        // the bars cannot hide it; a damp of 1 puts it 17 * k below that base.
        if (e.logSifrGain >= 0.0f) {
            const float yB = static_cast<float>(T + 21 * k);
            const float ev = fmaxf(0.0f, fmaxf(e.logSifrExposure + 12.0f, 0.0f) * k);
            const float g = fmaxf(e.logSifrGain + 1.0f, 0.0f) * k;
            const int y1 = static_cast<int>(ev + yB + 0.5f), y2 = static_cast<int>(ev + g + yB + 0.5f);
            f.Fill(x, static_cast<int>(yB), bw, y1 - static_cast<int>(yB), C(eColor_Blue1));
            f.Fill(x, y1, bw, y2 - y1, C(eColor_Red1));
            const int yD = static_cast<int>(yB + e.damp * 17.0f * k);
            f.Fill(x, yD, bw, k, C(eColor_Amber4));
        }
        // 400 fills the lower band: at k = 4 a target of 200 stands 76 rows above the bottom edge.
        // Larger values are held at the band's top, and where both marks coincide the average
        // covers the target.
        const int ht = Min(B, static_cast<int>(B / 400.0f * e.tgt)), ha = Min(B, static_cast<int>(B / 400.0f * e.avg));
        f.Fill(x, T + 76 * k - ht, bw, k, C(eColor_Green1));
        f.Fill(x, T + 76 * k - ha, bw, k, C(eColor_Violet1));
    }
    *y = T + 76 * k + 8 * f.s;
}

void COverlayService::getHorizon(float* angle, float* gravityZ) {
    // With neither flag set the outputs stay untouched, so the caller must preset them.
    if (!(mFlags & (eDebugOverlay_flagHorizon | 0x80000000u)) || !angle || !gravityZ) return;
    _sVector3d g{};
    const int res = CMotionService::instance ? CMotionService::instance->GetGravityByTs(0, &g, false) : -1;
    // On failure only gravityZ is written: 1.0 makes Horizon give up, and the angle keeps the
    // caller's value.
    if (res != 0) {
        CLogger::Print("DbgOverlay::%s:%d:ERROR: GetGravityByTs returned %d\n", "getHorizon", 369, res);
        *gravityZ = 1.0f;
        return;
    }
    *angle = atan2f(g.y, g.x);
    *gravityZ = g.z;
    if (mLogMask & 0x800)
        CLogger::Print("DbgOverlay::%s:%d:G=%.3f,%.3f,%.3f =>Horiz=%.3f rad=%.2f deg (G.Z=%.2f)\n", "getHorizon", 389,
                       static_cast<double>(g.x), static_cast<double>(g.y), static_cast<double>(g.z),
                       static_cast<double>(*angle), static_cast<double>(*angle * 57.29578f), static_cast<double>(g.z));
}

void COverlayService::Horizon(const sFrame& f) {
    float a = -100.0f, gz = 1.0f;
    getHorizon(&a, &gz);
    // Near 1 the camera points almost straight up or down, and the little gravity left in the
    // image plane gives no useful angle.
    if (fabsf(gz) >= 0.95f || a < -10.0f) return;
    constexpr float kPi = 3.14159265f;
    int level = 0;
    _eColor colour = eColor_Amber4;
    // Compares with each quarter turn, so a camera turned by 90 degrees counts as level too.
    // Within about 0.4 degrees the bars turn green and 4 thick, within 0.1 degrees 8 thick.
    for (int q = -4; q <= 4; ++q) {
        const float ref = q * kPi / 2, d = fabsf(a - ref);
        if (d < 0.00698f) level = 4, colour = eColor_Green1;
        if (d < 0.001745f) level = 8, colour = eColor_Green3, a = ref;
    }
    const int ys[2] = {f.Y0 + f.H / 3, f.Y0 + 2 * f.H / 3};
    if (level > 0) {
        for (int y : ys) f.Fill(f.X0, y, f.W, level, C(colour));
        return;
    }
    // Half the diagonal, 1101 for 1920 x 1080, which is more than half the width, so a line still
    // spans the area from side to side up to about 29 degrees of tilt.
    const float rho = 0.5f * sqrtf(static_cast<float>(f.W) * f.W + static_cast<float>(f.H) * f.H);
    const float cx = static_cast<float>(f.X0 + f.W / 2);
    for (int cy : ys)
        f.Line(static_cast<int>(cx - rho * cosf(a)), static_cast<int>(cy + rho * sinf(a)),
               static_cast<int>(cx + rho * cosf(a)), static_cast<int>(cy - rho * sinf(a)), C(colour));
}

void COverlayService::Grid(unsigned long ch, const sFrame& f, const uint32_t grid[4], uint32_t key, bool ltc,
                           const sOverlayChannelData& r) {
    CProcWindowService* pw = CProcWindowService::instance;
    if (!pw) return;
    auto place = [&](const CProcWindowService::sRect& in, uint32_t k, int* o) {
        CProcWindowService::sRect out{};
        pw->MapAbsoluteRect(static_cast<uint32_t>(ch), kGridDomain, kPanelDomain, &in, &out, k, false, true, true);
        o[0] = static_cast<int32_t>(out.x) + f.offsetX, o[1] = static_cast<int32_t>(out.y) + f.offsetY;
        o[2] = static_cast<int>(out.width), o[3] = static_cast<int>(out.height);
    };
    const float cw = static_cast<float>(grid[2]), chh = static_cast<float>(grid[3]);
    // The origin is shifted back by a fraction of a cell, in 65535ths: 32768 with a cell of 64
    // gives -32. It passes through int because converting a negative float straight to unsigned is
    // undefined; `place` casts the mapped result back to signed.
    const CProcWindowService::sRect in{static_cast<uint32_t>(static_cast<int>(-(grid[0] / 65535.0f) * cw)),
                                       static_cast<uint32_t>(static_cast<int>(-(grid[1] / 65535.0f) * chh)), grid[2],
                                       grid[3]};
    int o[4];
    place(in, key, o);
    snprintf(gText, kTextChars, ltc ? "LTC grid: ch=%lu, cnt=%u" : "sCCM Grid ch=%lu, cnt=%u", ch, key);
    f.Text(gText, ltc ? o[0] + o[2] / 2 : o[0] + o[2], ltc ? o[1] + o[3] / 2 : o[1] + o[3], C(eColor_White), 368, f.a);
    const int cols = ltc ? 8 : 16, rows = ltc ? 6 : 12;
    for (int i = 0; i < cols; ++i)
        for (int j = 0; j < rows; ++j) {
            const int cx = o[0] + o[2] * i, cy = o[1] + o[3] * j, h = i == 0 && j == 0 ? 5 : 2;
            // 2 * h + 1 neighbouring lines make a cross 5 pixels thick, and 11 at the first node,
            // which marks the grid's origin.
            for (int t = 0; t <= 2 * h; ++t) {
                f.Line(cx - 10, cy - h + t, cx + 10, cy - h + t, C(eColor_Green1));
                f.Line(cx - h + t, cy - 10, cx - h + t, cy + 10, C(eColor_Green1));
            }
        }
    if (!ltc) return;
    const CProcWindowService::sRect boxes{r.ltcBoxes[0], r.ltcBoxes[1], r.ltcBoxes[2], r.ltcBoxes[3]};
    // The boxes are mapped from their own rectangle and key. Where both mappings agree, each box
    // frames a cross, and a difference between them shows as a shift.
    place(boxes, r.boxKey, o);
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 6; ++j) {
            const int cx = o[0] + o[2] * i, cy = o[1] + o[3] * j;
            f.Line(cx - 10, cy - 10, cx + 10, cy - 10, C(eColor_Rose1));
            f.Line(cx - 10, cy + 10, cx + 10, cy + 10, C(eColor_Rose1));
            f.Line(cx - 10, cy - 10, cx - 10, cy + 10, C(eColor_Rose1));
            f.Line(cx + 10, cy - 10, cx + 10, cy + 10, C(eColor_Rose1));
        }
}
