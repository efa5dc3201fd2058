/*
 * Fills one plain struct from three raw byte records: the initialisation payload, the sequence
 * record and the picture record. Sizes, bit depth and formats are derived first, because the
 * format lookup, the area checks, the register words and the row bands read them back from the
 * struct. The area checks sit in the middle, so a refusal returns with the buffer offsets,
 * register words and row bands still holding what the caller passed in.
 */
#include "encoder/hevc/hevc_stream_values.h"

#include <string.h>

#include "encoder/bitstream/hevc_headers.h"
#include "encoder/flow/orvo_commands.h"
#include "framework/log/logger.h"

namespace {

// Payload offsets.
namespace vp {
// Byte offsets into the payload. The width differs by field: those read through orvoGet32 are
// 32-bit, those indexed directly are single bytes, and kSearchRange is 16-bit.
inline constexpr uint32_t kWidth = 0, kHeight = 4, kBFrames = 24, kPixPck = 11144, kLowResPipeSync = 11145,
                          kSecondEngine = 11146, kSearchRange = 11136, kInputBitDepth = 11200, kDisablePixPack = 11292,
                          kFixedContextRows = 11336, kSourceFormat = 11344, kAltSourceFormat = 11358,
                          kIdrPeriod = 11380, kRcFlag = 11404, kEnableQpMod = 11408, kQpModRefresh = 11416,
                          kFlatArea = 11419, kStaticAreas = 11424, kSoftMinQp = 11432, kMaxQp = 11436,
                          kMbInputCtrl = 13;
}  // namespace vp

constexpr uint32_t kOk = 0xEE0000u, kRefused = 0xEE0005u;
constexpr uint32_t kSpsConfTop = 600, kSpsConfBottom = 604;

uint32_t refuse(const char* why) {
    CLogger::Print("ORVO ERROR: %s\n", why);
    return kRefused;
}

// Source pixel-format codes by format index and input bit depth, and the
// neighbour-pixel bytes per CTU column.
void sourceFormats(const uint8_t* p, sHevcStreamValues& v) {
    static constexpr uint32_t kCodes[4][3] = {{20, 21, 26}, {20, 21, 26}, {18, 19, 25}, {22, 23, 27}};
    static constexpr uint32_t kBytes[4] = {256, 512, 512, 768}, kAlt[4] = {20, 20, 18, 22};
    const uint32_t f = v.sourceFormatIndex, b = p[vp::kInputBitDepth];
    // An index above 3 leaves the three format fields as the caller had them.
    if (f > 3) return;
    // A depth other than 8 or 10 takes the third column. Index 3 at 10 bits gives code 23 and 768
    // bytes per column.
    v.pixelFormat = kCodes[f][b == 8 ? 0 : b == 10 ? 1 : 2];
    v.nbrPixelBytes = kBytes[f];
    v.altPixelFormat = p[vp::kAltSourceFormat] ? kAlt[f] : v.pixelFormat;
}

// Fixed row bands: a slice of n CTU rows for each context run of 2n
// rows of 16 pixels.
void rowBands(sHevcStreamValues& v) {
    // A 1080-line picture has blockHeight 68, so n is 20: bands of 40 block rows, with fixedRowMap
    // 0 for entries 0 to 19 and 1 for 20 to 39. The smallest n, 10, gives 25 at entry 255, which
    // fits the byte.
    const uint32_t h = v.blockHeight, n = h > 134 ? 30 : h > 67 ? 20 : 10;
    v.fixedContextHeight = 2 * n;
    for (uint32_t i = 0; i < 256; ++i) v.fixedRowMap[i] = static_cast<uint8_t>(i / n);
    CLogger::Print("contextHeightMB = %d, pic_height_in_MB = %d \n", 2 * n, h);
}

void registerImage(const uint8_t* p, const uint8_t* sps, const uint8_t* pps, sHevcStreamValues& v) {
    using namespace hevc_pps;
    // Rounded up to whole blocks but not to an even count, unlike blockWidth and blockHeight.
    // 1920x1080 gives 68 << 16 | 120.
    v.imageWord1 = ((v.height + 15) / 16 & 0x1FFF) << 16 | ((v.width + 15) / 16 & 0x1FFF);
    v.imageWord3 = (v.chromaFormat & 3) | uint32_t{sps[hevc_sps::kPcm]} << 17 |
                   uint32_t{sps[hevc_sps::kStrongIntra]} << 28 | 0x1C80;
    const uint32_t qpMod = p[vp::kEnableQpMod] ? 1 : p[vp::kMbInputCtrl];
    // The masks keep the low five bits of the signed chroma offsets, so -3 is stored as 29. Bit 19
    // is read again by SetTranscode to decide whether the slice's chroma offset flag is passed on.
    v.imageWord4 = (orvoGet32(pps, kCbQpOffset) & 31) | (orvoGet32(pps, kCrQpOffset) & 31) << 8 |
                   uint32_t{pps[kConstrainedIntra]} << 16 | uint32_t{pps[kTransformSkip]} << 17 | qpMod << 18 |
                   uint32_t{pps[kChromaQpOffsetList]} << 19 | (orvoGet32(pps, kDiffCuQpDeltaDepth) & 3) << 20 |
                   (orvoGet32(pps, kDiffCuChromaQpOffsetDepth) & 3) << 22 | uint32_t{pps[kTransquantBypass]} << 24 |
                   (orvoGet32(pps, kChromaQpOffsetListLen) & 7) << 28 | uint32_t{pps[kEntropySync]} << 31;
}

}  // namespace

uint32_t HevcStreamValues(const uint8_t* p, const uint8_t* sps, const uint8_t* pps, sHevcStreamValues& v) {
    const uint32_t depthMinus8 = orvoGet32(sps, hevc_sps::kBitDepthLuma);
    v.bitDepth = depthMinus8 ? 10 : 8;
    // Six QP steps per extra bit: a field of 2 gives an offset of 12, and 51 + 12 is the 63 used
    // below.
    v.qpBdOffset = 6 * (depthMinus8 > 8 ? 8 : depthMinus8);
    v.maxQpOfDepth = depthMinus8 ? 63 : 51;
    const uint32_t softMin = orvoGet32(p, vp::kSoftMinQp), maxQp = orvoGet32(p, vp::kMaxQp);
    v.minQp = softMin < v.maxQpOfDepth ? softMin : 0;
    // With maxQp 0 the unsigned subtraction wraps, so zero and values above the range both select
    // the depth's maximum, while 51 itself passes at 8 bits.
    v.maxQp = maxQp - 1 < v.maxQpOfDepth ? maxQp : v.maxQpOfDepth;
    const uint32_t log2 = orvoGet32(sps, hevc_sps::kLog2MaxPocLsb) + 4;
    v.maxPocLsb = 1u << (log2 < 16 ? log2 : 16);
    v.width = orvoGet32(sps, hevc_sps::kWidth);
    v.height = orvoGet32(sps, hevc_sps::kHeight);
    // Rounds up to whole 32-pixel CTUs, two blocks each: 1920 gives 120 and 1080 gives 68.
    v.blockWidth = ((v.width + 31) >> 4) & ~1u;
    v.blockHeight = ((v.height + 31) >> 4) & ~1u;
    v.widePicture = v.width > 191;
    const uint32_t w = orvoGet32(p, vp::kWidth), h = orvoGet32(p, vp::kHeight);
    v.largeIntraOnly = orvoGet32(p, vp::kIdrPeriod) == 1 && (w > 4096 || h > 4096);
    v.rowBandDivisor = h > 8192 ? 2 : 1;
    v.chromaFormat = orvoGet32(sps, hevc_sps::kChromaFormat);
    const uint32_t f = (orvoGet32(p, vp::kSourceFormat) >> 2) & 7;
    // Code 4 stands for the sequence's own chroma format, which therefore has to be read first.
    v.sourceFormatIndex = static_cast<uint8_t>(f == 4 ? v.chromaFormat : f);
    if (w > 1920 || h > 1088) v.halfResolutionMap = 1;
    // A width of 120 blocks takes 60 words a row at half resolution and 4 otherwise.
    v.mapWordsPerRow = v.halfResolutionMap ? (v.blockWidth + 1) >> 1 : (v.blockWidth + 31) >> 5;
    v.secondEngine = p[vp::kSecondEngine];
    uint16_t range;
    memcpy(&range, p + vp::kSearchRange, 2);
    v.keepLowResResults = p[vp::kLowResPipeSync] && range == 7;
    v.packedSource = p[vp::kDisablePixPack] ? 0 : p[vp::kPixPck] != 0;
    v.anchorDistance = orvoGet32(p, vp::kBFrames) + 1;
    sourceFormats(p, v);
    if (orvoGet32(p, vp::kStaticAreas)) {
        // The map holds 256 blocks of width and 34560 blocks in all, of
        // the picture the host shows (inside its conformance window).
        const uint32_t crop =
            sps[hevc_sps::kConformanceWindow] ? 2 * (orvoGet32(sps, kSpsConfTop) + orvoGet32(sps, kSpsConfBottom)) : 0;
        // A crop as large as the picture leaves zero rows instead of wrapping. At the full 256
        // blocks of width, 34560 blocks allow 135 rows, or 2160 visible lines.
        const uint32_t valid = ((crop < v.height ? v.height - crop : 0) + 15) >> 4;
        const uint32_t rounded = (v.blockWidth + 31) & ~31u;
        if (!p[vp::kEnableQpMod]) return refuse("static areas need bEnableQPMod");
        if (rounded > 256) return refuse("static areas: the picture is wider than 256 blocks");
        if (uint64_t{rounded} * valid > 34560) return refuse("static areas: the picture has more than 34560 blocks");
    }
    if (p[vp::kFlatArea] && (orvoGet32(p, vp::kRcFlag) != 1 || !p[vp::kEnableQpMod] || p[vp::kQpModRefresh]))
        return refuse("flat areas need rate control, bEnableQPMod and no bEnableQPModRefresh");
    // Pairs of CTU rows, rounded up; the offset passes over every pair but the last. 1920x1080 has
    // 34 rows, 17 pairs and 60 columns: 192 * 60 * 16 = 184320.
    const uint32_t pairs = (((v.height + 31) / 32) + 1) >> 1;
    v.bufferOffset1 = pairs ? 192 * ((v.width + 31) / 32) * (pairs - 1) : 0;
    v.bufferOffset2 = v.bufferOffset1 * v.nbrPixelBytes;
    registerImage(p, sps, pps, v);
    v.fixedRows = p[vp::kFixedContextRows];
    if (v.fixedRows) rowBands(v);
    return kOk;
}
