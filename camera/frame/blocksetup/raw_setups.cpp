/*
 * Programs the raw path's stages for a frame: black level and linearisation, the split between raw
 * scalers, white balance, lens shading and the idle local tone map. Values are first worked out in
 * fixed point and then written through the driver objects passed in. Black level and white balance
 * share one scale: BLCSetup stretches the signal to end at 57087, the level at which WBGSetup
 * clips. White balance gains are picked by WbgChoose, whose state carries over from frame to
 * frame, and scaled by WbgGains inside WBGSetup.
 */
#include "camera/frame/blocksetup/raw_setups.h"

#include "camera/hardware/engine/driver/Ridez/be_drivers.h"

namespace ridez {

sWbgGains WbgGains(const uint16_t rgrgbb[4], uint32_t multiplier) {
    // The product is formed in 32 bits, which holds for 16-bit gains with multipliers up to 65537.
    const uint32_t m = multiplier ? multiplier : kUnityQ13;
    // By colour channel: Gr, R, B, Gb.
    const uint32_t scaled[4] = {rgrgbb[1] * m >> 13, rgrgbb[0] * m >> 13, rgrgbb[3] * m >> 13, rgrgbb[2] * m >> 13};
    uint32_t top = 0;
    for (uint32_t v : scaled) top = v > top ? v : top;
    uint16_t shift = 0;
    // Counts the bits the largest gain has above 16. A gain of 40000 with multiplier 16384 scales
    // to 80000, so the shift is 1 and 40000 is stored. All four channels share the shift, which
    // keeps their ratios.
    for (uint32_t high = top >> 16; high; high >>= 1) ++shift;
    sWbgGains g{};
    for (uint32_t c = 0; c < 4; ++c) g.gain[c] = static_cast<uint16_t>(scaled[c] >> shift);
    g.shift = shift;
    return g;
}

void WbgChoose(sWbState& s, bool flashFrame, const uint16_t frameGains[4], uint16_t out[4]) {
    const uint32_t f = flashFrame ? 1 : 0;
    const uint16_t* from = s.last;
    // The flash and normal slots have their own mode and manual gains but share `last`, so a held
    // mode can carry gains over from the other kind of frame.
    if (s.mode[f] == 2) from = s.manual[f];
    else if (s.mode[f] == 0) from = frameGains;
    for (uint32_t i = 0; i < 4; ++i) {
        // A frame before the first white-balance result carries zeros: they
        // would black the picture out.
        uint16_t g = from[i];
        if (!g) g = s.last[i] ? s.last[i] : kUnityQ12;
        out[i] = s.last[i] = g;
    }
}

const uint32_t* DecompandingCurve() {
    // No curve values are given for the sensors: the stage is loaded with
    // the straight line, entry k at k x 256 (the last at 65535).
    static const auto curve = [] {
        struct sCurve {
            uint32_t v[kSlinEntries];
        } c{};
        // Entry 256 would be 65536, one past 16 bits, so it is held at 65535. The table is built
        // on the first call and the pointer stays valid afterwards.
        for (uint32_t k = 0; k < kSlinEntries; ++k) c.v[k] = k * 256 > 0xFFFF ? 0xFFFF : k * 256;
        return c;
    }();
    return curve.v;
}

namespace {
constexpr int64_t kBlcRange = int64_t{kWhiteAbove} * 4096;  // 233828352
constexpr uint32_t kBits17 = 0x1FFFF;

// A level at or past the top would leave no range (a division by zero or
// a negative gain): it is held one below the top.
int64_t BlcGain(int64_t top, int64_t d) { return kBlcRange / (top - (d < top ? d : top - 1)); }

template <typename F>
void OnScalers(uint32_t scalers, CISPGOCDrvRidez* const blc[2], F f) {
    for (uint32_t s = 0; s < scalers; ++s)
        if (blc[s]) f(*blc[s]);
}
template <typename F>
void OnRscl(uint32_t scalers, CISPRawScaleDrvRidez* const rscl[2], F f) {
    // The scaler array itself may be null here, as may its entries; OnScalers accepts null entries
    // only.
    for (uint32_t s = 0; s < scalers; ++s)
        if (rscl && rscl[s]) f(*rscl[s]);
}
}  // namespace

sBlcResult BLCSetup(CISPGOCDrvRidez* const blc[2], CISPRawScaleDrvRidez* const rscl[2], bool dualRawScaler,
                    const sBlcState& state, const sBlcFrame& f, uint32_t slinTable[kSlinEntries]) {
    const int64_t top = f.rawBits < 16 ? 65535 : 0xFE00;
    const uint32_t scalers = dualRawScaler ? 2 : 1;
    sBlcResult r{f.adjust, eSlin::Off, {}};
    uint16_t out[4];
    for (uint32_t c = 0; c < 4; ++c) out[c] = f.normalised ? 0 : state.out[c];
    int64_t d = 0;
    bool overflow = false;
    for (uint32_t c = 0; c < 4; ++c) {
        // d and overflow are rewritten on each pass, so after the loop they hold channel 3's
        // values, on which the choice of stage below rests.
        d = int64_t{f.black[c]} + state.black[c] + f.adjust;
        int64_t gain = BlcGain(top, d);
        if (f.decompand) {
            gain = gain * f.decompandGain >> 8;
            // Without black, a companding gain of 5120 (20.0) makes 3567 into 71340, which no
            // longer fits the 16-bit field and sends the frame to the linearisation.
            overflow = (gain >> 16) != 0;
        }
        if (f.normalised) gain = BlcGain(top, f.frameBlack);
        r.gain[c] = static_cast<uint32_t>(gain);
        const uint16_t field = static_cast<uint16_t>(gain < 0xFFFF ? gain : 0xFFFF);
        OnScalers(scalers, blc, [&](CISPGOCDrvRidez& b) { b.GainSet(c, field); });
    }
    const int64_t b = f.decompand || f.normalised ? f.frameBlack : d;
    // With one raw scaler the loops stop at index 0, so the second scaler's stages have to be put
    // off separately.
    if (f.secondScalerMode == 1) {
        if (blc[1]) blc[1]->Enable(false);
        if (rscl && rscl[1]) rscl[1]->SLINBypass(true);
    }
    OnScalers(scalers, blc, [&](CISPGOCDrvRidez& s) { s.Enable(state.enable != 0); });
    // Offsets are negative numbers in 17-bit two's complement: a black of 4096 becomes 0x1F000.
    const uint32_t in = static_cast<uint32_t>(-b) & kBits17;
    if (!overflow) {
        for (uint32_t c = 0; c < 4; ++c)
            OnScalers(scalers, blc, [&](CISPGOCDrvRidez& s) {
                s.OffsetsSet(c, in, static_cast<uint32_t>(-int32_t{out[c]}) & kBits17);
            });
        OnRscl(scalers, rscl, [](CISPRawScaleDrvRidez& s) { s.SLINBypass(true); });
    } else {
        // The gain the stage cannot hold goes into the linearisation, and
        // the black with it; the curve stays for the frame, since a
        // bypassed stage would leave the black in.
        for (uint32_t k = 0; k < kSlinEntries; ++k) {
            // The product is taken in 64 bits and held at 32. For a gain of 71340 the last entry,
            // k = 256, is 71341.
            const uint64_t v = uint64_t{k} * (uint64_t{r.gain[3]} * 256) / 65535;
            slinTable[k] = v > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(v);
        }
        OnRscl(scalers, rscl, [&](CISPRawScaleDrvRidez& s) {
            s.SLinMemAccess(slinTable, kSlinEntries, true);
            s.SLINBypass(false);
            for (uint32_t c = 0; c < 4; ++c) s.SLinOffsetInSet(c, in);
        });
        for (uint32_t c = 0; c < 4; ++c)
            OnScalers(scalers, blc, [&](CISPGOCDrvRidez& s) {
                // The input offset is 0 because the linearisation already takes the black off;
                // setting it here too would subtract it twice.
                s.OffsetsSet(c, 0, static_cast<uint32_t>(-int32_t{out[c]}) & kBits17);
            });
        r.slin = eSlin::Linear;
        return r;
    }
    // Reached only when the gain fitted. The black comes off in the black-level stage, so the
    // curve runs with input offsets of 0, and the bypass set above is lifted again.
    if (f.rawBits >= 16) {
        OnRscl(scalers, rscl, [](CISPRawScaleDrvRidez& s) {
            s.SLinMemAccess(const_cast<uint32_t*>(DecompandingCurve()), kSlinEntries, true);
            s.SLINBypass(false);
            for (uint32_t c = 0; c < 4; ++c) s.SLinOffsetInSet(c, 0);
        });
        r.slin = eSlin::Decompanding;
    }
    return r;
}

void FPNRSetup(CISPRawScaleDrvRidez* const rscl[2], bool dualRawScaler) {
    OnRscl(dualRawScaler ? 2 : 1, rscl, [](CISPRawScaleDrvRidez& s) { s.FPNRBypass(true); });
}

sScalerRects RsclCropMergeSetup(CISPRawProcDrvRidez& raw, const sRsclFrame& f) {
    const uint32_t w = f.scalerWidth, h = f.scalerHeight;
    sScalerRects out{};
    out.rect[0][2] = w, out.rect[0][3] = h;
    if (!f.dual) {
        raw.DualRsclCropConfig(0, nullptr);
        raw.DualRsclMergeConfig(false, nullptr);
        // Otherwise the second rectangle stays all zero, meaning that scaler has no part of the
        // frame.
        if (f.secondPassesThrough) out.rect[1][2] = w, out.rect[1][3] = h;
        return out;
    }
    // A frame narrower than the overlap starts the second scaler at 0.
    const uint32_t second = f.rawWidth / 2 > 64 ? f.rawWidth / 2 - 64 : 0;
    CISPRawProcDrvRidez::sDualCrop crop{f.rawWidth, f.rawHeight, {{0, 0, w, h}, {second, 0, w, h}}};
    raw.DualRsclCropConfig(3, &crop);
    const uint32_t mw = f.fhsOn ? w / 2 : w, m = f.fhsOn ? f.mergeColumn / 2 : f.mergeColumn;
    const uint32_t overlap = f.fhsOn ? 32 : 64;
    // For a merge column of 1936 the last three values are 1936, 64 and 2000, or 968, 32 and 1000
    // with FHS on. The rectangles returned keep the full scaler width either way.
    const uint32_t merge[8] = {mw, h, mw, h, 0, m, overlap, m + overlap};
    raw.DualRsclMergeConfig(true, merge);
    out.rect[1][0] = second, out.rect[1][2] = w, out.rect[1][3] = h;
    return out;
}

// Both scalers are set even when a single one takes the frame.
void FHSSetup(CISPRawProcDrvRidez& raw, bool fhsOn, uint32_t scalerWidth) {
    for (uint32_t s = 0; s < 2; ++s) {
        CISPRawScaleDrvRidez* r = raw.RawScaleGet(s);
        if (fhsOn) r->FHSConfig(scalerWidth, scalerWidth >> 1);
        else r->FHSBypass(true);
    }
}

void WBGSetup(CISPGOCDrvRidez& wbg, bool pedestalMode, const uint16_t gains[4], uint32_t multiplier) {
    const uint32_t low = static_cast<uint32_t>(-static_cast<int32_t>(kPedestal));
    // Pedestal mode ignores the gains and lifts the signal by 8448 at unity gain. White at 57087
    // then lands exactly on 65535, hence the higher clip.
    if (pedestalMode) {
        for (uint32_t c : kWbgOrder) wbg.OffsetsSet(c, 0, kPedestal);
        for (uint32_t c : kWbgOrder) wbg.ClipsSet(c, low, 65535);
        for (uint32_t c : kWbgOrder) wbg.GainSet(c, 4096);
        return;
    }
    for (uint32_t c : kWbgOrder) wbg.OffsetsSet(c, 0, 0), wbg.ClipsSet(c, low, kWhiteAbove);
    const sWbgGains g = WbgGains(gains, multiplier);
    for (uint32_t c : kWbgOrder) wbg.GainSet(c, g.gain[c]);
    for (uint32_t c : kWbgOrder) wbg.GainShiftSet(c, g.shift);
}

uint32_t GridOffset(uint32_t value, uint32_t step) {
    if (!step) return 0;
    // q carries two bits more than the result, and the last step rounds on them: value 1 with step
    // 3 gives 43690, then 21845, then 10923. The shift by 17 needs 64 bits once value reaches
    // 32768.
    const uint64_t q = (static_cast<uint64_t>(value) << 17) / step;
    return static_cast<uint32_t>(((q >> 1) + 1) >> 1);
}

namespace {
// 2^32 / step in the 32-bit register: a one-pixel step saturates. A frame
// binned by 2^shift across crosses the grid that much faster.
uint32_t Interval(uint32_t step, uint32_t shift = 0) {
    // The step must not be 0; LSCSetup ensures this by adding 1 to the stored field. A step of 64
    // gives 67108864, and twice that with a shift of 1. Shifts above 8 count as 8.
    const uint64_t v = (1ull << (32 + (shift < 8 ? shift : 8))) / step;
    return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(v);
}
}  // namespace

sLscResult LSCSetup(CISPLSCDrvRidez& lsc, const sLensShadingOutput* record, const void* buffer, bool hostEnable,
                    uint32_t originX, uint32_t originY, uint32_t shiftX) {
    sLscResult r{};
    // Returning the zeroed result leaves the fetch with no buffer, address or size.
    if (!record) {
        lsc.Enable(false);
        return r;
    }
    // With a record the grid and the fetch are filled in even if the host has the block off; only
    // `applied` and the enable follow the host.
    lsc.Enable(hostEnable);
    r.applied = hostEnable;
    r.strength = record->strength / 256.0f;
    const uint32_t stepX = record->stepXm1 + 1u, stepY = record->stepYm1 + 1u;
    r.intervalX = Interval(stepX, shiftX), r.intervalY = Interval(stepY);
    lsc.GridIntervalSet(r.intervalX, r.intervalY);
    // The origin is added in sensor pixels and divided by the unbinned step, so shiftX must not
    // enter here.
    r.offsetX = GridOffset(record->offsetX + originX, stepX);
    r.offsetY = GridOffset(record->offsetY + originY, stepY);
    lsc.GridOffsetSet(r.offsetX, r.offsetY);
    lsc.GridSpacingSet(record->spacingX, record->spacingY);
    lsc.ConfigFirstPix(record->firstPixel);
    r.dma = {buffer, record->table, record->tableSize, 0x9000, record->countX, record->countY, record->rowBytes};
    return r;
}

sLtmResult LTMSetupWithoutResult(CISPCLRProcDrvRidez& clr, const uint16_t thumbnails[6], bool localHist,
                                 bool globalHist, bool bypassRequest) {
    clr.LTMwMixLUTEnable(true);
    for (uint32_t i = 0; i < 6; ++i) clr.ThumbnailEnable(i, thumbnails[i] != 0);
    clr.LocalHistogramEnable(localHist);
    clr.GlobalHistogramEnable(globalHist);
    clr.LTMBypass(bypassRequest);
    clr.LTCEnable(false);
    clr.LTMGTCEnable(false);
    clr.LTMCCMEnable(false);
    // Both flags are false to match the curve and matrix switched off above, so no fetch is asked
    // for a table that is not in use.
    return {false, false};
}

}  // namespace ridez
