// The stabilisation frame core: its initialisation limits, the zoom raised
// to fit the margins, the smoothing's bounds by frame rate and its rise on
// a still camera, one transform for every strip with one row, the strip
// tilt limit, identity on missing orientation, and a shaking camera whose
// stabilised output moves less than its input.
#include <math.h>
#include <string.h>

#include <memory>

#include <gtest/gtest.h>

#include "camera/algorithms/lens/stabilization/gvs_frame_core.h"

namespace camtest {
namespace {

constexpr double kPi = 3.14159265358979323846;

// What the per-frame controller passes for a 1920 x 1080 video frame.
sGVSOptionIn Options(int32_t rows, int32_t strip, int32_t w = 1920, int32_t h = 1080) {
    sGVSOptionIn o{};
    o.byte1 = 1, o.byte4 = o.fit = o.byte6 = 1;
    o.smoothingPercent = 80;
    o.realTime = 1;
    o.pixelScale = 1.0f;
    o.rows = rows, o.stripHeight = strip;
    o.value36 = -1;
    o.inWidth = w, o.inHeight = h;
    o.marginRatio = 0.05f;
    o.marginMode = 1;
    o.outWidth = w * 10 / 11 / 16 * 16, o.outHeight = h * 10 / 11 / 8 * 8;
    return o;
}

struct Rig {
    std::unique_ptr<_sGVSStorageCore> core = std::make_unique<_sGVSStorageCore>();
    std::unique_ptr<_sGVSPicInData> frame = std::make_unique<_sGVSPicInData>();
    float transforms[kGvsMaxStrips][9] = {};
    sGVSOptionIn options;
    double focal = 1500;

    explicit Rig(int32_t rows = 6, int32_t strip = 32, int32_t w = 1920, int32_t h = 1080)
        : options(Options(rows, strip, w, h)) {
        EXPECT_EQ(GVSProessInitCore(core.get(), &options), 0);
        GVSProessInitCore2(core.get(), &options);
        core->camera.principalX = (w - 1) / 2.0, core->camera.principalY = (h - 1) / 2.0;
        core->camera.pixelSize = 1.0f;
        GVSInitHallContext(core.get());
        GVSSetupValidInputRect(core.get(), 0, 0, w, h);
        GVSSetupParameters(core.get(), w, h, options.outWidth, options.outHeight);
    }
    // Frame k at `fps`, its orientation samples at 200 Hz from `orientation`.
    template <typename F>
    void Frame(int k, double fps, F orientation, float zoom = 0.0f) {
        _sGVSPicInData& f = *frame;
        memset(&f, 0, sizeof f);
        f.width = options.inWidth, f.height = options.inHeight;
        f.focal = static_cast<float>(focal);
        f.zoom = zoom;
        f.pixelRatio = 1.0f;
        f.readoutStart = k / fps;
        f.exposure = 0.004;
        f.readout = 0.5 / fps;
        // The samples since the last frame, up to well past this one's end.
        const double from = k == 0 ? f.readoutStart - 0.2 : (k - 1) / fps + 0.1, to = k / fps + 0.1;
        for (double t = floor(from * 200) / 200; t < to && f.motionCount < kGvsFrameSamples; t += 0.005)
            f.motion[f.motionCount++] = {orientation(t), t, 1};
        GVSProcessOneFrame(core.get(), &f, transforms);
    }
};

_sQuaternion Yaw(double angle) { return {cos(angle / 2), 0, sin(angle / 2), 0}; }
const auto kStill = [](double) { return _sQuaternion{1, 0, 0, 0}; };

// Where the camera at orientation q sees a world direction: the
// orientation turns camera into world, the sensor's x is the rotation's y.
void Project(const _sQuaternion& q, const double w[3], double focal, double cx, double cy, double out[2]) {
    const double r[9] = {
        1 - 2 * q.y * q.y - 2 * q.z * q.z, 2 * (q.x * q.y - q.w * q.z),       2 * (q.x * q.z + q.w * q.y),
        2 * (q.x * q.y + q.w * q.z),       1 - 2 * q.x * q.x - 2 * q.z * q.z, 2 * (q.y * q.z - q.w * q.x),
        2 * (q.x * q.z - q.w * q.y),       2 * (q.y * q.z + q.w * q.x),       1 - 2 * q.x * q.x - 2 * q.y * q.y};
    double c[3];
    for (int i = 0; i < 3; ++i) c[i] = r[i] * w[0] + r[3 + i] * w[1] + r[6 + i] * w[2];  // R^T w
    out[0] = cx + focal * c[1] / c[2];
    out[1] = cy + focal * c[0] / c[2];
}

// The output pixel a transform maps onto input position x (Newton on the
// homography, which is close to a shift here).
void Invert(const float m[9], const double x[2], double u[2]) {
    u[0] = x[0], u[1] = x[1];
    for (int it = 0; it < 20; ++it) {
        const double d = m[6] * u[0] + m[7] * u[1] + m[8];
        const double px = (m[0] * u[0] + m[1] * u[1] + m[2]) / d, py = (m[3] * u[0] + m[4] * u[1] + m[5]) / d;
        u[0] -= (px - x[0]) / m[0], u[1] -= (py - x[1]) / m[4];
    }
}

TEST(GvsFrameCore, InitialisationRefusesRowsAndStripHeightsOutsideTheirRanges) {
    auto core = std::make_unique<_sGVSStorageCore>();
    const struct {
        int32_t rows, strip;
        int result;
    } kCases[] = {{6, 32, 0}, {0, 1, 0}, {1, 1200, 0}, {7, 32, -1}, {-1, 32, -1}, {2, 0, -1}, {2, 1201, -1}};
    for (const auto& c : kCases) {
        sGVSOptionIn o = Options(c.rows, c.strip);
        o.hall = 1;
        EXPECT_EQ(GVSProessInitCore(core.get(), &o), c.result) << c.rows << " rows, strip " << c.strip;
        EXPECT_EQ(core->hallOn, c.result == 0 ? 1 : 0);
    }
    // The defaults the options do not name.
    sGVSOptionIn o = Options(2, 128);
    o.realTime = 0;
    ASSERT_EQ(GVSProessInitCore(core.get(), &o), 0);
    EXPECT_FLOAT_EQ(core->smoothingStrength, 0.8f);
    EXPECT_FLOAT_EQ(core->currentSmoothing, 0.7808f);
    EXPECT_EQ(core->delay, 3);
    EXPECT_EQ(core->ctx.mode, 5);
    EXPECT_EQ(core->firstFramePending, 1);
}

TEST(GvsFrameCore, CaptureTimesAreTheReadoutsAtTheCentreOfTheExposure) {
    Rig r(6, 32);
    r.Frame(0, 30, kStill);
    // Real time: this frame's own times, 3 ms on, at half the exposure.
    EXPECT_NEAR(r.frame->firstRowTime, 0.0 + 0.003 - 0.004 / 2, 1e-12);
    EXPECT_NEAR(r.frame->midTime, r.frame->firstRowTime + 0.5 / 30 / 2, 1e-12);
    r.Frame(1, 30, kStill);
    EXPECT_NEAR(r.frame->firstRowTime, 1 / 30.0 + 0.003 - 0.002, 1e-12);
}

TEST(GvsFrameCore, MarginsComeFromTheOutputSizeAndTheStripsCoverIt) {
    Rig r(6, 32);
    // 1920 x 1080 with a 1744 x 976 output: margins 88 and 52.
    EXPECT_EQ(r.core->marginX, 88);
    EXPECT_EQ(r.core->marginY, 52);
    EXPECT_EQ(r.core->outHeight, 976);
    EXPECT_EQ(r.core->strips, (976 + 31) / 32);
    EXPECT_FLOAT_EQ(r.core->panningScale, 88 * 0.5f / 10);
}

TEST(GvsFrameCore, ZoomBelowOneIsRaisedToFitTheMargins) {
    Rig r(6, 32);
    // 10 % margins.
    GVSSetupParameters(r.core.get(), 1920, 1080, 1536, 864);
    const int32_t mx = r.core->marginX, my = r.core->marginY;
    ASSERT_EQ(mx, 192);
    ASSERT_EQ(my, 108);
    r.Frame(0, 30, kStill, 0.5f);
    const float expect = fmaxf((1919 - 2.0f * mx) / 1917.5f, (1079 - 2.0f * my) / 1077.5f);
    EXPECT_FLOAT_EQ(r.frame->zoom, expect);
    // The readout is the central 1/z of the rows.
    EXPECT_NEAR(r.frame->readout, 0.5 / 30 / expect, 1e-12);
}

TEST(GvsFrameCore, SmoothingBoundsFollowTheFrameRateAndRiseOnAStillCamera) {
    Rig r(6, 32);
    // 60 fps: K = 2.
    r.Frame(0, 60, kStill);
    r.Frame(1, 60, kStill);
    EXPECT_NEAR(r.core->frameRateRatio, 2.0, 1e-9);
    EXPECT_NEAR(r.core->highestSmoothing, 0.955f, 1e-6);
    const float J = 0.8192f, rise = (0.955f - J) / 60;
    EXPECT_NEAR(r.core->targetSmoothing, J + rise, 1e-6);
    // Every still frame raises the target by the same step up to the highest.
    float last = r.core->targetSmoothing;
    int frames = 1;
    for (int k = 2; k < 80; ++k) {
        r.Frame(k, 60, kStill);
        if (last < 0.955f - 1e-6f) {
            EXPECT_NEAR(r.core->targetSmoothing - last, fminf(rise, 0.955f - last), 1e-5) << k;
            ++frames;
        }
        last = r.core->targetSmoothing;
    }
    EXPECT_NEAR(last, 0.955f, 1e-6);
    EXPECT_NEAR(frames, 60, 1);  // the last step may be a rounding's remainder
}

TEST(GvsFrameCore, AVeryStillCameraHoldsItsSmoothingForRoundKFramesThenLowersIt) {
    Rig r(6, 32);
    // 60 fps (K = 2): the first two very still frames keep the smoothing,
    // the third lowers it by 0.0065 / K.
    float v[4] = {};
    for (int k = 0; k < 4; ++k) {
        r.Frame(k, 60, kStill);
        v[k] = r.core->currentSmoothing;
    }
    EXPECT_FLOAT_EQ(v[2], v[1]);
    EXPECT_NEAR(v[3], v[2] - 0.005f * 1.3f / 2, 1e-6);
}

TEST(GvsFrameCore, OneRowGivesEveryStripTheSameTransform) {
    Rig r(1, 128);
    const auto shake = [](double t) { return Yaw(0.01 * sin(2 * kPi * 2 * t)); };
    for (int k = 0; k < 5; ++k) r.Frame(k, 30, shake);
    ASSERT_FALSE(r.core->ctx.identity);
    ASSERT_GT(r.core->strips, 1);
    bool moved = false;
    for (int s = 1; s < r.core->strips; ++s)
        EXPECT_EQ(0, memcmp(r.transforms[s], r.transforms[0], sizeof r.transforms[0]));
    for (int e : {2, 5}) moved = moved || fabsf(r.transforms[0][e]) > 0.01f;
    EXPECT_TRUE(moved);
}

TEST(GvsFrameCore, AStripWhoseEndsDifferBy30RowsIsHeldTo20999AboutItsMiddle) {
    Rig r(2, 128);
    _sTransformContext& c = r.core->ctx;
    c.identity = 0;
    c.lambda = 1.0f;
    // A tilt of 30 rows across the strip's width between the margins.
    const double uL = c.marginX, uR = c.width - 1 - c.marginX, slope = 30.0 / (uR - uL);
    for (int row = 0; row < kGvsRowSlots; ++row) r.core->correction[row] = {1, 0, 0, 0};
    r.frame->width = c.width, r.frame->height = c.height, r.frame->focal = 1500, r.frame->pixelRatio = 1;
    float T[kGvsMaxStrips][9];
    // Rows n >= 2 interpolate the corrections: tilt through a roll.
    const double roll = atan(slope);
    r.core->correction[0] = r.core->correction[1] = {cos(roll / 2), 0, 0, sin(roll / 2)};
    const int n = GVSComputeTransforms(&c, r.core->correction, T, r.core.get(), r.frame.get());
    ASSERT_GT(n, 0);
    for (int s = 0; s < n; ++s) {
        const float* m = T[s];
        const double v = c.marginY + s * c.stripHeight;
        const double yl = (m[3] * uL + m[4] * v + m[5]) / (m[6] * uL + m[7] * v + m[8]);
        const double yr = (m[3] * uR + m[4] * v + m[5]) / (m[6] * uR + m[7] * v + m[8]);
        EXPECT_NEAR(fabs(yr - yl), 20.999, 2e-3) << s;
    }
    // Wider than 2048: 8.999.
    Rig wide(2, 128, 4032, 2268);
    _sTransformContext& w = wide.core->ctx;
    w.identity = 0;
    wide.frame->width = w.width, wide.frame->height = w.height, wide.frame->focal = 3000, wide.frame->pixelRatio = 1;
    wide.core->correction[0] = wide.core->correction[1] = {cos(0.005), 0, 0, sin(0.005)};
    ASSERT_GT(GVSComputeTransforms(&w, wide.core->correction, T, wide.core.get(), wide.frame.get()), 0);
    const double wl = w.marginX, wr = w.width - 1 - w.marginX, v = w.marginY;
    EXPECT_NEAR(fabs((T[0][3] * wr + T[0][4] * v + T[0][5]) - (T[0][3] * wl + T[0][4] * v + T[0][5])), 8.999, 2e-3);
}

TEST(GvsFrameCore, MissingOrientationGivesIdentityAndSmoothingRestartsWhenItReturns) {
    Rig r(6, 32);
    const auto shake = [](double t) { return Yaw(0.01 * sin(2 * kPi * 2 * t)); };
    for (int k = 0; k < 4; ++k) r.Frame(k, 30, shake);
    EXPECT_FALSE(r.core->ctx.identity);
    // No sample within a second of frame 40.
    r.Frame(40, 30, shake);
    auto none = [](double) { return _sQuaternion{1, 0, 0, 0}; };
    _sGVSPicInData& f = *r.frame;
    memset(&f, 0, sizeof f);
    f.width = 1920, f.height = 1080, f.focal = 1500, f.pixelRatio = 1, f.readoutStart = 200, f.readout = 0.016;
    GVSProcessOneFrame(r.core.get(), &f, r.transforms);
    EXPECT_TRUE(r.core->ctx.identity);
    EXPECT_EQ(r.core->prevFound, 0);
    for (int s = 0; s < r.core->strips; ++s)
        for (int e = 0; e < 9; ++e) EXPECT_EQ(r.transforms[s][e], e % 4 == 0 ? 1.0f : 0.0f);
    // Data again: smoothed from the rows of that frame, so no correction.
    r.Frame(6001, 30, none);
    EXPECT_FALSE(r.core->ctx.identity);
    EXPECT_NEAR(r.transforms[0][2], 0.0f, 1e-3);
}

TEST(GvsFrameCore, AShakingCameraMovesTheStabilisedOutputLessThanTheInput) {
    // 2 Hz, 0.5 degrees of yaw, 30 fps, six rows.
    for (const int32_t rows : {6, 2, 1}) {
        Rig r(rows, rows == 6 ? 32 : 128);
        const double amplitude = 0.5 * kPi / 180;
        const auto shake = [&](double t) { return Yaw(amplitude * sin(2 * kPi * 2 * t)); };
        const double world[3] = {0, 0, 1}, cx = r.core->camera.principalX, cy = r.core->camera.principalY;
        double input = 0, output = 0, prevIn[2] = {}, prevOut[2] = {};
        for (int k = 0; k < 90; ++k) {
            r.Frame(k, 30, shake);
            // The centre strip's row and its capture time.
            const int s = r.core->strips / 2;
            const double row = r.core->marginY + s * r.core->ctx.stripHeight;
            const double t = r.frame->firstRowTime + r.frame->readout * row / (r.frame->height - 1);
            double x[2], u[2];
            Project(shake(t), world, r.focal, cx, cy, x);
            Invert(r.transforms[s], x, u);
            if (k > 30) {
                input += hypot(x[0] - prevIn[0], x[1] - prevIn[1]);
                output += hypot(u[0] - prevOut[0], u[1] - prevOut[1]);
            }
            memcpy(prevIn, x, sizeof x);
            memcpy(prevOut, u, sizeof u);
        }
        EXPECT_GT(input, 100.0) << rows;
        EXPECT_LT(output, input / 2) << rows << " rows: in " << input << ", out " << output;
    }
}

TEST(GvsFrameCore, LensShiftsMoveTheStripsByTheirChangeSinceTheFirstFrame) {
    // Raw hall samples (the context's start): the first frame's mean shift
    // is the reference; a later shift of (2, -1) µm at pixel size 1 µm
    // moves every strip's input by (2, -1) pixels on top of the rotation's.
    sGVSOptionIn o = Options(6, 32);
    o.hall = 1;
    auto core = std::make_unique<_sGVSStorageCore>();
    auto frame = std::make_unique<_sGVSPicInData>();
    ASSERT_EQ(GVSProessInitCore(core.get(), &o), 0);
    GVSProessInitCore2(core.get(), &o);
    core->camera.principalX = 959.5, core->camera.principalY = 539.5, core->camera.pixelSize = 1.0f;
    GVSInitHallContext(core.get());
    GVSSetupValidInputRect(core.get(), 0, 0, 1920, 1080);
    GVSSetupParameters(core.get(), 1920, 1080, o.outWidth, o.outHeight);
    static float T[kGvsMaxStrips][9];
    float withShift[9] = {}, without[9] = {};
    for (int pass = 0; pass < 2; ++pass) {
        for (int k = 0; k < 4; ++k) {
            _sGVSPicInData& f = *frame;
            memset(&f, 0, sizeof f);
            f.width = 1920, f.height = 1080, f.focal = 1500, f.pixelRatio = 1;
            f.readoutStart = k / 30.0, f.exposure = 0.004, f.readout = 1 / 60.0;
            const double from = k == 0 ? -0.2 : (k - 1) / 30.0 + 0.1;
            for (double t = floor(from * 200) / 200; t < k / 30.0 + 0.1; t += 0.005) {
                f.motion[f.motionCount++] = {{1, 0, 0, 0}, t, 1};
                // Hall samples every 5 ms (their time + 3 ms is the ring's); in
                // the second pass those from 95 ms on have moved.
                const bool moved = pass == 1 && t >= 0.095;
                f.hall[f.hallCount++] = {moved ? 2.0f : 0.5f, moved ? -1.0f : 0.25f, t - 0.003};
            }
            GVSProcessOneFrame(core.get(), &f, T);
        }
        memcpy(pass ? withShift : without, T[core->strips / 2], sizeof withShift);
        // Start again for the second pass.
        ASSERT_EQ(GVSProessInitCore(core.get(), &o), 0);
        GVSProessInitCore2(core.get(), &o);
        core->camera.principalX = 959.5, core->camera.principalY = 539.5, core->camera.pixelSize = 1.0f;
        GVSInitHallContext(core.get());
        GVSSetupValidInputRect(core.get(), 0, 0, 1920, 1080);
        GVSSetupParameters(core.get(), 1920, 1080, o.outWidth, o.outHeight);
    }
    EXPECT_NEAR(without[2], 0.0f, 1e-3);
    EXPECT_NEAR(withShift[2] - without[2], 1.5f, 1e-3);
    EXPECT_NEAR(withShift[5] - without[5], -1.25f, 1e-3);
}

}  // namespace
}  // namespace camtest
