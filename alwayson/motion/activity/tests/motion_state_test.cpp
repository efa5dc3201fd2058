// The motion state module on the kernel copy: the board's motion chip plays
// a scenario into "zma"'s accelerometer stream and the module's verdicts
// reach the host as activity packets.
#include <gtest/gtest.h>

#include "alwayson/motion/activity/motion_state.h"
#include "alwayson/motion/activity/relays.h"
#include "alwayson/motion/service/tests/motion_fixture.h"
#include "sim/devices/motion_scenario.h"

namespace {

using namespace motion_test;

constexpr double kPi = 3.14159265358979;

uint32_t u32_at(const std::vector<uint8_t>& p, size_t at) {
    uint32_t v;
    memcpy(&v, &p[at], 4);
    return v;
}

class MotionState : public MotionZma {
protected:
    // Runs `seconds` of the story with activity reports on; the activity
    // packets' type masks in order.
    std::vector<uint32_t> play(const sim::GeneratedMotion::Story& story, double seconds) {
        sim::GeneratedMotion scenario(story);
        board_->motion().set_scenario(&scenario);
        prepare_ = [this] {
            new MtqActivityChangeFilter;
            new MtqStepRelay;
            module_ = new MtqMotionStateModule;
        };
        start(uint64_t(seconds * 1e6) + 100000, [&](QelServiceTableEntry* row) {
            motion(row, configure({{1, 1}, {2, 1}}));
            wait_us(uint64_t(seconds * 1e6));
        });
        board_->motion().set_scenario(nullptr);
        std::vector<uint32_t> types;
        for (const Packet& p : of_kind(3)) types.push_back(u32_at(p.bytes, 4));
        return types;
    }
    MtqMotionStateModule* module_ = nullptr;
};

// Decision points fall every 2.56 s once 5.12 s of samples are held: in
// 14 s, at 5.12 s (or the batch after), 7.68, 10.24 and 12.8 s.
constexpr size_t kDecisionsIn14s = 4;

struct Verdict {
    sim::GeneratedMotion::Kind kind;
    uint32_t finalType;
    uint8_t moving;
};

class MotionStateScenario : public MotionState, public testing::WithParamInterface<Verdict> {};

TEST_P(MotionStateScenario, GivesItsVerdictAtEveryDecisionPoint) {
    sim::GeneratedMotion::Story story;
    story.kind = GetParam().kind;
    story.start = sim::quat_from_rotation_vector({0.5, 0.2, 0});  // held at a tilt
    story.cadence = 2.0;
    story.bounce = 0.35;
    story.accelNoise = 0.001;
    std::vector<uint32_t> types = play(story, 14);
    ASSERT_GE(types.size(), kDecisionsIn14s);
    EXPECT_EQ(types.back(), GetParam().finalType);
    const std::vector<uint8_t> last = of_kind(3).back().bytes;
    EXPECT_EQ(last[10], GetParam().moving);
    // A summary that did not change goes only at decision points, with the
    // step record beside it.
    EXPECT_LE(types.size(), kDecisionsIn14s + 4);
    EXPECT_EQ(of_kind(4).size(), kDecisionsIn14s);
}

INSTANTIATE_TEST_SUITE_P(Stories, MotionStateScenario,
                         testing::Values(Verdict{sim::GeneratedMotion::Kind::kStill, 1, 0},  // very still in its frame
                                         Verdict{sim::GeneratedMotion::Kind::kWalking, 0x10, 1}));

// A 284-byte motion command record with `code` and the given bytes.
std::vector<uint8_t> command_of(uint8_t code, size_t length, std::initializer_list<std::pair<size_t, uint32_t>> words) {
    std::vector<uint8_t> c(length, 0);
    c[0] = code;
    for (auto [at, value] : words) memcpy(&c[at], &value, 4);
    return c;
}

TEST_F(MotionState, HostContextCommandsAndTheSimulatedVerdict) {
    sim::GeneratedMotion::Story story;
    sim::GeneratedMotion scenario(story);
    board_->motion().set_scenario(&scenario);
    prepare_ = [this] {
        new MtqActivityChangeFilter;
        new MtqStepRelay;
        module_ = new MtqMotionStateModule;
    };
    // Heights no user has, then one.
    const float refused[] = {__builtin_nanf(""), 0.0f, -1.7f, 3e7f, __builtin_inff()};
    const float tall = 1.82f;
    uint32_t tallBits;
    memcpy(&tallBits, &tall, 4);
    uint8_t periodAfterFive = 0, periodAfterSeventeen = 0;
    float heightAfterNan = 0, heightAfterTall = 0;
    std::vector<LogRecord> log;
    std::vector<Packet> simulatedPackets;
    start(1300000, [&](QelServiceTableEntry* row) {
        motion(row, configure({{1, 1}, {10, 1}}));
        std::vector<uint8_t> battery = command_of(4, mtq_command_length(4), {});
        battery[1] = 1;
        motion(row, battery);
        motion(row, command_of(15, mtq_command_length(15), {{1, 5}}));
        wait_us(10000);
        periodAfterFive = uint8_t(module_->steps.period);
        motion(row, command_of(15, mtq_command_length(15), {{1, 17}}));
        wait_us(10000);
        periodAfterSeventeen = uint8_t(module_->steps.period);
        for (float h : refused) {
            uint32_t bits;
            memcpy(&bits, &h, 4);
            motion(row, command_of(16, mtq_command_length(16), {{8, bits}}));
            wait_us(10000);
        }
        heightAfterNan = module_->steps.heightCm;
        motion(row, command_of(16, mtq_command_length(16), {{8, tallBits}}));
        wait_us(10000);
        heightAfterTall = module_->steps.heightCm;
        wait_us(10000);
        log = decoded_log();
        g_packets.clear();
        // Simulating walking: the next batch publishes it.
        std::vector<uint8_t> simulate = command_of(19, mtq_command_length(19), {{2, 0x10}});
        simulate[1] = 1;
        motion(row, simulate);
        wait_us(1000000);
        simulatedPackets = of_kind(3);
        // Enable 0 with another value: simulation off, the value kept.
        simulate = command_of(19, mtq_command_length(19), {{2, 0x20}});
        motion(row, simulate);
        wait_us(1000000);
    });
    board_->motion().set_scenario(nullptr);
    EXPECT_EQ(periodAfterFive, 128);
    EXPECT_EQ(periodAfterSeventeen, 64);
    EXPECT_EQ(heightAfterNan, 170.0f);
    EXPECT_EQ(heightAfterTall, 182.0f);
    bool battery = false;
    for (const LogRecord& r : log)
        battery |= r.format == std::string("BatteryStatus connected=%d") && r.args == std::vector<uint32_t>{1};
    EXPECT_TRUE(battery);
    std::vector<uint32_t> ignored;
    for (const LogRecord& r : log)
        if (r.format == std::string("Ignoring user height 0x%08x.") && r.args.size() == 1) ignored.push_back(r.args[0]);
    ASSERT_EQ(ignored.size(), std::size(refused));
    for (size_t i = 0; i < ignored.size(); ++i) EXPECT_EQ(memcmp(&ignored[i], &refused[i], 4), 0) << i;
    EXPECT_EQ(module_->simulate, 0);
    EXPECT_EQ(module_->simulated.typeMask, 0x20u);
    for (const Packet& p : of_kind(3)) EXPECT_NE(u32_at(p.bytes, 4), 0x20u);
    std::vector<Packet> activity = simulatedPackets;
    ASSERT_EQ(activity.size(), 1u);  // the simulated summary does not change
    EXPECT_EQ(u32_at(activity[0].bytes, 4), 0x10u);
    EXPECT_EQ(activity[0].bytes[1], 2);  // confidence
    EXPECT_EQ(activity[0].bytes[3], 2);  // mounted quality
}

// Standing, then `steps` at 2 Hz, then standing again.
class WalkBetweenStands : public sim::MotionScenario {
public:
    WalkBetweenStands(double from, uint64_t steps) : from_(from), until_(from + double(steps) / 2.0) {
        sim::GeneratedMotion::Story story;
        story.start = sim::quat_from_rotation_vector({0.5, 0.2, 0});
        story.accelNoise = 0.01;
        stand_ = std::make_unique<sim::GeneratedMotion>(story);
        story.kind = sim::GeneratedMotion::Kind::kWalking;
        story.cadence = 2.0;
        story.bounce = 0.35;
        walk_ = std::make_unique<sim::GeneratedMotion>(story);
    }
    sim::MotionReading at(double s) override { return s >= from_ && s < until_ ? walk_->at(s - from_) : stand_->at(s); }
    sim::MotionTruth truth(double s) const override {
        sim::MotionTruth t = stand_->truth(s);
        t.steps = s < from_ ? 0 : walk_->truth((s < until_ ? s : until_) - from_).steps;
        return t;
    }

private:
    double from_, until_;
    std::unique_ptr<sim::GeneratedMotion> stand_, walk_;
};

TEST_F(MotionState, AHundredStepsWalkedAreReportedAsAHundred) {
    WalkBetweenStands scenario(8.0, 100);
    board_->motion().set_scenario(&scenario);
    prepare_ = [this] {
        new MtqActivityChangeFilter;
        new MtqStepRelay;
        module_ = new MtqMotionStateModule;
    };
    start(70'100'000, [&](QelServiceTableEntry* row) {
        motion(row, configure({{1, 1}, {2, 1}}));
        wait_us(70'000'000);
    });
    board_->motion().set_scenario(nullptr);
    ASSERT_EQ(scenario.truth(70).steps, 100u);
    std::vector<Packet> steps = of_kind(4);
    ASSERT_FALSE(steps.empty());
    uint32_t total = u32_at(steps.back().bytes, 4), sum = 0;
    for (const Packet& p : steps) sum += p.bytes[36];
    EXPECT_NEAR(double(total), 100, 2);
    EXPECT_EQ(sum, total);  // every publication's new steps, once
    // The classifier byte (packet 28) is the carry class of the counted
    // steps: sent once, when the walk's first steps are counted.
    std::vector<Packet> carry = of_kind(28);
    ASSERT_EQ(carry.size(), 1u);
    EXPECT_LT(carry[0].bytes[1], 4);
    EXPECT_LE(carry[0].bytes[2], 1);
    // Walking is named while it lasts; standing again the verdict is not
    // moving.
    bool walked = false;
    for (const Packet& p : of_kind(3)) walked |= u32_at(p.bytes, 4) == 0x10;
    EXPECT_TRUE(walked);
    EXPECT_EQ(of_kind(3).back().bytes[10], 0);
}

// A car's vibration reads as lying still; its GPS speed (motion command 5,
// kind 4, once a second) makes it a vehicle.
TEST_F(MotionState, ACarWithItsGpsSpeedEndsInAVehicularVerdict) {
    sim::GeneratedMotion::Story story;
    story.kind = sim::GeneratedMotion::Kind::kVehicle;
    story.start = sim::quat_from_rotation_vector({0.5, 0.2, 0});
    story.accelNoise = 0.01;
    sim::GeneratedMotion scenario(story);
    board_->motion().set_scenario(&scenario);
    prepare_ = [this] {
        new MtqActivityChangeFilter;
        new MtqStepRelay;
        module_ = new MtqMotionStateModule;
    };
    const int32_t fifteen = int32_t(15.0 * 16777216.0);  // m/s in 2^-24
    start(40'100'000, [&](QelServiceTableEntry* row) {
        motion(row, configure({{1, 1}, {2, 1}}));
        for (int s = 0; s < 40; ++s) {
            motion(row, command_of(5, mtq_command_length(5), {{1, 4}, {4, uint32_t(fifteen)}}));
            wait_us(1'000'000);
        }
    });
    board_->motion().set_scenario(nullptr);
    const std::vector<uint8_t> last = of_kind(3).back().bytes;
    EXPECT_EQ(u32_at(last, 4), 0x1000u);
    EXPECT_EQ(last[9], 1);  // vehicular
    EXPECT_EQ(module_->gpsSpeed, 15.0f);
    EXPECT_EQ(service_->preprocessor, &module_->preprocessor);
}

// Command 25's flag holds the vehicle score histories for the decision
// period it came in and the next; without it every decision adds a score.
class MotionStateLatch : public MotionState, public testing::WithParamInterface<uint8_t> {};

TEST_P(MotionStateLatch, HoldsTheScoreHistories) {
    const uint8_t flag = GetParam();
    sim::GeneratedMotion::Story story;
    story.accelNoise = 0.001;
    sim::GeneratedMotion scenario(story);
    board_->motion().set_scenario(&scenario);
    prepare_ = [this] {
        new MtqActivityChangeFilter;
        new MtqStepRelay;
        module_ = new MtqMotionStateModule;
    };
    uint32_t scores = 99;
    start(14'100'000, [&](QelServiceTableEntry* row) {
        motion(row, configure({{1, 1}}));
        std::vector<uint8_t> latch = command_of(25, mtq_command_length(25), {});
        latch[1] = flag;
        motion(row, latch);
        wait_us(14'000'000);
        scores = module_->scores.semi.count();
    });
    board_->motion().set_scenario(nullptr);
    EXPECT_EQ(scores, flag ? 0u : uint32_t(kDecisionsIn14s));
}

INSTANTIATE_TEST_SUITE_P(Flags, MotionStateLatch, testing::Values(uint8_t(0), uint8_t(1)));

// The side channels: the stream record and step state every batch of 32
// samples, the tick and the variances at each decision point.
TEST_F(MotionState, SideChannelsGoEveryBatchOrAtEachDecisionPoint) {
    struct Counter : MtqDispatcherClient {
        using MtqDispatcherClient::MtqDispatcherClient;
        uint32_t delivered = 0;
        uint8_t last[kMtqActivityStreamBytes] = {};
        uint32_t bytes = 0;
        void deliver(const void* v) override {
            ++delivered;
            memcpy(last, v, bytes);
        }
    };
    sim::GeneratedMotion::Story story;
    story.start = sim::quat_from_rotation_vector({0.5, 0.2, 0});
    story.accelNoise = 0.001;
    sim::GeneratedMotion scenario(story);
    board_->motion().set_scenario(&scenario);
    prepare_ = [this] {
        new MtqActivityChangeFilter;
        new MtqStepRelay;
        module_ = new MtqMotionStateModule;
    };
    Counter* counters[4] = {};
    MtqDispatcher* const channels[4] = {&mtq_channels::activityStream, &mtq_channels::stepState,
                                        &mtq_channels::classificationTick, &mtq_channels::accelVariance};
    const uint32_t sizes[4] = {kMtqActivityStreamBytes, 2, 72, 12};
    uint32_t batches = 0;
    start(14'100'000, [&](QelServiceTableEntry* row) {
        for (int i = 0; i < 4; ++i) {
            counters[i] = new Counter(channels[i]);
            counters[i]->bytes = sizes[i];
            counters[i]->setHandler([](void*, RunLoopEventSource*) -> uint32_t { return 0; }, nullptr);
            counters[i]->makePassive();
        }
        motion(row, configure({{1, 1}}));
        wait_us(14'000'000);
        batches = uint32_t(module_->accel100.x.count() == 256 ? mtq_channels::accelBuffer->published / 32 : 0);
    });
    board_->motion().set_scenario(nullptr);
    EXPECT_GE(batches, 40u);  // 14 s at 100 Hz
    EXPECT_EQ(counters[0]->delivered, batches);
    EXPECT_EQ(counters[1]->delivered, batches);
    EXPECT_EQ(counters[2]->delivered, kDecisionsIn14s);
    EXPECT_EQ(counters[3]->delivered, kDecisionsIn14s);
    // Lying still at a tilt: the stream's final verdict is static with
    // confidence 1, not moving; the variances are tiny.
    uint32_t type;
    memcpy(&type, counters[0]->last + 8, 4);
    EXPECT_TRUE(type == 1 || type == 2) << type;
    EXPECT_EQ(counters[0]->last[12], 1);
    EXPECT_EQ(counters[0]->last[17], 0);
    float variance[3];
    memcpy(variance, counters[3]->last, 12);
    for (float v : variance) EXPECT_LT(v, 1e-4f);
}

}  // namespace
