// The parameter set's derivation: inputs, the rate-control constants and
// range offsets of the format class, then the first slice height that
// divides the picture and passes every range check.
#include "display/blocks/dsc/pps_handler.h"

#include <math.h>
#include <initializer_list>
#include <stdlib.h>
#include <string.h>

#include "display/blocks/dsc/pps_internal.h"
#include "display/framebuffer/object/glb_log.h"

namespace GLB {

namespace {

constexpr uint32_t kFail = 0x8000000Au;
// Eleven fraction bits are why the per-group offsets below are scaled by 2048.
constexpr uint32_t kFracBits = 11, kPixelsPerGroup = 3;
constexpr const char* kOp = "build_pps";

// Rounds halves up for values of zero or more, which is what the callers pass. The cast truncates
// toward zero, so -1.7 would give -1.
int32_t r(double x) { return int32_t(x + 0.5); }
// Negative input becomes 0 before the cast, since converting a negative double to unsigned is not
// defined in general.
uint32_t up(double x) { return x <= 0 ? 0 : uint32_t(ceil(x)); }

// The list must not exceed dsc::kRanges values, as the count is not checked; a shorter list leaves
// the tail unset.
void set15(int32_t out[dsc::kRanges], std::initializer_list<int32_t> v) {
    uint32_t i = 0;
    for (int32_t x : v) out[i++] = x;
}

// The range offsets and initial offset of the format class at bpp.
uint32_t offsets(uint32_t cls, double bpp, int32_t o[dsc::kRanges]) {
    if (cls == 0) {
        if (bpp <= 6) {
            set15(o, {0, -2, -2, -4, -6, -6, -8, -8, -8, -10, -10, -12, -12, -12, -12});
        } else if (bpp < 8) {
            // Blends the rows on either side: k = 0 gives the row for 6 bpp and k = 2 the one for
            // 8. At 7 bpp, k is 1 and the row starts 1, -1, -1, -3, -5.
            const int32_t k = r(bpp - 6);
            set15(o, {k, k - 2, k - 2, k - 4, k - 6, -6, -8, -8, -8, -10, -10, k - 12, -12, -12, -12});
        } else if (bpp <= 12) {
            set15(o, {2, 0, 0, -2, -4, -6, -8, -8, -8, -10, -10, -10, -12, -12, -12});
        } else if (bpp < 15) {
            // Again the ends meet the neighbouring rows. At 13.5 bpp, e is 1.5, so a = 3, c = 4, d
            // = 1 and the row starts 6, 4, 3, 1, -1.
            const double e = bpp - 12;
            const int32_t a = r(2 * e), c = r(8.0 / 3 * e), d = r(2.0 / 3 * e);
            set15(o, {c + 2, c, a, a - 2, a - 4, a - 6, a - 8, r(4.0 / 3 * e) - 8, d - 8, d - 10, -10, -10, -12, -12,
                      -12});
        } else {
            set15(o, {10, 8, 6, 4, 2, 0, -2, -4, -6, -8, -10, -10, -12, -12, -12});
        }
        // The initial offset falls in two slopes without a jump: 6144 at 8 bpp, 5888 at 9, 5632 at
        // 10, 3840 at 11 and 2048 from 12.
        if (bpp <= 8) return 6144;
        if (bpp <= 10) return uint32_t(6144 - r(256 * (bpp - 8)));
        if (bpp < 12) return uint32_t(5632 - r(1792 * (bpp - 10)));
        return 2048;
    }
    // The native modes: 4:2:0's bounds are 4:2:2's shifted down by 2.
    const double shift = cls == 3 ? 2 : 0, lo = 8 - shift, hi = 10 - shift;
    int32_t x;
    // x is the twelfth offset, which follows its own bpp steps apart from the rest of the row. For
    // class 2, 6.5 bpp gives -12, 7 gives -11 and 8 gives -10.
    if (cls == 2) x = bpp <= 6 ? -12 : bpp < 8 ? r((bpp - 6) / 2) - 12 : -10;
    else x = bpp <= 4 ? -12 : bpp < 5 ? r(2 * (bpp - 4)) - 12 : -10;
    if (bpp <= lo) {
        set15(o, {2, 0, 0, -2, -4, -6, -8, -8, -8, -10, -10, x, -12, -12, -12});
    } else if (bpp < hi) {
        // e runs from 0 to 2 between the two fixed rows. At e = 1, a is 4 and b is 3, so the row
        // starts 6, 4, 3, 1, -1.
        const double e = bpp - lo;
        const int32_t a = r(4 * e), b = r(3 * e);
        set15(o, {a + 2, a, b, b - 2, b - 4, b - 6, b - 8, r(2 * e) - 8, r(e) - 8, r(e) - 10, -10, x, -12, -12, -12});
    } else {
        set15(o, {10, 8, 6, 4, 2, 0, -2, -4, -6, -8, -10, x, -12, -12, -12});
    }
    if (cls == 2) {
        if (bpp <= 7) return 5632;
        if (bpp < 8) return uint32_t(5632 - r(3584 * (bpp - 7)));
        return 2048;
    }
    if (bpp <= 4) return 6144;
    if (bpp <= 5) return uint32_t(6144 - r(512 * (bpp - 4)));
    if (bpp < 6) return uint32_t(5632 - r(3584 * (bpp - 5)));
    return 2048;
}

// firstLine and secondLine are whole bits per group; sliceBpg, nfl and nsl carry kFracBits
// fraction bits and are shifted down after multiplying. xmit counts pixels, not groups.
struct Model {
    double bpp;
    int64_t xmit, sliceBpg, groupsPerLine, firstLine, nfl, nsl, secondLine;
    bool native420;
};

// The rate-control model's offset after g groups.
int64_t model_bits(const Model& m, int64_t g) {
    // Rounds the delay up to whole groups, so 512 pixels make 171. Up to g0 bits pile up at the
    // full rate; after it sliceBpg drains them.
    const int64_t g0 = (m.xmit + kPixelsPerGroup - 1) / kPixelsPerGroup;
    int64_t v = g <= g0 ? int64_t(ceil(m.bpp * double(g * kPixelsPerGroup)))
                        : int64_t(ceil(m.bpp * double(g0 * kPixelsPerGroup))) - ((m.sliceBpg * (g - g0)) >> kFracBits);
    const int64_t gpl = m.groupsPerLine;
    // The first line gains firstLine bits per group, and the groups after it pay that back through
    // nfl.
    v += g <= gpl ? m.firstLine * g : m.firstLine * gpl - ((m.nfl * (g - gpl)) >> kFracBits);
    if (m.native420) {
        if (g <= gpl) {
            v -= (m.nsl * g) >> kFracBits;
        } else {
            // The second line does not pay for its own extra bits, so n stays at one line while g
            // is inside it. With 100 groups per line, g = 150 adds 50 * secondLine and takes off
            // 100 * nsl / 2048.
            const int64_t n = g <= 2 * gpl ? gpl : g - gpl;
            v += m.secondLine * (g - gpl) - ((m.nsl * n) >> kFracBits);
        }
    }
    return v;
}

}  // namespace

PPSHandler::~PPSHandler() {
    ::free(image_);
    ::free(rc_);
}

bool PPSHandler::init(UPPipe* pipe) {
    UPBlock::init(pipe);
    flags_ = 0;
    if (!image_) image_ = static_cast<uint8_t*>(calloc(1, dsc::kImageBytes));
    if (!rc_) rc_ = make_rc_table();
    return image_ != nullptr && rc_ != nullptr;
}

// Gives null before the tables exist or for an index out of range, so callers must test the
// result.
const uint32_t* PPSHandler::min_qp_row(uint32_t c, uint32_t d, uint32_t row) const {
    return rc_ && c < dsc::kClasses && d < dsc::kDepths && row < dsc::kRows ? rc_->minQp[c][d][row] : nullptr;
}
const uint32_t* PPSHandler::max_qp_row(uint32_t c, uint32_t d, uint32_t row) const {
    return rc_ && c < dsc::kClasses && d < dsc::kDepths && row < dsc::kRows ? rc_->maxQp[c][d][row] : nullptr;
}

void PPSHandler::set_pps_format(uint32_t format) {
    format_ = format;
    fourTwoX_ = format == 1 || format == 2 || format == 4 || format == 5;
}

// Stores the timing and marks it pending; the parameter set is not rebuilt here.
void PPSHandler::capture_timing(const Timing& timing) {
    timing_ = timing;
    pending_ |= 2;
    target_->request_refresh();
}

// One slice-height candidate: every field of the set, false when a value
// the model needs cannot be formed.
bool PPSHandler::candidate(const Inputs& in, uint32_t sh, Pps& p) const {
    const double be = in.be;
    // u is a ceiling on the bits of one three-pixel group: 72 for 8-bit RGB, 78 for 8-bit input
    // that is neither RGB nor native. The extra line bits below are cut so that they and 3 * be
    // stay within it.
    const double u = 3.0 * (in.bpc * (in.native422 ? 4 : 3) + (in.rgb ? 0 : 2));
    // A height of 108 gives 12 + floor(0.09 * 34) = 15 and a height of 4 gives 6. Growth stops at
    // 42 lines.
    double first = sh >= 8 ? 12 + floor(0.09 * double(sh - 8 < 34 ? sh - 8 : 34)) : 2.0 * sh - 2;
    if (first > u - 3 * be) first = u - 3 * be;
    if (first < 0) first = 0;
    double second = in.native420 ? 12 : 0;
    if (second > u - 3 * be) second = u - 3 * be;
    if (second < 0) second = 0;
    p.firstLineBpgOfs = uint32_t(first), p.secondLineBpgOfs = uint32_t(second);
    p.sliceHeight = sh;
    // The native modes halve the width while be is doubled, so the chunk size stays the same: 960
    // pixels at 8 bpp take 960 bytes either way, but in 160 groups instead of 320.
    const uint32_t sw = (in.native422 || in.native420) ? in.sliceWidth / 2 : in.sliceWidth;
    p.chunkSize = up(be * sw / 8);
    const uint32_t groups = (sw + 2) / 3;
    int64_t extra = in.rgb ? 3 * (in.mux + 4 * in.bpc + 2)
                           : ((((in.native422 ? 4 : 3) * in.mux + 4 * in.bpc) | 2) + (in.native422 ? 12 : 8) * in.bpc);
    // Lowers extra until the other bits of the slice fill whole mux words. For 8-bit RGB, 108
    // lines of 960 bytes are 829440 bits, and extra drops from 246 to 240 for a mux of 48.
    const int64_t sliceBits = int64_t(sh) * p.chunkSize * 8;
    while (extra > 0 && (sliceBits - extra) % in.mux != 0) --extra;
    const uint32_t model = dsc::kRcModelSize, io = p.initialOffset;
    // Both cases would otherwise lead to a division by zero or a wrapped difference below.
    if (io >= model || !groups) return false;
    p.initialScaleValue = 65536 / (model - io);
    // A narrow slice has too few groups to step the scale down to 8: with 20 groups a scale of 32
    // becomes 28, and the interval is 1 instead of 0. For a scale under 8 the unsigned difference
    // wraps, so the second test is needed.
    if (groups < p.initialScaleValue - 8 && p.initialScaleValue > 8) p.initialScaleValue = groups + 8;
    p.scaleDecrementInterval = p.initialScaleValue > 8 ? groups / (p.initialScaleValue - 8) : 4095;
    // With a model size of 8192, be of 8, a delay of 512 and extra of 240, this gives 8192 - 4096
    // + 240 = 4336. The range check below must precede the division by the remaining model size.
    const int64_t finalOffset = int64_t(model) - r(be * p.initialXmitDelay) + extra;
    p.finalOffset = uint32_t(finalOffset);
    if (finalOffset >= int64_t(model) || finalOffset < 0) return false;
    const int64_t finalScale = 65536 / (int64_t(model) - finalOffset);
    if (finalScale >= 64) {
        GLB_LOG(
            "WARNING: A final scale value > than 63/8 may have undefinedbehavior on some implementations.  Try "
            "increasinginitial_xmit_delay. \n");
        return false;
    }
    // Spreads the first line's extra bits over the other lines, rounded up: 15 bits at 108 lines
    // give 288. A single line has none to spread over, so it gets 0.
    p.nflBpgOffset = sh >= 2 ? up(double(p.firstLineBpgOfs) * 2048 / (sh - 1)) : 0;
    p.nslBpgOffset = sh > 2 ? up(double(p.secondLineBpgOfs) * 2048 / (sh - 1)) : 0;
    p.sliceBpgOffset = up(double(model - io + extra) * 2048 / (double(groups) * sh));
    // Below 10 there is no step above 9 to time, and finalScale - 9 would be zero or negative in
    // the divisor.
    if (finalScale < 10) {
        p.scaleIncrementInterval = 0;
    } else {
        const uint64_t divisor =
            uint64_t(p.nflBpgOffset + p.sliceBpgOffset + p.nslBpgOffset) * uint64_t(finalScale - 9);
        // A zero divisor becomes the largest value, so it fails the 16-bit test below. With
        // offsets of 288 and 136, a final scale of 16 and a final offset of 4336, the interval is
        // 2991.
        const uint64_t interval = divisor ? uint64_t(finalOffset) * 2048 / divisor : UINT64_MAX;
        if (interval > 65535) {
            GLB_LOG(
                " ERROR: required scale increment interval is too high. Consider using smaller slices or increase "
                "initial delay\n ");
            return false;
        }
        p.scaleIncrementInterval = uint32_t(interval);
    }
    double need;
    if (in.versionMinor == 2 && (in.native422 || in.native420)) {
        const Model m = {be,
                         p.initialXmitDelay,
                         p.sliceBpgOffset,
                         groups,
                         p.firstLineBpgOfs,
                         p.nflBpgOffset,
                         p.nslBpgOffset,
                         p.secondLineBpgOfs,
                         in.native420};
        // Takes the highest model value at three points: around the end of the transmit delay, the
        // end of the first line and the end of the second.
        int64_t most = model_bits(m, (p.initialXmitDelay + 2 + 2) / 3);
        for (int64_t g : {int64_t(groups), 2 * int64_t(groups)}) {
            const int64_t v = model_bits(m, g);
            if (v > most) most = v;
        }
        need = double(most + model - io);
    } else {
        // The other modes use a direct bound. With a model size of 8192 and an initial offset of
        // 6144, the example gives 4096 + 2048 + 15 * 320 = 10944 bits, hence a decoder delay of
        // 10944 / 8 - 512 = 856.
        need = ceil(be * p.initialXmitDelay) + model - io + double(p.firstLineBpgOfs) * groups;
    }
    const int64_t dec = int64_t(ceil(need / be)) - int64_t(p.initialXmitDelay);
    p.initialDecDelay = uint32_t(dec < 0 ? 0 : dec);
    return true;
}

uint32_t PPSHandler::build_pps(CorvaneRegisterStream* registers) {
    Inputs in = {};
    // The setting counts sixteenths of a bit in its low ten bits, so 128 means 8.0 bpp.
    in.bpp = (config_.bitsPerPixel16 & 0x3FF) / 16.0;
    in.bpc = bpc_;
    in.versionMinor = config_.versionMinor;
    in.format = format_;
    in.hActive = timing_.hActive, in.vActive = timing_.vActive, in.slices = config_.horizontalSlices;
    in.sliceWidth = in.slices ? in.hActive / in.slices : 0;
    const struct {
        const char* name;
        uint32_t value;
    } logged[] = {{"pps_fmt", format_},
                  {"bitsPerPixel", config_.bitsPerPixel16 & 0x3FF},
                  {"bitsPerComponent", bpc_},
                  {"rc_buffer_size", dsc::kRcModelSize},
                  {"bp_support", config_.blockPrediction},
                  {"line_buffer_depth", config_.lineBufferDepth},
                  {"dsc_version_minor", config_.versionMinor},
                  {"max_slicew", in.sliceWidth},
                  {"max_h_slices", in.slices},
                  {"v_active", in.vActive},
                  {"h_active", in.hActive}};
    for (const auto& l : logged) GLB_LOG("GLB %s: %s %u\n", kOp, l.name, l.value);
    if (format_ > 5) ZIV_abort(" Video format unsupported. Case unhandled");
    // Host-derived sizes the model divides by.
    if (!in.sliceWidth || !in.vActive || in.bpp <= 0) return kFail;
    in.rgb = format_ == 0;
    in.native422 = format_ == 1 || format_ == 2 || format_ == 4;
    in.native420 = format_ == 5;
    in.fourTwoX = fourTwoX_;
    // Two numberings are in use: cls picks the branch in offsets(), clsIndex the row of the
    // tables. Format 3 is neither RGB nor native, so it shares class 0 with RGB but takes the
    // non-RGB sums.
    in.cls = in.native422 ? 2 : in.native420 ? 3 : 0;
    in.clsIndex = in.native422 ? 1 : in.native420 ? 2 : 0;
    in.depthIndex = bpc_ == 10 ? 1 : bpc_ == 12 ? 2 : 0;
    in.mux = bpc_ <= 11 ? 48 : 64;
    in.be = (in.native422 || in.native420) ? 2 * in.bpp : in.bpp;
    in.v11YCbCr = in.versionMinor == 1 && !in.rgb;

    Pps p = {};
    p.versionMajor = 1, p.versionMinor = in.versionMinor, p.bitsPerComponent = bpc_;
    // RGB allows one bit more than the component depth: at 8 bits, a configured 13 is cut to 9.
    const uint32_t depth = in.rgb ? bpc_ + 1 : bpc_;
    p.linebufDepth = config_.lineBufferDepth < depth ? config_.lineBufferDepth : depth;
    p.blockPredEnable = config_.blockPrediction != 0;
    p.convertRgb = in.rgb, p.native422 = in.native422, p.native420 = in.native420;
    p.picHeight = in.vActive, p.picWidth = in.hActive, p.sliceWidth = in.sliceWidth;
    p.rcModelSize = dsc::kRcModelSize, p.rcEdgeFactor = 6, p.rcTgtOffsetHi = 3, p.rcTgtOffsetLo = 3;
    static constexpr uint32_t kLimit[3] = {11, 15, 19}, kFlatMin[3] = {3, 7, 11}, kFlatMax[3] = {12, 16, 20};
    p.rcQuantIncrLimit0 = p.rcQuantIncrLimit1 = kLimit[in.depthIndex];
    p.flatnessMinQp = kFlatMin[in.depthIndex], p.flatnessMaxQp = kFlatMax[in.depthIndex];
    memcpy(p.rcBufThresh, rc_->bufThresh, sizeof p.rcBufThresh);
    int32_t ofs[dsc::kRanges];
    p.initialOffset = offsets(in.cls, in.bpp, ofs);
    const uint32_t* pair = rc_->pairs[in.clsIndex][in.depthIndex];
    // Table rows are half a bit apart, starting at pair[0]. If that is 6, 8 bpp selects row 4;
    // values beyond either end use the nearest row.
    int32_t row = int32_t(floor(2 * in.bpp)) - int32_t(2 * pair[0]);
    row = row < 0 ? 0 : row >= int32_t(dsc::kRows) ? int32_t(dsc::kRows) - 1 : row;
    const uint32_t* minQp = rc_->minQp[in.clsIndex][in.depthIndex][row];
    const uint32_t* maxQp = rc_->maxQp[in.clsIndex][in.depthIndex][row];
    for (uint32_t i = 0; i < dsc::kRanges; ++i) p.ranges[i] = {minQp[i], maxQp[i], ofs[i]};
    if (in.v11YCbCr) {
        if (in.bpp < 8) {
            GLB_LOG("ERROR: DSC 1.1 YCbCr mode bitsPerPixel is less than the  minimum supported value of 8.0 \n ");
            return kFail;
        }
        // Version 1.1 without RGB works one QP lower. Table entries can be 0, so they are held
        // there; the four constants on the next line start at 3 or more and cannot wrap.
        for (Range& g : p.ranges) g.minQp = g.minQp ? g.minQp - 1 : 0, g.maxQp = g.maxQp ? g.maxQp - 1 : 0;
        --p.flatnessMinQp, --p.flatnessMaxQp, --p.rcQuantIncrLimit0, --p.rcQuantIncrLimit1;
    }
    p.initialXmitDelay = uint32_t(r(4096 / in.be));
    // The delay goes up by one only when a group is large next to it: be of 38.25 turns 107 into
    // 108, while 341 at be of 12 stays, as 342 is above 36.
    if (p.initialXmitDelay % 3 == 2 && double(up(p.initialXmitDelay / 3.0) * (in.native420 ? 4 : 3)) <= 3 * in.be)
        ++p.initialXmitDelay;
    // This field holds the doubled rate in the native modes, so 8 bpp is stored as 256 there and
    // as 128 otherwise.
    p.bitsPerPixel = uint32_t(in.be * 16);
    // Tries the tallest slice first and takes the first that passes. A picture of 1080 lines tries
    // 1080, 540, 360 and so on, skipping n = 7, which does not divide it.
    for (uint32_t n = 1; n <= 19; ++n) {
        if (in.vActive % n) continue;
        // Each try starts from a fresh copy, so fields set by a rejected height do not leak into
        // the next.
        Pps c = p;
        if (!candidate(in, in.vActive / n, c) || !check(in, c)) continue;
        // The stored set changes only once a candidate has passed; if every height fails, pps_
        // keeps its earlier contents and the encoder is not written.
        pps_ = c;
        log_pps(c);
        fill_image(c);
        output(in, c);
        write_encoder(registers);
        return 0;
    }
    return kFail;
}

}  // namespace GLB
