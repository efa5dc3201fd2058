// The region-growing unit's two stage-level fills: the disparity
// prediction block and the Rg block.
#include <math.h>

#include <initializer_list>

#include "camera/hardware/depth_engine/pce_stage.h"
#include "camera/hardware/depth_engine/reg_field.h"
#include "framework/log/logger.h"

using namespace zuriri;

namespace {

struct sGroup {
    unsigned first;  // centre, edge, corner = e[first..first+2]
    uint32_t word;
    unsigned lo, hi;
    double scale;
};
constexpr sGroup kGroups[] = {
    {0, 0x4C, 0, 7, 4},    {3, 0x4C, 8, 15, 4},    {8, 0x00, 0, 7, -1},   {11, 0x00, 8, 15, 1}, {14, 0x00, 16, 19, -1},
    {17, 0x00, 20, 23, 1}, {20, 0x00, 24, 27, -1}, {23, 0x00, 28, 31, 1}, {26, 0x24, 0, 3, -1}, {29, 0x24, 4, 7, -1},
};

// A matrix row by row: scales 2^19, 2^19, 2^8 (first two rows; `row0`
// for the first), 2^35, 2^35, 2^22 for the last; widths 31, 31, 22 and
// 32, 32, 24.
void writeMatrix(const RegBlock& b, uint32_t word, const double m[3][3], double divisor, int row0Scale) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            const bool last = r == 2;
            const int scale =
                last ? (c < 2 ? 35 : 22) : (c < 2 ? (r == 0 ? row0Scale : 19) : (r == 0 ? row0Scale - 11 : 8));
            const unsigned hi = last ? (c < 2 ? 31 : 23) : (c < 2 ? 30 : 21);
            SetFieldRound(b[word + 12 * r + 4 * c], 0, hi, ldexp(m[r][c] / divisor, scale));
        }
}

}  // namespace

uint32_t PceStage::FillPredictionCommon() {
    const RegBlock p = Block(kPrediction);
    const int16_t* e = stageParams->predictionOffsets;
    for (const sGroup& g : kGroups)
        for (uint32_t n = 0; n < 9; ++n) {
            const unsigned which = n == 4 ? 0 : (n % 2 ? 1 : 2);  // centre, edge, corner
            SetFieldRound(p[g.word + 4 * n], g.lo, g.hi, g.scale * e[g.first + which]);
        }
    const double W = calc.refCam.sourceWidth, H = calc.refCam.sourceHeight;
    const uint8_t sizes[4] = {
        static_cast<uint8_t>(floor((e[32] * W - 1) / 8)), static_cast<uint8_t>(floor((e[34] * H - 1) / 8)),
        static_cast<uint8_t>(floor((e[33] * W - 1) / 8)), static_cast<uint8_t>(floor((e[35] * H - 1) / 8))};
    for (uint32_t i = 0; i < 4; ++i) {
        p.SetByte(0x48 + i, sizes[i]);
        p.SetByte(0x70 + i, sizes[i]);
    }
    p.SetByte(0x74, static_cast<uint8_t>(RoundHalfAway(-16 * stageParams->predictionCoeff[0])));
    p.SetByte(0x75, static_cast<uint8_t>(RoundHalfAway(16 * stageParams->predictionCoeff[1])));
    writeMatrix(p, 0x78, calc.predHomography0, calc.predHomography0[2][2], 19);
    writeMatrix(p, 0x9C, calc.predHomography1, calc.predHomography1[2][2], 19);
    const auto& F = calc.fundamentalMatrix;
    const double G[3][3] = {
        {-F[0][0], -F[0][1], -F[0][2]}, {-F[2][0], -F[2][1], -F[2][2]}, {F[1][0], F[1][1], F[1][2]}};
    writeMatrix(p, 0xC0, G, F[1][2], 29);
    writeMatrix(p, 0xE4, G, F[1][2], 29);
    const double cx = static_cast<double>(RoundHalfAway(calc.refCam.principalX / calc.refCam.pixelPitch));
    const double cy = static_cast<double>(RoundHalfAway(calc.refCam.principalY / calc.refCam.pixelPitch));
    const double rx = fabs(W / 2 - cx) + W / 2, ry = fabs(H / 2 - cy) + H / 2;
    const double dx =
        static_cast<double>(RoundHalfAway(calc.picCam.principalX / calc.picCam.pixelPitch)) - calc.predOffsetX;
    const double dy =
        static_cast<double>(RoundHalfAway(calc.picCam.principalY / calc.picCam.pixelPitch)) - calc.predOffsetY;
    const double W2 = calc.picCam.sourceWidth, H2 = calc.picCam.sourceHeight;
    const double rx2 = fabs(W2 / 2 - dx) + W2 / 2 + fabs(calc.searchMinX - calc.searchMaxX);
    const double ry2 = fabs(H2 / 2 - dy) + H2 / 2 + fabs(calc.searchMinY - calc.searchMaxY);
    double r1 = 0, r2 = 0, r3 = 0;
    double* t1 =
        RegsUpdate_buildLUTForDUC1100(calc.refCam.lutCount, calc.refCam.undistortedRadius, calc.refCam.distortedRadius,
                                      64, 14, calc.refCam.pixelPitch, 15, -1.0, 0.7, rx, ry, 11, true, &r1, 1, 1, 0);
    double* t2 = RegsUpdate_buildLUTForDUC1100(calc.picCam.lutCount, calc.picCam.undistortedRadius,
                                               calc.picCam.distortedRadius, 64, 14, calc.predictionCam.pixelPitch, 15,
                                               -1.0, 0.7, rx2, ry2, 11, true, &r2, 1, 1, 0);
    double* t3 = RegsUpdate_buildLUTForDUC1100(calc.picCam.lutCount, calc.picCam.undistortedRadius,
                                               calc.picCam.distortedRadius, 64, 14, calc.predictionCam.pixelPitch, 15,
                                               -1.0, 0.7, 1.05 * rx2, 1.05 * ry2, 11, false, &r3, 1, 1, 0);
    uint32_t status = 0;
    if (t1 && t2 && t3) {
        for (uint32_t i = 0; i < 64; ++i) {
            p.SetHalf(0x200 + 4 * i, static_cast<uint16_t>(RoundHalfAway(ldexp(t1[i], 15))));
            p.SetHalf(0x300 + 4 * i, static_cast<uint16_t>(RoundHalfAway(ldexp(t2[i], 15))));
            p.SetHalf(0x400 + 4 * i, static_cast<uint16_t>(RoundHalfAway(ldexp(t3[i], 15))));
        }
        SetField(p[0x108], 0, 11, static_cast<int64_t>(cx));
        SetField(p[0x108], 16, 27, static_cast<int64_t>(cy));
        for (uint32_t o : {0x118u, 0x128u}) {
            SetFieldRound(p[o], 0, 11, dx);
            SetFieldRound(p[o], 16, 27, dy);
        }
        for (uint32_t o : {0x10Cu, 0x11Cu, 0x12Cu}) {
            SetField(p[o], 0, 12, 2000);
            SetField(p[o], 16, 28, 2000);
        }
        for (uint32_t o : {0x110u, 0x120u, 0x130u}) {
            SetField(p[o], 0, 12, -2000);
            SetField(p[o], 16, 28, -2000);
        }
        const struct {
            uint32_t word;
            double r;
        } ranges[] = {{0x114, r1}, {0x124, r3}, {0x134, r2}};
        for (const auto& q : ranges) {
            SetFieldRound(p[q.word], 0, 14, q.r);
            SetFieldRound(p[q.word], 16, 30, q.r);
        }
    } else {
        RUZ_ERR(__FILE__, "prediction: no memory for its tables\n");
        status = 1;
    }
    FreeLut(t1);
    FreeLut(t2);
    FreeLut(t3);
    return status;
}

uint32_t PceStage::FillRgCommon() {
    const RegBlock g = Block(kRg);
    const uint32_t W = calc.refCam.sourceWidth, H = calc.refCam.sourceHeight;
    const uint8_t* s = stageParams->rgSettings;
    auto u32At = [s](unsigned at) {
        return uint32_t{s[at]} | uint32_t{s[at + 1]} << 8 | uint32_t{s[at + 2]} << 16 | uint32_t{s[at + 3]} << 24;
    };
    const uint32_t* words = stageParams->rgWords;
    SetField(g[0x40], 24, 30, W / 16 - 2);
    SetField(g[0x40], 16, 22, 1);
    SetField(g[0x40], 8, 14, H / 16 - 2);
    SetField(g[0x40], 0, 6, 1);
    SetField(g[0xB0], 16, 25, W / 2 - 8);
    SetField(g[0xB0], 0, 9, 0);
    SetField(g[0xB4], 16, 25, H / 2 - 8);
    SetField(g[0xB4], 0, 9, 0);
    SetField(g[0xB8], 16, 25, H / 2 - 1);
    SetField(g[0xB8], 0, 9, W / 2 - 1);
    SetField(g[0xC0], 16, 26, calc.rgRefXEnd);
    SetField(g[0xC0], 0, 10, calc.rgRefXStart);
    SetField(g[0xC4], 0, 10, 0);
    SetField(g[0x264], 16, 26, W / 2 - 1);
    SetField(g[0x264], 0, 10, 0);
    SetField(g[0x268], 16, 26, H / 2 - 1);
    SetField(g[0x268], 0, 10, 0);
    SetBit(g[0x44], 7, true);
    SetField(g[0xA0], 8, 15, calc.rgTableByte[0]);
    SetField(g[0xA4], 0, 7, s[17]);
    SetField(g[0xA8], 24, 31, s[19]);
    SetField(g[0xA8], 16, 23, s[18]);
    SetField(g[0xA8], 0, 7, calc.rgTableByte[1]);
    for (unsigned i = 0; i < 8; ++i) SetField(g[0xE4], 4 * i, 4 * i + 3, words[i]);
    SetBit(g[0xF8], 31, s[0] & 1);
    SetField(g[0xF8], 16, 24, s[2] | s[3] << 8);
    SetField(g[0xF8], 8, 14, s[4]);
    SetField(g[0xF8], 0, 6, s[5]);
    SetField(g[0xFC], 0, 8, words[8]);
    SetField(g[0xFC], 9, 9, words[9]);
    SetField(g[0xFC], 16, 20, words[10]);
    SetField(g[0xFC], 24, 28, words[11]);
    for (uint32_t i = 0; i < 64; ++i)
        SetField(g[0x58 + 4 * (i / 16)], 2 * (i % 16), 2 * (i % 16) + 1, calc.rgPattern[i]);
    for (uint32_t i = 0; i < 4; ++i) SetField(g[0x68], 2 * i, 2 * i + 1, calc.rgPattern[64 + i]);
    for (uint32_t o = 0x280; o <= 0x29C; o += 4) g[o] = ~0u;
    SetField(g[0x198], 0, 8, u32At(12));
    SetField(g[0x194], 0, 15, 0xFFFF);
    for (uint32_t o = 0x1C0; o <= 0x1FC; o += 4) g[o] = u32At(8);
    g.SetHalf(0xEE, 1);
    static constexpr uint16_t kPlain[16] = {256,  768,  1280, 1792, 2304, 2816, 3328, 3840,
                                            4352, 4864, 5376, 5888, 6400, 6912, 7424, 7936};
    static constexpr uint16_t kShifted[16] = {130,  403,  694,  1006, 1340, 1700, 2088, 2508,
                                              2963, 3459, 4001, 4596, 5251, 5978, 6788, 7696};
    const uint16_t* t = userParams->phaseShiftEnable ? kShifted : kPlain;
    for (uint32_t j = 0; j < 4; ++j)
        for (uint32_t i = 0; i < 16; ++i) SetField(g[0x300 + 4 * i + 64 * j], 0, 13, t[i]);
    SetField(g[0xAC], 24, 31, s[21]);
    SetField(g[0xAC], 8, 15, s[23]);
    SetBit(g[0x130], 8, s[22] & 1);
    SetField(g[0x08], 0, 15, userParams->rgSelect ? 0 : calc.rgControl);
    SetBit(g[0xA0], 20, calc.rgFlag & 1);
    SetField(g[0x44], 0, 2, calc.rgLevels);
    SetFieldRound(g[0xD0], 16, 24, calc.searchMaxX - calc.predOffsetX);
    SetFieldRound(g[0xD0], 0, 8, calc.searchMinX - calc.predOffsetX);
    SetFieldRound(g[0xD4], 16, 24, calc.searchMaxX - calc.predOffsetX);
    SetFieldRound(g[0xD4], 0, 8, calc.searchMinX - calc.predOffsetX);
    const uint8_t maxY = static_cast<uint8_t>(RoundHalfAway(calc.searchMaxY - calc.predOffsetY));
    const uint8_t minY = static_cast<uint8_t>(RoundHalfAway(calc.searchMinY - calc.predOffsetY));
    g.SetByte(0xDA, maxY);
    g.SetByte(0xD8, minY);
    g.SetByte(0xDE, maxY);
    g.SetByte(0xDC, minY);
    SetField(g[0x0C], 0, 10, calc.searchMaxYAligned);
    SetField(g[0xCC], 0, 11, calc.predOffsetX);
    SetField(g[0xCC], 16, 26, calc.predOffsetY);
    if (s[24] <= 3) SetField(g[0x11C], 27, 28, s[24]);
    SetBit(g[0xA0], 19, stageParams->predictionEnable && stageParams->rgFlag);
    SetField(g[0x44], 3, 6, 4);
    SetBit(g[0xA0], 16, true);
    SetBit(g[0xA0], 5, true);
    SetField(g[0xE0], 24, 31, 0x15);
    SetField(g[0xE0], 0, 15, 0x033B);
    g[0xF4] |= 0xA002;
    const uint32_t keep = g[0x11C] & FieldMask(27, 28);
    g[0x11C] = (0xA7A0A925 & ~FieldMask(27, 28)) | keep;
    SetField(g[0x128], 16, 25, 0x008);
    SetBit(g[0x128], 11, true);
    SetField(g[0x128], 0, 9, 0x007);
    SetField(g[0x130], 0, 1, 3);
    SetField(g[0x154], 20, 28, 0x18C);
    SetField(g[0x180], 16, 21, 0x0F);
    SetField(g[0x184], 0, 5, s[25]);
    SetField(g[0x184], 8, 13, s[26]);
    SetField(g[0x184], 16, 18, s[27]);
    SetBit(g[0x184], 19, s[28] != 0);
    SetField(g[0x188], 16, 28, 0x0405);
    SetField(g[0x188], 0, 8, 0x1C1);
    SetField(g[0x18C], 16, 28, 0x0D05);
    SetField(g[0x18C], 0, 8, 0x172);
    SetField(g[0x194], 24, 29, 0x20);
    SetField(g[0x19C], 16, 28, 0x063A);
    SetField(g[0x19C], 0, 12, 0x0332);
    SetField(g[0x1A0], 0, 15, 0x7979);
    SetField(g[0x1B0], 16, 24, 0x060);
    SetField(g[0x1B4], 0, 15, 0x79FF);
    return 0;
}
