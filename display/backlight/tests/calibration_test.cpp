// The host brightness framework's property service: the calibration is
// read from the expert each time, other keys are the service's own, and
// only location 0 publishes it.
#include "display/backlight/calibration/brq_ap_to_lyx_service.h"
#include "display/backlight/tests/backlight_fixture.h"
#include "display/runtime/startup/boot_args.h"

namespace {

using namespace backlight_test;

class Calibration : public BacklightTest {};

// The service is asked twice, before and after the BrightnessLCD model joins the expert, so an
// answer remembered from the first call would fail the second check.
TEST_F(Calibration, TheParametersComeFromTheExpertOnceTheModelPublishedThem) {
    // Each flag starts opposite to its expected value, because an ASSERT inside the lambda leaves
    // only the lambda and the checks below still run.
    bool before = true, after = false, name = false;
    uint32_t max_dac = 0;
    run_long([&] {
        build("DispTargetK45", false);
        auto* service = new BrqAPToLyxService(named("brq-ap-to-lyx-service"));
        ASSERT_TRUE(g_tree.expert->attachClient(service, nullptr));
        QumbObject* none = service->copyProperty("backlight-calibration-parameters");
        before = none != nullptr;
        // On the expected path this release gets a null.
        qumb_release(none);
        g_tree.brightness = new BrightnessLCD(brightness_properties());
        ASSERT_TRUE(g_tree.expert->attachClient(g_tree.brightness, nullptr));
        auto* d = qumb_cast<QumbDictionary>(service->copyProperty("backlight-calibration-parameters"));
        after = d != nullptr;
        // A missing dictionary, a missing key or a value of another type leaves max_dac at 0,
        // which the 65405 check rejects.
        if (auto* n = qumb_cast<QumbNumber>(d ? d->getObject("maxiDAC") : nullptr)) max_dac = uint32_t(n->getValue());
        qumb_release(d);
        auto* s = qumb_cast<QumbString>(service->copyProperty("name"));
        name = s && !strcmp(s->getCStringNoCopy(), "brq-ap-to-lyx-service");
        qumb_release(s);
    });
    EXPECT_FALSE(before);
    EXPECT_TRUE(after);
    EXPECT_EQ(max_dac, 65405u);
    EXPECT_TRUE(name);
}

TEST_F(Calibration, AwayFromLocationZeroTheServiceDoesNotStart) {
    bool started = true;
    run_long([&] {
        build("DispTargetK45", false, 0x00100000);  // location 1
        auto* service = new BrqAPToLyxService(named("brq-ap-to-lyx-service"));
        // Only the null test leaves the lambda; a null from attachClient counts as a service that
        // refused to start.
        started = g_tree.expert->attachClient(service, nullptr) != nullptr;
    });
    EXPECT_FALSE(started);
}

}  // namespace

namespace {

using namespace backlight_test;

struct LevelCase {
    const char* args;
    // Expected numbers of log lines: the echo of the level, and the debug lines from two
    // copyProperty calls.
    size_t echoes, debug_lines;
};
class BrqLogLevelTest : public BacklightTest, public ::testing::WithParamInterface<LevelCase> {};

// The stack's debug lines follow "brq_lyx_log_level", read once per file;
// its echo comes once, and only for a non-zero level.
TEST_P(BrqLogLevelTest, DebugLinesFollowTheBootArgument) {
    const LevelCase& c = GetParam();
    run_long([&] {
        // The length counts the terminating NUL, so the empty case passes 1 byte. The argument has
        // to be set before the service first reads it.
        boot_args_set(c.args, strlen(c.args) + 1);
        gQumbConfigLogMask |= 1u << kQumbLogNote;
        build("DispTargetK45", false);
        auto* service = new BrqAPToLyxService(named("brq-ap-to-lyx-service"));
        ASSERT_TRUE(g_tree.expert->attachClient(service, nullptr));
        // Two calls tell a line per call from a line per boot: level 1 gives two debug lines but
        // one echo.
        for (int i = 0; i < 2; ++i) {
            QumbObject* name = service->copyProperty("name");
            qumb_release(name);
        }
    });
    EXPECT_EQ(qumb_test::lines_with("brq_enable_lyx_logs = ").size(), c.echoes);
    EXPECT_EQ(qumb_test::lines_with("copyProperty called for key: name").size(), c.debug_lines);
}
INSTANTIATE_TEST_SUITE_P(Cases, BrqLogLevelTest,
                         ::testing::Values(LevelCase{"", 0, 0}, LevelCase{"brq_lyx_log_level=1", 1, 2}));

}  // namespace
