/*
 * Turns the per-keypoint search results into point pairs, fits a transform to them and decides
 * whether the fit, the prediction or the identity is handed on. MeasureAndEstimate starts with the
 * prediction as its transform, so each early exit returns it with a status naming the reason, and
 * Finish checks it on the way out. The caller's accepted transform is both the yardstick for a new
 * fit and the place a good one is stored, so frames must be measured in order.
 */
#include "camera/algorithms/ncc/registration_measure.h"

#include <math.h>

#include "camera/algorithms/registration/ransac.h"

namespace ncc {

namespace {

constexpr int kCentre = 20, kReach = 19, kScale = 4;
constexpr uint32_t kStrongScore = 60000, kTexturedScore = 250;
constexpr float kMinCoverage = 0.01f, kMinInlierCoverage = 0.26f, kSure = 0.8f, kPredicted = 0.25f;

// Confidence for a result without an accepted fit: 0.25 if a prediction backs it, else 0.
float Fallback(bool prediction) { return prediction ? kPredicted : 0.0f; }

// Weighed by the registration image's size, not the fit's full resolution:
// the translation counts as much against the prediction as the scale.
int CornerError(const sMat3& m, int W, int H) {
    const float* h = m.h;
    const float e = fabsf((h[0] - 1) * W + h[1] * H + h[2] + h[3] * W + (h[4] - 1) * H + h[5] + h[6] * W + h[7] * H);
    // The cap also catches NaN, which fails the comparison, and keeps the cast within int.
    return e < 1e9f ? static_cast<int>(e) : 1000000000;
}

// The transform handed on passes the validity test or is the identity.
sMeasureResult Finish(sMeasureResult r) {
    if (!ValidClamp(r.transform)) r.transform = kIdentity;
    return r;
}

}  // namespace

bool MatchKept(uint32_t d, uint32_t s) {
    const int dx = static_cast<int>(d >> 16), dy = static_cast<int>(d & 0xFFFF);
    // Displacements 1 to 39 pass on each axis; 0 and 40, the window's rim, do not. Either of the
    // score word's two fields is enough.
    return abs(dx - kCentre) <= kReach && abs(dy - kCentre) <= kReach &&
           (((s >> 15) & 0xFFFF) > kStrongScore || (s & 0x7FFF) > kTexturedScore);
}

sMeasureResult MeasureAndEstimate(const sMeasureInput& in, CRANSAC& ransac, sMat3& accepted) {
    sMeasureResult r{0, 0.0f, in.gyro, 0, 0};
    const float fallback = Fallback(in.predictionAvailable);
    int32_t mx[kMaxKeys], my[kMaxKeys], kx[kMaxKeys], ky[kMaxKeys];
    uint32_t n = 0;
    const uint32_t count = in.count < kMaxKeys ? in.count : kMaxKeys;
    for (uint32_t j = 0; j < count; ++j) {
        const uint32_t d = in.ncc[2 * j], s = in.ncc[2 * j + 1];
        if (!MatchKept(d, s)) continue;
        // Positions grow by 4 to full resolution, while one displacement step is 2 full-resolution
        // pixels. A predicted x of 100 with displacement 25 gives 400 - 2 * 5 = 390.
        mx[n] = kScale * in.predX[j] - 2 * (static_cast<int>(d >> 16) - kCentre);
        my[n] = kScale * in.predY[j] - 2 * (static_cast<int>(d & 0xFFFF) - kCentre);
        kx[n] = kScale * in.keyX[j];
        ky[n] = kScale * in.keyY[j];
        ++n;
    }
    if (!n) {
        r.status = kNoCover;
        r.confidence = fallback;
        return Finish(r);
    }
    if (n > kMaxMatches) {
        // Evenly: match l is match int(n / 200 x l + 0.5).
        for (uint32_t l = 0; l < kMaxMatches; ++l) {
            // The source index never trails l, so the lists can be thinned in place: of 300
            // matches, l = 199 takes match 299.
            uint32_t from = static_cast<uint32_t>(static_cast<float>(n) / kMaxMatches * l + 0.5f);
            if (from >= n) from = n - 1;
            mx[l] = mx[from], my[l] = my[from], kx[l] = kx[from], ky[l] = ky[from];
        }
        n = kMaxMatches;
    }
    r.matches = n;
    const int W = static_cast<int>(in.width), H = static_cast<int>(in.height);
    if (ransac.compuateBias(kx, ky, static_cast<int>(n), kScale * W, kScale * H, kMaxMatches, true) < kMinCoverage) {
        r.status = kNoCover;
        r.confidence = fallback;
        return Finish(r);
    }
    const int status = ransac.Estimation(mx, my, kx, ky, n, 2.0f * W, 2.0f * H, false);
    r.inliers = ransac.getNumInliersFound();
    // A share of the thinned matches: 150 inliers of 200 give 0.75. The failure exits below
    // replace it.
    r.confidence = static_cast<float>(r.inliers) / static_cast<float>(n);
    if (status != eRansacSuccess || !r.inliers || !ransac.getTransform()) {
        r.status = static_cast<uint32_t>(status);
        r.confidence = fallback;
        return Finish(r);
    }
    if (ransac.getInlierBias(kScale * W, kScale * H, kMaxMatches) < kMinInlierCoverage) {
        r.status = kNoCover;
        r.confidence = fallback;
        return Finish(r);
    }
    sMat3 fit{};
    for (int i = 0; i < 8; ++i) fit.h[i] = ransac.getTransform()->forward[i];
    fit.h[8] = 1;
    // A fit that disagrees with the last accepted transform still wins when at least 80% of the
    // matches support it.
    if (Consistent(fit, accepted, false) || r.confidence >= kSure) {
        r.status = kAccepted;
        r.transform = fit;
        accepted = fit;
        // Below that share, the prediction replaces the fit if it moves the corner less; equal
        // whole-pixel values keep the fit. The status stays accepted, and the stored reference
        // remains the fit.
        if (in.predictionAvailable && r.confidence < kSure && CornerError(in.gyro, W, H) < CornerError(fit, W, H)) {
            r.transform = in.gyro;
            r.confidence = kPredicted;
        }
    } else {
        r.status = kInconsistent;
        r.confidence = fallback;
    }
    return Finish(r);
}

}  // namespace ncc
