// The lift-to-view gesture: poses and orientation codes, a phone lifted
// from the table into portrait, one left flat, a host mark cancelling, and
// the put-down.
#include <gtest/gtest.h>
#include <math.h>

#include <vector>

#include "alwayson/motion/gesture/gesture_detector.h"

namespace {

constexpr float kPi = 3.14159265f;

struct Events {
    std::vector<std::vector<uint8_t>> got;
    static void take(void* self, const uint8_t e[4], uint64_t) {
        static_cast<Events*>(self)->got.push_back({e[0], e[1], e[2], e[3]});
    }
    std::vector<uint8_t> codes() const {
        std::vector<uint8_t> c;
        for (const auto& e : got) c.push_back(e[0]);
        return c;
    }
};

struct Phone {
    MtqGestureDetector d;
    Events events;
    uint64_t t = 10'000'000;
    Phone() {
        d.notify = Events::take;
        d.notifyContext = &events;
    }
    // Gravity's direction in device axes, tilted `degrees` about x from
    // lying face up (portrait upright at 90).
    void hold(float degrees, float seconds) { turn(degrees, degrees, seconds); }
    void turn(float from, float to, float seconds) {
        const int n = int(seconds * 100);
        for (int i = 0; i < n; ++i, t += 10'000) {
            const float a = (from + (to - from) * float(i + 1) / float(n)) * kPi / 180;
            d.sample({0, -sinf(a), -cosf(a)}, t);
        }
    }
};

TEST(MotionGesture, PosesAndOrientationCodes) {
    using namespace mtqgesture;
    EXPECT_NEAR(tilt({0, 0, -1}), 0.0f, 1e-4f);
    EXPECT_NEAR(tilt({0, -1, 0}), 90.0f, 1e-3f);
    const struct {
        MtqVec3 g;
        uint8_t start, end;
    } cases[] = {
        {{0, 0, -1}, 1, 2},               // face up
        {{0, -0.7071f, -0.7071f}, 2, 1},  // 45 degrees, portrait
        {{0, -1, 0}, 6, 1},               // upright portrait
        {{-1, 0, 0}, 6, 8},               // upright landscape
        {{-0.7071f, -0.7071f, 0}, 6, 0},  // swivelled 45 degrees
        {{0, 0, 1}, 7, 6},                // face down
        {{0, 0, 0}, 0, 0},                // no gravity
    };
    for (const auto& c : cases) {
        EXPECT_EQ(startPose(c.g), c.start) << c.g.x << " " << c.g.y << " " << c.g.z;
        EXPECT_EQ(endPose(c.g), c.end) << c.g.x << " " << c.g.y << " " << c.g.z;
    }
    uint8_t axis;
    EXPECT_EQ(orientation({0.9f, 0.1f, 0}, &axis), 4);
    EXPECT_EQ(axis, 0);
    EXPECT_EQ(orientation({0.1f, -0.9f, 0}, &axis), 1);
    EXPECT_EQ(axis, 1);
}

TEST(MotionGesture, ALiftIntoPortraitIsDetected) {
    Phone p;
    p.hold(0, 3);
    EXPECT_EQ(p.d.startPose, 1);
    p.turn(0, 90, 0.8f);
    p.hold(90, 1.5f);
    // The codes as the host reads them.
    ASSERT_EQ(p.events.codes(), (std::vector<uint8_t>{4, 1}));
    EXPECT_EQ(p.events.got[1][1], 1) << "start pose";
    EXPECT_EQ(p.events.got[1][2], 1) << "end pose";
    EXPECT_EQ(p.events.got[1][3], 1);
    EXPECT_EQ(p.d.machine.state, 2);
    // Put face down away from the viewing pose: moved away.
    p.turn(90, 180, 0.6f);
    p.hold(180, 1.5f);
    EXPECT_EQ(p.events.codes().back(), 2);
    EXPECT_EQ(p.d.machine.state, 0);
}

TEST(MotionGesture, TheMachineStepsFromThe21stSmoothedSample) {
    Phone p;
    while (p.d.startPose == 0) {
        ASSERT_LT(p.d.ringB.count, 30u);
        p.hold(0, 0.01f);
    }
    EXPECT_EQ(p.d.ringB.count, 21u);
    EXPECT_EQ(p.d.startPose, 1);
}

TEST(MotionGesture, StayingFlatDetectsNothing) {
    Phone p;
    p.hold(0, 5);
    EXPECT_TRUE(p.events.got.empty());
    EXPECT_EQ(p.d.machine.state, 0);
    EXPECT_EQ(p.d.still, 1);
}

TEST(MotionGesture, AHostMarkCancelsASwingDown) {
    Phone p;
    p.hold(60, 3);  // held at 60 degrees: start pose 6
    EXPECT_EQ(p.d.startPose, 6);
    p.d.control(5, 0);
    p.turn(60, 5, 0.4f);  // swung down to lie nearly flat
    p.hold(5, 1.0f);
    std::vector<uint8_t> codes = p.events.codes();
    for (uint8_t c : codes) EXPECT_NE(c, kMtqGestureDetected);
    // Control mode 7 resets at any time.
    p.d.control(7, 0);
    EXPECT_EQ(p.d.machine.state, 0);
    EXPECT_EQ(p.d.ringB.count, 0u);
}

}  // namespace
