// The HEVC stages' parameter pages for a picture: the mode decision's
// lambdas, masks, cost offsets, quantisation weights and tuning words,
// the motion search's lambdas and configuration and both searches' mode
// words; the reconstruction's rounding, weights and scaling; the loop
// filter's deblocking and SAO words. Only the QP-, lambda- and
// cost-dependent words are written again on the P fast path.
#include <initializer_list>

#include "encoder/bitstream/hevc_headers.h"
#include "encoder/codec/codec_controllers.h"
#include "encoder/flow/orvo_commands.h"
#include "encoder/hardware/encoder_window.h"

using orvo::Write32;
using namespace hevc_encode_cmd;

namespace {
// Register addresses below are one of these bases plus a byte offset, except the few mode words
// written to absolute addresses in SetMeFwParams.
constexpr uint32_t MD = 0x1330000, ME = 0x1190000, LR = 0x1150000, RCR = 0x1370000, BEF = 0x1390000, LFC = 0x13B0000;
// These are the numbers of the slice record's type field. HEVC's own slice_type syntax numbers B
// as 0 and P as 1, so the two must not be mixed.
constexpr uint32_t kSliceI = 2, kSliceB = 1;

// Indexed by lambda row, then by QP 0 to 63. Values are flat up to QP 12, then double about every
// three QP steps (row 0 gives 36 at QP 18 and 72 at QP 21) and stop at 1048575, the largest 20-bit
// number.
constexpr uint32_t kMdLambdaSse[3][64] = {
    {9,     9,      9,      9,      9,      9,      9,      9,      9,      9,      9,      9,      9,
     11,    14,     18,     22,     28,     36,     45,     57,     72,     91,     115,    145,    183,
     231,   291,    367,    463,    583,    735,    926,    1167,   1470,   1853,   2334,   2941,   3706,
     4669,  5883,   7412,   9338,   11766,  14824,  18677,  23532,  29649,  37355,  47065,  59298,  74711,
     94130, 118596, 149422, 188260, 237192, 298844, 376520, 474385, 597688, 753040, 948771, 1048575},
    {10,     10,     10,     10,     10,     10,     10,     10,     10,     10,     10,      10,     10,
     13,     16,     21,     26,     33,     42,     53,     67,     84,     106,    134,     168,    212,
     268,    337,    425,    536,    675,    851,    1072,   1351,   1703,   2145,   2703,    3406,   4291,
     5406,   6812,   8582,   10813,  13624,  17165,  21626,  27248,  34330,  43253,  54496,   68661,  86507,
     108992, 137322, 173015, 217985, 274644, 346030, 435970, 549288, 692060, 871941, 1048575, 1048575},
    {11,     11,     11,     11,     11,     11,     11,     11,     11,     11,     11,      11,     11,
     14,     18,     23,     29,     37,     46,     58,     74,     93,     117,    148,     186,    235,
     296,    373,    470,    593,    747,    941,    1186,   1495,   1883,   2373,   2990,    3767,   4746,
     5980,   7534,   9492,   11960,  15069,  18985,  23920,  30138,  37971,  47841,  60276,   75943,  95682,
     120552, 151886, 191365, 241104, 303773, 382730, 482209, 607546, 765460, 964419, 1048575, 1048575}};
// Same indexing as the SSE table, but doubling every six QP steps, because each entry is about
// four times the square root of its SSE partner: row 0 at QP 18 has 36 there and 24 here. The
// relation ends where the SSE values hit their ceiling, so change the two tables together.
constexpr uint32_t kMdLambdaSad[3][64] = {
    {12,  12,  12,  12,   12,   12,   12,   12,   12,   12,   12,   12,   12,   13,   15,   17,
     19,  21,  24,  27,   30,   34,   38,   43,   48,   54,   60,   68,   76,   86,   96,   108,
     121, 136, 153, 172,  193,  216,  243,  273,  306,  344,  386,  433,  487,  546,  613,  688,
     773, 867, 974, 1093, 1227, 1377, 1546, 1735, 1948, 2186, 2454, 2755, 3092, 3471, 3896, 4373},
    {12,  12,  12,   12,   12,   12,   12,   12,   12,   12,   12,   12,   12,   14,   16,   18,
     20,  23,  25,   29,   32,   36,   41,   46,   51,   58,   65,   73,   82,   92,   103,  116,
     131, 147, 165,  185,  207,  233,  262,  294,  330,  370,  415,  466,  524,  588,  660,  741,
     831, 933, 1048, 1176, 1320, 1482, 1663, 1867, 2096, 2352, 2641, 2964, 3327, 3735, 4192, 4705},
    {13,  13,  13,   13,   13,   13,   13,   13,   13,   13,   13,   13,   13,   15,   17,   19,
     21,  24,  27,   30,   34,   38,   43,   48,   54,   61,   68,   77,   86,   97,   109,  122,
     137, 154, 173,  194,  218,  245,  275,  309,  347,  389,  437,  491,  551,  618,  694,  779,
     874, 982, 1102, 1237, 1388, 1558, 1749, 1964, 2204, 2474, 2777, 3117, 3499, 3928, 4409, 4949}};

// Holds QP 12 to 51 only, so entry 0 belongs to QP 12. Index it through clampQp.
constexpr uint16_t kMeLambdaScale[40] = {1,  1,  1,  1,  2,  2,  2,  2,  3,  3,  3,  4,  4,  4,
                                         5,  6,  6,  7,  8,  9,  10, 11, 13, 14, 16, 18, 20, 23,
                                         25, 29, 32, 36, 40, 45, 51, 57, 64, 72, 81, 91};
constexpr uint16_t kRcrRoundIntra[64] = {16,   16,   16,   16,   16,   16,   16,   16,   16,   16,   16,   16,  16,
                                         16,   16,   16,   16,   16,   32,   32,   32,   32,   32,   48,   48,  48,
                                         64,   64,   80,   80,   96,   112,  128,  144,  160,  176,  192,  224, 240,
                                         272,  304,  352,  384,  432,  480,  544,  608,  688,  768,  864,  976, 1088,
                                         1232, 1376, 1552, 1728, 1952, 2192, 2448, 2752, 3088, 3472, 3904, 4368};
// The same index for P and B slices.
constexpr uint16_t kRcrRoundInter[64] = {16,   16,   16,   16,   16,   16,   16,   16,   16,   16,   16,   16,   16,
                                         16,   16,   16,   16,   16,   32,   32,   32,   32,   48,   48,   48,   64,
                                         64,   80,   80,   96,   96,   112,  128,  144,  160,  192,  208,  240,  256,
                                         288,  336,  368,  416,  464,  528,  592,  656,  736,  832,  928,  1056, 1184,
                                         1328, 1488, 1664, 1872, 2096, 2352, 2640, 2960, 3328, 3728, 4192, 4704};

// Quantisation weights by matrix set: 4x4 intra, 4x4 inter, 8x8 intra,
// 8x8 inter, raster order.
struct Matrices {
    uint8_t intra4[16], inter4[16], intra8[64], inter8[64];
};
// The 8x8 intra defaults of the HEVC standard, laid out in raster order rather than in the scan
// order of the syntax.
constexpr uint8_t kDefaultIntra8[64] = {16, 16, 16, 16, 17, 18, 21, 24, 16, 16, 16, 16, 17, 19, 22, 25,
                                        16, 16, 17, 18, 20, 22, 25, 29, 16, 16, 18, 21, 24, 27, 31, 36,
                                        17, 17, 20, 24, 30, 35, 41, 47, 18, 19, 22, 27, 35, 44, 54, 65,
                                        21, 22, 25, 31, 41, 54, 70, 88, 24, 25, 29, 36, 47, 65, 88, 115};
constexpr uint8_t kDefaultInter8[64] = {16, 16, 16, 16, 17, 18, 20, 24, 16, 16, 16, 17, 18, 20, 24, 25,
                                        16, 16, 17, 18, 20, 24, 25, 28, 16, 17, 18, 20, 24, 25, 28, 33,
                                        17, 18, 20, 24, 25, 28, 33, 41, 18, 20, 24, 25, 28, 33, 41, 54,
                                        20, 24, 25, 28, 33, 41, 54, 71, 24, 25, 28, 33, 41, 54, 71, 91};
// The steepest set: its bottom right corner is held at 255, the most a byte can carry.
constexpr uint8_t kType8Intra8[64] = {16, 16, 16, 18, 21, 26,  36,  50,  16, 16, 17, 18, 21,  28,  38,  53,
                                      16, 17, 19, 21, 27, 34,  45,  64,  18, 18, 21, 27, 35,  45,  61,  86,
                                      21, 21, 27, 35, 48, 65,  89,  125, 26, 28, 34, 45, 65,  93,  135, 198,
                                      36, 38, 45, 61, 89, 135, 207, 255, 50, 53, 64, 86, 125, 198, 255, 255};
// Shared by types 8 and 9. With the type 9 intra sets and the type 8 inter 4x4 set it equals the
// matrices that HevcFillScalingListData turns into explicit lists, so an edit here needs the same
// edit there, or the decoder would scale with other weights than the encoder used.
constexpr uint8_t kType8Inter8[64] = {16, 16, 16, 16, 17, 18, 20, 24, 16, 16, 16, 17, 18, 20, 24, 25,
                                      16, 16, 17, 18, 20, 24, 25, 28, 16, 17, 18, 20, 24, 25, 28, 33,
                                      17, 18, 20, 24, 25, 28, 33, 42, 18, 20, 24, 25, 28, 33, 42, 60,
                                      20, 24, 25, 28, 33, 42, 60, 84, 24, 25, 28, 33, 42, 60, 84, 114};
constexpr uint8_t kType8Intra4[16] = {16, 16, 16, 21, 16, 16, 18, 25, 16, 18, 31, 51, 21, 25, 51, 109};
constexpr uint8_t kType8Inter4[16] = {16, 16, 16, 18, 16, 16, 18, 23, 16, 18, 23, 31, 18, 23, 31, 60};
constexpr uint8_t kType9Intra4[16] = {16, 16, 16, 19, 16, 16, 17, 22, 16, 17, 28, 43, 19, 22, 43, 84};
constexpr uint8_t kType2Intra4[16] = {16, 16, 24, 32, 16, 20, 28, 36, 24, 28, 36, 44, 32, 36, 44, 48};
constexpr uint8_t kType2Inter4[16] = {16, 16, 20, 24, 16, 18, 22, 26, 20, 22, 26, 30, 24, 26, 30, 32};
// Replaces the 4x4 sets in SetRcrScalingFwParams for type 2 only, one row for each of its four
// register blocks; the mode decision uses the two kType2 sets instead.
constexpr uint8_t kRcrType2[4][16] = {{16, 16, 36, 56, 16, 26, 46, 66, 36, 46, 66, 86, 56, 66, 86, 96},
                                      {16, 16, 48, 80, 16, 32, 64, 96, 48, 64, 96, 128, 80, 96, 128, 144},
                                      {16, 16, 32, 48, 16, 24, 40, 56, 32, 40, 56, 72, 48, 56, 72, 80},
                                      {16, 16, 44, 72, 16, 30, 58, 86, 44, 58, 86, 114, 72, 86, 114, 128}};

void copy(uint8_t* to, const uint8_t* from, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) to[i] = from[i];
}
void fill(uint8_t* to, uint8_t v, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) to[i] = v;
}

// The matrices of a scaling-list type; false for the types that write none.
bool matrices(uint32_t type, Matrices& m) {
    // Everything starts flat at 16, the neutral weight, so a case only copies what differs: type 0
    // stays wholly flat and type 1 keeps flat 4x4 sets. An unlisted type also leaves the flat sets
    // in `m` but returns false, and the callers then write no register.
    fill(m.intra4, 16, 16);
    fill(m.inter4, 16, 16);
    fill(m.intra8, 16, 64);
    fill(m.inter8, 16, 64);
    switch (type) {
        case 0: return true;
        case 1:
        case 2:
            copy(m.intra8, kDefaultIntra8, 64);
            copy(m.inter8, kDefaultInter8, 64);
            if (type == 2) {
                copy(m.intra4, kType2Intra4, 16);
                copy(m.inter4, kType2Inter4, 16);
            }
            return true;
        case 8:
        case 9:
            copy(m.intra4, type == 8 ? kType8Intra4 : kType9Intra4, 16);
            copy(m.inter4, kType8Inter4, 16);
            copy(m.inter8, kType8Inter8, 64);
            // Must come before the branch below: type 8 overwrites the whole matrix, while type 9
            // replaces only the lower four rows and relies on the upper four copied here.
            copy(m.intra8, kDefaultIntra8, 64);
            if (type == 8) {
                copy(m.intra8, kType8Intra8, 64);
            } else {
                static constexpr uint8_t kLower[32] = {17, 17,  20, 24, 30, 35, 43, 51, 18,  19, 22,
                                                       27, 35,  48, 62, 75, 21, 22, 25, 31,  43, 62,
                                                       84, 108, 24, 25, 29, 36, 51, 75, 108, 149};
                copy(m.intra8 + 32, kLower, 32);
            }
            return true;
        default: return false;
    }
}

// Packs a weight with its reciprocal: the low half is m, the high half 65536 / m. A weight of 16
// gives 0x10000010 and 255 gives 0x010100FF. Zero skips the division and gives 0. A weight of 1
// would lose its reciprocal, since 65536 does not fit the high half; the tables start at 16.
uint32_t weight(uint32_t m) { return (m ? (65536 / m) << 16 : 0) | m; }
// One 32-bit register per coefficient, so a 4x4 set takes 0x40 bytes and an 8x8 set 0x100. The
// block offsets in both scaling methods follow from this.
void weights(uint32_t at, const uint8_t* m, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) Write32(at + 4 * i, weight(m[i]));
}
// Maps QP to an index of kMeLambdaScale, holding the ends: QP 5 gives 0, QP 30 gives 18 (scale 8)
// and QP 60 gives 39.
uint32_t clampQp(uint32_t qp) { return qp < 12 ? 0 : qp > 51 ? 39 : qp - 12; }
}  // namespace

// A row above 2 falls back to row 0 and the QP is cut to six bits, so no argument can read outside
// the table.
uint32_t HevcMdLambdaSse(uint32_t row, uint32_t qp) { return kMdLambdaSse[row < 3 ? row : 0][qp & 63]; }
uint32_t HevcMdLambdaSad(uint32_t row, uint32_t qp) { return kMdLambdaSad[row < 3 ? row : 0][qp & 63]; }
uint32_t HevcMeLambdaScale(uint32_t qp) { return kMeLambdaScale[clampQp(qp)]; }

// The picture's inputs of the parameter pages.
sHevcStageInputs CHEVCController::StageInputs(const sHevcPipeContext& c) const {
    // Zeroed first because the fields taken from rcUpdate are filled only when it is present.
    // Without it the coding type and reference flags are 0, and scaling type 0 selects flat
    // matrices.
    sHevcStageInputs in{};
    const uint8_t* sh = c.slice;
    // The mask matters: SetMdFwParams and SetBefFwParams index the 64-entry lambda tables with
    // this value without checking it again.
    in.qp = mPipe.qp & 63;
    // The QP as the bitstream states it: 26 plus the PPS initial value plus the slice delta, so 4
    // and -2 give 28. Both are signed numbers held in unsigned words, hence the casts. It drives
    // the rounding and the external-QP costs, while in.qp drives the lambdas.
    in.sliceQp = 26 + static_cast<int32_t>(orvoGet32(mPps, hevc_pps::kInitQp)) +
                 static_cast<int32_t>(orvoGet32(sh, hevc_slice::kQpDelta));
    in.sliceType = orvoGet32(sh, hevc_slice::kSliceType);
    in.mergeCand = orvoGet32(sh, hevc_slice::kFiveMinusMaxMerge);
    in.row = orvoGet32(sh, 1364);
    // SetMdFwParams uses the row directly as a table index, so an out-of-range value must be
    // replaced here.
    if (in.row > 2) in.row = 0;
    if (c.rcUpdate) {
        in.codingType = orvoGet32(c.rcUpdate, 1788);
        in.refFlags = orvoGet32(c.rcUpdate, 1796);
        in.scalingType = orvoGet32(c.rcUpdate, 1820);
    }
    in.pcm = mSps[hevc_sps::kPcm] != 0;
    in.bypass = mPps[hevc_pps::kTransquantBypass] != 0;
    return in;
}

// Writes the QP, lambda and mask words first, then the words the fast path may skip. Later writes
// deliberately replace earlier ones at the same address, so the order of the blocks matters. On a
// full pass it must run before SetRcrFwParams, which reads the two costs stored here.
void CHEVCController::SetMdFwParams(const sHevcStageInputs& in) {
    const sHevcProgram& p = mProg;
    Print("HEVC COMMON:: +SetMdFwParams\n");
    const bool isI = in.sliceType == kSliceI;
    if (!p.qpMod) {
        Write32(MD + 0x898, in.qp);
        const uint32_t q = in.qp & 0x3F;
        // The QP is repeated in each byte of the word: 30 becomes 0x1E1E1E1E.
        for (uint32_t r = 0x89C; r <= 0x8AC; r += 4) Write32(MD + r, q | q << 8 | q << 16 | q << 24);
    }
    if (!p.lambdaMod) {
        // The SAD block lies between the two SSE blocks, which is why the SSE lambda needs two
        // loops. With lambdaMod set, none of these registers is touched.
        for (uint32_t r = 0x218; r <= 0x268; r += 4) Write32(MD + r, kMdLambdaSse[in.row][in.qp]);
        for (uint32_t r = 0x2C0; r <= 0x2D0; r += 4) Write32(MD + r, kMdLambdaSse[in.row][in.qp]);
        for (uint32_t r = 0x26C; r <= 0x2BC; r += 4) Write32(MD + r, kMdLambdaSad[in.row][in.qp]);
    }
    const uint32_t c = uint32_t{in.pcm} << 24;
    const uint32_t ft = in.codingType;
    Write32(MD + 0x550, in.bypass || isI ? 0 : ((ft == 2 || ft == 3) ? 0x1F0000u : 0x1FFFFFu) | c);
    for (uint32_t r = 0x524; r <= 0x544; r += 4) Write32(MD + r, 0x100000);
    // From here on the registers keep what the last full pass wrote. visibleDiffers forces a full
    // pass even on the fast path.
    if (mPipe.fastPath && !p.visibleDiffers) {
        Print("HEVC COMMON:: -SetMdFwParams\n");
        return;
    }
    uint32_t a, b;
    switch (p.mdParamOption) {
        case 1: a = b = 0x400; break;
        case 2: a = 0x2AA, b = 0x156; break;
        default: a = b = isI ? 0x2AC : 0x154; break;
    }
    // External QP replaces the costs chosen above with ones falling linearly from slice QP 32. At
    // QP 32 and below they are 4 * 171 = 684 and 4 * 85 = 340; at QP 40 they are 4 * 91 = 364 and
    // 4 * 37 = 148; at QP 50 both have reached 0.
    if (p.externalQp) {
        const int32_t d = in.sliceQp - 32;
        const int32_t ia = 171 - 10 * d, ib = 85 - 6 * d;
        a = 4 * static_cast<uint32_t>(ia < 0 ? 0 : ia > 171 ? 171 : ia);
        b = 4 * static_cast<uint32_t>(ib < 0 ? 0 : ib > 85 ? 85 : ib);
    }
    // Kept as members because SetRcrFwParams builds its own cost words from them.
    mProg.mdCostIntra = static_cast<uint16_t>(a);
    mProg.mdCostInter = static_cast<uint16_t>(b);
    // The 11-bit cost goes into both halves of the word: 0x2AC becomes 0x02AC02AC.
    for (uint32_t r : {0x878u, 0x880u, 0x888u, 0x890u}) Write32(MD + r, (a & 0x7FF) | (a & 0x7FF) << 16);
    for (uint32_t r : {0x87Cu, 0x884u, 0x88Cu, 0x894u}) Write32(MD + r, (b & 0x7FF) | (b & 0x7FF) << 16);
    // Flag 8 gets the call past the callee's own fast-path test, which would otherwise skip the
    // matrices when visibleDiffers brought us here.
    SetMdScalingFwParams(p.visibleDiffers ? 8 : 0, in.scalingType);
    // n is the number of merge candidates, repeated in 4-bit fields: seven in wordB, eight in
    // wordA. Five candidates give 0x05555555 and 0x55555555. With two, field 4 of wordA is 1
    // instead, giving 0x22212222.
    const uint32_t n = 5 - in.mergeCand, v = n & 7;
    uint32_t wordB = 0;
    for (uint32_t k = 0; k < 7; ++k) wordB |= v << (4 * k);
    const uint32_t wordA = ((wordB | v << 28) & ~0xF0000u) | (n == 2 ? 1u : v) << 16;
    Write32(MD + 0x5D0, ft == 2 ? 3 : ft == 3 ? 7 : 0x1F);
    Write32(MD + 0x504, 0xFFFFFFFF);
    Write32(MD + 0x508, 0xFFFFFFFF);
    Write32(MD + 0x50C, ft == 2 ? 0 : ft == 3 ? 0x55555557 : 0xFFFFFFFF);
    Write32(MD + 0x510, ft == 2 || ft == 3 ? 0 : 0xFFFFFFFF);
    Write32(MD + 0x514, 7);
    Write32(MD + 0x518, 7);
    Write32(MD + 0x51C, ft == 2 ? 0 : ft == 3 ? 5 : 7);
    Write32(MD + 0x520, ft == 2 || ft == 3 ? 0 : 7);
    Write32(MD + 0x548, (ft == 2 ? 0x1F0000u : 0x1FFFFFu) | c);
    Write32(MD + 0x54C, (ft == 2 ? 0x1F0000u : 0x1FFFFFu) | c);
    Write32(MD + 0x8B0, ft == 2 ? 0x22200000 : ft == 3 ? 0 : wordA);
    Write32(MD + 0x8B4, ft == 2 ? 0x2222222 : ft == 3 ? 0x2222210 : wordB);
    // Coding type decides first. The slice type matters only within type 3 and in the last case,
    // where noBipred cuts a B slice's mask to its low 18 bits.
    uint32_t modes;
    if (ft == 2) modes = 0xFC7E3F;
    else if (ft == 3) modes = in.sliceType == kSliceB ? 0x3CFE7F : isI ? 0 : 0x7F;
    else if (ft == 1) modes = 0xFCFE7F;
    else modes = p.noBipred && in.sliceType == kSliceB ? 0x3FFFF : 0x1FFFFFF;
    Write32(MD + 0x5B8, modes);
    // Bit 3 is set when refFlags is above 1, and bit 0 of refFlags moves to bit 2 outside coding
    // types 2 and 3: refFlags 1 gives 4 and 3 gives 12.
    const uint32_t many = in.refFlags > 1 ? 8 : 0;
    Write32(MD + 0x93C, ft == 2 ? many : ft == 3 ? (isI ? 0x10 : 0x13) : many | 4 * (in.refFlags & 1));
    if (isI) {
        Write32(MD + 0x54C, 0);
        Write32(MD + 0x550, 0);
    } else if (p.disableIntra) {
        for (uint32_t r = 0x504; r <= 0x520; r += 4) Write32(MD + r, 0);
        Write32(MD + 0x548, 0);
    }
    // The three ranges step around 0x504 to 0x550 and 0x5B8, which were set above; widening a loop
    // would overwrite those masks.
    for (uint32_t r = 0x2D4; r <= 0x500; r += 4) Write32(MD + r, 0x100000);
    for (uint32_t r = 0x554; r <= 0x5B4; r += 4) Write32(MD + r, 0x100000);
    for (uint32_t r = 0x5BC; r <= 0x5CC; r += 4) Write32(MD + r, 0x100000);
    if (!mPipe.lrmeStage)
        for (uint32_t r = 0x208; r <= 0x214; r += 4) Write32(MD + r, 0x100);
    static constexpr uint32_t kTune[2][19] = {{0x183, 0x17F, 0x1BE, 0xF, 0x30, 0x4B, 0x10B, 0xFA, 0x27, 0x4FD, 0x7E6,
                                               0xC, 0x17D, 0x19B, 1, 0x17, 0x177, 0xCE, 3},
                                              {0x40, 0xC0, 0xC0, 0x40, 0x80, 0x80, 0x80, 0x80, 0x40, 0x40, 0x40, 0x40,
                                               0x80, 0x80, 0x40, 0x40, 0xC0, 0xC0, 1}};
    static constexpr uint32_t kTail[2][5] = {{0x3AC, 1, 0x658, 0x2FC, 0x754}, {0x40, 0x40, 0x80, 0x80, 0x40}};
    // Row 1 of both tuning tables serves the fixed P reference structure, row 0 everything else.
    // The 19 words, the run of 0x40 and the five tail words fill 0x8B8 to 0x934 without a gap.
    const uint32_t f = mPipe.fixedPRps ? 1 : 0;
    for (uint32_t i = 0; i < 19; ++i) Write32(MD + 0x8B8 + 4 * i, kTune[f][i]);
    for (uint32_t r = 0x904; r <= 0x920; r += 4) Write32(MD + r, 0x40);
    for (uint32_t i = 0; i < 5; ++i) Write32(MD + 0x924 + 4 * i, kTail[f][i]);
    if (in.bypass) Write32(MD + 0x938, 0x1FFFFF);
    Write32(MD + 0x940, p.perMbLumaVar && !isI && !in.pcm ? 4 : 0);
    if (p.skipMode == 1) {
        Write32(MD + 0x550, 0);
    } else if (p.skipMode == 2 && !isI) {
        Write32(MD + 0x550, ft >= 1 && ft <= 3 ? 0x1F0000 : 0x1FFFFF);
        Write32(MD + 0x548, 0);
        Write32(MD + 0x54C, 0);
        Write32(MD + 0x8B0, 0x20000);
    }
    Print("HEVC COMMON:: -SetMdFwParams\n");
}

// Skipped on the fast path unless `force` has bit 8 set. A type that `matrices` rejects leaves the
// registers with their previous weights.
void CHEVCController::SetMdScalingFwParams(uint32_t force, uint32_t type) {
    if (mPipe.fastPath && !(force & 8)) return;
    Matrices m;
    if (!matrices(type, m)) return;
    weights(MD + 0x5E8, m.intra4, 16);
    weights(MD + 0x628, m.inter4, 16);
    weights(MD + 0x668, m.intra8, 64);
    weights(MD + 0x768, m.inter8, 64);
    // Four flat weights close the page, directly after the 8x8 inter block.
    for (uint32_t i = 0; i < 4; ++i) Write32(MD + 0x868 + 4 * i, weight(16));
}

// Writes the lambda words before the fast-path return, because they follow the picture's QP; the
// search configuration and mode words after it are left from the last full pass.
void CHEVCController::SetMeFwParams(const sHevcStageInputs& in, uint32_t ctx) {
    const sHevcProgram& p = mProg;
    Print("HEVC COMMON:: +SetMeFwParams\n");
    const uint32_t L = kMeLambdaScale[clampQp(in.qp)] & 0x3FFFF;
    if (!mPipe.lrmeStage) {
        const uint32_t v = p.meLowResLambda * L;
        // a, b and c are v divided by 1024, 2048 and 4096, rounded and cut to their field widths.
        // For v = 8192 they are 8, 4 and 2, packed below as 0x40408.
        const uint32_t a = ((v + 512) >> 10) & 0xFF, b = ((((v >> 1) + 512) >> 2) >> 8) & 0x1FF;
        const uint32_t c = ((((v << 5) & 0x7FFFF80) + 0x10000) >> 17) & 0x3FF;
        // Packs two scalings of one lambda: 11 * x + 8, masked, from bit 12 up, and x / 16 rounded
        // in the low bits. For x = 8 that is 96 and 1, so 0x60001.
        auto w = [](uint32_t x, uint32_t mask) { return (((11 * x + 8) & mask) << 12) | ((64 * x + 512) >> 10); };
        for (uint32_t i = 0; i < 4; ++i) {
            Write32(LR + 0x134 + 4 * i, a | b << 8 | c << 17);
            Write32(LR + 0x144 + 4 * i, w(a, 0x3FF));
            Write32(LR + 0x154 + 4 * i, w(b, 0x7FF));
            Write32(LR + 0x164 + 4 * i, w(c, 0xFFF));
        }
    }
    if (!p.lambdaMod) {
        // Both are L times the tuning lambda divided by 64, rounded. At QP 30 L is 8, so a lambda
        // of 64 gives 8.
        const uint32_t f = (16 * L * p.meFullPelLambda + 512) >> 10, s = (16 * L * p.meSubPelLambda + 512) >> 10;
        for (uint32_t k = 0; k < 4; ++k) {
            const uint32_t B = ME + 0x500 + 0x100 * k;
            Write32(B + 0x0, f);
            Write32(B + 0x4, f);
            Write32(B + 0x8, f);
            // The same value goes into fields of 14, 12, 10 and 8 bits. It is held at each field's
            // maximum rather than masked, so a large lambda cannot wrap to a small one: 5000 is
            // written as 5000, 4095, 1023 and 255.
            Write32(B + 0xC, s < 0x3FFF ? s : 0x3FFF);
            Write32(B + 0x10, s < 0xFFF ? s : 0xFFF);
            Write32(B + 0x14, s < 0x3FF ? s : 0x3FF);
            Write32(B + 0x18, s < 0xFF ? s : 0xFF);
        }
    }
    if (mPipe.fastPath) {
        Print("HEVC COMMON:: -SetMeFwParams\n");
        return;
    }
    const int32_t sr = mPipe.search.current;
    const uint32_t ft = in.codingType, n = p.numFpCpuCand & 0xF;
    const bool pair = sr == 4 || sr == 5;
    for (uint32_t k = 0; k < 4; ++k) {
        const uint32_t B = ME + 0x500 + 0x100 * k;
        Write32(B + 0x1C, 0x40);
        Write32(B + 0x20, 0xC0);
        Write32(B + 0x24, 0xC0);
        Write32(B + 0x28, 0x3FFFF);
        // Search modes 4 and 5 take a fixed word whatever the coding type. Otherwise, outside
        // coding types 2 and 3, the candidate count goes into two adjacent 4-bit fields: 3 gives
        // 0x331126.
        Write32(B + 0x2C, pair ? 0x222C : ft == 2 ? 0x114 : ft == 3 ? 0x12 : 0x1126 | n << 16 | n << 20);
        Write32(B + 0xD0, ft == 2 ? 0x310004 : ft == 3 ? 0x310003 : 0x340005);
        // Written for search modes 4 and 5 only; other modes leave the register as it was.
        if (pair) Write32(B + 0xD8, ft == 2 ? 0x86 : ft == 3 ? 0x25 : 0xC6);
    }
    // These are offsets 0xDC and 0xE0 of the first two of the four blocks.
    for (uint32_t r : {0x5DCu, 0x6DCu, 0x5E0u, 0x6E0u}) Write32(ME + r, 0);
    Print("hevc_slice_header_params[%d].slice_type = %d \n", ctx, in.sliceType);
    // Slice type sits at bit 8, chroma format at bit 10 and search mode at bit 12, with mode 7
    // sent as 0. An 8-bit 4:2:0 B slice in mode 4 gives 0x4551.
    const uint32_t w = 1 | (mValues.bitDepth > 8 ? 0x56u : 0x50u) | (in.sliceType & 3) << 8 |
                       (mValues.chromaFormat & 3) << 10 | (sr == 7 ? 0u : (static_cast<uint32_t>(sr) & 7) << 12);
    Write32(0x11E0000, w);
    if (mValues.secondEngine) Write32(0x11F0000, w);
    if (!mPipe.lrmeStage) {
        // A negative pipe number, meaning none is set, is sent as 7, the highest value of the
        // 3-bit field.
        const uint32_t ps = mPipe.search.pipe < 0 ? 7 : static_cast<uint32_t>(mPipe.search.pipe) & 7;
        uint32_t f = 1 | (p.inputBitDepth > 9 ? 4u : 0u) | (in.sliceType & 3) << 4 | ps << 16 |
                     (p.lowResStatMode & 0x3F) << 21 | (p.keepLowRes ? 0x103000u : 0x100000u);
        // The alternative source clears bits 1 and 2 before setting bit 1, so the bit for input
        // depths above 9 is lost on purpose of the field's encoding.
        if (p.altSource) f = (f & ~6u) | 2;
        Write32(0x1150110, f);
        Write32(0x1110110, f);
    }
    Print("HEVC COMMON:: -SetMeFwParams\n");
}

void CHEVCController::SetRcrFwParams(const sHevcStageInputs& in) {
    const sHevcProgram& p = mProg;
    Print("HEVC COMMON:: +SetRcrFwParams\n");
    const int32_t i = in.sliceQp + static_cast<int32_t>(mValues.qpBdOffset);
    const uint32_t idx = static_cast<uint32_t>(i < 0 ? 0 : i > 63 ? 63 : i);
    if (!p.lambdaMod) {
        const uint32_t r = (in.sliceType == kSliceI ? kRcrRoundIntra : kRcrRoundInter)[idx];
        Write32(RCR + 0x20C, r);
        Write32(RCR + 0x210, r);
    }
    if (!mPipe.fastPath) {
        Write32(RCR + 0x208, (mPps[hevc_pps::kTransformSkip] == 2 ? 1u : 0u) | uint32_t{in.pcm} << 1 |
                                 (in.codingType == 3 && mValues.chromaFormat == 3 ? 4u : 0u));
        for (uint32_t r = 0x214; r <= 0x440; r += 4) Write32(RCR + r, 0x100000);
        for (uint32_t g = 0; g < 4; ++g) {
            Write32(RCR + 0x444 + 4 * g, 0xFFFFFFFF);
            Write32(RCR + 0x454 + 4 * g, 7);
        }
        SetRcrScalingFwParams(in.scalingType);
        // Relies on SetMdFwParams having stored this picture's costs; called the other way round,
        // it would use those of an earlier picture.
        const uint32_t a = mProg.mdCostIntra & 0x7FF, b = mProg.mdCostInter & 0x7FF;
        uint32_t lo = a;
        if (p.externalQp) {
            // With external QP the low half has its own line, held to 0 to 256 and then multiplied
            // by 4: slice QP 30 gives 1024, QP 40 gives 4 * 144 = 576 and QP 51 gives 0.
            const int32_t t = 340 - 14 * (in.sliceQp - 26);
            lo = t < 0 ? 0 : ((static_cast<uint32_t>(t < 256 ? t : 256)) << 2) & 0x7F8;
        }
        for (uint32_t r : {0x984u, 0x98Cu, 0x994u, 0x99Cu}) Write32(RCR + r, a << 16 | lo);
        // The intra words above carry a in the high half; here external QP puts a in the low half
        // and b in the high one, and otherwise b fills both.
        for (uint32_t r : {0x988u, 0x990u, 0x998u, 0x9A0u}) Write32(RCR + r, p.externalQp ? a | b << 16 : b | b << 16);
    }
    Print("HEVC COMMON:: -SetRcrFwParams\n");
}

void CHEVCController::SetRcrScalingFwParams(uint32_t type) {
    if (mPipe.fastPath) return;
    Matrices m;
    if (!matrices(type, m)) return;
    // Blocks 0 and 1 are intra, 2 and 3 inter; the 8x8 blocks below split the same way.
    for (uint32_t s = 0; s < 4; ++s)
        weights(RCR + 0x464 + 0x40 * s, type == 2 ? kRcrType2[s] : s < 2 ? m.intra4 : m.inter4, 16);
    const Matrices& eight = m;  // type 2 takes the type-1 8x8 sets, as `matrices` gives them
    for (uint32_t s = 0; s < 4; ++s) weights(RCR + 0x564 + 0x100 * s, s < 2 ? eight.intra8 : eight.inter8, 64);
    for (uint32_t i = 0; i < 8; ++i) Write32(RCR + 0x964 + 4 * i, weight(16));
}

// The SSE lambda and the SAO enable bits are refreshed on each call, the lambda unless lambdaMod
// is set; the deblocking and SAO offset words only on a full pass.
void CHEVCController::SetBefFwParams(const sHevcPipeContext& c, const sHevcStageInputs& in) {
    const sHevcProgram& p = mProg;
    Print("HEVC COMMON:: +SetBefFwParams\n");
    Write32(LFC + 0x20C, 1);
    if (!p.lambdaMod) {
        Print("HEVC COMMON:: QPY %d LAMBDA %d\n", in.qp, kMeLambdaScale[clampQp(in.qp)] * 16);
        // Uses lambda row 0 whatever row the slice asked for, unlike the mode decision.
        for (uint32_t r = 0x214; r <= 0x228; r += 4) Write32(BEF + r, kMdLambdaSse[0][in.qp]);
    }
    Write32(BEF + 0x264, p.saoEnable & 0x3FFF);
    if (!mPipe.fastPath) {
        const uint8_t* sh = c.slice;
        // The two offsets are signed and kept as their low four bits, so -2 is written as 0xE.
        Write32(BEF + 0x208, uint32_t{sh[hevc_slice::kDeblockingDisabled] != 0} |
                                 uint32_t{sh[hevc_slice::kLoopFilterAcrossSlices] != 0} << 1 |
                                 (orvoGet32(sh, hevc_slice::kTcOffset) & 0xF) << 16 |
                                 (orvoGet32(sh, hevc_slice::kBetaOffset) & 0xF) << 20);
        Write32(BEF + 0x20C, 0xFFFFFFFF);
        const uint32_t eo =
            p.saoEoBo == 0xFFFFFFFF ? (mValues.bitDepth > 8 ? 0x31F031Fu : 0x3070307u) : p.saoEoBo & 0x31F031F;
        Write32(BEF + 0x210, eo);
        for (uint32_t r = 0x22C; r <= 0x258; r += 4) Write32(BEF + r, 0);
        Write32(BEF + 0x25C, p.saoOffsetLuma);
        Write32(BEF + 0x260, p.saoOffsetChroma);
        for (uint32_t r = 0x210; r <= 0x21C; r += 4) Write32(LFC + r, 0xFFFFFFFF);
        // Must come after the zero fill and the two offset words, since it may replace any of
        // those 14 registers.
        SetSaoRDDOffsetParams();
    }
    Print("HEVC COMMON:: -SetBefFwParams\n");
}

// Word 0 of the block is a mask, and bit i lets word i + 1 replace register i, cut to 24 bits. A
// mask of 0x2001 writes word 1 to 0x22C and word 14 to 0x260; a zero mask changes nothing, and
// bits from 14 up are ignored.
void CHEVCController::SetSaoRDDOffsetParams() {
    const uint32_t mask = mProg.paramBlock[0];
    for (uint32_t i = 0; i < 14; ++i)
        if (mask >> i & 1) Write32(BEF + 0x22C + 4 * i, mProg.paramBlock[i + 1] & 0xFFFFFF);
}
