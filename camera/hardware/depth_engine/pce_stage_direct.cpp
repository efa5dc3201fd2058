// The register-direct split phase-detection stage: its fixed program and
// the mode-dependent fields.
#include <initializer_list>

#include "camera/hardware/depth_engine/pce_stage.h"
#include "camera/hardware/depth_engine/reg_field.h"

using namespace zuriri;

// Programs the registers for two stages by writing through Block and regs directly. The split
// phase-detection stage has two halves: RunStage lays down fixed values and sets the start bits,
// and SetSplitPDMode overlays the fields that depend on picture size and mode. RunStage zeroes
// whole blocks that SetSplitPDMode fills, so running it again wipes those fields and they must be
// set anew. The portrait third-pass stage takes its sizes from userParams and mostly changes
// single fields, keeping the other bits of each register.
int PceStage_SPLIT_PD::RunStage() {
    const RegBlock top = Block(kTop);
    top[0x0] = 0;
    top[0x3C] = 0;
    top[0x40] = 0;
    top[0x74] = 5;
    top[0x78] = 5;
    for (uint32_t block : {kIscl0, kIscl1}) {
        const RegBlock s = Block(block);
        // Clears all 136 words before the non-zero ones are set, so nothing from an earlier mode
        // survives in a word not listed below.
        for (uint32_t o = 0; o < 136 * 4; o += 4) s[o] = 0;
        s[0x00] = 0x20000300;
        s[0x10] = 0x3FFE0000;
        s[0x18] = 0x20000;
        s[0x1C] = 0xC6000;
        s[0x24] = s[0x28] = 0x1010000;
        s[0x5C] = 0x1010004;
        for (uint32_t o = 0; o < 16 * 4; o += 4) s[0xE0 + o] = s[0x1A0 + o] = 0x1000;
    }
    for (uint32_t block : {kDr0, kDr1}) {
        const RegBlock d = Block(block);
        // Bits 20 to 31 hold 0x7D0 (2000) only as a starting value; SetSplitPDMode replaces them
        // with d0 and d1 and leaves the lower bits as written here.
        d[0x0] = 0x7D019004;
        d[0x8] = d[0xC] = 0x83FF21FF;
    }
    for (uint32_t unit : {2u, 3u, 6u, 7u}) {
        const RegBlock pp = Block(kPp0 + kPpStride * unit);
        for (uint32_t o : {0x14u, 0x18u, 0x1Cu, 0x24u, 0x28u, 0x2Cu}) pp[o] = 0;
    }
    for (uint32_t o : {kAux0, kAux1, 0x0C000u, 0x0E000u, kDsc}) regs->at(o) = 0;
    const RegBlock g = Block(kGms);
    g[0x0] = 0x410113F;
    g[0x20] = g[0x28] = 0x1030005;
    g[0x24] = g[0x2C] = 0xC30005;
    const RegBlock sel = Block(kPpcommonSel);
    sel[0x0] = 0x10C0804;
    sel[0x4] = 0x1C181410;
    const RegBlock w = Block(kWmaCommon);
    w[0x0] = w[0x7C] = 0x500;
    w[0x28] = w[0xAC] = 2;
    w[0x17C] = 0x1001F40;
    const RegBlock pc = Block(kPpcommon);
    pc[0x10] = 0x21;
    pc[0x1C] = 2;
    pc[0x24] = 1;
    pc[0x30] = 0x30;
    const RegBlock rc = Block(kRmaCommon);
    rc[0x0] = 1;
    rc[0x4] = 0x36;
    for (uint32_t k = 0; k < 2; ++k) {
        const RegBlock r = Block(kRmaChannel0 + kRmaStride * k);
        r[0x0] = 1;
        r[0xC] = 0x200;
        r[0x10] = k ? 0x1400000 : 0xA00000;
    }
    regs->at(0x1F140) = 0;  // write channel 5 disabled
    const RegBlock w8 = Block(0x1F1D0), w9 = Block(0x1F200), w10 = Block(0x1F230);
    w8[0x0] = 1;
    w8[0x14] = 0x1E00000;
    w9[0x0] = 0;
    w10[0x0] = 1;
    w10[0xC] = 1;
    w10[0x14] = 0x3200000;
    // Both start registers are zeroed at the top of the method and get their bit here, after its
    // other writes. A null userParams counts as no start request.
    const bool start = userParams && (userParams->startWord & 1);
    SetBit(top[0x3C], 0, start);
    SetBit(top[0x40], 0, start);
    return 0;
}

// Derives an output size u by v from the W by H input, then writes it in the several forms the
// blocks want. Any mode above 2 behaves exactly as mode 2: same L, k, phase and taps. Example used
// below: W = 2016, H = 1512, mode 1.
void PceStage_SPLIT_PD::SetSplitPDMode(uint32_t W, uint32_t H, uint32_t S, uint32_t mode, uint32_t d0, uint32_t d1) {
    const uint32_t L = mode == 1 ? 8 : mode == 0 ? 4 : 2, k = mode == 1 ? 2 : 1;
    const int32_t phi = mode == 1 ? -65536 : -131072;
    const uint32_t C = mode == 1 ? 0x3FFFF : 0x20000;
    // Rounds to a multiple of 8, going up only from a remainder of 5. In the example 2016 / 2 + 3
    // = 1011, which gives u = 1008.
    const uint32_t u = (W / k + 3) & ~7u;
    // The test keeps the unsigned subtraction from wrapping for a very low picture. In the example
    // (1512 - 4) / 8 gives m = 188.
    const uint32_t m = H >= L / 2 ? (H - L / 2) / L : 0;
    // Rounds m up to a multiple of 4 only from a remainder of 1; 188 stays 188, while 189 becomes
    // 192.
    const uint32_t v = (m + 3) / 4 * 4;
    // Signed on purpose, since a small picture takes Q or F below 0. The example gives P = 504, Q
    // = 498 and F = 88.
    const int32_t P = static_cast<int32_t>(u / 2), Q = P - 6, F = static_cast<int32_t>(v / 2) - 6;
    SetField(regs->at(kDr0), 20, 31, d0);
    SetField(regs->at(kDr1), 20, 31, d1);
    regs->at(kTop + 0xB0) = regs->at(kTop + 0xC4) = (H << 16) | (W & 0xFFFF);
    for (uint32_t c = 0; c < 2; ++c) {
        const RegBlock r = Block(kRmaChannel0 + kRmaStride * c);
        SetField(r[0x14], 6, 29, S);
        SetField(r[0x1C], 0, 13, W);
        SetField(r[0x1C], 16, 29, H);
    }
    static constexpr int32_t kTaps[3][8] = {{65921, 57705, 37477, 15273, 0, 1043034, 1043925, 1046426},
                                            {30063, 29083, 26284, 22065, 17005, 11752, 6911, 2943},
                                            {130954, 79647, 0, 1030434, 0, 4536, 0, 1048130}};
    static constexpr int32_t kPhase1[4] = {66322, 39009, 524223, 517719}, kPhaseOther[4] = {0x20000, 0, 0, 0};
    for (uint32_t block : {kIscl0, kIscl1}) {
        const RegBlock s = Block(block);
        SetField(s[0x4], 0, 10, W - 1);
        SetField(s[0x4], 16, 27, m);
        SetField(s[0x8], 0, 11, u - 1);
        SetField(s[0x8], 16, 27, v - 1);
        SetField(s[0x1C], 16, 27, m);
        // phi is negative and is stored as the low 30 bits of its two's complement form: -131072
        // becomes 0x3FFE0000.
        SetField(s[0xC], 0, 29, phi);
        SetField(s[0x14], 0, 17, C);
        SetField(s[0x0], 8, 10, L - 1);
        for (uint32_t i = 0; i < 8; ++i) s[0x3C + 4 * i] = static_cast<uint32_t>(kTaps[mode < 3 ? mode : 2][i]);
        for (uint32_t i = 0; i < 4; ++i)
            s[0x2C + 4 * i] = static_cast<uint32_t>(mode == 1 ? kPhase1[i] : kPhaseOther[i]);
    }
    const RegBlock rg = Block(kRg);
    // Whole eighths rounded down: a picture narrower than 12 columns (or
    // shorter than 12 lines of output) has Q (F) below 0.
    auto eighths = [](int32_t x) { return x >= 0 ? x / 8 : -((7 - x) / 8); };
    // The mask keeps a negative result as 7-bit two's complement. Q = 498 gives 62 - 4 = 58; Q =
    // -2 gives -1 - 4 = -5, stored as 123, where plain division would have rounded -2 / 8 to 0.
    SetField(rg[0x40], 24, 30, (eighths(Q) - 4) & 127);
    SetField(rg[0x40], 8, 14, (eighths(F) - 4) & 127);
    SetField(rg[0x70], 16, 25, ((u / 8 - 2) & 255) << 2);
    SetField(rg[0x74], 16, 25, ((v / 4 - 4) & 511) << 1);
    SetField(rg[0x78], 0, 9, (P - 7) & 0x3FF);
    SetField(rg[0x78], 16, 25, (v / 2 - 7) & 0x3FF);
    SetField(rg[0x80], 16, 26, u - 1);
    SetField(rg[0x84], 16, 26, v - 1);
    SetField(rg[0x224], 16, 26, P - 7);
    SetField(rg[0x228], 16, 26, v / 2 - 7);
    const RegBlock w8 = Block(0x1F1D0), w10 = Block(0x1F230);
    // Equals 2 * Q / 64 rounded up, because u = 2 * Q + 12 and is a multiple of 8: two bytes for
    // each of the Q columns, in 64-byte units. The example gives 1058 >> 6 = 16.
    SetField(w8[0x18], 6, 29, (u + 50) >> 6);
    SetField(w8[0x20], 0, 13, Q);
    SetField(w8[0x20], 16, 29, F);
    // Equals Q / 64 rounded up, again two bytes a column since this channel is Q / 2 wide. The
    // example gives 561 >> 6 = 8.
    SetField(w10[0x18], 6, 29, (P + 57) >> 6);
    SetField(w10[0x20], 0, 13, Q / 2);
    SetField(w10[0x20], 16, 29, F);
}

// Reads a picture padded to multiples of 8 and writes it at its true size. Without userParams both
// sizes are 0 and the start bit stays clear.
int PceStage_REAR_STEREO_W_SW_PORTRAIT_3RD_PASS::RunStage() {
    const uint32_t W = userParams ? userParams->outputWidth : 0, H = userParams ? userParams->outputHeight : 0;
    const uint32_t W8 = (W + 7) / 8 * 8, H8 = (H + 7) / 8 * 8;
    auto ceil64 = [](uint64_t v) { return static_cast<uint32_t>((v + 63) / 64); };
    Block(kPpcommon)[0x20] |= 0x2201FF7C;
    regs->at(kGdrRmaCommon) |= 1;
    const RegBlock g = Block(kGdr);
    SetField(g[0x00], 0, 1, 0);
    SetBit(g[0x00], 26, true);
    SetField(g[0x04], 0, 3, 0);
    SetField(g[0x08], 0, 3, 12);
    for (uint32_t o : {0x0Cu, 0x10u}) {
        SetField(g[o], 0, 10, 0);
        SetField(g[o], 16, 26, H - 1);
    }
    for (uint32_t o : {0x14u, 0x18u}) {
        SetField(g[o], 0, 9, 0);
        SetField(g[o], 16, 25, W - 1);
    }
    const RegBlock r = Block(kGR0 + 2 * kGRStride);
    SetBit(r[0x00], 0, true);
    for (unsigned b : {2u, 3u, 4u, 5u, 27u}) SetBit(r[0x00], b, false);
    SetField(r[0x00], 8, 15, 0);
    SetField(r[0x0C], 8, 16, 0x104);
    // The field starts at bit 6, so the buffer position must be a multiple of 64 bytes; the same
    // holds for the write side.
    SetField(r[0x10], 6, 31, 0x5000000u >> 6);
    SetField(r[0x14], 6, 29, ceil64(2ull * 8 * W8));
    // The read channel sees eight padded lines as one long row. For 500 by 300 the padded size is
    // 504 by 304, so the row is 4032 wide, there are 38 rows, and the stride above is 8064 / 64 =
    // 126.
    r[0x1C] = (H8 / 8) << 16 | ((8 * W8) & 0xFFF8);
    const RegBlock w = Block(kGW0 + 3 * kGWStride);
    SetBit(w[0x00], 0, true);
    for (unsigned b : {1u, 2u, 3u, 4u, 5u, 27u}) SetBit(w[0x00], b, false);
    SetField(w[0x00], 8, 15, 0);
    SetField(w[0x10], 8, 16, 0x104);
    SetField(w[0x14], 6, 31, 0x5A00000u >> 6);
    // The stride comes from the padded width although the written width is W: for W = 500, 1008
    // bytes round up to 16 units.
    SetField(w[0x18], 6, 29, ceil64(2ull * W8));
    w[0x20] = H << 16 | W;
    const RegBlock c = Block(kGdrRdCtl0 + 2 * kGdrRdCtlStride);
    SetBit(c[0x00], 0, userParams && (userParams->startWord & 1));
    c[0x08] |= 0xF;
    c[0x0C] = H8 << 16 | W8;
    const RegBlock rc = Block(kGdrRmaCtl);
    for (unsigned b : {2u, 6u}) SetBit(rc[0x00], b, false);
    SetField(rc[0x00], 16, 28, 0);
    for (uint32_t o : {0x04u, 0x08u, 0x0Cu}) SetField(rc[o], 0, 12, 4);
    const RegBlock wc = Block(kGdrWmaCtl);
    SetField(wc[0x00], 0, 6, 8);
    SetField(wc[0x00], 16, 22, 0);
    SetField(wc[0x04], 0, 6, 8);
    SetField(wc[0x08], 0, 6, 0);
    SetField(wc[0x0C], 0, 6, 0);
    wc[0x3C] |= 2;
    for (uint32_t block : {kIscl0, kIscl1}) SetField(regs->at(block), 29, 31, 2);
    for (uint32_t block : {kDr0, kDr1}) regs->at(block) |= 0x20000;
    return 0;
}

// The output is turned on its side: matchWidth becomes the height, and the width is the match
// found for it from the user's size. Unlike RunStage, this needs userParams to be set.
void PceStage_REAR_STEREO_W_SW_PORTRAIT_3RD_PASS::CalculateStageParamsSpecific() {
    const uint16_t size[2] = {userParams->outputWidth, userParams->outputHeight};
    calc.outHeight = stageParams->matchWidth;
    calc.outWidth = GetMatchingResolution(size, stageParams->matchWidth);
}
