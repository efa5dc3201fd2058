// The LTM output buffer: curves as u16 of value x 65535, matrices as 4.12
// with negative entries in two's complement, then the scalars.
#include <math.h>
#include <string.h>

#include "camera/algorithms/ltm/ltm53_drv.h"

namespace ltm {

namespace {

using namespace ltmbuf;

// The copy has the size of T, so naming T fixes the field's width whatever the argument's type;
// memcpy also allows an unaligned offset.
template <typename T>
void Put(sLTMMetaDataBuffer* b, uint32_t at, T v) {
    memcpy(b->bytes + at, &v, sizeof v);
}

// Truncates: 0.5 at scale 65535 is 32767.5 and stores 32767. The negated test also sends NaN to 0,
// and the upper bound is tested before the cast, which is undefined for a float out of range.
uint16_t Code(float v, float scale) {
    const float x = v * scale;
    if (!(x > 0.0f)) return 0;
    return x >= 65535.0f ? 65535 : static_cast<uint16_t>(x);
}

uint16_t MatrixCode(float x) {
    const float t = truncf(x * 4096.0f);
    // NaN and infinity store 0; a finite 1.5 has become 6144 here.
    if (!isfinite(t)) return 0;
    const float v = t < 0.0f ? t + 65535.0f : t;
    return v <= 0.0f ? 0 : (v >= 65535.0f ? 65535 : static_cast<uint16_t>(v));
}

void PutCurve(sLTMMetaDataBuffer* b, uint32_t at, const float* c, uint32_t n, float scale) {
    for (uint32_t i = 0; i < n; ++i) Put<uint16_t>(b, at + 2 * i, Code(c[i], scale));
}

// A float into a signed 16-bit field, held to its range.
int16_t Short(float v) {
    // NaN fails this comparison too, so v != v picks it out and stores 0.
    if (!(v > -32768.0f)) return v != v ? 0 : -32768;
    return v >= 32767.0f ? 32767 : static_cast<int16_t>(v);
}

}  // namespace

void CLTMDrvLTM53::AssembleOutputBuffer(const sLtmComputeOutput& out, const sLtmComputeInput& in,
                                        const sLtmDriverMetaData& md, sLTMMetaDataBuffer* buf) const {
    const bool mean = md.mode == 2;
    float second = 0.0f;
    for (uint32_t z = 0; z < kZones; ++z) {
        const float* c = mean ? out.meanCurve : out.localCurves[z];
        // The largest second sample of the curves written, seeded from zone 0 so that an
        // all-negative set is not raised to 0.
        second = z == 0 ? c[1] : fmaxf(second, c[1]);
        // Zone 13 lands in row 13 / 8 = 1, column 13 % 8 = 5.
        PutCurve(buf, (z / kZoneCols) * kZoneRowBytes + (z % kZoneCols) * kZoneBytes, c, kZonePoints, 65535.0f);
    }
    // The spatial grid wins when both flags are set. The kind also decides the stride and the grid
    // size stored below, which are 0 without a grid.
    const uint32_t kind = md.flags & kFlagSpatialCcm ? 2 : (md.flags & kFlagDesaturate ? 1 : 0);
    Put<uint32_t>(buf, kZoneStride, kZoneRowBytes);
    Put<uint32_t>(buf, kCcmStride, kind == 2 ? kCcmRowBytes : 0);
    if (kind == 2) {
        for (uint32_t cell = 0; cell < kCcmCells; ++cell) {
            const uint32_t at = kCcm + (cell / kCcmCols) * kCcmRowBytes + (cell % kCcmCols) * kCcmCellBytes;
            // The cell's three matrices are interleaved by entry: entry 4 of matrix 1 goes 2 * (3
            // * 4 + 1) = 26 bytes into the cell.
            for (uint32_t i = 0; i < 9; ++i)
                for (uint32_t m = 0; m < 3; ++m)
                    Put<uint16_t>(buf, at + 2 * (3 * i + m), MatrixCode(out.spatialCcm[cell][m][i]));
        }
    } else if (kind == 1) {
        // One matrix, the first of cell 0, with its nine entries back to back.
        for (uint32_t i = 0; i < 9; ++i) Put<uint16_t>(buf, kCcm + 2 * i, MatrixCode(out.spatialCcm[0][0][i]));
    }
    PutCurve(buf, kGlobalLut, out.globalLut, kCurvePoints, 65535.0f);
    PutCurve(buf, kMeanCurve, out.meanCurve, kZonePoints, 65535.0f);
    PutCurve(buf, kRgbCurve, out.rgbToneCurve, kCurvePoints, 65535.0f);
    const bool aux = (out.validFlags & kValidAux) != 0;
    // At this scale 1.0 stores 32768, leaving room up to just under 2.0. With the bit clear the
    // curve's bytes keep what the buffer held, so a reader must check kAuxWritten.
    if (aux) PutCurve(buf, kAuxCurve, out.auxCurve, kCurvePoints, 32768.0f);
    const float key = out.keyLevel * 65535.0f;
    // The range test keeps the int32 conversion defined.
    Put<uint16_t>(buf, kKey,
                  isfinite(key) && fabsf(key) < 2147483648.0f ? static_cast<uint16_t>(static_cast<int32_t>(key)) : 0);
    Put<uint8_t>(buf, kAnyValid, (out.validFlags & kValidAll) != 0);
    const sLtmRect* grids[2] = {&md.zoneGrid, &md.colourGrid};
    for (uint32_t g = 0; g < 2; ++g) {
        const uint32_t w[4] = {grids[g]->x, grids[g]->y, grids[g]->width, grids[g]->height};
        memcpy(buf->bytes + (g ? kColourGrid : kZoneGrid), w, sizeof w);
    }
    Put<uint8_t>(buf, kAuxWritten, aux);
    Put<uint16_t>(buf, kZoneColsAt, kZoneCols);
    Put<uint16_t>(buf, kZoneRowsAt, kZoneRows);
    Put<uint16_t>(buf, kCcmColsAt, kind == 2 ? kCcmCols : 0);
    Put<uint16_t>(buf, kCcmRowsAt, kind == 2 ? kCcmRows : 0);
    // Frame 0x1234 with extra flags 0x02 packs to 0x0234.
    Put<uint16_t>(buf, kFrameFlags, static_cast<uint16_t>((md.captureFrameNumber & 0xFFu) | (md.extraFlags << 8)));
    Put<uint16_t>(buf, kFrameFlags + 2, 0);
    Put<uint16_t>(buf, kGamut, static_cast<uint16_t>(in.gamutBoundaryRatio));
    Put<int16_t>(buf, kOutputStrength, Short(mBank.strength[1]));
    Put<float>(buf, kSoftGain, md.softGain);
    Put<uint64_t>(buf, kExposureProduct, out.exposureProduct);
    Put<float>(buf, kLutGain, out.lutGain);
    Put<float>(buf, kLutScale, out.lutScale);
    Put<int16_t>(buf, kLux, Short(in.sceneLux));
    Put<uint8_t>(buf, kChannel, static_cast<uint8_t>(mChannel));
    Put<uint32_t>(buf, kGamma, md.gamma);
    Put<int32_t>(buf, kMode, md.mode);
    Put<float>(buf, kSecondMax, second);
    Put<uint8_t>(buf, kPresent, 1);
    Put<uint32_t>(buf, kCcmKind, kind);
    Put<uint8_t>(buf, kLocked, mState == LTM_STATE_LOCKED);
    Put<uint32_t>(buf, kCaptureFrame, md.captureFrameNumber);
    Put<uint32_t>(buf, kFrameNumber, md.frameNumber);
}

}  // namespace ltm
