/*
 * Decides per frame whether the motion sensor's transform may be used, and evens out keypoint
 * lists. GatePrediction leaves early when there is no usable motion data, otherwise corrects the
 * transform for lens travel, weighs it against recent frames and falls back to a second
 * prediction. It reads and writes sGateState, whose accepted transform is the reference for the
 * next call, so calls must follow frame order. ValidClamp alters the matrix it refuses, so callers
 * pass a copy or drop the result.
 */
#include "camera/algorithms/ncc/registration_estimation.h"

#include <math.h>

#include <algorithm>

#include "framework/log/logger.h"

namespace ncc {

namespace {

constexpr float kStrictPixels = 6.0f, kLoosePixels = 15.0f, kShiftDiffer = 0.9f, kScaleDiffer = 0.98f;
constexpr float kScaleFloor = 0.01f, kEps = 0.000001f;
constexpr float kMaxShift = 60.0f, kScaleLow = 0.9f, kScaleHigh = 1.1f, kMaxShear = 0.02f;
constexpr float kSmallMotion = 2.0f, kSmallSum = 10.0f, kPredicted = 0.25f, kTripod = 0.9f;
constexpr uint32_t kGainLimit = 512;

// Integer truncation of a coefficient; one past every limit for values no
// int holds (or NaN), so they count as implausible.
int Truncated(float v) { return fabsf(v) < 1e6f ? static_cast<int>(v) : 1000000; }

// The ratio runs from 0 for equal values to nearly 1 for opposite signs or one value near zero.
// With 0.9 and a floor of 6, 10 against 0.5 differs (9.5 / 10.5 = 0.905), 10 against 1 does not
// (0.82), and 5 against -5 is too small to count.
bool Differ(float a, float b, float ratio, float floor) {
    const float fa = fabsf(a), fb = fabsf(b);
    return fabsf(a - b) / (fa + fb + kEps) >= ratio && std::max(fa, fb) >= floor;
}

// Passing 4 for `at` skips no entry, so all four must be set.
bool OthersSet(const bool* h, uint32_t at) {
    for (uint32_t i = 0; i < 4; ++i)
        if (i != at && !h[i]) return false;
    return true;
}

void Multiply(const float a[9], const float b[9], float out[9]) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            out[3 * r + c] = a[3 * r] * b[c] + a[3 * r + 1] * b[3 + c] + a[3 * r + 2] * b[6 + c];
}

}  // namespace

uint32_t adjustKeys(float* xs, float* ys, uint32_t n, uint32_t width, uint32_t height, uint32_t channel) {
    if (n > kMaxKeys) {
        // Evenly: point i is point int(n / 400 x i + 0.5), never behind i.
        for (uint32_t i = 0; i < kMaxKeys; ++i) {
            // Thinning in place works because the ratio exceeds 1: the source index never falls
            // behind the one written. With n = 600, i = 1 reads point 2 and i = 399 reads point
            // 599.
            const auto from = static_cast<uint32_t>(static_cast<float>(n) / kMaxKeys * i + 0.5f);
            xs[i] = xs[from < n ? from : n - 1];
            ys[i] = ys[from < n ? from : n - 1];
        }
        return kMaxKeys;
    }
    if (n >= kFillFrom) return n;
    const int mx = channel == 4 ? 80 : 16, my = channel == 4 ? 90 : 16;
    const int W = static_cast<int>(width), H = static_cast<int>(height);
    float cx = 0, cy = 0;
    for (uint32_t i = 0; i < n; ++i) cx += xs[i], cy += ys[i];
    if (n) cx /= n, cy /= n;
    // The box about the points' mirror image: where they leave the image empty.
    const int X = std::max(mx, static_cast<int>(W - cx)), Y = std::max(my, static_cast<int>(H - cy));
    // For a 480 wide image, margin 16 and mean x 120, the mirror is 360 and the box spans 120 to
    // 464.
    const int left = std::max(mx, X - W / 2), right = std::min(X + W / 2, W - mx);
    const int top = std::max(my, Y - H / 2), bottom = std::min(Y + H / 2, H - my);
    if (right <= left || bottom <= top) return n;
    const uint32_t u = kMaxKeys - n;
    const float aspect = static_cast<float>(right - left) / static_cast<float>(bottom - top);
    // Rows times columns comes near the free count u with roughly square cells. A 344 x 238 box
    // and u = 100 give 8 rows, 12 columns and a step of 29, so 96 points; the loops also stop at
    // kMaxKeys when rounding gives more.
    const int rows = static_cast<int>(sqrtf(u / aspect) + 0.5f);
    const int columns = static_cast<int>(aspect * rows + 0.5f);
    if (!rows || !columns) return n;
    const int step = (bottom - top) / rows;
    for (int c = 0; c < columns && n < kMaxKeys; ++c)
        for (int r = 0; r < rows && n < kMaxKeys; ++r) {
            xs[n] = static_cast<float>(std::min(left + step * c, right));
            ys[n] = static_cast<float>(std::min(top + step * r, bottom));
            ++n;
        }
    return n;
}

int Consistent(const sMat3& a, const sMat3& b, bool strict) {
    const float t = strict ? kStrictPixels : kLoosePixels;
    if (Differ(a.tx(), b.tx(), kShiftDiffer, t) || Differ(a.ty(), b.ty(), kShiftDiffer, t)) return 0;
    // Scales are compared by their distance from 1: 1.02 and 0.99 are close as numbers, but 0.02
    // and -0.01 point opposite ways and differ.
    if (Differ(a.h[0] - 1, b.h[0] - 1, kScaleDiffer, kScaleFloor) ||
        Differ(a.h[4] - 1, b.h[4] - 1, kScaleDiffer, kScaleFloor))
        return 0;
    return 1;
}

int ValidClamp(sMat3& m) {
    float* h = m.h;
    // Truncation makes this test wider than the clamp: a scale of 1.5 or a shear of 0.9 passes
    // untouched, and a shift of 59.9 passes where 60 fails. One failing coefficient gets all six
    // clamped, so that 1.5 would then become 1.1.
    const bool valid = Truncated(h[0] - 1) == 0 && Truncated(h[4] - 1) == 0 && Truncated(h[1]) == 0 &&
                       Truncated(h[3]) == 0 && abs(Truncated(h[2])) < kMaxShift && abs(Truncated(h[5])) < kMaxShift;
    if (valid) return 1;
    // A NaN coefficient clamps to nothing: the identity's value instead.
    for (int i : {0, 4}) h[i] = h[i] == h[i] ? h[i] : 1.0f;
    for (int i : {1, 2, 3, 5}) h[i] = h[i] == h[i] ? h[i] : 0.0f;
    h[0] = std::clamp(h[0], kScaleLow, kScaleHigh);
    h[4] = std::clamp(h[4], kScaleLow, kScaleHigh);
    h[1] = std::clamp(h[1], -kMaxShear, kMaxShear);
    h[3] = std::clamp(h[3], -kMaxShear, kMaxShear);
    h[2] = std::clamp(h[2], -kMaxShift, kMaxShift);
    h[5] = std::clamp(h[5], -kMaxShift, kMaxShift);
    return 0;
}

bool MapHomographyMatrix(sPoint a, sPoint b, sMat3& m, float s) {
    const float dx = (b.x - a.x) * s, dy = (b.y - a.y) * s;
    const float S[9] = {s, 0, dx, 0, s, dy, 0, 0, 1};
    const float inv[9] = {1 / s, 0, -dx / s, 0, 1 / s, -dy / s, 0, 0, 1};
    float t[9], out[9];
    Multiply(S, m.h, t);
    Multiply(t, inv, out);
    // Written as a negated comparison so that a NaN is refused too; m is still untouched here.
    if (!(fabsf(out[8]) >= 1e-10f)) {
        RUZ_ERR(__FILE__, "%s: MapHomographyMatrix failed\n", "MapHomographyMatrix");
        return false;
    }
    for (int i = 0; i < 9; ++i) m.h[i] = out[i] / out[8];
    return true;
}

sGateResult GatePrediction(const sGateInput& in, sGateState& st) {
    sGateResult r{0, 0.0f, kIdentity, false, false};
    const bool front = in.channel <= 1;
    if (!in.motionService || in.motionUnusable) {
        r.status = kNoMotion;
        st.predictionAvailable = false;
        return r;
    }
    if (in.tripod) {
        r.status = kAccepted;
        r.confidence = kTripod;
        r.tripod = true;
        return r;
    }
    // A zero previous time means there is no earlier frame to predict from.
    if (!in.previousMiddle || in.previousMiddle >= in.currentMiddle) {
        r.status = kTimes;
        st.predictionAvailable = false;
        return r;
    }
    r.requested = true;
    sMat3 hg = in.gyro;
    bool accept = false;
    bool heightUnchanged = st.heightUnchanged;
    if (in.homographyResult < 0) {
        r.status = kMotionFailed;
    } else if (fabsf(hg.tx()) < kSmallMotion && fabsf(hg.ty()) < kSmallMotion) {
        // Under 2 pixels on both axes the motion is accepted without consulting or updating the
        // four-frame history.
        r.confidence = kPredicted;
        if (front) hg = kIdentity;
        r.status = kPrediction;
        accept = true;
    } else {
        bool suspect = false, proceed = true;
        if (front) {
            heightUnchanged = in.previous.height == in.current.height;
            if (!in.previous.valid || !in.current.valid) {
                r.status = std::max(in.previous.status, in.current.status);
                proceed = false;
            } else {
                // Takes the lens's own travel out of the shift; with a pixel size of 0.001 mm, a
                // position difference of 3 removes 3 pixels.
                hg.h[2] -= (in.previous.x - in.current.x) / (in.pixelSizeMm * 1000);
                hg.h[5] -= (in.previous.y - in.current.y) / (in.pixelSizeMm * 1000);
                // The height must have held over this pair of frames and the pair before, so one
                // change refuses two pairs in a row.
                if (heightUnchanged && st.heightUnchanged) {
                    r.confidence = kPredicted;
                    r.status = kPrediction;
                } else {
                    r.status = kLensMoved;
                    proceed = false;
                }
            }
        } else if (in.channel == 4) {
            r.confidence = kPredicted;
            r.status = kPrediction;
        } else {
            r.status = kNoMotion;
            // A suspect transform can be accepted only through the full four-entry history below.
            suspect = true;
        }
        if (proceed) {
            // The history is a ring of four slots indexed by frame number; this frame's slot is
            // filled before the tests read it.
            const uint32_t at = in.frameNumber % 4;
            st.consistent[at] = Consistent(hg, st.accepted, true);
            st.small[at] = fabsf(hg.tx()) + fabsf(hg.ty()) < kSmallSum;
            const sMat3& ha = st.accepted;
            if (OthersSet(st.consistent, 4)) {
                r.confidence = kPredicted;
                // Otherwise front channels above a gain of 512 (2.0 in 1/256 units) get no further
                // chance and take the fallback.
                accept = true;
            } else if (in.channel >= 2 || in.gain <= kGainLimit) {
                // The validity test may clamp its argument, so it gets a copy and hg stays as
                // measured.
                sMat3 probe = hg;
                if (!suspect && fabsf(hg.tx()) <= kSmallMotion && fabsf(hg.ty()) <= kSmallMotion &&
                    fabsf(ha.tx()) <= kSmallMotion && fabsf(ha.ty()) <= kSmallMotion) {
                    r.confidence = kPredicted;
                    accept = true;
                } else if ((!st.small[at] && OthersSet(st.small, at)) ||
                           (!st.consistent[at] && OthersSet(st.consistent, at))) {
                    // This frame alone breaks a run: the other three slots were small or
                    // consistent and this one is not.
                    r.status = kHistory;
                } else if (ValidClamp(probe) && Consistent(ha, hg, false) && !suspect) {
                    accept = true;
                }
            }
        }
    }
    // Stored only now, because the lens test above needs the previous pair's value.
    st.heightUnchanged = heightUnchanged;
    if (accept && ValidClamp(hg)) {
        st.accepted = hg;
        st.predictionAvailable = true;
        r.gyro = hg;
        return r;
    }
    // Fallback: the second prediction is kept; the transform is it where usable.
    st.accepted = in.gyro2;
    // Tested on a copy because the input is const and the test may write. Front channels at high
    // gain get the identity even when this prediction is valid.
    sMat3 second = in.gyro2;
    r.gyro = (front && in.gain > kGainLimit) || !ValidClamp(second) ? kIdentity : in.gyro2;
    r.confidence = 0;
    st.predictionAvailable = false;
    return r;
}

}  // namespace ncc
