// The programmable converter: matching, the set-up its firmware needs,
// HDMI info frames confirmed by its interrupt, scrambling and its own
// colour conversion.
#include "display/av/event/lyx_av_async_event_source.h"
#include "display/dp/service/lyx_dp_converter.h"
#include "display/dp/tests/dp_fixture.h"
#include "display/runtime/serialize/qumb_serialize.h"

namespace {

using dp_test::Port;
using dp_test::writes;
using qumb_test::QumbTest;

// Runs a converter service against a simulated sink: registers are preset, service calls are made,
// and the registers or the history of writes to them are compared afterwards. Programmable presets
// the sink in its constructor and starts the stack in build(), so a test can still alter a
// register between the two. Confirmer plays the converter's firmware from a workloop of its own,
// because a service call that sends an info frame blocks the test's thread until it is confirmed
// or fails. The write history grows until clear_writes(), so tests clear it just before the step
// they measure.
class DPProgrammableConverterTest : public QumbTest {};

// Re-exposes two base members to the tests and adds no behaviour, so what runs is the base class's
// own code.
class Probe29 : public CorvaneLyxMCDP29XX {
public:
    using CorvaneLyxMCDP29XX::getHDMILinkStatusMonitoringEnabled;
    using CorvaneLyxMCDP29XX::setHDMILinkStatusMonitoringEnabled;
};

// A DPCD 1.4 branch with an HDMI port that calls itself "pHDMIf".
struct Programmable {
    Port p;
    // Null until build() has got through the controller, the device and the service.
    Probe29* service = nullptr;
    explicit Programmable(const char* id = "pHDMIf") {
        sim::GlazonDPSink& s = p.controller->sink;
        s.set_dpcd(0x000, 0x14);
        s.set_dpcd(0x005, 0x11);
        s.set_dpcd(0x007, 0x01);
        // Port 0's four capability bytes: type 3 is HDMI, and 120 steps of 2.5 MHz make a TMDS
        // limit of 300 MHz.
        s.set_dpcd(0x080, {0x03, 120, 0x02, 0x00});
        // The terminator is not written. Six characters fill 0x503 to 0x508; an eighth would land
        // on 0x50a, where the firmware version goes next.
        for (uint32_t i = 0; id[i]; ++i) s.set_dpcd(0x503 + i, uint8_t(id[i]));
        s.set_dpcd(0x50a, {1, 125});  // firmware 1.125
        // Both low bits are set so that a test can see the service's start clear bit 0 and leave
        // bit 1 alone.
        s.set_dpcd(0x530, 0x03);
    }
    // The order matters: the device needs a running controller and the service a started device.
    // The first failure returns false and skips the rest.
    bool build() {
        if (!p.startController() || !p.startDevice()) return false;
        service = p.startServiceOf<Probe29>();
        return service != nullptr;
    }
};

// The converter confirming a write a little later, as its firmware does;
// when `everyUs` is set, again and again at that period.
struct Confirmer {
    QumbService* peer = qumb_create<QumbService>("peer");
    LyxAVAsyncEventSource* source = nullptr;
    // The action holds the sink by reference, so the sink must outlive the last firing; the period
    // is copied.
    explicit Confirmer(sim::GlazonDPSink& sink, uint64_t everyUs = 0) {
        peer->setWorkloop(QumbWorkloop::create(nullptr, "peer", 8192));
        source = LyxAVAsyncEventSource::withAction(
            [&sink, everyUs](LyxAVAsyncEventSource* self) {
                // Both status registers are filled before the pulse, so whoever handles the pulse
                // finds the reason for it already there.
                sink.set_dpcd(0x50f, 0x04);
                sink.set_dpcd(0x2003, 0x40);  // sink-specific interrupt
                sink.pulse_hpd(false);
                // With a period the action re-arms itself until the source is cancelled; with 0 it
                // confirms once for each signal a test gives.
                if (everyUs) self->signal(everyUs);
            },
            peer, "confirm");
        peer->getWorkloop()->addEventSource(source);
    }
};

// The colour record takes depth first, unlike this function's parameters. Encodings in these tests
// are 0 for RGB, 1 for 4:2:0, 2 for 4:2:2 and 3 for 4:4:4.
LyxAVLinkRecord video(uint32_t encoding, uint32_t colorimetry, uint32_t depth) {
    LyxAVLinkRecord l{};
    l.LinkType = kLyxAVLinkTypeVideo;
    l.data.video.color = LyxAVVideoColorData{depth, encoding, 0, colorimetry, 0, 0, {0, 0}};
    l.data.video.timing.horizontal = {2200, 1920, 44, 148, 88, 0, 1, 0};
    l.data.video.timing.vertical = {1125, 1080, 5, 36, 4, 60u << 16, 1, 0};
    // Has to agree with the totals above: 2200 x 1125 x 60 = 148500000. The refresh rate is 16.16
    // fixed point, hence the shift.
    l.data.video.timing.pixelClock = 148500000;
    return l;
}

// What the sink holds from `address` on.
std::vector<uint8_t> held(const sim::GlazonDPSink& sink, uint32_t address, uint32_t length) {
    std::vector<uint8_t> out;
    for (uint32_t i = 0; i < length; ++i) out.push_back(sink.dpcd(address + i));
    return out;
}

LyxAVInfoFrameRecord frame(uint32_t type, uint8_t length) {
    LyxAVInfoFrameRecord f{};
    f.type = type;
    f.version = 2;
    f.length = length;
    // The whole payload is filled whatever `length` says, so the tests can tell exactly how many
    // bytes were carried over.
    for (uint32_t i = 0; i < sizeof f.payload; ++i) f.payload[i] = uint8_t(0x10 + i);
    return f;
}

TEST_F(DPProgrammableConverterTest, MatchingAndTheSetUpItsFirmwareNeeds) {
    run(
        [] {
            // One character off the expected identification is enough for the probe to score 0,
            // which leaves the port to the plain service.
            Programmable other("pHDMIx");
            ASSERT_TRUE(other.p.startController());
            ASSERT_TRUE(other.p.startDevice());
            EXPECT_EQ(CorvaneLyxMCDP29XXProbe(other.p.device, nullptr), 0u);
            LyxDPService* plain = other.p.startServiceOf<LyxDPService>();
            ASSERT_NE(plain, nullptr);
            EXPECT_FALSE(plain->supportsBT2020YCbCrColorElements());  // carries none of its own

            Programmable k;
            ASSERT_TRUE(k.p.startController());
            ASSERT_TRUE(k.p.startDevice());
            EXPECT_EQ(CorvaneLyxMCDP29XXProbe(k.p.device, nullptr), 30000u);
            // Drops the writes of the controller's and device's start, so that the first entry
            // left is the service's own first write.
            k.p.controller->sink.clear_writes();
            k.service = k.p.startServiceOf<Probe29>();
            ASSERT_NE(k.service, nullptr);
            sim::GlazonDPSink& s = k.p.controller->sink;
            ASSERT_FALSE(s.writes().empty());
            EXPECT_EQ(s.writes().front().address, 0x300u);  // the source named first
            // The history shows two steps, the second keeping the first one's bit: 0x01, then 0x01
            // | 0x02 = 0x03.
            EXPECT_EQ(writes(s, 0x52e), (std::vector<uint8_t>{0x01, 0x03}));
            EXPECT_EQ(writes(s, 0x53f), (std::vector<uint8_t>{1}));
            EXPECT_EQ(s.dpcd(0x530), 0x02);
            // Nine signed 16-bit values, low byte first: 0x0b71 is 2929, and the fourth, 0xf9d6,
            // is 63958 - 65536 = -1578.
            std::vector<uint8_t> matrix = held(s, 0x588, 18);
            ASSERT_EQ(matrix.size(), 18u);
            EXPECT_EQ(matrix[0], 0x71);  // 2929
            EXPECT_EQ(matrix[1], 0x0b);
            EXPECT_EQ(matrix[6], 0xd6);  // -1578
            EXPECT_EQ(matrix[7], 0xf9);
            // The masks restrict these checks to the bits named, so other bits of the registers
            // may change without failing the test.
            EXPECT_EQ(s.dpcd(0x57e) & 0x82, 0x82);
            EXPECT_EQ(s.dpcd(0x57f) & 0x80, 0x80);
            EXPECT_EQ(s.dpcd(0x580) & 0x80, 0x80);
            EXPECT_EQ(held(s, 0x5ac, 10), (std::vector<uint8_t>{0, 0, 0, 8, 0, 8, 0, 0, 0, 0}));
            EXPECT_TRUE(k.service->newFirmware());
            EXPECT_TRUE(k.service->pixelAttributeFirmware());
            // It converts into the BT.2020 YCbCr modes it offers.
            EXPECT_TRUE(static_cast<LyxAVService*>(k.service)->supportsBT2020YCbCrColorElements());
            // Its controls live in 0x52E: forced scrambling bit 2, scrambling off bit 7.
            EXPECT_EQ(k.service->setHDMIForceScrambling(true), 0u);
            // The new bit joins those of the set-up: 0x03 | 0x04 = 0x07. A plain overwrite would
            // lose the first two.
            EXPECT_EQ(s.dpcd(0x52e), 0x07);
            EXPECT_TRUE(k.service->sinkScramblingState());
            // Character-error detection: 0x566 bit 1 set while it is off.
            s.set_dpcd(0x566, 0x03);
            // Starts as true so that the false below can come only from the getter.
            bool detecting = true;
            EXPECT_EQ(k.service->getHDMILinkStatusMonitoringEnabled(&detecting), 0u);
            EXPECT_FALSE(detecting);
            EXPECT_EQ(k.service->setHDMILinkStatusMonitoringEnabled(true), 0u);
            // Enabling clears bit 1 and keeps bit 0: 0x03 becomes 0x01.
            EXPECT_EQ(s.dpcd(0x566), 0x01);
        },
        5000000);
}

TEST_F(DPProgrammableConverterTest, InfoFramesWaitForTheConvertersConfirmation) {
    run(
        [] {
            Programmable k;
            ASSERT_TRUE(k.build());
            sim::GlazonDPSink& s = k.p.controller->sink;
            s.clear_writes();
            // Refused before the frame's block is touched, as the empty history of 0x5c0 shows.
            EXPECT_EQ(k.service->setInfoFrame(frame(0x88, 5), 2), 0xe00002c7u);
            EXPECT_TRUE(writes(s, 0x5c0).empty());
            LyxAVInfoFrameRecord asked = frame(0x82, 0);
            EXPECT_EQ(k.service->setDownstreamInfoFrameEnabled(asked, true) == 0, false);  // nobody confirms
            Confirmer confirm(s);
            // Armed before the call, since the call blocks: the confirmation arrives from the
            // other workloop 20 ms later.
            confirm.source->signal(20000);
            // The unconfirmed attempt left writes behind; without this they would mix with those
            // checked below.
            s.clear_writes();
            EXPECT_EQ(k.service->setInfoFrame(frame(0x82, 30), 2), 0u);
            // Type, version and length come first and the payload starts at offset 4, so
            // payload[26] lands at offset 30. The length byte still says 30 although the copy
            // stops at 27 bytes.
            std::vector<uint8_t> block = held(s, 0x5c0, 32);
            ASSERT_EQ(block.size(), 32u);
            EXPECT_EQ(block[0], 0x82);
            EXPECT_EQ(block[2], 30);
            EXPECT_EQ(block[30], 0x10 + 26);  // 27 payload bytes, no more
            EXPECT_EQ(block[31], 1);
            EXPECT_EQ(writes(s, 0x50f), (std::vector<uint8_t>{0x04}));  // the confirmation cleared
            // The HDMI side's frames as the host reads them.
            QumbObject* value = k.service->copyProperty("InfoFrames");
            ASSERT_NE(value, nullptr);
            // The property makes a round trip through its binary form. The serializer owns the
            // bytes, so it is released after they have been parsed.
            QumbSerialize* wire = QumbSerialize::binarySerializer(0, 0);
            ASSERT_TRUE(wire->serialize(value));
            value->release();
            auto* frames =
                qumb_cast<QumbDictionary>(QumbSerialize::unserializeBinary(wire->getBytes(), wire->getLength()));
            wire->release();
            ASSERT_NE(frames, nullptr);
            auto* downstream = qumb_cast<QumbDictionary>(frames->getObject("Downstream"));
            ASSERT_NE(downstream, nullptr);
            EXPECT_EQ(downstream->getCount(), 1u);  // the AVI frame only
            // `downstream` is borrowed from `frames`, so its count is taken before this release.
            frames->release();
            EXPECT_EQ(k.service->setInfoFrame(frame(0x83, 4), 7), 0xe00002c7u);
        },
        5000000);
}

TEST_F(DPProgrammableConverterTest, TheOutputIsHeldAroundTheLinksChanges) {
    run(
        [] {
            Programmable k;
            ASSERT_TRUE(k.build());
            sim::GlazonDPSink& s = k.p.controller->sink;
            // Repeats every 5 ms because one link change may wait for several confirmations, at
            // moments the test cannot time itself.
            Confirmer confirm(s, 5000);
            confirm.source->signal(5000);
            LyxAVLinkRecord v = video(0, 9, 10);  // RGB BT.2020, 10 bits: the pixel attributes overridden
            s.clear_writes();
            ASSERT_EQ(k.service->startLink(&v, 0, 0), 0u);
            ASSERT_EQ(k.service->didStartLink(&v, 0, 0), 0u);
            EXPECT_EQ(writes(s, 0x540), (std::vector<uint8_t>{1, 0}));
            // 1000 / 60 = 16.7 ms, rounded up to 17, so that a wait counted in frames is not cut
            // short.
            EXPECT_EQ(k.service->framePeriodMs(), 17u);
            EXPECT_EQ(held(s, 0x56f, 3), (std::vector<uint8_t>{0x06, 0x02, 0x01}));
            EXPECT_EQ(held(s, 0x5c0, 2), (std::vector<uint8_t>{0x82, 0x02}));  // the HDMI side's AVI frame
            uint64_t before = QumbSystemTimeMicroseconds();
            ASSERT_EQ(k.service->willStopLink(&v, 0, 0), 0u);
            // 3 x 17 ms = 51 ms, taken from the period above.
            EXPECT_GE(QumbSystemTimeMicroseconds() - before, 51000u);  // three frames held
            ASSERT_EQ(k.service->stopLink(&v, 0, 0), 0u);
            // The stream still runs at the stop, so the stop holds the output once more first.
            EXPECT_EQ(writes(s, 0x540), (std::vector<uint8_t>{1, 0, 1, 1}));
            EXPECT_EQ(held(s, 0x56f, 3), (std::vector<uint8_t>{0, 0, 0}));
            EXPECT_EQ(held(s, 0x5c0, 2), (std::vector<uint8_t>{0x82, 0x00}));  // stopped
            EXPECT_EQ(k.service->framePeriodMs(), 0u);
            // Stops the self-repeating confirmation, which would otherwise go on pulsing the sink
            // during the rest of the test.
            confirm.source->cancel();

            // The HDMI side takes only limited-range YCbCr, and old firmware no high-rate audio.
            LyxAVLinkRequest request{};
            request.linkType = kLyxAVLinkTypeVideo;
            LyxAVLinkRecord rgb = video(0, 1, 8);
            memcpy(request.data, &rgb.data, sizeof request.data);
            EXPECT_EQ(k.service->validateLink(&request, 2, true), 0xe00002c7u);
            Programmable old;
            // Replaces the constructor's 1.125 before build(). The tests place the limit for new
            // firmware above 1.100 and no higher than 1.125.
            old.p.controller->sink.set_dpcd(0x50a, {1, 100});
            ASSERT_TRUE(old.build());
            EXPECT_FALSE(old.service->newFirmware());
            LyxAVLinkRequest audio{};
            audio.linkType = kLyxAVLinkTypeAudio;
            LyxAVAudioLinkData ac3{};
            ac3.Format = 2;
            ac3.ChannelCount = 8;
            ac3.SampleSize = 24;
            ac3.LinkSampleRate = 48000;
            memcpy(audio.data, &ac3, sizeof ac3);
            EXPECT_EQ(old.service->validateLink(&audio, 0, true), 0xe00002c7u);
        },
        5000000);
}

TEST_F(DPProgrammableConverterTest, AnUnpluggedConverterEndsThePendingWrite) {
    run(
        [] {
            Programmable k;
            ASSERT_TRUE(k.build());
            QumbService* peer = qumb_create<QumbService>("peer");
            peer->setWorkloop(QumbWorkloop::create(nullptr, "peer", 8192));
            LyxDPDevice* device = k.p.device;
            // Runs on the peer's workloop because the test's own thread is stuck in setInfoFrame
            // when the device goes away.
            LyxAVAsyncEventSource* unplug = LyxAVAsyncEventSource::withAction(
                [device](LyxAVAsyncEventSource*) { device->terminate(); }, peer, "unplug");
            peer->getWorkloop()->addEventSource(unplug);
            unplug->signal(100000);
            uint64_t before = QumbSystemTimeMicroseconds();
            // No Confirmer exists here, so the call can end only by the termination at 100 ms or
            // by its own time-out; the status and the elapsed time tell them apart.
            EXPECT_EQ(k.service->setInfoFrame(frame(0x82, 13), 2), 0xe00002c0u);
            EXPECT_LT(QumbSystemTimeMicroseconds() - before, 800000u);  // not the confirmation's time-out
        },
        5000000);
}

TEST_F(DPProgrammableConverterTest, BusyDDCReadsAreTriedTenTimes) {
    run(
        [] {
            Programmable k;
            ASSERT_TRUE(k.build());
            k.p.controller->sink.set_scdc({0x00, 0x01});
            // Nine busy replies leave the tenth try to succeed, with nine warnings; ten use up all
            // the tries, and the read fails with the last error.
            const struct { uint32_t busy, status, warnings; } cases[] = {{0, 0, 0}, {9, 0, 9}, {10, 0xe0114000, 10}};
            for (const auto& c : cases) {
                qumb_test::g_lines.clear();
                k.p.controller->busyI2C = c.busy;
                // Fresh for each case, so a failed read is seen to leave the buffer at 0.
                uint8_t version = 0;
                EXPECT_EQ(k.service->ddcRead(0x54, 0x01, &version, 1), c.status) << c.busy;
                EXPECT_EQ(qumb_test::lines_with("Unable to read DDC ret=0xe0114000").size(), c.warnings) << c.busy;
                EXPECT_EQ(version, c.status == 0 ? 0x01 : 0x00);
                k.p.controller->busyI2C = 0;
            }
        },
        5000000);
}

TEST_F(DPProgrammableConverterTest, ItsOwnColourConversionByEncodingPair) {
    run(
        [] {
            Programmable k;
            ASSERT_TRUE(k.build());
            sim::GlazonDPSink& s = k.p.controller->sink;
            // Takes encoding before depth, the reverse of the record, and gives both sides the
            // same range unless told otherwise.
            auto colour = [](uint32_t encoding, uint32_t depth, uint32_t range = 1) {
                return LyxAVVideoColorData{depth, encoding, range, 1, 0, 0, {0, 0}};
            };
            // Bit 7 is set for each accepted pair and another bit names the conversion: RGB to
            // 4:2:2 gives 0x80 | 0x10 | 0x01 = 0x91, 4:4:4 to 4:2:0 gives 0x80 | 0x04 | 0x01 =
            // 0x85.
            const struct {
                LyxAVVideoColorData up, down;
                uint32_t status;
                uint8_t control;  // 0x57E after, bit 0 kept
                bool offsets;
            } cases[] = {
                {colour(0, 8), colour(2, 8), 0, 0x91, true},        {colour(3, 8), colour(1, 8), 0, 0x85, false},
                {colour(0, 8), colour(0, 8), 0, 0x83, false},       {colour(1, 8), colour(3, 8), 0xe00002c7, 0, false},
                {colour(3, 8), colour(0, 8), 0xe00002c7, 0, false}, {colour(5, 8), colour(1, 8), 0xe00002c9, 0, false},
            };
            for (const auto& c : cases) {
                // Resets the register for each row, so no bits of the previous conversion remain
                // and bit 0 can be seen to survive.
                s.set_dpcd(0x57e, 0x01);
                s.clear_writes();
                EXPECT_EQ(k.service->setDownstreamVideoPixelProcessing(c.up, c.down, true), c.status);
                if (c.status) {
                    EXPECT_TRUE(writes(s, 0x57e).empty());
                    continue;
                }
                EXPECT_EQ(s.dpcd(0x57e), c.control);
                EXPECT_EQ(!writes(s, 0x582).empty(), c.offsets);
                if (c.offsets) {
                    // Three 16-bit values, low byte first: 64, 512 and 512.
                    EXPECT_EQ(held(s, 0x59a, 6), (std::vector<uint8_t>{64, 0, 0, 2, 0, 2}));
                }
            }
            // A deeper HDMI output converts the depth too.
            EXPECT_EQ(k.service->setDownstreamVideoPixelProcessing(colour(3, 8), colour(1, 10), true), 0u);
            EXPECT_EQ(s.dpcd(0x57c), 0x84);
            EXPECT_TRUE(k.service->validateColorFormatConversion(colour(3, 8), colour(1, 10)));
            // The depth step alone is accepted one line earlier; here the 4:2:2 target is refused,
            // and below it a change of range.
            EXPECT_FALSE(k.service->validateColorFormatConversion(colour(3, 8), colour(2, 10)));
            EXPECT_FALSE(k.service->validateColorFormatConversion(colour(3, 8), colour(1, 8, 0)));
        },
        5000000);
}

}  // namespace
