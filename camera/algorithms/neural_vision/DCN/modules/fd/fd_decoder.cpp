/*
 * Turns the network's rows of floats into face records and follows one selected face over time.
 * start checks the head sizes and tables and lays out the outputs of a cell; process then decodes
 * each cell, sorts the candidates, drops overlapping ones, selects a face and smooths its angles
 * and distance. The track state (last face, last time, four filters) carries over between process
 * calls and can be moved with checkpoint and resume. Tables and scratch memory stay the caller's
 * and must outlive the decoder's use of them.
 */
#include "camera/algorithms/neural_vision/DCN/modules/fd/fd_decoder.h"

#include <math.h>
#include <string.h>

#include "camera/foundation/maths/blaslite_lstm.h"
#include "framework/log/logger.h"

namespace {

constexpr float kPi = 3.1415927f;
// The heads lie in this order within a cell's outputs, and cfg.heads and mHeadAt are indexed by
// it.
constexpr uint32_t kBox = 0, kClass = 1, kPitch = 2, kYaw = 3, kRoll = 4, kDistance = 5;

void fail(const char* text) { RUZ_ERR(__FILE__, "%s", text); }

// Area of the unit disc inside [0, a] x [0, b], a, b >= 0.
double quadrantArea(double a, double b) {
    // With its far corner inside the disc the whole rectangle counts.
    if (a * a + b * b < 1.0) return a * b;
    // Sides of 1 or more no longer cut the quarter disc and add 0, which also keeps acos and sqrt
    // within their domains. With a = b = 1 the result is pi / 4.
    auto g = [](double t) { return t < 1.0 ? t * sqrt(1.0 - t * t) - acos(t) : 0.0; };
    return 0.5 * (M_PI / 2 + g(a) + g(b));
}

// Signed: the disc's area in the rectangle between the centre and (u, v).
double cornerArea(double u, double v) {
    const double s = (u < 0) != (v < 0) ? -1.0 : 1.0;
    return s * quadrantArea(fabs(u), fabs(v));
}

bool overlaps(const sCIspFwDetectorFace& a, const sCIspFwDetectorFace& b) {
    // Horizontally the limit is wider than touching: two boxes 30 wide still overlap with centres
    // 40 apart, while two boxes 30 high do so only up to 30.
    return fabsf((a.x + a.width / 2) - (b.x + b.width / 2)) <= (a.width + b.width) / 1.5f &&
           fabsf((a.y + a.height / 2) - (b.y + b.height / 2)) <= (a.height + b.height) * 0.5f;
}

// Highest score first.
int byScore(const void* first, const void* second) {
    float a, b;
    // The score is copied out as bytes, so the sorted elements need no particular alignment.
    memcpy(&a, static_cast<const uint8_t*>(first) + offsetof(sCIspFwDetectorFace, score), sizeof a);
    memcpy(&b, static_cast<const uint8_t*>(second) + offsetof(sCIspFwDetectorFace, score), sizeof b);
    return a < b ? 1 : a > b ? -1 : 0;
}

sCIspFwDetectorFace lastFaceOf(const uint8_t* head) {
    // Fields past the head stay zero; the overlap test only needs the box, which is inside it.
    sCIspFwDetectorFace f{};
    memcpy(&f, head, kFwDetectorFaceHead);
    return f;
}

}  // namespace

bool fwDetectorFacesOverlap(const sCIspFwDetectorFace& a, const sCIspFwDetectorFace& b) { return overlaps(a, b); }

// The first value passes unchanged, the second sets the trend, and later ones smooth it. With
// alpha and beta 0.5, inputs 10, 20, 20 give 10, 15, 20, and the trend ends at 5.
float FwDetectorDblExpTemporalFilter::filter(float v) {
    if (state == 0) {
        level = v;
        trend = 0.0f;
        state = 1;
        return v;
    }
    const float y = alpha * v + (1.0f - alpha) * (level + trend);
    if (state == 1) {
        trend = y - level;
        state = 2;
    } else {
        trend = beta * (y - level) + (1.0f - beta) * trend;
    }
    // The level is replaced last because the trend above needs the previous one.
    level = y;
    return y;
}

// Moves the angle by whole turns to within 180 degrees of the level before smoothing, so a step
// across the wrap is a small one: at level 170, an input of -170 becomes 190.
float FwDetectorDblExpTemporalDegreeAngleFilter::filter(float angle) {
    float v = angle;
    if (v - level > 180.0f) {
        v = level + static_cast<float>(fmod(static_cast<double>(v - level), 360.0));
        if (v - level > 180.0f) v -= 360.0f;
    } else if (level - v > 180.0f) {
        v = level - static_cast<float>(fmod(static_cast<double>(level - v), 360.0));
        if (level - v > 180.0f) v += 360.0f;
    }
    float y = FwDetectorDblExpTemporalFilter::filter(v);
    // Only the returned angle is brought back into the range; the level stays unwrapped. With a
    // range start of -180, 190 is returned as -170.
    if (y - rangeStart >= 360.0f) y = rangeStart + static_cast<float>(fmod(static_cast<double>(y - rangeStart), 360.0));
    else if (y < rangeStart)
        y = rangeStart + 360.0f - static_cast<float>(fmod(static_cast<double>(rangeStart - y), 360.0));
    return y;
}

float fwDetectorRectCircleIntersectArea(float x, float y, float w, float h, float cx, float cy, float r) {
    // Written as negated comparisons so that NaN is refused too.
    if (!(r > 0.0f) || !(w > 0.0f) || !(h > 0.0f)) return 0.0f;
    const double u0 = (x - cx) / static_cast<double>(r), u1 = (x + w - cx) / static_cast<double>(r);
    const double v0 = (y - cy) / static_cast<double>(r), v1 = (y + h - cy) / static_cast<double>(r);
    // The circle is now the unit disc at the origin, and the signed corner areas combine by
    // inclusion and exclusion. A square from -1 to 1 gives four times pi / 4, the whole disc.
    const double sum = cornerArea(u1, v1) - cornerArea(u0, v1) - cornerArea(u1, v0) + cornerArea(u0, v0);
    return static_cast<float>(fabs(sum) * r * r);
}

bool FwDetectorFdDecoder::start(const FwDetectorFdDecoderConfig& cfg, FwDetectorBuffer tableD, FwDetectorBuffer tableC,
                                FwDetectorBuffer tableE, FwDetectorBuffer tableF, FwDetectorBuffer scratch,
                                bool singleFrame, const sCIspFwDetectorFdFov& fov) {
    // The product is taken in 64 bits so that a large pitch and height cannot wrap.
    const uint64_t room = uint64_t{scratch.pitch} * scratch.height;
    if (!scratch.data || room < kScratchBytes) {
        RUZ_ERR(__FILE__, "scratchBuffer too small (%d < %d)!\n", static_cast<int>(room),
                static_cast<int>(kScratchBytes));
        return false;
    }
    // A head beyond its table's 72 bins would read past it, so each head is
    // bounded, not only their sum; the box and class heads need their 4 and
    // 2 outputs.
    uint32_t sum = 0;
    // An oversized head counts as kMaxOutputs + 1, which fails the limit by itself instead of
    // wrapping the sum.
    for (uint32_t i = 0; i < 6; ++i) sum += cfg.heads[i] <= kMaxOutputs ? cfg.heads[i] : kMaxOutputs + 1;
    bool heads = cfg.heads[kBox] >= 4 && cfg.heads[kClass] >= 2 && sum <= kMaxOutputs;
    for (uint32_t i = kPitch; i <= kDistance; ++i) heads = heads && cfg.heads[i] <= kMaxBins;
    // Listed in head order, pitch, yaw, roll, distance, which differs from the order of the
    // parameters. A head of size 0 needs no table.
    const FwDetectorBuffer* tables[4] = {&tableC, &tableD, &tableE, &tableF};
    for (uint32_t i = 0; i < 4; ++i)
        heads = heads && (cfg.heads[kPitch + i] == 0 || (tables[i]->data && tables[i]->width >= cfg.heads[kPitch + i]));
    if (!heads || !cfg.imageWidth || !cfg.imageHeight || !cfg.netWidth || !cfg.netHeight) {
        fail("FD decoder: head sizes or image sizes out of range!\n");
        return false;
    }
    mCfg = cfg;
    mOutputs = sum;
    mHeadAt[0] = 0;
    // Heads of 4, 2 and 72 outputs put the first four offsets at 0, 4, 6 and 78.
    for (uint32_t i = 1; i < 6; ++i) mHeadAt[i] = mHeadAt[i - 1] + cfg.heads[i - 1];
    mTableC = reinterpret_cast<const float*>(static_cast<uintptr_t>(tableC.data));
    mTableD = reinterpret_cast<const float*>(static_cast<uintptr_t>(tableD.data));
    mTableF = reinterpret_cast<const float*>(static_cast<uintptr_t>(tableF.data));
    // The roll table is used only here, for the sines and cosines; the other three are kept as
    // pointers.
    const float* roll = reinterpret_cast<const float*>(static_cast<uintptr_t>(tableE.data));
    for (uint32_t i = 0; i < cfg.heads[kRoll]; ++i) {
        const float t = roll[i] * kPi / 180.0f;
        mRollCos[i] = cosf(t);
        mRollSin[i] = sinf(t);
    }
    // process builds its candidate list in this memory, so its contents are lost with each frame.
    mCandidates = reinterpret_cast<sCIspFwDetectorFace*>(static_cast<uintptr_t>(scratch.data));
    mSingleFrame = singleFrame;
    mFov = fov;
    endTrack();
    return true;
}

void FwDetectorFdDecoder::endTrack() {
    // The last face and time stay in place but are not used while this flag is false.
    mTrackValid = false;
    mTimeSince = 0;
    mPitch.reset();
    mYaw.reset();
    mRoll.reset();
    mDistance.reset();
}

void FwDetectorFdDecoder::setSingleFrameMode(bool on) {
    // Setting the mode it already has must not break a running track.
    if (on == mSingleFrame) return;
    mSingleFrame = on;
    endTrack();
}

void FwDetectorFdDecoder::checkpoint(sCIspFwDetectorFdPostProcCheckpoint& cp) const {
    // Cleared first, so bytes with no field of their own are zero.
    memset(&cp, 0, sizeof cp);
    cp.trackValid = mTrackValid ? 1 : 0;
    memcpy(cp.lastFace, mLastFace, sizeof mLastFace);
    cp.timeStamp = mLastTime;
    cp.timeSince = mTimeSince;
    const FwDetectorDblExpTemporalFilter* f[4] = {&mPitch, &mYaw, &mRoll, &mDistance};
    for (uint32_t i = 0; i < 4; ++i) cp.filters[i] = {f[i]->state, f[i]->level, f[i]->trend};
}

// Restores the track only, not the configuration, and must follow start, which would end the track
// again. The filter order has to match checkpoint's.
void FwDetectorFdDecoder::resume(const sCIspFwDetectorFdPostProcCheckpoint& cp) {
    mTrackValid = cp.trackValid != 0;
    memcpy(mLastFace, cp.lastFace, sizeof mLastFace);
    mLastTime = cp.timeStamp;
    mTimeSince = cp.timeSince;
    FwDetectorDblExpTemporalFilter* f[4] = {&mPitch, &mYaw, &mRoll, &mDistance};
    for (uint32_t i = 0; i < 4; ++i) {
        const sFwDetectorFilterState s = cp.filters[i];
        f[i]->state = s.state;
        f[i]->level = s.level;
        f[i]->trend = s.trend;
    }
}

// Softmax over the head's outputs (the maximum taken off first), then its
// expectation over the bins.
float FwDetectorFdDecoder::binExpectation(const float* out, uint32_t n, const float* table) const {
    if (!n) return 0.0f;
    float m = out[0];
    // With the maximum taken off, the largest exponential is 1, so expf cannot overflow and the
    // sum is at least 1.
    for (uint32_t i = 1; i < n; ++i) m = out[i] > m ? out[i] : m;
    float sum = 0.0f;
    for (uint32_t i = 0; i < n; ++i) sum += mSoftmax[i] = expf(out[i] - m);
    for (uint32_t i = 0; i < n; ++i) mSoftmax[i] /= sum;
    // Equal outputs over bins 10 and 20 give 15. rollOf passes no table and uses the weights left
    // in mSoftmax.
    return table ? bmVectorDotCore(mSoftmax, table, n) : 0.0f;
}

float FwDetectorFdDecoder::rollOf(const float* out) const {
    const uint32_t n = mCfg.heads[kRoll];
    if (!n) return 0.0f;
    // The bins are averaged as directions, not numbers: equal weights on 170 and -170 give a half
    // turn, where a plain mean would give 0.
    binExpectation(out, n, nullptr);
    float s = 0.0f, c = 0.0f;
    for (uint32_t i = 0; i < n; ++i) {
        s += mSoftmax[i] * mRollSin[i];
        c += mSoftmax[i] * mRollCos[i];
    }
    return atan2f(s, c) * 180.0f / kPi;
}

// Returns the index of the first eligible face, which is the best one because process passes them
// sorted by score, or count when there is none.
uint32_t FwDetectorFdDecoder::selectFace(const sCIspFwDetectorFace* faces, uint32_t count, float threshold,
                                         uint32_t& eligible) const {
    eligible = 0;
    uint32_t first = count;
    const float w = static_cast<float>(mCfg.imageWidth), h = static_cast<float>(mCfg.imageHeight);
    for (uint32_t i = 0; i < count; ++i) {
        const sCIspFwDetectorFace& f = faces[i];
        bool ok = f.score >= threshold && f.width > 0 && f.height > 0 && f.x < w - 1 && f.y < h - 1 &&
                  f.x + f.width - 1 >= 0 && f.y + f.height - 1 >= 0;
        // A radius of 0 or less turns this test off; otherwise at least half of the box must lie
        // inside the circle.
        if (ok && mFov.radius > 0)
            ok = fwDetectorRectCircleIntersectArea(f.x, f.y, f.width, f.height, mFov.x, mFov.y, mFov.radius) >=
                 0.5f * f.width * f.height;
        if (!ok) continue;
        ++eligible;
        if (first == count) first = i;
    }
    return first;
}

bool FwDetectorFdDecoder::process(const FwDetectorBuffer* cells, uint64_t timeStamp, uint32_t sensitivity,
                                  sCIspFwDetectorFDResults& result, float& thresholdUsed) {
    if (!mCandidates || !cells || !cells->data || cells->format != kFwDetectorF32 ||
        uint64_t{cells->width} * 4 > cells->pitch) {
        fail("FD decoder: no start, or cells not rows of floats!\n");
        return false;
    }
    strncpy(result.moduleVersion, fwDetectorVersion(), sizeof result.moduleVersion);
    result.faceCount = 0;
    result.eligibleCount = 0;
    const bool high = sensitivity == kFdSensitivityHigh;
    float candidate = mCfg.candidateThreshold;
    // A face dropped as a candidate could not be selected later, so the candidate threshold must
    // not lie above the lower selection threshold.
    if (high && mCfg.selectThresholdHigh < candidate) candidate = mCfg.selectThresholdHigh;
    const float rw = static_cast<float>(mCfg.netWidth) / static_cast<float>(mCfg.imageWidth);
    const float rh = static_cast<float>(mCfg.netHeight) / static_cast<float>(mCfg.imageHeight);
    // The smaller ratio is the scale at which the whole image fits the network input; dividing by
    // it brings boxes back to image pixels. 1104 x 1312 into 216 x 256 gives about 0.195, from the
    // height.
    const float r = rw < rh ? rw : rh;
    const uint32_t columns = cells->width / mOutputs;
    uint32_t n = 0;
    for (uint32_t row = 0; row < cells->height; ++row) {
        const float* line =
            reinterpret_cast<const float*>(static_cast<uintptr_t>(cells->data + uint64_t{row} * cells->pitch));
        for (uint32_t col = 0; col < columns; ++col) {
            const float* o = line + col * mOutputs;
            const float s0 = o[mHeadAt[kClass]], s1 = o[mHeadAt[kClass] + 1];
            const float m = s0 > s1 ? s0 : s1;
            // A two-way softmax: outputs 0 and 2 give a score of about 0.88.
            const float score = expf(s1 - m) / (expf(s0 - m) + expf(s1 - m));
            if (score < candidate) continue;
            // The list is full, so the frame fails, with the face count still 0.
            if (n == kMaxCandidates) {
                fail("FD decoder: too many candidates!\n");
                return false;
            }
            sCIspFwDetectorFace f{};
            const float* box = o + mHeadAt[kBox];
            // The centre of a cell 30 wide and 32 high: column 2, row 1 gives (75, 48). The box
            // outputs are an offset from it and a size.
            const float ax = 30.0f * col + 15.0f, ay = 32.0f * row + 16.0f;
            f.x = (ax + box[0] - 0.5f * box[2]) / r;
            f.y = (ay + box[1] - 0.5f * box[3]) / r;
            f.width = box[2] / r;
            f.height = box[3] / r;
            f.score = score;
            f.pitch = binExpectation(o + mHeadAt[kPitch], mCfg.heads[kPitch], mTableC);
            f.yaw = binExpectation(o + mHeadAt[kYaw], mCfg.heads[kYaw], mTableD);
            f.distance = binExpectation(o + mHeadAt[kDistance], mCfg.heads[kDistance], mTableF);
            f.roll = rollOf(o + mHeadAt[kRoll]);
            f.orientation = FwDetectorOrientationOfRoll(f.roll);
            mCandidates[n++] = f;
        }
    }
    // A frame without candidates succeeds and leaves the track and thresholdUsed as they were.
    if (!n) return true;
    // The order matters twice: the suppression keeps the better of two overlapping faces, and the
    // selection takes the first eligible one.
    bmHeapsort(mCandidates, n, sizeof(sCIspFwDetectorFace), &byScore);
    uint32_t kept = 0;
    for (uint32_t i = 0; i < n && kept < kFwDetectorMaxFaces; ++i) {
        bool survives = true;
        for (uint32_t k = 0; k < kept && survives; ++k) survives = !overlaps(mCandidates[i], result.faces[k]);
        if (survives) result.faces[kept++] = mCandidates[i];
    }
    result.faceCount = kept;
    uint32_t eligible = 0;
    float threshold = mCfg.selectThreshold;
    uint32_t chosen = selectFace(result.faces, kept, threshold, eligible);
    // The lower threshold is tried only if the normal one found no face; selectFace then counts
    // the eligible ones anew.
    if (high && chosen == kept) {
        threshold = mCfg.selectThresholdHigh;
        chosen = selectFace(result.faces, kept, threshold, eligible);
    }
    thresholdUsed = threshold;
    result.eligibleCount = eligible;
    if (chosen == kept) {
        // Faces were found but none can be followed, so the next selected one starts a new track.
        endTrack();
        return true;
    }
    sCIspFwDetectorFace& face = result.faces[chosen];
    face.selected = 1;
    // Single-frame results keep their unsmoothed values and leave the track state alone.
    if (mSingleFrame) {
        face.newTrack = 1;
        return true;
    }
    bool restart = !mTrackValid;
    mTimeSince = 0;
    if (mTrackValid) {
        // The difference is unsigned, so a time before the last one becomes very large and also
        // restarts the track.
        mTimeSince = timeStamp - mLastTime;
        restart = mTimeSince > kTrackGap || !overlaps(face, lastFaceOf(mLastFace));
    }
    if (restart) {
        mTimeSince = 0;
        // After a reset the filters return their next input as it is, so the new face takes
        // nothing from the old one.
        mPitch.reset();
        mYaw.reset();
        mRoll.reset();
        mDistance.reset();
        face.newTrack = 1;
    }
    face.pitch = mPitch.filter(face.pitch);
    face.yaw = mYaw.filter(face.yaw);
    face.roll = mRoll.filter(face.roll);
    face.distance = mDistance.filter(face.distance);
    // The orientation set during decoding came from the raw roll and has to follow the smoothed
    // one.
    face.orientation = FwDetectorOrientationOfRoll(face.roll);
    // Saved after the filtering, for the overlap test of the next frame.
    memcpy(mLastFace, &face, kFwDetectorFaceHead);
    mLastTime = timeStamp;
    mTrackValid = true;
    return true;
}
