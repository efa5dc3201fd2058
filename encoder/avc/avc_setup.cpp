// The H.264 set-up's derived values, lists and tables (see avc_setup.h).
#include "encoder/avc/avc_setup.h"

#include <string.h>

#include <initializer_list>

#include "encoder/bitstream/h264_headers.h"
#include "encoder/codec/common_calc.h"
#include "encoder/flow/orvo_commands.h"
#include "framework/log/logger.h"

namespace {
// Payload offsets.
namespace vp {
// Turns the initialisation payload, the SPS and the PPS into an sAvcSetup holding sizes, switches,
// buffer addresses and ready-made register values. AvcSetup drives it: it reads the plain fields,
// refuses flat-area and static-area requests whose conditions are not met, then calls the smaller
// functions to fill the derived groups. Those functions read fields of the same structure, such as
// Wmb, chromaFormat and fixedPRps, so the plain fields must be set first. AvcTableDefaults is
// separate and belongs before AvcSetup, which edits single bits of the mode tables in place.
inline constexpr uint32_t kWidth = 0, kHeight = 4, kSelStats = 8, kMaxMvs = 16, kAdaptiveB = 29, kRefBuf = 36,
                          kPipeBuf = 572, kXcodeBuf = 624, kAvcAux = 10972, kAuxBuf = 10980, kEntropySizes = 11056,
                          kSearchRange = 11136, kDisableSkip = 11138, kDisableIntra = 11139, kIpcm = 11140,
                          kLowResSync = 11145, kTransform8x8 = 11148, kSkipMode = 11152, kSkipModeB = 11154,
                          kQcoeffCancel = 11156, kMdParamOption = 11216, kPpsIds = 11296, kNumPps = 11332,
                          kLookahead = 11340, kBitRate = 11376, kIdrPeriod = 11380, kNonDroppableRate = 11396,
                          kExpectedRate = 11400, kRcFlag = 11404, kQpMod = 11408, kQpModOptionD = 11414,
                          kFixedPRps = 11415, kQpModRefresh = 11416, kFlatArea = 11419, kPerceptual = 11421,
                          kLowerQp4Mb = 11422, kStaticAreas = 11424, kMdIntraOffset = 11468, kUsageMode = 11472,
                          kFwOverride = 12, kPixPck = 11144, kSecondEngine = 11146, kEngineOption = 11147,
                          kLowResOptionA = 11293, kLowResOptionB = 11294, kLowResOptionE = 11356, kMeFullPel = 11448,
                          kMeSubPel = 11452, kMeLowRes = 11456, kMdInter = 11460, kMdIntra = 11464, kMaxSubMbRect = 20,
                          kLambdaMod = 11410, kSkipThreshold = 11142, kAvcModeFlag = 11141, kQpModOptionA = 11411,
                          kUseCavlcBits = 11417, kQpModParams = 11488;
}  // namespace vp

uint32_t get(const uint8_t* b, uint32_t at) { return orvoGet32(b, at); }
// Rounds up to a multiple of 32: 33 becomes 64, and 32 stays.
uint32_t round32(uint32_t x) { return (x + 31) & ~31u; }

// Entry n is the raster position of the nth coefficient in scan order: entry 2 is 4, the first
// column of the second row in a 4x4 block.
constexpr uint8_t kZigzag4[16] = {0, 1, 4, 8, 5, 2, 3, 6, 9, 12, 13, 10, 7, 11, 14, 15};
constexpr uint8_t kZigzag8[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                  12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                  35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                  58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
// Bit w of a mask becomes bit 0 of word w in a mode table row; p goes to mdKind[1] and b to
// mdKind[2].
struct MvMask {
    uint32_t p, b;
};
// Indexed by table row, 0 to 16. In row 1, 0x7 switches on words 0 to 2, and 0x207 switches on
// word 9 as well.
constexpr MvMask kMvMasks[17] = {{0x1, 0x1},
                                 {0x7, 0x207},
                                 {0xC0001F, 0xC10E1F},
                                 {0xC0001F, 0xC10E1F},
                                 {0x1C0003F, 0x1C71E3F},
                                 {0x1C0003F, 0x1C71E3F},
                                 {0x1C0003F, 0x1C71E3F},
                                 {0x1C0003F, 0x1C71E3F},
                                 {0x1C000FF, 0x1FF7EFF},
                                 {0x1C000FF, 0x1FF7EFF},
                                 {0x1C000FF, 0x1FF7EFF},
                                 {0x1C000FF, 0x1FF7EFF},
                                 {0x1C000FF, 0x1FF7EFF},
                                 {0x1C000FF, 0x1FF7EFF},
                                 {0x1C000FF, 0x1FF7EFF},
                                 {0x1C000FF, 0x1FF7EFF},
                                 {0x1C001FF, 0x1FFFFFF}};

void clearBit0(uint32_t& w) { w &= ~1u; }
void setBit0(uint32_t& w, bool v) { w = (w & ~1u) | uint32_t{v}; }

// Packs a weight in bits 0 to 7 with its reciprocal, 65536 / m, in bits 16 to 29. A weight of 16
// has the reciprocal 4096 and gives 0x10000010. Zero is tested first to avoid dividing by it, and
// gives 0.
uint32_t scaled(uint32_t m) { return (m | (m ? 65536 / m : 0) << 16) & 0x3FFF00FF; }

void buffers(const uint8_t* p, bool overlap, sAvcSetup& s) {
    for (uint32_t i = 0; i < 5; ++i) {
        // Five output addresses are followed directly by their five sizes, hence the 20 bytes
        // between the two reads.
        s.outputs[i] = get(p, vp::kPipeBuf + 4 * i);
        s.outputSizes[i] = get(p, vp::kPipeBuf + 20 + 4 * i);
        s.xcode[i] = get(p, vp::kXcodeBuf + 4 * i);
    }
    // Each pass's set starts 136 bytes after the one before, and the first word of every 8-byte
    // entry is taken. CheckReferences later compares a picture's references with these addresses.
    for (uint32_t pass = 0; pass < 2; ++pass)
        for (uint32_t i = 0; i < 16; ++i) s.recLuma[pass][i] = get(p, vp::kRefBuf + 136 * pass + 8 * i);
    for (uint32_t k = 0; k < 4; ++k)
        for (uint32_t c = 0; c < 2; ++c) {
            // With overlap each pair takes two neighbouring entries, without it the even entry
            // twice: for k = 1 that is entries 2 and 3, or 2 and 2. The address index adds 3
            // because three other buffers, read below, head the same array.
            const uint32_t n = overlap ? 2 * k + c : 2 * k;
            s.entropy[k][c] = get(p, vp::kAuxBuf + 4 * (3 + n));
            s.entropySize[k][c] = get(p, vp::kEntropySizes + 4 * n);
        }
    s.nbrInfo = get(p, vp::kAuxBuf);
    s.nbrPixels = get(p, vp::kAuxBuf + 4);
    s.rowData = get(p, vp::kAuxBuf + 8);
    // Both addresses stay 0 unless the payload switches this option on.
    for (uint32_t k = 0; k < 2; ++k) s.avcAux[k] = p[vp::kQpModOptionD] ? get(p, vp::kAvcAux + 4 * k) : 0;
}

void images(const uint8_t* sps, const uint8_t* pps, sAvcSetup& s) {
    using namespace h264_sps;
    const uint32_t cf = s.chromaFormat, profile = get(sps, kProfile);
    // Width in bits 0 to 8 and height in bits 16 to 24, both in macroblocks: 120 by 68 gives
    // 0x00440078.
    const uint32_t w1 = (s.Wmb & 0x1FF) | (s.Hmb & 0x1FF) << 16;
    // Chroma format in the low bits, with 0x41 for monochrome, then the bypass flag in bit 2,
    // direct 8x8 in bit 3 and the profile class from bit 4. A profile 100 stream in 4:2:0 with
    // direct 8x8 and no bypass gives 1 + 8 + 32 = 0x29.
    const uint32_t w4 = (cf ? cf & 3 : 0x41) | uint32_t{sps[kQpPrimeBypass] != 0} << 2 |
                        (get(sps, kDirect8x8) & 1) << 3 |
                        (profile == 66   ? 0u
                         : profile == 77 ? 16u
                                         : 32u);
    using namespace h264_pps;
    // The chroma QP offsets are signed, and the 5-bit mask keeps their two's complement form: -2
    // is stored as 0x1E.
    const uint32_t w5 = (get(pps, kChromaQpOffset) & 0x1F) | (get(pps, kSecondChromaQpOffset) & 0x1F) << 8 |
                        uint32_t{pps[kConstrainedIntra] != 0} << 16 | uint32_t{pps[kTransform8x8] != 0} << 17 |
                        uint32_t{pps[kWeightedPred] != 0} << 18 | (get(pps, kWeightedBipred) & 1) << 20;
    // Both image records start with the same three words; the other words are not touched here.
    for (uint32_t c = 0; c < 2; ++c) {
        s.image[c][1] = w1;
        s.image[c][4] = w4;
        s.image[c][5] = w5;
    }
}

void tables(const uint8_t* p, sAvcSetup& s) {
    // Writes bit 0 of the first 17 rows from the masks, whatever it was before; row 17 is left
    // alone.
    if (s.mvLimit)
        for (uint32_t r = 0; r <= 16; ++r)
            for (uint32_t w = 0; w < 25; ++w) {
                setBit0(s.mdKind[1][r][w], (kMvMasks[r].p >> w) & 1);
                setBit0(s.mdKind[2][r][w], (kMvMasks[r].b >> w) & 1);
            }
    // Runs after the masks so that its clears win. Words 9 to 21 of mdKind[1] end up off in all
    // rows, and the two disable switches take out words 1 and 0 even where a mask had set them.
    for (uint32_t r = 0; r < 18; ++r) {
        for (uint32_t w = 1; w <= 24; ++w) clearBit0(s.mdKind[0][r][w]);
        for (uint32_t w = 9; w <= 21; ++w) clearBit0(s.mdKind[1][r][w]);
        for (uint32_t k = 1; k <= 2; ++k) {
            if (p[vp::kDisableSkip]) clearBit0(s.mdKind[k][r][1]);
            if (p[vp::kDisableIntra]) clearBit0(s.mdKind[k][r][0]);
        }
    }
    const uint32_t offset = get(p, vp::kMdIntraOffset);
    for (uint32_t q = 0; q <= 51; ++q) {
        // The offset's low 12 bits go to bits 4 to 15 and the rest of the word is kept: 0x23 is
        // stored as 0x230. The second word keeps only its low four bits and gets bit 24 set.
        s.mdQpPair[q][0] = (s.mdQpPair[q][0] & ~0xFFF0u) | (offset & 0xFFF) << 4;
        s.mdQpPair[q][1] = (s.mdQpPair[q][1] & 0xF) | 0x1000000;
    }
    // 0 switches off entry 1 in both tables, 1 switches off entries 0 and 2 instead, and other
    // values leave all of them as they were.
    const uint32_t t8 = get(p, vp::kTransform8x8);
    if (t8 == 0) {
        clearBit0(s.quantKind[0][1]);
        clearBit0(s.quantKind[1][1]);
    } else if (t8 == 1) {
        for (uint32_t k : {0u, 2u}) {
            clearBit0(s.quantKind[0][k]);
            clearBit0(s.quantKind[1][k]);
        }
    }
    // Affects quantKind[0] alone; quantKind[1] keeps what the transform choice above left.
    if (p[vp::kIpcm]) {
        CLogger::Print("Disabling Intra Modes!!!!!!!!!!!!!\n");
        for (uint32_t k = 0; k < 3; ++k) clearBit0(s.quantKind[0][k]);
    }
}
}  // namespace

// Overwrites the four tables completely, so calling it after AvcSetup would lose the bits set
// there.
void AvcTableDefaults(sAvcSetup& s) {
    for (auto& kind : s.mdKind)
        for (auto& row : kind)
            for (uint32_t& w : row) w = kAvcUnchanged;
    for (auto& pair : s.mdQpPair) pair[0] = pair[1] = kAvcUnchanged;
    for (auto& t : s.quantKind)
        for (uint32_t& w : t) w = kAvcUnchanged;
    for (auto& t : s.quantQp)
        for (uint32_t& w : t) w = kAvcUnchanged;
}

// Chooses thresholds by the bits spent per sample. For 120 by 68 macroblocks in 4:2:0 at 30
// pictures a second, 8 Mbit/s gives about 0.085 and the first row, 12 Mbit/s about 0.128 and the
// middle one, 20 Mbit/s about 0.213 and the last.
sAvcFlatArea AvcFlatArea(bool enabled, uint32_t cf, uint32_t bitRate, uint32_t Wmb, uint32_t Hmb, uint32_t rate) {
    if (!enabled) return {0, 0, 0, 51.0};
    // Samples per luma sample: chroma adds a half in 4:2:0, one in 4:2:2 and two in 4:4:4.
    const double f = cf == 0 ? 1.0 : cf == 1 ? 1.5 : cf == 2 ? 2.0 : 3.0;
    const double den = f * 16.0 * Wmb * 16.0 * Hmb * rate;
    // No picture rate or size gives no bits per pixel to go by: off.
    const double bpp = den > 0 ? bitRate / den : 0;
    if (bpp < 0.11) return {0, 16, 19, 6.0};
    // Rises in a straight line from 10.8 at 0.11 to 14 at 0.15; 12 Mbit/s in the example above
    // gives about 12.2.
    if (bpp < 0.15) return {1, 14, 17, (bpp - 0.11) / 0.04 * 3.2 + 10.8};
    return {1, 13, 16, 16.0};
}

sAvcCrop AvcPicCrop(const uint8_t* sps, uint32_t Wmb, uint32_t Hmb) {
    using namespace h264_sps;
    sAvcCrop c{Wmb, Hmb, 0, 0};
    const uint32_t cf = get(sps, kChromaFormat);
    // Without cropping, in monochrome or with separate colour planes, the map covers the full
    // coded size and the crop stays disabled.
    if (!sps[kCropping] || cf < 1 || cf > 3 || get(sps, kSeparateColourPlane) == 1) return c;
    // SPS crop values count chroma units, so they are scaled to luma samples here. For 1080 lines
    // in 68 rows of 4:2:0, a bottom crop of 4 means 8 lines.
    const uint32_t ux = cf == 3 ? 1 : 2, uy = cf == 1 ? 2 : 1;
    const uint32_t R = ux * get(sps, kCropRight), B = uy * get(sps, kCropBottom);
    // Rounds the visible size up to whole macroblocks; a crop as wide as the picture or wider
    // gives 0 instead of wrapping around. In the 1080-line example the height stays (1088 - 8 +
    // 15) >> 4 = 68.
    c.mapWidthMbs = 16 * Wmb > R ? (16 * Wmb - R + 15) >> 4 : 0;
    c.mapHeightMbs = 16 * Hmb > B ? (16 * Hmb - B + 15) >> 4 : 0;
    // Bit 0 marks a last column and bit 1 a last row that is only partly visible; 8 cropped lines
    // set bit 1.
    c.edges = static_cast<uint8_t>((R % 16 ? 1 : 0) | (B % 16 ? 2 : 0));
    c.enabled = 1;
    return c;
}

bool AvcStaticAreasRefused(uint32_t Wmb, uint32_t Hmb, bool lowerQp4Mb) {
    // The map has a cell per macroblock, or per 2x2 group with lowerQp4Mb, and its rows are padded
    // to 32 cells. A 240 by 135 picture needs 256 cells a row and is refused, but grouped it needs
    // 128 by 68 and passes.
    const uint32_t w = round32(lowerQp4Mb ? (Wmb + 1) >> 1 : Wmb), h = lowerQp4Mb ? (Hmb + 1) >> 1 : Hmb;
    return w > 128 || h * w > 11520;
}

sAvcCadence AvcCadence(uint32_t expected, uint32_t nonDroppable) {
    sAvcCadence c{};
    // With no droppable pictures the cadence stays off and all fields are zero; this also covers
    // an expected rate of 0.
    if (nonDroppable >= expected) return c;
    c.on = 1;
    // The division truncates. Rates 60 and 30 give period 2, first 0 and 2 samples; 30 and 10 give
    // period 3, first 1 and 3 samples. A non-droppable rate of 0 gives period 0 instead of a
    // division by zero.
    c.period = nonDroppable ? expected / nonDroppable : 0;
    c.first = c.period == 2 || c.period == 4 ? 0 : 1;
    c.samples = c.period == 2 ? 2 : 3;
    return c;
}

void AvcCoeffCancelRegs(sAvcSetup& s, uint32_t qcoeff, uint32_t skipMode, uint32_t skipModeB) {
    // Chooses the source of the two flags. In the plain case they are the inverted bits 0 and 1 of
    // skipMode, so skipMode 1 gives 0 and 1; otherwise they are bits 0 and 1 of skipModeB as they
    // stand. 0xFFFF in skipModeB falls back to the plain case.
    const bool plain = s.fixedPRps || skipModeB == 0xFFFF;
    const uint32_t aL = plain ? (skipMode & 1) == 0 : skipModeB & 1;
    const uint32_t aC = plain ? ((skipMode >> 1) & 1) == 0 : (skipModeB >> 1) & 1;
    const uint32_t q = qcoeff ? 1 : 0, e4 = 0x40000 | q, e5 = 0x50000 | q;
    const sAvcRegPair fixed[14] = {{0x124A240, 0x40000},      {0x128A334, e4},           {0x128A338, e4},
                                   {0x128A33C, 0x40000 | aL}, {0x12AA5C0, e4},           {0x12AA5C4, e4},
                                   {0x12AA5C8, 0x40000 | aC}, {0x124A244, 0x50000},      {0x128A340, e5},
                                   {0x128A344, e5},           {0x128A348, 0x50000 | aL}, {0x12AA5CC, e5},
                                   {0x12AA5D0, e5},           {0x12AA5D4, 0x50000 | aC}};
    memcpy(s.coeffFixed, fixed, sizeof fixed);
    // The ten entries not listed are zero.
    static constexpr uint32_t c4[16] = {3, 2, 2, 1, 1, 1};
    for (uint32_t n = 0; n < 16; ++n) {
        // Each coefficient fills three consecutive pairs, one per register bank, with the same
        // value; the 8x8 loop below has the same layout.
        s.coeff4[3 * n] = {0x124A248 + 4 * n, c4[n]};
        s.coeff4[3 * n + 1] = {0x128A34C + 4 * n, c4[n]};
        s.coeff4[3 * n + 2] = {0x12AA5D8 + 4 * n, c4[n]};
    }
    for (uint32_t n = 0; n < 64; ++n) {
        // fixedPRps stretches the steps to 6, 15 and 28 coefficients instead of 4, 12 and 24:
        // coefficient 5 gets 3 with it and 2 without.
        const uint32_t v = s.fixedPRps ? (n < 6    ? 3
                                          : n < 15 ? 2
                                          : n < 28 ? 1
                                                   : 0)
                                       : (n < 4    ? 3
                                          : n < 12 ? 2
                                          : n < 24 ? 1
                                                   : 0);
        s.coeff8[3 * n] = {0x124A288 + 4 * n, v};
        s.coeff8[3 * n + 1] = {0x128A38C + 4 * n, v};
        s.coeff8[3 * n + 2] = {0x12AA618 + 4 * n, v};
    }
}

void AvcRoundingOffsetRegs(sAvcSetup& s, uint32_t set) {
    static constexpr uint32_t kRegs[14] = {0x124A234, 0x124A238, 0x128A320, 0x128A324, 0x128A328, 0x128A32C, 0x128A330,
                                           0x12AA5A4, 0x12AA5A8, 0x12AA5AC, 0x12AA5B0, 0x12AA5B4, 0x12AA5B8, 0x12AA5BC};
    // Addresses are filled for both lists before the early return below, which sets values for
    // roundI only.
    for (uint32_t i = 0; i < 14; ++i) s.roundI[i].addr = s.roundPB[i].addr = kRegs[i];
    if (set == 7) {
        for (sAvcRegPair& r : s.roundI) r.value = 0x03550400;
        return;
    }
    // Sets other than 1, 2, 3 and 7 keep these defaults.
    uint32_t d = 682, c = 342, b = 682, a = 342;
    if (set == 1) d = c = b = a = 1024;
    else if (set == 2) b = 853;
    else if (set == 3) b = 853, a = 819;
    // The first twelve registers repeat one value in both halves, the last two pair a different
    // low half with it. By default roundI starts with 0x02AA02AA; with set 3 the last two of
    // roundPB are 0x01560333, 819 below 342.
    for (uint32_t i = 0; i < 14; ++i) {
        s.roundI[i].value = i < 12 ? (d | d << 16) : (b | d << 16);
        s.roundPB[i].value = i < 12 ? (c | c << 16) : (a | c << 16);
    }
}

// Each 8x8 chroma register takes one list's weights and that same list's
// reciprocals.
void AvcScalingListRegs(sAvcSetup& s, const uint8_t* sps) {
    // Weights are 16-bit, so a 4x4 list takes 32 bytes and an 8x8 list 128.
    auto l4 = [&](uint32_t list, uint32_t n) { return scaled(orvoGet16(sps, h264_sps::kList4x4 + 32 * list + 2 * n)); };
    auto l8 = [&](uint32_t list, uint32_t n) {
        return scaled(orvoGet16(sps, h264_sps::kList8x8 + 128 * list + 2 * n));
    };
    static constexpr uint32_t k4Regs[7] = {0x124A088, 0x128A0A0, 0x128A0E0, 0x12AA0A4, 0x12AA0E4, 0x12AA124, 0x12AA164};
    // Entry j names the list that feeds register block j; list 0 feeds two blocks, the others one
    // each.
    static constexpr uint32_t k4Lists[7] = {0, 0, 3, 1, 2, 4, 5};
    static constexpr uint32_t k8Regs[7] = {0x124A0C8, 0x128A120, 0x128A220, 0x12AA1A4, 0x12AA2A4, 0x12AA3A4, 0x12AA4A4};
    static constexpr uint32_t k8Lists[7] = {0, 0, 3, 1, 2, 4, 5};
    // The lists are stored in scan order but the registers in raster order, so the zigzag table
    // places each weight. For n = 2 the raster position is 4, and the first block's register is
    // 0x124A088 + 16 = 0x124A098.
    for (uint32_t n = 0; n < 16; ++n)
        for (uint32_t j = 0; j < 7; ++j) s.scale4[7 * n + j] = {k4Regs[j] + 4 * kZigzag4[n], l4(k4Lists[j], n)};
    for (uint32_t n = 0; n < 64; ++n)
        for (uint32_t j = 0; j < 7; ++j) s.scale8[7 * n + j] = {k8Regs[j] + 4 * kZigzag8[n], l8(k8Lists[j], n)};
}

// Returns NOTIFY_STATUS_OK or NOTIFY_STATUS_INIT_REFUSED. A refusal comes after the plain fields
// are written but before the buffers, crop and register lists, so the structure is then only
// partly filled.
uint32_t AvcSetup(const uint8_t* p, const uint8_t* sps, const uint8_t* pps, bool overlap, sAvcSetup& s) {
    using namespace h264_sps;
    s.lookAheadPassRcIndex = get(p, vp::kLookahead) ? 1 : 0;
    s.Wmb = get(sps, kWidthMbs) + 1;
    s.Hmb = get(sps, kHeightMapUnits) + 1;
    const uint32_t width = get(p, vp::kWidth), height = get(p, vp::kHeight);
    // The picture size is held within the coded size: 1080 lines in 68 rows stay 1080, and 1100
    // would become 1088.
    s.width = width < 16 * s.Wmb ? width : 16 * s.Wmb;
    s.height = height < 16 * s.Hmb ? height : 16 * s.Hmb;
    s.wide = s.Wmb > 11;
    // The SPS stores the logarithm less 4, so 0 means 16 frame numbers. The mask keeps the shift
    // below 32, where it is defined.
    s.maxFrameNum = 1u << ((get(sps, kLog2MaxFrameNum) + 4) & 31);
    s.chromaFormat = get(sps, kChromaFormat);
    const bool deep = get(sps, kBitDepthLuma) != 0;
    s.bitDepth = deep ? 10 : 8;
    // An even code for the chroma format, plus one for a deep source: 10-bit 4:2:0 gives 21.
    s.sourceFormatCode = (s.chromaFormat == 2 ? 18 : s.chromaFormat == 3 ? 22 : 20) + (deep ? 1 : 0);
    s.idrPeriod = get(p, vp::kIdrPeriod);
    s.largeIntraOnly = s.idrPeriod == 1 && (get(p, vp::kWidth) > 4096 || get(p, vp::kHeight) > 4096);
    // A count of 0 leaves mvLimit as the caller had it. Otherwise 1 to 16 turns the limit on and
    // 17 or more turns it off; tables() reads the result.
    if (get(p, vp::kMaxMvs)) s.mvLimit = get(p, vp::kMaxMvs) < 17;
    const uint32_t sel = get(p, vp::kSelStats);
    // Gives the bit of the selection word behind each switch: selStats[0] comes from bit 27,
    // selStats[2] from bit 0.
    const uint32_t bits[7] = {27, 1, 0, 2, 3, 4, 5};
    for (uint32_t i = 0; i < 7; ++i) s.selStats[i] = (sel >> bits[i]) & 1;
    if (p[vp::kAdaptiveB]) s.selStats[2] = 1;
    // These two exclude each other, and entry 5 wins when both are asked for.
    if (s.selStats[5] && s.selStats[6]) s.selStats[6] = 0;
    s.lowResSync = p[vp::kLowResSync];
    s.usageMode1 = get(p, vp::kUsageMode) == 1;
    s.fixedPRps = p[vp::kFixedPRps];
    s.lowerQp4Mb = p[vp::kLowerQp4Mb];
    s.searchRange = orvoGet16(p, vp::kSearchRange);
    s.mdParamOption = get(p, vp::kMdParamOption) & 0xFFFF;
    s.numPps = get(p, vp::kNumPps);
    s.rcFlag = get(p, vp::kRcFlag);
    s.mode8x8 = get(p, vp::kTransform8x8);
    s.pixPck = p[vp::kPixPck];
    s.fwOverride = p[vp::kFwOverride];
    s.engineOption = p[vp::kEngineOption];
    s.secondEngine = p[vp::kSecondEngine];
    s.lowResOptionA = p[vp::kLowResOptionA];
    s.lowResOptionB = p[vp::kLowResOptionB];
    s.lowResOptionE = orvoGet16(p, vp::kLowResOptionE);
    s.qpModOptionD = p[vp::kQpModOptionD];
    s.disableSkip = p[vp::kDisableSkip];
    s.meFullPel = get(p, vp::kMeFullPel);
    s.meSubPel = get(p, vp::kMeSubPel);
    s.meLowRes = get(p, vp::kMeLowRes);
    s.mdInter = get(p, vp::kMdInter);
    s.mdIntra = get(p, vp::kMdIntra);
    s.mdIntraOffset = get(p, vp::kMdIntraOffset);
    s.maxSubMbRectSize = get(p, vp::kMaxSubMbRect);
    s.lambdaMod = p[vp::kLambdaMod];
    s.skipThreshold = p[vp::kSkipThreshold];
    s.disableIntra = p[vp::kDisableIntra];
    s.avcModeFlag = p[vp::kAvcModeFlag];
    s.qpMod = p[vp::kQpMod];
    s.qpModOptionA = p[vp::kQpModOptionA];
    s.qpModRefresh = p[vp::kQpModRefresh];
    s.useCavlcBits = p[vp::kUseCavlcBits];
    s.contextSwitch = p[14];
    s.disableBinCheck = p[15];
    memcpy(s.qpModParams, p + vp::kQpModParams, sizeof s.qpModParams);
    for (uint32_t i = 0; i < 9; ++i) s.ppsIds[i] = get(p, vp::kPpsIds + 4 * i);
    const bool qpMod = p[vp::kQpMod] != 0;
    if (p[vp::kFlatArea] && !(get(p, vp::kRcFlag) == 1 && qpMod && !p[vp::kQpModRefresh])) {
        CLogger::Print(
            "ORVO ERROR: flat areas need rate control mode 1 and bEnableQPMod without bEnableQPModRefresh\n");
        return NOTIFY_STATUS_INIT_REFUSED;
    }
    s.staticAreas = get(p, vp::kStaticAreas);
    if (s.staticAreas) {
        if (!qpMod || AvcStaticAreasRefused(s.Wmb, s.Hmb, s.lowerQp4Mb)) {
            CLogger::Print(
                "ORVO ERROR: static areas need bEnableQPMod and a map of at most 128 cells a row and 11520 "
                "in all\n");
            return NOTIFY_STATUS_INIT_REFUSED;
        }
        // In mode 3 each picture brings its own static-area mode, so no cadence is worked out
        // here.
        if (s.staticAreas != 3) s.cadence = AvcCadence(get(p, vp::kExpectedRate), get(p, vp::kNonDroppableRate));
    }
    // One bit per map cell, rounded up to 32-bit words: 120 cells need 4 words, and the 60 left by
    // grouping need 2.
    s.mapWordsPerRow = ((s.lowerQp4Mb ? (s.Wmb + 1) >> 1 : s.Wmb) + 31) >> 5;
    buffers(p, overlap, s);
    s.flat = AvcFlatArea(p[vp::kFlatArea] != 0, s.chromaFormat, get(p, vp::kBitRate), s.Wmb, s.Hmb,
                         get(p, vp::kExpectedRate));
    s.flatSaved = s.flat;
    s.flatSaved.enabled = p[vp::kFlatArea] != 0;
    s.extremeLuma = s.extremeLumaSaved = p[vp::kFlatArea] && p[vp::kPerceptual];
    s.nbrInfoSize = s.Wmb * 64;
    // 1024 bytes for each macroblock column, but at least 16384, which is reached at 16 columns.
    s.nbrPixelSize = s.Wmb * 1024 > 16384 ? s.Wmb * 1024 : 16384;
    s.chromaStride = OrvoMbChromaStride(s.chromaFormat, get(sps, kSeparateColourPlane));
    s.crop = AvcPicCrop(sps, s.Wmb, s.Hmb);
    images(sps, pps, s);
    const uint32_t skip = orvoGet16(p, vp::kSkipMode);
    s.lumaSkip = skip & 1;
    s.chromaSkip = (skip >> 1) & 1;
    // Depends on fixedPRps having been read above, as both the flags and the 8x8 steps follow it.
    AvcCoeffCancelRegs(s, orvoGet16(p, vp::kQcoeffCancel), skip, orvoGet16(p, vp::kSkipModeB));
    AvcRoundingOffsetRegs(s, s.mdParamOption);
    AvcScalingListRegs(s, sps);
    tables(p, s);
    return NOTIFY_STATUS_OK;
}
