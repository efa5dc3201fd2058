// BlurM::Process: two Haar lifting levels per tile, an edge map per level
// with a soft noise threshold, a sharpness per level and the edge-type rule
// of wavelet blur detection (sharp steps against ramps that lost their
// fine detail). 16-bit integer arithmetic on samples x 16; only the
// scores are floating point. Every intermediate array lies in the
// context's working area, so nothing is allocated per frame.
//
// Working area: the transform's two scratch halves are each sized for a
// 256 x 256 tile (65,536 bytes): the low half spans the unused block and
// the deviation scratch (used only after the transform), the high half
// the two 32,768-byte column blocks; at those sizes a largest tile's
// columns would otherwise run into each other.
#include <limits>
#include <math.h>

#include "camera/algorithms/blurm/blurm_context.h"
#include "framework/log/logger.h"

namespace BlurM {
namespace {

// Byte offsets into the context record, starting at kWorkAt. Sizes follow from the largest tile:
// 256 x 256 samples take 131,072 bytes at kTile16, a first-level band 128 x 128 x 2 = 32,768 and a
// second-level band 64 x 64 x 2 = 8,192. kPoolWindow is just four 16-bit values between the two
// scratch halves. Moving one offset means moving those after it.
constexpr uint32_t kScratchLow = 0x027AC, kMadScratch = 0x0A7AC, kPoolWindow = 0x127AC, kScratchHigh = 0x127B4,
                   kTile8 = 0x227B4, kTile16 = 0x327B4, kA1 = 0x527B4, kH1 = 0x5A7B4, kV1 = 0x627B4, kD1 = 0x6A7B4,
                   kE1 = 0x727B4, kE1t = 0x7A7B4, kPooled = 0x827B4, kA2 = 0x847B4, kH2 = 0x867B4, kV2 = 0x887B4,
                   kD2 = 0x8A7B4, kE2 = 0x8C7B4, kE2t = 0x8E7B4;
// The last buffer must end exactly where the record ends. The record is also a transfer and dump
// format, so a new buffer here changes kContextBytes for its readers too.
static_assert(kE2t + 8192 == kContextBytes);
// Process turns larger tile edges into 0, which is what keeps the writes of the stages inside the
// buffers sized above.
constexpr int kMaxTileSize = 256;
constexpr const char* kWindowNames[kWindows] = {"DEFAULT", "FD", "TTF", "OTHER"};
constexpr const char* kMetricNames[4] = {"sharpnessL1", "sharpnessL2", "blurConf", "blurExtent"};

int16_t* at16(Context* c, uint32_t at) { return reinterpret_cast<int16_t*>(c->bytes + at); }

// The 32-bit sum over the count, truncated toward zero; 0 when empty.
int16_t mean(const int16_t* x, int n) {
    // 32 bits are enough: a band has at most 16,384 samples, and 16,384 x 32,768 is 2^29. Division
    // truncates, so a sum of -7 over 2 samples gives -3.
    int32_t s = 0;
    for (int i = 0; i < n; ++i) s += x[i];
    return static_cast<int16_t>(n > 0 ? s / n : 0);
}

// Mean of the positive values x 1/16, not-a-number when none is positive.
float sharpness(const int16_t* x, int n) {
    // Zeros left by the noise filter count in neither the sum nor the divisor, so the result is
    // the mean strength of the surviving edges and not their density. For 32, 0, 16 it is 48 x
    // 0.0625 / 2 = 1.5.
    int32_t sum = 0, count = 0;
    for (int i = 0; i < n; ++i)
        if (x[i] > 0) sum += x[i], ++count;
    // Not-a-number keeps "no edge survived" apart from a low sharpness. It is stored in the output
    // as it is, so readers must expect it.
    if (count == 0) return std::numeric_limits<float>::quiet_NaN();
    return static_cast<float>(sum) * 0.0625f / static_cast<float>(count);
}

// Prints just the corners of the array, through print2dRoiDBL; one with a side under 4 shows the
// header and the closing bracket alone.
void printArray(const char* header, const int16_t* x, int width, int height) {
    CLogger::Print("BlurM: %s = [\n", header);
    print2dRoiDBL(x, 0, 0, width, height, width);
    CLogger::Print("BlurM: ];\n");
}

// A diagonal band with its size, as the noise estimate reads it.
void printBand(const char* name, const int16_t* x, int width, int height) {
    CLogger::Print("BlurM: height_%s = %d\nBlurM: width_%s = %d\n", name, height, name, width);
    printArray(name, x, width, height);
}

// The order is that of kMetricNames: sharpness of level one, of level two, blurConf, blurExtent.
// Process stores v[m] at metric slot m, so both must change together.
struct sTileScores {
    float v[4];
};

// Both transform levels of one tile already in the 16-bit tile buffer.
sTileScores scoreTile(Context* c, int tw, int th, float threshold, uint8_t log) {
    const int w1 = tw / 2, h1 = th / 2, w2 = tw / 4, h2 = th / 4;
    // The noise factor passed to calcNoiseFilter, which uses it as a shift count: 1 adds half of
    // sigma to the threshold.
    int16_t one = 1;
    hlwt2(at16(c, kTile16), tw, th, at16(c, kA1), at16(c, kH1), at16(c, kV1), at16(c, kD1), at16(c, kScratchLow),
          at16(c, kScratchHigh), log);
    calcEmap(at16(c, kH1), at16(c, kV1), at16(c, kD1), w1, h1, at16(c, kE1), log);
    // The diagonal band's mean is the centre for the deviation estimate, and the edge map's mean
    // is the base of the threshold, so both must exist before the two noise stages run.
    int16_t m = mean(at16(c, kD1), w1 * h1), mad = 0, sigma = 0, base = mean(at16(c, kE1), w1 * h1), thr = 0;
    if (log & 1) {
        CLogger::Print("BlurM: height_l1 = %d\nBlurM: width_l1 = %d\n", h1, w1);
        printArray("a1", at16(c, kA1), w1, h1);
        CLogger::Print("BlurM: mean(x) = %d\nBlurM: d1_median = %d\n", m, m);
        printBand("d1", at16(c, kD1), w1, h1);
    }
    // Overwrites the upper half of the low scratch, so it has to follow hlwt2, which reads that
    // scratch in its column pass. The resulting sigma feeds the filter on the next line.
    calcNoiseMAD_Mean(at16(c, kD1), w1, h1, &m, &mad, &sigma, at16(c, kMadScratch), log);
    calcNoiseFilter(at16(c, kE1), w1, h1, &base, &one, &thr, &sigma, at16(c, kE1t), log);
    if (log & 1)
        CLogger::Print("BlurM: d1_mad_median = %d\nBlurM: d1_mad_sigma = %d\nBlurM: emap1_median = %d\n", mad, sigma,
                       base);
    const int16_t* e1 = at16(c, kE1t);
    int16_t* pooled = at16(c, kPooled);
    int16_t* window = at16(c, kPoolWindow);
    if (tw >= 2 && th >= 2)
        for (int r = 0; r < h2; ++r)
            for (int col = 0; col < w2; ++col) {
                // Takes the maximum of each 2 x 2 block of the filtered first-level edge map,
                // which brings it to the second level's grid for detectBlur. With w1 = 8, r = 1
                // and col = 2 the block is samples 20, 21, 28 and 29. An odd last row or column of
                // the map is left out.
                window[0] = e1[2 * r * w1 + 2 * col], window[1] = e1[2 * r * w1 + 2 * col + 1];
                window[2] = e1[(2 * r + 1) * w1 + 2 * col], window[3] = e1[(2 * r + 1) * w1 + 2 * col + 1];
                int16_t best = window[0];
                for (int i = 1; i < 4; ++i) best = window[i] > best ? window[i] : best;
                pooled[r * w2 + col] = best;
            }
    sTileScores s{};
    // Level one is measured on the pooled map, so the score is the mean of the positive block
    // maxima, not of all first-level edges.
    s.v[0] = sharpness(pooled, w2 * h2);
    if (log & 1) {
        printArray("xmax", pooled, w2, h2);
        CLogger::Print("BlurM: sharpness = %f\n", static_cast<double>(s.v[0]));
    }
    // The second level transforms the first level's low band, so kA1 must stay untouched until
    // here. The scratch halves are reused, as nothing from the first transform or its deviations
    // is needed any more.
    hlwt2(at16(c, kA1), w1, h1, at16(c, kA2), at16(c, kH2), at16(c, kV2), at16(c, kD2), at16(c, kScratchLow),
          at16(c, kScratchHigh), log);
    calcEmap(at16(c, kH2), at16(c, kV2), at16(c, kD2), w2, h2, at16(c, kE2), log);
    // From here m, base, mad, sigma and thr hold second-level values; the first level's threshold
    // is already applied in the pooled map.
    m = mean(at16(c, kD2), w2 * h2);
    base = mean(at16(c, kE2), w2 * h2);
    if (log & 1) {
        CLogger::Print("BlurM: height_l2 = %d\nBlurM: width_l2 = %d\n", h2, w2);
        printArray("a2", at16(c, kA2), w2, h2);
        CLogger::Print("BlurM: d2_median = %d\n", m);
        printBand("d2", at16(c, kD2), w2, h2);
    }
    calcNoiseMAD_Mean(at16(c, kD2), w2, h2, &m, &mad, &sigma, at16(c, kMadScratch), log);
    calcNoiseFilter(at16(c, kE2), w2, h2, &base, &one, &thr, &sigma, at16(c, kE2t), log);
    if (log & 1)
        CLogger::Print("BlurM: d2_mad_median = %d\nBlurM: d2_mad_sigma = %d\nBlurM: emap2_median = %d\n", mad, sigma,
                       base);
    s.v[1] = sharpness(at16(c, kE2t), w2 * h2);
    // Both maps now have w2 x h2 samples and have had their noise thresholds subtracted, so
    // detectBlur can compare them sample by sample.
    detectBlur(pooled, at16(c, kE2t), w2, h2, &threshold, &s.v[2], &s.v[3], log);
    return s;
}

void logInputs(const Context* c, const uint8_t* const* planes) {
    const uint32_t levels = Get<uint32_t>(c, kLevelCountAt);
    CLogger::Print("BlurM: #%08d (%4d x %4d) inputCount = %d\n", Get<uint32_t>(c, kFrameAt),
                   Get<uint32_t>(c, kInputWidthAt), Get<uint32_t>(c, kInputHeightAt), levels);
    for (uint32_t k = 0; k < levels && k < kLevels; ++k) {
        const uint32_t d = kDescriptorsAt + kDescriptorBytes * k;
        const uint32_t w = Get<uint32_t>(c, d + kDescWidth), h = Get<uint32_t>(c, d + kDescHeight),
                       stride = Get<uint32_t>(c, d + kDescStride), size = Get<uint32_t>(c, d + kDescSize);
        CLogger::Print("BlurM: input[%zu] = %p (level = %d) %d x %d, stride = %d, size = %d\n", static_cast<size_t>(k),
                       static_cast<const void*>(planes[k]), Get<uint8_t>(c, d), w, h, stride, size);
        // The last row needs only its w samples, not a whole stride: 60 x 10 samples at stride 64
        // need 64 x 9 + 60 = 636 bytes. The 64-bit product cannot wrap for large strides.
        if (planes[k] && w >= 4 && h >= 4 && uint64_t{stride} * (h - 1) + w <= size)
            printPyrRoiU8(planes[k], 0, 0, static_cast<int>(w), static_cast<int>(h), static_cast<int>(stride));
    }
}

void logOutput(const Context* c, unsigned level) {
    for (unsigned w = 0; w < kWindows; ++w) {
        if (!Get<uint32_t>(c, LevelField(level, kEnabled, w, 4))) continue;
        CLogger::Print("BlurM: Output[OBJ=%s]:\n", kWindowNames[w]);
        for (unsigned m = 0; m < 4; ++m) {
            CLogger::Print("BlurM: %s = [\n", kMetricNames[m]);
            // All 16 slots are printed, including those of tiles that were not scored, which read
            // 0. Tile 2, metric 1, window 3 lies at 128 + 16 + 12 = 156 bytes into the block.
            for (unsigned t = 0; t < kMaxTiles; ++t)
                CLogger::Print("BlurM: [%2zu %010.6f];\n", static_cast<size_t>(t),
                               static_cast<double>(Get<float>(c, kOutputAt + 64 * t + 16 * m + 4 * w)));
            CLogger::Print("BlurM: ];\n");
        }
    }
}

}  // namespace

// The row pass fills L and H with `height` rows of half width, then the column pass pairs their
// rows into the four bands. An odd last row or column is dropped. The block 10, 20 over 30, 50
// gives L = 15, 40 and H = 5, 10, and from these a = 55, h = 25, v = 7, d = 2.
void hlwt2(const int16_t* img, int width, int height, int16_t* a, int16_t* h, int16_t* v, int16_t* d, int16_t* L,
           int16_t* H, uint8_t log) {
    const int w2 = width / 2, h2 = height / 2;
    // Brings each int result back to 16 bits. For 8-bit samples x 16 nothing is lost: the low band
    // reaches at most 8,160 after the first level and 16,320 after the second.
    auto wrap = [](int x) { return static_cast<int16_t>(x); };
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < w2; ++c) {
            int16_t lo = img[r * width + 2 * c], hi = img[r * width + 2 * c + 1];
            // The difference has to be taken before lo changes, because the next step adds half of
            // it to lo to form the pair's average. Only afterwards is it halved for H.
            hi = wrap(hi - lo);
            lo = wrap(lo + (hi >> 1));
            L[r * w2 + c] = lo;
            H[r * w2 + c] = static_cast<int16_t>(hi >> 1);
        }
    for (int r = 0; r < h2; ++r)
        for (int c = 0; c < w2; ++c) {
            const int16_t top = L[2 * r * w2 + c], bottom = L[(2 * r + 1) * w2 + c];
            const int16_t diff = wrap(bottom - top);
            h[r * w2 + c] = diff;
            // Equals top + bottom, twice the vertical average, so the low band doubles in scale at
            // each level while v and d are built from halved differences.
            a[r * w2 + c] = wrap(2 * top + diff);
            const int16_t vt = H[2 * r * w2 + c], vb = H[(2 * r + 1) * w2 + c];
            const int16_t dd = wrap(vb - vt);
            v[r * w2 + c] = wrap(vt + (dd >> 1));
            d[r * w2 + c] = static_cast<int16_t>(dd >> 1);
        }
    if (!(log & 1)) return;
    CLogger::Print("BlurM: hlwt2\nBlurM: height=%d\nBlurM: width=%d\n", height, width);
    printArray("img_data", img, width, height);
    CLogger::Print("BlurM: Splitting\nBlurM: h_cnt_split = %d\n", w2);
    printArray("L", L, w2, height);
    printArray("H", H, w2, height);
    CLogger::Print("BlurM: Lifting\nBlurM: v_cnt_split = %d\n", h2);
    printArray("a", a, w2, h2);
    printArray("h", h, w2, h2);
    printArray("v", v, w2, h2);
    printArray("d", d, w2, h2);
}

void calcEmap(const int16_t* h, const int16_t* v, const int16_t* d, int width, int height, int16_t* emap, uint8_t log) {
    // The edge strength is the length of the vector (h, v, d). Each square can reach 2^30, so
    // three of them may exceed a signed 32-bit sum but still fit an unsigned one. The root is
    // truncated: 3, 4, 1 gives the root of 26, stored as 5.
    for (int i = 0; i < width * height; ++i) {
        const uint32_t s = static_cast<uint32_t>(h[i] * h[i]) + static_cast<uint32_t>(v[i] * v[i]) +
                           static_cast<uint32_t>(d[i] * d[i]);
        emap[i] = static_cast<int16_t>(static_cast<uint32_t>(sqrt(static_cast<double>(s))));
    }
    if (!(log & 1)) return;
    CLogger::Print("BlurM: calcEmap\nBlurM: height=%d\nBlurM: width=%d\n", height, width);
    printArray("emap", emap, width, height);
}

// Reads *xmean as the centre and does not compute it, so the caller must set it first. Sigma is
// 5/4 of the mean absolute deviation, close to the ratio that holds for normally distributed
// noise. For 4, -4, 8, 0 with mean 2 the deviations are 2, 6, 6, 2, so mad = 4 and sigma = 5. The
// scratch must hold width x height samples.
void calcNoiseMAD_Mean(const int16_t* x, int width, int height, int16_t* xmean, int16_t* mad, int16_t* sigma,
                       int16_t* scratch, uint8_t log) {
    const int n = width * height;
    for (int i = 0; i < n; ++i) {
        const int dev = x[i] - *xmean;
        scratch[i] = static_cast<int16_t>(dev < 0 ? -dev : dev);
    }
    *mad = mean(scratch, n);
    *sigma = static_cast<int16_t>((5 * *mad) >> 2);
    if (!(log & 1)) return;
    CLogger::Print("BlurM: length = %d\nBlurM: x_mean = %d\n", n, *xmean);
    printArray("x", x, width, height);
    printArray("abs(x-mean(x))", scratch, width, height);
    CLogger::Print("BlurM: mean(x) = %d\nBlurM: x_tmp_mean = %d\nBlurM: x_mad_mean = %d\nBlurM: x_mad_sigma = %d\n",
                   *xmean, *mad, *mad, *sigma);
}

// Writes *threshold and the output; base, factor and sigma are only read. With base 20, sigma 10
// and factor 1 the threshold is 25.
void calcNoiseFilter(const int16_t* x, int width, int height, int16_t* base, int16_t* factor, int16_t* threshold,
                     int16_t* sigma, int16_t* out, uint8_t log) {
    const int n = width * height;
    *threshold = static_cast<int16_t>(*base + (*sigma >> *factor));
    // Soft threshold: survivors lose the threshold as well, so with 25 a value of 30 becomes 5,
    // while 25 and 12 become 0. The output is therefore never negative.
    for (int i = 0; i < n; ++i) out[i] = static_cast<int16_t>(x[i] > *threshold ? x[i] - *threshold : 0);
    if (!(log & 1)) return;
    CLogger::Print(
        "BlurM: length = %d\nBlurM: x_median = %d\nBlurM: noise_factor = %d\nBlurM: x_sigma = %d\n"
        "BlurM: sft_thr = %d\n",
        n, *base, *factor, *sigma, *threshold);
    printArray("x", x, width, height);
    printArray("x_th", out, width, height);
}

void detectBlur(const int16_t* fine, const int16_t* coarse, int width, int height, const float* threshold,
                float* blurConf, float* blurExtent, uint8_t log) {
    // The fraction is cut off, so a threshold of 12.7 acts as 12 in all comparisons below.
    const int thr = static_cast<int>(*threshold);
    int32_t edges = 0, sharp = 0, ramps = 0, blurred = 0;
    for (int i = 0; i < width * height; ++i) {
        // Drops the x 16 scale, so the values compare with a threshold given in plain sample
        // units.
        const int f = fine[i] >> 4, c = coarse[i] >> 4;
        // A position counts as an edge only if the stronger of the two levels exceeds the
        // threshold; equality is not enough.
        if ((f > c ? f : c) <= thr) continue;
        ++edges;
        // With threshold 10, the pairs (fine, coarse) 30/12, 8/20, 15/20, 20/20 and 5/9 give four
        // edges, one of them sharp, and two ramps of which 8/20 is blurred. So blurConf = 1/4 and
        // blurExtent = 2/4. Equal values count as an edge but as neither sharp nor ramp. Without
        // edges the results are 0 and 1.
        if (f > c) ++sharp;
        if (c > f) {
            // Ramps and blurred ramps both step by 2, which cancels in blurExtent but doubles both
            // counts in the log.
            ramps += 2;
            if (f < thr) blurred += 2;
        }
    }
    *blurConf = edges ? static_cast<float>(sharp) / static_cast<float>(edges) : 0.0f;
    *blurExtent = ramps ? static_cast<float>(blurred) / static_cast<float>(ramps) : 1.0f;
    if (!(log & 1)) return;
    CLogger::Print("BlurM: Nedge      = %d\nBlurM: Nda        = %d\nBlurM: Nrg        = %d\nBlurM: Nbrg       = %d\n",
                   edges, sharp, ramps, blurred);
    CLogger::Print("BlurM: blurConf   = %f\nBlurM: blurExtent = %f\n", static_cast<double>(*blurConf),
                   static_cast<double>(*blurExtent));
}

// Rows y..y+3 and the last four, each with its first and last four samples.
void print2dRoiDBL(const int16_t* data, int x, int y, int width, int height, int stride) {
    // Each row prints four samples from either end, so a smaller array would be read outside its
    // bounds. For sides of 4 to 7 the two groups overlap: height 6 prints rows 0-3, then 2-5.
    if (!data || width < 4 || height < 4) return;
    auto row = [&](int r) {
        const int16_t* p = data + static_cast<ptrdiff_t>(r) * stride;
        CLogger::Print("BlurM: [%6d %6d %6d %6d ... %6d %6d %6d %6d]\n", p[x], p[x + 1], p[x + 2], p[x + 3],
                       p[x + width - 4], p[x + width - 3], p[x + width - 2], p[x + width - 1]);
    };
    for (int r = y; r < y + 4; ++r) row(r);
    CLogger::Print("BlurM: [...... ...... ...... ...... ... ...... ...... ...... ......]\n");
    for (int r = y + height - 4; r < y + height; ++r) row(r);
}

void printPyrRoiU8(const uint8_t* data, int x, int y, int width, int height, int stride) {
    if (!data || width < 4 || height < 4) return;
    auto row = [&](int r) {
        const uint8_t* p = data + static_cast<ptrdiff_t>(r) * stride;
        CLogger::Print("BlurM: [%3d %3d %3d %3d ... %3d %3d %3d %3d]\n", p[x], p[x + 1], p[x + 2], p[x + 3],
                       p[x + width - 4], p[x + width - 3], p[x + width - 2], p[x + width - 1]);
    };
    for (int r = y; r < y + 4; ++r) row(r);
    CLogger::Print("BlurM: [... ... ... ... ... ... ... ... ...]\n");
    for (int r = y + height - 4; r < y + height; ++r) row(r);
}

// A tile whose edge is negative (a tile larger than its level) or that
// would reach past its plane gives no result: its scores stay 0.
void Process(Context* c, const uint8_t* const* planes) {
    const uint8_t log = Get<uint8_t>(c, kLogAt);
    const uint32_t version = Get<uint32_t>(c, kVersionAt);
    // On a version mismatch only the result field is written. The output block keeps its former
    // content, and the nonzero result tells OnDone not to publish it.
    if (version != 1) {
        Set<int32_t>(c, kResultAt, 1);
        if (log & 1) CLogger::Print("BlurM: incompatible context version (expected %d, got %d)\n", 1, version);
        return;
    }
    if (log & 1) logInputs(c, planes);
    // The remainder keeps the index within the three descriptors and planes, whatever the record's
    // byte holds.
    const uint8_t level = Get<uint8_t>(c, kLevelUsedAt) % kLevels;
    // Clearing first gives skipped tiles and disabled windows a score of 0 instead of the previous
    // frame's values. The geometry is then copied behind the scores, so the receiver can place
    // each tile.
    memset(c->bytes + kOutputAt, 0, sBlurMOutput::kGeometry);
    memcpy(c->bytes + kOutputAt + sBlurMOutput::kGeometry, c->bytes + kGeometryAt, kGeometryEnd - kGeometryAt);
    const uint32_t desc = kDescriptorsAt + kDescriptorBytes * level;
    const uint64_t lw = Get<uint32_t>(c, desc + kDescWidth), lh = Get<uint32_t>(c, desc + kDescHeight),
                   stride = Get<uint32_t>(c, desc + kDescStride), size = Get<uint32_t>(c, desc + kDescSize);
    const uint8_t* plane = planes ? planes[level] : nullptr;
    for (unsigned w = 0; w < kWindows; ++w) {
        if (!Get<uint32_t>(c, LevelField(level, kEnabled, w, 4))) continue;
        const double twd = Get<double>(c, LevelField(level, kTileWidth, w)),
                     thd = Get<double>(c, LevelField(level, kTileHeight, w));
        // The range test comes before the cast and also catches not-a-number. A size outside 0 to
        // 256 becomes 0, so such a tile has no samples.
        const int tw = twd >= 0 && twd <= kMaxTileSize ? static_cast<int>(twd) : 0;
        const int th = thd >= 0 && thd <= kMaxTileSize ? static_cast<int>(thd) : 0;
        const int32_t across = Get<int32_t>(c, LevelField(level, kTilesAcross, w, 4));
        const int32_t down = Get<int32_t>(c, LevelField(level, kTilesDown, w, 4));
        const float threshold = Get<float>(c, LevelField(level, kThreshold, w, 4));
        const uint32_t edges = LevelField(level, kEdges) + kEdgeBlock * w;
        unsigned t = 0;
        // Each window has 16 left and 16 top edges, hence both limits of 16. The slot number t
        // also advances when a tile is skipped by `continue`, so the scores stay aligned with the
        // geometry: with four tiles across, tx = 1 and ty = 2 is slot 9.
        for (int32_t ty = 0; ty < down && ty < 16; ++ty)
            for (int32_t tx = 0; tx < across && tx < 16 && t < kMaxTiles; ++tx, ++t) {
                const double xe = Get<double>(c, edges + 8 * tx), ye = Get<double>(c, edges + 128 + 8 * ty);
                // Written as a negated condition so that not-a-number fails too; the upper bound
                // keeps the casts to integers defined.
                if (!(xe >= 0 && ye >= 0 && xe < 65536 && ye < 65536) || !plane) continue;
                const uint64_t x0 = static_cast<uint64_t>(xe), y0 = static_cast<uint64_t>(ye);
                // Checks the level's bounds and then the plane's byte count up to the tile's last
                // sample. A 32 x 32 tile at x = 64, y = 0 with stride 128 needs 31 x 128 + 96 =
                // 4,064 bytes. Testing th first avoids th - 1 going below zero.
                if (x0 + tw > lw || y0 + th > lh || (th && (y0 + th - 1) * stride + x0 + tw > size)) continue;
                uint8_t* tile8 = c->bytes + kTile8;
                int16_t* tile16 = at16(c, kTile16);
                // Packs the rows without gaps, so that the later stages can use the tile width as
                // their stride.
                for (int r = 0; r < th; ++r) memcpy(tile8 + r * tw, plane + (y0 + r) * stride + x0, tw);
                // The factor 16 gives four fractional bits for the halvings of the transform; 255
                // becomes 4,080.
                for (int i = 0; i < tw * th; ++i) tile16[i] = static_cast<int16_t>(tile8[i] * 16);
                if (log & 1) {
                    CLogger::Print("BlurM: PYRYU8[%dx%df][OBJ=%d][Y=%d][X=%d]=[\n", tw, th, w, ty, tx);
                    printPyrRoiU8(plane, static_cast<int>(x0), static_cast<int>(y0), tw, th, static_cast<int>(stride));
                    CLogger::Print("BlurM: ];\nBlurM: ROIS16[%dx%df][OBJ=%d][Y=%d][X=%d]=[\n", tw, th, w, ty, tx);
                    print2dRoiDBL(tile16, 0, 0, tw, th, tw);
                    CLogger::Print("BlurM: ];\n");
                }
                const sTileScores s = scoreTile(c, tw, th, threshold, log);
                for (unsigned m = 0; m < 4; ++m) Set(c, kOutputAt + 64 * t + 16 * m + 4 * w, s.v[m]);
            }
    }
    if (log & 1) logOutput(c, level);
    // Set last, and also when every tile was skipped: 0 means the frame was processed, not that it
    // has scores.
    Set<int32_t>(c, kResultAt, 0);
}

}  // namespace BlurM
