// The internal panel's supplies through the SMC model, in order and with
// their delays, around the transmitter's power; and the headless decision.
#include <algorithm>

#include "display/av/controller/lyx_av_controller.h"
#include "display/av/device/lyx_av_device.h"
#include "display/backlight/panel_power/panel_power_controller.h"
#include "display/backlight/tests/backlight_fixture.h"

namespace {

using namespace backlight_test;

// The SMC keys of the three supplies, in the order they go on. They match the key texts that
// target() puts in the device tree.
constexpr uint32_t kLcd = fourcc("gP0a"), kBacklight = fourcc("gP0e"), kPmic = fourcc("gP0f");

// The transmitter as the power controller sees it: its power calls, timed.
class Transmitter : public LyxAVController {
public:
    // Records the time of the call and reports success, so the controller's sequence carries on.
    // The times are compared with those of the SMC writes.
    uint32_t setPower(bool on) override {
        calls.push_back({QumbSystemTimeMicroseconds(), on});
        return 0;
    }
    void message(uint32_t type, void* argument, QumbService*) override {
        if (type == kLyxMessageHeadless) headless_messages.push_back(uintptr_t(argument));
    }
    struct Call {
        uint64_t time_us;
        bool on;
    };
    std::vector<Call> calls;
    std::vector<uintptr_t> headless_messages;
};

// Which supplies the target describes. An empty initializer means all three; {true, false, false}
// leaves the lcd alone.
struct Supplies {
    bool lcd = true, backlight = true, pmic = true;
};

// Describes one supply: its SMC key and the values for on and off. The caller owns the returned
// dictionary and releases it.
QumbDictionary* supply(const char* key) {
    QumbDictionary* d = QumbDictionary::create();
    set_text(d, "key", key);
    set_number(d, "on", 1);
    set_number(d, "off", 0);
    return d;
}

QumbDictionary* target(const Supplies& s) {
    QumbDictionary* t = QumbDictionary::create();
    const std::pair<bool, std::pair<const char*, const char*>> entries[] = {
        {s.lcd, {"lcd-enable", "gP0a"}},
        {s.backlight, {"backlight-enable", "gP0e"}},
        {s.pmic, {"backlight-pmic-enable", "gP0f"}}};
    for (const auto& [present, e] : entries) {
        // An absent supply gets no entry at all, rather than one marked as off.
        if (!present) continue;
        QumbDictionary* d = supply(e.second);
        t->setObject(e.first, d);
        // Drops the reference from create once the entry has been handed to the target.
        d->release();
    }
    return t;
}

Transmitter* g_tx;
CorvaneLyxDPTXPowerController* g_power;

class PanelPower : public BacklightTest {
protected:
    // The tree with the SMC, the transmitter on the expert and its power
    // controller with `delays`.
    void make(const Supplies& s, std::initializer_list<std::pair<const char*, uint32_t>> delays = {}, bool smc = true) {
        // With smc false the tree comes up without the SMC, and a test can publish it later
        // through publish_smc().
        build("DispTargetK45", false, 0, target(s), smc);
        g_tx = new Transmitter();
        g_tx->init(nullptr);
        QumbWorkloop* workloop = QumbWorkloop::create(nullptr, "lyxav-edp", 16384);
        // The transmitter has its workloop before it attaches to the expert, and the power
        // controller then attaches to the transmitter. The local reference to the workloop is
        // dropped once it is set.
        g_tx->setWorkloop(workloop);
        workloop->release();
        ASSERT_TRUE(g_tree.expert->attachClient(g_tx, nullptr));
        QumbDictionary* p = named("power-controller");
        // The delays go into the properties before the controller is constructed from them.
        for (const auto& [key, ms] : delays) set_word(p, key, ms);
        g_power = new CorvaneLyxDPTXPowerController(p);
        ASSERT_TRUE(g_tx->attachClient(g_power, nullptr));
    }
    // The key writes the SMC model recorded, in order, as pairs of key and time in microseconds.
    std::vector<std::pair<uint32_t, uint64_t>> writes() const {
        std::vector<std::pair<uint32_t, uint64_t>> out;
        for (const auto& w : smc_->key_writes()) out.push_back({w.key, w.time_us});
        return out;
    }
};

TEST_F(PanelPower, WithZeroDelaysTheSuppliesGoOnBackToBackThenTheTransmitter) {
    run_long([&] {
        make({});
        ASSERT_TRUE(g_power->smc());
        ASSERT_EQ(g_power->setPower(true), 0u);
    });
    auto w = writes();
    ASSERT_EQ(w.size(), 3u);
    EXPECT_EQ(w[0].first, kLcd);
    EXPECT_EQ(w[1].first, kBacklight);
    EXPECT_EQ(w[2].first, kPmic);
    // The bound of 1 ms leaves room for the writes themselves but not for a wait of even one
    // millisecond between them.
    EXPECT_LT(w[2].second - w[0].second, 1000u);  // nothing waited
    EXPECT_EQ((*smc_->key(kLcd))[0], 1);
    ASSERT_EQ(g_tx->calls.size(), 1u);
    EXPECT_TRUE(g_tx->calls[0].on);
    EXPECT_GE(g_tx->calls[0].time_us, w[2].second);
}

// Power-off mirrors power-on. Writes 0 to 2 belong to switching on and 3 to 5 to switching off,
// and the transmitter's second call may not come later than the first of those.
TEST_F(PanelPower, OffGoesTransmitterFirstThenPmicBacklightLcd) {
    run_long([&] {
        make({});
        ASSERT_EQ(g_power->setPower(true), 0u);
        ASSERT_EQ(g_power->setPower(false), 0u);
    });
    auto w = writes();
    ASSERT_EQ(w.size(), 6u);
    EXPECT_EQ(w[3].first, kPmic);
    EXPECT_EQ(w[4].first, kBacklight);
    EXPECT_EQ(w[5].first, kLcd);
    EXPECT_EQ((*smc_->key(kLcd))[0], 0);
    ASSERT_EQ(g_tx->calls.size(), 2u);
    EXPECT_FALSE(g_tx->calls[1].on);
    EXPECT_LE(g_tx->calls[1].time_us, w[3].second);
}

struct DelayCase {
    const char* name;
    Supplies supplies;
    std::vector<std::pair<const char*, uint32_t>> delays;
    // Lower bounds in microseconds, both counted from the lcd write: a 35 ms pmic delay gives
    // 35000, whatever the backlight does in between.
    uint64_t lcd_to_backlight_us_min, lcd_to_pmic_us_min;  // at power-on; ~0: no bound
    bool waits;                                            // false: everything back to back
};

class PanelDelays : public PanelPower, public ::testing::WithParamInterface<DelayCase> {};

// The delays count from the lcd going on. Without an lcd key there is nothing to count from, so
// the same 20 and 35 ms settings cause no wait.
TEST_P(PanelDelays, OnSequenceWaitsOnlyWhenTheLcdLeads) {
    const DelayCase& c = GetParam();
    run_long([&] {
        // The tree is built here step by step because make() takes an initializer_list, which the
        // vector in the case cannot be passed as.
        build("DispTargetK45", false, 0, target(c.supplies));
        g_tx = new Transmitter();
        g_tx->init(nullptr);
        QumbWorkloop* workloop = QumbWorkloop::create(nullptr, "lyxav-edp", 16384);
        g_tx->setWorkloop(workloop);
        workloop->release();
        ASSERT_TRUE(g_tree.expert->attachClient(g_tx, nullptr));
        QumbDictionary* p = named("power-controller");
        for (const auto& [key, ms] : c.delays) set_word(p, key, ms);
        g_power = new CorvaneLyxDPTXPowerController(p);
        ASSERT_TRUE(g_tx->attachClient(g_power, nullptr));
        ASSERT_EQ(g_power->setPower(true), 0u);
    });
    // The map keeps one time per key, which is enough as a single power-on writes each key once.
    std::map<uint32_t, uint64_t> at;
    for (const auto& w : smc_->key_writes()) at[w.key] = w.time_us;
    if (!c.waits) {
        uint64_t first = at.begin()->second, last = first;
        // The map is sorted by key, not by time, so the earliest and latest writes have to be
        // searched for.
        for (const auto& [k, t] : at) first = std::min(first, t), last = std::max(last, t);
        EXPECT_LT(last - first, 1000u);
        return;
    }
    EXPECT_GE(at[kBacklight] - at[kLcd], c.lcd_to_backlight_us_min);
    EXPECT_GE(at[kPmic] - at[kLcd], c.lcd_to_pmic_us_min);
}

INSTANTIATE_TEST_SUITE_P(Cases, PanelDelays,
                         ::testing::Values(DelayCase{"BacklightAndPmicDelays",
                                                     {},
                                                     {{"lcd-on-to-bl-delay", 20}, {"lcd-on-to-bl-pmic-delay", 35}},
                                                     20000,
                                                     35000,
                                                     true},
                                           DelayCase{"NoLcdKeyNoWaits",
                                                     {false, true, true},
                                                     {{"lcd-on-to-bl-delay", 20}, {"lcd-on-to-bl-pmic-delay", 35}},
                                                     0,
                                                     0,
                                                     false}),
                         [](const ::testing::TestParamInfo<DelayCase>& info) { return std::string(info.param.name); });

// With only the lcd present the writes are on, off, on, so w[1] to w[2] is the off time. The 125
// ms applies although no delay is configured.
TEST_F(PanelPower, OffThenOnWithin125msWaitsUntil125msAfterTheLcdOff) {
    uint32_t off_to_on = 0;
    run_long([&] {
        make({true, false, false});
        off_to_on = g_power->lcdOffToOnMs();
        ASSERT_EQ(g_power->setPower(true), 0u);
        ASSERT_EQ(g_power->setPower(false), 0u);
        QumbSleepMilliseconds(40);
        ASSERT_EQ(g_power->setPower(true), 0u);
    });
    EXPECT_EQ(off_to_on, 125u);
    auto w = writes();
    ASSERT_EQ(w.size(), 3u);
    EXPECT_GE(w[2].second - w[1].second, 125000u);
    // The 40 ms already slept count towards the 125, leaving about 85 to wait. A full wait after
    // the sleep would give about 165 ms and break this bound.
    EXPECT_LT(w[2].second - w[1].second, 126000u);
}

// Power-on without an SMC still succeeds and switches the transmitter. Once the SMC is published
// the controller finds it without being attached again.
TEST_F(PanelPower, BeforeTheSmcIsPublishedOnlyTheTransmitterSwitches) {
    bool smc_before = true, smc_after = false;
    run_long([&] {
        make({}, {}, false);
        smc_before = g_power->smc() != nullptr;
        ASSERT_EQ(g_power->setPower(true), 0u);
        publish_smc();
        smc_after = g_power->smc() != nullptr;
        ASSERT_EQ(g_power->setPower(false), 0u);
    });
    EXPECT_FALSE(smc_before);
    EXPECT_TRUE(smc_after);
    ASSERT_EQ(g_tx->calls.size(), 2u);
    auto w = writes();
    // Three writes, starting with the pmic and ending with the lcd, are the off order; the earlier
    // power-on is not made up for when the SMC appears.
    ASSERT_EQ(w.size(), 3u);  // the power-off's only
    EXPECT_EQ(w[0].first, kPmic);
    EXPECT_EQ(w[2].first, kLcd);
}

TEST_F(PanelPower, AfterTheSmcTerminatesOnlyTheTransmitterSwitches) {
    bool smc_after = true;
    run_long([&] {
        make({});
        ASSERT_TRUE(g_power->smc());
        ASSERT_TRUE(g_tree.smc->terminate());
        QumbSleepMilliseconds(10);  // termination finishes on its own queue
        smc_after = g_power->smc() != nullptr;
        // A terminated SMC is treated like one that never came: the call succeeds, no key is
        // written and the transmitter still switches.
        ASSERT_EQ(g_power->setPower(true), 0u);
    });
    EXPECT_FALSE(smc_after);
    EXPECT_TRUE(smc_->key_writes().empty());
    ASSERT_EQ(g_tx->calls.size(), 1u);
}

TEST_F(PanelPower, AFailingSmcWriteEndsTheSequenceAndLeavesTheTransmitterOff) {
    uint32_t status = 0;
    // The failure is set on the second supply of the sequence, so there is one step before it that
    // must happen and others after it that must not.
    smc_->fail_writes(kBacklight, 0x84);
    run_long([&] {
        make({});
        status = g_power->setPower(true);
    });
    EXPECT_NE(status, 0u);
    auto w = writes();
    // The model does not record the failed write. The pmic's absence shows that the sequence
    // stopped there, and the lcd's write stays as it was.
    ASSERT_EQ(w.size(), 1u);  // the lcd only
    EXPECT_TRUE(g_tx->calls.empty());
}

TEST_F(PanelPower, HeadlessIsDecidedFiveSecondsAfterTheFirstPowerOn) {
    bool decided_early = true, decided = false, headless = false;
    run(
        [&] {
            make({});
            ASSERT_EQ(g_power->setPower(true), 0u);
            // The two samples fall at about 4.9 and 5.1 seconds after power-on, one on each side
            // of the five-second decision.
            QumbSleepMilliseconds(4900);
            decided_early = g_tree.expert->headlessDecided();
            QumbSleepMilliseconds(200);
            decided = g_tree.expert->headlessDecided();
            headless = g_tree.expert->isHeadless();
        },
        20000000);
    EXPECT_FALSE(decided_early);
    EXPECT_TRUE(decided);
    EXPECT_TRUE(headless);
    // The expert's provider hears it once, with argument 1.
    EXPECT_EQ(std::count(g_notes.begin(), g_notes.end(), "message 0x40004000 0x1"), 1);
}

TEST_F(PanelPower, ADevicePublishedBeforeTheTimerMeansNotHeadless) {
    bool decided = false, headless = true, seen = false;
    run(
        [&] {
            make({});
            ASSERT_EQ(g_power->setPower(true), 0u);
            auto* device = new LyxAVDevice(named("display"));
            device->init(nullptr);
            device->registerService(0);
            // Read straight after registerService, before any sleep, so the controller must have
            // noticed the device by the time that call returns.
            seen = g_power->deviceSeen();
            // Sleeps past the five seconds, because the decision is still made at the timer even
            // when a device is already known.
            QumbSleepMilliseconds(5100);
            decided = g_tree.expert->headlessDecided();
            headless = g_tree.expert->isHeadless();
        },
        20000000);
    EXPECT_TRUE(seen);
    EXPECT_TRUE(decided);
    EXPECT_FALSE(headless);
    // The outcome not headless is recorded in the expert without a message to its provider.
    EXPECT_EQ(std::count(g_notes.begin(), g_notes.end(), "message 0x40004000 0x1"), 0);
}

}  // namespace
