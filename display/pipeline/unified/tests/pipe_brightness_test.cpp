// The pipe's brightness state: the gain curve, and the level that reaches
// the backlight once the panel shows, kept in the panel's range (0 stays
// dark); and its conversions between Display P3 and sRGB.
#include <math.h>

#include <vector>

#include "display/framebuffer/colour/matrix.h"
#include "display/framebuffer/props/prop_mgr.h"
#include "display/pipeline/unified/up_pipe.h"
#include "display/runtime/testing/qumb_test.h"

namespace {

constexpr GLB::RuntimeProperty kLevel = 15;

// Records what the pipe sends instead of driving hardware. Levels and published scales are kept
// apart because the pipe may send one without the other, as it does when the display is asleep.
struct Backlight : GLB::BacklightSetter {
    void set_backlight_level(uint32_t level) override { levels.push_back(level); }
    bool panel_visible() const override { return visible; }
    bool display_asleep_now() override { return asleep; }
    void publish_brightness_scale(uint32_t scale) override { scales.push_back(scale); }
    std::vector<uint32_t> levels, scales;
    bool visible = true, asleep = false;
};

class PipeBrightness : public qumb_test::QumbTest {
protected:
    void level_reaches_the_backlight();
};

TEST_F(PipeBrightness, GainCurveIsOneByDefaultAndHalvesAtTheTopForParameterTwo) {
    // The parameter is 16.16, so 0x10000 is 1.0 and leaves the gain at 1 for every level. With
    // 0x20000 (2.0) the gains fit 1 - weight / 2: a weight of 0.5 gives 0.75 and a weight of 1
    // gives 0.5.
    struct Case {
        double level;
        uint32_t parameter;
        double gain;
    } cases[] = {
        {0, 0x10000, 1.0},
        {100.0, 0x10000, 1.0},
        {400.0, 0x10000, 1.0},
        {750.0, 0x10000, 1.0},
        {900.0, 0x10000, 1.0},
        {750.0, 0x20000, 0.5},
        {100.0, 0x20000, 0.845},
        // Past the last point the weight stays 1: the gain stays 0.5.
        {2000.0, 0x20000, 0.5},
        // Half-way between 126 (0.46) and 178 (0.54): weight 0.5.
        {152.0, 0x20000, 0.75},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        EXPECT_NEAR(GLB::UPPipe::brightness_gain(c.level, c.parameter), c.gain, 1e-9);
    }
}

TEST_F(PipeBrightness, LevelReachesTheBacklightOnceWhileThePanelShows) {
    run([&] { level_reaches_the_backlight(); });
}

TEST_F(PipeBrightness, WithoutAScalerTheBacklightGetsZero) {
    std::vector<uint32_t> levels;
    run([&] {
        // This pipe has neither a scaler nor a property manager. The update must still reach the
        // setter, exactly once, with the dark level.
        GLB::UPPipe stack;
        GLB::UPPipe* pipe = &stack;
        Backlight backlight;
        pipe->set_backlight_setter(&backlight);
        pipe->update_brightness_scale();
        levels = backlight.levels;
    });
    EXPECT_EQ(levels, std::vector<uint32_t>{0});
}

void PipeBrightness::level_reaches_the_backlight() {
    GLB::PropMgr props(nullptr, nullptr);
    // Levels are 16.16 fixed point, so 300u << 16 is 300.0.
    props.addTypedProp<GLB::kIOFixed>(kLevel, 300u << 16, nullptr, nullptr, nullptr);
    GLB::UPPipe stack;
    GLB::UPPipe* pipe = &stack;
    pipe->set_prop_mgr(&props);
    Backlight backlight;
    const double maximum = 650.0;
    const GLB::BrightnessScaleParams scaler = {0, 1.0, maximum, 1.0, maximum, 0.0};
    pipe->set_brightness_scaler(&scaler);
    pipe->set_backlight_setter(&backlight);

    // With the panel hidden the update sends nothing and leaves the dirty mark set, so the level
    // is not lost: the next update after the panel shows delivers it.
    backlight.visible = false;
    pipe->update_brightness_scale();
    EXPECT_TRUE(backlight.levels.empty());  // waits for the panel, still dirty
    EXPECT_TRUE(pipe->brightness_dirty());

    backlight.visible = true;
    pipe->update_brightness_scale();
    pipe->update_brightness_scale();  // nothing changed since
    EXPECT_EQ(backlight.levels.size(), 1u);
    // set_brightness_level has not been called yet, so the 300.0 comes from the property. The
    // empty check keeps a failed expectation above from reading past the vector.
    EXPECT_EQ(backlight.levels.empty() ? 0 : backlight.levels[0], 300u << 16);
    EXPECT_EQ(backlight.scales, std::vector<uint32_t>{0x10000});

    // Above the panel's maximum it is capped; below its least it is raised,
    // but 0 stays 0 (the backlight's dark code).
    struct Step {
        // 900.0 is capped to 650.0. Both 1.0 and the raw value 1, the smallest level above zero,
        // are raised to 5.0. Only an exact 0 passes through as dark.
        uint32_t level, backlight;
    } steps[] = {{900u << 16, 650u << 16}, {1u << 16, 5u << 16}, {1, 5u << 16}, {0, 0}};
    for (const Step& s : steps) {
        // The property and the pipe's own level are set to the same value, so the update finds
        // them in agreement.
        props.setProp<GLB::kIOFixed>(kLevel, s.level);
        pipe->set_brightness_level(s.level);
        pipe->update_brightness_scale();
        EXPECT_EQ(backlight.levels.back(), s.backlight) << s.level;
    }

    // Asleep: the backlight still follows, the host hears nothing.
    backlight.asleep = true;
    const size_t published = backlight.scales.size();
    // The level has not changed since the last step, so without this mark the update would do
    // nothing and the sleeping case would go untested.
    pipe->mark_brightness_dirty();
    pipe->update_brightness_scale();
    EXPECT_EQ(backlight.scales.size(), published);
    // One level from the first showing, four from the steps and one while asleep. The two steps
    // that both end at 5.0 are each sent.
    EXPECT_EQ(backlight.levels.size(), 6u);
    pipe->set_prop_mgr(nullptr);
}

}  // namespace

namespace {

class PipeColourSpace : public qumb_test::QumbTest {};

TEST_F(PipeColourSpace, DisplayP3AndBackAndTheUnknownSpaceLoggedOnce) {
    int32_t p3red = 0, p3green = 0, roundTrip[3][3] = {};
    size_t lines = 0;
    run([&] {
        GLB::UPPipe pipe;  // no host link: the ideal space is Display P3
        GLB::Matrix3x4 m;
        m.identity();
        // Turns the identity into the matrix from Display P3 to sRGB. The P3 red primary lies
        // outside sRGB, so the red factor exceeds 1 and the green one is negative.
        pipe.ISS_to_sRGB(2, m);
        p3red = m.m[0][0], p3green = m.m[0][1];
        // Applied to the matrix just converted, not to a fresh one, so the two conversions
        // together should give the identity again.
        pipe.sRGB_to_ideal(m);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) roundTrip[i][j] = m.m[i][j];
        GLB::Matrix3x4 same;
        same.identity();
        // Space 0 is not recognised. Three calls on the same pipe must leave a single log line.
        for (int i = 0; i < 3; ++i) pipe.ISS_to_sRGB(0, same);
        lines = qumb_test::lines_with("Could not determine ideal screen space").size();
    });
    EXPECT_EQ(p3red, int32_t(lround(1.22494 * GLB::Matrix3x4::kOne)));
    EXPECT_EQ(p3green, int32_t(lround(-0.22494 * GLB::Matrix3x4::kOne)));
    // The tolerance of 2e-5 of one leaves room for the rounding of fixed-point entries in both
    // conversions.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(roundTrip[i][j], i == j ? GLB::Matrix3x4::kOne : 0, GLB::Matrix3x4::kOne * 2e-5) << i << j;
    EXPECT_EQ(lines, 1u);
}

}  // namespace

namespace {

class PipeBrightnessCorrection : public qumb_test::QumbTest {};

// The level's share of the scaler's maximum becomes the hub's scale; power-off
// puts both corrections back to 1.0 unless always-on timing is on.
TEST_F(PipeBrightnessCorrection, TheLevelScalesTheCorrectionAndPowerOffResetsIt) {
    struct Case {
        uint32_t level;
        int32_t scale;
    };
    // The scale is level / 400.0 in 16.16: 100.0 gives 0.25, which is 0x4000, and 500.0 is held at
    // 1.0. Level 0 gives 1.0, not 0, so a dark backlight does not scale the correction away.
    const Case cases[] = {
        {0, 0x10000}, {100u << 16, 0x4000}, {200u << 16, 0x8000}, {400u << 16, 0x10000}, {500u << 16, 0x10000}};
    std::vector<int32_t> scales;
    uint32_t reset = 0, kept = 0;
    run([&] {
        GLB::PropMgr props(nullptr, nullptr);
        props.addTypedProp<GLB::kBoolean>(GLB::RuntimeProperties::AOTEnable, 0, nullptr, nullptr, nullptr);
        auto* hub = new GLB::BrightnessCorrection();
        // Has to come before the setProp calls on 13 and 14 below, since the test adds neither
        // property itself.
        hub->register_properties(props);
        GLB::UPPipe pipe;
        pipe.set_prop_mgr(&props);
        const GLB::BrightnessScaleParams scaler = {0, 1.0, 400.0, 1.0, 400.0, 0.0};
        pipe.set_brightness_scaler(&scaler);
        pipe.set_brightness_correction(hub);
        Backlight backlight;
        pipe.set_backlight_setter(&backlight);
        for (const Case& c : cases) {
            pipe.set_brightness_level(c.level);
            scales.push_back(hub->scale());
        }
        // Moved to 0.5 first, so that reading 1.0 after power-off proves a reset and not an
        // untouched default.
        props.setProp<GLB::kIOFixed>(13, 0x8000);
        pipe.will_power_off(nullptr);
        reset = props.getVal<GLB::kIOFixed>(13);
        // From here always-on timing is on, and the same power-off call must leave the 0.5 in
        // property 14 as it is.
        props.setProp<GLB::kBoolean>(GLB::RuntimeProperties::AOTEnable, 1);
        props.setProp<GLB::kIOFixed>(14, 0x8000);
        pipe.will_power_off(nullptr);
        kept = props.getVal<GLB::kIOFixed>(14);
        pipe.set_prop_mgr(nullptr);
    });
    for (size_t i = 0; i < scales.size(); ++i) EXPECT_EQ(scales[i], cases[i].scale) << cases[i].level;
    EXPECT_EQ(reset, 0x10000u);
    EXPECT_EQ(kept, 0x8000u) << "always-on timing keeps the corrections";
}

}  // namespace
