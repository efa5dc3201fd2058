// The compass calibration's acceptance: which candidates become the
// calibration in force, the history and its clusters, the resets, and a
// turned device whose samples end in a published calibration.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <vector>

#include "alwayson/motion/calibration/compass_calibration.h"

namespace {

// Stands in for the owner of the calibration: it keeps every published record in order and answers
// the host question from connected.
struct Published {
    std::vector<MtqCompassPublished> records;
    bool connected = true;
    static void publish(void* self, const MtqCompassPublished& r) {
        static_cast<Published*>(self)->records.push_back(r);
    }
    static bool hostConnected(void* self) { return static_cast<Published*>(self)->connected; }
};

// The calibration is given the address of out, so a fixture has to stay where it was built; a copy
// would publish into the original's list.
struct Fixture {
    Published out;
    MtqCompassCalibration c;
    Fixture() { c.start(false, {Published::publish, Published::hostConnected, &out}); }
};

// Builds the record of a perfect sphere: the transform takes offset to zero and the sphere to
// radius one. An offset of 5 and a radius of 48 give 1/48 on the diagonal and -5/48 in the last
// three places.
MtqCompassRecord candidate(MtqVec3 offset, float radius, float coverage = 0.9f, float rms = 0.3f) {
    MtqCompassRecord r = {};
    r.kind = kMtqCompassCandidate;
    r.rms = rms;
    r.directionCoverage = coverage;
    r.horizontalCoverage = coverage;
    r.meanError = 0.01f;
    // Steps of four hit places 0, 4 and 8, the diagonal of the 3 by 3 part.
    for (int i = 0; i < 3; ++i) r.transform[4 * i] = 1.0f / radius;
    r.transform[9] = -offset.x / radius;
    r.transform[10] = -offset.y / radius;
    r.transform[11] = -offset.z / radius;
    // Scored against a reference of 48, so a radius of 48 fits it exactly.
    return mtqcompass::score(r, kMtqCompassCandidate, 48.0f);
}

// Pushes straight into the ring and so goes round the sampler's own checks on distance and
// stillness. The azimuth advances by the golden angle, which spreads the points evenly, and the
// half step keeps them off the poles.
void fillSphere(MtqCompassCalibration& c, MtqVec3 centre, float radius, int count) {
    for (int i = 0; i < count; ++i) {
        float polar = 3.1f * (float(i) + 0.5f) / float(count), azimuth = 2.399963f * float(i);
        c.sampler.fields.push({centre.x + radius * sinf(polar) * cosf(azimuth),
                               centre.y + radius * sinf(polar) * sinf(azimuth), centre.z + radius * cosf(polar)});
    }
}

void postCandidate(MtqCompassCalibration& c, const MtqCompassRecord& r, uint64_t t, uint8_t flag = 0) {
    MtqCompassCandidateEvent e = {&r, t, flag};
    c.post(kMtqCompassEventCandidate, &e);
}

// The floats start at the odd bytes 1 and 13 and the quality at 25, which is why they are copied
// in bytewise. The rest stays zero.
std::vector<uint8_t> command37(const float offsets[3], const float scales[3], uint32_t quality) {
    std::vector<uint8_t> r(284, 0);
    r[0] = 37;
    memcpy(&r[1], offsets, 12);
    memcpy(&r[13], scales, 12);
    memcpy(&r[25], &quality, 4);
    return r;
}

TEST(MotionCompassAcceptance, AnExternalCalibrationIsAdoptedAtOnce) {
    Fixture f;
    const float offsets[3] = {10, -20, 30}, scales[3] = {1, 1, 1};
    std::vector<uint8_t> r = command37(offsets, scales, 1);
    f.c.command(r.data(), r.size(), 1000);
    EXPECT_EQ(f.c.machine.state, 3);
    ASSERT_EQ(f.out.records.size(), 1u);
    const MtqCompassRecord& p = f.out.records[0].record;
    EXPECT_EQ(p.kind, kMtqCompassExternal);
    // With unit scales the matrix is the identity, and the offsets come back with their signs
    // turned, since the transform subtracts them.
    const float expected[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, -10, 20, -30};
    for (int i = 0; i < 12; ++i) EXPECT_FLOAT_EQ(p.transform[i], expected[i]) << i;
    EXPECT_EQ(p.hostConnected, 1);
    EXPECT_FLOAT_EQ(f.c.qualityInForce, 1.0f);
}

// A single bad number has to refuse the whole command: only the y axis is spoiled while the other
// two stay valid. The second half does the same for command 17, then sends a good value in the
// same buffer to show that the value alone made the difference.
TEST(MotionCompassAcceptance, RefusedHostValuesChangeNothing) {
    const struct { float offset, scale; } cases[] = {{NAN, 1}, {INFINITY, 1}, {0, 0}, {0, -1}, {0, NAN}};
    for (const auto& k : cases) {
        Fixture f;
        const float offsets[3] = {0, k.offset, 0}, scales[3] = {1, k.scale, 1};
        std::vector<uint8_t> r = command37(offsets, scales, 1);
        f.c.command(r.data(), r.size(), 1000);
        EXPECT_EQ(f.c.machine.state, 0) << k.offset << " " << k.scale;
        EXPECT_TRUE(f.out.records.empty());
    }
    Fixture f;
    std::vector<uint8_t> m(284, 0);
    m[0] = 17;
    const float bad = 0;
    memcpy(&m[4], &bad, 4);
    f.c.command(m.data(), m.size(), 0);
    // The reference keeps the 48 it starts with, and no model is noted.
    EXPECT_FLOAT_EQ(f.c.reference, 48.0f);
    EXPECT_EQ(f.c.geomagneticModel, 0);
    const float good = 52.5f;
    memcpy(&m[4], &good, 4);
    f.c.command(m.data(), m.size(), 0);
    EXPECT_FLOAT_EQ(f.c.reference, 52.5f);
    EXPECT_EQ(f.c.geomagneticModel, 1);
}

// The record goes in as a candidate and comes out with the external kind, with no samples or
// history behind it.
TEST(MotionCompassAcceptance, TheFirstCandidateIsAdoptedAsKindFour) {
    Fixture f;
    MtqCompassRecord r = candidate({5, 5, 5}, 48);
    postCandidate(f.c, r, 1'000'000);
    EXPECT_EQ(f.c.machine.state, 3);
    ASSERT_EQ(f.out.records.size(), 1u);
    EXPECT_EQ(f.out.records[0].record.kind, kMtqCompassExternal);
    EXPECT_EQ(f.out.records[0].record.referenceMagnitude, 48.0f);
}

// A fresh calibration is in state 0, where neither an activity change nor a new best has a
// transition; state and published list must both stay as they were.
TEST(MotionCompassAcceptance, EventsWithoutARowChangeNothing) {
    Fixture f;
    const uint32_t moving = 0;
    f.c.post(kMtqCompassEventActivity, &moving);
    MtqCompassRecord r = candidate({5, 5, 5}, 48);
    // This event carries the address of a pointer to the record, unlike the candidate event, which
    // wraps the pointer in a struct.
    const MtqCompassRecord* p = &r;
    f.c.post(kMtqCompassEventBest, &p);
    EXPECT_EQ(f.c.machine.state, 0);
    EXPECT_TRUE(f.out.records.empty());
}

TEST(MotionCompassAcceptance, AHistoryPushTightensAndMovingLoosensAgain) {
    Fixture f;
    MtqCompassRecord r = candidate({5, 5, 5}, 48);
    // The ring holds points on the very sphere the candidate describes, so candidate and samples
    // agree.
    fillSphere(f.c, {5, 5, 5}, 48, 60);
    postCandidate(f.c, r, 1'000'000);  // state 3
    // The same record does not replace the one in force; it goes into the history and thereby
    // moves the state from 3 to 2.
    postCandidate(f.c, r, 2'000'000);  // quality guard: into the history
    EXPECT_EQ(f.c.machine.state, 2);
    EXPECT_FLOAT_EQ(f.c.rmsLimit, 2.0f);
    EXPECT_EQ(f.c.sampler.minimumSamples, 32u);
    // The history's new best went through event 2 in the same call.
    EXPECT_EQ(f.c.inForce.kind, kMtqCompassRefined);
    EXPECT_EQ(f.out.records.back().record.kind, kMtqCompassRefined);
    // The device starts moving: back to 3 with the loose parameters.
    const uint32_t started = 0;
    // A zero activity means moving. It must undo the whole tightening at once: limit, sample
    // count, stored fields and quality in force.
    f.c.post(kMtqCompassEventActivity, &started);
    EXPECT_EQ(f.c.machine.state, 3);
    EXPECT_FLOAT_EQ(f.c.rmsLimit, 4.0f);
    EXPECT_EQ(f.c.sampler.minimumSamples, 16u);
    EXPECT_EQ(f.c.sampler.fields.count, 0u);
    EXPECT_EQ(f.c.qualityInForce, 0.0f);
}

TEST(MotionCompassAcceptance, ResetsByKind) {
    struct Case {
        const char* what;
        uint8_t event, reason;
        uint32_t historyLeft;
    };
    // The reason matters to the saturation rows only; the host's reset is posted with the bare
    // time.
    const Case cases[] = {
        {"saturation of few axes keeps the best", kMtqCompassEventSaturated, 1, 1},
        {"saturation of many axes keeps nothing", kMtqCompassEventSaturated, 2, 0},
        {"the host's reset keeps nothing", kMtqCompassEventReset, 2, 0},
    };
    for (const Case& k : cases) {
        Fixture f;
        MtqCompassRecord r = candidate({5, 5, 5}, 48);
        fillSphere(f.c, {5, 5, 5}, 48, 60);
        postCandidate(f.c, r, 1'000'000);
        postCandidate(f.c, r, 2'000'000);
        ASSERT_EQ(f.c.machine.state, 2) << k.what;
        // One history entry gives a confidence of 1/15. Checked first, because an empty history
        // would let the later checks pass for nothing.
        ASSERT_GT(f.c.history.confidence, 1.0f / 15.0f - 1e-6f) << k.what;
        const size_t before = f.out.records.size();
        const uint64_t t = 10'000'000;
        MtqCompassResetEvent saturation = {k.reason, t};
        // The two events expect different payloads, so the pointer has to match the event.
        if (k.event == kMtqCompassEventSaturated) f.c.post(k.event, &saturation);
        else f.c.post(k.event, &t);
        EXPECT_EQ(f.c.machine.state, 0) << k.what;
        EXPECT_EQ(f.c.history.entries.count, k.historyLeft) << k.what;
        EXPECT_LE(f.c.history.confidence, k.historyLeft ? 1.0f / 15.0f : 0.0f) << k.what;
        EXPECT_EQ(f.c.history.best.kind, kMtqCompassNone) << k.what;
        // Sampling pauses for five seconds after a reset: from 10,000,000 µs to 15,000,000.
        EXPECT_EQ(f.c.sampler.nextSampleTime, t + 5'000'000) << k.what;
        EXPECT_EQ(f.c.sampler.fields.count, 0u) << k.what;
        EXPECT_FLOAT_EQ(f.c.rmsLimit, 4.0f) << k.what;
        // The notifying reset publishes an empty record with the count.
        ASSERT_EQ(f.out.records.size(), before + 1) << k.what;
        EXPECT_EQ(f.out.records.back().record.kind, kMtqCompassNone) << k.what;
        // The published record carries the count of 1, while the calibration's own counter is back
        // at 0 afterwards.
        EXPECT_EQ(f.out.records.back().record.resetCount, 1) << k.what;
        EXPECT_EQ(f.c.resetCount, 0) << k.what;
        // In state 0 a second one resets quietly.
        f.c.post(kMtqCompassEventReset, &t);
        // The list has not grown again, so the second reset published nothing.
        EXPECT_EQ(f.out.records.size(), before + 1) << k.what;
    }
}

TEST(MotionCompassAcceptance, TheHistoryAdmitsAndHoldsOff) {
    struct Case {
        const char* what;
        float score, error;
        uint64_t after;  // µs after the first entry
        uint32_t entries;
    };
    // The first two rows differ by a single microsecond and so pin the one-second limit. The last
    // two wait the full 60 s, so that the error or the score, not the hold-off, is what refuses
    // them.
    const Case cases[] = {
        {"inside the hold-off, good and a second newer", 0.96f, 0.05f, 1'000'000, 2},
        {"inside the hold-off, good but too soon", 0.96f, 0.05f, 999'999, 1},
        {"inside the hold-off, fair and five seconds newer", 0.85f, 0.15f, 5'000'000, 2},
        {"after the hold-off", 0.6f, 0.15f, 60'000'000, 2},
        {"not admitted: radius too far off", 0.96f, 0.3f, 60'000'000, 1},
        {"not admitted: score too low", 0.5f, 0.1f, 60'000'000, 1},
    };
    for (const Case& k : cases) {
        // A new history for each row, so that an entry from one case cannot hold off the next.
        MtqCompassHistory h;
        MtqCompassRecord first = candidate({5, 5, 5}, 48);
        // Score and error are set by hand over the computed ones, which makes each row depend on
        // its own numbers.
        first.modelScore = 0.9f;
        first.radiusError = 0.05f;
        ASSERT_TRUE(h.offer(first, 1'000'000)) << k.what;
        MtqCompassRecord r = candidate({5, 5, 5}, 48);
        r.modelScore = k.score;
        r.radiusError = k.error;
        // The result is left unchecked on purpose of the table: the entry count below tells
        // admitted from refused.
        h.offer(r, 1'000'000 + k.after);
        EXPECT_EQ(h.entries.count, k.entries) << k.what;
    }
}

TEST(MotionCompassAcceptance, TheLargestClusterNamesTheBest) {
    MtqCompassHistory h;
    uint64_t t = 1'000'000;
    auto offer = [&](MtqVec3 o, float score) {
        MtqCompassRecord r = candidate(o, 48);
        r.modelScore = score;
        r.radiusError = 0.05f;
        // Offers lie 61 s apart, past the 60 s hold-off, so clustering alone decides the outcome.
        t += 61'000'000;
        return h.offer(r, t);
    };
    EXPECT_TRUE(offer({5, 5, 5}, 0.9f));
    EXPECT_TRUE(offer({6, 5, 5}, 0.92f));  // close: a cluster of two, the better member
    EXPECT_NEAR(h.confidence, 2.0f / 15.0f, 1e-6f);
    EXPECT_FLOAT_EQ(h.best.modelScore, 0.92f);
    // Even the highest score of all, 0.99, does not win: the size of the cluster comes before the
    // score.
    offer({40, 5, 5}, 0.99f);  // far: its own cluster of one loses to the older pair
    EXPECT_NEAR(h.confidence, 2.0f / 15.0f, 1e-6f);
    EXPECT_FLOAT_EQ(h.best.modelScore, 0.92f);
    // The third close member lifts the confidence to 3/15 = 0.2, at which the best is marked
    // confident.
    EXPECT_TRUE(offer({5, 6, 5}, 0.9f));
    EXPECT_NEAR(h.confidence, 3.0f / 15.0f, 1e-6f);
    EXPECT_EQ(h.best.confident, 1);
    EXPECT_EQ(h.best.kind, kMtqCompassRefined);
}

// A device turned through many directions in a field with a hard-iron
// offset: the collected samples end in a published calibration.
TEST(MotionCompassAcceptance, TurnedDeviceEndsInACalibration) {
    Fixture f;
    const MtqVec3 offset = {12, -25, 40};
    const float field = 45;
    uint64_t t = 10'000'000;
    // A slow spiral from one pole to the other, eight turns in 20 s.
    const int n = 2000;
    for (int i = 0; i < n; ++i) {
        // The polar angle runs from 0.05 to about 3.09 and so stops short of both poles. One turn
        // takes 250 samples, about 1.4 degrees of azimuth each.
        float polar = 0.05f + 3.04f * float(i) / float(n), azimuth = 2.0f * 3.14159265f * 8.0f * float(i) / float(n);
        MtqVec3 s = {offset.x + field * sinf(polar) * cosf(azimuth), offset.y + field * sinf(polar) * sinf(azimuth),
                     offset.z + field * cosf(polar)};
        // Goes through the public entry, so sampling, fitting and acceptance all run as one chain.
        f.c.sampleStep(s, 25.0f, t);
        t += 10'000;
    }
    ASSERT_FALSE(f.out.records.empty());
    // Earlier records may come from part of the spiral, so the last one is judged.
    const MtqCompassPublished& p = f.out.records.back();
    MtqVec3 o = mtqcompass::offset(p.record);
    // One unit of tolerance is about 2 percent of the field of 45.
    EXPECT_NEAR(o.x, offset.x, 1.0f);
    EXPECT_NEAR(o.y, offset.y, 1.0f);
    EXPECT_NEAR(o.z, offset.z, 1.0f);
    // Later than the first sample's time, so the record must bear the time of a sample taken
    // during the turn.
    EXPECT_GT(p.record.sampleTime, 10'000'000u);
    EXPECT_FLOAT_EQ(p.temperatureLast, 25.0f);
    EXPECT_NE(f.c.machine.state, 0);
}

}  // namespace
