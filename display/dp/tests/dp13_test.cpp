// The 1.3 service's interrupts from the event-status-indicator area.
#include "display/dp/service/lyx_dp_service_variants.h"
#include "display/dp/tests/dp_fixture.h"

namespace {

using dp_test::Port;
using dp_test::writes;
using qumb_test::lines_with;
using qumb_test::QumbTest;

class DP13Test : public QumbTest {};

// Setting up is split from build() so that a test can first program more of the sink; the device
// caches what it finds at its start.
struct Sink13 {
    Port p;
    LyxDP13Service* service = nullptr;
    bool build() {
        // Revision 1.4, written here and not by each test; a test that needs other registers sets
        // them before this call.
        p.controller->sink.set_dpcd(0x000, 0x14);
        if (!p.startController() || !p.startDevice()) return false;
        service = p.startServiceOf<LyxDP13Service>();
        return service != nullptr;
    }
};

TEST_F(DP13Test, ATestRequestInTheESIVectorIsAnsweredAndAcknowledgedInBoth) {
    run(
        [] {
            Sink13 s;
            ASSERT_TRUE(s.build());
            sim::GlazonDPSink& sink = s.p.controller->sink;
            // Two test requests are pending, and the answer expected at 0x260 is 2, TEST_NAK: the
            // service declines them but does reply.
            sink.set_dpcd(0x218, 0x03);
            // Bit 1 is raised in the ESI vector alone, and 0x201 stays 0. That disagreement
            // produces the logged line, and the acknowledgement still has to go to both registers.
            sink.set_dpcd(0x2003, 0x02);
            // Drops the traffic of the start, so that the lists below hold the interrupt's writes
            // alone.
            sink.clear_writes();
            sink.pulse_hpd(false);
            // The short pulse reaches the device through the fixture's callback; the pause leaves
            // time for the handling to finish.
            QumbSleepMilliseconds(50);
            EXPECT_EQ(writes(sink, 0x260), (std::vector<uint8_t>{2}));
            EXPECT_EQ(writes(sink, 0x2003), (std::vector<uint8_t>{0x02}));
            EXPECT_EQ(writes(sink, 0x201), (std::vector<uint8_t>{0x02}));
            EXPECT_EQ(lines_with("ESI0 does not match Device Service IRQ reg ESI=0x02, dev=0x00").size(), 1u);
            EXPECT_EQ(writes(sink, 0x2005).front(), 0x02);  // LINK_STATUS_CHANGED acknowledged first
        },
        2000000);
}

TEST_F(DP13Test, ChangedReceiverCapabilitiesEndTheService) {
    run(
        [] {
            Sink13 s;
            ASSERT_TRUE(s.build());
            sim::GlazonDPSink& sink = s.p.controller->sink;
            sink.set_dpcd(0x2005, 0x01);
            sink.clear_writes();
            sink.pulse_hpd(false);
            QumbSleepMilliseconds(100);
            EXPECT_EQ(lines_with("RX_CAP_CHANGED IRQ").size(), 1u);
            std::vector<uint8_t> acks = writes(sink, 0x2005);
            // Searched for rather than compared with the whole list, since the handling may
            // acknowledge other bits in this register too.
            EXPECT_NE(std::find(acks.begin(), acks.end(), 0x01), acks.end());
            EXPECT_NE(s.service->getState() & 0x01, 0u);  // terminated: inactive
        },
        2000000);
}

// The ended service's stop has the device read its capabilities again and
// publish itself anew, so that matching attaches a service that fits them.
TEST_F(DP13Test, ChangedReceiverCapabilitiesAreReadAgainAndTheDeviceRepublished) {
    run(
        [] {
            Sink13 s;
            sim::GlazonDPSink& sink = s.p.controller->sink;
            // Four lanes with enhanced framing, set before build() so that they get cached; the
            // change to 0x82 below then stays unnoticed until the capabilities are read again.
            sink.set_dpcd(0x002, 0x84);
            ASSERT_TRUE(s.build());
            LyxDPDevice* device = s.p.device;
            ASSERT_EQ(device->getMaxLaneCount(kLyxDPScopeSink), 4u);
            uint32_t published = 0;
            QumbServiceNotification* watch = QumbService::addNotification(
                QumbServiceNotification::Publish, [&](uint32_t, QumbService* service, QumbServiceNotification*) {
                    if (service == device) ++published;
                    return true;
                });
            published = 0;  // the device's own first publication, if any
            sink.set_dpcd(0x002, 0x82);
            sink.set_dpcd(0x2005, 0x01);
            sink.pulse_hpd(false);
            QumbSleepMilliseconds(200);
            EXPECT_NE(s.service->getState() & 0x01, 0u);
            EXPECT_EQ(device->getMaxLaneCount(kLyxDPScopeSink), 2u);
            EXPECT_EQ(published, 1u);
            // The callback refers to locals of this lambda, so the notification has to be removed
            // before they go out of scope.
            watch->remove();
            watch->release();
        },
        2000000);
}

TEST_F(DP13Test, DSCErrorsAreReported) {
    run(
        [] {
            Sink13 s;
            s.p.controller->sink.set_dpcd(0x060, {0x01, 0x21, 0x01, 0x03, 0x0b, 0x00, 0x01, 0x00, 0x00, 0x03, 0x06,
                                                  0x21, 0x0a, 0x01, 0x00, 0x03});
            ASSERT_TRUE(s.build());
            // Ends the test early when neither end reports DSC, so that a missing log line below
            // points to the error handling and not to the capabilities.
            ASSERT_TRUE(s.p.controller->supportsDSC() || s.p.device->supportsDSC(kLyxDPScopeSink));
            sim::GlazonDPSink& sink = s.p.controller->sink;
            // Bits 0 and 2 are the underrun and the chunk length error. Bit 1, the overflow, stays
            // clear, and its line must not appear.
            sink.set_dpcd(0x2011, 0x05);
            sink.clear_writes();
            sink.pulse_hpd(false);
            QumbSleepMilliseconds(50);
            EXPECT_EQ(lines_with("DSC RC BUFFER UNDERRUN").size(), 1u);
            EXPECT_EQ(lines_with("DSC CHUNK LENGTH ERROR").size(), 1u);
            EXPECT_EQ(lines_with("DSC RC BUFFER OVERFLOW").size(), 0u);
            // The one write clears the three error bits together, the overflow included, though
            // just two were set.
            EXPECT_EQ(writes(sink, 0x2011), (std::vector<uint8_t>{0x07}));  // cleared by the device's refresh
        },
        2000000);
}

}  // namespace
