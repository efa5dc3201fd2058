// The face-aware exposure computation: scene average with outlier trimming,
// histogram key and scene target, the tracker's face, the face weight and
// its corrections, the face state, the blend, the rate limit and the
// local-tone-map ratio.
#include "camera/algorithms/ae/ae_fd_exposure.h"

#include <math.h>
#include <string.h>

#include "framework/log/logger.h"

namespace aecore {
namespace {

// Channels from here on are still computed, but their weight sums are not remembered.
constexpr uint32_t kWeightChannels = 5;
// Kept for the life of the process and not cleared on a first frame. It serves to notice a changed
// weight sum, which sets step bit 0x40 and may trigger the dump.
uint32_t gPrevWeightSum[kWeightChannels] = {};

// Flash capture with the tele camera previewing and the wide one metering:
// a fixed centre spot, rows and columns 5 to 10 of the 16 x 16 grid.
constexpr uint16_t kFlashSpot[6][6] = {{0, 2, 14, 14, 2, 0},           {2, 85, 502, 502, 85, 2},
                                       {14, 502, 2973, 2973, 502, 14}, {14, 502, 2973, 2973, 502, 14},
                                       {2, 85, 502, 502, 85, 2},       {0, 2, 14, 14, 2, 0}};

// Tile (7, 7) reads entry [2][2] of the table, 2973; tiles outside rows and columns 5 to 10 weigh
// 0. The range test must come before the lookup, since r - 5 and c - 5 would otherwise leave the
// table.
uint32_t FlashSpotWeight(uint32_t r, uint32_t c) {
    return r >= 5 && r <= 10 && c >= 5 && c <= 10 ? kFlashSpot[r - 5][c - 5] : 0;
}

// 2.5 gives 3 and -2.5 gives -3. The value must fit an int32 before the cast.
int32_t RoundHalfAway(float v) { return static_cast<int32_t>(v < 0 ? v - 0.5f : v + 0.5f); }
// w is the share of f in 1024ths: w 256 with s 400 and f 240 gives 360. The products are 64 bits
// wide, and the shift rounds down. A weight above 1024 is not clamped here and extrapolates past
// f.
int32_t Blend(int32_t w, int32_t s, int32_t f) {
    return static_cast<int32_t>(((1024 - int64_t{w}) * s + int64_t{w} * f) >> 10);
}
int32_t Min(int32_t a, int32_t b) { return a < b ? a : b; }
int32_t Max(int32_t a, int32_t b) { return a > b ? a : b; }

// Puts the channel in front of the arguments, so a format given to this tracer must begin with the
// conversion for the channel. While tracing is off nothing is printed, but the arguments are still
// evaluated.
struct sTrace {
    bool on;
    uint8_t ch;
    template <typename... A>
    void operator()(const char* f, A... a) const {
        if (on) CLogger::Print(f, ch, a...);
    }
};

// The weight sum changed: the limits again with the old sum, a check that
// the keys rose, then the tiles' weights and the sorted lumas, 16 a row.
void DumpWeightsAndLumas(const sTrace& T, const uint32_t* weights, const uint32_t* keys, uint32_t n, uint32_t hl,
                         uint32_t sum, uint32_t prev, const sCAEFDExposureParameters& P, uint32_t bright,
                         uint32_t dark) {
    T("FDAE[%d] INFO %s:%d: hlExtra=%d sumWeight=%u (prev=%u) => brightOutl:%u=%u darkO:%u=%u\n",
      "computeExposureParameters", __LINE__, static_cast<int>(hl), sum, prev, static_cast<uint32_t>(P.brightOutliers),
      bright, static_cast<uint32_t>(P.darkOutliers), dark);
    // The luma sits in the upper 16 bits of a key, so after the sort these halves may stay equal
    // or rise, but not fall.
    for (uint32_t i = 1; i < n; ++i)
        if ((keys[i - 1] >> 16) > (keys[i] >> 16))
            T("FDAE[%d]!!!WARNING!!!%s:%d: invalid luma[%d]=0x%x / luma[%d]=0x%x", "computeExposureParameters",
              __LINE__, static_cast<int>(i - 1), keys[i - 1] >> 16, static_cast<int>(i), keys[i] >> 16);
    // The rows below go straight to the logger, past the switch inside T, and need this test of
    // their own.
    if (!T.on) return;
    for (int pass = 0; pass < 2; ++pass)
        for (uint32_t row = 0; row * 16 < n; ++row) {
            uint32_t v[16] = {};
            for (uint32_t k = 0; k < 16 && row * 16 + k < n; ++k) {
                // The weights are in tile order and the keys in sorted order, so equal positions
                // in the W and L rows do not belong to the same tile. A short last row is filled
                // up with zeros.
                const uint32_t at = row * 16 + k;
                v[k] = pass == 0 ? weights[at] : keys[at] >> 16;
            }
            CLogger::Print(pass == 0 ? "W[%2u] {%4u %4u %4u %4u %4u %4u %4u %4u %4u %4u %4u %4u %4u %4u %4u %4u }\n"
                                     : "L[%2u] {%4u %4u %4u %4u %4u %4u %4u %4u %4u %4u %4u %4u %4u %4u %4u %4u }\n",
                           row, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11], v[12], v[13],
                           v[14], v[15]);
        }
}

// A zero denominator of the weight corrections is logged and taken as 1.
#define FDAE_DENOMINATOR(d, text, a, b, c, e) \
    do {                                      \
        if ((d) == 0) {                       \
            CLogger::Log(text, a, b, c, e);   \
            (d) = 1;                          \
        }                                     \
    } while (0)

}  // namespace

// Integer square root, rounded down, by bisection: lo squared stays at or below x and hi squared
// above it. 65536 squared exceeds the largest 32-bit x, so the starting bounds hold for all input.
// For example 10 gives 3, and 0 gives 0.
uint32_t sqrti(uint32_t x) {
    uint32_t lo = 0, hi = 65536;
    while (lo + 1 < hi) {
        const uint32_t mid = (lo + hi) / 2;
        if (static_cast<uint64_t>(mid) * mid <= x) lo = mid;
        else hi = mid;
    }
    return lo;
}

void setZERXv2DebugFlags(uint32_t channel, uint32_t flags) { CZERXAETracking::SetTraceFlags(channel, flags); }

// Compares two mean bins of a re-spaced histogram, one weighted by the plain counts and one by
// compressed counts, and returns their ratio in 1024ths. Large peaks lose influence in the second
// mean, so the ratio shows how far they pull the first. The histogram must have 256 bins; n is the
// number of re-spaced bins. A null histogram or n of 0 gives 0.
int32_t computeTrimmedSceneKeyScale(const uint32_t* h, uint32_t n, uint32_t threshold, uint32_t lux) {
    if (!h || n == 0) return 0;
    // The root applied to the counts grows with lux, from 1 at 0 lux to 4 at 511 lux (log2(512) /
    // 9 = 1) and stays there. At 0 lux the counts are not compressed, so both means agree and the
    // result is 1024 unless the mean bin is 0.
    const double l = log2(static_cast<double>(lux) + 1) / 9;
    const double p = 1 + 3 * (l < 1 ? l : 1);
    double sum1 = 0, cnt1 = 0, sum2 = 0, cnt2 = 0;
    for (uint32_t k = 0; k < n; ++k) {
        // Bin k covers the source range from k cubed to k + 1 cubed over 65536, which is fine in
        // the dark and coarse in the bright end: with n 256, bin 127 covers about 31.3 to 32 and
        // bin 255 about 253 to 256.
        double a = static_cast<double>(k) * k * k / 65536, b = static_cast<double>(k + 1) * (k + 1) * (k + 1) / 65536;
        if (a > 256) a = 256;
        if (b > 256) b = 256;
        double c = 0;
        for (uint32_t i = static_cast<uint32_t>(a); i < 256 && i < b; ++i) {
            // A source bin that is only partly covered gives the matching fraction of its count,
            // so narrow dark bins share one source bin between them.
            const double lo = a > i ? a : i, hi = b < i + 1 ? b : i + 1;
            if (hi > lo) c += h[i] * (hi - lo);
        }
        const uint32_t count = static_cast<uint32_t>(c);
        // Sparse bins are left out of both means. The test for 0 matters when the threshold itself
        // is 0.
        if (count < threshold || count == 0) continue;
        sum1 += static_cast<double>(k) * count;
        cnt1 += count;
        // At the fourth root a count of 10000 weighs 10 and one of 16 weighs 2, so a ratio of 625
        // to 1 shrinks to 5 to 1.
        const double cc = floor(pow(count, 1 / p));
        sum2 += k * cc;
        cnt2 += cc;
    }
    // No bin reached the threshold. The caller then works with a trimmed scale of 0, which its
    // clamp to the key range lifts again where needed.
    if (cnt1 <= 0) return 0;
    const double m1 = floor(sum1 / cnt1 + 0.5);
    double m2 = cnt2 > 0 ? floor(sum2 / cnt2 + 0.5) : 0;
    // Keeps the division below defined when the compressed mean rounds to bin 0.
    if (m2 == 0) m2 = 1;
    return static_cast<int32_t>(m1 / m2 * 1024);
}

// Runs one frame through nine steps. A scene average and target are formed, then a face average
// and weight, and the two are mixed by a weight in 1024ths. The state carries the smoothed weight,
// the face status and the last values to the next frame, so the calls of a channel must come in
// frame order with the same state. If a required pointer is null it returns with nothing written;
// debug, bodyDebug, histogram, node, deepShadow, ltmFaceAdjRatio and report may be null.
void computeExposureParameters(const sFDExposureArgs& a, sFDExposureReport* report) {
    if (!a.state || !a.params || !a.aeAverage || !a.aeTarget || !a.nonFiltered || !a.firstFrame || !a.luma16 ||
        !a.weights16)
        return;
    sCAEFDExposureState& st = *a.state;
    const sCAEFDExposureParameters& P = *a.params;
    sNonFilterParameters& nf = *a.nonFiltered;
    // Taken as a copy because the flag is an output too, cleared near the end of the call.
    const bool first = *a.firstFrame;
    const sTrace T{(a.debugFlags & 4) != 0, a.channel};
    if (a.debug) memset(a.debug, 0, sizeof *a.debug);
    if (first) {
        memset(&st, 0, sizeof st);
        // The previous averages start at 1, not 0: the scene ratio gets a usable divisor, and the
        // rate limit, which wants both above 10, stays off. prevEIT stays 0, which makes the
        // exposure ratio 1.
        st.prevSceneAverage = 1;
        st.prevSceneAverageF = 1.0f;
        st.prevAeAverage = 1;
        st.prevAeAverageF = 1.0f;
        st.status = FD_STATUS_INIT;
    } else {
        ++st.frameCount;
    }
    if (first || a.reset)
        T("FDAE[%d]:RESET: firstFrame %d frameID %d resetFlag %d bracket=%d faceWMult %.1f\n", first,
          a.node ? static_cast<int>(a.node->zerxID) : -1, a.reset, a.bracketing,
          static_cast<double>(a.faceWeightMultiplier));
    T("FDAE[%d]:BEGIN: firstFrame %d frameID %d zerxID %d resetFlag %d bracket=%d faceWMult %.1f\n",
      static_cast<int>(first), static_cast<int>(st.frameCount), a.node ? static_cast<int>(a.node->zerxID) : -1,
      static_cast<int>(a.reset), static_cast<int>(a.bracketing), static_cast<double>(a.faceWeightMultiplier));
    if (a.bodyDebug) memset(a.bodyDebug, 0, sizeof *a.bodyDebug);
    setZERXv2DebugFlags(a.channel, (T.on ? 0x30Eu : 0x300u) | ((a.debugFlags & 8) ? 0x1000u : 0u));
    CZERXAETracking* trk = getZERXTrackerForChannel(a.channel);
    // Collects a bit for branches taken on the way. The bits start at 0x10 because the face status
    // is or'ed into the low bits of the same debug word at the end.
    uint32_t steps = 0;
    if (first) {
        // The tracker restarts with the first frame; a.reset alone does not restart it here.
        if (trk) trk->reset();
        steps = 0x10;
    }
    // Cleared before the face step, so that a frame without a face gives an unfiltered result made
    // of the scene alone.
    nf.faceAverage = nf.faceWeight = 0;
    publishFDAEMaps(a);

    // Step 1: the weighted scene average, outliers trimmed.
    const uint32_t cols = a.size16.width > 16 ? 16 : a.size16.width;
    uint32_t rows = a.size16.height;
    // The arrays below hold 256 tiles. 16 columns allow 16 rows, while 8 columns allow 32.
    if (cols * rows > 256) rows = cols ? 256 / cols : 0;
    const bool teleWide = a.previewMaster == 1 && a.statsMaster == 0;
    uint32_t keys[256], weights[256];
    uint32_t n = 0;
    uint64_t sumWeight = 0;
    // Luma above which a tile gains weight when the highlight boost is on; it does nothing
    // otherwise.
    const uint32_t hl = teleWide ? 800 : 650;
    if (a.highlightBoost) steps |= 0x20;
    if (a.highlightBoost && teleWide)
        T("FDAE[%d]:Tele is preview master, Wide is stast master=>chg HL threshold boost:%u", hl);
    for (uint32_t r = 0; r < rows; ++r)
        for (uint32_t c = 0; c < cols; ++c) {
            const uint32_t luma = a.luma16[r * a.size16.stride + c];
            uint32_t w = teleWide && a.flashWeights ? FlashSpotWeight(r, c) : a.weights16[r * a.size16.stride + c];
            // The factor grows from 1 at the threshold: with 650, a luma of 1024 gives 1 + 1.5 *
            // 374 / 374 = 2.5.
            if (a.highlightBoost && luma > hl) w = static_cast<uint32_t>(w * (1 + 1.5 * (luma - hl) / 374.0));
            // Both halves are saturated to 16 bits so that neither spills into the other when
            // packed. With the luma on top, sorting the plain integers sorts by luma, and the
            // weight travels with its tile.
            const uint32_t lk = luma > 0xFFFF ? 0xFFFF : luma, wk = w > 0xFFFF ? 0xFFFF : w;
            weights[n] = wk;
            keys[n++] = lk << 16 | wk;
            sumWeight += wk;
        }
    // Insertion sort, for at most 256 keys. The trimming below walks the tiles from dark to bright
    // and depends on this order.
    for (uint32_t i = 1; i < n; ++i)
        for (uint32_t j = i; j > 0 && keys[j - 1] > keys[j]; --j) {
            const uint32_t t = keys[j];
            keys[j] = keys[j - 1];
            keys[j - 1] = t;
        }
    // The limits are positions in the running weight, with the outlier shares in 1024ths. For a
    // sum of 16384, 51 at each end gives 816 and 15568. Negative limits are held at 0.
    const uint64_t darkLimit = sumWeight * static_cast<uint32_t>(Max(P.darkOutliers, 0)) / 1024;
    const uint64_t brightLimit = static_cast<uint64_t>(Max(1024 - P.brightOutliers, 0)) * sumWeight / 1024;
    T("FDAE[%d]:hlExtra=%d sumWeight=%u => brightOutl:%u=%u darkO:%u=%u\n", static_cast<int>(hl),
      static_cast<uint32_t>(sumWeight), static_cast<uint32_t>(P.brightOutliers), static_cast<uint32_t>(brightLimit),
      static_cast<uint32_t>(P.darkOutliers), static_cast<uint32_t>(darkLimit));
    if (a.channel < kWeightChannels && gPrevWeightSum[a.channel] != sumWeight) {
        steps |= 0x40;
        const uint32_t prev = gPrevWeightSum[a.channel];
        gPrevWeightSum[a.channel] = static_cast<uint32_t>(sumWeight);
        if ((a.debugFlags & 0x24) == 0x24)
            DumpWeightsAndLumas(T, weights, keys, n, hl, static_cast<uint32_t>(sumWeight), prev, P,
                                static_cast<uint32_t>(brightLimit), static_cast<uint32_t>(darkLimit));
    }
    // `before` and `after` are the running weight on either side of a tile, and `part` is what the
    // tile contributes after trimming.
    uint64_t before = 0, sum = 0, counted = 0;
    uint32_t darkTiles = 0, brightTiles = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const uint64_t luma = keys[i] >> 16, w = keys[i] & 0xFFFF, after = before + w;
        uint64_t part = 0;
        // Tiles wholly below the dark limit contribute nothing. With a limit of 100 and three
        // weights of 60, the first is dropped, the second keeps 120 - 100 = 20 and the third its
        // full 60.
        if (after < darkLimit) {
            ++darkTiles;
        } else if (!a.highlightBoost && after > brightLimit) {
            ++brightTiles;
            // A tile that crosses the bright limit keeps the weight up to it, and later ones
            // nothing. The highlight boost turns this trimming off, since it would remove the very
            // tiles whose weight was raised.
            part = before < brightLimit ? brightLimit - before : 0;
        } else {
            part = before >= darkLimit ? w : after - darkLimit;
        }
        sum += luma * part;
        counted += part;
        before = after;
    }
    // With no tiles, or weights that are all 0, nothing is counted and the average is 0 instead of
    // a division by zero.
    const float sAf = counted ? static_cast<float>(static_cast<double>(sum) / static_cast<double>(counted)) : 0.0f;
    const int32_t sA = RoundHalfAway(sAf);
    T("FDAE[%d]:sumWeightNoOutlier=%u / total=%u / lo:%u hi:%u\n", static_cast<uint32_t>(counted),
      static_cast<uint32_t>(sumWeight), static_cast<uint32_t>(darkLimit), static_cast<uint32_t>(brightLimit));
    T("FDAE[%d]:Step 1/Scene: hi=%d (%d tiles)/ lo=%d (%d tiles) => sceneAverage=%d\n", static_cast<int>(brightLimit),
      brightTiles, static_cast<int>(darkLimit), darkTiles, sA);
    nf.sceneAverage = static_cast<uint32_t>(sA);
    if (a.debug) {
        a.debug->w[10] = static_cast<int32_t>(darkTiles);
        a.debug->w[11] = static_cast<int32_t>(brightTiles);
    }
    // How much the exposure changed since the last stored frame. It later predicts a face average
    // that was not measured, by scaling the old one; 1 means no change or no earlier frame.
    const float eitCh =
        st.prevEIT ? static_cast<float>(static_cast<double>(a.EIT) / static_cast<double>(st.prevEIT)) : 1.0f;
    const float scCh = st.prevSceneAverageF > 0.01f ? sAf / st.prevSceneAverageF : 1.0f;
    float expoCh = eitCh;
    if (a.bracketing) {
        // In a bracketed capture the measured change of the scene average takes the place of the
        // exposure ratio.
        expoCh = scCh;
        steps |= 0x80;
        T("FDAE[%d]:Step 1: bracketing=use expoCh=prevScA(%.1f)/curScA(%.1f)=%.3f vs EIT:%.3f\n",
          static_cast<double>(st.prevSceneAverageF), static_cast<double>(sAf), static_cast<double>(scCh),
          static_cast<double>(eitCh));
    }
    uint64_t pixCnt = 0;
    if (a.histogram)
        for (uint32_t i = 0; i < 256; ++i) pixCnt += a.histogram[i];
    int32_t bins[3] = {0, 0, 0};
    const int16_t pct[3] = {P.lowPercentile, P.centrePercentile, P.highPercentile};
    for (int k = 0; k < 3 && a.histogram; ++k) {
        // The percentiles are shares in 1024ths: for 1000 pixels, 512 asks for 500. The result is
        // the first bin where the running count reaches that number, so a share of 0 gives bin 0.
        const uint32_t th = static_cast<uint32_t>(static_cast<uint32_t>(pixCnt) * static_cast<uint32_t>(pct[k]) / 1024);
        uint64_t run = 0;
        // Stands if the running count never reaches the threshold.
        bins[k] = 255;
        for (uint32_t i = 0; i < 256; ++i) {
            run += a.histogram[i];
            if (run >= th) {
                bins[k] = static_cast<int32_t>(i);
                break;
            }
        }
    }
    const float hYCh = st.prevHistCentre ? static_cast<float>(bins[1] / st.prevHistCentre) : -1.0f;
    T("FDAE[%d]:Step 1/Scene: EIT=%llu => eitCh: %.3f scCh=%.3f hYCh=%.3f\n", static_cast<unsigned long long>(a.EIT),
      static_cast<double>(eitCh), static_cast<double>(scCh), static_cast<double>(hYCh));

    // Step 2: the faces.
    float faceAvgF = 0, ramping = 1.0f;
    int32_t area = 0;
    bool haveFace = false;
    if (!a.node || a.bracketing || !trk) {
        T(!a.node || !trk ? "FDAE[%d]:Step 2: null pZerxROIInfoNode -> no face\n"
                          : "FDAE[%d]:Step 2: bracketingCapture: no face processing\n");
        // The indicators are cleared on this path, so the caller does not go on with those of an
        // earlier frame.
        if (a.deepShadow) *a.deepShadow = {};
    } else {
        const sDetectionNode& node = *a.node;
        const uint32_t nFaces = node.faceCount < sDetectionNode::kFaces ? node.faceCount : sDetectionNode::kFaces;
        const uint32_t nObj = node.objectCount < sDetectionNode::kObjects ? node.objectCount : sDetectionNode::kObjects;
        T("FDAE[%d]:Step 2: ============ faceCntZERX %d objCntZERX %d (camera_orientation=%d) ============\n",
          static_cast<int>(nFaces), static_cast<int>(nObj), static_cast<int>(node.orientation));
        if (a.bodyDebug) {
            a.bodyDebug->w[55] = node.zerxID;
            // Also filters out the value 0xFFFFFFFF, which ReadDetections leaves when no object is
            // selected.
            if (node.selected < sDetectionNode::kObjects) {
                // The detector's value may be anything: saturated (NaN as 0) into the word.
                const float v = node.objects[node.selected].value * 1024;
                // The first limit is the largest float below 2 to the 31st, so the casts stay in
                // range. NaN fails all three comparisons and ends as 0, which is why the order
                // matters.
                const int32_t q = v >= 2147483520.0f   ? INT32_MAX
                                  : v > -2147483648.0f ? static_cast<int32_t>(v)
                                  : v < 0              ? INT32_MIN
                                                       : 0;
                a.bodyDebug->w[18] = static_cast<uint32_t>(q);
            }
        }
        // The change ratios and the debug record are set on the tracker before Process, so that
        // they belong to the same frame as the detections.
        trk->setExpoChange(eitCh, scCh, hYCh);
        trk->bodyDebug = a.bodyDebug;
        trk->Process(a.channel, node.timestamp, node.zerxID, a.luma32, a.weights32, a.size32, node.faces,
                     static_cast<int>(nFaces), node.objects, static_cast<int>(nObj), a.cameraControlROI, a.flashWeights,
                     a.flashCapture);
        int rawAvg = 0, rawArea = 0;
        const int got = trk->getFaceAverageAndWeight(&faceAvgF, &area, &ramping, &rawAvg, &rawArea);
        if (got != 0) T("FDAE[%d]:getFaceAverageAndWeight failed with error=%d\n", got);
        if (got == 0) {
            const double eit = a.EIT ? static_cast<double>(a.EIT) : 1.0;
            T("FDAE[%d]:Filtered: faceAverage=%.1f area=%d (%.1f tiles) f/EIT=%.3f\n", static_cast<double>(faceAvgF),
              area, area / 256.0, faceAvgF * 600000.0 / eit);
            T("FDAE[%d]:NonFiltered: faceAverage=%d area=%d (%.1f tiles) f/EIT=%.3f\n", rawAvg, rawArea,
              rawArea / 256.0, rawAvg * 600000.0 / eit);
            nf.faceAverage = static_cast<uint32_t>(Max(rawAvg, 0));
            // Half the factor used for the filtered area below: an area of 256, one tile, gives 4
            // * 16 = 64 here and 128 there.
            nf.faceWeight = 4 * sqrti(static_cast<uint32_t>(Max(rawArea, 0)));
            haveFace = true;
        } else {
            faceAvgF = 0;
            area = 0;
        }
        if (a.deepShadow) {
            const ts_deep_shadow_indicators d = trk->getDeepShadowIndicators();
            a.deepShadow->contrastIn = d.contrastIn;
            a.deepShadow->contrastOut = d.contrastOut;
        }
    }
    // Covers both a skipped tracker and a failed read. The ramping goes back to 1 as well, so a
    // partly written result cannot reach the later steps.
    if (!haveFace) {
        faceAvgF = 0;
        area = 0;
        ramping = 1.0f;
    }
    // The area is in 256ths of a tile. The root makes the weight grow with the side of the face,
    // not its surface: one tile gives 8 * 16 = 128, and 64 tiles reach the full weight of 1024.
    int32_t fw = static_cast<int32_t>(8 * sqrti(static_cast<uint32_t>(Max(area, 0))));
    T("FDAE[%d]:faceArea=%d => faceWeight=%d = 8 * sqrti(area=%d)\n", area, fw, area);
    // The host's multiplier is unbounded: the weight stays within what its
    // blends can take (1024 is full weight).
    if (a.faceWeightMultiplier > 0) {
        const float m = static_cast<float>(fw) * a.faceWeightMultiplier;
        fw = m < 65536.0f ? static_cast<int32_t>(m) : 65536;
        T("FDAE[%d]:faceWeight %d (x faceWeightMultiplier %f)\n", fw, static_cast<double>(a.faceWeightMultiplier));
    }
    const int32_t fAr = RoundHalfAway(faceAvgF);
    if (a.bodyDebug) {
        a.bodyDebug->w[6] = static_cast<uint32_t>(fw);
        a.bodyDebug->w[7] = static_cast<uint32_t>(fAr);
        // A ratio in 1024ths; 0x7FFFFFFF stands in when the scene average is 0 and no ratio
        // exists.
        a.bodyDebug->w[42] =
            sA ? static_cast<uint32_t>(static_cast<uint64_t>(a.bodyDebug->w[4]) * 1024 / static_cast<uint32_t>(sA))
               : 0x7FFFFFFFu;
    }

    // Step 3: the scene key and the scene target.
    const int32_t low = bins[0], centre = bins[1], high = bins[2];
    // Places the centre percentile against the midpoint of the low and high ones, with 1024 for
    // exactly midway. Bins 20, 80 and 180 give 2048 * 80 / 200 = 819, a low key. The test on the
    // sum avoids a division by zero when both outer bins are 0.
    int32_t scale = low + high < 1 ? 1024 : 2048 * centre / (low + high);
    const int32_t defSceneTgt = P.defSceneTgt;
    T("FDAE[%d]:Step 3: defSceneTgt=%d =/ Scene key: histo=>scale=2*center(%d: %.1f%%) / (low(%d: %.1f%%) + "
      "high(%d: %.1f%%) = %.1f\n",
      defSceneTgt, centre, P.centrePercentile / 10.24, low, P.lowPercentile / 10.24, high, P.highPercentile / 10.24,
      scale / 1024.0);
    // Kept for the report, since scale is overwritten by the filtering and the clamp below.
    const int32_t keyScale = scale;
    nf.sceneTarget = a.nonFilteredSceneTarget;
    // A bin needs 0.05 % of the pixels to count: 50 of 100000.
    const int32_t trimmed =
        computeTrimmedSceneKeyScale(a.histogram, 256, static_cast<uint32_t>(pixCnt * 0.0005), a.lux);
    T("FDAE[%d]:Step 3.2: histCountTh=%d, %u lux=> trimmed=%d\n", static_cast<int>(pixCnt * 0.0005),
      static_cast<uint32_t>(a.lux), trimmed);
    if (a.histogram) {
        uint32_t M = 0;
        for (uint32_t i = 0; i < 256; ++i) M = a.histogram[i] > M ? a.histogram[i] : M;
        for (uint32_t i = 0; i < 256; ++i) {
            if (M == 0) st.histogram[i] = 0;
            else if (M < 65536) st.histogram[i] = static_cast<uint16_t>(a.histogram[i]);
            else {
                const uint32_t lg = 31 - static_cast<uint32_t>(__builtin_clz(M));
                // From a peak of 65536 on, the counts no longer fit 16 bits and are scaled against
                // the peak. The peak itself becomes 2 to the power 31 - lg, so 32768 for 65536 and
                // 16384 for 131072, which fits. Smaller histograms are copied as they are.
                st.histogram[i] = static_cast<uint16_t>(((static_cast<uint64_t>(a.histogram[i]) << (31 - lg)) / M));
            }
        }
    }
    // One eighth new, seven eighths old: 819 after 1024 gives 998. The filter takes its past from
    // the arguments, not from the state. The report carries this value, before the trimming and
    // the clamp.
    const int32_t iir = (scale + 7 * a.prevFilteredKeyScale) / 8;
    if (a.debug) a.debug->w[6] = iir;
    // The trimmed scale acts as a floor, and of the excess above it a quarter remains: 998 against
    // 900 gives 900 + 98 / 4 = 924. A filtered value below the trimmed one is replaced by it.
    scale = iir > trimmed ? trimmed + (iir - trimmed) / 4 : trimmed;
    if (scale < P.minKeyScale) {
        scale = P.minKeyScale;
        steps |= 0x200;
    } else if (scale > P.maxKeyScale) {
        scale = P.maxKeyScale;
        steps |= 0x400;
    }
    T("FDAE[%d]:Step 3:Trim? IIR scale=%d >? trimmed=%d &range[%d..%d] => %d\n", iir, trimmed,
      static_cast<int>(P.minKeyScale), static_cast<int>(P.maxKeyScale), scale);
    int32_t sT;
    if (scale <= 1024) {
        // Scale and strength are both in 1024ths, so their product is in 2 to the 20th, where 1 <<
        // 20 is 1.0. A scale of 768 with lowKey 512 takes off one eighth: a default of 200 becomes
        // 175. At 1024 the default is unchanged.
        sT =
            static_cast<int32_t>((static_cast<int64_t>(scale - 1024) * P.lowKey + (1 << 20)) * defSceneTgt / (1 << 20));
        T("FDAE[%d]:Step 3:Low key: Correct scene key: default(%d) * scale(%.2f) * c(%.2f) + (1-c)*sceneTarget => %d\n",
          defSceneTgt, scale / 1024.0, P.lowKey / 1024.0, sT);
    } else {
        steps |= 0x800;
        sT = static_cast<int32_t>((static_cast<int64_t>(scale - 1024) * P.highKey + (1 << 20)) * defSceneTgt /
                                  (1 << 20));
        T("FDAE[%d]:Step 3:High key correction: %d => sceneTarget: %d => new scene target=int(%.2f)\n", scale, sT,
          defSceneTgt * (1.0 + (scale - 1024) * static_cast<double>(P.highKey) / (1 << 20)));
        // The share of pixels in the last bin in 1024ths, less 51.2, that is 5 %. It is positive
        // when more than that is saturated.
        const float sat = pixCnt && a.histogram ? a.histogram[255] * 1024.0f / static_cast<float>(pixCnt) - 51.2f : 0;
        int32_t c = static_cast<int32_t>(sat);
        T("FDAE[%d]:Step 3:High key: c=saturated=histo[255]=%d/pixCnt=%d => c=%d\n",
          a.histogram ? static_cast<int>(a.histogram[255]) : 0, static_cast<int>(pixCnt), c);
        if (c >= 1) {
            // Saturation takes back the raise for a high key. With 10 % of the pixels in the last
            // bin c is 51, then 204, so the target goes about a fifth of the way back to the
            // default; from 30 % on it is the default again.
            c = Min(4 * c, 1024);
            sT = ((1024 - c) * sT + c * defSceneTgt) / 1024;
            steps |= 0x1000;
            T("FDAE[%d]:Step 3:High key: Correct scene key: default(%d) * c(%.2f) + (1-c)*sceneTarget => %d\n",
              defSceneTgt, c / 1024.0, sT);
        }
    }
    if (a.debug) a.debug->w[5] = sT;

    // Step 4: the face weight and its corrections.
    const int32_t fT = P.faceTarget, maxW = P.maxFaceWeight;
    int32_t w = 0;
    const int32_t fA = fAr;
    if (a.bodyDebug) {
        a.bodyDebug->w[46] = static_cast<uint32_t>(fw);
        a.bodyDebug->w[47] = static_cast<uint32_t>(fA);
        a.bodyDebug->w[48] = static_cast<uint32_t>(Blend(fw, sT, fT));
    }
    // The scene (face) average the blend of avg and tgt predicts at the target.
    const auto predict = [](int32_t tgt, int32_t v, int32_t avg) { return avg ? tgt * v / avg : 0; };
    // Writes three neighbouring debug words, so the start positions must lie at least three apart
    // to be kept: 49 holds the result after the dark-face check and 52 that after the background
    // check.
    const auto record = [&](uint32_t at, int32_t weight, int32_t avg, int32_t tgt) {
        if (!a.bodyDebug) return;
        a.bodyDebug->w[at] = static_cast<uint32_t>(weight);
        a.bodyDebug->w[at + 1] = static_cast<uint32_t>(avg);
        a.bodyDebug->w[at + 2] = static_cast<uint32_t>(tgt);
    };
    if (fw >= 1) {
        w = fw;
        // Average and target are mixed with the same weight and must be recomputed together when
        // it changes. The checks below rest on their ratio: moving the average to the target
        // scales the picture by tgt / avg, so a face of fA would end at tgt * fA / avg.
        int32_t avg = Blend(w, sA, fA), tgt = Blend(w, sT, fT);
        T("FDAE[%d]:Step 4/DarkFace? avg: %d=(1-%d)*sceneAvg(%d) + %d*faceAvg(%d)\n", avg, w, sA, w, fA);
        T("FDAE[%d]:Step 4/DarkFace? tgt: %d=(1-%d)*sceneAvg(%d) + %d*faceAvg(%d)\n", tgt, w, sT, w, fT);
        T("FDAE[%d]:Step 4/DarkFace? faceAvgAtTgt=%d*%d/%d=%.1f >= %d ?\n", tgt, fA, avg,
          avg ? static_cast<double>(tgt) * fA / avg : 0.0, 80);
        int32_t raisedOut = 0;
        // Would the face end below 80? The comparison is multiplied out, so it needs no division
        // and holds for an average of 0.
        if (static_cast<int64_t>(tgt) * fA < static_cast<int64_t>(avg) * 80) {
            // Solves for the weight at which the face would end at exactly 80. The scene would
            // then sit at 80 * sA / fA, and e is the scene target less that level. With sA 200, fA
            // 40, sT 200 and fT 160, e is -200 and d is -280, so the weight is 731.
            const int32_t e =
                sT - static_cast<int32_t>(80.0f / static_cast<float>(Max(fA, 1)) * static_cast<float>(sA));
            int32_t d = e - fT + 80;
            FDAE_DENOMINATOR(d,
                             "Divide by 0: Den = sceneTarget(%d) - expectedSceneAve(%d) - faceTarget(%d) + "
                             "minFaceAve(%d)=0",
                             sT, e, fT, 80);
            const int32_t minW = static_cast<int32_t>(static_cast<int64_t>(e) * 1024 / d);
            // The correction may raise the weight but not past 1024, the full weight.
            const int32_t raised = Min(Max(fw, minW), 1024);
            raisedOut = raised;
            // Goes two thirds of the way to the solved weight: from 128 with 731 this gives 530.
            w = (fw + 2 * raised) / 3;
            avg = Blend(w, sA, fA);
            tgt = Blend(w, sT, fT);
            T("FDAE[%d]:Step 4/DarkFace! faceWeight %d vs minFaceWeight %d => boost x%.2f\n", fw, minW,
              fw ? static_cast<double>(w) / fw : 0.0);
            T("FDAE[%d]:Step 4/DarkFace! adj average %d target %d predict: face %d faceWeight %d scAvg %d\n", avg, tgt,
              predict(tgt, fA, avg), w, predict(tgt, sA, avg));
        }
        record(49, w, avg, tgt);
        T("FDAE[%d]:Step 4/BurntBg? fW=%d => sceneAvAtTgt=%d >? maxSceneAv=%d\n", w, predict(tgt, sA, avg), 400);
        // The opposite concern: a weight that favours the face may push the scene average above
        // 400.
        if (static_cast<int64_t>(tgt) * sA > static_cast<int64_t>(avg) * 400) {
            const int32_t e = sT - 400;
            // The level of the face at the exposure where the scene reaches 400. The weight solved
            // from it puts the scene exactly there: sA 300, fA 60, sT 200 and fT 240 give atMax
            // 80, e -200, d -360 and a weight of 568.
            const int32_t atMax = static_cast<int32_t>(static_cast<float>(fA) * 400 / static_cast<float>(Max(sA, 1)));
            int32_t d = e - fT + atMax;
            FDAE_DENOMINATOR(d,
                             "Divide by 0: Den = sceneTarget(%d) - maxSceneAve(%d) - faceTarget(%d) + "
                             "faceAveWhenSceneReachMax(%d)=0",
                             sT, 400, fT, atMax);
            const int32_t mw = static_cast<int32_t>(static_cast<int64_t>(e) * 1024 / d);
            if (a.bodyDebug) a.bodyDebug->w[45] = static_cast<uint32_t>(mw);
            // This check can lower the weight but not raise it.
            if (mw < w) {
                const int32_t was = w;
                // A limit at or below the original weight is met softly, two thirds of the way:
                // 700 with 568 gives 612. A limit between the original and the raised weight cuts
                // the dark-face boost to the limit itself.
                if (mw <= fw) {
                    w = (w + 2 * mw) / 3;
                    T("FDAE[%d]:Step 4/BurntBg! fW=%d would be to high (expSceneAv=%d > %d)=> maxW=%d\n", was,
                      predict(tgt, sA, avg), 400, mw);
                    T("FDAE[%d]:Step 4/BurntBg: orig w=%d => mitigate weight to (2*%d+%d)/3=%d\n", was, mw, was, w);
                } else {
                    w = mw;
                    T("FDAE[%d]:Step 4/BurntBg: orig w=%d => boosted=%d => limit to %d", fw, was, mw);
                }
                avg = Blend(w, sA, fA);
                tgt = Blend(w, sT, fT);
                T("FDAE[%d]:Step 4/BurntBg: after adj. average %d target %d predicted scene %d => faceWeight %d\n", avg,
                  tgt, predict(tgt, sA, avg), w);
            }
        }
        record(52, w, avg, tgt);
        // Last check: a face that would end above 240 gets more weight, solved as for 80 above.
        // The test for a positive face average comes first because 240 is divided by it.
        if (fA > 0 && static_cast<int64_t>(tgt) * fA > static_cast<int64_t>(avg) * 240) {
            const int32_t e = sT - static_cast<int32_t>(240.0f / static_cast<float>(fA) * static_cast<float>(sA));
            int32_t d = e - fT + 240;
            FDAE_DENOMINATOR(d,
                             "Divide by 0: Den = sceneTarget(%d) - expectedSceneAve(%d) - faceTarget(%d) + "
                             "maxFaceAve(%d)=0",
                             sT, e, fT, 240);
            const int32_t minW = static_cast<int32_t>(static_cast<int64_t>(e) * 1024 / d);
            const int32_t raised = Min(Max(w, minW), 1024);
            raisedOut = raised;
            const int32_t w2 = (w + 2 * raised) / 3;
            T("FDAE[%d]:Step 4/BrightFace! faceWeight %d minFaceWeight %d exptdEnhncFactor %.3f\n", w, minW,
              w ? static_cast<double>(w2) / w : 0.0);
            const int32_t avg2 = Blend(w2, sA, fA), tgt2 = Blend(w2, sT, fT);
            T("FDAE[%d]:Step 4/BrightFace! adjusted average %d target %d predicted face %d => faceWeight %d\n", avg2,
              tgt2, predict(tgt2, fA, avg2), w2);
            // The brighter of the two averages decides how much of the raise counts. Below 10 the
            // weight stays as it was, from 50 on the raise applies in full, and a value of 30
            // applies half of it.
            const int32_t b = Max(fA, sA), was = w;
            if (b < 10) {
                T("FDAE[%d]:Bright face! low light mitigation: brighter=%d => too dark => force min weight=0\n", b);
            } else if (b < 50) {
                w = w + (w2 - w) * (b - 10) / 40;
                T("FDAE[%d]:Bright face+low light: faceAvg=%d sceneAvg=%d => max=%d: ramp %d..%d => faceW %d vs %d "
                  "(orig %d)\n",
                  fA, sA, b, 10, 50, w, w2, was);
            } else {
                w = w2;
            }
            avg = Blend(w, sA, fA);
            tgt = Blend(w, sT, fT);
            T("FDAE[%d]:Step 4/Bright face! additional adjustment average %d target %d predicted scene %d faceWeight "
              "%d\n",
              avg, tgt, predict(tgt, sA, avg), w);
            // Replaces the three words stored after the dark-face check, so a reader of words 49
            // to 51 sees the later result when this branch ran.
            record(49, w, avg, tgt);
        }
        if (a.bodyDebug) a.bodyDebug->w[44] = static_cast<uint32_t>(raisedOut);
        if (w != fw) {
            steps |= 0x2000;
            const double WH = static_cast<double>(a.size32.width) * a.size32.height;
            // The face weights that match one and four tiles of a 16 x 16 grid. For a 32 x 32 map
            // these are 8 * 16 = 128 and 8 * 32 = 256.
            const double one = WH > 0 ? 8 * sqrt(262144 / WH) : 0, four = WH > 0 ? 8 * sqrt(1048576 / WH) : 0;
            T("FDAE[%d]:Step4/Dark|Bright: ramp 1 to 4 tiles in %dx%d: %.1f..%.1f\n", static_cast<int>(a.size32.width),
              static_cast<int>(a.size32.height), one, four);
            // Small faces get little of the correction: with the limits 128 and 256, a weight of
            // 192 gives 0.5. The tracker's ramping then caps the share further.
            double coef = four > one ? (fw - one) / (four - one) : 0;
            coef = coef < 0 ? 0 : coef > 1 ? 1 : coef;
            T("FDAE[%d]:Step4/Dark|Bright: clamp coef %.2f with ramping=%.2f\n", coef, static_cast<double>(ramping));
            if (coef > ramping) coef = ramping;
            if (a.bodyDebug) a.bodyDebug->w[43] = static_cast<uint32_t>(coef * 100);
            const int32_t corrected = w;
            // Moves from the original weight towards the corrected one: 192 and 400 at 0.5 give
            // 296.
            w = static_cast<int32_t>(fw + coef * (w - fw));
            const double tiles = one > 0 ? (fw / one) * (fw / one) : 0;
            T("FDAE[%d]:Step4/Dark|Bright: final corr on weight: corrected=%d but orig=%d (%.2f tiles) => coef=%.2f => "
              "corr weight=%d\n",
              corrected, fw, tiles, coef, w);
        }
        if (w > maxW) {
            w = maxW;
            steps |= 0x4000;
        }
        // The background check can solve to a negative weight. It must be gone before the
        // smoothing, which takes the weight as unsigned.
        if (w < 0) w = 0;
    }
    {
        // The unfiltered weight may go one seventh above the maximum, 800 for 700, but not above
        // 1024. The unsigned 1024 - nfW in step 8 would wrap without that bound.
        const int32_t cap = Min(maxW * 8 / 7, 1024);
        if (static_cast<int32_t>(nf.faceWeight) > cap) {
            nf.faceWeight = static_cast<uint32_t>(Max(cap, 0));
            steps |= 0x8000;
        }
    }
    T("FDAE[%d]:Step 4:status_old %d state->faceSceneWeight %d\n", st.status, st.faceSceneWeight);
    if (a.debug) a.debug->w[1] = w;

    // Step 5: the face state.
    int nFaces = 0, nBodies = 0;
    T("FDAE[%d]:=== Step 5: determine state->status & estimate face average for fading cases ===\n");
    const int count = trk ? trk->getFaceAndBodyCounts(&nFaces, &nBodies) : 0;
    float faceAverage = faceAvgF;
    T("FDAE[%d]:Tracker: faces(%d)+bodies(%d)=%d F+B, faces=%d / faceAvg:prev=%.1f -> %.1f\n", nFaces, nBodies, count,
      nFaces, static_cast<double>(st.prevFaceAverage), static_cast<double>(faceAverage));
    // A face was there and is now missing. On a normal frame the tracker's average is kept and the
    // loss counted. A bracketed frame skipped the tracker and has no average, so the last one is
    // scaled by the brightness change, and the counters stay untouched.
    const auto lostFace = [&] {
        if (!a.bracketing) {
            T("FDAE[%d]:Step5: disappeared face, keep extrap. faceAverage=%.1f", static_cast<double>(faceAverage));
            st.detectionCount = 0;
            ++st.lossCount;
        } else {
            T("FDAE[%d]:StMach+bracketing: force use of the prediction inst. of measure\n");
            faceAverage = static_cast<float>(static_cast<int32_t>(expoCh * st.prevFaceAverage + 0.5f));
            steps |= 0x10000;
            T("FDAE[%d]:Bracketing: status=%d : estimated faceAverage=prev(%.1f)*expChg(%.2f)=%.1f\n", st.status,
              static_cast<double>(st.prevFaceAverage), static_cast<double>(expoCh), static_cast<double>(faceAverage));
        }
    };
    // Back to no face at all. A bracketed frame does not count as a loss here either.
    const auto toInit = [&] {
        st.status = FD_STATUS_INIT;
        faceAverage = 0;
        if (!a.bracketing) {
            st.detectionCount = 0;
            ++st.lossCount;
        }
    };
    // A detection moves the state from NEW to CONFIRMING, and step 9 makes it DETECTED. Without
    // one it goes to LOST for a frame, then FADING until the weight has run out, then INIT. A face
    // that returns while LOST or FADING starts again at NEW. Bracketed frames take the path
    // without a face, whatever the tracker counts.
    if (!a.bracketing && count >= 1) {
        if (st.status == FD_STATUS_NEW) st.status = FD_STATUS_CONFIRMING;
        else if (st.status != FD_STATUS_CONFIRMING && st.status != FD_STATUS_DETECTED) st.status = FD_STATUS_NEW;
        ++st.detectionCount;
        st.lossCount = 0;
    } else if (st.status == FD_STATUS_NEW || st.status == FD_STATUS_CONFIRMING || st.status == FD_STATUS_DETECTED) {
        st.status = FD_STATUS_LOST;
        lostFace();
    } else if (st.status == FD_STATUS_LOST) {
        // This is still the weight of the previous frame; the new one is formed in step 7, so the
        // end of a fade shows in the status one frame later.
        if (st.faceSceneWeight == 0) {
            toInit();
        } else {
            st.status = FD_STATUS_FADING;
            lostFace();
        }
    } else if (st.status == FD_STATUS_FADING) {
        if (st.faceSceneWeight == 0) toInit();
        else lostFace();
    } else {
        toInit();
    }

    // Steps 6 and 7: the smoothed face weight.
    T("FDAE[%d]:Step 6 === status %d state->faceSceneWeight = %d faceWeight %d faceCnt %d bodyCnt %d\n", st.status,
      st.faceSceneWeight, w, nFaces, nBodies);
    // With no usable past the weight is taken at once, without smoothing.
    if (first || a.reset) {
        st.faceSceneWeight = static_cast<uint16_t>(w);
    } else if (a.bracketing) {
        T("FDAE[%d]:Step7: bracketing frame: keep weight=%d\n", st.faceSceneWeight);
    } else {
        const uint32_t prev = st.faceSceneWeight;
        // Seven sixteenths new and nine old, with 8 added for rounding. Values under 20 drop to 0,
        // which ends a fade in a few frames: from 40 with no face it gives 23, then 13, which
        // becomes 0. The state machine waits for that 0 to leave FADING.
        const uint32_t v = (7u * static_cast<uint32_t>(w) + 9u * st.faceSceneWeight + 8) / 16;
        st.faceSceneWeight = static_cast<uint16_t>(v < 20 ? 0 : v);
        T("FDAE[%d]:Step7: curWeight=%d / prev=%u => fW=%u\n", w, prev, static_cast<unsigned>(st.faceSceneWeight));
        if (faceAverage < 0.1f && st.faceSceneWeight) {
            // The weight is still running out but no face average is left. Scaling the last one by
            // the brightness change keeps the blend from being pulled towards black.
            faceAverage = expoCh * st.prevFaceAverage;
            T("FDAE[%d]:Step7: smoothing face weight (prev=%u)=>extr. faceAverage=prev(%.1f)*chg(%.3f)=%.1f\n", prev,
              static_cast<double>(st.prevFaceAverage), static_cast<double>(expoCh), static_cast<double>(faceAverage));
        }
    }
    T("FDAE[%d]:Step 7 ==> status %d faceWeight %d=>state->faceSceneWeight = %d faceCnt %d bodyCnt %d\n", st.status, w,
      st.faceSceneWeight, nFaces, nBodies);
    if (st.status == FD_STATUS_INIT) {
        T("FDAE[%d]:FD_STATUS_INIT: force faceAverage = 0 (instead of %.1f x %d)\n", static_cast<double>(faceAverage),
          st.faceSceneWeight);
        faceAverage = 0;
    }
    if (a.debug) {
        a.debug->w[2] = low;
        a.debug->w[3] = centre;
        a.debug->w[4] = high;
    }

    // Step 8: the blend.
    int32_t blend = st.faceSceneWeight, fT2 = fT;
    if (a.bodyDebug) {
        a.bodyDebug->w[36] = static_cast<uint32_t>(blend);
        a.bodyDebug->w[37] = static_cast<uint32_t>(fT);
    }
    T("FDAE[%d]:Step 8: BrightFace? blend, faceAverage=%.1f >? sceneAverage(%d) * 1.2f=%.1f && >0.9*ftgt=%f\n",
      static_cast<double>(faceAverage), sA, 1.2 * sA, 0.9 * fT);
    // A face clearly brighter than both the scene and nine tenths of its target gets more weight
    // and a lower target, so the exposure comes down. The test for a positive target also protects
    // the division below.
    if (blend && faceAverage > 1.2f * static_cast<float>(sA) && faceAverage > 0.9f * static_cast<float>(fT) && fT > 0) {
        const float slope = 0.2f / (0.2f * static_cast<float>(fT));
        // Grows from 0 at 0.9 of the face target to 0.2 at 1.1 of it and stays there. With a
        // target of 200 and a face at 200 the factor is about 0.1: a blend of 500 becomes about
        // 550.
        float factor = slope * (faceAverage - 0.9f * static_cast<float>(fT));
        if (factor > 0.2f) factor = 0.2f;
        T("FDAE[%d]:Step8/brightFdarkBG: slope=%.3f factor=%.3f / max=%.3f\n", static_cast<double>(slope),
          static_cast<double>(factor), 0.2);
        const int32_t old = blend;
        blend = static_cast<int32_t>((1 + factor) * static_cast<float>(blend));
        T("FDAE[%d]:Step 8/BrightFace: blend old %d*(1+%.3f)=new %d\n", old, static_cast<double>(factor), blend);
        // Lowers the target by up to a ninth in step with the factor: at half the maximum, 200
        // becomes about 189.
        fT2 = static_cast<int32_t>(static_cast<float>(fT) - factor * static_cast<float>(fT / 9) / 0.2f);
        T("FDAE[%d]:Step 8/Brightface => increase %.4f => new faceTarget %d\n", static_cast<double>(factor), fT2);
        steps |= 0x20000;
    }
    // The raise above may pass the maximum weight, so the limit of step 4 is applied once more to
    // the final blend.
    if (blend > maxW) {
        T("FDAE[%d]:Step 8: Clip blend=%d to %d\n", blend, Max(maxW, 0));
        blend = Max(maxW, 0);
        steps |= 0x800000;
    }
    // Mixed from the unrounded averages, then held above 0. The rounded average is raised to at
    // least 1 below.
    float avgF = (faceAverage * static_cast<float>(blend) + sAf * static_cast<float>(1024 - blend)) / 1024;
    if (avgF < 0.01f) avgF = 0.01f;
    int32_t aeAverage = RoundHalfAway(avgF);
    if (aeAverage == 0) {
        aeAverage = 1;
        steps |= 0x400000;
    }
    const int32_t aeTarget = ((1024 - blend) * sT + blend * fT2 + 512) / 1024;
    T("FDAE[%d]:Step 8:Blend filtered: %.3f * face - (1-blend)*scene => aeAverage %d aeTarget %d\n", blend / 1024.0,
      aeAverage, aeTarget);
    T("FDAE[%d]:   from sceneAverage %d faceAverage %.1f sceneTarget %d faceTarget %d blend %d\n", sA,
      static_cast<double>(faceAverage), sT, fT2, blend);
    {
        // The same blend from the unfiltered values: this frame's raw face and its own capped
        // weight, with neither smoothing nor rate limit.
        const uint32_t nfW = nf.faceWeight;
        nf.aeAverage = ((1024 - nfW) * nf.sceneAverage + nf.faceAverage * nfW) / 1024;
        nf.aeTarget = ((1024 - nfW) * nf.sceneTarget + static_cast<uint32_t>(Max(fT, 0)) * nfW) / 1024;
        nf.faceTarget = static_cast<uint32_t>(Max(fT, 0));
        T("FDAE[%d]:Step 8/nonF: avg: %d = (1-%3d) * %d + %3d * %d\n", nf.aeAverage, nfW, nf.sceneAverage, nfW,
          nf.faceAverage);
        T("FDAE[%d]:Step 8/nonF: tgt: %d = (1-%3d) * %d + %3d * %d\n", nf.aeTarget, nfW, nf.sceneTarget, nfW,
          nf.faceTarget);
    }

    // Step 9: the rate limit and the local-tone-map ratio.
    if (!a.reset && !first && st.prevAeAverage > 10 && st.prevSceneAverage > 10) {
        // The detection count goes back to 0 when a face is lost, so 24 means that many detections
        // without a loss. This is skipped on a first or reset frame and while the last averages
        // are 10 or less.
        if (st.status == FD_STATUS_CONFIRMING && st.detectionCount >= 24) {
            T("FDAE[%d]:%d fr detected => FD_STATUS_DETECTED", st.detectionCount);
            st.status = FD_STATUS_DETECTED;
        }
        if ((st.status == FD_STATUS_FADING || st.status == FD_STATUS_DETECTED) && !a.flashCapture) {
            // Where the average would stand if it had just followed the scene. The result may
            // leave this by 2.5 %: with 100 before and an unchanged scene it is held to 97..102.
            // Changes of the scene itself thus pass at once, while shifts caused by the face are
            // spread over frames.
            const float p = sAf * st.prevAeAverageF / st.prevSceneAverageF;
            const auto hi = static_cast<int32_t>(1.025f * p), lo = static_cast<int32_t>(0.975f * p);
            const bool clipped = aeAverage > hi || aeAverage < lo;
            if (aeAverage > hi) {
                aeAverage = hi;
                steps |= 0x100000;
            }
            if (aeAverage < lo) {
                aeAverage = lo;
                steps |= 0x80000;
            }
            // The lower bound can truncate to 0 in a dark scene, so the minimum of 1 is restored
            // after the limit.
            if (aeAverage < 1) aeAverage = 1;
            T("FDAE[%d]:Step 9: maxATRatioCh=%.2f aeAverage=%d %s in prev(%.1f)*%.1f/%.1f=>[%u .. %u]\n", 0.025,
              aeAverage, clipped ? "clipped" : "free", static_cast<double>(st.prevAeAverageF), static_cast<double>(sAf),
              static_cast<double>(st.prevSceneAverageF), static_cast<unsigned>(Max(lo, 0)),
              static_cast<unsigned>(Max(hi, 0)));
        }
    }
    *a.firstFrame = false;
    float ltm = 1.0f;
    T("FDAE[%d]:Final:Filt: avg: %d = (1-%3d) * %d + %3d * %.1f   steps=0x%x\n", aeAverage, blend, sA, blend,
      static_cast<double>(faceAverage), steps);
    T("FDAE[%d]:Final:Filt: tgt: %d = (1-%3d) * %d + %3d * %d     w:%d=>%d=>%d=>%d\n", aeTarget, blend, sT, blend, fT2,
      fw, w, st.faceSceneWeight, blend);
    // The ratio compares the gain a stronger face weight would ask for, tgt2 / avg2, with the gain
    // of the exposure itself, aeTarget / aeAverage. With no usable face it stays 1.
    if (faceAverage > 0 && blend > 0) {
        const float enh = 1 + ramping;
        if (ramping != 1.0f)
            T("FDAE[%d]:Step 9/LTM: apply ramping = %.3f => weightEnhancement=%.2f\n", static_cast<double>(ramping),
              static_cast<double>(enh));
        // At a ramping of 1 the blend doubles: 256 becomes 0.5, with 0.9 as the upper limit. For a
        // face of 100, a scene of 200 and both targets at 200 the averages are 150 here and 175
        // for the exposure, so the ratio is 1.17.
        float b = enh * static_cast<float>(blend) / 1024;
        if (b > 0.9f) b = 0.9f;
        const float avg2 = b * faceAverage + (1 - b) * sAf;
        const float tgt2 = (1 - b) * static_cast<float>(sT) + b * static_cast<float>(fT2);
        const float den = avg2 * static_cast<float>(aeTarget);
        ltm = den > 0 ? static_cast<float>(aeAverage) * tgt2 / den : 0;
        if (ltm > 4.0f) ltm = 4.0f;
        // Written as a negated test so that NaN is caught together with 0; both mean no
        // adjustment.
        if (!(ltm > 0)) ltm = 1.0f;
        T("FDAE[%d]:Step 9/LTM: fAvg=%.1f blend=%d =>new blend=%.3f:avg=%.1f tgt=%.1f => ltmFaceAdjRatio=%.3f\n",
          static_cast<double>(faceAverage), blend, static_cast<double>(b), static_cast<double>(avg2),
          static_cast<double>(tgt2), static_cast<double>(ltm));
    } else {
        T("FDAE[%d]:Step 9/LTM: no face (fAv=%.1f blend=%d) => ltmFaceAdjRatio=%.3f *****\n",
          static_cast<double>(faceAverage), blend, static_cast<double>(ltm));
    }
    if (a.ltmFaceAdjRatio) *a.ltmFaceAdjRatio = ltm;
    *a.aeAverage = static_cast<uint32_t>(aeAverage);
    *a.aeTarget = static_cast<uint32_t>(Max(aeTarget, 0));

    // Bracketed frames leave the past values alone, so the next normal frame is compared with the
    // last normal one and not with a capture of a different exposure.
    if (!a.bracketing) {
        st.prevFaceAverage = faceAverage;
        st.prevFaceTarget = static_cast<int16_t>(fT2);
        st.prevSceneAverage = static_cast<uint16_t>(sA);
        st.prevSceneAverageF = sAf;
        // The average is stored after the rate limit, so the next frame is limited against what
        // was really handed out.
        st.prevAeAverage = static_cast<uint16_t>(aeAverage);
        st.prevAeAverageF = static_cast<float>(aeAverage);
        st.prevEIT = a.EIT;
        st.prevHistCentre = static_cast<uint8_t>(centre);
        st.prevLtmRatio = ltm;
    }
    if (a.debug) {
        a.debug->w[0] = static_cast<int32_t>(faceAverage);
        a.debug->w[7] = blend;
        a.debug->w[8] = aeAverage;
        a.debug->w[9] = aeTarget;
    }
    if (a.bodyDebug) {
        // Step bits and face status share this word, which holds as long as the status values stay
        // below 0x10.
        a.bodyDebug->w[0] = steps | st.status;
        a.bodyDebug->w[33] = static_cast<uint32_t>(ramping * 1024);
        a.bodyDebug->w[34] = static_cast<uint32_t>(RoundHalfAway(faceAverage));
        a.bodyDebug->w[35] = static_cast<uint32_t>(w);
    }
    publishFDAEHistories(a.channel, faceAverage, a.EIT, blend, nf, T.on);
    // Filled by position: a field added to or moved in the report type must be matched in this
    // list.
    if (report) {
        *report = {sAf,
                   faceAverage,
                   ramping,
                   expoCh,
                   static_cast<uint32_t>(sT),
                   static_cast<uint32_t>(fw),
                   static_cast<uint32_t>(w),
                   static_cast<uint32_t>(blend),
                   steps,
                   keyScale,
                   iir,
                   low,
                   centre,
                   high,
                   hYCh,
                   static_cast<uint32_t>(nFaces),
                   static_cast<uint32_t>(nBodies)};
    }
}

}  // namespace aecore
