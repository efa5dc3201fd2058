// The virtual DisplayPort device: a DPCD dictionary and a built-in EDID
// under the same service, and the port's events to its owner.
#include "display/av/edid/tests/edid_fixture.h"
#include "display/dp/device/lyx_dp_tx_port.h"
#include "display/dp/device/lyx_dp_virtual_device.h"
#include "display/dp/tests/dp_fixture.h"
#include "display/runtime/object/qumb_values.h"

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

namespace {

using dp_test::Port;
using qumb_test::QumbTest;

class DPVirtualDeviceTest : public QumbTest {};

// A DPCD 1.2 sink of 4 lanes at 5.4 Gbit/s with one sink, as a dictionary.
LyxDPVirtualDevice* virtualSink() {
    // The object is built and initialised here before use; _writeDPCD then fills its dictionary
    // directly, without the side effects the tests look for in writeDPCD.
    auto* d = new LyxDPVirtualDevice();
    if (!d->init(nullptr)) return nullptr;
    // The array index is the DPCD address, so the third byte, 0xc4, lands at 0x002. Its low five
    // bits are 4, the lane count the first test expects from getMaxLaneCount.
    const uint8_t caps[] = {0x12, 0x14, 0xc4, 0x01, 0x01, 0x00, 0x01};
    for (uint32_t i = 0; i < sizeof caps; ++i) d->_writeDPCD(i, caps[i]);
    d->_writeDPCD(0x200, 1);
    d->_writeDPCD(0x600, 1);
    return d;
}

TEST_F(DPVirtualDeviceTest, RegistersAndTheBuiltInEDID) {
    run(
        [] {
            Port p;
            ASSERT_TRUE(p.startController());
            LyxDPVirtualDevice* d = virtualSink();
            ASSERT_NE(d, nullptr);
            ASSERT_TRUE(p.controller->addDevice(d));
            EXPECT_EQ(d->getMaxLaneCount(kLyxDPScopeSink), 4u);
            // _writeDPCD stores the raw value, while writeDPCD acts as a source's write would. At
            // 0x2003 that write clears the bits it carries: 0x06 written with 0x02 leaves 0x04.
            d->_writeDPCD(0x2003, 0x06);
            uint8_t two = 0x02, one = 0x01;
            EXPECT_EQ(d->writeDPCD(0x2003, &two, 1, 500), 0u);
            EXPECT_EQ(d->_readDPCD(0x2003), 0x04);
            // Nothing here stores to 0x280 itself, so reading 1 there shows that the write to
            // 0x120 updated it.
            EXPECT_EQ(d->writeDPCD(0x120, &one, 1, 500), 0u);
            EXPECT_EQ(d->_readDPCD(0x280), 0x01);
            int callbacks = 0;
            // Registered after the earlier writes, so the count of 1 below belongs to the write at
            // 0x000 alone. That write must also raise 0x2005.
            d->registerCallback([&callbacks]() -> void* {
                ++callbacks;
                return nullptr;
            });
            uint8_t rev = 0x12;
            EXPECT_EQ(d->writeDPCD(0x000, &rev, 1, 500), 0u);
            EXPECT_EQ(d->_readDPCD(0x2005), 1);
            EXPECT_EQ(callbacks, 1);
            uint8_t block[128];
            // Offset 256 plus 128 bytes ends at 384, exactly three blocks. Starting at 257 would
            // end at 385 and is refused, a start beyond the end gets a second code, and address
            // 0x54 a third.
            EXPECT_EQ(d->ddcRead(0x50, 256, block, 128), 0u);
            EXPECT_EQ(d->ddcRead(0x50, 257, block, 128), 0xe00002dbu);
            EXPECT_EQ(d->ddcRead(0x50, 385, block, 1), 0xe00002e7u);
            EXPECT_EQ(d->ddcRead(0x54, 0, block, 1), 0xe00002c7u);
            // Every block of the built-in EDID sums to 0 and the base announces two extensions.
            const uint8_t* edid = LyxDPVirtualDevice::builtInEDID();
            for (uint32_t b = 0; b < 3; ++b) {
                // The 8-bit sum wraps modulo 256, which is how an EDID block checksum is defined.
                uint8_t sum = 0;
                for (uint32_t i = 0; i < 128; ++i) sum = uint8_t(sum + edid[b * 128 + i]);
                EXPECT_EQ(sum, 0) << b;
            }
            EXPECT_EQ(edid[126], 2);
            QumbString* id = nullptr;
            EXPECT_EQ(d->readDeviceID(0, &id), 0u);
            ASSERT_NE(id, nullptr);
            EXPECT_STREQ(id->getCStringNoCopy(), "Virtual Device");
            // readDeviceID hands its caller a reference, which must be released here.
            id->release();
        },
        2000000);
}

TEST_F(DPVirtualDeviceTest, PassThroughReachesTheSinkAndReportsItsFailures) {
    run(
        [] {
            Port p;
            ASSERT_TRUE(p.startController());
            LyxDPVirtualDevice* d = virtualSink();
            ASSERT_NE(d, nullptr);
            ASSERT_TRUE(p.controller->addDevice(d));
            d->setPassThroughMode(1);
            d->_writeDPCD(0x100, 0x0a);
            uint8_t bytes[2] = {};
            EXPECT_EQ(d->readDPCD(0x100, bytes, 2, 500), 0u);  // held: served from the dictionary
            EXPECT_EQ(bytes[0], 0x0a);
            EXPECT_EQ(bytes[1], 0x00);
            EXPECT_EQ(d->readDPCD(0x400, bytes, 2, 500), 0u);  // not held: the sink
            // The same read succeeded a moment ago, so the error can come only from the sink's
            // refusal. This shows that a failed pass-through is reported to the caller.
            p.controller->sink.nak_next(1);
            EXPECT_EQ(d->readDPCD(0x400, bytes, 2, 500), 0xe00002bcu);
        },
        2000000);
}

// The handler is a plain function that captures nothing, so its count lives at namespace scope. It
// returns the new count, which lets the test see that displayRequest passes the handler's result
// back.
uint32_t g_requests = 0;
uint32_t onRequest(QumbObject*, LyxDPTXPort*) { return ++g_requests; }

TEST_F(DPVirtualDeviceTest, PortEventsGoToTheirOwner) {
    run(
        [] {
            g_requests = 0;  // the test may run again in one process
            LyxAVLogSetLevel("VidraController", 4);
            LyxDPTXPort* port = new LyxDPTXPort();
            ASSERT_TRUE(port->init(nullptr));
            EXPECT_EQ(port->displayRequest(), 0u);  // nobody to tell
            QumbService* owner = qumb_create<QumbService>("owner");
            EXPECT_EQ(port->registerEventHandler(owner, onRequest, nullptr, nullptr, nullptr), 0u);
            EXPECT_EQ(port->displayRequest(), 1u);
            // A null owner removes the registration even though a handler is given: the next
            // request returns 0 and the count stays at 1.
            EXPECT_EQ(port->registerEventHandler(nullptr, onRequest, nullptr, nullptr, nullptr), 0u);
            EXPECT_EQ(port->displayRequest(), 0u);
            EXPECT_EQ(g_requests, 1u);
            port->release();
        },
        500000);
}

}  // namespace

namespace {

class DPVirtualDeviceEDID : public QumbTest {};

// The built-in EDID as edid-decode reads it.
TEST_F(DPVirtualDeviceEDID, EdidDecodeReadsAPreferred4KMonitor) {
    // The shell's exit status tells whether the tool is on the path; without it the test is
    // skipped, not failed.
    if (system("command -v edid-decode >/dev/null 2>&1") != 0) GTEST_SKIP() << "edid-decode is not installed";
    std::vector<uint8_t> edid;
    run([&] {
        const uint8_t* bytes = LyxDPVirtualDevice::builtInEDID();
        edid.assign(bytes, bytes + LyxDPVirtualDevice::kEDIDBytes);
    });
    // mkstemp writes the chosen name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char path[] = "/tmp/glz64_vedidXXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, edid.data(), edid.size()), ssize_t(edid.size()));
    close(fd);
    std::string out;
    // Error output is merged into the pipe so that it shows up in the text searched below.
    std::string command = std::string("edid-decode --check ") + path + " 2>&1";
    if (FILE* p = popen(command.c_str(), "r")) {
        char line[512];
        while (fgets(line, sizeof line, p)) out += line;
        pclose(p);
    }
    // Removed before the expectations, so a mismatch in the output leaves no temporary file
    // behind.
    unlink(path);
    EXPECT_NE(out.find("3840x2160"), std::string::npos) << out;
    EXPECT_NE(out.find("DisplayID"), std::string::npos) << out;
    // Empty output would satisfy this line, but the two searches above fail when popen or the tool
    // yields nothing.
    EXPECT_EQ(out.find("Failures:"), std::string::npos) << out;
}

}  // namespace
