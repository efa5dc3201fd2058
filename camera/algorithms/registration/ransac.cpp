/*
 * Estimates the motion between two sets of matched points by RANSAC: it fits small samples, counts
 * the pairs each fit explains and refits on the largest set. Estimation loads the pairs into mWork
 * and calls execute_1model, where Sample puts a hypothesis into mWorking and Measure lists its
 * inliers in mInliers. The result goes to mWork.output, which is reset to the identity when the
 * status is not success. mOrder ranks the pairs by weight and mPool holds positions in mOrder, so
 * a sampled pair is reached through both. The bias and count getters read what the last run left
 * behind.
 */
#include "camera/algorithms/registration/ransac.h"

#include <math.h>
#include <string.h>

#include "camera/algorithms/registration/vector_dsp.h"
#include "framework/heap/ruz_heap.h"
#include "framework/log/logger.h"

extern const float kRansacKeys[1000];

namespace {

constexpr const char* kSource = "drivers/Algorithm/GlobalMotionEstimation/RANSAC/CRANSAC";
constexpr uint32_t kKeyCount = 1000;
constexpr uint32_t kSampleSize = 4;
// Caps the table's answer. The search stops at 296 hypotheses in any case, so this cap alone does
// not end it.
constexpr int kMaxTests = 300;
constexpr uint32_t kLastHypothesis = 294;  // at most 296 hypotheses are accepted

template <typename T>
T* zeroedArray(uint32_t n) {
    // A capacity of 0 still requests one element, so the size passed on is not zero.
    return static_cast<T*>(_ruzCalloc(n ? n : 1, sizeof(T)));
}

// Truncation toward zero, saturated, NaN as 0: no value makes the cast undefined.
int32_t truncated(float v) {
    if (!(v == v)) return 0;
    if (v >= 2147483648.0f) return INT32_MAX;
    if (v <= -2147483648.0f) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// Drops the fraction and the sign: -3.7 gives 3.
float truncatedMagnitude(float v) { return fabsf(static_cast<float>(truncated(v))); }

struct Mean {
    float x, y;
};

Mean mean(const int32_t* xs, const int32_t* ys, int n) {
    float sx = 0, sy = 0;
    for (int i = 0; i < n; ++i) {
        sx += static_cast<float>(xs[i]);
        sy += static_cast<float>(ys[i]);
    }
    return {sx / static_cast<float>(n), sy / static_cast<float>(n)};
}

// 1 when the mean point sits at the frame's centre, falling to 0 at the edge along the worse axis.
// In a 640x480 frame a mean of (480, 240) is 160 / 320 = 0.5 off in x and 0 in y, giving 0.5. A
// mean outside the frame gives a negative value.
float centreTerm(Mean m, int width, int height) {
    const int hw = width / 2, hh = height / 2;
    const double dx = truncatedMagnitude(m.x - static_cast<float>(hw)) / static_cast<float>(hw);
    const double dy = truncatedMagnitude(m.y - static_cast<float>(hh)) / static_cast<float>(hh);
    return static_cast<float>(1.0 - fmax(dx, dy));
}

// The share of maxCount that was reached, held at 1 when n exceeds it.
float coverageTerm(int n, int maxCount) {
    return static_cast<float>(fmin(1.0, static_cast<float>(n) / static_cast<float>(maxCount)));
}

}  // namespace

// As truncated to integers the coefficients would be; a NaN is implausible.
bool CRANSAC::Plausible(const GeomTransform* t) {
    const float* h = t->forward;
    // Diagonal entries must lie strictly between 0 and 2 and the translation below 150 on each
    // axis. The perspective entries are not looked at.
    return fabsf(h[0] - 1) < 1 && fabsf(h[4] - 1) < 1 && fabsf(h[1]) < 1 && fabsf(h[3]) < 1 && fabsf(h[2]) < 150 &&
           fabsf(h[5]) < 150;
}

CRANSAC::CRANSAC(const char* name, CObject* parent, uint32_t capacity, GeomTransformModel model)
    : CObject(name, parent),
      mModel(model),
      mBestModel(AFFINE),
      mShared(nullptr),
      mWork{},
      mCapacity(0),
      mOrder(nullptr),
      mPool(nullptr),
      mMappedX(nullptr),
      mMappedY(nullptr),
      mDistance(nullptr),
      mInliers(nullptr),
      mInlierCount(0),
      mWorking(nullptr),
      mCx(0),
      mCy(0),
      mInlierX{},
      mInlierY{},
      mThreshold(2.0f),
      mCursor(0),
      mHypotheses(0) {
    Setup(capacity);
    // Setup builds mWorking as AFFINE; this switches it to the requested model, and an unknown
    // value leaves it AFFINE.
    GeomTransform_setModel(mWorking, model);
}

void CRANSAC::Setup(uint32_t capacity) {
    // If this comes back null the transforms simply have no shared scratch, and a homography fit
    // allocates its own.
    mShared = GeomTransformShared_constructor();
    mWork.output = GeomTransform_constructor(AFFINE, mShared);
    mCapacity = capacity;
    mOrder = zeroedArray<uint64_t>(capacity);
    mPool = zeroedArray<uint64_t>(capacity);
    mMappedX = zeroedArray<float>(capacity);
    mMappedY = zeroedArray<float>(capacity);
    mDistance = zeroedArray<float>(capacity);
    mInliers = zeroedArray<uint16_t>(capacity);
    mWorking = GeomTransform_constructor(AFFINE, mShared);
    for (uint32_t i = 0; i < capacity; ++i) mOrder[i] = i;
}

CRANSAC::~CRANSAC() {
    void* const arrays[] = {mOrder, mPool, mMappedX, mMappedY, mDistance, mInliers};
    for (void* p : arrays) _ruzFree(p);
    GeomTransform_destructor(mWorking);
    GeomTransform_destructor(mWork.output);
    // The transforms only borrow mShared, so it is released once, here.
    GeomTransformShared_destructor(mShared);
}

int CRANSAC::Estimation(const int32_t* srcX, const int32_t* srcY, const int32_t* dstX, const int32_t* dstY,
                        uint32_t count, float cx, float cy, bool forceAll) {
    // The centre stays stored, so later calls to the overload without cx and cy use it as well.
    mCx = cx;
    mCy = cy;
    return Estimation(srcX, srcY, dstX, dstY, count, forceAll);
}

int CRANSAC::Estimation(const int32_t* srcX, const int32_t* srcY, const int32_t* dstX, const int32_t* dstY,
                        uint32_t count, bool forceAll) {
    // Cleared first, so a refused call reports no inliers from an earlier run.
    mInlierCount = 0;
    if (count < 30) {
        GeomTransform_eye(mWork.output);
        return eRansacTooFewPairs;
    }
    // The workspace holds 200 pairs: more are refused, none read.
    if (count > kRegistrationMaxNumCorner || count > mCapacity || !mOrder || !mWorking || !mWork.output) {
        GeomTransform_eye(mWork.output);
        return eRansacTooFewInliers;
    }
    for (uint32_t i = 0; i < count; ++i) {
        mWork.sourceX[i] = static_cast<float>(srcX[i]);
        mWork.sourceY[i] = static_cast<float>(srcY[i]);
        mWork.targetX[i] = static_cast<float>(dstX[i]);
        mWork.targetY[i] = static_cast<float>(dstY[i]);
        // Equal weights above the 0.3 cut in execute_1model make every pair a candidate.
        mWork.weight[i] = 1.0f;
    }
    const uint16_t n = execute_1model(count, mThreshold, forceAll);
    mInlierCount = n;
    int status = eRansacSuccess;
    if (!Plausible(mWorking)) {
        GeomTransform_eye(mWork.output);
        status = eRansacImplausible;
    }
    // Tested after plausibility, so too few inliers is the status that wins when both apply. For
    // 200 pairs the minimum is 40; for 100 pairs a fifth is only 20, and the floor of 30 applies.
    if (static_cast<double>(n) < fmax(30.0, round(static_cast<double>(static_cast<float>(count) * 0.2f)))) {
        GeomTransform_eye(mWork.output);
        status = eRansacTooFewInliers;
    }
    return status;
}

// Shifts source and target by the same centre: -1 before the search, +1 to bring them back to the
// caller's coordinates.
void CRANSAC::Centre(uint32_t count, float sign) {
    for (uint32_t i = 0; i < count; ++i) {
        mWork.sourceX[i] += sign * mCx;
        mWork.targetX[i] += sign * mCx;
        mWork.sourceY[i] += sign * mCy;
        mWork.targetY[i] += sign * mCy;
    }
}

// Maps every source point through the working transform and lists the
// candidates whose target lies strictly within the threshold (a NaN
// distance is no inlier).
uint16_t CRANSAC::Measure(uint32_t count, uint32_t candidates) {
    // All count points are mapped, not only the candidates, because candidates are reached through
    // mOrder and may sit anywhere in the arrays.
    CelvexVE_GeomTransform_dirs(mWorking->forward, mMappedX, mMappedY, mWork.sourceX, mWork.sourceY,
                                static_cast<int>(count));
    zDSP_vpythg(mWork.targetX, 1, mWork.targetY, 1, mMappedX, 1, mMappedY, 1, mDistance, 1, count);
    // With the default threshold of 2 a pair counts up to just under 2.1.
    const float thr = mThreshold * 1.05f;
    uint16_t c = 0;
    for (uint32_t i = 0; i < candidates; ++i) {
        const uint64_t p = mOrder[i];
        if (mDistance[p] < thr) mInliers[c++] = static_cast<uint16_t>(p);
    }
    return c;
}

// Overwrites mWorking. False means that even the rigid fallback failed; a fit that dropped to a
// simpler model still returns true.
bool CRANSAC::Refit(const uint16_t* points, uint32_t n) {
    return GeomTransform_estimate(mWorking, mWork.targetX, mWork.targetY, mWork.sourceX, mWork.sourceY, points,
                                  static_cast<int>(n)) == 0;
}

// The next window of four pool entries; the pool is shuffled against the
// key table whenever the window runs past its end. False when too many
// samples in a row gave an implausible transform.
bool CRANSAC::Sample(uint32_t m, uint32_t* window, uint64_t* sample) {
    for (uint32_t rejected = 0; rejected < kMaxRejectedSamples; ++rejected) {
        // The window moves by one entry, so neighbouring samples share three points: m = 30 gives
        // 27 windows before a new shuffle. m must be at least 4 or the unsigned subtraction wraps;
        // execute_1model guarantees 5.
        if (*window > m - kSampleSize) {
            for (uint32_t i = 0; i < m; ++i) mPool[i] = i;
            // Keeps the m keys read from mCursor inside the table: with m = 200 the cursor goes up
            // to 799 and the last key read is 998. Advancing it by one per shuffle gives the next
            // sort a different run of keys.
            if (mCursor > kKeyCount - 1 - m) mCursor = 0;
            zDSP_vsorti(kRansacKeys + mCursor, mPool, nullptr, m, -1);
            ++mCursor;
            *window = 0;
        }
        uint16_t points[kSampleSize];
        for (uint32_t i = 0; i < kSampleSize; ++i) points[i] = static_cast<uint16_t>(mOrder[mPool[*window + i]]);
        *window += 1;
        const int support = GeomTransform_minSupportPoints(mWorking);
        // Only the first support points take part, 2 for a rigid model and 3 for an affine one.
        // The status is not needed: a failed fit leaves the identity, which passes Plausible and
        // is scored like any other hypothesis.
        GeomTransform_estimate(mWorking, mWork.targetX, mWork.targetY, mWork.sourceX, mWork.sourceY, points, support);
        if (Plausible(mWorking)) {
            for (uint32_t i = 0; i < kSampleSize; ++i) sample[i] = points[i];
            return true;
        }
    }
    return false;
}

uint16_t CRANSAC::execute_1model(uint32_t count, float threshold, bool forceAll) {
    mInlierCount = 0;
    // Starting again at the first key makes the sampling repeatable from run to run.
    mCursor = 0;
    mHypotheses = 0;
    mThreshold = threshold;
    if (count > kRegistrationMaxNumCorner || count > mCapacity) return 0;
    for (uint32_t i = 0; i < mCapacity; ++i) mOrder[i] = i;
    // From here to the matching shift back, hypotheses are fitted and judged in centred
    // coordinates, which changes the translation that Plausible sees.
    Centre(count, -1);
    // Puts the heaviest pairs first, so the candidates are the first m entries of mOrder and the
    // scan below can stop at the first light one.
    zDSP_vsorti(mWork.weight, mOrder, nullptr, count, -1);
    uint32_t m = 0;
    while (m < count && mWork.weight[mOrder[m]] > 0.3f) ++m;
    if (m < 5) return 0;
    // The first pass walks the pool in weight order; shuffling starts once the window has run past
    // the end.
    for (uint32_t i = 0; i < m; ++i) mPool[i] = i;
    uint32_t window = 0;
    uint16_t best = 0;
    int numTests = kMaxTests;
    for (uint32_t j = 0;; ++j) {
        uint64_t sample[kSampleSize];
        if (!Sample(m, &window, sample)) break;
        ++mHypotheses;
        const uint16_t c = Measure(count, m);
        if (c > best) {
            // Only the inlier list of the best hypothesis is kept, not its matrix, because
            // mWorking is overwritten by the next sample and the refit works from the list.
            memcpy(mWork.bestInliers, mInliers, c * sizeof(uint16_t));
            // More inliers mean fewer tests, so the limit is looked up again on each improvement.
            numTests = static_cast<int>(fmin(
                static_cast<double>(GeomTransform_numTestsToDo(mWorking, c, static_cast<uint16_t>(m))), kMaxTests));
            mBestModel = mWorking->model;
            best = c;
        }
        // forceAll ignores the table's limit but not the fixed one: the break at j = 295 comes
        // after the 296th hypothesis.
        if (j > kLastHypothesis || !(static_cast<int>(j + 1) < numTests || forceAll)) break;
    }
    GeomTransform_setModel(mWorking, mBestModel);
    // GeomTransform_deepCopy does not carry the model over, so the output's model is set here.
    GeomTransform_setModel(mWork.output, mBestModel);
    Centre(count, +1);
    // A return of 0 from here on is below Estimation's minimum, which then resets the output to
    // the identity.
    if (best < kSampleSize) return 0;
    // First refit on the best hypothesis's inliers, in the caller's coordinates.
    if (!Refit(mWork.bestInliers, best)) return 0;
    GeomTransform_deepCopy(mWork.output, mWorking);
    const uint16_t c2 = Measure(count, m);
    mInlierCount = c2;
    // When the refit gains nothing the search's count is returned and the output keeps the
    // refitted matrix: best = 50 and c2 = 48 returns 50.
    if (best >= c2) return best;
    memcpy(mWork.bestInliers, mInliers, c2 * sizeof(uint16_t));
    GeomTransform_deepCopy(mWork.output, mWorking);
    if (!Refit(mWork.bestInliers, c2)) return 0;
    mInlierCount = Measure(count, m);
    return c2;
}

// Has a side effect: an oversized count is set to 0, so later queries see no inliers. The debug
// level decides only whether this is logged.
bool CRANSAC::InliersTooMany() {
    if (mInlierCount <= kRegistrationMaxNumCorner) return false;
    if (DbgLevel() >= kDbgLevelWarning)
        CLogger::Error("WRN: ", kSource, __LINE__, "Warning: mNumInliersFound %d > kRegistrationMaxNumCorner !",
                       mInlierCount);
    mInlierCount = 0;
    return true;
}

uint16_t CRANSAC::getNumInliersFound() { return InliersTooMany() ? 0 : mInlierCount; }

float CRANSAC::compuateBias(const int32_t* xs, const int32_t* ys, int n, int width, int height, int maxCount,
                            bool withSpread) const {
    // n must be at least 1, since the mean divides by it.
    const Mean m = mean(xs, ys, n);
    float spread = 1;
    if (withSpread) {
        float sx = 0, sy = 0;
        for (int i = 0; i < n; ++i) {
            sx += truncatedMagnitude(static_cast<float>(xs[i]) - m.x);
            sy += truncatedMagnitude(static_cast<float>(ys[i]) - m.y);
        }
        // Mean absolute deviation relative to the frame, taking the weaker axis: 80 of 640 in x
        // and 120 of 480 in y give min(0.125, 0.25) = 0.125. Points bunched along one axis
        // therefore score low.
        spread = static_cast<float>(fmin(sx / static_cast<float>(n) / static_cast<float>(width),
                                         sy / static_cast<float>(n) / static_cast<float>(height)));
    }
    return (spread * coverageTerm(n, maxCount)) * centreTerm(m, width, height);
}

float CRANSAC::getInlierBias(int width, int height, int maxCount) {
    if (InliersTooMany()) return 0;
    const int c = mInlierCount;
    for (int i = 0; i < c; ++i) {
        const int p = mInliers[i] < c - 1 ? mInliers[i] : c - 1;
        mInlierX[i] = truncated(mWork.sourceX[p]);
        mInlierY[i] = truncated(mWork.sourceY[p]);
    }
    // Leaves before mean would divide by zero.
    if (c == 0) return 0;
    const Mean m = mean(mInlierX, mInlierY, c);
    return coverageTerm(c, maxCount) * centreTerm(m, width, height);
}
