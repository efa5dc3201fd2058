// The motion state's sample views: decimated and 25 Hz copies, rotation
// into the mounting frame, statistics, tilt and the spectrum distribution.
#include <gtest/gtest.h>
#include <math.h>

#include <vector>

#include "alwayson/motion/activity/sample_preprocessor.h"

namespace {

// Feeds synthetic 100 Hz batches through the preprocessor and compares its views with values
// worked out by hand. Source plays the sensor: it fills the ring that start() was given, and each
// preprocessBatch() then consumes one batch of 32. Tilt and spectra are separate steps, run by
// refreshTilt() and distributeSpectra() on the samples already held. Listener records the spectra
// it is handed, so that they can be compared with direct calls of the spectrum functions.
constexpr float kTaps = 0.99949f;  // the half-band taps' sum

// The sample index n runs on across batches, so a signal computed from it has no jump at a batch
// boundary. The ring's timestamp is set after the 32 pushes, 10,000 µs for each sample, which
// makes the first batch end at 320,000.
struct Source {
    MtqAxesRing ring;
    uint64_t t = 0;
    int n = 0;
    Source() { ring.rate = 100; }
    template <typename F>
    void batch(F f) {
        for (int i = 0; i < 32; ++i, ++n) {
            float v[3];
            f(n, v);
            ring.push(v[0], v[1], v[2]);
            t += 10'000;
        }
        ring.timestamp = t;
    }
};

struct Listener : MtqSpectrumListener {
    uint32_t accepts;  // a rate mask: 1 for 25, 2 for 50, 4 for 100
    bool windowed;
    struct Call {
        uint32_t rate;
        std::vector<float> x, sum;
    };
    std::vector<Call> calls;
    Listener(uint32_t a, bool w) : accepts(a), windowed(w) {}
    static uint32_t bit(uint32_t rate) { return rate == 25 ? 1 : rate == 50 ? 2 : 4; }
    bool acceptsRate(uint32_t rate) override { return accepts & bit(rate); }
    bool wantsWindowed(uint32_t) override { return windowed; }
    void onSpectra(const MtqAxesRing& r, const float* x, const float*, const float*, const float* sum) override {
        // The spectra arrive as bare pointers, so their bins are copied into vectors that stay
        // valid after the call.
        calls.push_back({r.rate, {x, x + kMtqSpectrumBins}, {sum, sum + kMtqSpectrumBins}});
    }
};

// Index 0 is the oldest sample, so this unrolls the ring into time order, the flat form the
// spectrum functions take.
std::vector<float> axis(const MtqAxisRing& r) {
    std::vector<float> v;
    for (uint32_t i = 0; i < r.count(); ++i) v.push_back(r[i]);
    return v;
}

TEST(MotionSamplePreprocessor, ABatchGivesSixteen50HzSamplesTheFirstOnesUnfiltered) {
    Source s;
    MtqSamplePreprocessor p;
    p.start(&s.ring);
    p.preprocessBatch();  // an empty source gives nothing
    EXPECT_EQ(p.ring50.x.count(), 0u);
    auto ramp = [](int n, float v[3]) { v[0] = float(n), v[1] = -float(n), v[2] = 1.0f; };
    s.batch(ramp);
    p.preprocessBatch();
    ASSERT_EQ(p.ring50.x.count(), 16u);
    // Inputs 0, 2, 4 and so on are kept. They pass through exactly because the filter does not yet
    // have enough history at these positions.
    for (uint32_t k = 0; k < 16; ++k) EXPECT_EQ(p.ring50.x[k], float(2 * k));
    EXPECT_EQ(p.ring25.x.count(), 8u);
    EXPECT_EQ(p.ring25.x[1], 4.0f);  // every second 50 Hz sample
    EXPECT_EQ(p.ring50.timestamp, 320'000u);
    EXPECT_EQ(p.newest, 320'000u);
    EXPECT_EQ(p.sampleCounter, 16);
    s.batch(ramp);
    p.preprocessBatch();
    EXPECT_EQ(p.ring50.x[19], 38.0f);  // index 38 still raw
    // From input 40 on, the filter's output is centred 20 inputs back.
    EXPECT_NEAR(p.ring50.x[20], 20.0f * kTaps, 1e-3);
    // The newest kept input is 62, so its output is centred on input 42: x is 42, y is -42 and z
    // is 1, all scaled by the taps' sum.
    EXPECT_NEAR(p.magnitude.newest(), kTaps * sqrtf(2.0f * 42 * 42 + 1), 1e-3);
}

TEST(MotionSamplePreprocessor, AConstantComesThroughWithFlatStatistics) {
    Source s;
    MtqSamplePreprocessor p;
    p.start(&s.ring);
    for (int b = 0; b < 20; ++b) {
        s.batch([](int, float v[3]) { v[0] = 0.1f, v[1] = -0.2f, v[2] = 0.98f; });
        p.preprocessBatch();
    }
    // Twenty batches give 320 samples at 50 Hz, more than the ring's 256, so the oldest 64 are
    // gone, the unfiltered first 20 among them. The 25 Hz ring holds all its 160, and the counter
    // goes on past the ring's size.
    EXPECT_EQ(p.ring50.x.count(), 256u);
    EXPECT_EQ(p.ring25.x.count(), 160u);
    EXPECT_EQ(p.sampleCounter, 320);
    EXPECT_NEAR(p.ring50.z.newest(), 0.98f * kTaps, 1e-5);
    // The wider tolerance leaves room for the filter's gain, which lowers 0.98 by about 0.0005.
    EXPECT_NEAR(p.window[2].mean, 0.98f, 1e-3);
    EXPECT_LT(p.window[2].variance, 1e-9);
    EXPECT_NEAR(p.stats16[1].mean, -0.2f * kTaps, 1e-5);
    // Not rotating: the rotated figures are the plain ones.
    EXPECT_EQ(p.rotatedWindow[2].mean, p.window[2].mean);
    EXPECT_EQ(p.rotated[0].count(), 0u);
}

TEST(MotionSamplePreprocessor, TheMountingFrameCarriesGravityOnY) {
    Source s;
    MtqSamplePreprocessor p;
    p.start(&s.ring);
    const float g[3] = {0.3f, 0.5f, 0.81f};
    const float a = atan2f(g[0], g[2]);
    p.angleA = a;
    // angleB is built from what the first turn leaves on z, so angleA has to be known first.
    // Swapping the two would leave gravity spread over the axes.
    p.angleB = atan2f(g[0] * sinf(a) + g[2] * cosf(a), g[1]);
    p.rotate = 1;
    // A single batch stays within the unfiltered start, so the norm can be matched to 1e-6 without
    // the taps' gain.
    s.batch([&](int, float v[3]) { v[0] = g[0], v[1] = g[1], v[2] = g[2]; });
    p.preprocessBatch();
    ASSERT_EQ(p.rotated[1].count(), 16u);
    const float norm = sqrtf(g[0] * g[0] + g[1] * g[1] + g[2] * g[2]);
    EXPECT_NEAR(p.rotatedWindow[0].mean, 0.0f, 1e-6);
    EXPECT_NEAR(p.rotatedWindow[1].mean, norm, 1e-6);
    EXPECT_NEAR(p.rotatedWindow[2].mean, 0.0f, 1e-6);
    EXPECT_NEAR(p.stats16[1].mean, norm, 1e-6);  // taken from the rotated rings
    // The plain window keeps the unrotated figures even while rotation is on.
    EXPECT_NEAR(p.window[1].mean, g[1], 1e-6);
}

TEST(MotionSamplePreprocessor, TiltRefillsFromTheNewestSamplesAndFeedsTheSlowLevel) {
    Source s;
    MtqSamplePreprocessor p;
    p.start(&s.ring);
    const float tilt = 0.5235988f;  // 30 degrees from -z
    for (int b = 0; b < 20; ++b) {
        s.batch([&](int, float v[3]) { v[0] = sinf(tilt), v[1] = 0, v[2] = -cosf(tilt); });
        p.preprocessBatch();
    }
    p.refreshTilt();
    p.refreshTilt();  // full: emptied and refilled, not grown
    EXPECT_EQ(p.tilt.count(), 256u);
    EXPECT_NEAR(p.tiltStats.mean, tilt, 1e-5);
    EXPECT_NEAR(p.tiltStats.variance, 0.0f, 1e-9);
    // The level starts at 0 and moves 0.005 of the way to the mean on each refresh: 0.005 of the
    // tilt after the first, 0.009975 of it after the second, about 0.00522.
    EXPECT_NEAR(p.tiltLevel, tilt * (0.005f + 0.995f * 0.005f), 1e-6);
}

TEST(MotionSamplePreprocessor, TiltTakesEachHeldSampleOnce) {
    Source s;
    MtqSamplePreprocessor p;
    p.start(&s.ring);
    for (int b = 0; b < 5; ++b) {
        const float tilt = 0.2f * float(b + 1);  // a new pose each batch
        s.batch([&](int, float v[3]) { v[0] = sinf(tilt), v[1] = 0, v[2] = -cosf(tilt); });
        p.preprocessBatch();
    }
    p.refreshTilt();
    const MtqAxisRing &x = p.ring50.x, &y = p.ring50.y, &z = p.ring50.z;
    // Five batches leave 80 samples, so the ring is only partly full and the tilt must stop at
    // that count. As the pose changes with each batch, a skipped or repeated sample would shift
    // the values compared below.
    ASSERT_LT(x.count(), kMtqViewSamples);
    ASSERT_EQ(p.tilt.count(), x.count());
    double sum = 0;
    for (uint32_t i = 0; i < x.count(); ++i) {
        const float expected = atan2f(sqrtf(x[i] * x[i] + y[i] * y[i]), -z[i]);
        EXPECT_NEAR(p.tilt[i], expected, 1e-6) << i;
        sum += expected;
    }
    EXPECT_NEAR(p.tiltStats.mean, sum / x.count(), 1e-5);
}

TEST(MotionSamplePreprocessor, SpectraGoOncePerAcceptedRateInTheFormEachListenerWants) {
    Source s;
    MtqSamplePreprocessor p;
    p.start(&s.ring);
    for (int b = 0; b < 20; ++b) {
        s.batch([](int n, float v[3]) { v[0] = sinf(0.3f * float(n)), v[1] = 0.5f, v[2] = 1.0f; });
        p.preprocessBatch();
    }
    // The second argument picks the spectrum's form and belongs to the listener, not to the rate:
    // only100 gets the windowed form at 50 Hz too, a rate it did not ask for. A listener therefore
    // has to check the rate in onSpectra() itself.
    Listener only50(2, false), only100(4, true), none(0, false);
    p.link(&only50);
    p.link(&only100);
    p.link(&none);
    p.distributeSpectra();
    // Every listener hears each rate some listener accepted, 25 Hz none.
    for (Listener* l : {&only50, &only100, &none}) {
        ASSERT_EQ(l->calls.size(), 2u);
        EXPECT_EQ(l->calls[0].rate, 50u);
        EXPECT_EQ(l->calls[1].rate, 100u);
    }
    std::vector<float> x = axis(p.ring50.x), plain(kMtqSpectrumBins), windowed(kMtqSpectrumBins);
    mtq_spectrum(x.data(), x.size(), plain.data());
    mtq_windowed_spectrum(x.data(), x.size(), windowed.data());
    EXPECT_EQ(only50.calls[0].x, plain);
    EXPECT_EQ(only100.calls[0].x, windowed);
    // Bin 0 of the sum is held at zero, which is why the comparison of the three axes' total below
    // starts at bin 1.
    EXPECT_EQ(only50.calls[0].sum[0], 0.0f);
    std::vector<float> y = axis(p.ring50.y), z = axis(p.ring50.z), sy(kMtqSpectrumBins), sz(kMtqSpectrumBins);
    mtq_spectrum(y.data(), y.size(), sy.data());
    mtq_spectrum(z.data(), z.size(), sz.data());
    for (size_t k = 1; k < kMtqSpectrumBins; ++k) EXPECT_FLOAT_EQ(only50.calls[0].sum[k], plain[k] + sy[k] + sz[k]);
}

}  // namespace
