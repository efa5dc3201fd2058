// The back-end scaler's distortion-correction parameters and the warp
// microcontroller's command buffers.
#include <math.h>
#include <string.h>

#include <initializer_list>

#include "camera/hardware/engine/driver/Ridez/bes_proc_drv.h"
#include "framework/log/logger.h"
#include "ziv/cache.h"

namespace {

// One counter for both warp builders, advanced by the override modes.
uint32_t gWarpCounter = 0;

// Halves go away from zero on both sides: 2.5 gives 3 and -2.5 gives -3, so a signed centre or
// table entry rounds the same way whichever side of zero it falls.
double RoundHalfAway(double v) { return v > 0 ? trunc(v + 0.5) : trunc(v - 0.5); }

// The number of bits needed to hold v: 0 gives 0, 255 gives 8, 256 gives 9. The table step and its
// fraction bits are both chosen from it.
uint32_t BitLength(uint64_t v) {
    uint32_t n = 0;
    for (; v; v >>= 1) ++n;
    return n;
}

// Horner's rule from the highest coefficient down, so c[0] is the constant term. The callers pass
// the squared radius as u, which makes this an even polynomial in the radius, up to its 14th
// power.
double Poly(const double c[8], double u) {
    double v = 0;
    for (int k = 7; k >= 0; --k) v = v * u + c[k];
    return v;
}

// The corrected radius of model B (clamped: the polynomials at the radius
// limit past it) at the given strength.
double CorrectedB(const sGdcCfg& g, double r, double strength) {
    const double rc = fmin(r, static_cast<double>(g.radiusLimit));
    const double u = rc * rc;
    const double d = (Poly(g.polyB, u) + static_cast<double>(g.weight) * Poly(g.weightedB, u)) * strength / 100.0;
    // Only the polynomial's argument is clamped; r itself is not. Past the limit the ratio stays
    // constant and the result keeps growing with r. The polynomials count in percent: a sum of 5
    // at strength 1 gives d = 0.05, so r = 2.1 becomes 2.0.
    return r / (1.0 + d);
}

// Model A, unclamped, at the given strength.
double CorrectedA(const sGdcCfg& g, double r, double strength) {
    const double u = r * r;
    const double d = (Poly(g.polyA, u) + static_cast<double>(g.weight) * Poly(g.weightedA, u)) * strength / 100.0;
    return r / (1.0 + d);
}

// The derived quantities of a frame's geometry, per axis.
struct sGeometry {
    double p;           // mm per sensor pixel
    double C[2];        // sensor-domain centre
    double m[2], s[2];  // crop origin and size (shifted)
    // Input size, window origin, window size and output size, held as doubles so that the mappings
    // between domains never divide as integers.
    double n[2], o[2], z[2], d[2];
    double sensor[2];  // shifted sensor size, 16 bits
    double t[2];       // input-domain centre
};

// Fills k for one frame and returns false on a pixel pitch that is not positive or a zero crop,
// input, window or output size. Those sizes are divisors in the mappings here and in the callers,
// so k may be used only after true; after false it can be partly filled.
bool Geometry(const sGdcCfg& g, const sGdcMetaInfo& mi, sGeometry& k) {
    k.p = static_cast<double>(g.pixelPitch) * 0.001;
    const uint32_t shift[2] = {mi.binShiftX, mi.binShiftY};
    const uint32_t sensor[2] = {mi.sensorWidth, mi.sensorHeight};
    const int32_t crop[2] = {mi.sensorCropX, mi.sensorCropY};
    const uint32_t cropSize[2] = {mi.sensorCropWidth, mi.sensorCropHeight};
    const uint32_t n[2] = {mi.inputWidth, mi.inputHeight}, z[2] = {mi.windowWidth, mi.windowHeight};
    const int32_t o[2] = {mi.windowX, mi.windowY};
    const uint32_t d[2] = {mi.outputWidth, mi.outputHeight};
    const float offset[2] = {g.centerOffset[0], g.centerOffset[1]};
    // Written as a negation so that a NaN pitch is rejected as well as zero and negative ones.
    if (!(k.p > 0)) return false;
    for (int a = 0; a < 2; ++a) {
        const uint32_t sh = shift[a] & 31;
        k.sensor[a] = static_cast<double>((uint64_t{sensor[a]} << sh) & 0xFFFF);
        // Pixel centres sit on whole numbers, so a 4000-pixel sensor has its middle at 1999.5. The
        // offset is divided by the pitch to turn millimetres into pixels.
        k.C[a] = (k.sensor[a] - 1) * 0.5 + static_cast<double>(offset[a]) / k.p;
        // The crop origin may be negative, so it is multiplied by a power of two in 64 bits, not
        // shifted.
        k.m[a] = static_cast<double>(static_cast<int64_t>(crop[a]) * (int64_t{1} << sh));
        k.s[a] = static_cast<double>(uint64_t{cropSize[a]} << sh);
        k.n[a] = n[a], k.o[a] = o[a], k.z[a] = z[a], k.d[a] = d[a];
        if (!k.s[a] || !k.n[a] || !k.z[a] || !k.d[a]) return false;
        // Sensor to input domain: take off the crop origin, then scale by input size over crop
        // size. A centre of 1999.5 in an uncropped 4000-pixel sensor read as 2000 input pixels
        // lands at 999.75.
        k.t[a] = (k.C[a] - k.m[a]) * k.n[a] / k.s[a];
    }
    return true;
}

// memcpy lets a field be stored at any byte offset without an aligned or aliased pointer; the
// bytes keep the CPU's own order.
void Put16(uint8_t* b, uint32_t at, uint16_t v) { memcpy(b + at, &v, 2); }
void Put32(uint8_t* b, uint32_t at, uint32_t v) { memcpy(b + at, &v, 4); }

// Bytes 8-19 of a kind-7 buffer: the pass's record with its defaults, which
// go back into the caller's header too.
void HeaderRecord(GDCHeaderRecord& r, uint8_t* b) {
    // A zero field counts as not set. Since r refers to the caller's record, a second buffer built
    // from the same header sees the filled values.
    if (!r.scaleX) r.scaleX = 8;
    if (!r.scaleY) r.scaleY = 8;
    if (!r.fractionBits) r.fractionBits = 12;
    memcpy(b + 8, &r, sizeof r);
}

// Number of 32-pixel tiles covering size, rounded up: 32 gives 1, 33 gives 2, 0 gives 0.
// Subtracting before the shift avoids the overflow that adding 31 could cause near the top of the
// range.
uint32_t Tiles(uint32_t size) { return size ? ((size - 1) >> 5) + 1 : 0; }

// The weight the override modes put in place of w'.
double OverrideWeight(uint32_t mode, double w, uint32_t inW, uint32_t inH, uint32_t outW, uint32_t outH) {
    // With the counter running from 0 to 3 this gives 1.0, 1.25, 1.5 and 1.75.
    if (mode == 1) return 1.0 + gWarpCounter * 0.25;
    // Mode 2 acts only when the input is more than five times the output on both axes, and then
    // gives 0.2, 0.275, 0.35 or 0.425. The size tests come first because they guard the divisions.
    if (mode == 2 && outW && outH && static_cast<double>(inW) / outW > 5 && static_cast<double>(inH) / outH > 5)
        return 0.2 + gWarpCounter * 0.3 * 0.25;
    return w;
}

// Corner records (x' x 16, y' x 16, (w' - 1) x 65536), truncated, of the
// strips' matrices at x = 0 and X, for each strip's top and the last's
// bottom; `at` the first record's byte.
uint32_t Corners(uint8_t* b, uint32_t at, const float (*h)[9], uint32_t strips, uint32_t stripHeight, uint32_t X,
                 uint32_t mode, uint32_t inW, uint32_t inH, uint32_t outW, uint32_t outH) {
    auto record = [&](const float* m, double x, double y) {
        // x' and y' are stored as they leave the matrix, not divided by w', which travels in the
        // third word. The matrix is row by row, m[0] to m[2] giving x'.
        const double xp = m[0] * x + m[1] * y + m[2], yp = m[3] * x + m[4] * y + m[5];
        const double w = OverrideWeight(mode, m[6] * x + m[7] * y + m[8], inW, inH, outW, outH);
        Put32(b, at, static_cast<uint32_t>(static_cast<int32_t>(xp * 16)));
        Put32(b, at + 4, static_cast<uint32_t>(static_cast<int32_t>(yp * 16)));
        // Stored as the distance from 1, so a plain affine matrix gives 0 here and a weight of
        // 1.25 gives 16384.
        Put32(b, at + 8, static_cast<uint32_t>(static_cast<int32_t>((w - 1) * 65536)));
        at += 12;
    };
    for (uint32_t k = 0; k < strips; ++k) {
        // Each strip gives only its top edge, computed with its own matrix; two records of 12
        // bytes make 24 bytes a strip.
        const double y = static_cast<double>(k) * stripHeight;
        record(h[k], 0, y);
        record(h[k], X, y);
    }
    if (strips) {
        // The closing edge reuses the last strip's matrix, as there is no strip below to supply
        // it. The total is 24 * (strips + 1) bytes, which the callers' buffer sizes must match.
        const double y = static_cast<double>(strips) * stripHeight;
        record(h[strips - 1], 0, y);
        record(h[strips - 1], X, y);
    }
    return at;
}

// Steps 0, 1, 2, 3 and back to 0 in modes 1 and 2; other modes leave the counter alone. The
// builders call it before Corners, so the first mode 1 buffer after a reset uses 1, a weight of
// 1.25.
void AdvanceCounter(uint32_t mode) {
    if (mode == 1 || mode == 2) gWarpCounter = gWarpCounter + 1 == 4 ? 0 : gWarpCounter + 1;
}

}  // namespace

// The counter is shared by every instance, so this restarts the sequence for all of them.
void CISPBESProcDrvRidez::ResetWarpCounter() { gWarpCounter = 0; }

// Builds pass 0's record and the 256-entry radius table. It samples the corrected radius at evenly
// spaced radii, inverts that curve by interpolation and stores each difference in fixed point. On
// false the header and table are untouched, and mi->inputCenter has not been set either.
bool CISPBESProcDrvRidez::CalculateM3GDCParamters(sGdcCfg* cfg, sGdcMetaInfo* mi, GDCHeader* header, GDCTable* table) {
    if (!cfg || !mi || !header || !table) return false;
    sGeometry k;
    if (!Geometry(*cfg, *mi, k)) {
        RUZ_ERR(__FILE__, "GDC: pixel pitch %f or a zero size in the geometry, GDC off\n",
                static_cast<double>(cfg->pixelPitch));
        return false;
    }
    const double strength = cfg->strength;
    mi->inputCenter[0] = static_cast<float>(k.t[0]), mi->inputCenter[1] = static_cast<float>(k.t[1]);
    // Window corners rounded to whole 32-pixel output tiles, input domain.
    double x[2], y[2];
    // The far corner lies past the window when the output is not a multiple of 32. An output of
    // 1000 is covered by 1024 pixels, so a 2000-pixel window reaches 2048 from its origin, and the
    // table has to cover that radius too.
    x[0] = k.o[0], x[1] = k.o[0] + (ceil(k.d[0] / 32) * 32) * k.z[0] / k.d[0];
    y[0] = k.o[1], y[1] = k.o[1] + (ceil(k.d[1] / 32) * 32) * k.z[1] / k.d[1];
    double rin = 0;
    for (double cx : x)
        for (double cy : y) rin = fmax(rin, hypot(cx - k.t[0], cy - k.t[1]));
    rin = trunc(rin);
    // The largest radius in sixteenths of a pixel; its bit length alone sets the table's spacing.
    const uint64_t v = static_cast<uint64_t>(RoundHalfAway(rin * 16));
    const uint32_t K = BitLength(v);
    // Below 12 bits the step is 0 (a window close about the centre).
    const uint32_t step = K < 12 ? 0 : (1u << ((K - 4) & 31)) >> 8;
    GDCHeaderRecord& r0 = header->pass[0];
    r0.radiusShift = static_cast<uint8_t>(K + 3);
    // The limit radius: sensor corners and the window's corners on the sensor.
    double far = 0;
    for (double sx : {0.0, k.sensor[0] - 1})
        for (double sy : {0.0, k.sensor[1] - 1}) far = fmax(far, hypot(sx - k.C[0], sy - k.C[1]));
    for (double cx : x)
        for (double cy : y) {
            // Sensor positions are cut to whole pixels, and negative ones are raised to 0 before
            // the unsigned conversion.
            const double sx = static_cast<double>(static_cast<uint32_t>(fmax(0.0, cx * k.s[0] / k.n[0] + k.m[0])));
            const double sy = static_cast<double>(static_cast<uint32_t>(fmax(0.0, cy * k.s[1] / k.n[1] + k.m[1])));
            far = fmax(far, hypot(sx - k.C[0], sy - k.C[1]));
        }
    // Millimetres, like the model's radii: the farthest corner, but no more than the configured
    // limit.
    const double L = fmin(far * k.p, static_cast<double>(cfg->radiusLimit));
    // Sensor pixels per input pixel, taken from the x axis alone and applied to the radius as a
    // whole.
    const double scale = k.s[0] / k.n[0];
    double R[256], D[256];
    bool past = false;
    double offset = 0;
    for (uint32_t i = 0; i < 256; ++i) {
        R[i] = static_cast<double>(i) * step;
        const double X = R[i] * scale * k.p;
        double Y;
        // The first sample beyond L still goes through the model, and its displacement is then
        // held for the rest. With L = 3.0, a sample at 3.1 corrected to 3.0 fixes the offset at
        // -0.1, and the next at 3.2 gives 3.1. The curve thus goes on with slope 1 and without a
        // jump.
        if (X <= L || !past) {
            Y = CorrectedB(*cfg, X, strength);
            if (X > L) past = true, offset = Y - X;
        } else {
            Y = X + offset;
        }
        // Back from millimetres to input pixels, so that D and R can be compared.
        D[i] = Y / k.p / scale;
    }
    double delta[256] = {};
    // With a zero step all samples coincide and there is nothing to invert; the differences stay
    // 0.
    if (step) {
        // j is kept between rounds because the wanted radii only rise, so one walk along D serves
        // all 256 entries. It stops at 255, and radii beyond the last D are extrapolated from the
        // last segment.
        uint32_t j = 1;
        for (uint32_t i = 0; i < 256; ++i) {
            const double W = R[i];
            while (j <= 254 && W > D[j]) ++j;
            const double span = D[j] - D[j - 1];
            // Finds the radius whose corrected value is W. With R = 40 and 44, D = 39 and 43 and W
            // = 40, U is 40 + 4 * 1/4 = 41 and the entry is +1. A zero span takes the segment's
            // start instead of dividing by 0.
            const double U = span != 0 ? R[j - 1] + (R[j] - R[j - 1]) * (W - D[j - 1]) / span : R[j - 1];
            delta[i] = U - R[i];
        }
    }
    double M = 0;
    for (double dv : delta) M = fmax(M, fabs(dv));
    const uint32_t c = static_cast<uint32_t>(ceil(M));
    // Gives the entries the most precision that still fits 16 signed bits. A largest difference of
    // 5.3 gives c = 6, three bits and f = 16; entries are scaled by 2^12, so 5.3 is stored as
    // 21709. With f one higher, a difference of 7.9 in four-bit range would already overflow.
    const int32_t f = c ? 19 - static_cast<int32_t>(BitLength(c)) : 19;
    r0.fractionBits = static_cast<uint8_t>(f);
    for (uint32_t i = 0; i < 256; ++i)
        table->entry[i] = static_cast<int16_t>(RoundHalfAway(delta[i] * ldexp(1.0, f - 4)));
    // The centre is stored in sixteenths of an input pixel: 999.75 becomes 15996.
    r0.centerX = static_cast<int32_t>(RoundHalfAway(k.t[0] * 16));
    r0.centerY = static_cast<int32_t>(RoundHalfAway(k.t[1] * 16));
    r0.scaleX = r0.scaleY = 8;
    return true;
}

// Splits the window into the source and output rectangles of one or two passes. mi->passes must be
// set first; another count, or two passes with a zero output width, leaves the pass windows as
// they were.
void CISPBESProcDrvRidez::CalculateScalerInfo(sGdcMetaInfo* mi) {
    if (!mi) return;
    if (mi->passes == 1) {
        mi->pass[0] = {static_cast<float>(mi->windowX),
                       static_cast<float>(mi->windowY),
                       static_cast<float>(mi->windowWidth),
                       mi->windowHeight,
                       mi->outputWidth,
                       mi->outputHeight};
        return;
    }
    if (mi->passes != 2 || !mi->outputWidth) return;
    const float q = static_cast<float>(static_cast<double>(mi->windowWidth) / mi->outputWidth);
    // Pass 1 takes half the output rounded up to a multiple of 4 and pass 0 the rest, so the two
    // always add up to the output width. 1002 splits into 504 and 498.
    const uint32_t h1 = ((mi->outputWidth >> 1) + 3) & ~3u, h0 = mi->outputWidth - h1;
    auto up32 = [](double v) { return (static_cast<uint32_t>(ceil(v)) + 31) & ~31u; };
    // Input widths are rounded up to 32. With a 4000-pixel window and a 2000-pixel output, q is 2,
    // each half is 1000, i1 is 2016 and g is 64 raised to 128.
    const uint32_t i1 = up32(static_cast<double>(q) * h1);
    uint32_t g = up32(static_cast<double>(q) * 32);
    if (g < 128) g = 128;
    mi->pass1OutWidth = h1, mi->pass0OutWidth = h0;
    mi->pass1InWidth = i1, mi->overlapInWidth = g, mi->overlapOutWidth = 32;
    mi->pass0InWidth = mi->windowWidth - i1;
    // Both passes produce 32 extra output columns at the seam, and their source width grows by q *
    // 32 to keep the same scale.
    mi->pass[0] = {static_cast<float>(mi->windowX),
                   static_cast<float>(mi->windowY),
                   q * 32 + q * h0,
                   mi->windowHeight,
                   h0 + 32,
                   mi->outputHeight};
    // This x counts from pass 1's own input start, i1 + g before the window's right edge, so
    // windowX is not added. In the example it is (2016 - 2000) + (128 - 64) = 80; the start is
    // 1856, and 1936 is indeed 968 output columns at scale 2.
    mi->pass[1] = {(static_cast<float>(i1) - q * h1) + (static_cast<float>(g) - q * 32),
                   static_cast<float>(mi->windowY),
                   q * 32 + q * h1,
                   mi->windowHeight,
                   h1 + 32,
                   mi->outputHeight};
}

// Finds the part of the output still covered by image after correction, as margins equal on
// opposite sides. It follows the middle of each input edge, level with the optical centre, through
// model B into the output. With a rejected geometry the old margins remain.
void CISPBESProcDrvRidez::CalculateBesOutValidRect(sGdcCfg* cfg, sGdcMetaInfo* mi) {
    if (!cfg || !mi) return;
    sGeometry k;
    if (!Geometry(*cfg, *mi, k)) return;
    const double pts[4][2] = {{k.t[0], 0}, {k.t[0], k.n[1] - 1}, {0, k.t[1]}, {k.n[0] - 1, k.t[1]}};
    double out[4][2];
    for (int i = 0; i < 4; ++i) {
        double v[2];
        // Input position to sensor pixels, relative to the optical centre, since the correction
        // scales distances from there.
        for (int a = 0; a < 2; ++a) v[a] = pts[i][a] * k.s[a] / k.n[a] + k.m[a] - k.C[a];
        const double r = hypot(v[0], v[1]) * k.p;
        // The centre itself has no direction to move in; a ratio of 1 avoids 0 / 0.
        const double ratio = r > 0 ? CorrectedB(*cfg, r, cfg->strength) / r : 1.0;
        for (int a = 0; a < 2; ++a) {
            const double o = ((v[a] * ratio + k.C[a] - k.m[a]) * k.n[a] / k.s[a] - k.o[a]) * k.d[a] / k.z[a];
            out[i][a] = fmin(fmax(o, 0.0), k.d[a] - 1);
        }
    }
    // Adding 0.5 and truncating is enough here because the points were clamped to 0 or more.
    auto rounded = [](double v) { return static_cast<int64_t>(v + 0.5); };
    int64_t left = rounded(out[2][0]), top = rounded(out[0][1]);
    // Odd edges move inward by one, so the margins start on even pixels.
    left += left & 1, top += top & 1;
    const int64_t width = (rounded(out[3][0]) - left + 1) & ~int64_t{1};
    const int64_t height = (rounded(out[1][1]) - top + 1) & ~int64_t{1};
    const int64_t dx = static_cast<int64_t>(k.d[0]), dy = static_cast<int64_t>(k.d[1]);
    // The larger of the two side margins is used on both sides. For a width of 1000 with edges at
    // 11 and 979, left becomes 12, width 968 and the right margin 20, so mx is 20 and the valid
    // width 960.
    const int64_t mx = left > dx - width - left ? left : dx - width - left;
    const int64_t my = top > dy - height - top ? top : dy - height - top;
    const int64_t vw = dx - 2 * mx, vh = dy - 2 * my;
    mi->validMarginX = static_cast<uint32_t>(mx < 0 ? 0 : mx),
    mi->validMarginY = static_cast<uint32_t>(my < 0 ? 0 : my);
    mi->validWidth = static_cast<uint32_t>(vw < 0 ? 0 : vw), mi->validHeight = static_cast<uint32_t>(vh < 0 ? 0 : vh);
}

// Runs the whole calculation in its required order: the table step sets inputCenter, the pass
// count must be stored before the split, and the split supplies the widths that place pass 1's
// centre. Both passes share one table.
bool CISPBESProcDrvRidez::GetM3GDCParamters(sGdcCfg* cfg, sGdcMetaInfo* mi, GDCHeader* header, GDCTable* table,
                                            uint32_t passes) {
    if (!CalculateM3GDCParamters(cfg, mi, header, table)) return false;
    mi->passes = passes;
    CalculateScalerInfo(mi);
    CalculateBesOutValidRect(cfg, mi);
    if (passes == 2) {
        GDCHeaderRecord& r1 = header->pass[1];
        const GDCHeaderRecord& r0 = header->pass[0];
        // Where pass 1's input begins. The leading cast makes the whole chain run in double, so
        // the unsigned widths cannot wrap.
        const double start = static_cast<double>(mi->windowX) + mi->windowWidth - mi->pass1InWidth - mi->overlapInWidth;
        r1 = r0;
        // Only the x centre differs between the passes. With a start of 1856, a centre of 1999.5
        // becomes 143.5, stored as 2296.
        r1.centerX = static_cast<int32_t>(RoundHalfAway((static_cast<double>(mi->inputCenter[0]) - start) * 16));
    }
    return true;
}

// Builds a kind-7 buffer for one pass on the stack and copies it out whole. The layout is an
// 8-byte head, a 12-byte record, the table from byte 20 and four corners from byte 532. The
// destination must hold 580 bytes.
void CISPBESProcDrvRidez::SetGDCCpuBuffer(GDCHeader* header, GDCTable* table, sGdcMetaInfo* mi, uint32_t* buffer,
                                          uint32_t, uint32_t* words, eGdcPassId pass) {
    if (!header || !table || !mi || !buffer) return;
    constexpr uint32_t kBytes = 580;
    uint8_t b[kBytes] = {};
    sGdcPassWindow w{};
    uint32_t record = 0;
    if (mi->passes == 2) {
        // A bad pass id or pass count is logged, yet a buffer is still written: the window stays
        // zero, giving 0 tiles, and record 0 is used.
        if (pass <= kGdcPass1) w = mi->pass[pass], record = pass;
        else RUZ_ERR(__FILE__, "Invalid passId: %d", static_cast<int>(pass));
    } else if (mi->passes == 1) {
        w = {static_cast<float>(mi->windowX),
             static_cast<float>(mi->windowY),
             static_cast<float>(mi->windowWidth),
             mi->windowHeight,
             mi->outputWidth,
             mi->outputHeight};
    } else {
        RUZ_ERR(__FILE__, "Invalid numPass: %d, not initialized", static_cast<int>(mi->passes));
    }
    const uint32_t nx = Tiles(w.outWidth), ny = Tiles(w.outHeight);
    Put16(b, 0, 7);
    b[2] = static_cast<uint8_t>(nx), b[3] = static_cast<uint8_t>(ny), b[4] = b[2], b[5] = b[3];
    HeaderRecord(header->pass[record], b);
    memcpy(b + 20, table->entry, sizeof table->entry);
    // Corners lie on the tile grid, not on the output's edge. 1032 columns make 33 tiles, or 1056
    // columns, and the source is extended in the same proportion.
    const double X[4] = {0, nx * 32.0, 0, nx * 32.0}, Y[4] = {0, 0, ny * 32.0, ny * 32.0};
    for (uint32_t i = 0; i < 4; ++i) {
        const double x = w.outWidth ? w.x + w.width * X[i] / w.outWidth : w.x;
        const double y = w.outHeight ? w.y + static_cast<double>(w.height) * Y[i] / w.outHeight : w.y;
        Put32(b, 532 + 12 * i, static_cast<uint32_t>(static_cast<int32_t>(x * 16)));
        Put32(b, 536 + 12 * i, static_cast<uint32_t>(static_cast<int32_t>(y * 16)));
        // The third word is the weight less 1, so 0 means no perspective.
        Put32(b, 540 + 12 * i, 0);
    }
    memcpy(buffer, b, kBytes);
    // The clean must follow the last write, so that the finished bytes reach memory from the CPU's
    // cache.
    ZIV_cache_clean(buffer, kBytes);
    if (words) *words = kBytes / 4;
}

// The same kind-7 layout with corners for a stack of strips, each with its own matrix, written
// directly into the caller's buffer. That buffer must hold 556 + 24 * strips bytes; a single strip
// gives 580.
void CISPBESProcDrvRidez::SetWarperGDCM3DmaBuffer(const float (*h)[9], uint32_t strips, uint32_t stripHeight,
                                                  uint32_t inW, uint32_t inH, uint32_t outW, uint32_t outH, uint32_t,
                                                  uint32_t, GDCHeader* header, GDCTable* table, uint32_t* buffer,
                                                  uint32_t, uint32_t* words) {
    if (!h || !header || !table || !buffer || !strips) return;
    const uint32_t bytes = 556 + 24 * strips;
    uint8_t* b = reinterpret_cast<uint8_t*>(buffer);
    memset(b, 0, bytes);
    const uint32_t nx = Tiles(outW);
    Put16(b, 0, 7);
    b[2] = static_cast<uint8_t>(nx), b[3] = static_cast<uint8_t>(Tiles(outH)), b[4] = b[2];
    // Strip height in whole tiles. It should be a multiple of 32, since Corners uses the height in
    // pixels and this byte drops any remainder.
    b[5] = static_cast<uint8_t>(stripHeight / 32);
    HeaderRecord(header->pass[0], b);
    memcpy(b + 20, table->entry, sizeof table->entry);
    AdvanceCounter(mWarpMode);
    Corners(b, 532, h, strips, stripHeight, nx * 32, mWarpMode, inW, inH, outW, outH);
    ZIV_cache_clean(buffer, bytes);
    if (words) *words = bytes / 4;
}

// A warp without a radius table: the corners follow directly after the 8-byte head, and the caller
// chooses the kind and bytes 6 and 7.
void CISPBESProcDrvRidez::SetWarperM3DmaBuffer(const float (*h)[9], uint32_t strips, uint32_t stripHeight, uint32_t inW,
                                               uint32_t inH, uint32_t outW, uint32_t outH, uint32_t byte6,
                                               uint32_t byte7, uint32_t kind, uint32_t* buffer, uint32_t,
                                               uint32_t* words) {
    if (!h || !buffer || !strips) return;
    const uint32_t bytes = 8 + 24 * (strips + 1);
    uint8_t* b = reinterpret_cast<uint8_t*>(buffer);
    memset(b, 0, bytes);
    const uint32_t nx = Tiles(outW);
    Put16(b, 0, static_cast<uint16_t>(kind));
    b[2] = static_cast<uint8_t>(nx), b[3] = static_cast<uint8_t>(Tiles(outH)), b[4] = b[2];
    b[5] = static_cast<uint8_t>(stripHeight / 32), b[6] = static_cast<uint8_t>(byte6),
    b[7] = static_cast<uint8_t>(byte7);
    AdvanceCounter(mWarpMode);
    Corners(b, 8, h, strips, stripHeight, nx * 32, mWarpMode, inW, inH, outW, outH);
    ZIV_cache_clean(buffer, bytes);
    // The same as bytes / 4: two strips make 80 bytes and 20 words.
    if (words) *words = 6 * strips + 8;
}

// Builds a kind-6 buffer from explicit values instead of a header. The centre and radius shift are
// stored as given, the table must hold 256 entries, and window is x, y, width, height.
void CISPBESProcDrvRidez::SetGDCM3Buffer(uint32_t* buffer, uint32_t, uint32_t* words, int32_t centerX, int32_t centerY,
                                         uint8_t radiusShift, const int16_t* table, const int32_t window[4],
                                         uint32_t outW, uint32_t outH) {
    if (!buffer || !table || !window) return;
    constexpr uint32_t kBytes = 564;
    uint8_t b[kBytes] = {};
    const uint32_t nx = Tiles(outW), ny = Tiles(outH);
    Put16(b, 0, 6);
    b[2] = static_cast<uint8_t>(nx), b[3] = static_cast<uint8_t>(ny), b[4] = b[2], b[5] = b[3];
    Put32(b, 8, static_cast<uint32_t>(centerX));
    Put32(b, 12, static_cast<uint32_t>(centerY));
    b[16] = 8, b[17] = 8, b[18] = radiusShift, b[19] = 12;
    memcpy(b + 20, table, 512);
    const double x0 = window[0], y0 = window[1];
    const double x1 = outW ? x0 + nx * 32.0 * window[2] / outW : x0, y1 = outH ? y0 + ny * 32.0 * window[3] / outH : y0;
    const double xs[4] = {x0, x1, x0, x1}, ys[4] = {y0, y0, y1, y1};
    for (uint32_t i = 0; i < 4; ++i) {
        // These corners are 8 bytes with no weight word, and negative positions are raised to 0
        // before the unsigned conversion.
        Put32(b, 532 + 8 * i, static_cast<uint32_t>(fmax(0.0, xs[i] * 16)));
        Put32(b, 536 + 8 * i, static_cast<uint32_t>(fmax(0.0, ys[i] * 16)));
    }
    memcpy(buffer, b, kBytes);
    ZIV_cache_clean(buffer, kBytes);
    if (words) *words = kBytes / 4;
}

// The limit is 1.0 unless channel 4 has an input wider than 2304. Then the aspect ratio decides:
// 4000 x 3000 (1.33) gives 0.5 and 3840 x 2160 (1.78) gives 0.6.
void CISPBESProcDrvRidez::GetMaxGDCStrength(sGdcCfg*, sGdcMetaInfo* mi, uint64_t channel, float* max) {
    if (!max) return;
    *max = 1.0f;
    if (channel != 4 || !mi || mi->inputWidth <= 2304 || !mi->inputHeight) return;
    *max = static_cast<double>(mi->inputWidth) / mi->inputHeight <= 1.65 ? 0.5f : 0.6f;
}

// Fills 256 pairs of radius and corrected radius, both in output pixels; each array must hold 256
// floats. Unlike the microcontroller's table, this is the forward curve, not its inverse.
bool CISPBESProcDrvRidez::GetGDCTable(sGdcCfg* cfg, sGdcMetaInfo* mi, float* corrected, float* sample) {
    if (!cfg || !mi || !corrected || !sample) return false;
    sGeometry k;
    if (!Geometry(*cfg, *mi, k)) return false;
    double co[2];
    // The optical centre carried from the sensor through crop, input and window to the output.
    for (int a = 0; a < 2; ++a) co[a] = ((k.C[a] - k.m[a]) * k.n[a] / k.s[a] - k.o[a]) * k.d[a] / k.z[a];
    const double hx = static_cast<double>(mi->outputWidth >> 1), hy = static_cast<double>(mi->outputHeight >> 1);
    double maxR = sqrt(hy * hy + hx * hx);
    const double corners[4][2] = {{0, 0}, {k.d[0] - 1, 0}, {0, k.d[1] - 1}, {k.d[0], k.d[1] - 1}};
    for (const auto& c : corners) maxR = fmax(maxR, hypot(c[0] - co[0], c[1] - co[1]));
    const double per = (k.s[0] / k.n[0]) * (k.z[0] / k.d[0]);  // sensor pixels per output pixel
    maxR = fmax(maxR, static_cast<double>(cfg->radiusLimit) / k.p / per);
    // A whole number of pixels: a largest radius of 1300 gives a step of 6 and a last sample at
    // 1530.
    const double step = ceil(maxR / 256);
    const double strength = cfg->strength;
    auto model = [&](double x) {
        // Up to 0.99 the strength applies to model A alone, and model B then runs at 1.0 on its
        // result. Above that, model B alone runs at the given strength.
        return strength <= 0.99 ? CorrectedB(*cfg, CorrectedA(*cfg, x, strength), 1.0) : CorrectedB(*cfg, x, strength);
    };
    bool past = false;
    double offset = 0;
    for (uint32_t i = 0; i < 256; ++i) {
        const double ro = i * step, x = per * ro * k.p;
        double y;
        // The tail is extended as in CalculateM3GDCParamters: the first sample past maxR fixes the
        // displacement for the later ones.
        if (ro <= maxR || !past) {
            y = model(x);
            if (ro > maxR) past = true, offset = y - x;
        } else {
            y = x + offset;
        }
        sample[i] = static_cast<float>(ro);
        corrected[i] = static_cast<float>(y / k.p / per);
    }
    return true;
}
