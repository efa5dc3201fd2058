// CEC over the DisplayPort link: frames sent through the tunnel registers
// of the simulated sink and their results, frames received, and the CEC
// interface's callbacks.
#include "display/av/event/lyx_av_async_event_source.h"
#include "display/dp/service/lyx_dp_cec.h"
#include "display/dp/service/lyx_dp_service_variants.h"
#include "display/dp/tests/dp_fixture.h"

namespace {

using dp_test::Port;
using dp_test::writes;
using qumb_test::QumbTest;

class DPCECTest : public QumbTest {};

// Gives the tests a concrete service to pass as the client that opens the CEC interface.
class Holder : public QumbService {
public:
    Holder() : QumbService(nullptr) {}
};

// The callbacks are plain functions with no test state, so they record into these globals, which
// Tunnel::build empties for each test.
std::vector<std::vector<uint8_t>> g_received;
std::vector<uint8_t> g_hpd;

void received(QumbService*, LyxAVCECInterface*, const LyxAVCECMessage* m) {
    // The low four bits of info hold the length less one. The info byte is stored after the frame
    // so that tests can check it too: seven bytes with info 6 are recorded as eight values ending
    // in 6.
    g_received.emplace_back(m->bytes, m->bytes + (m->info & 0x0f) + 1);
    g_received.back().push_back(m->info);
}
void hotPlug(QumbService*, LyxAVCECInterface*, uint8_t status) { g_hpd.push_back(status); }
void address(QumbService*, LyxAVCECInterface*, uint16_t) {}

// Brings up a simulated port whose sink tunnels CEC, from controller to device to service to
// interface. Tests adjust the port before build() and use service and cec only after it returned
// true.
struct Tunnel {
    Port p;
    LyxDP13Service* service = nullptr;
    LyxDPCECInterface* cec = nullptr;
    Holder* client = new Holder();
    bool build(bool open = true) {
        g_received.clear();
        g_hpd.clear();
        // The sink's registers and the provider's property are set before anything starts, because
        // the service reads the tunnelling capability once, at start; a later change would leave
        // cec null.
        p.controller->sink.set_dpcd(0x000, 0x14);
        p.controller->sink.set_dpcd(0x3000, 0x01);  // CEC_TUNNELING_CAPABLE
        uint32_t on = 1;
        QumbData* enabled = QumbData::withBytes(&on, sizeof on);
        p.provider->setProperty("hdmi_cec_enabled", enabled);
        enabled->release();
        if (!p.startController() || !p.startDevice()) return false;
        service = p.startServiceOf<LyxDP13Service>();
        if (!service) return false;
        cec = service->cecInterface();  // published at start: the sink tunnels CEC
        if (!cec) return false;
        LyxAVCECCallbacks callbacks{received, hotPlug, address, nullptr};
        // With open false the interface is left closed and the build still succeeds, for tests of
        // the closed state or of object lifetime.
        return !open || cec->open(client, 0, &callbacks);
    }
};

// Builds the counterpart of what received() unpacks: two bytes give info 1. The vector must hold
// at least one byte, since an empty one would wrap info to 0xff, and no more than m.bytes has room
// for.
LyxAVCECMessage frame(std::vector<uint8_t> bytes) {
    LyxAVCECMessage m{};
    memcpy(m.bytes, bytes.data(), bytes.size());
    m.info = uint8_t(bytes.size() - 1);
    return m;
}

TEST_F(DPCECTest, AFrameIsSentAndItsResultComesWithTheInterrupt) {
    run(
        [] {
            Tunnel t;
            ASSERT_TRUE(t.build());
            sim::GlazonDPSink& s = t.p.controller->sink;
            LyxAVCECMessage m = frame({0x40, 0x04});
            EXPECT_EQ(t.cec->sendCEC(&m, 5), 0u);
            ASSERT_EQ(s.cec_sent().size(), 1u);
            EXPECT_EQ(s.cec_sent()[0], (std::vector<uint8_t>{0x40, 0x04}));
            // The control byte 0xd1 combines the send bit 0x80, the second argument 5 shifted to
            // 0x50, and the length less one, 1.
            EXPECT_EQ(writes(s, 0x3003), (std::vector<uint8_t>{0xd1}));
            // Each row sets 0x10 and one higher bit. 0x20 has a status of its own, while 0x40 and
            // 0x80 share one.
            const struct {
                uint8_t flags;
                uint32_t status;
            } results[] = {{0x30, 0xe0118001}, {0x50, 0xe0118000}, {0x90, 0xe0118000}};
            for (const auto& r : results) {
                s.cec().tx_flags = r.flags;
                s.clear_writes();
                EXPECT_EQ(t.cec->sendCEC(&m, 0), r.status) << int(r.flags);
                // Whichever result bit was set, the last write acknowledges all four upper bits.
                // The low bits, which the receive side uses, stay out of it.
                EXPECT_EQ(writes(s, 0x3004).back(), 0xf0);
            }
            s.cec().tx_flags = 0x10;
            s.cec().tx_stuck = true;
            EXPECT_EQ(t.cec->sendCEC(&m, 0), 0xe00002f0u);  // sent, but the send bit stays
            EXPECT_EQ(t.cec->sendCEC(&m, 0), 0xe00002c9u);  // still sending: nothing written
            s.cec().tx_stuck = false;
            // The stuck send left its bit in the control register. Without this reset the next
            // call would be refused again with 0xe00002c9 and never reach the wait for a result.
            s.set_dpcd(0x3003, 0);
            s.cec().interrupt = false;  // no answer at all
            EXPECT_EQ(t.cec->sendCEC(&m, 0), 0xe00002ebu);
        },
        20000000);
}

TEST_F(DPCECTest, AnUnpluggedSinkEndsTheSendersWaitAtOnce) {
    run(
        [] {
            Tunnel t;
            ASSERT_TRUE(t.build());
            t.p.controller->sink.cec().interrupt = false;  // the result never comes from the sink
            QumbService* peer = qumb_create<QumbService>("peer");
            // The peer gets a workloop of its own because sendCEC blocks the test's thread; the
            // device has to be terminated from elsewhere while that call waits.
            peer->setWorkloop(QumbWorkloop::create(nullptr, "peer", 8192));
            LyxDPDevice* device = t.p.device;
            LyxAVAsyncEventSource* unplug = LyxAVAsyncEventSource::withAction(
                [device](LyxAVAsyncEventSource*) { device->terminate(); }, peer, "unplug");
            peer->getWorkloop()->addEventSource(unplug);
            // Armed before the send, since nothing after sendCEC runs until the wait is over.
            unplug->signal(100000);
            LyxAVCECMessage m = frame({0x40, 0x04});
            uint64_t before = QumbSystemTimeMicroseconds();
            EXPECT_EQ(t.cec->sendCEC(&m, 0), 0xe00002c0u);
            // The status alone would not show when the wait ended, so the elapsed time is bounded
            // as well, at one second.
            EXPECT_LT(QumbSystemTimeMicroseconds() - before, 1000000u);  // not the 5 s transmit wait
        },
        20000000);
}

TEST_F(DPCECTest, ReceivedFramesReachTheClientWhenAcknowledged) {
    run(
        [] {
            Tunnel t;
            ASSERT_TRUE(t.build());
            sim::GlazonDPSink& s = t.p.controller->sink;
            s.cec_receive({0x04, 0x36, 1, 2, 3, 4, 5}, true);
            // The frame is handled outside this call, so the test gives it time before looking at
            // the globals.
            QumbSleepMilliseconds(50);
            ASSERT_EQ(g_received.size(), 1u);
            EXPECT_EQ(g_received[0], (std::vector<uint8_t>{0x04, 0x36, 1, 2, 3, 4, 5, 6}));
            s.clear_writes();
            s.cec_receive({0x04, 0x36}, false);
            QumbSleepMilliseconds(50);
            // A frame passed with false never reaches the client, so the count stays at 1, yet its
            // receive flag 0x01 is still acknowledged.
            EXPECT_EQ(g_received.size(), 1u);
            EXPECT_EQ(writes(s, 0x3004).front(), 0x01);
            // An overflow alone: cleared without reading a frame.
            uint32_t reads = s.reads_of(0x3002);
            s.set_dpcd(0x3004, 0x02);
            s.clear_writes();
            // The handler is called directly, without raising an interrupt, so its result and its
            // register accesses can be checked at once.
            EXPECT_EQ(t.service->handleIRQCEC(), 0u);
            EXPECT_EQ(writes(s, 0x3004), (std::vector<uint8_t>{0x02}));
            EXPECT_EQ(s.reads_of(0x3002), reads);
            EXPECT_EQ(t.service->setCECAddressMask(0x0010), 0u);
            // The 16-bit mask is split low byte first: 0x0010 puts 0x10 in 0x300e and 0x00 in
            // 0x300f.
            EXPECT_EQ(writes(s, 0x300e), (std::vector<uint8_t>{0x10}));
            EXPECT_EQ(writes(s, 0x300f), (std::vector<uint8_t>{0x00}));
            // The sink goes: hot-plug 0 and no physical address, on the interface and the service.
            t.p.controller->sink.set_dpcd(0x200, 0);
            // Raised only after register 0x200 was zeroed, so that the handler finds the sink
            // already gone.
            t.p.controller->sink.raise_irq(0);
            QumbSleepMilliseconds(50);
            EXPECT_EQ(g_hpd.back(), 0);
            EXPECT_EQ(t.cec->getPhysicalAddress(), 0xffff);
            EXPECT_EQ(t.service->setPhysicalAddress(0x1000), 0u);
            EXPECT_EQ(t.cec->getPhysicalAddress(), 0x1000);
            QumbData* address = qumb_cast<QumbData>(t.service->copyProperty("Physical Address"));
            ASSERT_NE(address, nullptr);
            // The property holds the address high byte first, so 0x1000 begins with 0x10.
            EXPECT_EQ(static_cast<const uint8_t*>(address->getBytesNoCopy())[0], 0x10);
            address->release();
        },
        2000000);
}

// One call on the service must update both the video and the audio dictionary, each with two
// bytes, high byte first: 0x1200 becomes 0x12, 0x00.
TEST_F(DPCECTest, ThePhysicalAddressReachesTheInterfacesProperties) {
    run(
        [] {
            Tunnel t;
            ASSERT_TRUE(t.build());
            EXPECT_EQ(t.service->setPhysicalAddress(0x1200), 0u);
            LyxAVEDIDDecoder* edid = t.service->edid();
            for (QumbDictionary* d : {edid->videoProperties(), edid->audioProperties()}) {
                QumbData* address = qumb_cast<QumbData>(d->getObject("Physical Address"));
                ASSERT_NE(address, nullptr);
                ASSERT_EQ(address->getLength(), 2u);
                const uint8_t* bytes = static_cast<const uint8_t*>(address->getBytesNoCopy());
                EXPECT_EQ(bytes[0], 0x12);
                EXPECT_EQ(bytes[1], 0x00);
            }
        },
        2000000);
}

// The service's own reference to its CEC interface kept the interface, and
// through it the service, alive after the sink went.
TEST_F(DPCECTest, AnUnpluggedSinksCECInterfaceAndServiceGo) {
    run(
        [] {
            ziv_test::attach_terminator();
            // The counts are taken before the port is built, so the checks compare against a
            // baseline and do not depend on objects other tests left alive.
            uint32_t interfaces = LyxDPCECInterface::classTypeName()->count;
            uint32_t services = LyxDP13Service::classTypeName()->count;
            Tunnel t;
            ASSERT_TRUE(t.build(false));
            EXPECT_EQ(LyxDPCECInterface::classTypeName()->count, interfaces + 1);
            // The test gives up its own references first. Otherwise they would keep the service
            // and device alive, and the counts could not show whether the objects release each
            // other.
            t.service->release();   // the device's children hold it
            t.p.device->release();  // the controller holds it
            t.p.controller->removeDevice(t.p.device);
            // The test's reference is gone, so the fixture must not keep a pointer to the device.
            t.p.device = nullptr;
            // Leaves time for termination to finish before the counts are read.
            QumbSleepMilliseconds(100);
            EXPECT_EQ(LyxDPCECInterface::classTypeName()->count, interfaces);
            EXPECT_EQ(LyxDP13Service::classTypeName()->count, services);
        },
        5000000);
}

TEST_F(DPCECTest, NothingIsSentWhileTheInterfaceIsClosed) {
    run(
        [] {
            Tunnel t;
            ASSERT_TRUE(t.build(false));
            EXPECT_EQ(t.cec->getPhysicalAddress(), 0xffff);
            // The hot-plug callback is missing, and open() refuses such a set, so the interface
            // stays closed for the rest of the test.
            LyxAVCECCallbacks partial{received, nullptr, address, nullptr};
            EXPECT_FALSE(t.cec->open(t.client, 0, &partial));
            EXPECT_FALSE(t.cec->isOpen(nullptr));
            t.p.controller->sink.clear_writes();
            // Counting AUX transactions also catches reads, which a look at the sink's writes
            // alone would miss.
            uint32_t transactions = t.p.controller->auxTransactions;
            LyxAVCECMessage m = frame({0x40});
            EXPECT_EQ(t.cec->sendCEC(&m, 0), 0xe00002d7u);
            EXPECT_EQ(t.p.controller->auxTransactions, transactions);
            t.cec->setHPDStatus(1);  // stored, nobody called
            EXPECT_TRUE(g_hpd.empty());
            EXPECT_EQ(t.cec->getHPDStatus(), 1);
        },
        2000000);
}

TEST_F(DPCECTest, APlainServiceCarriesNoCEC) {
    run(
        [] {
            Port p;
            ASSERT_TRUE(p.startAll());
            EXPECT_EQ(p.service->cecInterface(), nullptr);  // nothing published
            LyxDPCECInterface* cec = new LyxDPCECInterface();
            ASSERT_NE(p.service->attachClient(cec, nullptr), nullptr);
            LyxAVCECMessage m = frame({0x40});
            // This interface was never opened either, yet the status differs from the 0xe00002d7
            // of a closed one: a service without CEC is reported ahead of the closed state.
            EXPECT_EQ(cec->sendCEC(&m, 0), 0xe00002c7u);
            EXPECT_EQ(cec->getUnit(), 0u);
        },
        2000000);
}

// The interface's location is its service's; its unit is always 0.
TEST_F(DPCECTest, TheInterfaceIsWhereItsServiceIs) {
    run(
        [] {
            for (uint32_t location : {0u, 1u}) {
                Tunnel t;
                t.p.controller->location = location;
                // A unit other than 0 makes the last check meaningful: an interface that took its
                // unit from the controller would answer 3.
                t.p.controller->unit = 3;
                ASSERT_TRUE(t.build(false));
                auto* name = qumb_cast<QumbString>(t.cec->copyProperty("Location"));
                ASSERT_NE(name, nullptr);
                EXPECT_STREQ(name->getCStringNoCopy(), location ? "Embedded" : "External");
                name->release();
                EXPECT_EQ(t.cec->getUnit(), 0u);
            }
        },
        5000000);
}

}  // namespace
