// One registration estimate: the frame's times and lens, the motion
// sensor's prediction gated against the history, then the image half
// (keypoints, their predicted places, the NCC block's matches, the
// RANSAC fit) where the frame has images.
#include <math.h>
#include <string.h>

#include "camera/foundation/records/frame_meta.h"
#include "camera/foundation/device/camera_utils.h"
#include "camera/foundation/services/lens_service.h"
#include "camera/algorithms/ncc/ncc_filter.h"
#include "camera/algorithms/ncc/registration_measure.h"
#include "camera/algorithms/registration/ransac.h"
#include "framework/log/logger.h"

namespace ncc {

namespace {

// Estimates how the current frame moved against the previous one and returns a transform with
// status and confidence. The motion prediction is gated first; a tripod, a sensor-only frame or
// one without keypoints ends there, and otherwise the keypoints are projected, matched by the NCC
// block and fitted. The caller must have filled mCurrent and the channel's key list before
// RunNccRansac, which itself advances mPrevious once past the tripod exit. That history and the
// gate state are common to the channels, so the order of calls affects the results.
constexpr float kPredictedConfidence = 0.25f, kTripodConfidence = 0.9f, kMotionStep = 0.03f;
constexpr int kFarX = 15, kFarY = 16;
constexpr int kSmallWindow = 17, kLargeWindow = 37;  // the NCC windows

uint64_t TicksPerMs() {
    // A clock below 1000 Hz would give 0 here; 1 is returned instead because callers divide by it.
    const uint32_t f = IspTimestampFrequency() / 1000;
    return f ? f : 1;
}

// Converting a float outside the int range is undefined, so large values of either sign, and NaN,
// which fails the comparison, become 1000000. The window clamping later brings such positions to
// the image border.
int Trunc(float v) { return fabsf(v) < 1e6f ? static_cast<int>(v) : 1000000; }

// Compares whole parts only: a shift of 0.7 pixel still counts as identity.
bool IsIdentity(const sMat3& m) {
    for (int i = 0; i < 9; ++i)
        if (Trunc(m.h[i]) != Trunc(kIdentity.h[i])) return false;
    return true;
}

bool Invert(const sMat3& m, sMat3& out) {
    const float* a = m.h;
    const float det =
        a[0] * (a[4] * a[8] - a[5] * a[7]) - a[1] * (a[3] * a[8] - a[5] * a[6]) + a[2] * (a[3] * a[7] - a[4] * a[6]);
    // A singular matrix, or a NaN determinant, returns false and leaves `out` as it was. The
    // result is built in a separate array, so `out` may be the same matrix as `m`.
    if (!(fabsf(det) > 1e-12f)) return false;
    const float inv[9] = {a[4] * a[8] - a[5] * a[7], a[2] * a[7] - a[1] * a[8], a[1] * a[5] - a[2] * a[4],
                          a[5] * a[6] - a[3] * a[8], a[0] * a[8] - a[2] * a[6], a[2] * a[3] - a[0] * a[5],
                          a[3] * a[7] - a[4] * a[6], a[1] * a[6] - a[0] * a[7], a[0] * a[4] - a[1] * a[3]};
    for (int i = 0; i < 9; ++i) out.h[i] = inv[i] / det;
    return true;
}

void Exposure(uint64_t t, uint32_t beforeUs, uint32_t afterUs, double e, uint64_t& start, uint64_t& middle,
              uint64_t& end) {
    const uint64_t before = static_cast<uint64_t>(e * beforeUs), after = static_cast<uint64_t>(e * afterUs);
    // An exposure reaching back before time 0 starts at 0 instead of wrapping. With t = 100000,
    // one tick per microsecond, 10000 before and 2000 after, start is 90000, end 102000 and middle
    // 96000.
    start = t > before ? t - before : 0;
    end = t + after;
    middle = start + (end - start) / 2;
}

}  // namespace

sFrameData getFrameData(const sMetaData& md, double e) {
    sFrameData d = {};
    // Stays when there is no lens service; otherwise it is replaced below by 0 when both readings
    // succeed, or 7, 8 or 9 for a missing position, height or both.
    d.lensStatus = 13;
    d.channel = static_cast<uint16_t>(md.channel);
    d.timeStamp = md.timeStamp;
    Exposure(md.timeStamp, md.exposureBeforeUs, md.exposureAfterUs, e, d.start, d.middle, d.end);
    if (CLensService* lens = CLensService::instance) {
        // The lens is sampled over one tick at the middle of the exposure, so Exposure must have
        // run first. A reading that fails is replaced by the record's lens position.
        const bool xy = lens->GetAvgXYPos(md.channel, d.middle, d.middle + 1, d.lensX, d.lensY) == 0;
        float z = 0;
        const bool height = lens->GetAvgZPos(d.middle, d.middle + 1, md.channel, &z) == 0;
        if (!xy) d.lensX = d.lensY = static_cast<float>(md.lensPosition);
        d.lensHeight = height ? static_cast<int16_t>(lroundf(z)) : md.lensPosition;
        d.lensStatus = !xy && !height ? 9 : !height ? 8 : !xy ? 7 : 0;
    }
    // Without a second exposure its four times stay 0.
    if (md.secondTimeStamp && (md.secondBeforeUs || md.secondAfterUs)) {
        d.secondTimeStamp = md.secondTimeStamp;
        Exposure(md.secondTimeStamp, md.secondBeforeUs, md.secondAfterUs, e, d.secondStart, d.secondMiddle,
                 d.secondEnd);
    }
    d.valid = 1;
    return d;
}

}  // namespace ncc

using namespace ncc;

uint32_t CNccProcRidez::RunNccRansac(CBuffer* current, CBuffer* previous, sMetaData& md, sMat3& H, float& c,
                                     uint32_t& nccMs, uint32_t& ransacMs, uint32_t ch) {
    // The outputs are cleared first because several exits below do not set them all.
    c = 0;
    nccMs = ransacMs = 0;
    sGateInput in;
    CMotionService* ms = CMotionService::instance;
    in.motionService = ms != nullptr;
    in.tripod = ms && ms->Tripod();
    in.previousMiddle = mPrevious.middle;
    in.currentMiddle = mCurrent.middle;
    in.channel = ch;
    in.frameNumber = md.frameNumber;
    in.gain = md.analogGain;
    in.previous = {mPrevious.lensX, mPrevious.lensY, mPrevious.lensHeight, mPrevious.lensStatus, mPrevious.valid != 0};
    in.current = {mCurrent.lensX, mCurrent.lensY, mCurrent.lensHeight, mCurrent.lensStatus, mCurrent.valid != 0};
    sDynDistortionParams params;
    memcpy(params.bytes, md.dynDistortion, sizeof params.bytes);
    // The sensors are asked only for a real interval: a previous middle of 0 means no earlier
    // frame, and times that do not advance give no motion to integrate.
    if (ms && !in.tripod && in.previousMiddle && in.previousMiddle < in.currentMiddle)
        in.homographyResult = ms->computeHomography(in.currentMiddle, in.previousMiddle, params, in.gyro.h, in.gyro2.h,
                                                    &mQuaternion, kMotionStep);
    const sGateResult g = GatePrediction(in, mGate);
    // On a tripod the images are not consulted: the answer is the identity at confidence 0.9.
    if (g.tripod) {
        H = kIdentity;
        c = kTripodConfidence;
        mLastGyro = kIdentity;
        return g.status;
    }
    uint32_t status = g.status;
    c = g.confidence;
    sMat3 hg = g.gyro;
    if (g.requested)
        MapHomographyMatrix({0, 0}, {static_cast<float>(md.crop[0]), static_cast<float>(md.crop[1])}, hg, 1);
    // Done after the gate has compared the two frames and before the exits below, so a frame that
    // ends early still becomes the next one's predecessor.
    mPrevious = mCurrent;
    mPreviousDistortion = params;
    mLastGyro = hg;
    const bool predicted = mGate.predictionAvailable;
    const float fallback = predicted ? kPredictedConfidence : 0.0f;
    if (md.registrationMode == 1 || !current || !previous) {
        // ValidClamp gets a copy, so H receives the prediction itself and not whatever the check
        // may write into its argument.
        sMat3 probe = hg;
        H = ValidClamp(probe) ? hg : kIdentity;
        nccMs = static_cast<uint32_t>(IspTimeCodeGet() / TicksPerMs());
        return status;
    }
    const uint32_t W = md.registrationWidth, Hh = md.registrationHeight;
    sChannelResource& r = mRes.Ch(ch);
    uint32_t n = r.keyCount < kListWords ? r.keyCount : kListWords;
    // An image smaller than the search window has nothing to match.
    if (!n || !mRes.Ransac() || W < uint32_t{kLargeWindow} || Hh < uint32_t{kLargeWindow}) {
        H = hg;
        c = fallback;
        return kNoKeys;
    }
    // The key words unpacked into the position lists, brought to 400.
    auto* fx = reinterpret_cast<float*>(r.list[kListX]);
    auto* fy = reinterpret_cast<float*>(r.list[kListY]);
    for (uint32_t i = 0; i < n; ++i) {
        // A key word holds x in bits 0 to 10 and y in bits 11 to 21: 102400 + 100 unpacks to x =
        // 100, y = 50.
        fx[i] = static_cast<float>(r.list[kListKeys][i] & 0x7FF);
        fy[i] = static_cast<float>(r.list[kListKeys][i] >> 11 & 0x7FF);
    }
    n = adjustKeys(fx, fy, n, W, Hh, ch);
    // kMaxKeys is the size of the two window arrays on the stack below, so a larger n would write
    // past them.
    if (n > kMaxKeys) {
        CLogger::Print("WRN:  numPoints after adjustKey %d is larger than %d\n", static_cast<int>(n),
                       static_cast<int>(kMaxKeys));
        n = kMaxKeys;
    }
    sMat3 P = kIdentity;
    // P leads from a key in the current image to its place in the previous one, hence the inverse.
    // It is used only when the predicted shift reaches 16 on an axis: (12, -9) keeps the identity,
    // (20, 0) does not. A matrix that cannot be inverted also falls back to the identity.
    if (predicted && !(abs(Trunc(hg.tx())) <= kFarX && abs(Trunc(hg.ty())) < kFarY) && !Invert(hg, P)) P = kIdentity;
    MapHomographyMatrix({0, 0}, {0, 0}, P, 0.25f);
    // The integer positions overwrite the float ones in the same words. Inside the loop x and y
    // must therefore be read before kx[i] and ky[i] are written.
    auto* kx = reinterpret_cast<int32_t*>(r.list[kListX]);
    auto* ky = reinterpret_cast<int32_t*>(r.list[kListY]);
    auto* px = reinterpret_cast<int32_t*>(r.list[kListPredX]);
    auto* py = reinterpret_cast<int32_t*>(r.list[kListPredY]);
    for (uint32_t i = 0; i < n; ++i) {
        const float x = fx[i], y = fy[i];
        // A key projected to infinity (w = 0) keeps its own position.
        const float w = P.h[6] * x + P.h[7] * y + P.h[8];
        const float qx = w != 0 ? (P.h[0] * x + P.h[1] * y + P.h[2]) / w : x;
        const float qy = w != 0 ? (P.h[3] * x + P.h[4] * y + P.h[5]) / w : y;
        kx[i] = static_cast<int32_t>(x), ky[i] = static_cast<int32_t>(y);
        px[i] = Trunc(qx), py[i] = Trunc(qy);
    }
    // Windows: 17 x 17 about the predicted place, 37 x 37 about the key.
    uint32_t small[kMaxKeys], large[kMaxKeys];
    for (uint32_t i = 0; i < n; ++i) {
        auto clampAt = [](int v, int limit) { return static_cast<uint32_t>(v < 0 ? 0 : v < limit ? v : limit); };
        // Near the border a window is moved inside the image, not cut. For a key at (100, 50) in
        // 640 x 480 the large window starts at (82, 32), packed as 82 + 8192 x 32 = 262226; for x
        // = 635 the start 617 is held at 603.
        small[i] = clampAt(px[i] - 8, static_cast<int>(W) - kSmallWindow) +
                   8192 * clampAt(py[i] - 8, static_cast<int>(Hh) - kSmallWindow);
        large[i] = clampAt(kx[i] - 18, static_cast<int>(W) - kLargeWindow) +
                   8192 * clampAt(ky[i] - 18, static_cast<int>(Hh) - kLargeWindow);
    }
    // The measurement below runs even if the NCC operation did not, and must then find zeros and
    // not an earlier frame's matches.
    memset(r.list[kListNcc], 0, 2 * n * sizeof(uint32_t));
    const uint64_t before = IspTimeCodeGet();
    if (!mRes.RunNcc(ch, *current, *previous, W, Hh, small, large, n) && Error())
        RUZ_ERR(__FILE__, "%s: NCC operation not run\n", Name());
    nccMs = static_cast<uint32_t>((IspTimeCodeGet() - before) / TicksPerMs());
    sMeasureInput m = {kx, ky, px, py, r.list[kListNcc], n, W, Hh, hg, predicted};
    const sMeasureResult res = MeasureAndEstimate(m, *mRes.Ransac(), mGate.accepted);
    H = res.transform;
    // An accepted fit keeps the higher of its own and the gate's confidence: 0.5 against 0.8 gives
    // 0.8. With any other status the fit's own value stands.
    c = res.status == kAccepted && res.confidence < c ? c : res.confidence;
    // When the prediction was in effect the identity, the accepted transform is remembered as the
    // last motion in its place.
    if (IsIdentity(hg)) mLastGyro = mGate.accepted;
    // Without a motion prediction an accepted fit still says so.
    return status == kNoMotion && res.status == kAccepted ? kNoMotion : res.status;
}
