// The multi-scale block's register families, its reset and fixed set-ups
// and the warp core's parameter buffer.
#include "camera/hardware/engine/driver/Ridez/ms_proc_drv.h"

#include <math.h>
#include <iterator>
#include <string.h>

#include "camera/hardware/engine/reg_config.h"
#include "framework/log/logger.h"
#include "ziv/cache.h"
#include "ziv/lock.h"
#include "ziv/thread.h"

// Number of live drivers, changed under gCountLock; the warp core is loaded while it is above 0.
uint32_t CISPMSProcDrvRidez::staticCount = 0;

namespace {

_ziv_lock gCountLock = {0};

struct sPair {
    uint32_t offset, value;
};
// The listed defaults: the 640 x 480 frame on both halves, the mode, the
// two small blocks' first words.
constexpr sPair kDefaults[] = {
    {0x1F0000, 0x1E00280}, {0x1F0004, 1}, {0x200000, 0x1E00280}, {0x210000, 0xE}, {0x220000, 0x16D}};
// BlockInit writes 0 to these.
constexpr uint32_t kTableWindows[] = {0x2006CC, 0x2006F8, 0x200760, 0x200878, 0x20015C, 0x20034C, 0x200594};
constexpr uint32_t kSbsTable[] = {65536, 29127, 18725, 13797, 10923, 9039, 7710, 6722, 5958, 4855, 4443, 4096,
                                  3318,  3121,  2521,  7490,  6554,  5825, 5243, 4369, 4033, 3745, 3084, 2913,
                                  2383,  3972,  3692,  3449,  2881,  2731, 2260, 2703, 2570, 2149, 2048};
// One word for each of seven register groups; MsMBNRConfigFC repeats it over the five levels.
constexpr uint32_t kFcWords[7] = {0x0A176F80, 0x0A17BD19, 0x091A023B, 0x08170B26, 0x0A1237C0, 0x0A1237C0, 0x0B1C4D99};
// The levels' first registers lie 0x60 apart, room for exactly the 24 words of a row of kInvStd.
constexpr uint32_t kInvStdFirst[5] = {0x200164, 0x2001C4, 0x200224, 0x200284, 0x2002E4};
constexpr uint32_t kInvStd[5][24] = {
    {0x1001B, 0x72, 0x1001A, 0x10008, 0x6B,    0x70, 0x6B,    0x63,    0x1001C, 0x7F, 0x1001C, 0x1000C,
     0x7C,    0x7F, 0x7C,    0x78,    0x1001B, 0x71, 0x1001B, 0x10008, 0x6B,    0x72, 0x6C,    0x63},
    {0x20003, 0x1004F, 0x20003, 0x10067, 0x1004B, 0x1004F, 0x1004B, 0x10046, 0x2001D, 0x20000, 0x2001D, 0x2000D,
     0x1007D, 0x20000, 0x1007D, 0x10079, 0x20003, 0x1004F, 0x20004, 0x10068, 0x1004B, 0x10050, 0x1004C, 0x10047},
    {0x2006A, 0x2003C, 0x2006B, 0x20051, 0x2003A, 0x2003D, 0x2003A, 0x20037, 0x3001D, 0x30000, 0x3001D, 0x3000D,
     0x2007D, 0x30001, 0x2007E, 0x20079, 0x2006C, 0x2003E, 0x2006C, 0x20053, 0x2003B, 0x2003E, 0x2003B, 0x20038},
    {0x3005F, 0x30035, 0x30060, 0x30049, 0x30034, 0x30036, 0x30034, 0x30031, 0x4001D, 0x3007F, 0x4001E, 0x4000D,
     0x3007D, 0x40000, 0x3007D, 0x30079, 0x3005F, 0x30034, 0x30060, 0x30049, 0x30033, 0x30035, 0x30033, 0x3002F},
    {0x40059, 0x40032, 0x40059, 0x40042, 0x4002F, 0x40030, 0x4002F, 0x4002C, 0x5001A, 0x4007B, 0x5001A, 0x50009,
     0x40076, 0x4007A, 0x40076, 0x40071, 0x40051, 0x40029, 0x40054, 0x4003D, 0x40028, 0x4002D, 0x4002A, 0x40026},
};

// The YCC conversions' registers: CSC input, coefficients, output, clip
// minimum, maximum; Y input, coefficient, output, clip minimum, maximum.
struct sYcc {
    uint32_t in, coef, out, min, max, yIn, yCoef, yOut, yMin, yMax;
};
// Indexed by conversion number less one; the second set lies 0x70 above the first.
constexpr sYcc kYcc[2] = {
    {0x1F05B4, 0x1F05C0, 0x1F05E4, 0x1F05F0, 0x1F05FC, 0x1F0608, 0x1F060C, 0x1F0610, 0x1F0614, 0x1F0618},
    {0x1F0624, 0x1F0630, 0x1F0654, 0x1F0660, 0x1F066C, 0x1F0678, 0x1F067C, 0x1F0680, 0x1F0684, 0x1F0688},
};
// First registers of the three fusion conversions, 0x30 apart: three offsets, then nine
// coefficients.
constexpr uint32_t kFuseCsc[3] = {0x1F06DC, 0x1F070C, 0x1F073C};

// Round half away from zero.
int32_t roundAway(double v) { return static_cast<int32_t>(v < 0 ? -floor(-v + 0.5) : floor(v + 0.5)); }

// Row-major inverse through cofactors over the determinant. It returns false for a zero or
// non-finite determinant and leaves out as it was, so callers must test the result.
bool inverse3x3(const double m[9], double out[9]) {
    // The first row's cofactors serve twice, for the determinant and as the first column of the
    // result.
    const double a = m[4] * m[8] - m[5] * m[7], b = m[5] * m[6] - m[3] * m[8], c = m[3] * m[7] - m[4] * m[6];
    const double det = m[0] * a + m[1] * b + m[2] * c;
    if (det == 0 || !isfinite(det)) return false;
    const double r[9] = {a, m[2] * m[7] - m[1] * m[8], m[1] * m[5] - m[2] * m[4],
                         b, m[0] * m[8] - m[2] * m[6], m[2] * m[3] - m[0] * m[5],
                         c, m[1] * m[6] - m[0] * m[7], m[0] * m[4] - m[1] * m[3]};
    for (uint32_t i = 0; i < 9; ++i) out[i] = r[i] / det;
    return true;
}

}  // namespace

CISPMSProcDrvRidez::CISPMSProcDrvRidez(const char* name, CObject* parent, CIspHWRegConfig* config, uint32_t base)
    : CISPBlockDrvRidez(name, parent, config, base) {
    // The suspend hook holds the warp core across the sleep and loads it
    // again at the wake-up.
    CISPMSProcDrv::suspendFunc = &CISPMSProcDrvRidez::StopFWarpM3;
    CISPMSProcDrv::resumeFunc = &CISPMSProcDrvRidez::LoadFWarpM3;
    // The load happens under the lock, so a second driver built at the same time waits until the
    // first has finished loading. Reset comes after the unlock and runs for each driver, not just
    // the first.
    ZIV_lock_lock(&gCountLock);
    if (staticCount++ == 0) LoadFWarpM3();
    ZIV_lock_unlock(&gCountLock);
    Reset();
}

CISPMSProcDrvRidez::~CISPMSProcDrvRidez() {
    ZIV_lock_lock(&gCountLock);
    // The last driver to go stops the warp core. The test for 0 keeps the unsigned count from
    // wrapping.
    if (staticCount && --staticCount == 0) StopFWarpM3();
    ZIV_lock_unlock(&gCountLock);
}

// Puts the frame size back to 640 x 480, so SetMsProcSrcFrame is needed again afterwards. The warp
// stage's own two size registers are not among the defaults and keep their values.
int CISPMSProcDrvRidez::Reset() {
    for (const sPair& p : kDefaults) writeReg32(p.offset, p.value);
    BlockInit();
    return 0;
}

void CISPMSProcDrvRidez::BlockInit() {
    for (uint32_t w : kTableWindows) writeReg32(w, 0);
    const uint8_t latency[6] = {2, 2, 2, 2, 2, 2};
    SetMsFeLatencyConfig(latency);
}

void CISPMSProcDrvRidez::deprecated(const char* func, const char* reason) const {
    CLogger::Print("\n[Ridez-BringUp][DEPRECATE] file: %s\n", "IspEngine/driver/Ridez/CISPMSProcDrvRidez");
    CLogger::Print("[Ridez-BringUp][DEPRECATE] func: %s()\n", func);
    CLogger::Print("[Ridez-BringUp][DEPRECATE] reason: %s\n", reason);
}

// Bit 0 of a stage's control word set means bypassed. The nf values are printed as raw 6-bit
// fields, so a coefficient of -1 shows as 63.
void CISPMSProcDrvRidez::Info() const {
    CISPBlockDrvRidez::Info();
    auto stage = [this](uint32_t reg) { return readReg32(reg) & 1 ? "bypassed" : "on"; };
    Out()("MBNR %s nf %u %u %u, MsMBNR %s, Fuse %s, MsFuse %s, MSFWarp %s, SBS %s\n", stage(0x2006B4),
          readReg32(0x2006C0) & 0x3F, readReg32(0x2006C4) & 0x3F, readReg32(0x2006C8) & 0x3F, stage(0x200038),
          stage(0x1F07F0), stage(0x1F068C), stage(0x1F0060), stage(0x200884));
}

// Does nothing without a register configuration or without data. Callers may therefore pass a null
// table to keep the loaded one, as the TP set-ups allow.
void CISPMSProcDrvRidez::table32(uint32_t table, uint32_t* v, uint32_t n) {
    if (CIspHWRegConfig* c = Config(); c && v) c->AccessTable(table, v, n, 0, 0, true);
}

void CISPMSProcDrvRidez::table16(uint32_t table, uint16_t* v, uint32_t n) {
    if (CIspHWRegConfig* c = Config(); c && v) c->AccessTable(table, v, n, 0, 0, true);
}

// Sixteen consecutive registers, each value cut to the mask; a null v writes none.
void CISPMSProcDrvRidez::run16(uint32_t first, const uint16_t* v, uint32_t mask) {
    for (uint32_t i = 0; v && i < 16; ++i) writeReg32(first + 4 * i, v[i] & mask);
}

// ---- front half

void CISPMSProcDrvRidez::SetMsProcSrcFrame(uint32_t w, uint32_t h) {
    // Width in the low half, height in the high half, 13 bits each: 1920 x 1080 is 0x04380780.
    // Both halves of the block and the warp stage's two registers get the same word, so their
    // sizes cannot drift apart.
    const uint32_t v = (w & 0x1FFF) | (h & 0x1FFF) << 16;
    for (uint32_t r : {0x1F0000u, 0x200000u, 0x1F0064u, 0x1F0068u}) writeReg32(r, v);
}

void CISPMSProcDrvRidez::SetMsProcConfig(const sMsProcConfig& c) {
    // The mode goes into the low three bits of both halves' words, so the two agree after this
    // call. Bit 6, from b4, is also the bit SetFusePrimarySelect writes; whichever is called last
    // decides it.
    writeField(
        0x1F0004, 0x3FF,
        (c.mode & 7) | (c.b5 & 7u) << 3 | (c.b4 & 1u) << 6 | (c.b3 & 1u) << 7 | (c.b2 & 1u) << 8 | (c.b1 & 1u) << 9);
    writeField(0x200004, 0x3F, (c.mode & 7) | (c.b8 & 1u) << 3 | (c.b7 & 1u) << 4 | (c.b6 & 1u) << 5);
}

void CISPMSProcDrvRidez::SetFusePrimarySelect(bool sel) { writeField(0x1F0004, 1u << 6, sel ? 1u << 6 : 0); }

void CISPMSProcDrvRidez::SetMsFeLatencyConfig(const uint8_t latency[6]) {
    // Two bits a register; the other bits are kept.
    for (uint32_t i = 0; latency && i < 6; ++i) writeField(0x1F0008 + 4 * i, 3, latency[i]);
}

void CISPMSProcDrvRidez::SetMSFWarpConfig(bool a, bool b, bool c) {
    // The mask leaves out bit 0, so a change of configuration keeps the state set by
    // MSFWarpBypass.
    writeField(0x1F0060, 0xE, (a ? 8u : 0) | (b ? 4u : 0) | (c ? 2u : 0));
}

void CISPMSProcDrvRidez::MSFWarpBypass(bool bypass) { writeField(0x1F0060, 1, bypass ? 1 : 0); }

void CISPMSProcDrvRidez::MSFWarpGridOffset(uint8_t x, uint8_t y) {
    writeField(0x1F006C, 0x1F001F, (x & 0x1Fu) | (y & 0x1Fu) << 16);
}

void CISPMSProcDrvRidez::SetMSFWarpCoeff(const int16_t coeff[4][65]) {
    // The tables follow one another, 65 words or 0x104 bytes apart. Coefficients go out as 16-bit
    // two's complement.
    static constexpr uint32_t kFirst[4] = {0x1F0070, 0x1F0174, 0x1F0278, 0x1F037C};
    for (uint32_t t = 0; coeff && t < 4; ++t)
        for (uint32_t i = 0; i < 65; ++i) writeReg32(kFirst[t] + 4 * i, static_cast<uint16_t>(coeff[t][i]));
}

void CISPMSProcDrvRidez::SetMSFWarpMeshConfig(uint8_t a, bool b) { writeField(0x1F0594, 7, (a & 3u) | (b ? 4u : 0)); }

// Inverts the 3 x 3 matrix h and stores where it takes the four corners of the cell grid, in fixed
// point. The buffer must hold kWarperWords words.
void CISPMSProcDrvRidez::ComputeMsWarperM3DmaBuffer(const float* h, uint32_t width, uint32_t height, int32_t* buffer,
                                                    uint32_t* words) {
    // Cleared before the checks, so a null argument, an empty frame or a singular matrix reports 0
    // words and leaves the buffer untouched.
    if (words) *words = 0;
    if (!h || !buffer || !width || !height) return;
    double m[9], inv[9];
    for (uint32_t i = 0; i < 9; ++i) m[i] = h[i];
    if (!inverse3x3(m, inv)) return;
    // T, the inverse's transpose: X = T0 x + T3 y + T6 is row 0 of the inverse.
    const uint32_t cx = ((width - 1) >> 5) + 1, cy = ((height - 1) >> 5) + 1;
    // The counts above are in cells of 32 pixels, rounded up: 1920 x 1080 makes 60 x 34, since
    // 1079 >> 5 is 33. They fill 8 bits each, so w[0] is 0x223C0001 and w[1] is 0x223C.
    uint32_t w[kWarperWords] = {};
    w[0] = 1 | (cx & 0xFF) << 16 | (cy & 0xFF) << 24;
    w[1] = (cx & 0xFF) | (cy & 0xFF) << 8;
    // Corners in coordinates that start at 1, at the edge of the whole cells and not of the frame:
    // with 60 cells the right edge is 1921.
    const double px[4] = {1, 32.0 * cx + 1, 1, 32.0 * cx + 1}, py[4] = {1, 1, 32.0 * cy + 1, 32.0 * cy + 1};
    for (uint32_t k = 0; k < 4; ++k) {
        // The results stay homogeneous, with no division by W. The scale of h therefore matters: h
        // and 2h describe the same mapping but give different words.
        const double X = inv[0] * px[k] + inv[1] * py[k] + inv[2];
        const double Y = inv[3] * px[k] + inv[4] * py[k] + inv[5];
        const double W = inv[6] * px[k] + inv[7] * py[k] + inv[8];
        // X and Y carry 4 fraction bits, W 16, each less 1. With the identity the top right corner
        // of a 60-cell grid gives 1920 * 16 = 30720, 0 and 0.
        w[2 + 3 * k] = static_cast<uint32_t>(roundAway((X - 1) * 16));
        w[3 + 3 * k] = static_cast<uint32_t>(roundAway((Y - 1) * 16));
        w[4 + 3 * k] = static_cast<uint32_t>(roundAway((W - 1) * 65536));
    }
    memcpy(buffer, w, sizeof w);
    // Must follow the copy: it writes the cached words back to memory, where a DMA reader can see
    // them.
    ZIV_cache_clean(buffer, sizeof w);
    // Reported last, once the words are in place.
    if (words) *words = kWarperWords;
}

void CISPMSProcDrvRidez::MsFeYcc2YccConfig(bool a, bool b, bool c) {
    writeField(0x1F05B0, 7, (a ? 1u : 0) | (b ? 2u : 0) | (c ? 4u : 0));
}

void CISPMSProcDrvRidez::MsFeYcc2YccGammaSet(uint32_t* gamma) { table32(kYccGamma, gamma, 257); }

void CISPMSProcDrvRidez::MsFeYcc2YccCSCSet(uint32_t n, const int32_t in[3], const int16_t coef[9],
                                           const int32_t out[3]) {
    // Conversions are numbered from 1. One null pointer refuses the whole call, so a conversion is
    // not left half updated; csc() for the fusion differs and takes its two parts separately.
    if (n < 1 || n > 2 || !in || !coef || !out) return;
    const sYcc& r = kYcc[n - 1];
    for (uint32_t i = 0; i < 3; ++i) writeReg32(r.in + 4 * i, s17(in[i])), writeReg32(r.out + 4 * i, s17(out[i]));
    for (uint32_t i = 0; i < 9; ++i) writeReg32(r.coef + 4 * i, static_cast<uint16_t>(coef[i]));
}

void CISPMSProcDrvRidez::MsFeYcc2YccCSCClipSet(uint32_t n, const int32_t min[3], const uint16_t max[3]) {
    if (n < 1 || n > 2 || !min || !max) return;
    const sYcc& r = kYcc[n - 1];
    // The minimum may be negative and goes through s17; the maximum is a plain 16-bit value.
    for (uint32_t i = 0; i < 3; ++i) writeReg32(r.min + 4 * i, s17(min[i])), writeReg32(r.max + 4 * i, max[i]);
}

void CISPMSProcDrvRidez::MsFeYcc2YccYSet(uint32_t n, int32_t in, uint16_t coef, int32_t out) {
    if (n < 1 || n > 2) return;
    const sYcc& r = kYcc[n - 1];
    writeReg32(r.yIn, s17(in)), writeReg32(r.yCoef, coef), writeReg32(r.yOut, s17(out));
}

void CISPMSProcDrvRidez::MsFeYcc2YccYClipSet(uint32_t n, int32_t min, uint16_t max) {
    if (n < 1 || n > 2) return;
    const sYcc& r = kYcc[n - 1];
    writeReg32(r.yMin, s17(min)), writeReg32(r.yMax, max);
}

// ---- fusion

void CISPMSProcDrvRidez::MsFuseBypass(bool bypass) { writeField(0x1F068C, 1, bypass ? 1 : 0); }

// The mask skips bit 0, the bypass, and bits 4-6, the shift from MsFuseRadGainconfig, so those
// settings survive. Bits 7-16 hold the levels' patch sizes, which PatchSizeConfig writes too, and
// it must come later to take effect. FuseInit's normal set packs to 0x6000C.
void CISPMSProcDrvRidez::MsFuseConfig(const sMsFEProcMsFuseConfig* c) {
    if (!c) return;
    const uint8_t* f = c->f;
    uint32_t v = (f[0] & 1u) << 1 | (f[1] & 1u) << 2 | (f[2] & 1u) << 3;
    for (uint32_t i = 0; i < 5; ++i) v |= (f[3 + i] & 3u) << (7 + 2 * i);
    v |= (f[8] & 1u) << 17 | (f[9] & 1u) << 18 | (f[10] & 1u) << 19;
    writeField(0x1F068C, 0xFFF8E, v);
}

void CISPMSProcDrvRidez::MsFuseNCCConfig(const sMsFEProcMsFuseNCCConfig* c) {
    if (!c) return;
    uint32_t v = c->f[0] & 1u;
    for (uint32_t i = 0; i < 5; ++i) v |= (c->f[1 + i] & 3u) << (1 + 2 * i);
    writeField(0x1F0690, 0x7FF, v);
}

// The patch size is stored twice for each stage, in the fusion word and in the NCC word, and this
// keeps the copies equal. Sizes 0, 0, 0, 1, 1, 2 give a = 0x12800 and b = 0x4A0, the same fields
// six bits lower.
void CISPMSProcDrvRidez::PatchSizeConfig(const uint8_t s[6]) {
    if (!s) return;
    uint32_t a = 0, b = 0;
    for (uint32_t i = 0; i < 5; ++i) a |= (s[1 + i] & 3u) << (7 + 2 * i), b |= (s[1 + i] & 3u) << (1 + 2 * i);
    writeField(0x1F068C, 0x1FF80, a);
    writeField(0x1F0690, 0x7FE, b);
    writeField(0x1F07F0, 0x180, (s[0] & 3u) << 7);
    writeField(0x1F07F4, 0x6, (s[0] & 3u) << 1);
}

void CISPMSProcDrvRidez::MsFuseWeightsSet(const uint16_t w0[5], const uint16_t w1[5]) {
    // The two weights of a level sit side by side, hence the stride of 8 bytes.
    for (uint32_t i = 0; w0 && w1 && i < 5; ++i)
        writeReg32(0x1F06A4 + 8 * i, w0[i]), writeReg32(0x1F06A8 + 8 * i, w1[i]);
}

// Either pointer may be null, which keeps that part's registers.
void CISPMSProcDrvRidez::csc(uint32_t offsets, const int32_t off[3], uint32_t coefs, const int16_t coef[9]) {
    for (uint32_t i = 0; off && i < 3; ++i) writeReg32(offsets + 4 * i, s17(off[i]));
    for (uint32_t i = 0; coef && i < 9; ++i) writeReg32(coefs + 4 * i, static_cast<uint16_t>(coef[i]));
}

void CISPMSProcDrvRidez::MsFuseCSCSet(uint32_t n, const int32_t off[3], const int16_t coef[9]) {
    // The coefficients start 12 bytes on, behind the three offsets. A number outside 1-3 is
    // ignored.
    if (n >= 1 && n <= 3) csc(kFuseCsc[n - 1], off, kFuseCsc[n - 1] + 12, coef);
}

void CISPMSProcDrvRidez::MsFuseInvStdScaleMaxSet(const uint16_t scale[5], uint16_t max) {
    // Words from LogFloat13, hence 13 bits. The maximum is written even when scale is null.
    for (uint32_t i = 0; scale && i < 5; ++i) writeReg32(0x1F0774 + 4 * i, scale[i] & 0x1FFFu);
    writeReg32(0x1F0788, max & 0x1FFFu);
}

// Takes the 20-bit words of MantShift20, one pair a level; both arrays must be present.
void CISPMSProcDrvRidez::MsFuseParamPDSet(const uint32_t pd1[5], const uint32_t pd2[5]) {
    for (uint32_t i = 0; pd1 && pd2 && i < 5; ++i)
        writeReg32(0x1F078C + 4 * i, pd1[i] & kBits20), writeReg32(0x1F07A0 + 4 * i, pd2[i] & kBits20);
}

void CISPMSProcDrvRidez::MsFuseParamNCCSet(const uint32_t ncc[5], const uint32_t mod[5]) {
    for (uint32_t i = 0; ncc && mod && i < 5; ++i)
        writeReg32(0x1F07B4 + 4 * i, ncc[i] & kBits20), writeReg32(0x1F07C8 + 4 * i, mod[i] & kBits29);
}

void CISPMSProcDrvRidez::radGain(uint32_t cxReg, uint32_t control, uint16_t x, uint16_t y, uint8_t a, uint8_t b,
                                 uint8_t shift) {
    writeReg32(cxReg, (x & 0x3FFFu) | (y & 0x3FFFu) << 16);
    writeReg32(cxReg + 4, a | uint32_t{b} << 16);
    // The shift shares the stage's control register, so just bits 4-6 are changed and the bypass
    // and configuration bits stay.
    writeField(control, 0x70, (shift & 7u) << 4);
}

void CISPMSProcDrvRidez::MsFuseRadGainconfig(uint16_t cx, uint16_t cy, uint8_t a, uint8_t b, uint8_t shift) {
    radGain(0x1F07DC, 0x1F068C, cx, cy, a, b, shift);
}

void CISPMSProcDrvRidez::FuseRadGainconfig(uint16_t cx, uint16_t cy, uint8_t a, uint8_t b, uint8_t shift) {
    radGain(0x1F0850, 0x1F07F0, cx, cy, a, b, shift);
}

// Leaves the bypass in bit 0 and the shift in bits 4-6 alone. The two bits at 7 are the patch
// size, so PatchSizeConfig has to follow. FuseInit's normal set gives 0x60C.
void CISPMSProcDrvRidez::FuseConfig(const sMsFEProcFuseConfig* c) {
    if (!c) return;
    const uint8_t* f = c->f;
    writeField(0x1F07F0, 0x78E,
               (f[0] & 1u) << 1 | (f[1] & 1u) << 2 | (f[2] & 1u) << 3 | (f[3] & 3u) << 7 | (f[4] & 1u) << 9 |
                   (f[5] & 1u) << 10);
}

void CISPMSProcDrvRidez::FuseNCCConfig(const sMsFEProcFuseNCCConfig* c) {
    if (c) writeField(0x1F07F4, 7, (c->f[0] & 1u) | (c->f[1] & 3u) << 1);
}

void CISPMSProcDrvRidez::FuseCoeffSet(uint16_t a, uint16_t b, uint16_t c) {
    writeReg32(0x1F0828, a), writeReg32(0x1F082C, b), writeReg32(0x1F0830, c);
}

// ---- back half

void CISPMSProcDrvRidez::SetMsProcMsMBNRConfig(const sMsProcMsMBNRConfig& c, bool bypass) {
    // Fields fill the word from the highest index down, so field 0 ends at the top, bit 25. Bypass
    // is part of this word and is set anew at each call, unlike in the fusion configurations.
    const uint8_t* f = c.f;
    auto bit = [](uint8_t v, uint32_t at) { return (v & 1u) << at; };
    uint32_t v = (bypass ? 1u : 0) | bit(f[25], 1) | bit(f[22], 2) | (f[20] & 7u) << 3;
    for (uint32_t i = 0; i < 5; ++i) v |= bit(f[19 - i], 6 + i);  // fields 19..15 at bits 6..10
    v |= bit(f[14], 11);
    for (uint32_t i = 0; i < 5; ++i) v |= bit(f[13 - i], 12 + i);  // fields 13..9 at bits 12..16
    v |= bit(f[8], 17) | bit(f[7], 18) | bit(f[6], 19) | bit(f[5], 20) | bit(f[4], 21) | bit(f[3], 22);
    v |= bit(f[2], 23) | bit(f[1], 24) | bit(f[0], 25);
    writeField(0x200038, 0x3FFFFFF, v);
    uint32_t w = 0;
    for (uint32_t i = 0; i < 5; ++i) w |= bit(f[31 - i], i);  // fields 31..27 at bits 0..4
    writeReg32(0x20003C, w);
}

void CISPMSProcDrvRidez::MsMBNRCSC1OffsetSet(const int32_t in[3], const int32_t out[3]) {
    for (uint32_t i = 0; in && out && i < 3; ++i)
        writeReg32(0x200040 + 4 * i, s17(in[i])), writeReg32(0x200070 + 4 * i, s17(out[i]));
}

void CISPMSProcDrvRidez::MsProcMsMBNRCSC1CoeffSet(const int16_t coef[9]) {
    for (uint32_t i = 0; coef && i < 9; ++i) writeReg32(0x20004C + 4 * i, static_cast<uint16_t>(coef[i]));
}

void CISPMSProcDrvRidez::MsMBNRconfigTP(const int16_t* values, const uint8_t shift[5], uint32_t* table) {
    for (uint32_t i = 0; values && i < 5; ++i)
        for (uint32_t j = 0; j < 6; ++j) writeReg32(0x200508 + 0x18 * i + 4 * j, values[5 * i + j] & 0x7Fu);
    // Values, shifts and table are independent: a null one is skipped and the others still go out.
    for (uint32_t i = 0; shift && i < 5; ++i) writeReg32(0x200580 + 4 * i, shift[i] & 0xFu);
    table32(kMsMbnrTP, table, 33);
}

// Group k starts 0x14 * k on, five words for five levels, all with the same value.
void CISPMSProcDrvRidez::MsMBNRConfigFC() {
    writeReg32(0x20059C, 0x8000);
    writeReg32(0x2005A0, 0x8000);
    for (uint32_t i = 0; i < 5; ++i)
        for (uint32_t k = 0; k < 7; ++k) writeReg32(0x2005A4 + 0x14 * k + 4 * i, kFcWords[k] & 0x0F3FFFFFu);
}

void CISPMSProcDrvRidez::MsMBNRInvStdScaleSetup() {
    // Each word holds a 3-bit field at bit 16 and a 7-bit one at bit 0, which the mask enforces.
    for (uint32_t l = 0; l < 5; ++l)
        for (uint32_t j = 0; j < 24; ++j) writeReg32(kInvStdFirst[l] + 4 * j, kInvStd[l][j] & 0x7007Fu);
}

// Two registers move in opposite directions: bypassing sets bit 0 of the reducer's control word
// and clears bit 1 at 0x200884, and switching it on does the reverse. Changing one without the
// other breaks that pairing.
void CISPMSProcDrvRidez::MBNRBypass(bool bypass) {
    writeField(0x2006B4, 1, bypass ? 1 : 0);
    writeField(0x200884, 2, bypass ? 0 : 2);
}

void CISPMSProcDrvRidez::SetMsProcMBNRConfig(const sMsProcMBNRConfig& c) {
    // Bit 0 is outside the mask, so the state from MBNRBypass is kept.
    uint32_t v = (c.f[13] & 1u) << 1 | (c.f[12] & 7u) << 2;
    for (uint32_t i = 0; i < 12; ++i) v |= (c.f[11 - i] & 1u) << (5 + i);  // field 11 at bit 5, field 0 at 16
    writeField(0x2006B4, 0x1FFFE, v);
}

void CISPMSProcDrvRidez::MBNRNFCoeffSet(const int8_t c[3]) {
    // Signed values cut to 6 bits, -1 becoming 0x3F. The conversion to uint8_t first keeps the
    // sign extension out of the register word. MBNRConfig reads the first of the three back.
    for (uint32_t i = 0; c && i < 3; ++i) writeReg32(0x2006C0 + 4 * i, static_cast<uint8_t>(c[i]) & 0x3Fu);
}

void CISPMSProcDrvRidez::MBNRconfigTP(const int16_t values[6], uint8_t shift, uint32_t* table) {
    for (uint32_t j = 0; values && j < 6; ++j) writeReg32(0x200744 + 4 * j, values[j] & 0x7Fu);
    writeReg32(0x20075C, shift & 0xFu);
    table32(kMbnrTP, table, 33);
}

void CISPMSProcDrvRidez::MBNRCSCOffsetSet(uint32_t n, const int32_t in[3], const int32_t out[3]) {
    if (n < 1 || n > 2 || !in || !out) return;
    // Within a set the output offsets follow 0x30 after the input ones, with the nine coefficients
    // in between.
    const uint32_t first = n == 1 ? 0x2007E8 : 0x200824, outFirst = n == 1 ? 0x200818 : 0x200854;
    for (uint32_t i = 0; i < 3; ++i) writeReg32(first + 4 * i, s17(in[i])), writeReg32(outFirst + 4 * i, s17(out[i]));
}

void CISPMSProcDrvRidez::MBNRCSCCoeffSet(uint32_t n, const int16_t coef[9]) {
    if (n < 1 || n > 2 || !coef) return;
    const uint32_t first = n == 1 ? 0x2007F4 : 0x200830;
    for (uint32_t i = 0; i < 9; ++i) writeReg32(first + 4 * i, static_cast<uint16_t>(coef[i]));
}

void CISPMSProcDrvRidez::MBNRconfigY(uint32_t n, int32_t a, int32_t b, uint16_t c) {
    if (n < 1 || n > 2) return;
    const uint32_t first = n == 1 ? 0x200860 : 0x20086C;
    // The register order is a, c, b: the coefficient lies between the two offsets.
    writeReg32(first, s17(a)), writeReg32(first + 8, s17(b)), writeReg32(first + 4, c);
}

void CISPMSProcDrvRidez::SBSSetup() {
    writeReg32(0x200888, 0x2AB1000);
    writeField(0x20088C, 0xFFFF, 0x155);
    writeReg32(0x200890, 1), writeReg32(0x200894, 6), writeReg32(0x200898, 26), writeReg32(0x20089C, 32);
    writeField(0x2008A0, 0x3F, 0);
    // A writable copy, since table32 takes a non-const pointer; the length follows the table's own
    // size.
    uint32_t t[std::size(kSbsTable)];
    memcpy(t, kSbsTable, sizeof t);
    table32(kSbs, t, static_cast<uint32_t>(std::size(kSbsTable)));
}
