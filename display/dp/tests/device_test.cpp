// Discovery: the capability cache a sink's DPCD gives, the transmitter's
// defaults, and the limits both apply.
#include <string.h>

#include "display/dp/tests/dp_fixture.h"
#include "display/runtime/serialize/qumb_serialize.h"

namespace {

using dp_test::Port;
using dp_test::SinkController;
using qumb_test::QumbTest;

class DPDeviceTest : public QumbTest {};

TEST_F(DPDeviceTest, ADPCD10SinkHasTheOldDefaults) {
    run(
        [] {
            Port p;
            // Byte 2 gives two lanes without bit 7, the enhanced framing flag. Byte 3, 0x41, sets
            // downspread (bit 0) and the fast training flag (bit 6). Byte 14 asks for read
            // interval 2, to show that a 1.0 sink's request is not followed.
            p.controller->sink.set_dpcd(0x000, {0x10, 0x0a, 0x02, 0x41, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00,
                                                0x00, 0x00, 0x02, 0x00});
            ASSERT_TRUE(p.startController());
            ASSERT_TRUE(p.startDevice());
            LyxDPDevice* d = p.device;
            EXPECT_EQ(d->getDPCDRevision(), 0x10u);
            EXPECT_FALSE(d->supportsEnhancedMode(kLyxDPScopeSink));
            EXPECT_TRUE(d->supportsDownspread(kLyxDPScopeSink));  // MAX_DOWNSPREAD bit 0
            EXPECT_EQ(d->getMaxLinkTrainingPattern(kLyxDPScopeSink), 2u);
            // Code 2 would mean 8000 by the 4000-per-step rule of later revisions; at revision 1.0
            // the fixed 100 and 400 stay.
            EXPECT_EQ(d->getCRReadInterval(), 100u);
            EXPECT_EQ(d->getEQReadInterval(), 400u);
            EXPECT_FALSE(d->supportsFastLinkTraining());  // bit 6 counts from 1.1 on
            EXPECT_FALSE(d->supportsHorizontalBlankingExpansion());
            EXPECT_EQ(d->getMaxLaneCount(kLyxDPScopeSink), 2u);
            // The link scope takes the weaker end: the fixture's transmitter goes up to HBR3, the
            // sink stops at 0x0a.
            EXPECT_EQ(d->getMaxLinkRate(kLyxDPScopeLink), 0x0au);
        },
        200000);
}

// Codes 1 to 4 stand for that many times 4000 microseconds, for clock recovery and equalization
// alike: code 3 gives 12000. Code 0 and the out-of-range code 5 fall back to 100 and 400.
TEST_F(DPDeviceTest, ReadIntervalsFollowTheTrainingAuxReadInterval) {
    const struct {
        uint8_t code;
        uint32_t cr, eq;
    } cases[] = {{0, 100, 400}, {1, 4000, 4000}, {3, 12000, 12000}, {4, 16000, 16000}, {5, 100, 400}};
    run(
        [&] {
            for (const auto& c : cases) {
                // Each code needs a port of its own, because the device caches the sink's
                // capabilities when it starts.
                Port p;
                p.controller->sink.set_dpcd(0x00e, c.code);
                ASSERT_TRUE(p.startController());
                ASSERT_TRUE(p.startDevice());
                // The code is cast for the failure message, since a uint8_t would print as a
                // character.
                EXPECT_EQ(p.device->getCRReadInterval(), c.cr) << int(c.code);
                EXPECT_EQ(p.device->getEQReadInterval(), c.eq) << int(c.code);
            }
        },
        500000);
}

TEST_F(DPDeviceTest, AnExternalSinkIsLimitedToFourLanes) {
    run(
        [] {
            Port p;
            // The low five bits of 0xc8 say eight lanes; bits 6 and 7 are flags.
            p.controller->sink.set_dpcd(0x002, 0xc8);
            // The transmitter offers eight lanes as well, so the four expected below can come from
            // neither end's own limit.
            p.controller->maxLanes = 8;
            ASSERT_TRUE(p.startController());
            ASSERT_TRUE(p.startDevice());
            EXPECT_EQ(p.device->getMaxLaneCount(kLyxDPScopeSink), 4u);
            EXPECT_EQ(p.device->getMaxLaneCount(kLyxDPScopeLink), 4u);
            EXPECT_FALSE(p.device->supportsLaneCount(3));  // no extended lane-count control
            EXPECT_TRUE(p.device->supportsLaneCount(4));
            // 0x0c lies below the sink's maximum and is still refused: a rate has to be one of the
            // standard steps, not merely small enough.
            EXPECT_FALSE(p.device->supportsLinkRate(0x0c));
            EXPECT_TRUE(p.device->supportsLinkRate(0x14));
            EXPECT_FALSE(p.device->supportsLinkRate(0x1e));  // above the sink's maximum
        },
        200000);
}

TEST_F(DPDeviceTest, InvalidReceiverCapabilitiesStopTheDevice) {
    run(
        [] {
            // The loop value is itself the DPCD address to be zeroed.
            for (uint8_t field : {0, 2}) {
                Port p;
                p.controller->sink.set_dpcd(field, 0x00);  // DPCD_REV 0 or MAX_LANE_COUNT 0
                // The controller doesn't depend on the sink's capabilities, so it has to start
                // here; just the device is refused.
                ASSERT_TRUE(p.startController());
                EXPECT_FALSE(p.startDevice());
            }
        },
        300000);
}

TEST_F(DPDeviceTest, TheExtendedFieldIsCachedAfterTheLegacyOneIsChecked) {
    run(
        [] {
            Port p;
            sim::GlazonDPSink& s = p.controller->sink;
            s.set_dpcd(0x00e, 0x80);  // extended field present, legacy interval 0
            // The block at 0x2200 is laid out like the one at 0x000, so its byte 14 is the read
            // interval again. Every value that differs from the legacy block shows which of the
            // two was cached.
            s.set_dpcd(0x2200, {0x14, 0x1e, 0xc4, 0x81, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                0x82, 0x00});
            ASSERT_TRUE(p.startController());
            ASSERT_TRUE(p.startDevice());
            EXPECT_EQ(p.device->getDPCDRevision(), 0x14u);
            EXPECT_EQ(p.device->getMaxLinkRate(kLyxDPScopeSink), 0x1eu);
            EXPECT_EQ(p.device->getMaxLinkTrainingPattern(kLyxDPScopeSink), 7u);  // TPS4 from 1.4 on
            // 0x82 without its bit 7 is code 2, and 2 x 4000 makes 8000. The legacy interval of 0
            // would have given 100.
            EXPECT_EQ(p.device->getCRReadInterval(), 8000u);
            EXPECT_EQ(p.device->getDisplayPortVersion(0x84), 0x12u);
            EXPECT_EQ(p.device->getDisplayPortVersion(0), 0x13u);
        },
        200000);
}

TEST_F(DPDeviceTest, DSCCapabilitiesAreDecodedAndBounded) {
    // The slice width counts in steps of 320 pixels and is held within bounds. Code 5 would be
    // 1600 and is raised to 2560; code 220 would be 70400, more than 16 bits hold, and becomes
    // 65280, or 204 x 320; code 10 is simply 3200. Depth codes 0 to 7 mean 9 to 16 bits, code 8
    // means 8 bits, and the codes 9 and 15 give 0.
    const struct {
        uint8_t width, depth;
        uint16_t pixels;
        uint8_t bits;
    } cases[] = {{5, 0, 2560, 9}, {220, 8, 65280, 8}, {10, 7, 3200, 16}, {10, 9, 3200, 0}, {10, 15, 3200, 0}};
    run(
        [&] {
            for (const auto& c : cases) {
                Port p;
                // DSC 1.2, 4 KiB blocks x 4, 1/2/4 slices, RGB and 4:4:4 at 8 and 10 bits, 340 / 400 Mpx/s.
                p.controller->sink.set_dpcd(0x060, {0x01, 0x21, 0x01, 0x03, 0x0b, c.depth, 0x01, 0x00, 0x00, 0x03, 0x06,
                                                    0x21, c.width, 0x01, 0x00, 0x03});
                ASSERT_TRUE(p.startController());
                ASSERT_TRUE(p.startDevice());
                const LyxDPDSCCapabilities& d = p.device->dscCapabilities();
                // The register keeps the major version in its low nibble, so 0x21 is turned round
                // to read 0x12.
                EXPECT_EQ(d.version, 0x12);
                EXPECT_EQ(d.maxSliceWidth, c.pixels);
                EXPECT_EQ(d.lineBufferDepth, c.bits) << int(c.depth);
                EXPECT_EQ(d.features, (1u << 1) | (1u << 2) | (1u << 3) | (1u << 9) | (1u << 10));
                // The mask closes the gaps of the registers. In 0x0b at 0x064, bits 0, 1 and 3
                // stand for 1, 2 and 4 slices and become mask bits 0, 1 and 2; bit 0 of 0x06d
                // stands for 16 slices and becomes bit 7. Together that is 0x87.
                EXPECT_EQ(d.sliceCountMask, 0x87u);  // 1, 2, 4 and 16 slices
                // The register holds the number of blocks less one, so 3 means four blocks of 4
                // KiB, or 131072 bits.
                EXPECT_EQ(d.rcBufferBits, 4u * 4 * 1024 * 8);
                // Both throughputs share the byte 0x21: the low nibble 1 is 340 Mpx/s, the high
                // nibble 2 is 400.
                EXPECT_EQ(d.peakThroughput0, 340000000u);
                EXPECT_EQ(d.peakThroughput1, 400000000u);
                // Counted in sixteenths of a bit: code 3 is half a bit per pixel, hence 8.
                EXPECT_EQ(d.bppIncrement, 8);
            }
        },
        500000);
}

TEST_F(DPDeviceTest, DownstreamPortsAreDecodedFromTheFirstRecord) {
    run(
        [] {
            Port p;
            sim::GlazonDPSink& s = p.controller->sink;
            s.set_dpcd(0x005, 0x11);                      // present, detailed
            s.set_dpcd(0x007, 0x00);                      // count 0 counts as one
            // The clock byte counts in 2.5 MHz: 0x78 is 120, and 120 x 2.5 gives 300 MHz. The last
            // byte is deliberately not zero, so that the flags check below proves it was dropped
            // rather than empty.
            s.set_dpcd(0x080, {0x05, 0x78, 0x02, 0x1e});  // DP++ at 300 MHz
            ASSERT_TRUE(p.startController());
            ASSERT_TRUE(p.startDevice());
            EXPECT_EQ(p.device->getDownstreamPortCount(), 1u);
            // The DP++ code 5 is reported as HDMI, type 3, so callers need no case of their own
            // for it.
            EXPECT_EQ(p.device->getDownstreamPortType(0), 3u);  // HDMI
            EXPECT_EQ(p.device->getDFPMaxClockRate(), 300000000u);
            EXPECT_EQ(p.device->getDownstreamPort(0).flags[0], 0);  // DP++ carries no conversion flags
            EXPECT_EQ(p.device->getDownstreamPortType(1), 0u);      // beyond the count
            EXPECT_EQ(p.device->isBranchDevice(), 1u);
        },
        200000);
}

// The default training record offers enhanced framing only where the sink
// has it too, at the transmitter's widest link, with every drive level 0.
TEST_F(DPDeviceTest, TheDefaultTrainingDataTakesEnhancedFramingFromBothEnds) {
    run(
        [] {
            for (bool sinkEnhanced : {false, true}) {
                Port p;
                // The transmitter has enhanced framing by default in the fixture, so bit 7 of the
                // lane-count byte alone decides the outcome.
                p.controller->sink.set_dpcd(0x000, {0x12, 0x14, uint8_t(0x04 | (sinkEnhanced ? 0x80 : 0)), 0x01, 0x00,
                                                    0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00});
                ASSERT_TRUE(p.startController());
                ASSERT_TRUE(p.startDevice());
                LyxDPLinkTrainingData record;
                // The filler shows which fields the call writes: one that still reads 0x5a
                // afterwards was not touched.
                memset(&record, 0x5a, sizeof record);
                EXPECT_EQ(p.device->getDefaultTrainingData(0, &record), 0u);
                EXPECT_EQ(record.enhancedMode, sinkEnhanced ? 1 : 0) << sinkEnhanced;
                EXPECT_EQ(record.laneCount, p.controller->getMaxLaneCount());
                EXPECT_EQ(record.linkRate, p.controller->getMaxLinkRate());
                EXPECT_EQ(record.downspread, 0x5a);  // left as the caller set it
                // The last of the eight entries, beyond the four lanes in use, must be cleared as
                // well and not keep the filler.
                EXPECT_EQ(record.driveSettings[7].preEmphasis, 0);
            }
        },
        200000);
}

TEST_F(DPDeviceTest, ControllerDefaults) {
    run(
        [] {
            Port p;
            // No device is started: these are the controller's own answers, without a sink's
            // limits.
            ASSERT_TRUE(p.startController());
            SinkController* c = p.controller;
            EXPECT_FALSE(c->supportsLaneCount(3));
            EXPECT_TRUE(c->supportsLaneCount(4));
            EXPECT_FALSE(c->supportsLaneCount(5));
            EXPECT_FALSE(c->supportsLinkRate(0x0c));
            EXPECT_TRUE(c->supportsLinkRate(0x06));
            // Swing and pre-emphasis may add up to 3 at most. With 2 and 2 the pre-emphasis is
            // kept and the swing gives way, so 1 and 2 reach the lanes.
            LyxDPDriveSetting level{2, 2};
            // 0xffffffff addresses all the lanes at once; other values are a single lane's index.
            EXPECT_EQ(c->setLaneDriveSettings(0xffffffffu, level), 0u);
            for (uint32_t i = 0; i < 4; ++i) {
                EXPECT_EQ(c->drive[i].voltageSwing, 1) << i;  // made legal: 1 + 2
                EXPECT_EQ(c->drive[i].preEmphasis, 2) << i;
            }
            // Two kinds of refusal: lane 5 fits the eight drive entries but lies above the
            // four-lane maximum, while 9 is beyond the entries altogether. Each has its own
            // status.
            EXPECT_EQ(c->setLaneDriveSettings(5, level), 0xe00002c7u);
            EXPECT_EQ(c->setLaneDriveSettings(9, level), 0xe00002c2u);
            // 3 and 0 is a legal pair and goes through unchanged. Lane 0 keeps its 1, which shows
            // that a single index leaves the others alone.
            EXPECT_EQ(c->setLaneDriveSettings(1, {3, 0}), 0u);
            EXPECT_EQ(c->drive[1].voltageSwing, 3);
            EXPECT_EQ(c->drive[0].voltageSwing, 1);
        },
        200000);
}

}  // namespace

namespace {

// A controller whose endpoint client cannot be made: the AV start fails,
// so the DisplayPort start logs it, runs the controller's stop and fails.
class ClientlessController : public SinkController {
public:
    int stops = 0;
    bool createEndpointClient() override { return false; }
    void stop(QumbService* provider) override {
        ++stops;
        SinkController::stop(provider);
    }
};

TEST_F(DPDeviceTest, AFailedStartStopsTheController) {
    int stops = 0;
    bool started = true;
    run(
        [&] {
            Port p;
            // Replaces the fixture's controller before anything is attached; a swap after
            // startController would leave the first one on the provider.
            auto* c = new ClientlessController();
            p.controller->release();
            p.controller = c;
            started = p.startController();
            // Copied out while the port is still in scope, since the checks run after the lambda
            // has ended.
            stops = c->stops;
        },
        200000);
    EXPECT_FALSE(started);
    EXPECT_GE(stops, 1);
    EXPECT_EQ(qumb_test::lines_with("super::start() failed").size(), 1u);
}

// A transmitter that reports its video link running while its link is enabled.
class RunningController : public SinkController {
public:
    bool isLinkActive(QumbService*, uint32_t type) override { return type == 1 && linkEnabled; }
};

// A property as the host reads it: serialized at the moment, then decoded.
QumbObject* hostRead(QumbService* service, const char* key) {
    QumbObject* property = service->copyProperty(key);
    if (!property) return nullptr;
    QumbSerialize* wire = QumbSerialize::binarySerializer(0, 0);
    QumbObject* read =
        property->serialize(wire) ? QumbSerialize::unserializeBinary(wire->getBytes(), wire->getLength()) : nullptr;
    // The buffer belongs to the serializer, so it is released after the decoding and not before.
    wire->release();
    property->release();
    return read;
}

// Compares with the shared true object. A missing property and one of another type therefore read
// as false too, which is why absence is tested with copyProperty instead.
bool hostFlag(QumbService* service, const char* key) {
    QumbObject* read = hostRead(service, key);
    bool on = read == QumbBoolValue(true);
    qumb_release(read);
    return on;
}

TEST_F(DPDeviceTest, TheLinkStatePropertiesReadTheSinkWhenTheHostAsks) {
    run(
        [] {
            Port p;
            auto* c = new RunningController();
            p.controller->release();
            p.controller = c;
            // The ASSR capability counts for the embedded panel alone; at the fixture's default
            // location the same bit is ignored.
            c->location = 1;                // the embedded panel
            c->sink.set_dpcd(0x00d, 0x01);  // EDP_CONFIGURATION_CAP: ASSR
            ASSERT_TRUE(p.startController());
            ASSERT_TRUE(p.startDevice());
            LyxDPDevice* d = p.device;
            ASSERT_TRUE(d->supportsASSR(kLyxDPScopeSink));
            // These reads come first so that the later ones prove something: the registers then
            // change without an interrupt or a restart, and a cached value would still be false.
            EXPECT_FALSE(hostFlag(d, "ASSREnabled"));
            EXPECT_FALSE(hostFlag(d, "HorizontalBlankingExpansionEnabled"));
            EXPECT_FALSE(hostFlag(d, "UpdateMode"));
            c->sink.set_dpcd(0x10a, 0x01);  // EDP_CONFIGURATION_SET: ASSR on
            c->sink.set_dpcd(0x3054, {0x00, 0x02});
            EXPECT_TRUE(hostFlag(d, "ASSREnabled"));
            EXPECT_TRUE(hostFlag(d, "HorizontalBlankingExpansionEnabled"));
            EXPECT_EQ(d->copyProperty("ALPMEnabled"), nullptr);  // the sink has no ALPM

            // The link's training while the video runs, an empty record otherwise.
            auto training = [&] {
                auto* link = qumb_cast<QumbDictionary>(hostRead(d, "Link"));
                QumbDictionary* t = link ? qumb_cast<QumbDictionary>(link->getObject("Training")) : nullptr;
                // The training record is held by the link dictionary, so it needs a reference of
                // its own before the link is let go. The caller releases it.
                if (t) t->retain();
                qumb_release(link);
                return t;
            };
            QumbDictionary* idle = training();
            // The record has to exist even when idle: a reader finds an empty dictionary, not a
            // missing key.
            ASSERT_NE(idle, nullptr);
            EXPECT_EQ(idle->getCount(), 0u);
            idle->release();
            // One flag serves two readers: isLinkActive reports the video link by it, and the
            // fixture's getCurrentTrainingData refuses without it. That call also refuses a lane
            // count of 0, so the lanes are set as well.
            c->linkEnabled = true;
            c->lanes = 2;
            c->rate = 0x14;
            QumbDictionary* running = training();
            ASSERT_NE(running, nullptr);
            auto* lanes = qumb_cast<QumbNumber>(running->getObject("LaneCount"));
            auto* rate = qumb_cast<QumbNumber>(running->getObject("LinkRate"));
            ASSERT_NE(lanes, nullptr);
            ASSERT_NE(rate, nullptr);
            EXPECT_EQ(lanes->getValue(), 2u);
            EXPECT_EQ(rate->getValue(), 0x14u);
            running->release();
        },
        300000);
}

TEST_F(DPDeviceTest, AnExternalSinkHasNoASSRProperty) {
    run(
        [] {
            Port p;
            p.controller->sink.set_dpcd(0x00d, 0x01);  // ignored away from the panel
            ASSERT_TRUE(p.startController());
            ASSERT_TRUE(p.startDevice());
            // The property has to be missing altogether; hostFlag would give false for a property
            // that is present but off.
            EXPECT_EQ(p.device->copyProperty("ASSREnabled"), nullptr);
            // A property that must exist, as a counterpart: without it, a device that published
            // nothing would pass the check above.
            QumbObject* sinks = p.device->copyProperty("SinkCount");
            EXPECT_NE(sinks, nullptr);
            qumb_release(sinks);
        },
        200000);
}

// A service whose start conditions fail (an internal panel without its
// board data) runs its stop: its event sources leave the workloop.
class RefusedService : public dp_test::Service {
public:
    int stops = 0;
    uint32_t checkStartConditions() override { return 0xe00002bc; }
    void stop(QumbService* provider) override {
        ++stops;
        dp_test::Service::stop(provider);
    }
};

TEST_F(DPDeviceTest, AFailedServiceStartStopsTheService) {
    int stops = 0;
    bool started = true;
    run(
        [&] {
            Port p;
            ASSERT_TRUE(p.startController());
            ASSERT_TRUE(p.startDevice());
            auto* s = new RefusedService();
            // The extra reference keeps the object alive until its counter has been read, whatever
            // the refused attach does with its own.
            s->retain();
            started = p.device->attachClient(s, nullptr) != nullptr;
            stops = s->stops;
            s->release();
        },
        200000);
    EXPECT_FALSE(started);
    // Exactly one stop: none would leave the event sources on the workloop, and a second would
    // tear down what is already gone.
    EXPECT_EQ(stops, 1);
}

}  // namespace
