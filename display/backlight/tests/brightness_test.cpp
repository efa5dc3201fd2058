// The brightness model on the LP8549 board: codes and power-log events,
// setNits while the backlight is off, the level on the LP8549's registers,
// the milliamp model of the PMU boards, the calibration the host reads and
// the white-point table it converts.
#include <cmath>

#include "display/backlight/tests/backlight_fixture.h"
#include "display/runtime/startup/boot_args.h"

namespace {

using namespace backlight_test;

class Brightness : public BacklightTest {};

// The backlight's on/off key. SetUp seeds it with zero, so each test starts with the backlight
// off.
constexpr uint32_t kOnKey = fourcc("gP12");

// Returns 0xdeadbeef when the dictionary is null, the key is missing or the value is no number.
// CalibrationBlob relies on that value to see that a key is absent.
uint32_t number(QumbDictionary* d, const char* key) {
    auto* n = qumb_cast<QumbNumber>(d ? d->getObject(key) : nullptr);
    return n ? uint32_t(n->getValue()) : 0xdeadbeef;
}

// `dac_model` is the model the board tag must select: DAC codes when true, milliamps when false.
struct ZeroCase {
    const char* tag;
    bool dac_model;
};
class ZeroNits : public BacklightTest, public ::testing::WithParamInterface<ZeroCase> {};

TEST_P(ZeroNits, GiveCodeZeroAndStillPostTheEvent) {
    const ZeroCase& c = GetParam();
    uint32_t code = 1;
    // Starts as the opposite of the expected answer, so the check fails if the body never gets as
    // far as asking the model.
    bool model = !c.dac_model;
    std::vector<std::map<std::string, std::string>> events;
    run_long([&] {
        build(c.tag);
        model = g_tree.brightness->dacCodeModel();
        code = g_tree.brightness->nitsToDBV(0.0f);
        QumbSleepMilliseconds(1);  // the power log posts on its own queue
        events = g_tree.sink->events;
    });
    EXPECT_EQ(model, c.dac_model);
    EXPECT_EQ(code, 0u);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["mNits"], "0");
    EXPECT_EQ(events[0]["iDAC"], "0");
    EXPECT_EQ(events[0]["logEvent"], "Display (Event Forward)");
    EXPECT_EQ(events[0].count("timestamp"), 1u);
    // At zero nits the event carries no current at all, in either model.
    EXPECT_EQ(events[0].count("uAmps"), 0u);
}
INSTANTIATE_TEST_SUITE_P(BothModels, ZeroNits,
                         ::testing::Values(ZeroCase{"DispTargetK45", true}, ZeroCase{"DispTargetK41", false}));

TEST_F(Brightness, DacCodeModelClampsToTheCalibratedRange) {
    struct Case {
        float nits;
        uint32_t code;
    };
    // Set A: 550 nits at the full code 65405, codes 567 to 65405.
    const Case cases[] = {{0.01f, 567}, {2000.0f, 65405}};
    // Neither level is near its result by itself: 0.01 nits is raised to the lowest code, 567, and
    // 2000 nits, above the 550 of the full code, is held at 65405.
    std::vector<uint32_t> codes;
    float mid = 0;
    run_long([&] {
        build("DispTargetK45");
        for (const Case& c : cases) codes.push_back(g_tree.brightness->nitsToDBV(c.nits));
        mid = float(g_tree.brightness->nitsToDBV(100.0f));
    });
    for (size_t i = 0; i < codes.size(); ++i) EXPECT_EQ(codes[i], cases[i].code) << cases[i].nits;
    // ((a2 x^2 + a1 x) + a0) * maxCode at x = 100 / 550
    double x = 100.0f / 550.0f;
    // With x = 0.1818 the polynomial gives about 0.1715, and times 65405 that is a code near
    // 11220, well inside the range, so no clamp hides an error in the coefficients. The cast drops
    // the fraction, as the model is expected to do.
    EXPECT_EQ(uint32_t(mid),
              uint32_t(((0.076140135234571 * x * x + 0.922553144268509 * x) + 0.001292516920897) * 65405));
}

// The cases cover a level that is kept (300), none set (0) and one below the panel minimum (0.5);
// the last two end at the minimum.
struct CachedCase {
    float cached;  // set while off; 0: none
    bool minimum;  // the turn-on applies the panel minimum
};
class CachedNits : public BacklightTest, public ::testing::WithParamInterface<CachedCase> {};

// Sets a level while off, checks that the chip saw nothing, then switches on and off and reads the
// chip's register log and the SMC's key log.
TEST_P(CachedNits, SetWhileOffOnlyCachesAndTheTurnOnAppliesThemOrThePanelMinimum) {
    const CachedCase& c = GetParam();
    size_t writes_while_off = 99;
    uint32_t on_status = 1, off_status = 1, expected = 0;
    float cached = 0;
    run_long([&] {
        build("DispTargetK45");
        if (c.cached) {
            EXPECT_EQ(g_tree.brightness->setNits(c.cached), 0u);
        }
        cached = g_tree.brightness->cachedNits();
        writes_while_off = chip_->writes().size();
        // lMinPanel() is 16.16 fixed point, so dividing by 65536 gives nits.
        float applied = c.minimum ? float(g_tree.brightness->lMinPanel()) / 65536.0f : c.cached;
        expected = g_tree.brightness->nitsToDBV(applied);
        on_status = g_tree.brightness->setBacklightEnabled(true);
        off_status = g_tree.brightness->setBacklightEnabled(false);
    });
    EXPECT_EQ(writes_while_off, 0u);
    EXPECT_EQ(cached, c.cached);
    EXPECT_EQ(on_status, 0u);
    EXPECT_EQ(off_status, 0u);
    // On: registers 0 and 1 take the code; off: the panel minimum first.
    const auto& log = chip_->writes();
    // Two writes come from the turn-on and two from the turn-off, none from setNits while off. An
    // extra write anywhere in the sequence fails here.
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0].reg, 0x00);
    EXPECT_EQ(log[0].value, uint8_t(expected));
    EXPECT_EQ(log[1].reg, 0x01);
    EXPECT_EQ(log[1].value, uint8_t(expected >> 8));
    const auto* key = smc_->key(kOnKey);
    ASSERT_TRUE(key);
    EXPECT_EQ((*key)[0], 0);  // switched off last
    // One key write for on and one for off. The value is four bytes with the 1 in the first.
    ASSERT_EQ(smc_->key_writes().size(), 2u);
    EXPECT_EQ(smc_->key_writes()[0].value, (std::vector<uint8_t>{1, 0, 0, 0}));
}
INSTANTIATE_TEST_SUITE_P(Cases, CachedNits,
                         ::testing::Values(CachedCase{300.0f, false}, CachedCase{0.0f, true}, CachedCase{0.5f, true}));

// The power log's "mNits" is the requested level in thousandths of a nit.
TEST_F(Brightness, ThePowerLogCountsMilliNits) {
    // 2.25 nits lies below this board's panel minimum of about 4.42, yet 2250 is expected: the
    // event carries the level asked for, not the clamped one. Both inputs are exact in binary, so
    // rounding plays no part in the comparison.
    std::vector<std::map<std::string, std::string>> events;
    run_long([&] {
        build("DispTargetK45");
        g_tree.brightness->nitsToDBV(100.5f);
        g_tree.brightness->nitsToDBV(2.25f);
        QumbSleepMilliseconds(1);
        events = g_tree.sink->events;
    });
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0]["mNits"], "100500");
    EXPECT_EQ(events[1]["mNits"], "2250");
}

// At the turn-on, a cached level whose whole nits fall below the panel's
// minimum is raised to the minimum; one whose whole nits reach it is kept.
TEST_F(Brightness, TheTurnOnRaisesOnlyLevelsWhoseWholeNitsFallBelowTheMinimum) {
    // With this board's minimum of about 4.42 nits, `whole` is 4, justAbove is (4.42 + 5) / 2 =
    // 4.71 and kept is 5.5. The whole part of 4.71 is 4, below 4.42, so the minimum is applied
    // although 4.71 itself is above it; the whole part of 5.5 is 5, so 5.5 stays.
    std::vector<uint32_t> written, wanted;
    float minimum = 0;
    run_long([&] {
        build("DispTargetK45");
        minimum = float(g_tree.brightness->lMinPanel()) / 65536.0f;
        const float whole = std::floor(minimum);
        // Above the minimum but its whole part below it (or, for a whole
        // minimum, half a nit below it); then the next whole nit and a half.
        const float justAbove = whole < minimum ? (minimum + whole + 1.0f) / 2.0f : minimum - 0.5f;
        const float kept = whole + 1.5f;
        for (float nits : {justAbove, kept}) {
            ASSERT_EQ(g_tree.brightness->setNits(nits), 0u);
            // Marks the end of the log, so that the next two entries are those of this turn-on and
            // not of the previous round's turn-off.
            const size_t before = chip_->writes().size();
            ASSERT_EQ(g_tree.brightness->setBacklightEnabled(true), 0u);
            const auto& log = chip_->writes();
            ASSERT_GE(log.size(), before + 2);
            // Register 0 holds the low byte and register 1 the high byte.
            written.push_back(uint32_t(log[before].value) | uint32_t(log[before + 1].value) << 8);
            // Switched off again so that the next level is cached and goes through the turn-on
            // rule, not written at once.
            ASSERT_EQ(g_tree.brightness->setBacklightEnabled(false), 0u);
        }
        // The chip takes 16 bits, so the expected codes are cut to the same width.
        wanted = {g_tree.brightness->nitsToDBV(minimum) & 0xFFFF, g_tree.brightness->nitsToDBV(whole + 1.5f) & 0xFFFF};
    });
    EXPECT_EQ(written, wanted) << "minimum " << minimum;
    // If both levels gave the same code, the comparison above could not tell raising from keeping.
    EXPECT_NE(wanted[0], wanted[1]);
}

TEST_F(Brightness, TheLevelReachesTheLp8549RegistersWhileOn) {
    uint32_t status = 1, code = 0, state_status = 1;
    run_long([&] {
        build("DispTargetK45");
        ASSERT_EQ(g_tree.brightness->setBacklightEnabled(true), 0u);
        // The expected code is worked out separately by the model; setNits must then leave that
        // same code in the chip.
        code = g_tree.brightness->nitsToDBV(420.0f);
        status = g_tree.brightness->setNits(420.0f);
        state_status = backlight_state_status(g_tree.controller->getBacklightState());
    });
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(state_status, 0u);
    EXPECT_EQ(chip_->level(), uint16_t(code));
    const auto& log = chip_->writes();
    // The turn-on has already written a level, so the last two entries are checked and not the
    // first two.
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2].reg, 0x00);
    EXPECT_EQ(log.back().reg, 0x01);
    // The bus idles between writes: every write is its own transfer.
    EXPECT_GE(smb_->commands().size(), 3 * log.size());
}

TEST_F(Brightness, TheLp8549AlreadyInTheRequestedStateLeavesTheSmcAlone) {
    bool same = false;
    run_long([&] {
        build("DispTargetK45");
        // True here means that the requested state holds, not that something was switched. The
        // empty key log below shows that the controller compared the state first and skipped the
        // write.
        same = g_tree.controller->setBacklightEnabled(false);  // 'gP12' reads 0: off
    });
    EXPECT_TRUE(same);
    EXPECT_TRUE(smc_->key_writes().empty());
}

TEST_F(Brightness, OnceTheSmcIsGoneTheLp8549NeitherSwitchesNorReportsAState) {
    bool switched = true;
    uint32_t state = 0, model = 0;
    run_long([&] {
        build("DispTargetK45");
        // The controller was attached while the SMC was up, so this covers losing the service
        // later, not failing to find it at the start.
        ASSERT_TRUE(g_tree.smc->terminate());
        QumbSleepMilliseconds(10);  // termination finishes on its own queue
        switched = g_tree.controller->setBacklightEnabled(true);
        state = backlight_state_status(g_tree.controller->getBacklightState());
        model = g_tree.brightness->setBacklightEnabled(true);
    });
    EXPECT_FALSE(switched);
    EXPECT_EQ(state, kQumbError);
    EXPECT_EQ(model, BrightnessLCD::kNoController);  // a failed state query reads as no controller
    EXPECT_FALSE(qumb_test::lines_with("No SMC service. Unable to turn on/off backlight").empty());
}

// The full stack is offered, but each controller refuses this board. Both ways to set a level must
// return the same status.
TEST_F(Brightness, WithoutAControllerTheModelSaysSo) {
    uint32_t no_controller = 0, no_level = 0;
    run_long([&] {
        build("DispTargetK44");  // no backlight controller serves this board
        no_controller = g_tree.brightness->setNits(100.0f);
        no_level = g_tree.brightness->setLevel(5);
    });
    EXPECT_EQ(no_controller, BrightnessLCD::kNoController);
    EXPECT_EQ(no_level, BrightnessLCD::kNoController);
}

// Started by a provider that is no platform expert, a transport and a
// controller cannot tell the board: they run anyway and say so.
TEST_F(Brightness, WithoutAnExpertTheServicesRunAnyway) {
    // The base classes are started by hand with start(), not through attachClient, so the provider
    // they see is exactly the one passed in.
    bool transport = false, controller = false;
    run_long([&] {
        auto* provider = new EventSink();  // any service but the expert
        provider->init(nullptr);
        auto* t = new Transport(nullptr);
        t->init(nullptr);
        auto* c = new Controller(nullptr);
        c->init(nullptr);
        transport = t->start(provider);
        controller = c->start(provider);
        c->release();
        t->release();
        provider->release();
    });
    EXPECT_TRUE(transport);
    EXPECT_TRUE(controller);
    EXPECT_EQ(qumb_test::lines_with("[Qumb]Transport: Cannot find LyxExpert").size(), 1u);
    EXPECT_EQ(qumb_test::lines_with("[Qumb]Controller: Cannot find LyxExpert").size(), 1u);
}

TEST_F(Brightness, AFailingBusFailsTheLevelAfterBothWrites) {
    uint32_t bus_failure = 0;
    // Takes the chip off the bus before the tree is built, so no write in this test is answered.
    chip_->set_absent(true);
    run_long([&] {
        build("DispTargetK45");
        // The turn-on is expected to return 0 even with the chip absent; the bus error is looked
        // for in the status of setLevel.
        ASSERT_EQ(g_tree.brightness->setBacklightEnabled(true), 0u);
        bus_failure = g_tree.controller->setLevel(0x1234);
    });
    EXPECT_EQ(bus_failure, kQumbError);
    // Both messages are required: a failed first write must not keep the second from being tried.
    EXPECT_FALSE(qumb_test::lines_with("Failed to write first backlight register").empty());
    EXPECT_FALSE(qumb_test::lines_with("Failed to write second backlight register").empty());
}

// build() clears the pointer of a part that refuses the board, so null means refused. The PMU
// board has no use for the I2C transport or the LP8549 controller.
TEST_F(Brightness, OnAPmuBoardTheI2cPartsBailOut) {
    bool transport = true, controller = true;
    run_long([&] {
        build("DispTargetK41");
        transport = g_tree.transport != nullptr;
        controller = g_tree.controller != nullptr;
    });
    EXPECT_FALSE(transport);
    EXPECT_FALSE(controller);
}

// Needs no controller, since nitsToDBV computes a code without writing it. The model is therefore
// attached to a tree built without the stack.
TEST_F(Brightness, MilliampModelCapsAtTheHardwareMaximum) {
    uint32_t capped = 0, at_part1 = 0, above_part1 = 0;
    run_long([&] {
        build("DispTargetK41", false);
        g_tree.brightness = new BrightnessLCD(brightness_properties());
        ASSERT_TRUE(g_tree.expert->attachClient(g_tree.brightness, nullptr));
        capped = g_tree.brightness->nitsToDBV(100000.0f);
        // 2.25 mA exactly and just above, through setMilliAmps's inverse.
        at_part1 = g_tree.brightness->nitsToDBV(float(g_tree.brightness->milliAmpsToNits(147456)) / 65536.0f);
        // 6554 / 65536 adds 0.1 mA, so 2.35 mA falls in the second table, whose codes begin at
        // 1423.
        above_part1 = g_tree.brightness->nitsToDBV(float(g_tree.brightness->milliAmpsToNits(147456 + 6554)) / 65536.0f);
    });
    EXPECT_EQ(capped, 2046u);  // the last code of the second table
    EXPECT_FALSE(qumb_test::lines_with("mAmps out of range").empty());
    // Going to nits and back uses two separate polynomials, the mA2Nits and the nits2mAmps
    // coefficients, which are not exact inverses. Hence a tolerance of 30 codes at the end of the
    // first table.
    EXPECT_NEAR(double(at_part1), 1423.0, 30.0);
    EXPECT_GE(above_part1, 1423u);
}

// At level 3 the interpolation's line names both table points, the
// current and its place in the span.
TEST_F(Brightness, MilliampModelLogsTheInterpolation) {
    // The log line needs both the level in the boot arguments and the note bit in the mask, set
    // before the tree is built. sizeof counts the string's terminating zero as well.
    run_long([&] {
        const char args[] = "brq_lyx_log_level=3";
        boot_args_set(args, sizeof args);
        gQumbConfigLogMask |= 1u << kQumbLogNote;
        build("DispTargetK41", false);
        g_tree.brightness = new BrightnessLCD(brightness_properties());
        ASSERT_TRUE(g_tree.expert->attachClient(g_tree.brightness, nullptr));
        g_tree.brightness->nitsToDBV(100000.0f);
    });
    auto lines = qumb_test::lines_with("[Qumb]tableMaxIndex=");
    ASSERT_EQ(lines.size(), 1u);
    // The line prints values in thousandths. The request is capped at 15 mA, the end of the second
    // table, so the normalized place is 1 and the index 127; both neighbours are then the last
    // entry, and the result is its code, 2046.
    EXPECT_NE(lines[0].find("[Qumb]tableMaxIndex=127, x1=127, x2=127000/1000, x3=127, y1=2046000/1000, "
                            "y3=2046000/1000, y2=2046000/1000, mA=15000/1000 (normalized=1000/1000)"),
              std::string::npos)
        << lines[0];
}

TEST_F(Brightness, CalibrationParametersArePublishedOnTheExpert) {
    uint32_t max_dac = 0, min_panel = 0, lmax_product = 0;
    bool record = false, incomplete = true;
    run_long([&] {
        build("DispTargetK45");
        record = g_tree.brightness->hasCalibration();
        // copyProperty hands over a reference, which is released after the numbers are read.
        auto* d = qumb_cast<QumbDictionary>(g_tree.expert->copyProperty("backlight-calibration-parameters"));
        max_dac = number(d, "maxiDAC");
        min_panel = number(d, "lMinPanel");
        lmax_product = number(d, "lMaxProduct");
        qumb_release(d);
        // One missing key is enough for the model to have no calibration. This second model is
        // attached after the values checked below were read, so it cannot change them.
        auto* partial = new BrightnessLCD(brightness_properties("calibratedMidCurrent"));
        ASSERT_TRUE(g_tree.expert->attachClient(partial, nullptr));
        incomplete = partial->hasCalibration();
    });
    EXPECT_TRUE(record);
    EXPECT_FALSE(incomplete);
    // The highest code belongs to the board's DAC-code set, whereas lMaxProduct comes from the
    // node's properties.
    EXPECT_EQ(max_dac, 65405u);
    EXPECT_EQ(lmax_product, 39321600u);
    // iDACToNits(567): (b0 + b1 y + b2 y^2) * 550, y = 567 / 65405, in 16.16.
    float y = 567.0f / 65405.0f;
    double nits = (-0.001302304413454 + (1.07892359968507 * y + -0.077674685417676 * y * y)) * 550;
    // The level is about 4.42 nits. The casts through float and int32_t repeat the model's
    // narrowing and truncation; a rounded value could differ in the last bit.
    EXPECT_EQ(min_panel, uint32_t(int32_t(double(float(nits)) * 65536.0)));
}

// `major` is the table's version, stored in byte 3, and `bytes` its whole length. `published` says
// whether a converted copy must appear.
struct TableCase {
    const char* tag;
    uint8_t major;
    size_t bytes;
    bool published;
};
class Compensation : public BacklightTest, public ::testing::WithParamInterface<TableCase> {};

// Sets the table on the expert and then looks for the converted copy under the "-v1" key. It is
// read straight after setProperty, so the conversion has to be finished when that call returns.
TEST_P(Compensation, TablesConvertOnlyInTheirOwnModel) {
    const TableCase& c = GetParam();
    std::vector<uint8_t> in(c.bytes, 0);
    in[3] = c.major;
    // Group 1: 2.0 mA as big-endian 16.16 (major 2), code 0x4000 (major 3).
    if (c.major == 2) in[4] = 0x00, in[5] = 0x02, in[6] = 0x00, in[7] = 0x00;
    // The code fills the upper two bytes of the word, where the milliamp table uses all four.
    if (c.major == 3) in[4] = 0x40, in[5] = 0x00;
    in[8] = 0xAB;  // passed through
    bool present = false;
    std::vector<uint8_t> out;
    uint32_t expected_word1 = 0;
    run_long([&] {
        build(c.tag, false);
        g_tree.brightness = new BrightnessLCD(brightness_properties());
        ASSERT_TRUE(g_tree.expert->attachClient(g_tree.brightness, nullptr));
        // The argument is 2.0 mA in 16.16, the same value as the bytes put in the table.
        if (c.major == 2) expected_word1 = uint32_t(g_tree.brightness->milliAmpsToNits(2 << 16));
        if (c.major == 3) expected_word1 = uint32_t(int32_t(double(g_tree.brightness->iDACToNits(0x4000)) * 65536.0));
        QumbData* data = QumbData::withBytes(in.data(), uint32_t(in.size()));
        g_tree.expert->setProperty("display-backlight-compensation", data);
        data->release();
        auto* v1 = qumb_cast<QumbData>(g_tree.expert->copyProperty("display-backlight-compensation-v1"));
        present = v1 != nullptr;
        if (v1) {
            const auto* b = static_cast<const uint8_t*>(v1->getBytesNoCopy());
            out.assign(b, b + v1->getLength());
            v1->release();
        }
    });
    EXPECT_EQ(present, c.published);
    if (!c.published) return;
    ASSERT_EQ(out.size(), c.bytes);
    // Whatever version went in, the published table is marked as version 1.
    EXPECT_EQ(out[3], 1);
    EXPECT_EQ(out[8], 0xAB);
    // A version 1 table already holds nits, so there is no converted word to compare.
    if (c.major == 1) return;
    // Table words are big-endian: the byte at offset 4 is the highest.
    uint32_t word1 = uint32_t(out[4]) << 24 | out[5] << 16 | out[6] << 8 | out[7];
    EXPECT_EQ(word1, expected_word1);
}
// Of the version 2 tables on the milliamp board, 20 bytes is accepted while 16 and 24 are refused.
// The version 2 table on the DAC-code board has a valid size, so its refusal comes from the
// version alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, Compensation,
    ::testing::Values(TableCase{"DispTargetK41", 2, 20, true}, TableCase{"DispTargetK41", 2, 16, false},
                      TableCase{"DispTargetK41", 2, 24, false}, TableCase{"DispTargetK45", 2, 20, false},
                      TableCase{"DispTargetK45", 3, 20, true}, TableCase{"DispTargetK41", 1, 20, true}));

}  // namespace

namespace {

// `name` becomes the test's suffix, so it must be unique and made of letters and digits.
struct BlobCase {
    const char* name;
    const char* tag;
    uint8_t major;
    size_t bytes;
    bool accepted;
};
class CalibrationBlob : public BacklightTest, public ::testing::WithParamInterface<BlobCase> {};

// "backlight-calibration" set by the host: taken only with its own model's
// version and exactly 16 bytes; in every case the white-point table is
// published again.
TEST_P(CalibrationBlob, IsTakenOnlyInItsOwnModelAndTheTableIsReloaded) {
    const BlobCase& c = GetParam();
    std::vector<uint8_t> blob(c.bytes, 0);
    // The last field written ends at byte 9, so a shorter blob must not be filled in.
    if (c.bytes >= 10) {
        blob[1] = c.major;
        // DAC-code: codes 1000 / 20000 / 60000, 500 nits at full code; milliamp:
        // iMid 2450 µA, iMax 10900 µA, 600 nits at 20 mA.
        auto put16 = [&](size_t at, uint16_t v) { blob[at] = uint8_t(v), blob[at + 1] = uint8_t(v >> 8); };
        // Fields are little-endian, unlike those of the compensation table. The layout follows the
        // blob's version and not the board, so a blob of the wrong version still carries plausible
        // values and is refused for its version.
        if (c.major == 2) put16(2, 1000), put16(4, 20000), put16(6, 60000), put16(8, 500);
        else put16(4, 2450), put16(6, 10900), put16(8, 600);
    }
    uint32_t max_dac = 0, current = 0, nits_at_max = 0;
    bool table_before = true, table_after = false;
    run_long([&] {
        build(c.tag, false);
        g_tree.brightness = new BrightnessLCD(brightness_properties());
        ASSERT_TRUE(g_tree.expert->attachClient(g_tree.brightness, nullptr));
        std::vector<uint8_t> table(20, 0);
        // A version 1 table of 20 bytes is good in either model, so whether it appears depends on
        // the reload alone.
        table[3] = 1;
        QumbData* t = QumbData::withBytes(table.data(), uint32_t(table.size()));
        // Stored without the expert's message: the model sees it at the next load.
        QumbString* key = QumbString::withCString("display-backlight-compensation");
        // Naming the base class bypasses the expert's own setProperty.
        g_tree.expert->QumbService::setProperty(key, t, nullptr);
        key->release();
        t->release();
        QumbObject* none = g_tree.expert->copyProperty("display-backlight-compensation-v1");
        // Shows that storing the table published nothing, so a copy found later must come from
        // setting the calibration.
        table_before = none != nullptr;
        qumb_release(none);
        QumbData* data = QumbData::withBytes(blob.data(), uint32_t(blob.size()));
        g_tree.expert->setProperty("backlight-calibration", data);
        data->release();
        auto* d = qumb_cast<QumbDictionary>(g_tree.expert->copyProperty("backlight-calibration-parameters"));
        max_dac = number(d, "maxiDAC");
        nits_at_max = number(d, "nitsAtMaxCode");
        current = number(d, "current-for-max-backlight");
        qumb_release(d);
        QumbObject* v1 = g_tree.expert->copyProperty("display-backlight-compensation-v1");
        table_after = v1 != nullptr;
        qumb_release(v1);
    });
    // Both table checks hold for refused blobs too: the reload does not depend on the calibration
    // being taken.
    EXPECT_FALSE(table_before);
    EXPECT_TRUE(table_after);
    bool dac = strcmp(c.tag, "DispTargetK45") == 0;
    if (dac) {
        // A refused blob leaves the built-in set in force, with 65405 as its highest code and 550
        // nits there.
        EXPECT_EQ(max_dac, c.accepted ? 60000u : 65405u);
        EXPECT_EQ(nits_at_max, c.accepted ? 500u : 550u);
    } else {
        // 10900 µA in 16.16 mA, present only after an accepted blob.
        EXPECT_EQ(current, c.accepted ? (10900u << 16) / 1000u : 0xdeadbeefu);
    }
}
// The 15-byte case has the right version and all its fields filled in, so its length is the one
// reason to refuse it. The two cases of 16 bytes with the other model's version test the version
// check.
INSTANTIATE_TEST_SUITE_P(Cases, CalibrationBlob,
                         ::testing::Values(BlobCase{"DacCodeVersion2", "DispTargetK45", 2, 16, true},
                                           BlobCase{"DacCodeIgnoresVersion1", "DispTargetK45", 1, 16, false},
                                           BlobCase{"DacCodeIgnores15Bytes", "DispTargetK45", 2, 15, false},
                                           BlobCase{"MilliampVersion1", "DispTargetK41", 1, 16, true},
                                           BlobCase{"MilliampIgnoresVersion2", "DispTargetK41", 2, 16, false}),
                         [](const ::testing::TestParamInfo<BlobCase>& info) { return std::string(info.param.name); });

}  // namespace
