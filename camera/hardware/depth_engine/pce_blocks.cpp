#include "camera/hardware/depth_engine/pce_blocks.h"

#include <math.h>

#include <initializer_list>

#include "camera/hardware/depth_engine/reg_field.h"
#include "framework/log/logger.h"

using namespace zuriri;

namespace zuriri {

uint16_t RegBlock::Half(uint32_t o) const { return static_cast<uint16_t>((*this)[o & ~3u] >> ((o & 2) * 8)); }

void RegBlock::SetHalf(uint32_t o, uint16_t value) const {
    SetField((*this)[o & ~3u], (o & 2) * 8, (o & 2) * 8 + 15, value);
}

void RegBlock::SetByte(uint32_t o, uint8_t value) const {
    SetField((*this)[o & ~3u], (o & 3) * 8, (o & 3) * 8 + 7, value);
}

}  // namespace zuriri

sExtents ExtentsOf(const CamParams& c) {
    const double cx = c.principalX / c.pixelPitch, cy = c.principalY / c.pixelPitch;
    const double w = c.sourceWidth, h = c.sourceHeight;
    return {cx, cy, fabs(w / 2 - cx) + w / 2, fabs(h / 2 - cy) + h / 2};
}

uint32_t IsclBlock::FillBlock() {
    const RegBlock& r = regBlock;
    SetField(r[0x1C], 0, 11, 0);
    r[0x24] = r[0x28] = 0x01010000;
    r[0x5C] = 0x01010004;
    for (uint32_t i = 0; i < 4; ++i) {
        SetFieldRound(r[0x2C + 4 * i], 0, 18, ldexp(params[i], 17));
        SetFieldRound(r[0x3C + 4 * i], 0, 19, ldexp(params[i], 18));
        SetField(r[0x4C + 4 * i], 0, 19, 0);
    }
    return 0;
}

uint32_t IsclBlock::FillDisabledBlock() {
    SetField(regBlock[0], 29, 31, 2);
    SetBit(regBlock[0], 0, true);
    return 0;
}

uint32_t DrBlock::FillBlock() {
    const RegBlock& r = regBlock;
    const uint8_t* s = ctx.stageParams->drSettings;
    auto u16 = [s](unsigned at) { return static_cast<uint16_t>(s[at] | s[at + 1] << 8); };
    SetField(r[0x00], 13, 14, 0);
    SetField(r[0x08], 9, 15, 0x10);
    SetField(r[0x0C], 9, 15, 0x10);
    SetField(r[0x10], 0, 24, 0x1FF81FF);
    SetField(r[0x14], 0, 24, 0x1FF4BFF);
    SetField(r[0x18], 0, 6, 0x10);
    SetField(r[0x18], 8, 14, 0x1E);
    SetField(r[0x18], 16, 22, 0x23);
    SetField(r[0x1C], 0, 24, 0x1FF81FF);
    SetField(r[0x20], 16, 26, 0x7FF);
    SetField(r[0x20], 0, 10, 0x7FF);
    SetField(r[0x24], 16, 31, 0x0101);
    SetField(r[0x28], 16, 31, 0x07FF);
    SetField(r[0x2C], 16, 31, 0x07FF);
    SetField(r[0x34], 16, 31, u16(10));
    SetField(r[0x34], 0, 7, s[12]);
    for (uint32_t e = 0; e < 7; ++e) {
        const uint32_t word = 0x38 + 4 * (e / 2);
        SetField(r[word], e % 2 ? 16 : 0, e % 2 ? 30 : 14, u16(22 + 2 * e));
    }
    SetField(r[0x48], 24, 31, s[13]);
    for (uint32_t j = 0; j < 8; ++j) SetField(r[0x48], 8 + 2 * j, 9 + 2 * j, s[14 + j]);
    for (uint32_t k = 0; k < 5; ++k)
        for (uint32_t e = 0; e < 25; ++e) {
            const unsigned lo = (e % 3) * 10;
            SetField(r[0x1A0 + 36 * k + 4 * (e / 3)], lo, lo + 8, ctx.calc->drLog[k][e]);
        }
    if (s[0] <= 4) SetField(r[0x00], 0, 2, s[0]);
    SetBit(r[0x00], 8, s[1] != 0);
    SetBit(r[0x00], 9, s[2] & 1);
    SetBit(r[0x00], 10, s[3] & 1);
    SetField(r[0x24], 0, 15, u16(6));
    if (s[8] <= 1) SetBit(r[0x30], 0, s[8]);
    if (s[9] <= 7) SetField(r[0x30], 4, 6, s[9]);
    return 0;
}

uint32_t RgsBlock::FillBlock() {
    const RegBlock& r = regBlock;
    const RgsPerBlockParams& P = *params;
    const double C = P.coeffScale, N = P.homographyNorm;
    const int64_t w5 = RoundHalfAway(P.weight * 32);
    for (unsigned i = 0; i < 4; ++i) SetField(r[0x24], 5 * i, 5 * i + 4, w5);
    SetField(r[0xD8], 0, 28, 0);
    SetFieldRound(r[0xC4], 0, 24, ldexp(P.mapCoeff2 / C, 30));
    SetFieldRound(r[0xC8], 0, 27, ldexp(P.mapCoeff1 / C, 25));
    SetFieldRound(r[0xCC], 0, 22, ldexp(P.mapCoeff0 / C, 12));
    const auto& h = P.rotationHomography;
    const double* t = P.translationTerm;
    auto v = [&](int i, int j) { return h[i][j] * (-t[2]) / N * C; };
    SetFieldRound(r[0xE4], 0, 29, ldexp(v(0, 0), 34));
    SetFieldRound(r[0xE8], 0, 29, ldexp(v(0, 1), 34));
    SetFieldRound(r[0xD0], 0, 25, ldexp(v(0, 2), 23));
    SetFieldRound(r[0xEC], 0, 29, ldexp(v(1, 0), 34));
    SetFieldRound(r[0xF0], 0, 29, ldexp(v(1, 1), 34));
    SetFieldRound(r[0xD4], 0, 25, ldexp(v(1, 2), 23));
    SetFieldRound(r[0xDC], 0, 25, ldexp(t[0] * C, 23));
    SetFieldRound(r[0xE0], 0, 25, ldexp(t[1] * C, 23));
    struct Norm {
        uint32_t first, second;
        int i, j, scale;
        unsigned hi;
    };
    const Norm norms[9] = {{0x98, 0xF4, 0, 0, 24, 25},  {0x9C, 0xF8, 0, 1, 24, 25},  {0xA0, 0xFC, 0, 2, 12, 24},
                           {0xA4, 0x100, 1, 0, 24, 25}, {0xA8, 0x104, 1, 1, 24, 25}, {0xAC, 0x108, 1, 2, 12, 24},
                           {0xB0, 0x10C, 2, 0, 34, 30}, {0xB4, 0x110, 2, 1, 34, 30}, {0xB8, 0x114, 2, 2, 22, 23}};
    for (const Norm& n : norms) {
        const double value = ldexp(h[n.i][n.j] / N, n.scale);
        SetFieldRound(r[n.first], 0, n.hi, value);
        SetFieldRound(r[n.second], 0, n.hi, value);
    }
    for (uint32_t j = 0; j < 8; ++j) {
        const uint32_t at = 0x200 + 32 * j;
        for (uint32_t w = 0; w < 3; ++w) SetField(r[at + 4 * w], 0, 17, 0);
        SetField(r[at + 12], 0, 20, 0);
        SetField(r[at + 16], 0, 20, 0);
        const double s = j == 0 ? P.outScale[0] : j <= 3 ? P.picScale[0] : j == 4 ? P.outScale[1] : P.picScale[1];
        SetFieldRound(r[at + 20], 0, 22, ldexp(s, 17));
    }
    SetField(r[0x0C], 0, 25, 0);
    SetField(r[0x90], 0, 10, 0x7F6);
    SetField(r[0x90], 16, 26, P.outWidth + 9);
    SetField(r[0x04], 0, 9, 0);
    SetField(r[0x04], 16, 25, 0);
    SetField(r[0x18], 0, 26, 0x078280A);
    for (unsigned b = 0; b < 4; ++b) SetField(r[0x1C], 8 * b, 8 * b + 5, 2);
    SetField(r[0x20], 0, 9, 3);
    SetField(r[0x20], 16, 25, 3);
    const sExtents src = ExtentsOf(P.srcCam), dst = ExtentsOf(P.dstCam);
    double srcRange = 0, dstRange = 0;
    double* srcTable =
        RegsUpdate_buildLUTForDUC1100(P.srcCam.lutCount, P.srcCam.undistortedRadius, P.srcCam.distortedRadius, 76, 14,
                                      P.srcCam.pixelPitch, 19, -1.0, 0.7, src.rx, src.ry, 10, true, &srcRange, 2, 2, 0);
    double* dstTable = RegsUpdate_buildLUTForDUC1100(P.dstCam.lutCount, P.dstCam.undistortedRadius,
                                                     P.dstCam.distortedRadius, 76, 14, P.dstCam.pixelPitch, 19, -1.0,
                                                     0.7, dst.rx, dst.ry, 10, false, &dstRange, 2, 2, 0);
    uint32_t status = 0;
    if (srcTable && dstTable) {
        SetFieldRound(r[0x3C], 0, 9, src.cx);
        SetFieldRound(r[0x3C], 16, 25, src.cy);
        SetFieldRound(r[0x40], 0, 10, -32 - src.cx);
        SetFieldRound(r[0x40], 16, 26, -32 - src.cy);
        SetFieldRound(r[0x44], 0, 10, src.cx + 32);
        SetFieldRound(r[0x44], 16, 26, src.cy + 32);
        SetFieldRound(r[0x54], 0, 17, 128 * dst.cx);
        SetFieldRound(r[0x58], 0, 17, 128 * dst.cy);
        SetFieldRound(r[0x5C], 0, 18, 128 * (-32 - dst.cx));
        SetFieldRound(r[0x60], 0, 18, 128 * (-32 - dst.cy));
        SetFieldRound(r[0x64], 0, 18, 128 * (dst.cx + 32));
        SetFieldRound(r[0x68], 0, 18, 128 * (dst.cy + 32));
        SetField(r[0x48], 0, 19, static_cast<int64_t>(srcRange));
        SetField(r[0x4C], 0, 19, static_cast<int64_t>(srcRange));
        SetField(r[0x6C], 0, 19, static_cast<int64_t>(dstRange));
        SetField(r[0x70], 0, 19, static_cast<int64_t>(dstRange));
        SetField(r[0x74], 0, 21, 0);
        SetField(r[0x78], 0, 21, 0);
        SetField(r[0x7C], 0, 20, 0);
        SetField(r[0x80], 0, 20, 0);
        SetField(r[0x84], 0, 25, 62914496);
        SetField(r[0x88], 0, 25, 62914496);
        for (uint32_t i = 0; i < 76; ++i) {
            SetFieldRound(r[0x480 + 4 * i], 0, 19, ldexp(srcTable[i], 19));
            SetFieldRound(r[0x300 + 4 * i], 0, 19, ldexp(dstTable[i], 19));
        }
    } else {
        RUZ_ERR(__FILE__, "Rgs block 0x%x: no memory for its tables\n", r.Offset());
        status = 1;
    }
    FreeLut(srcTable);
    FreeLut(dstTable);
    for (uint32_t row = 0; row < 12; ++row)
        for (uint32_t w = 0; w < 16; ++w) SetField(r[0x5B0 + 64 * row + 4 * w], 0, 19, 0);
    const int64_t cxr = RoundHalfAway(src.cx), cyr = RoundHalfAway(src.cy);
    for (uint32_t o : {0x2Cu, 0x30u, 0x34u, 0x38u}) {
        SetField(r[o], 0, 10, cxr - 1);
        SetField(r[o], 16, 26, cyr - 1);
    }
    SetField(r[0x28], 0, 10, 0x7FF);
    SetField(r[0x28], 16, 26, 0x7FF);
    SetBit(r[0x28], 11, false);
    SetBit(r[0x28], 27, false);
    SetField(r[0x08], 0, 9, P.outWidth - 1);
    SetField(r[0x08], 16, 25, P.outHeight - 1);
    for (unsigned b : {0u, 3u, 4u, 6u}) SetBit(r[0x00], b, false);
    SetBit(r[0x00], 3, ctx.calc->invDepthSlope >= 0);
    SetBit(r[0x00], 0, true);
    if (ctx.userParams->rgSelect) SetBit(r[0x00], 21, true);
    SetField(r[0x10], 0, 23, 0x010001);
    SetField(r[0x14], 0, 23, 0x010001);
    SetField(r[0x120], 0, 9, 0x3DA);
    SetField(r[0x120], 16, 25, 0x026);
    SetField(r[0x124], 0, 9, 0x3C0);
    SetField(r[0x124], 16, 25, 0x040);
    return status;
}

uint32_t RmaBlock::FillBlock() {
    const RegBlock& r = regBlock;
    const RmaParams& p = *params;
    SetBit(r[0], 0, p.enable);
    if (!p.enable) return 0;
    SetField(r[16], 6, 31, p.address);
    SetField(r[12], 8, 15, p.pixFmt);
    SetBit(r[12], 16, p.pixPck & 1);
    SetField(r[20], 6, 29, p.stride);
    SetField(r[28], 0, 13, p.width);
    SetField(r[28], 16, 29, p.height);
    return 0;
}

uint32_t RmaBlock::FillBlock(unsigned address) {
    const uint32_t status = FillBlock();
    SetField(regBlock[16], 6, 31, address);
    return status;
}

uint32_t WmaBlock::FillBlock() {
    const RegBlock& r = regBlock;
    const WmaParams& p = *params;
    SetBit(r[0], 0, p.enable);
    if (!p.enable) return 0;
    SetField(r[20], 6, 31, p.address);
    SetField(r[32], 0, 13, p.width);
    SetField(r[32], 16, 29, p.height);
    SetField(r[24], 6, 29, p.stride);
    if (tiledKind) SetBit(r[40], 0, p.tiled);
    return 0;
}

uint32_t WmaBlock::FillBlock(unsigned address) {
    const uint32_t status = FillBlock();
    SetField(regBlock[20], 6, 31, address);
    return status;
}
