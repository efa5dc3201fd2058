// The parameter set's checks and log, the encoder's register image and
// output words, the values the pipe takes, and the 128-byte set the sink
// receives.
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "display/blocks/base/byte_fields.h"
#include "display/blocks/dsc/pps_handler.h"
#include "display/blocks/dsc/pps_internal.h"
#include "display/framebuffer/m3/m3_hal.h"
#include "display/framebuffer/object/glb_log.h"

namespace GLB {

namespace {

// Values are compared in 64 bits so that signed and unsigned fields share one test. An unsigned
// field that wrapped below zero arrives as a number near four billion and fails its upper bound.
bool in_range(const char* name, int64_t v, int64_t lo, int64_t hi) {
    if (v >= lo && v <= hi) return true;
    GLB_LOG("ERROR: %s out of range, needs to be between %u and %u\n", name, uint32_t(lo), uint32_t(hi));
    return false;
}

// Keeps the low 16 bits alone, so a wider value is cut without notice; check's upper bound of
// 65535 on such fields is what keeps the cut harmless.
void put16(uint8_t* b, uint32_t at, uint32_t v) { bytes::set(b, at, uint16_t(v)); }
void put32(uint8_t* b, uint32_t at, uint32_t v) { bytes::set(b, at, v); }
// High byte first, the order of the sink's set: a width of 1920 (0x0780) becomes 0x07, 0x80.
void be16(uint8_t* b, uint32_t at, uint32_t v) { b[at] = uint8_t(v >> 8), b[at + 1] = uint8_t(v); }
// Rounds up to a whole count. Zero and below give 0, because converting a negative double to an
// unsigned integer is undefined.
uint32_t up(double x) { return x <= 0 ? 0 : uint32_t(ceil(x)); }

}  // namespace

// Warnings never fail a candidate; a field out of its range does.
bool PPSHandler::check(const Inputs& in, const Pps& p) const {
    const bool v2 = p.versionMinor == 2;
    bool ok =
        in_range("dsc_version_major", p.versionMajor, 1, 1) && in_range("dsc_version_minor", p.versionMinor, 1, 2);
    const uint32_t b = p.bitsPerComponent;
    if (!(b == 8 || b == 10 || b == 12 || (v2 && (b == 14 || b == 16))))
        GLB_LOG(v2 ? "ERROR: bits_per_component must be either 8, 10, 12, 14, 16\n"
                   : "ERROR: bits_per_component must be either 8, 10, or 12\n");
    // bits_per_pixel counts sixteenths: 96 is 6 bits per pixel, and 1023 is the most its ten-bit
    // field holds. simple_422 and vbr_enable must be 0, since neither fill_image nor pack_pps has
    // a place for them. The line buffer may reach 16 bits in version 1.2 but 13 in 1.1.
    const struct {
        const char* name;
        int64_t v, lo, hi;
    } fields[] = {
        {"linebuf_depth", p.linebufDepth, 8, v2 ? 16 : 13},
        {"block_pred_enable", p.blockPredEnable, 0, 1},
        {"convert_rgb", p.convertRgb, 0, 1},
        {"simple_422", p.simple422, 0, 0},
        {"vbr_enable", p.vbrEnable, 0, 0},
        {"native_422", p.native422, 0, 1},
        {"native_420", p.native420, 0, 1},
        {"bits_per_pixel", p.bitsPerPixel, 96, 1023},
        {"pic_height", p.picHeight, 0, 65535},
        {"pic_width", p.picWidth, 0, 65535},
        {"slice_height", p.sliceHeight, 1, 65535},
        {"slice_width", p.sliceWidth, 1, 65535},
        {"chunk_size", p.chunkSize, 0, 65535},
        {"initial_xmit_delay", p.initialXmitDelay, 0, 1023},
        {"initial_dec_delay", p.initialDecDelay, 0, 65535},
        {"initial_scale_value", p.initialScaleValue, 0, 63},
        {"scale_increment_interval", p.scaleIncrementInterval, 0, 65535},
        {"scale_decrement_interval", p.scaleDecrementInterval, 0, 4095},
        {"first_line_bpg_ofs", p.firstLineBpgOfs, 0, 31},
        {"second_line_bpg_ofs", p.secondLineBpgOfs, 0, 31},
        {"nfl_bpg_offset", p.nflBpgOffset, 0, 65535},
        {"nsl_bpg_offset", p.nslBpgOffset, 0, 65535},
        {"slice_bpg_offset", p.sliceBpgOffset, 0, 65535},
        {"rc_model_size", p.rcModelSize, 0, 65535},
        {"initial_offset", p.initialOffset, 0, p.rcModelSize},
        {"final_offset", p.finalOffset, 0, p.rcModelSize},
        {"second_line_ofs_adj", p.secondLineOfsAdj, 0, 65535},
        {"flatness_min_qp", p.flatnessMinQp, 0, 31},
        {"flatness_max_qp", p.flatnessMaxQp, 0, 31},
        {"rc_edge_factor", p.rcEdgeFactor, 0, 15},
        {"rc_quant_incr_limit0", p.rcQuantIncrLimit0, 0, 31},
        {"rc_quant_incr_limit1", p.rcQuantIncrLimit1, 0, 31},
        {"rc_tgt_offset_hi", p.rcTgtOffsetHi, 0, 15},
        {"rc_tgt_offset_lo", p.rcTgtOffsetLo, 0, 15},
    };
    // The range test stands before "&& ok" so that it still runs after an earlier failure; with
    // the operands swapped, the log would stop at the first bad field.
    for (const auto& f : fields) ok = in_range(f.name, f.v, f.lo, f.hi) && ok;
    bool falling = false;
    for (uint32_t i = 0; i < dsc::kThresholds; ++i) {
        ok = in_range("rc_buf_thresh", p.rcBufThresh[i], 0, p.rcModelSize) && ok;
        // Both outputs store a threshold divided by 64 in one byte, so a remainder would be lost:
        // 896 is kept as 14 and 8064 as 126.
        if (p.rcBufThresh[i] % 64) {
            GLB_LOG("ERROR: all rc_buf_thresh must be evenly divisble by 64\n");
            ok = false;
        }
        // The first threshold has no predecessor, and testing i first keeps the index from going
        // below zero.
        falling = falling || (i && p.rcBufThresh[i] < p.rcBufThresh[i - 1]);
    }
    if (falling) GLB_LOG("WARNING: The rc_buf_thresh values should not decrease as  the range increases\n");
    // The top QP follows the component depth: 15 at 8 bits, 19 at 10, 23 at 12. At 16 bits it is
    // 31, the most a five-bit QP field holds.
    const int64_t qpMax = 2 * int64_t(b) - 1;
    bool minFalls = false, maxFalls = false, ofsRises = false, v11High = false;
    for (uint32_t i = 0; i < dsc::kRanges; ++i) {
        const Range& g = p.ranges[i];
        ok = in_range("range_min_qp", g.minQp, 0, qpMax) && ok;
        ok = in_range("range_max_qp", g.maxQp, 0, qpMax) && ok;
        ok = in_range("range_bpg_offset", g.bpgOffset, -32, 31) && ok;
        v11High = v11High || (in.v11YCbCr && int64_t(g.maxQp) > 2 * int64_t(b) - 4);
        // The remaining tests compare a range with the one before it, so range 0 takes no part.
        if (!i) continue;
        minFalls = minFalls || g.minQp < p.ranges[i - 1].minQp;
        maxFalls = maxFalls || g.maxQp < p.ranges[i - 1].maxQp;
        ofsRises = ofsRises || g.bpgOffset > p.ranges[i - 1].bpgOffset;
    }
    if (minFalls) GLB_LOG("WARNING: The range_min_qp values should not decrease as the range increases\n");
    if (maxFalls) GLB_LOG("WARNING: The range_max_qp values should not decrease as the range increases\n");
    if (ofsRises) GLB_LOG("WARNING: The range_bpg_offset values should not increase as the range increases\n");
    if (v11High) GLB_LOG("ERROR: In DSC 1.1 mode with YcbCr, the max QP for range  should be less than or equal to \n");
    return ok;
}

// Formats each entry into one local buffer and hands it to the log line by line, with names
// right-aligned to 26 columns. It only reads the set, so it has no effect on what is programmed.
void PPSHandler::log_pps(const Pps& p) const {
    GLB_LOG("DSC Picture Parameter Set\n");
    char line[160];
    snprintf(line, sizeof line, "%*s    %u.%u\n", 26, "dsc_version", p.versionMajor, p.versionMinor);
    GLB_LOG("%s", line);
    using Field = uint32_t Pps::*;
    // Member pointers let one constant table serve whichever set is passed in, with the value
    // fetched by p.*field at print time.
    static const struct {
        const char* name;
        Field field;
    } kFields[] = {
        {"pps_identifier", &Pps::identifier},
        {"bits_per_component", &Pps::bitsPerComponent},
        {"linebuf_depth", &Pps::linebufDepth},
        {"block_pred_enable", &Pps::blockPredEnable},
        {"convert_rgb", &Pps::convertRgb},
        {"simple_422", &Pps::simple422},
        {"vbr_enable", &Pps::vbrEnable},
        {"bits_per_pixel", &Pps::bitsPerPixel},
        {"pic_height", &Pps::picHeight},
        {"pic_width", &Pps::picWidth},
        {"slice_height", &Pps::sliceHeight},
        {"slice_width", &Pps::sliceWidth},
        {"chunk_size", &Pps::chunkSize},
        {"initial_xmit_delay", &Pps::initialXmitDelay},
        {"initial_dec_delay", &Pps::initialDecDelay},
        {"initial_scale_value", &Pps::initialScaleValue},
        {"scale_increment_interval", &Pps::scaleIncrementInterval},
        {"scale_decrement_interval", &Pps::scaleDecrementInterval},
        {"first_line_bpg_ofs", &Pps::firstLineBpgOfs},
        {"nfl_bpg_offset", &Pps::nflBpgOffset},
        {"slice_bpg_offset", &Pps::sliceBpgOffset},
        {"initial_offset", &Pps::initialOffset},
        {"final_offset", &Pps::finalOffset},
        {"flatness_min_qp", &Pps::flatnessMinQp},
        {"flatness_max_qp", &Pps::flatnessMaxQp},
        {"rc_model_size", &Pps::rcModelSize},
        {"rc_edge_factor", &Pps::rcEdgeFactor},
        {"rc_quant_incr_limit0", &Pps::rcQuantIncrLimit0},
        {"rc_quant_incr_limit1", &Pps::rcQuantIncrLimit1},
        {"rc_tgt_offset_hi", &Pps::rcTgtOffsetHi},
        {"rc_tgt_offset_lo", &Pps::rcTgtOffsetLo},
    };
    for (const auto& f : kFields) {
        // The stored rate is in sixteenths of a bit, so 128 prints as 8.0000.
        if (f.field == &Pps::bitsPerPixel)
            snprintf(line, sizeof line, "%*s    %.4f\n", 26, f.name, p.bitsPerPixel / 16.0);
        else snprintf(line, sizeof line, "%*s    %u\n", 26, f.name, p.*f.field);
        GLB_LOG("%s", line);
    }
    // Prints an array on one line, each value followed by a comma. The format is picked at run
    // time because the QPs and thresholds are unsigned while the offsets can be negative.
    auto list = [&](const char* label, uint32_t n, auto value, bool signedValues) {
        int used = snprintf(line, sizeof line, "%*s    ", 26, label);
        // snprintf returns the length it wanted, not the length it wrote, so used can pass the end
        // of the buffer. The loop test then stops before the remaining size is computed, which
        // would otherwise wrap to a huge number.
        for (uint32_t i = 0; i < n && used < int(sizeof line); ++i)
            used += snprintf(line + used, sizeof line - size_t(used), signedValues ? "%d, " : "%u, ", value(i));
        GLB_LOG("%s\n", line);
    };
    list(
        "rc_buf_thresh:", dsc::kThresholds, [&](uint32_t i) { return p.rcBufThresh[i]; }, false);
    list(
        "rc_min_qp:", dsc::kRanges, [&](uint32_t i) { return p.ranges[i].minQp; }, false);
    list(
        "rc_max_qp:", dsc::kRanges, [&](uint32_t i) { return p.ranges[i].maxQp; }, false);
    list(
        "rc_bpg_offset:", dsc::kRanges, [&](uint32_t i) { return p.ranges[i].bpgOffset; }, true);
    // The fields below are logged for version 1.2 alone.
    if (p.versionMinor != 2) return;
    const struct {
        const char* name;
        uint32_t v;
    } more[] = {{"native_420:", p.native420},
                {"native_422:", p.native422},
                {"second_line_bpg_ofs:", p.secondLineBpgOfs},
                {"nsl_bpg_offset:", p.nslBpgOffset},
                {"second_line_ofs_adj:", p.secondLineOfsAdj}};
    for (const auto& m : more) {
        snprintf(line, sizeof line, "%*s    %u\n", 26, m.name, m.v);
        GLB_LOG("%s", line);
    }
}

// Lays the set out as the encoder's registers. Bytes 0x00 to 0x17 belong to output and 0x18 to
// configure_timing; the timings start at 0x1C and the parameters at 0x40. Gaps such as 0x7E to
// 0xA7 are not written here and keep what the image held. image_ must already be allocated.
void PPSHandler::fill_image(const Pps& p) {
    uint8_t* im = image_;
    // The last word is the upper half of the vertical total, zero until the total reaches 65536
    // lines.
    const uint32_t t[9] = {
        timing_.hFront,  timing_.hSync,   timing_.hBack,
        timing_.vFront,  timing_.vSync,   timing_.vBack,
        timing_.hActive, timing_.vActive, (timing_.vFront + timing_.vSync + timing_.vBack + timing_.vActive) >> 16};
    for (uint32_t i = 0; i < 9; ++i) put32(im, 0x1C + 4 * i, t[i]);
    put32(im, 0x40, (p.versionMinor & 15) << 8);
    // Each field is masked to its width so that it cannot spill into its neighbour. Depth 8, line
    // buffer 9 and a rate of 128 give 0x8 | 0x90 | 0x8000 = 0x8098. A depth of 16 does not fit
    // four bits and is stored as 0.
    put32(im, 0x44,
          (p.bitsPerComponent & 15) | (p.linebufDepth & 15) << 4 | (p.bitsPerPixel & 0x3FF) << 8 |
              (p.convertRgb & 1) << 18 | (p.secondLineBpgOfs & 31) << 19 | (p.firstLineBpgOfs & 31) << 24 |
              (p.blockPredEnable & 1) << 29 | (p.native420 & 1) << 30 | (p.native422 & 1) << 31);
    put16(im, 0x48, p.picWidth), put16(im, 0x4A, p.picHeight), put16(im, 0x4C, p.sliceWidth),
        put16(im, 0x4E, p.sliceHeight);
    put32(im, 0x50, (p.initialDecDelay & 0xFFFF) | (p.initialXmitDelay & 0x3FF) << 16);
    put32(im, 0x54, p.initialScaleValue & 63);
    put32(im, 0x58, (p.scaleIncrementInterval & 0xFFFF) | (p.scaleDecrementInterval & 0xFFF) << 16);
    put16(im, 0x5C, p.sliceBpgOffset), put16(im, 0x5E, p.nflBpgOffset);
    put16(im, 0x60, p.initialOffset), put16(im, 0x62, p.finalOffset);
    put32(im, 0x64, (p.flatnessMaxQp & 31) | (p.flatnessMinQp & 31) << 8);
    put16(im, 0x68, p.rcModelSize);
    put32(im, 0x6C,
          (p.rcTgtOffsetLo & 15) | (p.rcTgtOffsetHi & 15) << 4 | (p.rcEdgeFactor & 15) << 8 |
              (p.rcQuantIncrLimit0 & 31) << 16 | (p.rcQuantIncrLimit1 & 31) << 24);
    for (uint32_t i = 0; i < dsc::kThresholds; ++i) im[0x70 + i] = uint8_t(p.rcBufThresh[i] >> 6);
    for (uint32_t i = 0; i < dsc::kRanges; ++i) {
        const Range& g = p.ranges[i];
        // The offset is kept as six-bit two's complement. Minimum 3, maximum 7 and offset -6 give
        // 58 | 7 << 6 | 3 << 11 = 0x19FA.
        put32(im, 0xA8 + 4 * i, (uint32_t(g.bpgOffset) & 63) | (g.maxQp & 31) << 6 | (g.minQp & 31) << 11);
    }
    // The last field ends at 0xEC, byte 236, which is the image's full size.
    put16(im, 0xE4, p.chunkSize), put16(im, 0xE8, p.nslBpgOffset), put16(im, 0xEA, p.secondLineOfsAdj);
}

// The output-rate words and the three values the pipe takes.
void PPSHandler::output(const Inputs& in, const Pps& p) {
    // Slices across the picture, or 0 for a zero slice width.
    const uint32_t s = p.sliceWidth ? in.hActive / p.sliceWidth : 0;
    const uint32_t b = p.bitsPerPixel >> (fourTwoX_ ? 1 : 0);
    // Output unit in bits, chosen from the rate in sixteenths: 8 below 9 bits per pixel, then
    // steps of 4. A rate of 160 (10 bits per pixel) gives (223 / 64) * 4 = 12.
    const uint32_t u = b < 0x90 ? 8 : b >= 0x210 ? 32 : ((b + 63) / 64) * 4;
    // Compressed bits in the picture's whole slices. The division by sliceHeight needs it
    // non-zero, which check demands.
    const double t = double(p.sliceHeight) * s * p.chunkSize * double(in.vActive / p.sliceHeight) * 8;
    // Units needed per line, rounded up, then up again to an even count. Four slices with
    // 1200-byte chunks make 38400 bits a line, or 3200 units of 12. Bit 6 of word 1 records
    // whether the count was odd before the second rounding.
    const uint32_t l = up(t / (double(u) * in.vActive)), pEven = (l + 1) & ~1u;
    // Bits of padding left at the end of a line once the unit count is even.
    const double rest = double(pEven) * u - t / in.vActive;
    const bool twoOrFour = s == 2 || s == 4;
    words_[0] = twoOrFour ? 3 : 1;
    words_[1] = u | (l & 1) << 6 | 0x100;
    words_[2] = (rest <= 0 ? 0 : uint32_t(rest)) & 0xFF;
    words_[3] = 0x00090250;
    words_[4] = 0x001C0390;
    // With a mux word of 48, 8-bit components and a transmit delay of 512, the next word is 3 * 80
    // + 512 + 62 = 814.
    words_[5] = 3 * (in.mux + 4 * in.bpc) + p.initialXmitDelay + 62;
    for (uint32_t i = 0; i < 6; ++i) put32(image_, 4 * i, words_[i]);
    const uint32_t htotal = timing_.hFront + timing_.hSync + timing_.hBack + timing_.hActive, half = htotal >> 1;
    const uint32_t a = twoOrFour ? 2 : 1, bb = s == 4 ? 2 : 1;
    const double k = fourTwoX_ ? (a == 2 ? 0.5 : 1.0) : (a == 1 ? 2.0 : 1.0);
    // Slice width rounded up to a multiple of three, halved first for the 4:2:x formats: 1000
    // becomes 1002, or 501 when halved.
    const uint32_t q = 3 * up(double(p.sliceWidth) / (fourTwoX_ ? 6 : 3));
    const uint32_t w5 = words_[5];
    // With four slices the delay is stretched over pairs of slice lines: a delay of 814 and a
    // width of 960 give 0 + 814 + 960 = 1774.
    const uint32_t x = bb == 1 || !q ? w5 : (w5 / q) * 2 * q + w5 % q + q;
    const uint32_t y = x + 25, bq = bb * q;
    uint32_t qq = bq ? y / bq : 0, rr = bq ? y % bq : 0;
    // Keeps the remainder between 1 and bq: an exact multiple counts as a full last line, not an
    // empty next one. y is at least 25, so an exact multiple has a quotient of 1 or more and the
    // decrement cannot wrap.
    if (bq && rr == 0) rr = bq, --qq;
    int64_t d1 = 0;
    if (half) {
        const int64_t hq = a == 2 ? (timing_.hActive + 1) >> 2 : 0;
        const int64_t inner = int64_t((qq * int64_t(double((htotal + 1) >> 1) * k) + rr) / k);
        // Delay in lines, measured in half-line units. With four RGB slices across 3840, a total
        // of 4000, sync plus back porch 112 and word 5 at 814, it is (960 + 56 + 2000 + 1799 + 23)
        // / 2000 = 2.
        d1 = (hq + ((timing_.hBack + timing_.hSync) >> 1) + half + inner + 23) / half;
    }
    const uint32_t c = up(double(bb) * p.chunkSize / (in.bpc == 12 ? 16 : 12));
    // Second part of the delay, taken from the chunk size. Two 1200-byte chunks at 10 bits per
    // component give c = 200 and 1184 / 400 = 2 lines.
    const int64_t d2 = c ? (a == 2 ? 1184 : 592) / (int64_t(c) * a) : 0;
    // Pixels per line saved by compression: 3840 active less 3200 units is 640.
    values_.horizontalSaving = int32_t(in.hActive) - int32_t(pEven);
    values_.horizontalValue = int32_t(half) - 1;
    // Blanking lines left after both delays, less one: 62 lines with delays of 2 and 2 give 57.
    // The unsigned difference is cast back to signed, so blanking shorter than the delays comes
    // out negative.
    values_.verticalValue = int32_t(uint32_t(timing_.vFront + timing_.vSync + timing_.vBack) - uint32_t(d1 + d2) - 1);
    // target_ starts at the do-nothing default, so it is called without a test; set_target must
    // therefore not be given null.
    target_->take_values(values_);
}

// Direct writes into the register window, each seen by its observer.
void PPSHandler::write_encoder(CorvaneRegisterStream* registers) {
    // Bit 0 of pending_ stands for the output words, bit 1 for the timings and bit 2 for the
    // parameter image. A bit is cleared once its group is written, so without a stream the work
    // stays marked for a later call. Power-off and boot set all three.
    pending_ |= 1 | 4;
    if (!registers) return;
    RegisterWindow w = RegisterWindow::over(*registers);
    w.observer = registers->observer;
    // Word 0 goes last, after the other five words are in place.
    static constexpr uint32_t kOrder[6] = {1, 2, 3, 4, 5, 0};
    static constexpr uint32_t kAt[6] = {0x4C004, 0x4C008, 0x4C00C, 0x4C010, 0x4C014, 0x4C06C};
    for (uint32_t i : kOrder) w.write(kAt[i], words_[i]);
    pending_ &= ~1u;
    if (pending_ & 2) {
        w.write(dsc::kTiming, timing_.hFront);
        w.write(dsc::kTiming + 4, timing_.hSync);
        w.write(dsc::kTiming + 8, timing_.hBack);
        // Width in the low half, height in the high half; the width must stay below 65536 or it
        // would run into the height.
        w.write(dsc::kTiming + 12, timing_.hActive | timing_.vActive << 16);
        pending_ &= ~2u;
    }
    if (pending_ & 4) {
        uint32_t words[dsc::kImageWords];
        // The parameter part of the image runs from 0x40 to its end: 236 - 64 = 172 bytes, or 43
        // words. Copying the bytes into an array gives properly aligned words.
        memcpy(words, image_ + 0x40, sizeof words);
        CorvaneRegisterStream::shadow_write(registers->window, registers->observer, dsc::kImage, words,
                                            dsc::kImageWords, 1);
        pending_ &= ~4u;
    }
}

// Packs the set held in pps_, so a build has to come first; from the initial all-zero set only
// byte 0 would be non-zero.
uint32_t PPSHandler::pack_pps(uint8_t o[dsc::kPackedBytes]) const {
    const Pps& p = pps_;
    // Clearing first leaves the bytes and bits not assigned below at zero.
    memset(o, 0, dsc::kPackedBytes);
    o[0] = uint8_t(0x10 | (p.versionMinor & 15));
    o[3] = uint8_t(p.bitsPerComponent << 4 | (p.linebufDepth & 15));
    // The ten-bit rate is split: its top two bits go here and the low eight into byte 5, so 128
    // becomes 0 and 0x80.
    o[4] = uint8_t((p.blockPredEnable & 1) << 5 | (p.convertRgb & 1) << 4 | (p.bitsPerPixel >> 8 & 3));
    o[5] = uint8_t(p.bitsPerPixel);
    be16(o, 6, p.picHeight), be16(o, 8, p.picWidth), be16(o, 10, p.sliceHeight), be16(o, 12, p.sliceWidth);
    be16(o, 14, p.chunkSize), be16(o, 16, p.initialXmitDelay & 0x3FF), be16(o, 18, p.initialDecDelay);
    o[21] = uint8_t(p.initialScaleValue & 63);
    be16(o, 22, p.scaleIncrementInterval), be16(o, 24, p.scaleDecrementInterval & 0xFFF);
    o[27] = uint8_t(p.firstLineBpgOfs & 31);
    be16(o, 28, p.nflBpgOffset), be16(o, 30, p.sliceBpgOffset), be16(o, 32, p.initialOffset),
        be16(o, 34, p.finalOffset);
    o[36] = uint8_t(p.flatnessMinQp), o[37] = uint8_t(p.flatnessMaxQp);
    be16(o, 38, p.rcModelSize);
    o[40] = uint8_t(p.rcEdgeFactor), o[41] = uint8_t(p.rcQuantIncrLimit0), o[42] = uint8_t(p.rcQuantIncrLimit1);
    o[43] = uint8_t(p.rcTgtOffsetHi << 4 | (p.rcTgtOffsetLo & 15));
    for (uint32_t i = 0; i < dsc::kThresholds; ++i) o[44 + i] = uint8_t(p.rcBufThresh[i] >> 6);
    for (uint32_t i = 0; i < dsc::kRanges; ++i) {
        const Range& g = p.ranges[i];
        // Sixteen bits per range, five for each QP and six for the offset. Minimum 3, maximum 7
        // and offset -6 give 0x19, 0xFA, the same bits as the register image but high byte first.
        o[58 + 2 * i] = uint8_t(g.minQp << 3 | g.maxQp >> 2);
        o[59 + 2 * i] = uint8_t(g.maxQp << 6 | (uint32_t(g.bpgOffset) & 63));
    }
    o[88] = uint8_t((p.native420 & 1) << 1 | (p.native422 & 1));
    o[89] = uint8_t(p.secondLineBpgOfs);
    be16(o, 90, p.nslBpgOffset), be16(o, 92, p.secondLineOfsAdj);
    return 0;
}

// Acts on the target passed in, not on target_; null is accepted and does nothing.
uint32_t PPSHandler::reset_link(Target* target) {
    if (!target) return 0;
    target->reset_first();
    target->reset_second(0);
    return 0;
}

uint32_t PPSHandler::configure_timing(Target* target, CorvaneRegisterStream* registers) {
    // Counts the blanking lines alone, less one: 62 lines give 61. This happens even without a
    // stream, while the register writes and the image update below need one.
    if (target) target->set_vertical_total(timing_.vFront + timing_.vSync + timing_.vBack - 1);
    if (!registers) return 0;
    RegisterWindow w = RegisterWindow::over(*registers);
    w.observer = registers->observer;
    // These are the registers write_encoder fills when bit 1 is pending. That bit is left as it is
    // here, so a later write_encoder may write them again.
    w.write(dsc::kTiming, timing_.hFront);
    w.write(dsc::kTiming + 4, timing_.hSync);
    w.write(dsc::kTiming + 8, timing_.hBack);
    w.write(dsc::kTiming + 12, timing_.hActive | timing_.vActive << 16);
    w.write(dsc::kTimingMode, dsc::kTimingModeValue);
    // Keeps the image in step with the register just written; this slot lies between the output
    // words and the timings.
    put32(image_, 0x18, dsc::kTimingModeValue);
    return 0;
}

}  // namespace GLB
