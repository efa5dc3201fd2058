/*
 * Turns the packed phase-detection calibration of a sensor module into gain and crosstalk tables
 * on a regular grid, and builds register presets for one sensor from the same data.
 * SensorUnit::Decode picks a decoder by sensor id; the decoder clears the unit, checks both sizes,
 * unpacks the bit streams into node values and resamples them onto the unit's grids. Most modules
 * share a few parameterised decoders that differ in bit width, node positions and order, while
 * VD56G0 has its own format with base values. The scratch area inside the unit holds raw crosstalk
 * nodes between unpacking and interpolation. The VD56G0 preset skips the unit and resamples
 * directly into packed register fields.
 */
#include "camera/hardware/phase_layouts/pdaf_calibration.h"

#include <string.h>

#include "camera/hardware/phase_layouts/pdaf_isp_images.h"
#include "framework/log/logger.h"

namespace PDAF {
namespace {

constexpr int kNodes = SensorUnit::kGainNodes, kXNodes = SensorUnit::kXtalkNodes;
// The sizes follow from the packing. 96 pairs of 13 bits take 312 bytes, of 11 bits 264 and of 12
// bits 288; formats that also carry V types hold two such parts. Crosstalk takes 48 bytes per
// grid, except in the 1x1 format, where 16 grids of 60 bits make 120 bytes. The VD56G0 parameters
// are eight 8-byte grids plus eight bytes of bases.
constexpr unsigned kHhcGain = 312, kHhcXtalk = 384, kHvcGain = 528, kHvcXtalk = 576, kHvcRevGain = 624,
                   kHvcRevXtalk = 768, k1x1Gain = 576, k1x1Xtalk = 120, kVdGain = 384, kVdParams = 72;

// Value k of a big-endian stream of `bits`-bit unsigned values.
uint32_t bitsAt(const uint8_t* d, unsigned k, unsigned bits) {
    // Values are packed without padding, most significant bit first. With 13-bit values, value 1
    // starts at bit 13, which is byte 1, five bits below its top.
    const unsigned start = k * bits;
    uint32_t v = 0;
    for (unsigned b = 0; b < bits; ++b) {
        const unsigned at = start + b;
        v = v << 1 | (d[at >> 3] >> (7 - (at & 7)) & 1u);
    }
    return v;
}

// Node tables of an arithmetic row: origin + pitch i.
void nodes(int32_t* t, int n, int32_t origin, int32_t pitch) {
    for (int i = 0; i < n; ++i) t[i] = origin + pitch * i;
}

// The destination steps are an eighth of the sensor size, rounded up, so the nine nodes per axis
// reach the far edge or just past it. A width of 4033 gives a step of 505.
Grid xtalkDst(const SensorDescr& d) { return {0, 0, kXNodes, kXNodes, (d.sizeX + 7) / 8, (d.sizeY + 7) / 8}; }

// Resamples raw node values onto one type's 17 x 17 gain table.
void gainTable(const int32_t* X, int m, const int32_t* Y, int n, const int32_t* S, int stepX, int stepY,
               int16_t (&out)[kNodes][kNodes]) {
    // Resampling is done in 32 bits and narrowed afterwards. Interpolated values stay between
    // their neighbouring nodes, so even 13-bit inputs, at most 8191, fit the 16-bit table.
    int32_t r[kNodes * kNodes];
    ResampleToUnitGrid(X, m, Y, n, S, stepX, stepY, kNodes, kNodes, r);
    for (int i = 0; i < kNodes * kNodes; ++i) out[i / kNodes][i % kNodes] = static_cast<int16_t>(r[i]);
}

struct Block {
    int8_t type, dir;
};

// ---- 2x1 HHC: 96 pairs of 13-bit values (H1 first) over 16 x 6 nodes.
bool decodeHhc(const SensorDescr& d, const uint8_t* g, unsigned gs, const uint8_t* x, unsigned xs, SensorUnit& u,
               int stepY) {
    // Clearing comes before the size check, so a rejected map leaves an all-zero unit rather than
    // old data.
    memset(&u, 0, sizeof u);
    if (!g || !x || gs < kHhcGain || xs < kHhcXtalk) return false;
    int32_t X[16], Y[6], S[96];
    nodes(X, 16, 130, 264);
    nodes(Y, 6, 251, 504);
    for (int t = H0; t <= H1; ++t) {
        // Here H1 is the first member of each pair and H0 the second, so node k of H0 is stream
        // value 2k + 1.
        for (unsigned k = 0; k < 96; ++k) S[k] = static_cast<int32_t>(bitsAt(g, 2 * k + (t == H0 ? 1 : 0), 13));
        gainTable(X, 16, Y, 6, S, 264, stepY, u.nvm.gain[t]);
    }
    // The order in which the 48-byte crosstalk grids are stored. LEFT and RIGHT trade places
    // between H0 and H1, so the list cannot be replaced by a plain loop over directions.
    static constexpr Block kBlocks[8] = {{H0, RIGHT}, {H0, LEFT},  {H0, ABOVE}, {H0, BELOW},
                                         {H1, LEFT},  {H1, RIGHT}, {H1, ABOVE}, {H1, BELOW}};
    const Grid src = {264, 252, 8, 6, 528, 504};
    for (unsigned b = 0; b < 8; ++b)
        SensorUnit::DecodeXtalk0(src, xtalkDst(d), x + 48 * b, u.scratch,
                                 &u.nvm.xtalk[kBlocks[b].type][kBlocks[b].dir][0][0]);
    return true;
}

// ---- 2x1 HVC, direct order: 11-bit pairs (second member first).
bool decodeHvc(const SensorDescr& d, const uint8_t* g, unsigned gs, const uint8_t* x, unsigned xs, SensorUnit& u) {
    memset(&u, 0, sizeof u);
    if (!g || !x || gs < kHvcGain || xs < kHvcXtalk) return false;
    int32_t X0[16], X1[16], Y[6], S[96];
    // The two H types sit one pixel apart in x, and the two V types further down one pixel apart
    // in y, so each needs its own node table on that axis.
    nodes(X0, 16, 142, 256);
    nodes(X1, 16, 143, 256);
    nodes(Y, 6, 263, 496);
    for (int t = H0; t <= H1; ++t) {
        for (unsigned k = 0; k < 96; ++k) S[k] = static_cast<int32_t>(bitsAt(g, 2 * k + (t == H0 ? 1 : 0), 11));
        gainTable(t == H0 ? X0 : X1, 16, Y, 6, S, 264, 189, u.nvm.gain[t]);
    }
    int32_t VX[6], VY0[16], VY1[16];
    nodes(VX, 6, 367, 696);
    nodes(VY0, 16, 110, 184);
    nodes(VY1, 16, 111, 184);
    for (int t = V0; t <= V1; ++t) {
        // The V part starts at byte 264, after 192 values of 11 bits. Its nodes form 6 columns by
        // 16 rows, the transpose of the H layout.
        for (unsigned k = 0; k < 96; ++k) S[k] = static_cast<int32_t>(bitsAt(g + 264, 2 * k + (t == V0 ? 1 : 0), 11));
        gainTable(VX, 6, t == V0 ? VY0 : VY1, 16, S, 264, 189, u.nvm.gain[t]);
    }
    // Twelve grids are stored for sixteen type and direction pairs. H0 RIGHT, H1 LEFT, V0 BELOW
    // and V1 ABOVE have no data and keep the zeros from the memset.
    static constexpr Block kBlocks[12] = {{H0, LEFT},  {H0, ABOVE}, {H0, BELOW}, {H1, RIGHT}, {H1, ABOVE}, {H1, BELOW},
                                          {V0, RIGHT}, {V0, LEFT},  {V0, ABOVE}, {V1, LEFT},  {V1, RIGHT}, {V1, BELOW}};
    const Grid h = {264, 252, 8, 6, 528, 504}, v = {352, 189, 6, 8, 704, 378};
    for (unsigned b = 0; b < 12; ++b)
        SensorUnit::DecodeXtalk0(kBlocks[b].type < V0 ? h : v, xtalkDst(d), x + 48 * b, u.scratch,
                                 &u.nvm.xtalk[kBlocks[b].type][kBlocks[b].dir][0][0]);
    return true;
}

// ---- 2x1 HVC, reversed order: 13-bit pairs, pair k at node 95 - k.
bool decodeHvcReversed(const SensorDescr& d, const uint8_t* g, unsigned gs, const uint8_t* x, unsigned xs,
                       SensorUnit& u) {
    memset(&u, 0, sizeof u);
    if (!g || !x || gs < kHvcRevGain || xs < kHvcRevXtalk) return false;
    int32_t HX[16], HY[6], VX[6], VY[16], S[96];
    nodes(HX, 16, 126, 252);
    nodes(HY, 6, 252, 504);
    nodes(VX, 6, 336, 672);
    nodes(VY, 16, 94, 189);
    for (int t = H0; t <= V1; ++t) {
        const uint8_t* part = g + (t >= V0 ? 312 : 0);
        // Unlike the other pair formats with H types here, H0 and V0 take the first member of each
        // pair.
        const unsigned second = (t == H1 || t == V1) ? 1 : 0;
        // The stream runs from the last node to the first, so pair 0 lands at node 95. The
        // crosstalk grids of this format are reversed too, which is why they go through
        // DecodeXtalk3.
        for (unsigned k = 0; k < 96; ++k) S[95 - k] = static_cast<int32_t>(bitsAt(part, 2 * k + second, 13));
        if (t < V0) gainTable(HX, 16, HY, 6, S, 252, 189, u.nvm.gain[t]);
        else gainTable(VX, 6, VY, 16, S, 252, 189, u.nvm.gain[t]);
    }
    static constexpr Block kBlocks[16] = {{H1, LEFT},  {H1, RIGHT}, {H1, BELOW}, {H1, ABOVE}, {H0, RIGHT}, {H0, LEFT},
                                          {H0, BELOW}, {H0, ABOVE}, {V1, LEFT},  {V1, RIGHT}, {V1, BELOW}, {V1, ABOVE},
                                          {V0, RIGHT}, {V0, LEFT},  {V0, BELOW}, {V0, ABOVE}};
    const Grid h = {252, 252, 8, 6, 504, 504}, v = {336, 189, 6, 8, 672, 378};
    for (unsigned b = 0; b < 16; ++b)
        SensorUnit::DecodeXtalk3(kBlocks[b].type < V0 ? h : v, xtalkDst(d), x + 48 * b, u.scratch,
                                 &u.nvm.xtalk[kBlocks[b].type][kBlocks[b].dir][0][0]);
    return true;
}

// ---- 1x1: 12-bit value pairs, node positions per module type.
struct Positions1x1 {
    int32_t h0x, h1x, hdx, hy, hdy, vx, vdx, v0y, v1y, vdy;
    Grid hx, vx2;
    int stepY;
};

bool decode1x1(const SensorDescr& d, const uint8_t* g, unsigned gs, const uint8_t* x, unsigned xs, SensorUnit& u,
               const Positions1x1& p) {
    memset(&u, 0, sizeof u);
    if (!g || !x || gs < k1x1Gain || xs < k1x1Xtalk) return false;
    int32_t X0[16], X1[16], HY[6], VX[6], VY0[16], VY1[16], S[96];
    nodes(X0, 16, p.h0x, p.hdx);
    nodes(X1, 16, p.h1x, p.hdx);
    nodes(HY, 6, p.hy, p.hdy);
    nodes(VX, 6, p.vx, p.vdx);
    nodes(VY0, 16, p.v0y, p.vdy);
    nodes(VY1, 16, p.v1y, p.vdy);
    for (int t = H0; t <= V1; ++t) {
        const uint8_t* part = g + (t >= V0 ? 288 : 0);
        const unsigned second = (t == H1 || t == V1) ? 1 : 0;
        for (unsigned k = 0; k < 96; ++k) S[k] = static_cast<int32_t>(bitsAt(part, 2 * k + second, 12));
        if (t == H0) gainTable(X0, 16, HY, 6, S, 264, p.stepY, u.nvm.gain[t]);
        else if (t == H1) gainTable(X1, 16, HY, 6, S, 264, p.stepY, u.nvm.gain[t]);
        else gainTable(VX, 6, t == V0 ? VY0 : VY1, 16, S, 264, p.stepY, u.nvm.gain[t]);
    }
    static constexpr Block kGrids[16] = {{H1, RIGHT}, {H1, LEFT},  {H1, ABOVE}, {H1, BELOW}, {H0, RIGHT}, {H0, LEFT},
                                         {H0, ABOVE}, {H0, BELOW}, {V1, LEFT},  {V1, RIGHT}, {V1, ABOVE}, {V1, BELOW},
                                         {V0, LEFT},  {V0, RIGHT}, {V0, ABOVE}, {V0, BELOW}};
    // Each grid takes 60 bits, so odd grids start in the middle of a byte. Grid 1 starts at bit
    // 60, which is byte 7, bit 4; phase 4 yields that bit offset because 5 * 4 modulo 8 is 4. The
    // last grid ends exactly at byte 120.
    for (unsigned k = 0; k < 16; ++k)
        SensorUnit::DecodeXtalk1(kGrids[k].type < V0 ? p.hx : p.vx2, xtalkDst(d), (k & 1) ? 4 : 0, x + (60 * k) / 8,
                                 u.scratch, &u.nvm.xtalk[kGrids[k].type][kGrids[k].dir][0][0]);
    return true;
}

constexpr Grid kXtH_A = {528, 504, 4, 3, 1056, 1008}, kXtV_A = {704, 378, 3, 4, 1408, 756};
constexpr Grid kXtH_B = {278, 267, 4, 3, 1048, 996}, kXtV_B = {367, 203, 3, 4, 1396, 748};
constexpr Positions1x1 kPos10 = {69, 77, 272, 260, 500, 349, 704, 74, 70, 192, kXtH_A, kXtV_A, 189};
constexpr Positions1x1 kPos7 = {66, 74, 272, 263, 500, 354, 704, 73, 69, 192, kXtH_A, kXtV_A, 189};
constexpr Positions1x1 kPos3 = {66, 74, 272, 279, 524, 354, 704, 89, 85, 200, kXtH_B, kXtV_B, 199};
constexpr Positions1x1 kPos0 = {66, 74, 272, 271, 496, 374, 696, 79, 87, 192, kXtH_B, kXtV_B, 189};

// ---- VD56G0: signed 12-bit gain offsets from a base per type; 4 x 4
// crosstalk grids of signed nibbles from a base per grid.
constexpr int32_t kVdX[8] = {64, 192, 336, 480, 624, 768, 912, 1040};
// Flipping the sign bit and then subtracting it extends the sign. For 12 bits, 0xFFF becomes 0x7FF
// and then -1.
int32_t sext(uint32_t v, unsigned bits) {
    const uint32_t m = 1u << (bits - 1);
    return static_cast<int32_t>((v ^ m) - m);
}

void vdGains(const uint8_t* g, const uint8_t* params, int type, int32_t* out) {
    const int32_t base = params[64 + type];
    for (unsigned k = 0; k < 64; ++k) {
        const int32_t v = sext(bitsAt(g + 96 * type, k, 12), 12);
        // The offset is added to 100 times the type's base and scaled so that a sum of 6400
        // becomes 8192; base 64 with offset 0 gives exactly that. The 3200 is half the divisor and
        // rounds positive sums to nearest. The largest sum, 27547, stays well inside 32 bits
        // during the multiplication.
        out[k] = ((v + 100 * base) * 8192 + 3200) / 6400;
    }
}

void vdXtalk(const uint8_t* params, int grid, int32_t* out) {
    // One byte holds the bases of two grids, the even grid in the upper half and the odd one in
    // the lower. Grid 5 takes its base from the low half of byte 70 and its nodes from bytes 40 to
    // 47.
    const uint8_t b = params[68 + grid / 2];
    const int32_t base = (grid & 1) ? (b & 15) : (b >> 4);
    for (unsigned k = 0; k < 16; ++k) {
        const int32_t v = sext(bitsAt(params + 8 * grid, k, 4), 4);
        // The sum is scaled so that 400 would become 8192. With base 0 a nibble of 4 gives 32968 /
        // 400 = 82.
        out[k] = ((v + 2 * base) * 8192 + 200) / 400;
    }
}

struct VdNodes {
    int32_t gy[8], xx[4], xy[4];
    VdNodes() {
        nodes(gy, 8, 96, 160);
        nodes(xx, 4, 144, 272);
        nodes(xy, 4, 176, 320);
    }
};

// Divides by 8 with rounding, taking the 8192 scale down to 1024 for the unit's tables. A
// crosstalk value of 82 becomes 10.
int16_t unitValue(int32_t r) { return static_cast<int16_t>((r * 8192 + 32768) >> 16); }

}  // namespace

const char* XtalkDirName(int32_t dir) {
    static constexpr const char* kNames[] = {"ABOVE", "LEFT", "RIGHT", "BELOW"};
    return dir >= 0 && dir < 4 ? kNames[dir] : "";
}

// Bilinear resampling of an m by n node field, stored row by row, at points that are multiples of
// stepX and stepY starting from 0. X and Y need at least two strictly ascending positions,
// otherwise an interval has no width to divide by. Every division truncates toward zero, so
// results can differ slightly from a rounded interpolation.
void ResampleToUnitGrid(const int32_t* X, int m, const int32_t* Y, int n, const int32_t* S, int stepX, int stepY,
                        int nodesX, int nodesY, int32_t* out) {
    auto seg = [](const int32_t* T, int count, int32_t at, int& i, int32_t& d, int32_t& f) {
        // Starts from the last interval, which is kept when no node lies beyond the point. With
        // nodes at 130, 394 and so on, point 264 falls in the first interval with d = 264 and f =
        // 134.
        i = count - 1;
        for (int k = 1; k < count; ++k)
            if (T[k] > at) {
                i = k;
                break;
            }
        d = T[i] - T[i - 1];
        f = at - T[i - 1];
        // Clamping holds the edge value outside the nodes instead of extrapolating. Point 0 lies
        // before node 130, so its f of -130 becomes 0 and it takes node 0's value.
        f = f < 0 ? 0 : f > d ? d : f;
    };
    for (int r = 0; r < nodesY; ++r) {
        int j;
        int32_t d, f;
        seg(Y, n, r * stepY, j, d, f);
        for (int c = 0; c < nodesX; ++c) {
            int i;
            int32_t dX, fX;
            seg(X, m, c * stepX, i, dX, fX);
            // Interpolates along x on the rows above and below, then blends both along y. With
            // neighbours 1000 and 1264 and f = 134 of 264, the row value is 299376 / 264 = 1134.
            const int32_t top = ((dX - fX) * S[(j - 1) * m + i - 1] + fX * S[(j - 1) * m + i]) / dX;
            const int32_t bottom = ((dX - fX) * S[j * m + i - 1] + fX * S[j * m + i]) / dX;
            out[r * nodesX + c] = (top * (d - f) + bottom * f) / d;
        }
    }
}

// One signed byte per node, in node order. The scratch buffer must hold nx * ny values.
void SensorUnit::DecodeXtalk0(Grid src, Grid dst, const uint8_t* data, int16_t* scratch, int16_t* out) {
    for (int32_t k = 0; k < src.nx * src.ny; ++k) scratch[k] = static_cast<int8_t>(data[k]);
    Grid::Interp2D(src, dst, scratch, out);
}

// Nodes are signed 5-bit values packed without gaps. The phase says how many such values precede
// the first one in its byte alignment, giving a start bit of 5 * phase modulo 8. A phase outside 0
// to 7 reads no data and yields zero nodes.
void SensorUnit::DecodeXtalk1(Grid src, Grid dst, int phase, const uint8_t* data, int16_t* scratch, int16_t* out) {
    const int32_t n = src.nx * src.ny;
    const unsigned first = static_cast<unsigned>(5 * phase) % 8;
    for (int32_t k = 0; k < n; ++k) {
        if (phase < 0 || phase > 7) {
            scratch[k] = 0;
            continue;
        }
        uint32_t v = 0;
        for (unsigned b = 0; b < 5; ++b) {
            const unsigned at = first + 5 * static_cast<unsigned>(k) + b;
            v = v << 1 | (data[at >> 3] >> (7 - (at & 7)) & 1u);
        }
        scratch[k] = static_cast<int16_t>(sext(v, 5));
    }
    Grid::Interp2D(src, dst, scratch, out);
}

void SensorUnit::DecodeXtalk3(Grid src, Grid dst, const uint8_t* data, int16_t* scratch, int16_t* out) {
    const int32_t n = src.nx * src.ny;
    // Fills the nodes back to front, so byte 0 lands in the last node.
    for (int32_t k = 0; k < n; ++k) scratch[n - 1 - k] = static_cast<int8_t>(data[k]);
    Grid::Interp2D(src, dst, scratch, out);
}

// Gives every named decoder the one signature that the table in SensorUnit::Decode needs. The body
// expressions rely on the parameter names d, g, gs, x, xs and u.
#define PDAF_DECODER(name, body)                                                                                   \
    bool name(const SensorDescr& d, const uint8_t* g, unsigned gs, const uint8_t* x, unsigned xs, SensorUnit& u) { \
        return body;                                                                                               \
    }
PDAF_DECODER(DecodeUnit_WY_IMX343_1x1HVC, decode1x1(d, g, gs, x, xs, u, kPos0))
PDAF_DECODER(DecodeUnit_MT_IMX353_2x1HHC, decodeHhc(d, g, gs, x, xs, u, 189))
PDAF_DECODER(DecodeUnit_TX_IMX403_1x1HVD, decode1x1(d, g, gs, x, xs, u, kPos3))
PDAF_DECODER(DecodeUnit_IN_IMX405_2x1HHC, decodeHhc(d, g, gs, x, xs, u, 199))
PDAF_DECODER(DecodeUnit_MT_IMX353_2x1HHC_Pemba, decodeHhc(d, g, gs, x, xs, u, 189))
PDAF_DECODER(DecodeUnit_ON_IMX503_1x1HVD, decode1x1(d, g, gs, x, xs, u, kPos3))
PDAF_DECODER(DecodeUnit_WI_IMX603_1x1HVD, decode1x1(d, g, gs, x, xs, u, kPos7))
PDAF_DECODER(DecodeUnit_AR_IMX613_2x1HHC, decodeHhc(d, g, gs, x, xs, u, 189))
PDAF_DECODER(DecodeUnit_SC_IMX714_2x1HVC, decodeHvcReversed(d, g, gs, x, xs, u))
PDAF_DECODER(DecodeUnit_DB_IMX703_1x1HVD, decode1x1(d, g, gs, x, xs, u, kPos10))
PDAF_DECODER(DecodeUnit_BE_IMX713_2x1HVC, decodeHvc(d, g, gs, x, xs, u))
PDAF_DECODER(DecodeUnit_PT_IMX772_2x1HVC, decodeHvc(d, g, gs, x, xs, u))
#undef PDAF_DECODER

bool DecodeUnit_JU_VD56G0_1x1HV(const SensorDescr&, const uint8_t* g, unsigned gs, const uint8_t* p, unsigned ps,
                                SensorUnit& u) {
    // For this sensor the second buffer holds the parameter block, with gain bases as well as
    // crosstalk, so gains cannot be decoded without it. The descriptor is not used.
    memset(&u, 0, sizeof u);
    if (!g || !p || gs < kVdGain || ps < kVdParams) return false;
    const VdNodes n;
    int32_t S[64], r[kNodes * kNodes];
    for (int t = H0; t <= V1; ++t) {
        vdGains(g, p, t, S);
        // Sixteen steps of 69 by 82 span 1104 by 1312, the same area as the eight steps of 138 by
        // 164 used for the crosstalk below.
        ResampleToUnitGrid(kVdX, 8, n.gy, 8, S, 69, 82, kNodes, kNodes, r);
        for (int i = 0; i < kNodes * kNodes; ++i) u.nvm.gain[t][i / kNodes][i % kNodes] = unitValue(r[i]);
    }
    auto xt = [&](int grid, int type, int dir) {
        int32_t v[16], o[kXNodes * kXNodes];
        vdXtalk(p, grid, v);
        ResampleToUnitGrid(n.xx, 4, n.xy, 4, v, 138, 164, kXNodes, kXNodes, o);
        for (int i = 0; i < kXNodes * kXNodes; ++i) u.nvm.xtalk[type][dir][i / kXNodes][i % kXNodes] = unitValue(o[i]);
    };
    auto copy = [&](int type, int dir, int fromType, int fromDir) {
        memcpy(u.nvm.xtalk[type][dir], u.nvm.xtalk[fromType][fromDir], sizeof u.nvm.xtalk[type][dir]);
    };
    // Order matters, because each copy reads a table that an earlier line filled. Types share
    // measured grids where the data has no separate one. H0 LEFT, H1 RIGHT, V0 LEFT and V1 RIGHT
    // are not set and stay zero.
    xt(4, H0, ABOVE);
    xt(6, H0, RIGHT);
    xt(3, H0, BELOW);
    copy(H1, ABOVE, H0, BELOW);
    xt(7, H1, LEFT);
    xt(5, H1, BELOW);
    xt(0, V0, ABOVE);
    copy(V0, RIGHT, H0, RIGHT);
    copy(V0, BELOW, H0, BELOW);
    copy(V1, ABOVE, H0, BELOW);
    copy(V1, LEFT, H1, LEFT);
    xt(1, V1, BELOW);
    return true;
}

// Returns the same minimum size that the decoder for this id checks, so a new sensor needs an
// entry here, in XtalkMapBytes and in the decoder table. Unknown ids give 0.
unsigned SensorUnit::GainMapBytes(int32_t id) {
    switch (id) {
        case MT_IMX353_2x1HHC:
        case IN_IMX405_2x1HHC:
        case MT_IMX353_2x1HHC_Pemba:
        case AR_IMX613_2x1HHC: return kHhcGain;
        case BE_IMX713_2x1HVC:
        case PT_IMX772_2x1HVC: return kHvcGain;
        case SC_IMX714_2x1HVC: return kHvcRevGain;
        case JU_VD56G0_1x1HV: return kVdGain;
        case WY_IMX343_1x1HVC:
        case TX_IMX403_1x1HVD:
        case ON_IMX503_1x1HVD:
        case WI_IMX603_1x1HVD:
        case DB_IMX703_1x1HVD: return k1x1Gain;
        default: return 0;
    }
}

unsigned SensorUnit::XtalkMapBytes(int32_t id) {
    switch (id) {
        case MT_IMX353_2x1HHC:
        case IN_IMX405_2x1HHC:
        case MT_IMX353_2x1HHC_Pemba:
        case AR_IMX613_2x1HHC: return kHhcXtalk;
        case BE_IMX713_2x1HVC:
        case PT_IMX772_2x1HVC: return kHvcXtalk;
        case SC_IMX714_2x1HVC: return kHvcRevXtalk;
        // The parameter block takes the place of a crosstalk map for this sensor.
        case JU_VD56G0_1x1HV: return kVdParams;
        case WY_IMX343_1x1HVC:
        case TX_IMX403_1x1HVD:
        case ON_IMX503_1x1HVD:
        case WI_IMX603_1x1HVD:
        case DB_IMX703_1x1HVD: return k1x1Xtalk;
        default: return 0;
    }
}

bool SensorUnit::Decode(const SensorDescr& descr, const uint8_t* gainMap, unsigned gainMapSize, const uint8_t* xtalkMap,
                        unsigned xtalkMapSize, SensorUnit& unit) {
    // Indexed directly by sensor id, so the order of the entries must follow the id values.
    static constexpr UnitDecoder* kDecoders[kSensorIDs] = {
        DecodeUnit_WY_IMX343_1x1HVC, DecodeUnit_MT_IMX353_2x1HHC, DecodeUnit_JU_VD56G0_1x1HV,
        DecodeUnit_TX_IMX403_1x1HVD, DecodeUnit_IN_IMX405_2x1HHC, DecodeUnit_MT_IMX353_2x1HHC_Pemba,
        DecodeUnit_ON_IMX503_1x1HVD, DecodeUnit_WI_IMX603_1x1HVD, DecodeUnit_AR_IMX613_2x1HHC,
        DecodeUnit_SC_IMX714_2x1HVC, DecodeUnit_DB_IMX703_1x1HVD, DecodeUnit_BE_IMX713_2x1HVC,
        DecodeUnit_PT_IMX772_2x1HVC};
    // The id is checked before it is used as an index. An unknown id also leaves a zeroed unit,
    // matching what the decoders do on short input.
    if (descr.id < 0 || descr.id >= kSensorIDs) {
        memset(&unit, 0, sizeof unit);
        return false;
    }
    const bool ok = kDecoders[descr.id](descr, gainMap, gainMapSize, xtalkMap, xtalkMapSize, unit);
    // Drops the raw nodes of the last crosstalk grid, which would otherwise remain in the returned
    // unit.
    memset(unit.scratch, 0, sizeof unit.scratch);
    return ok;
}

void SensorUnit::log(size_t ch) const {
    const char* l = "SENSORUNIT";
    for (int t = H0; t <= V1; ++t) {
        CLogger::Print("CH%zu %-11s nvm.gain[%s]:\n", ch, l, PixelTypeName(t));
        for (int r = 0; r < kNodes; ++r) {
            const int16_t* v = nvm.gain[t][r];
            // The format spells out 17 columns, and the crosstalk one below nine, so both must
            // change along with the node counts.
            CLogger::Print("CH%zu %-11s %02d: %4d %4d %4d %4d %4d %4d %4d %4d %4d %4d %4d %4d %4d %4d %4d %4d %4d\n",
                           ch, l, r, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11], v[12],
                           v[13], v[14], v[15], v[16]);
        }
    }
    for (int t = H0; t <= V1; ++t)
        for (int dir = ABOVE; dir <= BELOW; ++dir) {
            CLogger::Print("CH%zu %-11s nvm.xtalk[%s][%s]:\n", ch, l, PixelTypeName(t), XtalkDirName(dir));
            for (int r = 0; r < kXNodes; ++r) {
                const int16_t* v = nvm.xtalk[t][dir][r];
                CLogger::Print("CH%zu %-11s %02d: %+4d %+4d %+4d %+4d %+4d %+4d %+4d %+4d %+4d\n", ch, l, r, v[0], v[1],
                               v[2], v[3], v[4], v[5], v[6], v[7], v[8]);
            }
        }
}

namespace {

// A PDP table field from a resampled node value, held to its 10 bits (a
// gain past them would spill into the neighbouring field).
uint32_t pdpField(int32_t r, int32_t bias) {
    // Rounds to units of 32, so a value of 8192 becomes 256. Crosstalk passes a bias of 8192,
    // which centres it on 256: 82 gives 8290 >> 5 = 259. The highest possible gain, 35260, would
    // give 1102 and is held at 1023.
    const int32_t v = (r + bias + 16) >> 5;
    return static_cast<uint32_t>(v < 0 ? 0 : v > 1023 ? 1023 : v);
}

struct Region {
    // Start position, node counts and pitches of one pixel lattice, with y before x in each pair.
    // Lattices of pitch 16 have about half the nodes per axis of those with pitch 8, so both cover
    // about the same area.
    uint32_t y, x, ny, nx, dy, dx, kind;
};
constexpr Region kR0[14] = {{4, 10, 164, 137, 8, 8, 0}, {7, 9, 164, 137, 8, 8, 1},  {2, 6, 82, 69, 16, 16, 2},
                            {9, 5, 82, 69, 16, 16, 3},  {3, 10, 164, 137, 8, 8, 3}, {1, 6, 82, 69, 16, 16, 3},
                            {8, 9, 163, 137, 8, 8, 3},  {10, 5, 82, 69, 16, 16, 3}, {4, 11, 164, 137, 8, 8, 1},
                            {7, 8, 164, 137, 8, 8, 0},  {5, 10, 164, 137, 8, 8, 2}, {6, 9, 164, 137, 8, 8, 2},
                            {3, 6, 82, 69, 16, 16, 2},  {8, 5, 82, 69, 16, 16, 2}};
constexpr Region kR1[16] = {
    {4, 9, 164, 137, 8, 8, 0},  {7, 8, 164, 137, 8, 8, 1}, {2, 5, 82, 69, 16, 16, 2}, {9, 4, 82, 69, 16, 16, 3},
    {3, 9, 164, 137, 8, 8, 3},  {1, 5, 82, 69, 16, 16, 3}, {8, 8, 163, 137, 8, 8, 0}, {10, 4, 82, 69, 16, 16, 0},
    {4, 10, 164, 137, 8, 8, 1}, {7, 7, 164, 137, 8, 8, 1}, {5, 9, 164, 137, 8, 8, 2}, {6, 8, 164, 137, 8, 8, 2},
    {3, 5, 82, 69, 16, 16, 2},  {8, 4, 82, 69, 16, 16, 2}, {2, 6, 82, 69, 16, 16, 1}, {9, 3, 82, 69, 16, 16, 1}};

}  // namespace

bool GetPDPPreset_JU_VD56G0_1x1HV(const uint8_t* g, unsigned gs, const uint8_t* p, unsigned ps, unsigned mode, int16_t*,
                                  ISP::PDP* pdp) {
    if (!pdp || !g || !p || gs < kVdGain || ps < kVdParams) return false;
    using ISP::PDP;
    // The table fields are merged with OR, so the words have to start at zero.
    memset(pdp, 0, sizeof *pdp);
    uint32_t* w = pdp->w;
    w[0] = 1u << 2;
    w[PDP::kMinusTwo] = 0xFFFE;
    w[PDP::kStepX] = 1945184;
    w[PDP::kStepY] = 1636801;
    // Modes above 1 succeed with just the fixed words set; tables and regions stay zero.
    if (mode > 1) return true;
    const VdNodes n;
    uint32_t* T[4];
    for (uint32_t t = 0; t < 4; ++t) T[t] = &w[PDP::kTable0 + t * PDP::kTableWords];
    // S serves both lambdas: gains fill all 64 nodes, crosstalk only the first 16.
    int32_t S[64], r[kNodes * kNodes];
    auto xtalk = [&](int grid, uint32_t* table, unsigned shift) {
        vdXtalk(p, grid, S);
        // Crosstalk is resampled to the full 17 by 17 nodes here, at half the step used for the
        // unit, because it shares table words with the gains.
        ResampleToUnitGrid(n.xx, 4, n.xy, 4, S, 69, 82, kNodes, kNodes, r);
        for (int i = 0; i < kNodes * kNodes; ++i) table[i] |= pdpField(r[i], 8192) << shift;
    };
    auto gain = [&](int type, uint32_t* table, unsigned shift) {
        vdGains(g, p, type, S);
        ResampleToUnitGrid(kVdX, 8, n.gy, 8, S, 69, 82, kNodes, kNodes, r);
        for (int i = 0; i < kNodes * kNodes; ++i) table[i] |= pdpField(r[i], 0) << shift;
    };
    const Region* regions = mode == 0 ? kR0 : kR1;
    const uint32_t count = mode == 0 ? 14 : 16;
    if (mode == 0) {
        xtalk(2, T[1], 10);
        xtalk(2, T[0], 10);
        xtalk(3, T[2], 10);
        xtalk(0, T[3], 0);
        xtalk(1, T[3], 10);
        // Table 3 gets the average of grids 0 and 1. They are parked in its two fields, averaged,
        // and written back to the upper one with the lower cleared; 256 and 261 give 258. This has
        // to run before the gains are merged, since they go into the lower field.
        for (int i = 0; i < kNodes * kNodes; ++i) {
            const uint32_t lo = T[3][i] & 0x3FF, hi = T[3][i] >> 10 & 0x3FF;
            T[3][i] = ((lo + hi) / 2) << 10;
        }
        for (int t = H0; t <= V1; ++t) gain(t, T[t], 0);
    } else {
        // In this mode the fields change places, crosstalk low and gain high, and H0 and H1 swap
        // tables.
        xtalk(1, T[0], 0);
        xtalk(2, T[1], 0);
        xtalk(3, T[2], 0);
        xtalk(0, T[3], 0);
        gain(H0, T[1], 10);
        gain(H1, T[0], 10);
        gain(V0, T[2], 10);
        gain(V1, T[3], 10);
    }
    for (uint32_t k = 0; k < count; ++k) {
        const Region& q = regions[k];
        // Packs one region into three words. The first entry of kR0 gives 0x80081 for pitches and
        // kind, 0x4000A for the start at x 10, y 4, and 0xA40089 for 137 by 164 nodes. Mode 0
        // fills 14 slots and leaves the last two of mode 1's 16 at zero, without bit 0 set.
        w[PDP::kRegionA + k] = 1u | (q.kind & 3) << 1 | (q.dx & 0xFFF) << 4 | (q.dy & 0x1FFF) << 16;
        w[PDP::kRegionB + k] = (q.x & 0x1FFF) | (q.y & 0x1FFF) << 16;
        w[PDP::kRegionC + k] = (q.nx & 0x7FF) | (q.ny & 0x7FF) << 16;
    }
    return true;
}

}  // namespace PDAF
