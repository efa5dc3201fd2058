/*
 * Turns frame sizes, mode codes and tuning floats into the numbers the image blocks are set up
 * with, from constant tables and plain arithmetic. Every function works from its arguments alone,
 * so calls need no order, and results go to the return value or to storage the caller owns. Two
 * build on helpers: ComputeImageSizes takes its pipe widths from PipeWidths, and MakeMotiontable
 * reads its gain and exposure factors through Factor.
 */
#include "camera/frame/blocksetup/algo_frame_geometry.h"

#include <math.h>
#include <string.h>

#include "camera/foundation/records/frame_meta.h"

namespace algoctl {

namespace {

// Matrix entries are 4.12 fixed point. The luma row sums to the output's span: 1225 + 2404 + 467 =
// 4096 for full range, 3518 (219/255 of it) for the limited ones. Each forward chroma row sums to
// 0, so grey lands exactly on the chroma offset; keep both sums when changing a coefficient.
struct sRange {
    int16_t forward[9], inverse[9];
    uint32_t yOffset;
};
constexpr sRange kRanges[] = {
    {{1225, 2404, 467, -691, -1357, 2048, 2048, -1715, -333}, {4096, 0, 5742, 4096, -1410, -2926, 4096, 7258, -1}, 0},
    {{1052, 2065, 401, -607, -1192, 1799, 1799, -1506, -293},
     {4769, 2, 6538, 4769, -1605, -3330, 4769, 8263, -1},
     4096},
    {{748, 2516, 254, -412, -1387, 1799, 1799, -1634, -165}, {4769, 0, 7343, 4769, -874, -2183, 4769, 8652, -1}, 4096},
};
constexpr uint32_t kChromaOffset = 32768, kUpperClip = 65535;

constexpr uint32_t kLevels = 6, kMinLevelWidth = 64, kMinLevelHeight = 32;
constexpr uint16_t kLevelTable[kLevels] = {420, 210, 105, 53, 27, 2};

// The divisor as given: the double of the single-precision 1.1.
constexpr double kVisionShrink = 1.1000000014901161;

constexpr int32_t kFormats[16] = {0, 1, 2, 3, 9, -1, -1, 18, -1, -1, -1, 16, -1, -1, 10, 4};

// Puts y above x so that one integer comparison orders by row, then column: x = 5, y = 2 gives
// 0x20005. Bits 26-31 of the entry do not take part. The memcpy reads the word whatever the
// pointer's alignment.
uint32_t KeyOf(const void* p) {
    uint32_t e;
    memcpy(&e, p, sizeof e);
    const uint32_t x = e & 0x1FFF, y = e >> 13 & 0x1FFF;
    return y << 16 | x;
}

// sqrt of the squared distances between the target and the source halved k times.
float Distance(uint16_t tw, uint16_t th, uint16_t w, uint16_t h, uint32_t k) {
    const double dx = static_cast<double>(tw) - static_cast<double>(w >> k);
    const double dy = static_cast<double>(th) - static_cast<double>(h >> k);
    return static_cast<float>(sqrt(dx * dx + dy * dy));
}

uint32_t Shrunk(uint32_t v) {
    return static_cast<uint32_t>(llround(static_cast<double>(static_cast<float>(v)) / kVisionShrink));
}

}  // namespace

void MapColorRange(uint32_t mode, sCLRProcColorRangeSetting* out) {
    if (!out) return;
    // The mode must be bounded before it indexes the table. Input offsets and lower clips stay at
    // the 0 of the reset that follows.
    const sRange& r = kRanges[mode < 3 ? mode : 0];
    *out = sCLRProcColorRangeSetting{};
    memcpy(out->forward, r.forward, sizeof out->forward);
    memcpy(out->inverse, r.inverse, sizeof out->inverse);
    out->outputOffset[0] = r.yOffset, out->outputOffset[1] = out->outputOffset[2] = kChromaOffset;
    for (uint32_t& c : out->upperClip) c = kUpperClip;
}

// Tries one more halving as long as it comes strictly nearer; a tie keeps the smaller factor. For
// a 4000 x 3000 source and a 640 x 480 target the distances are 4200, 1700, 450 and 175, so the
// answer is 3. The checks against 2, 4 and 8 keep a halved side from reaching 0.
uint32_t GetKeySubsampleFactor(const sBTRect* source, uint16_t tw, uint16_t th) {
    if (!source || !tw || !th) return 0;
    const uint16_t w = static_cast<uint16_t>(source->width), h = static_cast<uint16_t>(source->height);
    if ((tw >= w && th >= h) || w < 2 || h < 2) return 0;
    if (Distance(tw, th, w, h, 0) <= Distance(tw, th, w, h, 1)) return 0;
    if (w < 4 || h < 4 || Distance(tw, th, w, h, 1) <= Distance(tw, th, w, h, 2)) return 1;
    if (w < 8 || h < 8 || Distance(tw, th, w, h, 2) <= Distance(tw, th, w, h, 3)) return 2;
    return 3;
}

void ComputeMsMbnrMConfig(uint32_t width, uint32_t height, sMsMbnrMConfigInfo* out) {
    if (!out) return;
    *out = sMsMbnrMConfigInfo{};
    uint32_t w = width, h = height;
    for (uint32_t k = 0; k < kLevels; ++k) {
        if (k) w = (w + 1) / 2, h = (h + 1) / 2;
        out->width[k] = static_cast<uint16_t>(w), out->height[k] = static_cast<uint16_t>(h);
        out->table[k] = kLevelTable[k];
        // Sizes never grow from level to level, so the enabled levels are the first ones and their
        // count describes them fully. 1920 x 1080 reaches 60 x 34 at level 5, which is too narrow,
        // leaving 5 levels on. A disabled level still gets its size and table word.
        out->enable[k] = w >= kMinLevelWidth && h >= kMinLevelHeight;
        out->levels = static_cast<uint16_t>(out->levels + out->enable[k]);
    }
}

void ComputerFrameCmpnMConfig(uint32_t height, sFrameCompanionMConfigInfo& out, uint32_t group, uint32_t shift) {
    constexpr uint32_t kRowLines = 32, kGroup1Rows = 7;
    if (group == 0) {
        // Rounds up so that a partial row counts: a height of 1080 gives 34 rows, and its half,
        // 540, gives 17.
        out.a = static_cast<uint16_t>((height + kRowLines - 1) / kRowLines);
        out.b = static_cast<uint16_t>((height / 2 + kRowLines - 1) / kRowLines);
    } else if (group == 1) {
        out.a = static_cast<uint16_t>(kGroup1Rows << (shift & 15));
    }
}

// Keys stay below 2^29, so the difference cannot overflow an int.
int CompareAddr2(const void* a, const void* b) { return static_cast<int>(KeyOf(a)) - static_cast<int>(KeyOf(b)); }

sPipeWidths PipeWidths(uint32_t sourceWidth, bool twoPipe) {
    constexpr uint32_t kOverlap = 64;
    if (!twoPipe) return {sourceWidth, sourceWidth};
    return {sourceWidth / 2 + kOverlap, sourceWidth / 2};
}

int32_t SensorFormatOf(uint32_t code) { return code < 16 ? kFormats[code] : -1; }

bool UnityColourGains(sMetaData* meta) {
    constexpr uint16_t kUnity = 4096;
    if (!meta || (meta->captureKind != 1 && meta->captureKind != 3)) return false;
    for (uint16_t& g : meta->awbGains) g = kUnity;
    return true;
}

sBTRect VisionControlCrop(const sBTRect& crop) {
    // A crop of 1100 x 550 becomes 1000 x 500, its origin moved by 50 and 25.
    const uint32_t w = Shrunk(crop.width), h = Shrunk(crop.height);
    // Shrinking never grows a side, so the differences stay unsigned.
    return {crop.x + (crop.width - w) / 2, crop.y + (crop.height - h) / 2, w, h};
}

}  // namespace algoctl

namespace algoctl {

namespace {

// The factor at v of a rising point table: the end factors outside it,
// linear between the two points about v inside.
float Factor(const float* points, const float* factors, uint32_t n, float v) {
    if (v <= points[0]) return factors[0];
    if (v >= points[n - 1]) return factors[n - 1];
    // The early returns leave v strictly between the end points, so the search stops at the first
    // point not below v and j - 1 is valid.
    uint32_t j = 1;
    while (j < n - 1 && points[j] < v) ++j;
    const float span = points[j] - points[j - 1];
    // Two equal points would divide by zero below; the negated test also catches a NaN span.
    if (!(span > 0.0f)) return factors[j];
    return factors[j - 1] + (factors[j] - factors[j - 1]) * (v - points[j - 1]) / span;
}

}  // namespace

void MakeMotiontable(uint16_t* table, const float* tuning, const float* ctfParams, const sMotionFrame& f,
                     float strength) {
    if (!table) return;
    if (!tuning) {
        memset(table, 0, kMotionEntries * sizeof *table);
        return;
    }
    // Three 8.8 gains multiply to a scale of 2^24, which the division removes: 512, 256, 256 gives
    // 2.0. The 48-bit product is exact in a double.
    const double product = static_cast<double>(f.gain[0]) * f.gain[1] * f.gain[2];
    const float gain = static_cast<float>(product / 16777216.0), exposure = static_cast<float>(f.exposure);
    // The parameter block packs its four tables without the gaps the tuning has at floats 5 and
    // 11, hence the different offsets. Slopes and heights come from the tuning in either case.
    const float* gp = ctfParams ? ctfParams : tuning;
    const float* gf = ctfParams ? ctfParams + 5 : tuning + 6;
    const float* ep = ctfParams ? ctfParams + 10 : tuning + 12;
    const float* ef = ctfParams ? ctfParams + 13 : tuning + 15;
    const float s = Factor(gp, gf, 5, gain) * 0.15625f * Factor(ep, ef, 3, exposure) * strength;
    for (uint32_t k = 0; k < kMotionCurves; ++k) {
        const float height = tuning[28] * tuning[23 + k], slope = tuning[18 + k];
        for (uint32_t i = 0; i < kMotionPoints; ++i) {
            const float x = static_cast<float>(i) * s * slope;
            // The curve starts at its full height and is down to half where x reaches 1: a height
            // of 1 gives 65535, then 32767. A NaN fails the range test below and is stored as 0.
            const float w = height / (x * x * x + 1.0f) * 65535.0f;
            // Truncated to 32 bits first (a height past 1 overflows 16),
            // of which the low 16 are kept.
            const int64_t t = w >= 0.0f && w < 4294967296.0f ? static_cast<int64_t>(w) : 0;
            table[kMotionPoints * k + i] = static_cast<uint16_t>(t);
        }
    }
}

}  // namespace algoctl

namespace algoctl {

sImageSizes ComputeImageSizes(const sImageSizeInput& in) {
    sImageSizes s{};
    const sPipeWidths p = PipeWidths(in.width, in.twoPipe);
    s.front = p.front, s.half = p.half;
    // Shifts past a word's bits leave nothing.
    const uint32_t raw = in.rawShift < 32 ? in.rawShift : 31, cs = in.colourShift < 16 ? in.colourShift : 15;
    // Only the width is scaled here; the height passes through.
    s.rawScaled[0] = in.width >> raw, s.rawScaled[1] = in.height;
    const bool fscl = in.fsclSet && !in.still;
    s.processing[0] = fscl ? in.fsclWidth : s.rawScaled[0];
    s.processing[1] = fscl ? in.fsclHeight : s.rawScaled[1];
    for (uint32_t i = 0; i < 2; ++i) {
        s.colour[i] = s.processing[i] >> cs;
        // Shifting back does not restore the dropped bits: a processing width of 1923 with a shift
        // of 1 gives colour 961 and 1922 here, then histogram edges of 960 and 1920.
        s.colourBack[i] = s.colour[i] << cs;
        s.besSource[i] = !in.yuvReplay ? s.colourBack[i] : in.output0On ? in.output0[i] : in.output1[i];
        s.hist[i] = s.colour[i] & ~3u;
        s.brightHist[i] = s.colourBack[i] & ~3u;
    }
    return s;
}

}  // namespace algoctl

namespace algoctl {

sHithLayout GetHITHStatSize() {
    constexpr uint32_t kHeader = 128, kThumbnails = 10608, kLocal = 6144, kGlobal = 4096;
    auto align64 = [](uint32_t n) { return (n + 63u) & ~63u; };
    sHithLayout l{};
    l.thumbnailOffset = kHeader, l.thumbnailSize = kThumbnails;
    // The thumbnails end at 10736, so the local part starts at 10752; the global one follows at
    // 16896 and the total is 20992 bytes.
    l.localOffset = align64(l.thumbnailOffset + kThumbnails), l.localSize = kLocal;
    l.globalOffset = align64(l.localOffset + kLocal), l.globalSize = kGlobal;
    return l;
}

}  // namespace algoctl
