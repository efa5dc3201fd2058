// The motion and lens services: the motion history answered by time at
// its ends, between samples (numpy's interpolation, motion_service_oracle.py)
// and past its readable window; the stillness detector; the proximity
// states; the homography against numpy. The lens service's calibration
// choice, its position from a code at the code's ends, the host's items,
// and the XY and Z averages.
#include <cmath>
#include <cstring>
#include <vector>

#include "camera/foundation/device/config_drv.h"
#include "camera/foundation/device/system_configurator.h"
#include "camera/foundation/device/system_configurator_ridez.h"
#include "camera/foundation/services/lens_service.h"
#include "camera/foundation/services/motion_service.h"
#include "camera/tests/camera_rig.h"
#include "framework/environment/environment.h"

namespace camtest {
namespace {

// numpy's values (motion_service_oracle.py).
const double kQ0[4] = {0.995004165, 0.0266816029, 0.0533632058, 0.0800448088};
// A turn of 0.5 rad about Y: cos 0.25 = 0.9689 and sin 0.25 = 0.2474. kQ0 is 0.2 rad about the
// direction (1, 2, 3).
const double kQ1[4] = {0.968912422, 0, 0.247403959, 0};
// A quarter of the way from kQ0 to kQ1 on the sphere. The weights are about 0.7525 and 0.2518, so
// x is 0.0266816 * 0.7525 = 0.020078. A normalised linear mix would give 0.020097, which the 1e-6
// tolerance tells apart.
const double kQuarter[4] = {0.992709754, 0.0200780459, 0.102450305, 0.0602341376};
// Gravity is mixed linearly, component by component: y is 0.75 * -9.8 + 0.25 * -9.0 = -9.6.
const float kGravityQuarter[3] = {0.25f, -9.6f, 0.25f};
// Row by row, scaled so that the last element is 1.
const float kH[9] = {0.804761082f, -0.45294971f,     211.432155f,     0.117838089f, 0.602087516f,
                     312.945224f,  -3.80227648e-05f, -0.00032350415f, 1.0f};

// Kind 2 is a sample with orientation and kind 0 one without. The defaults give kQ0 and a fixed
// gravity, so samples that name neither differ in their stamp alone.
sMotionDataMeta sample(uint64_t t, const double* q = kQ0, const float* g = nullptr, uint32_t kind = 2) {
    sMotionDataMeta m{};
    m.receivedTime = t;
    m.packetType = kind;
    std::memcpy(m.quat, q, sizeof m.quat);
    const float g0[3] = {0.0f, -9.8f, 0.5f};
    std::memcpy(m.gravity, g ? g : g0, sizeof m.gravity);
    return m;
}

// Samples at 1000, 2000, 3000, 4000; the third of another orientation and
// gravity.
void fourSamples(CMotionService& s) {
    const float g1[3] = {1.0f, -9.0f, -0.5f};
    for (uint64_t k = 1; k <= 4; ++k) {
        // Indices start at 0, so the sample at stamp 1000 * k has index k - 1, and the odd one at
        // 3000 is index 2.
        const sMotionDataMeta m = k == 3 ? sample(3000, kQ1, g1) : sample(1000 * k);
        s.AddMotionData(&m);
    }
}

TEST(MotionService, QueriesByTimeAtTheEndsAndBetweenSamples) {
    struct Case {
        uint64_t ts;
        bool extrapolate;
        // The indices and the flag of a row are compared only when its result is 0. The 9s in
        // failing rows are fillers.
        int result;
        uint64_t lo, hi;
        bool extrapolated;
    };
    const Case cases[] = {
        {999, false, -1, 9, 9, true},                                   // older than the oldest
        {1000, false, 0, 0, 0, false},                                  // the oldest itself
        {2000, false, 0, 1, 1, false},                                  // a stored stamp: the sample
        {2500, false, 0, 1, 2, false},                                  // between two
        {3999, false, 0, 2, 3, false},  {4000, false, 0, 3, 3, false},  // the newest
        {4001, false, -1, 9, 9, false},                                 // newer, not asked to extrapolate
        {4001, true, 0, 3, 0, true},                                    // newer, extrapolated: the newest
        {0, true, 0, 3, 3, false},                                      // 0: the newest
    };
    Camera c;
    std::vector<int> results;
    std::vector<uint64_t> los, his;
    std::vector<bool> flags;
    int empty = 0, latestEmpty = 9, latest = 0, gravityRes = -9, quatRes = -9, exactRes = -9, oldRes = 0;
    uint64_t untouched = 77, newest = 0;
    _sVector3d g{};
    _sQuaternion q{}, exact{};
    const sMotionDataMeta* raw = nullptr;
    c.run([&] {
        CMotionService s("motion", nullptr, 0, 0);
        uint64_t lo = 0, hi = 0;
        bool e = false;
        empty = s.GetIndexByTs(1000, lo, hi, e);
        // The return convention here is the reverse of the time queries: 0 means there is no
        // sample and the output stays as it was (77), 1 means the index was written.
        latestEmpty = s.GetLatestIndex(untouched);
        fourSamples(s);
        for (const Case& k : cases) {
            // Both indices are reset for each row so that values left by the row before cannot
            // pass. The flag goes both ways: in, it allows extrapolation; out, it tells whether
            // the answer was extrapolated. The row with stamp 0 passes true and must get false
            // back.
            lo = hi = 9;
            e = k.extrapolate;
            results.push_back(s.GetIndexByTs(k.ts, lo, hi, e));
            los.push_back(lo), his.push_back(hi), flags.push_back(e);
        }
        latest = s.GetLatestIndex(newest);
        // 2250 lies (2250 - 2000) / 1000 = 0.25 of the way from index 1 to index 2, which is where
        // the quarter constants come from.
        gravityRes = s.GetGravityByTs(2250, &g, false);
        quatRes = s.GetQuaternionByTs(2250, &q, false);
        exactRes = s.GetQuaternionByTs(3000, &exact, false);
        // This goes into the same g as the 2250 query. The later checks of g therefore also need a
        // failed query to leave its output alone, and allowing extrapolation must not help a stamp
        // older than the history.
        oldRes = s.GetGravityByTs(10, &g, true);
        // The pointer is followed inside the run, while the service that gave it still exists.
        raw = s.GetRawMotionDataByIndex(2);
        EXPECT_NE(raw, nullptr);
        if (raw) {
            EXPECT_EQ(raw->receivedTime, 3000u);
        }
    });
    EXPECT_EQ(empty, -1);
    EXPECT_EQ(latestEmpty, 0);
    EXPECT_EQ(untouched, 77u);
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(results[i], cases[i].result) << cases[i].ts;
        if (cases[i].result != 0) continue;
        EXPECT_EQ(los[i], cases[i].lo) << cases[i].ts;
        EXPECT_EQ(his[i], cases[i].hi) << cases[i].ts;
        EXPECT_EQ(flags[i], cases[i].extrapolated) << cases[i].ts;
    }
    EXPECT_EQ(latest, 1);
    EXPECT_EQ(newest, 3u);
    EXPECT_EQ(gravityRes, 0);
    EXPECT_EQ(quatRes, 0);
    EXPECT_EQ(exactRes, 0);
    EXPECT_EQ(oldRes, -1);
    EXPECT_NEAR(g.x, kGravityQuarter[0], 1e-5);
    EXPECT_NEAR(g.y, kGravityQuarter[1], 1e-5);
    EXPECT_NEAR(g.z, kGravityQuarter[2], 1e-5);
    EXPECT_NEAR(q.w, kQuarter[0], 1e-6);
    EXPECT_NEAR(q.x, kQuarter[1], 1e-6);
    EXPECT_NEAR(q.y, kQuarter[2], 1e-6);
    EXPECT_NEAR(q.z, kQuarter[3], 1e-6);
    // At a stored stamp the sample as stored, not interpolated.
    EXPECT_EQ(exact.w, kQ1[0]);
    EXPECT_EQ(exact.y, kQ1[2]);
}

// Only the newest N - margin - 1 samples are readable; a sample without
// orientation is never matched and stops a search that meets it.
TEST(MotionService, WindowAndSamplesWithoutOrientation) {
    Camera c;
    // Every result starts at a value its check refuses, so a step that was not reached fails the
    // test instead of passing by default.
    int beforeWindow = 0, atWindow = -1, across = 0, rawOld = 1, invalidNewest = 0;
    uint64_t lo = 0, hi = 0;
    c.run([&] {
        CMotionService s("motion", nullptr, 32, 4);  // window 27
        // Indices go on counting past the 32 entries: the 100 samples are 0 to 99, and with a
        // window of 27 the oldest readable one is 100 - 27 = 73, at stamp 74000.
        for (uint64_t k = 0; k < 100; ++k) {
            const sMotionDataMeta m = sample(1000 * (k + 1));
            s.AddMotionData(&m);
        }
        bool e = false;
        beforeWindow = s.GetIndexByTs(1000 * 73, lo, hi, e);  // index 72
        atWindow = s.GetIndexByTs(1000 * 74, lo, hi, e);      // index 73, the oldest readable
        rawOld = s.GetRawMotionDataByIndex(72) != nullptr;
        const sMotionDataMeta bad = sample(101500, kQ0, nullptr, 0);
        s.AddMotionData(&bad);
        // 100500 lies between the last good sample (100000, index 99) and the one without
        // orientation (101500). The search starts from the newest, meets the bad sample and gives
        // up, although a good one lies just behind it.
        invalidNewest = s.GetIndexByTs(100500, lo, hi, e);
        CMotionService t("motion2", nullptr, 0, 0);
        for (uint64_t k = 1; k <= 5; ++k) {
            const sMotionDataMeta m = sample(1000 * k, kQ0, nullptr, k == 3 ? 0 : 2);
            t.AddMotionData(&m);
        }
        // The good neighbours of the gap are 2000 and 4000, but the service does not bridge it:
        // the sample at 3000 ends the search before 2000 is reached.
        across = t.GetIndexByTs(2500, lo, hi, e);
    });
    EXPECT_EQ(beforeWindow, -1);
    EXPECT_EQ(atWindow, 0);
    EXPECT_EQ(rawOld, 0);
    EXPECT_EQ(invalidNewest, -1);
    EXPECT_EQ(across, -1);
}

// Still samples every 10 ms set the flag past 1 s and keep at most 1.5 s;
// moving ones take time away and clear it below 0.4 s. The detector runs
// with a system configurator only.
TEST(MotionService, TripodFlagFollowsStillnessAndMotion) {
    Camera c;
    bool setAfter = false, setBefore = true, clearedAfter = true, stillSet = false;
    float capped = 0.0f, kept = 0.0f;
    CMotionService::sTripodDetectionParams afterZeros{};
    c.run([&] {
        // The configurator owns the configuration driver the time base reads.
        auto* env = new CEnvironment("env", 64, true);
        const uint32_t platform = FW_platformID;
        // The platform is a global, so it is set before the configurator is built and put back at
        // the end for the tests that follow.
        FW_platformID = 0x100E3;
        auto* sc = new CSystemConfiguratorRidez("MSCSysConfigurator", nullptr, false);
        {
            // The inner block ends the service before the configurator and the environment are
            // deleted, so nothing it reads while running goes away under it.
            CMotionService s("motion", nullptr, 0, 0);
            // Zeros are taken as a request for the defaults, which the checks below confirm for
            // two fields. The times in the rest of this test rest on those defaults.
            s.SetTripodParams({});
            afterZeros = s.TripodParams();
            s.EnableTripodDetection(true);
            const uint64_t tick10ms = 240000;  // 24 MHz
            uint64_t t = tick10ms;
            // 101 samples make 100 intervals of 10 ms, since the first has no earlier sample to be
            // compared with. That is exactly 1000 ms, the border at which the flag must still be
            // clear.
            for (int k = 0; k <= 100; ++k, t += tick10ms) {
                const sMotionDataMeta m = sample(t);
                s.AddMotionData(&m);
            }
            setBefore = s.Tripod();  // 1000 ms exactly: not past it
            // 60 more intervals would bring the still time to 1600 ms, so the 1500 read afterwards
            // shows the cap at work.
            for (int k = 0; k < 60; ++k, t += tick10ms) {
                const sMotionDataMeta m = sample(t);
                s.AddMotionData(&m);
            }
            setAfter = s.Tripod();
            capped = s.StillMs();
            // Alternate orientations: each step turns 0.5 rad.
            for (int k = 0; k < 120; ++k, t += tick10ms) {
                // k = 0 takes kQ1, which already differs from the kQ0 of the still phase. All 120
                // steps therefore count as motion, and none is lost at the change of phase.
                const sMotionDataMeta m = sample(t, k % 2 ? kQ0 : kQ1);
                s.AddMotionData(&m);
                // Overwritten at every step that still has 400 ms or more, so what remains is the
                // flag at the last such step, just before it may clear.
                if (s.StillMs() >= 400.0f) stillSet = s.Tripod();
            }
            clearedAfter = s.Tripod();
            kept = s.StillMs();
        }
        delete sc;
        delete env;
        FW_platformID = platform;
    });
    EXPECT_EQ(afterZeros.still, CMotionService::kTripodDefaults.still);
    EXPECT_EQ(afterZeros.capMs, CMotionService::kTripodDefaults.capMs);
    EXPECT_FALSE(setBefore);
    EXPECT_TRUE(setAfter);
    EXPECT_NEAR(capped, 1500.0f, 1e-3);
    EXPECT_TRUE(stillSet);  // kept while at least 400 ms remained
    EXPECT_FALSE(clearedAfter);
    EXPECT_NEAR(kept, 300.0f, 1e-3);  // 1500 less 120 moving steps of 10 ms
}

TEST(MotionService, ProximityStatesKeepTheirOrderPerType) {
    Camera c;
    int first = -1, sameStamp = 0, otherType = -1, older = 0, latest0 = -1, emptyType = 0;
    uint64_t got = 0;
    c.run([&] {
        CMotionService s("motion", nullptr, 0, 0);
        // The stamp is the first eight bytes of the raw state, and the test reads it back from the
        // same place.
        auto state = [](uint64_t t, uint8_t type) {
            sZovaroState z{};
            std::memcpy(z.bytes, &t, sizeof t);
            z.MessageTypeSet(type);
            return z;
        };
        sZovaroState out{};
        emptyType = s.GetLatestZovaroState(&out, 1);
        const sZovaroState a = state(100, 0), b = state(100, 0), d = state(100, 1), e = state(50, 0);
        first = s.AddZovaroState(&a);
        sameStamp = s.AddZovaroState(&b);
        // Stamp 100 was just refused for type 0 but is accepted for type 1, because a stamp is
        // compared with those of its own type.
        otherType = s.AddZovaroState(&d);
        older = s.AddZovaroState(&e);
        // Type 0 must still answer with stamp 100: neither the refused repeat nor the older state
        // at 50 may replace it.
        latest0 = s.GetLatestZovaroState(&out, 0);
        std::memcpy(&got, out.bytes, sizeof got);
    });
    EXPECT_EQ(emptyType, -1);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(sameStamp, -1);
    EXPECT_EQ(otherType, 0);
    EXPECT_EQ(older, -1);
    EXPECT_EQ(latest0, 0);
    EXPECT_EQ(got, 100u);
}

TEST(MotionService, HomographyAgainstNumpyAndWithoutAFocalLength) {
    Camera c;
    float H[9] = {}, none[9] = {}, between[9] = {}, H2[9] = {};
    int r = -9, zero = 0, at = -9, unknown0 = 0, unknown1 = 0;
    c.run([&] {
        sDynDistortionParams p{};
        const float f = 1000.0f, cx = 960.0f, cy = 540.0f;
        // The parameters are a raw byte block, so the floats are copied to their offsets and not
        // assigned to members.
        std::memcpy(p.bytes + sDynDistortionParams::kFocalAt, &f, 4);
        std::memcpy(p.bytes + sDynDistortionParams::kCxAt, &cx, 4);
        std::memcpy(p.bytes + sDynDistortionParams::kCyAt, &cy, 4);
        const _sQuaternion q0{kQ0[0], kQ0[1], kQ0[2], kQ0[3]}, q1{kQ1[0], kQ1[1], kQ1[2], kQ1[3]};
        const _sQuaternion d = GVSMultiplyByInverseOfQuaternion(&q0, &q1);
        r = CMotionService::computeHomography(d, p, H);
        sDynDistortionParams noFocal = p;
        std::memset(noFocal.bytes + sDynDistortionParams::kFocalAt, 0, 4);
        // Filled with 5 so that the identity expected below must have been written by the failing
        // call: without a focal length it returns -1 but still gives a usable matrix.
        std::fill(std::begin(none), std::end(none), 5.0f);
        zero = CMotionService::computeHomography(d, noFocal, none);
        CMotionService s("motion", nullptr, 0, 0);
        fourSamples(s);
        _sQuaternion smooth = q1;
        // smooth starts as kQ1, the very orientation stored for stamp 3000, and the first matrix
        // is expected to be the identity.
        at = s.computeHomography(2000, 3000, p, between, H2, &smooth, 0.0f);
        unknown0 = s.computeHomography(10, 3000, p, between, H2, &smooth, 0.0f);
        // The two stamps fail with different codes: -1 when the first has no orientation (10 is
        // older than the history), -2 when the second has none (9000 is newer than 4000). H2
        // serves as both outputs here, which leaves the identity in between for the check below.
        unknown1 = s.computeHomography(2000, 9000, p, H2, H2, &smooth, 0.0f);
    });
    EXPECT_EQ(r, 0);
    // The elements range from about 4e-5 to 313, so the tolerance grows with the element and a
    // small fixed part covers those near zero.
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(H[i], kH[i], std::fabs(kH[i]) * 1e-4 + 1e-6) << i;
    EXPECT_EQ(zero, -1);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(none[i], i % 4 == 0 ? 1.0f : 0.0f) << i;
    EXPECT_EQ(at, 0);
    EXPECT_EQ(unknown0, -1);
    EXPECT_EQ(unknown1, -2);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(between[i], i % 4 == 0 ? 1.0f : 0.0f) << i;
}

// ---- lens

// A module of table A's first item (platform 26).
struct Platform {
    // The old platform is saved before the body overwrites it. Declare this ahead of the service
    // in a test: locals are destroyed in reverse order, so the platform then changes back after
    // the service has gone.
    explicit Platform(uint32_t id) : saved(FW_platformID) { FW_platformID = id; }
    ~Platform() { FW_platformID = saved; }
    uint32_t saved;
};

TEST(LensService, PositionFromACodeClampsTheCodeToItsRange) {
    struct Case {
        uint32_t dac;
        float gravity;
        float position;
    };
    // Item 0 of table A: break 48, 2746.7 + v 0.8952 below, 2749.6 + v 0.9086 from it.
    const Case cases[] = {
        {10, 1.0f, 2746.7f},                   // v below 0: code 0
        {300, 0.0f, 2749.6f + 255 * 0.9086f},  // above 255: 255
        {40, 0.0f, 2746.7f + 40 * 0.8952f},
        {48, 0.0f, 2749.6f + 48 * 0.9086f},  // the break itself: the upper line
        {84, 1.0f, 2746.7f + 47 * 0.8952f},  // 84 - 36.67 = 47.33, rounded to 47
    };
    Camera c;
    std::vector<float> got;
    int uncal = 0, farCh = 0;
    uint32_t defaultSensor = 0, nibbleSensor = 0;
    c.run([&] {
        Platform p(26);
        CLensService s("lens", nullptr, 0, 0);
        s.SetSensorModuleInfo(1, 0x237, 0x30, 0x30, 0x30);  // no item of table A
        float out = 0.0f;
        uncal = s.GetLenPosition(&out, 1, 100, 0.0f);
        // A channel without a matching item has no position but still hands out characterization
        // data, whose sensor word at byte 16 is 4.
        std::memcpy(&defaultSensor, s.GetLenCharacterizationData(1) + 16, 4);
        farCh = s.GetLenPosition(&out, 6, 100, 0.0f);
        // 0x1A, 0x1F and 0x13 share the upper digit 1 and differ in the lower one, which must not
        // count. The 0x30 given to channel 1 has upper digit 3 and finds no item.
        s.SetSensorModuleInfo(0, 0x237, 0x1A, 0x1F, 0x13);  // bits 4-7 of item 0
        for (const Case& k : cases) {
            out = -1.0f;
            EXPECT_EQ(s.GetLenPosition(&out, 0, k.dac, k.gravity), 0);
            got.push_back(out);
        }
        std::memcpy(&nibbleSensor, s.GetLenCharacterizationData(0) + 16, 4);
    });
    EXPECT_EQ(uncal, -1);
    EXPECT_EQ(farCh, -1);
    EXPECT_EQ(defaultSensor, 4u);
    EXPECT_EQ(nibbleSensor, 0x237u);
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_NEAR(got[i], cases[i].position, 1e-2) << i;
}

// Lays out an item as the host sends it: four module words from byte 12, then six 16.16 numbers
// from byte 28. 1 << 15 is 0.5 and 3 << 14 is 0.75. The first 12 bytes stay zero.
std::vector<uint8_t> hostItem(uint32_t lens, uint32_t actuator, uint32_t sensor, uint32_t integrator) {
    std::vector<uint8_t> m(CLensService::kSetBytes, 0);
    const uint32_t w[] = {lens, actuator, sensor, integrator};
    std::memcpy(&m[12], w, sizeof w);
    const int32_t q16[] = {48 << 16, 2700 << 16, 1 << 15, 2710 << 16};
    std::memcpy(&m[28], q16, sizeof q16);
    const int32_t c4 = 3 << 14, gravity = 36 << 16;
    std::memcpy(&m[44], &c4, 4);
    std::memcpy(&m[48], &gravity, 4);
    return m;
}

// Another board: the host's items. Kept while the channel's module is not
// known, matched by the module later; with a module known, an exact match
// calibrates at once, any other item is dropped.
TEST(LensService, HostItemsCalibrateTheirModule) {
    Camera c;
    // The 0xEE fill makes a word the getter fails to write stand out. The valid word of an
    // uncalibrated channel must come back as a written 0.
    std::vector<uint8_t> got(CLensService::kGetBytes, 0xEE), before(CLensService::kGetBytes, 0xEE);
    bool calibrated0 = false, mismatch = true, exact = false;
    c.run([&] {
        Platform p(7);
        CLensService s("lens", nullptr, 0, 0);
        s.GetLensCalibrationInfo(0, before.data());
        const std::vector<uint8_t> a = hostItem(0x11, 0x22, 0x514, 3);
        s.SetLensCalibrationInfo(0, a.data());
        // The order of the arguments differs from hostItem: here the sensor comes before the lens
        // and actuator, there it comes after them.
        s.SetSensorModuleInfo(0, 0x514, 0x11, 0x22, 3);
        calibrated0 = s.Calibrated(0);
        s.GetLensCalibrationInfo(0, got.data());
        s.SetSensorModuleInfo(3, 0x603, 0x11, 0x22, 3);
        // Lens 0x13 against the module's 0x11 has the same upper digit, yet it must not match:
        // host items are compared in full, unlike those of table A.
        const std::vector<uint8_t> off = hostItem(0x13, 0x22, 0x603, 3);
        s.SetLensCalibrationInfo(3, off.data());
        mismatch = s.Calibrated(3);
        // Lens and integrator are 0 here while the module has 0x11 and 3, and the item must still
        // calibrate it. The item refused just before must not stand in the way either.
        const std::vector<uint8_t> on = hostItem(0, 0x22, 0x603, 0);
        s.SetLensCalibrationInfo(3, on.data());
        exact = s.Calibrated(3);
    });
    uint32_t w[11];
    // The getter puts a valid word at byte 12, so everything the host sent from there on comes
    // back four bytes later: w[1] to w[4] are the module, w[5] to w[10] the 16.16 numbers.
    std::memcpy(w, &got[12], sizeof w);
    uint32_t valid0;
    std::memcpy(&valid0, &before[12], 4);
    EXPECT_EQ(valid0, 0u);
    EXPECT_TRUE(calibrated0);
    EXPECT_EQ(w[0], 1u);
    EXPECT_EQ(w[1], 0x11u);
    EXPECT_EQ(w[2], 0x22u);
    EXPECT_EQ(w[3], 0x514u);
    EXPECT_EQ(w[4], 3u);
    EXPECT_EQ(w[5], 48u << 16);
    EXPECT_EQ(w[7], 1u << 15);
    EXPECT_EQ(w[9], 3u << 14);
    EXPECT_EQ(w[10], 36u << 16);
    EXPECT_FALSE(mismatch);
    EXPECT_TRUE(exact);
}

_sLenPositionXY xyAt(uint64_t t, float x, float y) {
    _sLenPositionXY p{};
    p.timestamp = t, p.x = x, p.y = y;
    return p;
}

TEST(LensService, StabiliserAveragesOverIntervals) {
    Camera c;
    int stale = 0, avg = -1, same = -1, early = 0;
    float x = 0, y = 0, sx = 0, sy = 0;
    c.run([&] {
        // The configuration driver is created before the service and deleted after the inner block
        // has ended it.
        CConfigDrv* drv = CConfigDrv::Instance(nullptr);
        {
            CLensService s("lens", nullptr, 0, 0);
            const uint64_t ms = 24000;
            // X 2.0 then -1.0 for a millisecond each; Y 0.5 throughout.
            const _sLenPositionXY a = xyAt(ms, 0, 0), b = xyAt(2 * ms, 2.0f, 0.5f), d = xyAt(3 * ms, -1.0f, 0.5f);
            s.AddLenXYPos(0, &a);
            s.AddLenXYPos(0, &b);
            s.AddLenXYPos(0, &d);
            stale = s.AddLenXYPos(0, &d);
            avg = s.GetAvgXYPos(0, ms, 3 * ms, x, y);
            same = s.GetAvgXYPos(0, ms + 10, ms + 20, sx, sy);  // both between the first two
            float ex, ey;
            // Tick 10 lies before the first entry, so part of the interval has no data and the
            // whole query is refused.
            early = s.GetAvgXYPos(0, 10, 3 * ms, ex, ey);
        }
        delete drv;
    });
    EXPECT_EQ(stale, -1);
    EXPECT_EQ(avg, 0);
    EXPECT_NEAR(x, 0.5f, 1e-3);  // (2 - 1) / 2
    EXPECT_NEAR(y, 0.5f, 1e-3);
    EXPECT_EQ(same, 0);
    EXPECT_EQ(sx, 0.0f);  // the first entry's stored X and Y
    EXPECT_EQ(sy, 0.0f);
    EXPECT_EQ(early, -1);
}

// Stamps are in 24 MHz ticks but the ramp is in microseconds: a ramp of 1000 lasts 24000 ticks.
_sLenPositionZ moveAt(uint64_t t, uint16_t from, uint16_t to, uint32_t rampUs, uint32_t kind = 0) {
    _sLenPositionZ z{};
    z.timestamp = t, z.start = from, z.target = to, z.rampUs = rampUs, z.kind = kind;
    return z;
}

TEST(LensService, FocusAverageFollowsTheMoves) {
    struct Case {
        uint64_t ts0, ts1;
        int result;
        float average;
    };
    const uint64_t ms = 24000;
    // 100 -> 200 over 1 ms from 1 ms; holding at 300 from 4 ms.
    const Case cases[] = {
        {2 * ms + 10, 3 * ms, 0, 200.0f},  // within the completed move: its target
        {ms, 2 * ms, 0, 150.0f},           // along the ramp
        {ms, 3 * ms, 0, 175.0f},           // ramp then target
        {4 * ms, 5 * ms, 0, 300.0f},       // a hold: its start
        {ms / 2, 2 * ms, -1, 0.0f},        // before the first move
        {3 * ms, 2 * ms, -1, 0.0f},        // inverted within one move
        {5 * ms, 2 * ms, -8, 0.0f},        // the first move after the last
    };
    Camera c;
    std::vector<int> results;
    std::vector<float> got;
    int stale = 0, farCamera = 0;
    c.run([&] {
        CConfigDrv* drv = CConfigDrv::Instance(nullptr);
        {
            CLensService s("lens", nullptr, 0, 0);
            // The second move is of kind 2, a hold. Its target of 999 must not show in any
            // average, so a mix-up of start and target would be plain to see.
            const _sLenPositionZ a = moveAt(ms, 100, 200, 1000), b = moveAt(4 * ms, 300, 999, 0, 2);
            s.AddLenZPos(&a, 1);
            s.AddLenZPos(&b, 1);
            stale = s.AddLenZPos(&a, 1);
            farCamera = s.AddLenZPos(&a, 6);
            for (const Case& k : cases) {
                float out = -1.0f;
                results.push_back(s.GetAvgZPos(k.ts0, k.ts1, 1, &out));
                got.push_back(out);
            }
        }
        delete drv;
    });
    EXPECT_EQ(stale, -1);
    EXPECT_EQ(farCamera, -1);
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(results[i], cases[i].result) << i;
        if (cases[i].result == 0) {
            EXPECT_NEAR(got[i], cases[i].average, 1e-2) << i;
        }
    }
}

TEST(LensService, ApsTypeOfEveryRunMode) {
    // Indexed by run mode, 0 to 10: mode 3, for example, gives type 2.
    const uint32_t types[] = {0, 2, 1, 2, 1, 0, 2, 2, 0, 1, 0};
    Camera c;
    std::vector<uint32_t> got;
    uint32_t farMode = 9;
    c.run([&] {
        CLensService s("lens", nullptr, 0, 0);
        for (uint32_t m = 0; m <= 10; ++m) {
            s.SetApsRunMode(2, m);
            got.push_back(s.GetApsType(2));
        }
        // There is no camera 6, so the mode is dropped and reading it back gives 0, neither the 3
        // just set nor the 9 that farMode starts with.
        s.SetApsRunMode(6, 3);
        farMode = s.GetApsRunMode(6);
    });
    for (uint32_t m = 0; m <= 10; ++m) EXPECT_EQ(got[m], types[m]) << m;
    EXPECT_EQ(farMode, 0u);
}

// APS samples per camera: the newest answers; a time not after the newest
// and a camera past 5 are refused; an empty camera has none.
TEST(LensService, ApsSamplesKeepTheNewestPerCamera) {
    Camera c;
    int results[5] = {};
    _sLenPositionAPS newest{}, none{};
    c.run([&] {
        CLensService s("lens", nullptr, 0, 0);
        _sLenPositionAPS a{};
        a.timestamp = 100, a.measured = 7;
        results[0] = s.AddLenAPSPos(1, &a);
        a.timestamp = 200, a.measured = 9;
        results[1] = s.AddLenAPSPos(1, &a);
        // The same stamp with another measurement: the 9 read back later shows that the refused
        // sample did not overwrite the newest one.
        a.timestamp = 200, a.measured = 11;
        results[2] = s.AddLenAPSPos(1, &a);
        results[3] = s.AddLenAPSPos(6, &a);
        s.GetLatestApsPos(1, &newest);
        // Camera 2 has had no sample, so it must report none although camera 1 holds two.
        results[4] = s.GetLatestApsPos(2, &none);
    });
    EXPECT_EQ(results[0], 0);
    EXPECT_EQ(results[1], 0);
    EXPECT_EQ(results[2], -1);
    EXPECT_EQ(results[3], -1);
    EXPECT_EQ(results[4], -1);
    EXPECT_EQ(newest.timestamp, 200u);
    EXPECT_EQ(newest.measured, 9);
}

}  // namespace
}  // namespace camtest
