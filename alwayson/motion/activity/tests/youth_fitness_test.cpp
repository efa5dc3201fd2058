// The youth fitness filter: its pieces, and synthetic walks through the
// whole chain (cycles cut at the crossings, evaluated, checked, sent).
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <vector>

#include "alwayson/motion/activity/youth_fitness.h"

namespace {

constexpr float kPi = 3.14159265f;

template <typename T>
T at(const uint8_t* r, size_t offset) {
    T v;
    memcpy(&v, r + offset, sizeof v);
    return v;
}

// The callback is a static function with a context pointer, the plain form that bind takes.
struct Sink {
    std::vector<std::vector<uint8_t>> records;
    static void take(void* self, const uint8_t* r) {
        // The bytes are copied because the filter builds the record in a local buffer that is gone
        // once evaluate returns.
        static_cast<Sink*>(self)->records.emplace_back(r, r + kMtqGaitRecordBytes);
    }
};

// A device held upright (identity attitude: down is -z), stepping at
// `rate` Hz: the vertical user acceleration swings once a step, and the
// rotation about the vertical turns over with each foot when `alternate`.
struct Walk {
    // The lean term swings at half the step rate, so it raises one step and lowers the next.
    float rate = 2.0f, amplitude = 0.3f, lean = 0.0f;
    bool alternate = true;
    // Starting at 100 s keeps the times well above 0, which the filter's state uses for a begin
    // not yet set, and leaves room for the 2.75 s it subtracts.
    uint64_t t = 100'000'000;

    MtqAttitudeRecord next() {
        MtqAttitudeRecord r = {};
        r.attitude = {0, 0, 0, 1};
        // The remainder is taken before the conversion to float, which could not hold large
        // microsecond counts exactly. The jump back every 100 s does no harm at the rates used: 2
        // Hz gives 200 whole steps and 2.8 Hz gives 280, both even, so the half-rate terms stay
        // continuous too.
        const float phase = 2.0f * kPi * rate * float(t % 100'000'000) * 1e-6f;
        const float a = amplitude * sinf(phase) + lean * sinf(phase / 2.0f);
        // Down is -z, so the minus sign makes the filter's projection onto down come out as +a.
        r.userAcceleration = {0, 0, -a};
        const float turn = alternate ? 0.5f * sinf(phase / 2.0f) : 0.0f;
        r.rate = {0.2f * cosf(phase), 0, -turn};
        r.timestamp = t;
        // Records are 10 ms apart, the spacing the filter's cutoffs assume.
        t += 10'000;
        return r;
    }
};

void run(MtqYouthFitnessFilter& f, Walk& w, int records) {
    for (int i = 0; i < records; ++i) f.process(w.next());
}

// Three pushes fill the cadence ring; with fewer the median is 0 and the filter clears its state.
void cadence(MtqYouthFitnessFilter& f, float c) {
    for (int i = 0; i < 3; ++i) f.pushCadence(c);
}

TEST(MotionYouthFitness, CadenceIsTheMedianOfThreePositivePublications) {
    struct Case {
        const char* what;
        std::vector<float> pushed;
        float expected;
    };
    const Case cases[] = {
        {"fewer than three", {2.0f, 2.0f}, 0},
        {"the median", {1.8f, 2.4f, 2.0f}, 2.0f},
        {"the newest three", {9.0f, 1.0f, 3.0f, 2.0f}, 2.0f},
        {"one not positive", {2.0f, 0.0f, 2.0f}, 0},
        {"one not a number", {2.0f, NAN, 2.0f}, 0},
    };
    for (const Case& c : cases) {
        MtqYouthFitnessFilter f;
        for (float v : c.pushed) f.pushCadence(v);
        EXPECT_FLOAT_EQ(f.cadence(), c.expected) << c.what;
    }
}

TEST(MotionYouthFitness, SizeGroupsFollowTheEstimatedHeight) {
    float inputs[11] = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // With only the constant input the group's first coefficient decides.
    struct Case {
        float heightCm, bias;
    };
    const Case cases[] = {{50, 2.22868f},   {69.9f, 2.22868f}, {70, -0.555488f}, {99.9f, -0.555488f},
                          {100, -1.83003f}, {130, -2.64332f},  {160, -2.64332f}};
    for (const Case& c : cases) {
        // The height is an input as well, so its slope counts. For 50 cm, z = 2.22868 - 0.0563508
        // x 50 = -0.589, a probability of about 0.36.
        inputs[1] = c.heightCm;
        const float slopes[4] = {-0.0563508f, -0.0244942f, -0.000932051f, -0.0113158f};
        const int group = c.heightCm < 70 ? 0 : c.heightCm < 100 ? 1 : c.heightCm < 130 ? 2 : 3;
        const float z = c.bias + slopes[group] * c.heightCm;
        EXPECT_NEAR(MtqYouthFitnessFilter::sizeProbability(c.heightCm, inputs), 1.0f / (1.0f + expf(-z)), 1e-5f)
            << c.heightCm;
    }
    // Above 160 cm a fixed value is returned and the inputs are not used; 160 itself still belongs
    // to the last group.
    EXPECT_FLOAT_EQ(MtqYouthFitnessFilter::sizeProbability(160.5f, inputs), 0.0001f);
}

TEST(MotionYouthFitness, ThePendulumNeedsAnInteriorMinimum) {
    MtqYouthFitnessFilter f;
    f.height = 1.2f;
    auto fill = [&](float (*l2)(int)) {
        f.cycles.clear();
        for (int i = 0; i < 40; ++i) f.cycles.push({uint64_t(i) * 10'000, -0.05f, 0, l2(i), 0});
    };
    // Starting from -1 shows that a refused fit writes 0 and does not just leave the outputs
    // alone.
    float r1 = -1, r4 = -1;
    fill([](int i) { return -0.001f * float(i); });  // the minimum at the last entry
    f.pendulum(0, 39, r1, r4);
    EXPECT_EQ(r1, 0);
    EXPECT_EQ(r4, 0);
    fill([](int) { return 0.1f; });  // never below 0
    f.pendulum(0, 39, r1, r4);
    EXPECT_EQ(r1, 0);
    // A half sine dips to -0.2 midway. The nearest samples, 19 and 20, reach about -0.1998, which
    // puts r1 some 0.0005 below the ideal 1.138 and inside the tolerance.
    fill([](int i) { return -0.2f * sinf(kPi * float(i) / 39.0f); });
    f.pendulum(0, 39, r1, r4);
    EXPECT_NEAR(r1, sqrtf(9.80665f * 0.2f * 0.55f * 1.2f), 1e-3f);
    EXPECT_TRUE(isfinite(r4));
    f.height = 0;  // no leg: nothing to fit
    f.pendulum(0, 39, r1, r4);
    EXPECT_EQ(r1, 0);
    EXPECT_EQ(r4, 0);
}

TEST(MotionYouthFitness, NothingHappensUntilTheRingsFill) {
    MtqYouthFitnessFilter f;
    cadence(f, 2.0f);
    Walk w;
    run(f, w, 403);
    EXPECT_EQ(f.cycles.count, 0u);
    run(f, w, 1);
    EXPECT_EQ(f.cycles.count, 1u);
    // 2.75 s back: the centre of the rings.
    EXPECT_EQ(f.cycles[0].time, w.t - 10'000 - 2'750'000);
    run(f, w, 199);
    // A downward crossing arms only after an upward one has set begin, so both are still 0.
    EXPECT_EQ(f.state.begin, 0u);
    EXPECT_EQ(f.state.armed, 0);
}

TEST(MotionYouthFitness, WithoutACadenceTheStateClearsAtEveryRecord) {
    MtqYouthFitnessFilter f;
    Sink sink;
    f.bind(Sink::take, &sink);
    cadence(f, 2.0f);
    Walk w;
    run(f, w, 1500);
    EXPECT_NE(f.state.begin, 0u);
    const size_t sent = sink.records.size();
    // One zero among the newest three is enough to make the cadence 0 at once.
    f.pushCadence(0.0f);
    run(f, w, 1);
    EXPECT_EQ(f.state.begin, 0u);
    EXPECT_EQ(f.state.first, 1);
    run(f, w, 500);
    EXPECT_EQ(f.state.begin, 0u);
    EXPECT_EQ(f.state.armed, 0);
    EXPECT_EQ(sink.records.size(), sent);
}

TEST(MotionYouthFitness, TheFirstCycleAfterAClearSendsNothing) {
    MtqYouthFitnessFilter f;
    Sink sink;
    f.bind(Sink::take, &sink);
    cadence(f, 2.0f);
    Walk w;
    // Walk until the first evaluation.
    for (int i = 0; i < 3000 && f.state.previous.begin == 0; ++i) f.process(w.next());
    ASSERT_NE(f.state.previous.begin, 0u) << "no cycle was evaluated";
    // Without a previous cycle there is nothing to compare, so p4 stays at 0.5. That misses the
    // first check's 0.5001, which counts a failure and holds the record back.
    EXPECT_FLOAT_EQ(f.state.previous.p4, 0.5f);
    EXPECT_GE(f.failures[0], 1);
    EXPECT_TRUE(sink.records.empty());
    // The cycle's halves follow the 2 Hz step: about 0.25 s each.
    const MtqYouthPreviousCycle& p = f.state.previous;
    // A cycle runs from one upward crossing to the next, one step at 2 Hz, with the downward
    // crossing between them as its reference.
    EXPECT_NEAR(float(p.end - p.begin) * 1e-6f, 0.5f, 0.05f);
    EXPECT_NEAR(float(p.reference - p.begin) * 1e-6f, 0.25f, 0.05f);
}

TEST(MotionYouthFitness, CountersSaturateAndClearOnlyWhenARecordGoes) {
    MtqYouthFitnessFilter f;
    Sink sink;
    f.bind(Sink::take, &sink);
    // Too brisk for a child's walk: check 2 fails every cycle.
    cadence(f, 2.8f);
    Walk w;
    w.rate = 2.8f;
    w.alternate = false;
    run(f, w, 12000);  // about 300 cycles
    // The count stops at 255 where a byte would otherwise wrap to 0.
    EXPECT_EQ(f.failures[1], 255);
    EXPECT_TRUE(sink.records.empty());
    f.pushCadence(0.0f);
    run(f, w, 10);  // a cleared state keeps the counts
    EXPECT_EQ(f.failures[1], 255);
}

}  // namespace

namespace {

TEST(MotionYouthFitness, AnAlternatingWalkSendsGaitRecords) {
    MtqYouthFitnessFilter f;
    f.height = 1.3f;
    Sink sink;
    f.bind(Sink::take, &sink);
    cadence(f, 2.0f);
    Walk w;
    run(f, w, 3000);
    ASSERT_FALSE(sink.records.empty());
    uint64_t previousBegin = 0;
    for (const std::vector<uint8_t>& r : sink.records) {
        EXPECT_EQ(r[0], kMtqGaitRecordKind);
        EXPECT_LE(r[1], 2);
        // These eight bytes are never written and keep the zeros the record starts with.
        EXPECT_EQ(at<uint64_t>(r.data(), 16), 0u);
        const uint64_t begin = at<uint64_t>(r.data(), 8);
        // Each record begins at the start of the cycle before the one just evaluated, so begins
        // must rise from record to record.
        EXPECT_GT(begin, previousBegin);
        previousBegin = begin;
        const float size = at<float>(r.data(), 24);
        EXPECT_GT(size, 0.0f);
        // The cadence is 2, so size over cadence is half the size.
        EXPECT_NEAR(at<float>(r.data(), 32), size / 2.0f, 1e-5f);
        // Two 2 Hz steps a stride.
        EXPECT_NEAR(at<float>(r.data(), 40), 1.0f, 0.1f);
        const float p = at<float>(r.data(), 36);
        EXPECT_TRUE(p >= 0 && p <= 1) << p;
    }
}

}  // namespace
