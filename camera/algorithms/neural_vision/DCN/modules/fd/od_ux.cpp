/*
 * Prepares the object network's input, scores its output map, and merges that result with depth
 * and face state into engagement flags and one feedback code. The object input is a fixed resize
 * of the reduced image, independent of any face. The score's detected flag is later read by the
 * feedback step, which also expects the engagement flags and eye and occlusion results to be
 * filled in already. Both scoring and feedback smooth over time unless started for single frames,
 * and both copy their remembered state into the result before changing it. Each class needs a
 * successful start before process.
 */
#include "camera/algorithms/neural_vision/DCN/modules/fd/od_ux.h"

#include <math.h>
#include <string.h>

#include "camera/foundation/maths/blaslite_lstm.h"
#include "framework/log/logger.h"

namespace {

// Returns nothing, so callers use the comma operator to log and return false in one statement. The
// text is passed as an argument, not as the format.
void fail(const char* text) { RUZ_ERR(__FILE__, "%s", text); }
float sigmoid(float v) { return 1.0f / (1.0f + expf(-v)); }

template <size_t N>
constexpr void copyText(char (&to)[N], const char* from) {
    for (size_t i = 0; i + 1 < N && from[i]; ++i) to[i] = from[i];
}
constexpr FwDetectorOdPreProcConfig makeOdPre() {
    FwDetectorOdPreProcConfig c{};
    copyText(c.version, "3.0");
    c.imageHeight = 1312, c.imageWidth = 1104, c.reducedHeight = 256, c.reducedWidth = 216;
    copyText(c.inputName, "input_1/q");
    c.dstHeight = 128, c.dstWidth = 128;
    c.input[0] = c.input[1] = 1;
    c.inputScale = 1.0f;
    return c;
}
constexpr FwDetectorOdPostProcConfig makeOdPost() {
    FwDetectorOdPostProcConfig c{};
    copyText(c.version, "3.0");
    c.imageHeight = 1312, c.imageWidth = 1104;
    copyText(c.outputName, "conv2d_15/convolution/q");
    c.mapHeight = c.mapWidth = 32;
    c.one = 1;
    c.scale = 1.0f;
    c.pixelThreshold = 0.1875f, c.scoreThreshold = 0.249581f;
    c.dequantMin = -10.5748f, c.dequantMax = 10.658f;
    return c;
}

// Ascending order for 16-bit samples, as the median in computeDepthDistance needs.
int byValue(const void* a, const void* b) {
    const uint16_t x = *static_cast<const uint16_t*>(a), y = *static_cast<const uint16_t*>(b);
    return x < y ? -1 : x > y ? 1 : 0;
}

// Both targets are 8-byte fields; copying at most 7 characters after the clearing keeps a
// terminating zero.
void versions(char* config, char* module, const char* version) {
    memset(config, 0, 8);
    memset(module, 0, 8);
    memcpy(config, version, strnlen(version, 7));
    memcpy(module, fwDetectorVersion(), strnlen(fwDetectorVersion(), 7));
}

}  // namespace

constexpr FwDetectorOdPreProcConfig kOdPre = makeOdPre();
constexpr FwDetectorOdPostProcConfig kOdPost = makeOdPost();
constexpr FwDetectorUxFeedbackProcConfig kUx{1312, 1104, 150, 800, 0.35f};

const FwDetectorOdPreProcConfig& FwDetectorOdPreProcBuiltin() { return kOdPre; }
const FwDetectorOdPostProcConfig& FwDetectorOdPostProcBuiltin() { return kOdPost; }
const FwDetectorUxFeedbackProcConfig& FwDetectorUxFeedbackProcBuiltin() { return kUx; }

// ---- object input ----

bool FwDetectorOdPreProc::start(const FwDetectorOdPreProcConfig& cfg, uint32_t platform) {
    if (platform == 0) return fail("Unknown platform ID!\n"), false;
    if (!cfg.imageWidth || !cfg.imageHeight) return fail("Invalid original image width or height!\n"), false;
    if (!cfg.reducedWidth || !cfg.reducedHeight) return fail("Invalid downsized image width or height!\n"), false;
    if (!cfg.dstWidth || !cfg.dstHeight) return fail("Invalid dst image width or height!\n"), false;
    mCfg = cfg;
    mPlatform = platform;
    return true;
}

bool FwDetectorOdPreProc::process(FwDetectorCropResizeCfg& out) const {
    // Guards the divisions below. A zero destination size needs no check here, as its scale of 0
    // fails the lower limit.
    if (!mCfg.reducedWidth || !mCfg.reducedHeight) return fail("Invalid downsized image width or height!\n"), false;
    const double sx = static_cast<double>(mCfg.dstWidth) / mCfg.reducedWidth;
    const double sy = static_cast<double>(mCfg.dstHeight) / mCfg.reducedHeight;
    if (sx > 4 || sy > 4) return fail("Scaling factor over 4!\n"), false;
    if (sx < 0.25 || sy < 0.25) return fail("Scaling factor less than 1/4!\n"), false;
    out = FwDetectorCropResizeCfg{};
    // With 216 x 256 reduced to 128 x 128, sx is 0.5926 and sy is 0.5, giving steps of 110592 and
    // 131072 and scales of 38836 and 32768 in 1/65536 units.
    out.stepX = static_cast<uint32_t>(fwDetectorRound(65536.0 / sx));
    out.stepY = static_cast<uint32_t>(fwDetectorRound(65536.0 / sy));
    out.scaleX = static_cast<uint32_t>(fwDetectorRound(sx * 65536.0));
    out.scaleY = static_cast<uint32_t>(fwDetectorRound(sy * 65536.0));
    out.dstWidth = mCfg.dstWidth, out.dstHeight = mCfg.dstHeight;
    out.upX = sx > 1, out.upY = sy > 1;
    return true;
}

// ---- object score ----

bool FwDetectorOdPostProc::start(const FwDetectorOdPostProcConfig& cfg, bool singleFrame, uint32_t platform) {
    if (platform == 0) return fail("Unknown platform ID!\n"), false;
    if (!cfg.imageWidth || !cfg.imageHeight) return fail("Invalid original image width or height!\n"), false;
    if (!(cfg.dequantMin < cfg.dequantMax)) return fail("Invalid FwDetectorOdPostProc input range!\n"), false;
    mCfg = cfg;
    mSingleFrame = singleFrame;
    mPlatform = platform;
    // A last time of 0 means no frame seen yet, so a restart carries no smoothing over.
    mLastTime = mTimeSince = 0;
    mFilter = FwDetectorDblExpTemporalFilter{};
    return true;
}

// Returns the fraction of map cells whose sigmoid reaches pixelThreshold, and leaves the
// probabilities in mMap. With the built-in score threshold a full 32 x 32 map needs 256 hits: 256
// / 1024 = 0.25 passes 0.249581, while 255 gives 0.2490.
float FwDetectorOdPostProc::computeOdScore(const FwDetectorBuffer& o, float pixelThreshold) {
    const uint32_t h = o.height < 32 ? o.height : 32, w = o.width < 32 ? o.width : 32;
    if (!h || !w || !o.data) return 0.0f;
    const auto* base = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(o.data));
    const float q = (mCfg.dequantMax - mCfg.dequantMin) / 255.0f;
    uint32_t hits = 0;
    for (uint32_t r = 0; r < h; ++r)
        for (uint32_t c = 0; c < w; ++c) {
            float v;
            // Signed bytes are scaled by the step alone, with no offset added. The built-in step
            // is 21.2328 / 255 = 0.0833, so a byte of -17 gives 0.195 and counts against 0.1875,
            // while -18 gives 0.183 and does not.
            if (o.format == kFwDetectorF32) memcpy(&v, base + uint64_t{r} * o.pitch + 4 * c, 4);
            else v = q * static_cast<int8_t>(base[uint64_t{r} * o.pitch + c]);
            mMap[r][c] = sigmoid(v);
            if (mMap[r][c] >= pixelThreshold) ++hits;
        }
    return static_cast<float>(hits) / static_cast<float>(h * w);
}

bool FwDetectorOdPostProc::process(const FwDetectorBuffer& o, uint64_t t, sCIspFwDetectorOdResults& r) {
    r.outputPresent = o.data != 0;
    r.pixelThreshold = mCfg.pixelThreshold, r.scoreThreshold = mCfg.scoreThreshold;
    r.singleFrame = mSingleFrame;
    // Records the state as it stood before this frame, so it must come ahead of the filtering
    // below.
    r.lastTime = mLastTime, r.timeSince = mTimeSince;
    r.filter = {mFilter.state, mFilter.level, mFilter.trend};
    versions(r.configVersion, r.moduleVersion, mCfg.version);
    // A missing output reports a score of -1 and leaves the filter and times alone, so one dropped
    // frame does not break the smoothing.
    if (!o.data) {
        r.detected = 0;
        r.score = -1.0f;
        return true;
    }
    float score = computeOdScore(o, mCfg.pixelThreshold);
    if (!mSingleFrame) {
        if (mLastTime) {
            mTimeSince = t - mLastTime;
            // After too long a pause the old scores no longer describe the scene, so smoothing
            // starts afresh with this frame.
            if (mTimeSince > kTrackGap) mTimeSince = 0, mFilter.reset();
        } else {
            mTimeSince = 0;
        }
        score = mFilter.filter(score);
        mLastTime = t ? t : 1;  // a time code of 0 still counts as seen
    }
    r.detected = score >= mCfg.scoreThreshold;
    r.score = score;
    return true;
}

// ---- UX feedback ----

bool FwDetectorUxFeedbackProc::start(const FwDetectorUxFeedbackProcConfig& cfg, bool singleFrame, uint32_t platform) {
    if (platform == 0) return fail("Unknown platform ID!\n"), false;
    mCfg = cfg;
    mSingleFrame = singleFrame;
    mPlatform = platform;
    mTrackValid = false;
    mDistance = FwDetectorDblExpTemporalFilter{};
    // -1 stands for no distance known. It must stay distinct from 0, which means a measurement
    // with too few valid samples and raises kEng3DObs.
    mLastDistance = -1.0f;
    mLastStatus = 0;
    mLastDistanceTime = mLastStatusTime = mFaceTime = 0;
    return true;
}

// Takes the median of 28 x 28 depth samples from the middle of the face box, mapped from image to
// depth coordinates. Returns 0 when there is no usable buffer or too few samples are valid.
float FwDetectorUxFeedbackProc::computeDepthDistance(const FwDetectorBuffer& d, const sCIspFwDetectorBoundingBox& f) {
    if (!d.data || !d.width || !d.height || !mCfg.imageWidth || !mCfg.imageHeight) return 0.0f;
    const float ex = static_cast<float>(d.width) / mCfg.imageWidth,
                ey = static_cast<float>(d.height) / mCfg.imageHeight;
    // Cutting this share off each side leaves the central 28.4 percent in both directions, away
    // from the edges of the box. The 27 steps below put the first and last samples on the borders
    // of that area.
    constexpr float kMargin = 0.3578125f;
    const float sx = ex * (f.x + kMargin * f.width), endX = ex * (f.x + f.width) - ex * kMargin * f.width;
    const float sy = ey * (f.y + kMargin * f.height), endY = ey * (f.y + f.height) - ey * kMargin * f.height;
    const float stepX = (endX - sx) / 27, stepY = (endY - sy) / 27;
    const auto* base = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(d.data));
    uint32_t n = 0;
    for (uint32_t j = 0; j < 28; ++j)
        for (uint32_t k = 0; k < 28; ++k) {
            const int32_t row = fwDetectorRound(sy + j * stepY), col = fwDetectorRound(sx + k * stepX);
            // Samples outside the depth image are skipped but still count in the 784 that the
            // valid fraction is taken from.
            if (row < 0 || col < 0 || static_cast<uint32_t>(row) >= d.height || static_cast<uint32_t>(col) >= d.width)
                continue;
            uint16_t v;
            memcpy(&v, base + uint64_t(row) * d.pitch + 2 * uint64_t(col), 2);
            // The low three bits are dropped before the range check, so a raw 4000 is compared as
            // 500.
            v = static_cast<uint16_t>(v >> 3);
            if (v >= mCfg.minDepth && v <= mCfg.maxDepth) mSamples[n++] = v;
        }
    // A minimum fraction of 0.35 asks for 274.4 samples, so 275 are enough. The test for zero
    // keeps the median from reading an empty array when the fraction is 0.
    if (static_cast<float>(n) < mCfg.minValidFraction * 784.0f || n == 0) return 0.0f;
    bmHeapsort(mSamples, n, sizeof mSamples[0], &byValue);
    return n % 2 ? mSamples[n / 2] : (mSamples[n / 2 - 1] + mSamples[n / 2]) / 2.0f;
}

bool FwDetectorUxFeedbackProc::process(const FwDetectorBuffer& depth, uint64_t faceTime, uint64_t depthTime,
                                       uint32_t status, uint32_t, const sCIspFwDetectorFace& face,
                                       const sCIspFwDetectorOdResults& od, sCIspFwDetectorADResults& ad) {
    ad.uxSingleFrame = mSingleFrame;
    ad.uxMinValidFraction = mCfg.minValidFraction;
    ad.depthDistance = -1.0f;
    ad.faceTime = faceTime, ad.depthTime = depthTime, ad.depthStatus = status;
    // From here to the status times, the result receives the state left by the previous call,
    // before any of it is aged or replaced.
    ad.uxTrackValid = mTrackValid;
    memcpy(ad.uxFace, mFace, sizeof mFace);
    ad.uxFaceTime = mFaceTime;
    ad.uxFilterState = mDistance.state, ad.uxFilterLevel = mDistance.level, ad.uxFilterTrend = mDistance.trend;
    ad.uxLastDistance = mLastDistance;
    ad.uxLastStatus = mLastStatus;
    ad.uxLastDistanceTime = mLastDistanceTime, ad.uxLastStatusTime = mLastStatusTime;

    float d;
    if (mSingleFrame) {
        mLastDistance = -1.0f, mLastStatus = 0, d = -1.0f;
    } else {
        // A remembered distance bridges frames without fresh depth until it is older than
        // kDepthAge; the status below ages separately.
        if (mLastDistance >= 0 && depthTime > mLastDistanceTime + kDepthAge) mLastDistance = -1.0f;
        d = mLastDistance;
        if (mLastStatus && depthTime > mLastStatusTime + kDepthAge) mLastStatus = 0;
    }
    // A status of 0 brings no news and leaves the remembered one in force. Ageing comes first so
    // that it cannot discard a status that has just arrived.
    if (status) mLastStatus = status, mLastStatusTime = depthTime;
    uint32_t flags = ad.engagement;
    // Losing the face ends the track and its smoothing, but d keeps the remembered distance and
    // still affects the flags and code below.
    if (!face.selected || !ad.entries) {
        mTrackValid = false, mFaceTime = 0;
        mDistance.reset();
        if (mLastStatus == kFpdFail) flags |= kEngNA;
    } else if (depth.data && depth.width && depth.height && depthTime <= faceTime + kTrackGap) {
        sCIspFwDetectorBoundingBox box;
        // Relies on the face record beginning with its bounding box; mFace likewise keeps the
        // leading bytes of the record.
        memcpy(&box, &face, sizeof box);
        d = computeDepthDistance(depth, box);
        // A failed measurement of 0 stays out of the filter and leaves the track as it was.
        if (d > 0 && !mSingleFrame) {
            sCIspFwDetectorFace last{};
            memcpy(&last, mFace, sizeof mFace);
            // Smoothing must not mix two faces, so it restarts after a long gap or when the new
            // box does not overlap the last one.
            const bool restart =
                (mTrackValid && faceTime > mFaceTime + kTrackGap) || !fwDetectorFacesOverlap(face, last);
            if (restart) mDistance.reset();
            d = mDistance.filter(d);
            memcpy(mFace, &face, sizeof mFace);
            mFaceTime = faceTime;
            mTrackValid = true;
        }
        // A 0 is remembered too, so in multi-frame mode the obstruction flag persists until a new
        // measurement or the age limit.
        mLastDistance = d, mLastDistanceTime = depthTime;
        ad.depthDistance = d;
        if (mLastStatus == kFpdFail) flags |= kEngNA;
    } else if (mLastStatus == kFpdFail) {
        flags |= kEngNA;
    }
    // Exact comparison works because computeDepthDistance returns a literal 0 on failure; the -1
    // for an unknown distance does not match.
    if (d == 0.0f) flags |= kEng3DObs;
    if (!face.selected && od.detected) flags |= kEngCamObs;
    // Engagement can be withdrawn here but is never granted.
    if (flags & (kEng3DObs | kEngNA)) ad.engaged = 0;
    ad.engagement = flags;
    uint32_t code = 0;
    // The first matching condition decides the code, so an obstruction or kEngNA outranks the
    // distance, occlusion and pose hints.
    if (flags & (kEng3DObs | kEngNA)) {
        code = 64;
    } else if (face.selected) {
        const float p = face.pitch, y = face.yaw;
        // The lower bound keeps an unknown distance of -1 from counting as too close. The next
        // test uses the face record's own distance, not the depth median.
        if (d > 0 && d < 200) code = 2;
        else if (face.distance > 600) code = 4;
        else if (!(flags & (kEngClose | kEngTooFar | kEngPose)) && (ad.occludedRegions & 0xC) == 0xC) code = 2048;
        else if ((flags & kEngPose) && !ad.eyesClosed &&
                 ((((p > -70 && p < -45) || (p > 5 && p < 20)) && y > -50 && y < 50) ||
                  (((y > -50 && y < -25) || (y > 25 && y < 50)) && p > -60 && p < 20)))
            code = 1024;
    } else {
        // Without a face, a detected object comes first; otherwise a close distance still
        // remembered from earlier frames can give 2.
        code = od.detected ? 64 : d > 0 && d < 200 ? 2 : 0;
    }
    ad.uxCode = code;
    return true;
}
