/*
 * Turns the raw outputs of the attention and landmark/occlusion networks into scores, landmarks,
 * an occlusion map, a refined face box and engagement flags for one face. start must succeed
 * before process, since it stores the configuration and the caller's work area that later steps
 * write to. process unpacks and checks each network blob, runs the attention step, then the
 * landmark step, and sets the engagement flags last from what both left in the result. The
 * landmark step works in an upright frame and turns its results back to the image's orientation.
 * The eye filter carries state from frame to frame, while the maps in the work area are rebuilt
 * whenever landmark data is present.
 */
#include "camera/algorithms/neural_vision/DCN/modules/fd/mt_post_proc.h"

#include <math.h>
#include <string.h>

#include "framework/log/logger.h"

namespace {

// The crop's side relative to the face's longer side. 16 map cells / 1.33 is about 12, so the
// middle 12 cells (2 to 13) cover roughly the face itself.
constexpr float kCropSide = 1.33f;
constexpr uint32_t kMapCells = 16, kWindow = 12, kWindowFrom = 2, kOccChannel = 7, kLandmarks = 7;

void fail(const char* text) { RUZ_ERR(__FILE__, "%s", text); }

template <size_t N>
constexpr void copyText(char (&to)[N], const char* from) {
    // Stops one short of the end and writes no terminator, so the target must already be zeroed,
    // as c{} does in makeBuiltin.
    for (size_t i = 0; i + 1 < N && from[i]; ++i) to[i] = from[i];
}
constexpr FwDetectorMtPostProcConfig makeBuiltin() {
    FwDetectorMtPostProcConfig c{};
    copyText(c.version, "15.5");
    c.imageHeight = 1312, c.imageWidth = 1104;
    c.blendThreshold = 0.58191f;
    c.unused20[1] = 0.1f;
    c.rangeMin = -127.0f, c.rangeMax = 128.0f;
    c.unused36[1] = -127.0f, c.unused36[2] = 128.0f;
    c.eyesClosedThreshold = 0.162622f;
    c.further[0] = -127.0f, c.further[1] = 128.0f;
    c.occlusionThreshold = 0.76481998f;
    c.loMin = -13.19111f, c.loMax = 13.294976f;
    c.loFormat = 0;
    c.refineBox = 1;
    return c;
}

float sigmoid(float v) { return 1.0f / (1.0f + expf(-v)); }
uint32_t bytesPerElement(uint32_t format) {
    // Indexed by pixel format: U8 (1) takes 1 byte and F32 (6) takes 4.
    static const uint32_t kBytes[8] = {1, 1, 0, 2, 2, 2, 4, 2};
    return format < 8 ? kBytes[format] : 0;
}
float clampf(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }
int32_t clampi(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// Bilinear over an n x n grid m(i, j) at (px, py), already within [0, n - 1];
// the last cell is reached as index n - 2 with fraction 1.
template <typename M>
float bilinear(M m, float px, float py, uint32_t n) {
    uint32_t ix = static_cast<uint32_t>(px), iy = static_cast<uint32_t>(py);
    float fx = px - static_cast<float>(ix), fy = py - static_cast<float>(iy);
    // With n = 12 and px = 11, ix would be 11 and ix + 1 would leave the grid. Index 10 with
    // fraction 1 gives cell 11 its full weight instead.
    if (ix >= n - 1) ix = n - 2, fx = 1.0f;
    if (iy >= n - 1) iy = n - 2, fy = 1.0f;
    return m(iy, ix) * (1 - fx) * (1 - fy) + m(iy, ix + 1) * fx * (1 - fy) + m(iy + 1, ix) * (1 - fx) * fy +
           m(iy + 1, ix + 1) * fx * fy;
}

// Engagement limits by platform group.
enum eGroup { kGroupA, kGroupB, kGroupC, kGroupOther };
// Platform 27 and numbers above 30 fall to kGroupOther. Platform 0 would as well, but start
// refuses it.
eGroup groupOf(uint32_t p) {
    switch (p) {
        case 1:
        case 2:
        case 3:
        case 4:
        case 21:
        case 22:
        case 23:
        case 24:
        case 25:
        case 28:
        case 29:
        case 30: return kGroupA;
        case 5:
        case 6:
        case 13:
        case 14: return kGroupB;
        default: break;
    }
    if ((p >= 7 && p <= 12) || (p >= 15 && p <= 20) || p == 26) return kGroupC;
    return kGroupOther;
}

// The regressor's rows: E, then x0', y0', ... x6', y6'; columns left, top, right, bottom.
const float kRegress[15][4] = {
    {-0.58479977f, -0.54838437f, 0.6896137f, 0.7260291f},   {-0.05886741f, 0.02687532f, -0.10582192f, -0.02007919f},
    {-0.07522154f, -0.09794447f, 0.02671723f, 0.0039943f},  {-0.0129902f, -0.04175691f, 0.08592191f, 0.0571552f},
    {-0.19269113f, -0.12532519f, 0.26173276f, 0.3290987f},  {0.21084143f, 0.03722509f, 0.15875675f, -0.01485959f},
    {0.12542754f, 0.31950045f, -0.10635044f, 0.08772247f},  {0.00468766f, -0.02089528f, 0.03482053f, 0.00923759f},
    {0.20200357f, -0.00931804f, -0.11874187f, -0.3300635f}, {-0.05767591f, 0.01224819f, -0.06041597f, 0.00950813f},
    {-0.04725488f, -0.09033624f, 0.07632458f, 0.03324323f}, {-0.02198172f, -0.00316592f, -0.07045886f, -0.05164305f},
    {-0.05003623f, -0.08042169f, 0.08368184f, 0.05329638f}, {-0.06401385f, -0.01053049f, -0.04280244f, 0.01068092f},
    {0.03777267f, 0.08384519f, -0.2233641f, -0.17729157f}};

}  // namespace

// Built at compile time and kept for the whole run, so the reference handed out below never
// dangles.
constexpr FwDetectorMtPostProcConfig kBuiltin = makeBuiltin();

const FwDetectorMtPostProcConfig& FwDetectorMtPostProcBuiltin() { return kBuiltin; }

bool computeEyesClosedScore(const FwDetectorBuffer& logits, bool restart, FwDetectorDblExpTemporalFilter& filter,
                            float& score) {
    const auto* p = reinterpret_cast<const int8_t*>(static_cast<uintptr_t>(logits.data));
    if (!p) return false;
    // Two signed 8-bit logits, one per row: the second lies a full pitch after the first, not next
    // to it.
    const float l0 = logits.scale * p[0] + logits.offset, l1 = logits.scale * p[logits.pitch] + logits.offset;
    // Taking the larger logit off both keeps expf from overflowing and leaves the ratio unchanged.
    // Logits 1 and 3 become -2 and 0, and pr is 1 / (0.135 + 1) = 0.88.
    const float m = l0 > l1 ? l0 : l1;
    const float e0 = expf(l0 - m), e1 = expf(l1 - m);
    const float pr = e1 / (e0 + e1);
    // The reset comes before the new sample, so a new track starts from its own first value and
    // not from the previous face's history.
    if (restart) filter.reset();
    score = filter.filter(pr);
    return true;
}

// Predicts a box from seven landmarks and blends it with the detector's box in x, y, w and h.
// Returns 0 and leaves the box alone when it has nothing to change. Both must be in the upright
// frame, because the weights and the vertical margins tell top from bottom.
uint32_t fwDetectorFaceBBoxRegress(const float* lm, uint32_t bytes, float score, float threshold, float& x, float& y,
                                   float& w, float& h) {
    // 56 bytes are 7 points of two floats. The negated test also turns away a NaN threshold, and a
    // threshold below 1 keeps the division by 1 - threshold valid.
    if (bytes != 56 || !(threshold > 0 && threshold < 1)) return 0;
    float mx = 0, my = 0;
    for (uint32_t k = 0; k < kLandmarks; ++k) mx += lm[2 * k], my += lm[2 * k + 1];
    mx /= kLandmarks, my /= kLandmarks;
    float e = 0;
    for (uint32_t k = 0; k < kLandmarks; ++k) {
        const float dx = lm[2 * k] - mx, dy = lm[2 * k + 1] - my;
        e += dx * dx + dy * dy;
    }
    e = sqrtf(e);
    // Landmarks that all fall on one point give no scale to predict a box from.
    if (e < 1e-7f) return 0;
    float edge[4];
    for (uint32_t c = 0; c < 4; ++c) {
        // Left and right start from the mean x, top and bottom from the mean y. The other terms
        // are offsets from the mean or the spread e, so the predicted box moves and scales with
        // the landmarks.
        float v = (c % 2 ? my : mx) + kRegress[0][c] * e;
        for (uint32_t k = 0; k < kLandmarks; ++k)
            v += kRegress[1 + 2 * k][c] * (lm[2 * k] - mx) + kRegress[2 + 2 * k][c] * (lm[2 * k + 1] - my);
        edge[c] = v;
    }
    // b is the detector box's share. With the threshold at 0.58191, a score of 0.79 gives 0.208 /
    // 0.418, about 0.5, and a score at or below the threshold gives 0.
    float b = clampf((score - threshold) / (1 - threshold), 0, 1);
    float limit = 0;
    if (h >= 1e-7f) {
        float lo = lm[1], hi = lm[1];
        for (uint32_t k = 1; k < kLandmarks; ++k)
            lo = lm[2 * k + 1] < lo ? lm[2 * k + 1] : lo, hi = lm[2 * k + 1] > hi ? lm[2 * k + 1] : hi;
        // The landmarks should keep a margin of 25% of the height from the top edge and 15% from
        // the bottom edge. A landmark above or below the box makes n negative, limit stays 0 and
        // the predicted box is taken whole.
        const float top = (lo - y) / (0.25f * h), bottom = (y + h - hi) / (0.15f * h);
        const float n = top < bottom ? top : bottom;
        if (n >= 0) {
            // The limit rises smoothly with the margin: n = 0.5 gives 1 - 0.25 = 0.75, and n of 1
            // or more sets no limit.
            const float t = 1 - (n < 1 ? n : 1);
            limit = 1 - t * t;
        }
    }
    b = b < limit ? b : limit;
    // The detector's box keeps its full weight, so there is nothing to blend.
    if (b >= 1) return 0;
    x = edge[0] * (1 - b) + b * x;
    y = edge[1] * (1 - b) + b * y;
    w = (edge[2] - edge[0]) * (1 - b) + b * w;
    h = (edge[3] - edge[1]) * (1 - b) + b * h;
    return 1;
}

namespace {
// Maximum (kMax) or minimum over a 3 x 3 box, done as three rows into column and then three
// neighbours along it. src and dst must be separate grids, because row i of src is still read
// after row i of dst has been written. Border cells copy the result of their inner neighbour.
template <bool kMax>
void morph3x3(const float* src, float* dst, uint32_t rows, uint32_t cols) {
    auto pick = [](float a, float b) { return kMax ? (a > b ? a : b) : (a < b ? a : b); };
    float column[64];
    // column holds 64 values. A wider grid is left undone and dst is not written.
    if (cols > 64) return;
    for (uint32_t i = 1; i + 1 < rows; ++i) {
        for (uint32_t j = 0; j < cols; ++j)
            column[j] = pick(pick(src[(i - 1) * cols + j], src[i * cols + j]), src[(i + 1) * cols + j]);
        float* row = dst + i * cols;
        for (uint32_t j = 1; j + 1 < cols; ++j) row[j] = pick(pick(column[j - 1], column[j]), column[j + 1]);
        if (cols >= 3) row[0] = row[1], row[cols - 1] = row[cols - 2];
    }
    if (rows >= 3) {
        memcpy(dst, dst + cols, cols * sizeof(float));
        memcpy(dst + (rows - 1) * cols, dst + (rows - 2) * cols, cols * sizeof(float));
    } else if (rows == 2) {
        memcpy(dst, src + cols, cols * sizeof(float));
        memcpy(dst + cols, src, cols * sizeof(float));
    }
}
}  // namespace

void fwDetectorDilateBox3x3(const float* src, float* dst, uint32_t rows, uint32_t cols) {
    morph3x3<true>(src, dst, rows, cols);
}
void fwDetectorErodeBox3x3(const float* src, float* dst, uint32_t rows, uint32_t cols) {
    morph3x3<false>(src, dst, rows, cols);
}

bool FwDetectorMtPostProc::start(const FwDetectorMtPostProcConfig& cfg, const FwDetectorAdPreProcParams& params,
                                 FwDetectorMtPostProcState& work, uint32_t platform) {
    // This and the range check come first, so either refusal leaves the earlier configuration and
    // work area in place.
    if (platform == 0) {
        fail("Unknown platform ID!\n");
        return false;
    }
    mPlatform = platform;
    if (!(cfg.rangeMax > cfg.rangeMin)) {
        fail("Invalid FwDetectorMtPostProc input range!\n");
        return false;
    }
    mCfg = cfg;
    if (!adStart(cfg)) return false;
    // Only the pointer is kept, so the work area has to outlive the calls to process.
    mWork = &work;
    memset(&work, 0, sizeof work);
    // The centre of cell i on a 0 to 1 scale: 1/32 for cell 0 and 31/32 for cell 15. This has to
    // follow the memset.
    for (uint32_t i = 0; i < kMapCells; ++i) work.bins[i] = (2.0f * i + 1) / 32.0f;
    mParams = params;
    return true;
}

bool FwDetectorMtPostProc::unpack(const FwDetectorMetaBuffer& blob, uint32_t n, const FwDetectorTensorDesc* desc,
                                  FwDetectorBuffer* out) const {
    // Clearing both entries first gives an output without a descriptor a data address of 0, which
    // the later steps take as absent.
    out[0] = out[1] = FwDetectorBuffer{};
    for (uint32_t k = 0; k < n && k < 2; ++k) {
        const FwDetectorTensorDesc& d = desc[k];
        if (!d.rowsA || !d.width) {
            fail("Buffer has 0 size!\n");
            return false;
        }
        // Rows are padded to a multiple of 64 bytes: 16 one-byte elements give (16 + 63) / 64 * 64
        // = 64.
        const uint64_t pitch = (uint64_t{d.width} * bytesPerElement(d.format) + 63) / 64 * 64;
        if (pitch > 0xFFFFFFFFull) {
            fail("Detected overflow in row bytes for attention network output!\n");
            return false;
        }
        const uint64_t rows = uint64_t{d.rowsA} * d.rowsB;
        // Worked out in 64 bits: 128 rows of 64 bytes need 8,192 bytes beyond the output's offset.
        if (uint64_t{blob.size} < pitch * rows + blob.offsets[k]) {
            fail("Detected overflow of attention network output!\n");
            return false;
        }
        // A blob without data keeps the address 0 and does not become a bare offset that would
        // look like a valid pointer.
        out[k] = {blob.data ? blob.data + blob.offsets[k] : 0,
                  static_cast<uint32_t>(rows),
                  d.width,
                  static_cast<uint32_t>(pitch),
                  d.format > 7 ? 8 : d.format,
                  d.scale,
                  d.offset};
    }
    return true;
}

void FwDetectorMtPostProc::cropOf(const sCIspFwDetectorFace& f, int16_t crop[4]) const {
    // A square around the face's centre. A 200 x 200 face at (100, 100) gives a side of 266 and a
    // crop from 67 to 333 both ways.
    const float s = kCropSide * (f.width > f.height ? f.width : f.height);
    const float ox = f.x + f.width / 2 - s / 2, oy = f.y + f.height / 2 - s / 2;
    const int32_t W = static_cast<int32_t>(mCfg.imageWidth), H = static_cast<int32_t>(mCfg.imageHeight);
    // Each edge is clamped separately, so a crop at the image's border is no longer square: a 200
    // wide face at x = 0 runs from 0 to 233. A face wholly left of the image gets width 0.
    const int32_t l = clampi(fwDetectorRound(ox), 0, W - 1), t = clampi(fwDetectorRound(oy), 0, H - 1);
    const int32_t r = clampi(fwDetectorRound(ox + s), 0, W), b = clampi(fwDetectorRound(oy + s), 0, H);
    crop[0] = static_cast<int16_t>(l), crop[1] = static_cast<int16_t>(t);
    crop[2] = static_cast<int16_t>(r - l), crop[3] = static_cast<int16_t>(b - t);
}

bool FwDetectorMtPostProc::process(const FwDetectorMetaBuffer& attention, const FwDetectorMetaBuffer& landmarks,
                                   uint32_t mode, uint32_t faceIndex, sCIspFwDetectorFace& face,
                                   sCIspFwDetectorADResults& result) {
    result.attnOutputPresent = attention.data != 0;
    result.loOutputPresent = landmarks.data != 0;
    // Taken before the attention step feeds the eye filter, so the checkpoint holds the state this
    // frame started from.
    recordAttentionCheckpoint(result.checkpoint);
    result.mode = mode;
    // Saves the detector's own box and score before the landmark step may overwrite the box.
    memcpy(face.original, &face, kFwDetectorFaceHead);
    memset(result.moduleVersion, 0, sizeof result.moduleVersion);
    memcpy(result.moduleVersion, fwDetectorVersion(), strnlen(fwDetectorVersion(), 7));
    memcpy(result.configVersion, mCfg.version, sizeof result.configVersion);
    // The configured version may fill all its bytes, so the terminator is forced.
    result.configVersion[7] = 0;
    if (face.orientation == kFaceOrientationInvalid) {
        RUZ_ERR(__FILE__, "Invalid face orientation (%d)!\n", 0);
        return false;
    }
    if (attention.count != mParams.attnOutputCount) {
        RUZ_ERR(__FILE__, "Unexpected number of offsets: %d!\n", static_cast<int>(attention.count));
        return false;
    }
    FwDetectorBuffer outs[2];
    if (!unpack(attention, attention.count, mParams.attnOutputs, outs)) return false;
    // Must run before postProcessLO, which reads the crop this step writes to the result.
    if (!postProcessAttention(outs, attention.count, faceIndex, mode, face.orientation, face, result)) return false;
    if (!unpack(landmarks, mParams.loOutputCount, mParams.loOutputs, outs)) return false;
    if (!postProcessLO(face, outs, mParams.loOutputCount, result, face.orientation)) return false;
    // Last, because it reads faceOccluded and attentionPresent from the steps above. Bit 1 of mode
    // selects the strict limits.
    setEngagementStatus(face, result, (mode & 2) != 0, mode);
    return true;
}

float FwDetectorMtPostProc::occlusionSample(float u, float v) const {
    const float n = static_cast<float>(kWindow);
    // The centre of window cell i lies at (i + 0.5) / 12, so u = 0.5 gives 5.5, midway between map
    // cells 7 and 8. Points outside the window read its edge cells.
    const float px = clampf(n * u - 0.5f, 0, n - 1), py = clampf(n * v - 0.5f, 0, n - 1);
    const FwDetectorMtPostProcState& w = *mWork;
    return bilinear([&](uint32_t i, uint32_t j) { return w.a[kWindowFrom + i][8 * (kWindowFrom + j) + kOccChannel]; },
                    px, py, kWindow);
}

// Writes a 12 x 12 upright map turned back to the image's orientation. The strides count floats,
// so both the interleaved maps and a plain grid can be read. Orientation 2 sends the upright top
// left cell to the bottom left, orientation 3 to the top right. An orientation outside 1 to 4
// writes nothing.
void FwDetectorMtPostProc::writeOcclusion(const float* m, uint32_t rowStride, uint32_t colStride, uint32_t o,
                                          float* out) const {
    if (o == 0 || o > 4) return;
    for (uint32_t i = 0; i < kWindow; ++i)
        for (uint32_t j = 0; j < kWindow; ++j) {
            const float v = m[i * rowStride + j * colStride];
            switch (o) {
                case 1: out[12 * i + j] = v; break;
                case 2: out[12 * (11 - j) + i] = v; break;
                case 3: out[12 * j + 11 - i] = v; break;
                default: out[12 * (11 - i) + 11 - j] = v; break;
            }
        }
}

bool FwDetectorMtPostProc::postProcessLO(sCIspFwDetectorFace& face, const FwDetectorBuffer* outputs, uint32_t count,
                                         sCIspFwDetectorADResults& result, uint32_t o) {
    if (count != 1) {
        RUZ_ERR(__FILE__, "Unexpected number of LO buffers provided(%u)!\n", count);
        return false;
    }
    const FwDetectorBuffer& in = outputs[0];
    // Without a landmark output the face counts as not occluded, and the other landmark and
    // occlusion fields are left untouched.
    if (!in.data) {
        result.faceOccluded = 0;
        return true;
    }
    if (!(mCfg.loMax > mCfg.loMin)) {
        fail("Landmark/occlusion disabled in FwDetectorMtPostProc!\n");
        return false;
    }
    FwDetectorMtPostProcState& w = *mWork;
    const auto* base = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(in.data));
    if (in.format == kFwDetectorF32) {
        for (uint32_t y = 0; y < kMapCells; ++y)
            for (uint32_t e = 0; e < 128; ++e) {
                float v;
                // Float input is already interleaved like w.a: 16 columns of 8 channels make 128
                // values a row.
                memcpy(&v, base + uint64_t{y} * in.pitch + 4 * e, 4);
                w.a[y][e] = sigmoid(v);
            }
    } else {
        // The 8-bit input stores its channels one below the other, 16 rows each. With the built-in
        // range q is 26.486 / 255 = 0.1039, so a value of 10 becomes 1.039 and its sigmoid about
        // 0.74.
        const float q = (mCfg.loMax - mCfg.loMin) / 255.0f;
        for (uint32_t c = 0; c < 8; ++c)
            for (uint32_t y = 0; y < kMapCells; ++y)
                for (uint32_t x = 0; x < kMapCells; ++x)
                    w.a[y][8 * x + c] = sigmoid(q * static_cast<int8_t>(base[uint64_t{16 * c + y} * in.pitch + x]));
    }
    float lm[kLandmarks][2];
    for (uint32_t j = 0; j < kLandmarks; ++j) {
        uint32_t pr = 0, pc = 0;
        float best = w.a[0][j];
        for (uint32_t r = 0; r < kMapCells; ++r)
            for (uint32_t c = 0; c < kMapCells; ++c)
                if (w.a[r][8 * c + j] > best) best = w.a[r][8 * c + j], pr = r, pc = c;
        // Up to two cells are taken on each side of the peak, fewer at the border: a peak in row 0
        // uses rows 0 to 2. The weighted mean of the cell centres then places the landmark finer
        // than one cell.
        const uint32_t r0 = pr >= 2 ? pr - 2 : 0, r1 = pr + 2 <= 15 ? pr + 2 : 15;
        const uint32_t c0 = pc >= 2 ? pc - 2 : 0, c1 = pc + 2 <= 15 ? pc + 2 : 15;
        float total = 0, sx = 0, sy = 0;
        for (uint32_t r = r0; r <= r1; ++r)
            for (uint32_t c = c0; c <= c1; ++c) {
                const float v = w.a[r][8 * c + j];
                total += v, sx += v * w.bins[c], sy += v * w.bins[r];
            }
        float* p = result.landmarks.point[j];
        // A map with almost no weight has no usable position, so the point and its confidence
        // become 0 and the division is avoided.
        if (total >= 1e-7f) p[0] = sx / total, p[1] = sy / total, p[2] = 1;
        else p[0] = p[1] = p[2] = 0;
        // lm keeps the upright 0 to 1 position for the occlusion samples, since the record's point
        // is turned into pixels further down.
        lm[j][0] = p[0], lm[j][1] = p[1];
    }
    // The face region: where the landmark maps, closed by a 3 x 3 box, are weak the occlusion map is not the face's.
    for (uint32_t y = 0; y < kMapCells; ++y)
        for (uint32_t x = 0; x < kMapCells; ++x) {
            float s = 0;
            for (uint32_t c = 0; c < kLandmarks; ++c) s += w.a[y][8 * x + c] > 0 ? w.a[y][8 * x + c] : 0;
            w.b[y][x] = s;
        }
    // Dilating and then eroding fills small gaps between the landmark peaks. The result ends up in
    // w.b, and it must mask the occlusion channel before any region is sampled.
    fwDetectorDilateBox3x3(&w.b[0][0], &w.c[0][0], 16, 16);
    fwDetectorErodeBox3x3(&w.c[0][0], &w.b[0][0], 16, 16);
    for (uint32_t y = 0; y < kMapCells; ++y)
        for (uint32_t x = 0; x < kMapCells; ++x)
            if (w.b[y][x] < 0.2f) w.a[y][8 * x + kOccChannel] = 0;
    // Occluded regions.
    auto segment = [&](uint32_t from, uint32_t to, bool sides) {
        const float px = lm[from][0], py = lm[from][1], dx = lm[to][0] - px, dy = lm[to][1] - py;
        float s = 0;
        // Four points at 0, 1/3, 2/3 and 1 of the way between the two landmarks.
        for (uint32_t k = 0; k <= 3; ++k) s += occlusionSample(px + k / 3.0f * dx, py + k / 3.0f * dy);
        if (!sides) return s / 4;
        // Two more points lie to one side, half the segment's length away. A segment running right
        // by 0.2 puts them 0.1 below it. Swapping from and to would move them to the other side.
        s += occlusionSample(px + 0.33f * dx - 0.5f * dy, py + 0.33f * dy + 0.5f * dx);
        s += occlusionSample(px + 0.66f * dx - 0.5f * dy, py + 0.66f * dy + 0.5f * dx);
        return s / 6;
    };
    const float step = 1.0f / 12;
    const float middle = (occlusionSample(lm[4][0], lm[4][1]) + occlusionSample(lm[4][0] - step, lm[4][1]) +
                          occlusionSample(lm[4][0] + step, lm[4][1]) + occlusionSample(lm[4][0], lm[4][1] - step)) /
                         4;
    const float scores[4] = {segment(2, 0, true), segment(1, 3, true), middle, segment(5, 6, false)};
    result.occludedRegions = 0;
    for (uint32_t i = 0; i < 4; ++i) {
        result.regionScores[i] = scores[i];
        // Bit i stands for region i, and a score equal to the threshold does not count as
        // occluded.
        if (scores[i] > mCfg.occlusionThreshold) result.occludedRegions |= 1u << i;
    }
    result.faceOccluded = result.occludedRegions != 0;
    // Landmarks back to the image's orientation, then to pixels of the crop.
    const float cx = result.crop[0], cy = result.crop[1], cw = result.crop[2], ch = result.crop[3];
    float px[kLandmarks][2];
    for (uint32_t j = 0; j < kLandmarks; ++j) {
        float* p = result.landmarks.point[j];
        float x = p[0], y = p[1];
        // Undoes the upright turn: for orientation 2 the upright point (0.25, 0.5) becomes (0.5,
        // 0.75).
        if (o == 2) x = p[1], y = 1 - p[0];
        else if (o == 3) x = 1 - p[1], y = p[0];
        else if (o == 4) x = 1 - p[0], y = 1 - p[1];
        p[0] = x * cw + cx, p[1] = y * ch + cy;
        px[j][0] = p[0], px[j][1] = p[1];
    }
    const float* windowA = &w.a[kWindowFrom][8 * kWindowFrom + kOccChannel];
    // The way out whenever the box is not refined: it writes the map as sampled for the first crop
    // and still reports success.
    auto plain = [&] {
        writeOcclusion(windowA, 128, 8, o, result.occlusion);
        return true;
    };
    if (!mCfg.refineBox) return plain();
    // Refinement in the upright frame.
    float up[kLandmarks * 2];
    for (uint32_t j = 0; j < kLandmarks; ++j) {
        const float x = px[j][0], y = px[j][1];
        float u = x, v = y;
        // Negating a coordinate turns the frame without needing the image size: for orientation 2,
        // (300, 500) becomes (-500, 300). Negative values do no harm, as the regressor works
        // relative to the landmarks' mean.
        if (o == 2) u = -y, v = x;
        else if (o == 3) u = y, v = -x;
        else if (o == 4) u = -x, v = -y;
        up[2 * j] = u, up[2 * j + 1] = v;
    }
    float X = face.x, Y = face.y, Wd = face.width, Ht = face.height;
    // Negation swaps the near and far edges, so the new origin comes from the far one: y = 100
    // with height 50 gives X = -150 with width 50. Width and height trade places on a quarter
    // turn.
    if (o == 2) X = -face.y - face.height, Y = face.x, Wd = face.height, Ht = face.width;
    else if (o == 3) X = face.y, Y = -face.x - face.width, Wd = face.height, Ht = face.width;
    else if (o == 4) X = -face.x - face.width, Y = -face.y - face.height;
    if (!fwDetectorFaceBBoxRegress(up, sizeof up, face.score, mCfg.blendThreshold, X, Y, Wd, Ht)) return plain();
    float nx = X, ny = Y, nw = Wd, nh = Ht;
    // The inverse of the turn above: X = -150 with width 50 gives y = 100 again.
    if (o == 2) nx = Y, ny = -X - Wd, nw = Ht, nh = Wd;
    else if (o == 3) nx = -Y - Ht, ny = X, nw = Ht, nh = Wd;
    else if (o == 4) nx = -X - Wd, ny = -Y - Ht;
    const float iw = static_cast<float>(mCfg.imageWidth), ih = static_cast<float>(mCfg.imageHeight);
    // The refined box must have a size and touch the image. Written as a negation so that a NaN
    // also keeps the detector's box.
    if (!(nw > 0 && nh > 0 && nx < iw - 1 && ny < ih - 1 && nx + nw - 1 >= 0 && ny + nh - 1 >= 0)) return plain();
    face.x = nx, face.y = ny, face.width = nw, face.height = nh;
    // The crop's sides are divisors below. The refined box has already been stored and stays even
    // when the map is written unrefined.
    if (cw <= 0 || ch <= 0) return plain();
    int16_t nc[4];
    cropOf(face, nc);
    // The refined crop's edges as fractions of the first crop: if that starts at 67 and is 266
    // wide, a new crop from 100 to 300 runs from 0.124 to 0.876.
    const float sL = (nc[0] - cx) / cw, tT = (nc[1] - cy) / ch, sR = (nc[0] + nc[2] - cx) / cw,
                tB = (nc[1] + nc[3] - cy) / ch;
    float a = sL, b = tT, c = sR, d = tB;
    // The maps are upright, so the edges are turned the same way. For orientation 2 the image's
    // bottom edge becomes the left one.
    if (o == 2) a = 1 - tB, b = sL, c = 1 - tT, d = sR;
    else if (o == 3) a = tT, b = 1 - sR, c = tB, d = 1 - sL;
    else if (o == 4) a = 1 - sR, b = 1 - tB, c = 1 - sL, d = 1 - tT;
    for (uint32_t k = 0; k < kMapCells; ++k)
        for (uint32_t j = 0; j < kMapCells; ++j) {
            // Each cell centre of the new crop is looked up in the old map. With unchanged edges,
            // j = 0 gives u = 1/32 and qx = 0, the same cell. The result goes to w.b because w.a
            // is still being read.
            const float u = a + (j + 0.5f) * (c - a) / 16, v = b + (k + 0.5f) * (d - b) / 16;
            const float qx = clampf(16 * u - 0.5f, 0, 15), qy = clampf(16 * v - 0.5f, 0, 15);
            w.b[k][j] =
                bilinear([&](uint32_t r, uint32_t s) { return w.a[r][8 * s + kOccChannel]; }, qx, qy, kMapCells);
        }
    writeOcclusion(&w.b[kWindowFrom][kWindowFrom], 16, 1, o, result.occlusion);
    return true;
}

void FwDetectorMtPostProc::setEngagementStatus(const sCIspFwDetectorFace& face, sCIspFwDetectorADResults& r,
                                               bool strict, uint32_t mode) const {
    const eGroup g = groupOf(mPlatform);
    // Strict mode narrows the distance range to 250 to 500, except in kGroupOther, where it stays
    // 200 to 600. A distance equal to a limit passes.
    const float nearLimit = g == kGroupOther ? 200.0f : strict ? 250.0f : 200.0f;
    const float farLimit = g == kGroupOther ? 600.0f : strict ? 500.0f : g == kGroupA ? 650.0f : 600.0f;
    // A pitch of -50 passes in group A outside strict mode but fails in strict mode and in groups
    // B and C.
    const float lowestPitch = strict || g == kGroupB || g == kGroupC ? -45.0f : -55.0f;
    uint32_t flags = 0;
    if (!face.selected) flags |= kEngNoFace;
    if (face.distance < nearLimit) flags |= kEngClose;
    else if (face.distance > farLimit) flags |= kEngTooFar;
    if (g == kGroupA && face.orientation != kFaceOrientationUpright) flags |= kEngPose;
    if (!r.attentionPresent) flags |= kEngNoAttn;
    if (face.yaw < -25.0f || face.yaw > 25.0f || face.pitch < lowestPitch || face.pitch > 5.0f) {
        flags |= kEngPose;
        // Done after the kEngNoAttn test, so this frame's flags show only the pose as the reason
        // while attentionPresent is withdrawn.
        if ((g == kGroupB || g == kGroupC) && !(mode & 1)) r.attentionPresent = 0;
    }
    if (r.faceOccluded) flags |= kEngFaceOcc;
    r.engagement = flags;
    r.uxCode = 0;
    // The looser mask leaves out bit 5, the one taviEngagementStatusStrRepFirstMatch calls
    // "FaceOcc".
    r.engaged = (flags & (strict ? 0x3Fu : 0x1Fu)) == 0;
}

bool FwDetectorMtPostProcAdEyes::adStart(const FwDetectorMtPostProcConfig& cfg) {
    mThreshold = cfg.eyesClosedThreshold;
    mFurther[0] = cfg.further[0], mFurther[1] = cfg.further[1];
    // The filter starts empty, so no eye state survives a restart.
    mEyes.reset();
    return true;
}

void FwDetectorMtPostProcAdEyes::recordAttentionCheckpoint(sCIspFwDetectorAdPostProcCheckpoint& cp) const {
    memset(&cp, 0, sizeof cp);
    cp.eyes = {mEyes.state, mEyes.level, mEyes.trend};
}

bool FwDetectorMtPostProcAdEyes::postProcessAttention(const FwDetectorBuffer* outputs, uint32_t count,
                                                      uint32_t faceIndex, uint32_t, uint32_t, sCIspFwDetectorFace& face,
                                                      sCIspFwDetectorADResults& r) {
    r.eyesThresholdComplement = 1 - mThreshold;
    r.entries = 1;
    r.faceIndex = faceIndex;
    // Computed ahead of the early exits, because the landmark step needs the crop even when there
    // is no attention output.
    cropOf(face, r.crop);
    if (count != 1) {
        RUZ_ERR(__FILE__, "AD: Unexpected number of network outputs: %d\n", static_cast<int>(count));
        return false;
    }
    const FwDetectorBuffer& o = outputs[0];
    if (!o.data) {
        // Without an output the scores are -1, attention counts as present so that its absence
        // does not block engagement, and the eye filter is not advanced.
        r.attentionScore = -1, r.attentionPresent = 1, r.glassesScore = -1, r.glasses = 0;
        r.eyesClosedScore = -1, r.eyesClosed = 0;
    } else {
        if (o.width != 1 || o.height != 2) {
            RUZ_ERR(__FILE__, "attnInput buffer size incorrect (expected w x h: %d x %d, actual %d x %d)\n", 1, 2,
                    static_cast<int>(o.width), static_cast<int>(o.height));
            return false;
        }
        float c = 0;
        // The data address was checked above, so c is set. A new track restarts the filter.
        computeEyesClosedScore(o, face.newTrack != 0, mEyes, c);
        r.glassesScore = -1, r.glasses = 0;
        r.eyesClosedScore = c;
        // With the built-in threshold of 0.162622, a score of 0.2 means closed eyes, no attention
        // and an attention score of 0.8, which is below the reported complement of 0.837.
        r.eyesClosed = c >= mThreshold;
        r.attentionPresent = c < mThreshold;
        r.attentionScore = 1 - c;
    }
    r.reserved52[0] = r.reserved52[1] = 0;
    r.gazeScore = -1;
    return true;
}
