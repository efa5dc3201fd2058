// The internal panel's DisplayPort service on the eDP transmitter: the
// board's link and timing, the panel's vendor registers, its interrupts
// and the trainer's bounded repetition.
#include "display/av/elements/lyx_av_timing_element.h"
#include "display/av/interfaces/lyx_av_video_interface.h"
#include "display/dp/tx/tests/panel_fixture.h"

namespace {

using namespace panel_test;

class PanelDisplay : public PanelTest {};

// The base trainer within reach, for one run of it to compare with.
class CountingDisplay : public CorvaneLyxDPDisplay {
public:
    // The qualified call bypasses the virtual override, so the base trainer runs once without the
    // repetition that the display's own trainLink adds around it.
    uint32_t trainBase(const LyxDPLinkTrainingData* data, uint32_t options) {
        return LyxDP13Service::trainLink(data, options);
    }
};

TEST_F(PanelDisplay, TheFirstInterruptAnnouncesThePanelTrainedWithTheBoardsLink) {
    // The results start at values the checks reject, so a body that stops early at an assertion
    // still fails the test.
    uint32_t timings = 0, colors = 0, width = 0, clock = 0, alpm = 0;
    bool trained = false, stable = false, found = false;
    uint32_t checkStatus = 1;
    run([&] {
        auto* s = startOn<CorvaneLyxDPDisplay>(buildPanel());
        ASSERT_NE(s, nullptr);
        found = CorvaneLyxDPDisplayProbe(controller->device(), nullptr) == 100;
        timings = s->timingElements()->getCount();
        colors = s->colorElements()->getCount();
        auto* t = qumb_cast<LyxAVVideoTimingElement>(s->timingElements()->getObject(0));
        width = t ? t->getTimingData().horizontal.Active : 0;
        clock = s->configuredVideoLinkData().timing.pixelClock;
        trained = panel_.link_trained();
        // Bit 0 at 116h is the panel's ALPM enable, which has to follow the board's alpm-enable
        // key, set to 1 by default.
        alpm = panel_.dpcd(0x116) & 1;
        // A bad lane status does not make the internal link unstable.
        panel_.set_dpcd(0x202, 0x00);
        checkStatus = s->checkLink(&stable);
    });
    EXPECT_TRUE(found);
    EXPECT_EQ(timings, 1u);
    EXPECT_EQ(colors, 1u);
    EXPECT_EQ(width, 2560u);
    EXPECT_EQ(clock, 266630000u);
    EXPECT_TRUE(trained);
    // The code counts steps of 0.27 Gbit/s: 9 is 2.43 Gbit/s per lane, while the panel itself
    // could take 0x14, or 5.4 Gbit/s.
    EXPECT_EQ(panel_.dpcd(0x100), 9);  // the board's link rate, not the sink's maximum
    // The lane count is in the low five bits; the mask drops the flags that share the byte, such
    // as enhanced framing in bit 7.
    EXPECT_EQ(panel_.dpcd(0x101) & 0x1f, 4);
    EXPECT_EQ(alpm, 1u);
    EXPECT_EQ(checkStatus, 0u);
    EXPECT_TRUE(stable);
}

TEST_F(PanelDisplay, ItsVideoLinkRunsOnTheTransmitter) {
    LinkRun r;
    run([&] {
        auto* s = startOn<CorvaneLyxDPDisplay>(buildPanel());
        ASSERT_NE(s, nullptr);
        LyxAVLinkRecord link{};
        link.LinkType = kLyxAVLinkTypeVideo;
        link.data.video = s->configuredVideoLinkData();
        r = runVideoLink(s, link);
    });
    // The shared check receives what runVideoLink gathered, outside the body, like the other
    // expectations.
    expectRanAndStopped(r);
}

// Notes the device's update messages to its services.
class WatchingDisplay : public CorvaneLyxDPDisplay {
public:
    std::vector<uint32_t> updates;
    // Only the two update messages are noted, but each message is passed on to the base class,
    // since the service under test relies on it for its normal handling.
    void message(uint32_t type, void* argument, QumbService* sender) override {
        if (type == kLyxAVMessageLinkUpdating || type == kLyxAVMessageLinkUpdated) updates.push_back(type);
        CorvaneLyxDPDisplay::message(type, argument, sender);
    }
};

// An update of the upstream video link is the device's step, reached from
// the service and from its video interface; other sources have none.
TEST_F(PanelDisplay, AnUpdateOfItsVideoLinkIsTheDevicesStep) {
    uint32_t updated = 9, downstream = 0, viaInterface = 9, withoutRecord = 0;
    std::vector<uint32_t> updates;
    bool streaming = false;
    run([&] {
        auto* s = startOn<WatchingDisplay>(buildPanel());
        ASSERT_NE(s, nullptr);
        LyxAVLinkRecord link{};
        link.LinkType = kLyxAVLinkTypeVideo;
        link.data.video = s->configuredVideoLinkData();
        // Both halves of the start must succeed first: the updates below are meant for a link that
        // is already running.
        ASSERT_EQ(s->startLink(&link, 0, 0), 0u);
        ASSERT_EQ(s->didStartLink(&link, 0, 0), 0u);
        updated = s->updateLink(&link, 0, 0);
        // Source 2 is refused as unsupported, while a missing record on source 0 gives a different
        // status. Neither may add messages to the list, which the exact comparison below would
        // reveal.
        downstream = s->updateLink(&link, 2, 0);
        withoutRecord = s->updateLink(nullptr, 0, 0);
        auto* video = qumb_cast<LyxAVSimpleVideoInterface>(s->interface("VidraVideoInterface"));
        ASSERT_NE(video, nullptr);
        // The interface takes no source argument and must reach the same step, giving the second
        // pair of messages.
        viaInterface = video->providerUpdateLink(&link, 0);
        // The pause comes before the list and the register are read, so a message that arrives
        // late is counted as well.
        QumbSleepMilliseconds(20);
        updates = s->updates;
        streaming = (core_.reg(0x20) >> 7) & 1;
    });
    EXPECT_EQ(updated, 0u);
    EXPECT_EQ(downstream, 0xe00002c7u);
    EXPECT_EQ(withoutRecord, 0xe00002c2u);
    EXPECT_EQ(viaInterface, 0u);
    EXPECT_EQ(updates, (std::vector<uint32_t>{kLyxAVMessageLinkUpdating, kLyxAVMessageLinkUpdated,
                                              kLyxAVMessageLinkUpdating, kLyxAVMessageLinkUpdated}));
    EXPECT_TRUE(streaming);  // the running stream is left as it is
}

TEST_F(PanelDisplay, BrightnessLevelsScaleToThePanelsRangeBigEndian) {
    struct Case {
        uint32_t level;
        uint16_t code;
    };
    // 1024 is 592 (02h 50h); a level past the scale is the maximum, not a
    // wrapped product.
    const Case cases[] = {{0, 0}, {1024, 592}, {2047, 1184}, {5000, 1184}, {0x10000, 1184}};
    std::vector<uint32_t> statuses;
    run([&] {
        auto* s = startOn<CorvaneLyxDPDisplay>(buildPanel());
        ASSERT_NE(s, nullptr);
        for (const Case& c : cases) {
            // Clearing before each level keeps the record of writes to the current case.
            panel_.clear_writes();
            statuses.push_back(s->passThrough8(c.level));
            EXPECT_EQ(panel_.brightness(), c.code) << c.level;
        }
        panel_.clear_writes();
        s->passThrough8(1024);
        // Exactly one write may reach the panel, carrying both bytes together. Two single-byte
        // writes would pass through a brightness made of one new and one old byte.
        ASSERT_EQ(panel_.writes().size(), 1u);
        EXPECT_EQ(panel_.writes()[0].bytes, (std::vector<uint8_t>{0x02, 0x50}));
        EXPECT_EQ(panel_.refused_levels(), 0u);
    });
    EXPECT_EQ(statuses, std::vector<uint32_t>(std::size(cases), 0u));
}

// One row: the board's virtual-temp-fmt, the value handed to the service, the status it returns
// and the bytes that must reach the panel. An empty list means that nothing may be written.
struct TemperatureCase {
    uint32_t format, value, status;
    std::vector<uint8_t> written;  // at 422h
};
class VirtualTemperature : public PanelTest, public ::testing::WithParamInterface<TemperatureCase> {};

TEST_P(VirtualTemperature, FollowsTheBoardsFormat) {
    const TemperatureCase& c = GetParam();
    uint32_t status = 1;
    std::vector<uint8_t> written;
    run([&] {
        // The key replaces the board's default format 0, and it must be in place before the
        // service starts on the device.
        auto* s = startOn<CorvaneLyxDPDisplay>(buildPanel(Board().key("virtual-temp-fmt", word(c.format))));
        ASSERT_NE(s, nullptr);
        panel_.clear_writes();
        status = s->setScreenVirtualTemperature(c.value);
        // The loop keeps the last write at this address and ignores others, so unrelated traffic
        // does not disturb the comparison.
        for (const auto& w : panel_.writes())
            if (w.address == 0x422) written = w.bytes;
    });
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(written, c.written);
}

// Adding half a step before the shift rounds to the nearest: format 1 gives 116384 >> 15 = 3,
// format 2 gives 108192 >> 14 = 6 followed by two fixed bytes. In the last row (4194304 + 8192) >>
// 14 is 256, one more than a byte holds, so the value is refused and nothing is written. Format 0
// refuses any such request as unsupported.
INSTANTIATE_TEST_SUITE_P(Formats, VirtualTemperature,
                         ::testing::Values(TemperatureCase{0, 100000, 0xe00002c7, {}},
                                           TemperatureCase{1, 100000, 0, {uint8_t((100000 + 16384) >> 15)}},
                                           TemperatureCase{2, 100000, 0, {uint8_t((100000 + 8192) >> 14), 0x00, 0x01}},
                                           TemperatureCase{2, 1u << 22, 0xe00002c2, {}}));

TEST_F(PanelDisplay, TconInterruptsAreCountedAndNeverAcknowledged) {
    uint32_t before = 9, after = 9;
    uint64_t published = 0;
    bool acknowledged = true;
    run([&] {
        auto* s = startOn<CorvaneLyxDPDisplay>(buildPanel());
        ASSERT_NE(s, nullptr);
        before = s->tconInterruptCount();
        // The record is emptied after the start, so a write to 201h found later can only belong to
        // the interrupt raised here.
        panel_.clear_writes();
        panel_.raise_tcon_interrupt(0x5a);
        QumbSleepMilliseconds(50);
        after = s->tconInterruptCount();
        // The count is read twice, from the service and from its published property, to show that
        // the two agree.
        published = renderedNumber(s, "TCONErrorCount");
        acknowledged = !panel_.writes_to(0x201).empty();
    });
    EXPECT_EQ(before, 0u);
    EXPECT_EQ(after, 1u);
    EXPECT_EQ(published, 1u);
    EXPECT_FALSE(acknowledged);
    // The panel's interrupt bit stays set because it is cleared by writing it back to 201h, which
    // the service must not do. The count still has to stay at one.
    EXPECT_EQ(panel_.dpcd(0x201) & 0x40, 0x40);
}

class RequiredKey : public PanelTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(RequiredKey, ItsAbsenceFailsTheStart) {
    bool started = true;
    // An empty value removes the key from the board instead of storing it empty, so the service
    // finds no such property at all.
    run([&] { started = startOn<CorvaneLyxDPDisplay>(buildPanel(Board().key(GetParam(), {}))) != nullptr; });
    EXPECT_FALSE(started);
}

INSTANTIATE_TEST_SUITE_P(PanelKeys, RequiredKey, ::testing::Values("lcd-panel-id", "dpcd-brightness-base-address"));

TEST_F(PanelDisplay, ABoardWithoutItsLinkTrainsTheZeroRecord) {
    uint32_t laneCount = 9, rate = 9, trainedRate = 0;
    bool trained = false;
    run([&] {
        Board b;
        // With this off, the timing carries no dp-link-data, while the video timing stays in
        // place.
        b.dpLink = false;
        auto* s = startOn<CorvaneLyxDPDisplay>(buildPanel(b));
        ASSERT_NE(s, nullptr);
        laneCount = s->configuredLinkData().laneCount;
        rate = s->configuredLinkData().linkRate;
        trained = panel_.link_trained();
        trainedRate = panel_.dpcd(0x100);
    });
    EXPECT_EQ(laneCount, 0u);
    EXPECT_EQ(rate, 0u);
    // The zero record is the link's maximum: the panel's 4 lanes at 5.4 Gbit/s.
    EXPECT_TRUE(trained);
    EXPECT_EQ(trainedRate, 0x14u);
}

TEST_F(PanelDisplay, TrainingFailuresAreRepeatedABoundedNumberOfTimes) {
    uint32_t once = 0, repeated = 0, status = 0;
    run([&] {
        auto* s = startOn<CountingDisplay>(buildPanel());
        ASSERT_NE(s, nullptr);
        // Set only after the start, so the first training succeeds and just the two runs below
        // meet the failure.
        panel_.training().cr_after_adjustments = -1;  // clock recovery never completes
        panel_.clear_writes();
        s->trainBase(&s->configuredLinkData(), kLyxDPTrainOptionForce);
        // Pattern 1 in the low four bits of 102h marks the start of clock recovery. A single run
        // may write it more than once, so its count is measured here and not assumed.
        for (uint8_t p : panel_.writes_to(0x102)) once += (p & 0x0f) == 1;
        panel_.clear_writes();
        status = s->trainLink(nullptr, kLyxDPTrainOptionForce);
        for (uint8_t p : panel_.writes_to(0x102)) repeated += (p & 0x0f) == 1;
    });
    EXPECT_NE(status, 0u);
    EXPECT_GT(once, 0u);
    // With n starts in one base run, the display's trainer must show n x kTrainAttempts: fewer
    // would mean it gave up early, more that the repetition is not bounded.
    EXPECT_EQ(repeated, once * CorvaneLyxDPDisplay::kTrainAttempts);
}

TEST_F(PanelDisplay, AnUnpoweredTransmitterEndsTheRepetitionAtOnce) {
    uint32_t status = 0, starts = 0;
    run([&] {
        auto* s = startOn<CorvaneLyxDPDisplay>(buildPanel());
        ASSERT_NE(s, nullptr);
        // Only the controller's flag changes; the panel stays attached and able to train, so the
        // lack of power is the sole cause of the refusal.
        controller->setPoweredFlag(false);
        panel_.clear_writes();
        status = s->trainLink(nullptr, kLyxDPTrainOptionForce);
        for (uint8_t p : panel_.writes_to(0x102)) starts += (p & 0x0f) == 1;
        // The flag is restored before the body ends, so that what follows finds the controller
        // marked as powered again.
        controller->setPoweredFlag(true);
    });
    EXPECT_EQ(status, 0xe00002e3u);
    // No start of pattern 1 may appear: the status has to be returned before any training reaches
    // the panel, not after several useless attempts.
    EXPECT_EQ(starts, 0u);
}

}  // namespace
