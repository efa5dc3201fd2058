// A seeded fuzz of the detector: raw results, thermal readings and time
// units of every kind (zeros, huge counts, negative, NaN, infinity) never
// leave a distance outside 0..300 mm, a non-finite detector value, or a
// change from a scan the detector refused. Factory calibrations the host
// sends (item 192) of any content never leave a pile-up model that is not
// a rising table of fractions within 0..0.9.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "alwayson/sensors/proximity/zovaro_ranging.h"

namespace {

// A linear congruential generator with a fixed seed: each run draws the same sequence, so the
// index printed by a failed assertion leads back to the same input.
struct Lcg {
    uint32_t state;
    uint32_t next() { return state = state * 1664525u + 1013904223u; }
    // The integers the tests pass through here are all below 2^24, so the trip through float keeps
    // them exact.
    float pick(std::initializer_list<float> values) { return values.begin()[next() % values.size()]; }
};

TEST(ZovaroDetectorFuzz, AnyScanLeavesTheDetectorSane) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    Lcg rng{20261228};
    // One detector takes all the scans, so whatever an odd scan leaves in its filters is carried
    // into the next ones.
    ZovaroDetector d;
    ZovaroDetectorContext ctx = {};
    ctx.nvmCalibration = true;
    ctx.xtalkMode = 18;
    ctx.levelComp = true;
    ctx.baselineEnabled = true;
    ctx.levelBase = 10;
    ctx.levelOffset = 8;
    unsigned accepted = 0;
    for (int i = 0; i < 20000; ++i) {
        ZovaroScanInputs in = {};
        for (auto& r : in.r) {
            uint32_t kind = rng.next() % 4;
            r = kind == 0 ? 0 : kind == 1 ? rng.next() : kind == 2 ? rng.next() % 1000000 : 0xFFFFFFFFu;
        }
        in.thermal = rng.pick({44.0f, 0.0f, -1.0f, nan, inf, 1e-30f, 3e38f});
        in.timeUnit = rng.pick({0.0012f, 0.0f, nan, inf, 1e-9f});
        in.a = uint16_t(rng.pick({1024, 2048, 0, 65535}));
        in.b = uint16_t(rng.pick({8, 10, 0, 31}));
        in.level = uint8_t(rng.next());
        ctx.mode = uint8_t(rng.pick({3, 4, 5, 7, 2}));
        ctx.reportGate = uint8_t(rng.next() % 3);
        ctx.secondPulse = rng.next() & 1;
        ctx.now += 16667;
        uint8_t before[140], after[140];
        // The state is copied out before each scan; if `process` refuses the scan, a second copy
        // must match it byte for byte.
        d.block(before);
        if (d.process(in, ctx)) {
            ++accepted;
        } else {
            d.block(after);
            ASSERT_EQ(0, memcmp(before, after, sizeof before)) << i;
        }
        ASSERT_TRUE(std::isfinite(d.distance()) && d.distance() >= 0 && d.distance() <= 300) << i;
        ASSERT_TRUE(std::isfinite(d.rawDistance()) && d.rawDistance() >= 0 && d.rawDistance() <= 300) << i;
        ASSERT_TRUE(std::isfinite(d.thresholdIn()) && std::isfinite(d.thresholdOut())) << i;
        // Baseline and excess are only held to not being NaN; the distances and thresholds above
        // must be finite as well.
        ASSERT_FALSE(std::isnan(d.baseline())) << i;
        ASSERT_FALSE(std::isnan(d.excess())) << i;
    }
    // Guards against an empty pass: a detector that refused everything would meet the checks
    // above.
    EXPECT_GT(accepted, 100u);
}

TEST(ZovaroDetectorFuzz, AnyFactoryCalibrationLeavesASanePileUpModel) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    Lcg rng{1228};
    unsigned taken = 0, fitted = 0;
    for (int i = 0; i < 5000; ++i) {
        uint8_t record[kZovaroFactoryBytes];
        // The top byte is taken because the low eight bits of this generator repeat after at most
        // 256 draws.
        for (auto& b : record) b = uint8_t(rng.next() >> 24);
        record[0] = 0x7F;
        record[1] = 0x7A;
        uint16_t version = uint16_t(rng.pick({512, 700, 768, 1000, 1279, 1280}));
        memcpy(record + 2, &version, 2);
        // The pile-up points as a factory would write them, or garbage.
        for (unsigned k = 0; k < 6; ++k) {
            float v = rng.pick({0.0f, -1.0f, 0.2f, 0.6f, 2000.0f, 8000.0f, 2e7f, nan, inf, 1e-30f});
            // About half of the six points keep their random bytes, so picked and arbitrary bit
            // patterns mix within one record.
            if (rng.next() & 1) memcpy(record + 52 + 4 * k, &v, 4);
        }
        // Computed after all other bytes are final. The last byte makes the whole record add up to
        // 0 modulo 256: a sum of 0x30 needs 0xD0.
        uint8_t sum = 0;
        for (unsigned k = 0; k + 1 < kZovaroFactoryBytes; ++k) sum = uint8_t(sum + record[k]);
        record[kZovaroFactoryBytes - 1] = uint8_t(-sum);
        ZovaroWorkingCalibration cal;
        uint16_t bits = 0;
        // Refused records are skipped, so the counts at the end make sure that enough were taken
        // and enough led to a model other than the default.
        if (zovaro_parse_factory(record, sizeof record, &cal, &bits) != 0) continue;
        ++taken;
        ZovaroDetector d;
        d.setUp(cal);
        if (d.pileUpFit().fit != kZovaroPileUpDefault) ++fitted;
        const ZovaroPileUp& m = d.pileUp();
        for (unsigned k = 0; k < 10; ++k) {
            ASSERT_TRUE(std::isfinite(m.rate[k]) && std::isfinite(m.fraction[k])) << i;
            ASSERT_TRUE(m.fraction[k] >= 0 && m.fraction[k] <= 0.9f) << i;
            if (k) {
                // Strictly greater: two equal neighbouring rates fail too.
                ASSERT_GT(m.rate[k], m.rate[k - 1]) << i;
            }
        }
        float corrected, rate, p;
        // The rates reach up to 1e38, and the corrected value must still be finite.
        zovaro_pileup_lookup(m, rng.pick({0.0f, 5000.0f, 3e7f, 1e38f}), 100, &corrected, &rate, &p);
        ASSERT_TRUE(std::isfinite(corrected) && p >= 0 && p <= 0.9f) << i;
    }
    EXPECT_GT(taken, 500u);
    EXPECT_GT(fitted, 100u);
}

}  // namespace
