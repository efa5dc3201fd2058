// Hot plug as the core's pin reports it: debounced plugs and unplugs, the
// port that owns hot plug, and interrupts.
#include "display/dp/device/lyx_dp_virtual_device.h"
#include "display/dp/tx/tests/dptx_fixture.h"

namespace {

using namespace dptx_test;

// Plays plugs, unplugs and stray interrupts against the controller on simulated time and checks
// when its device appears and goes. Each test builds the stack and acts inside the lambda given to
// run, copies what it sees into locals, and judges nearly all of them after run returns. The
// locals start at values the checks reject, so a lambda that stops early fails its test.
class HotPlug : public DPTXTest {};

TEST_F(HotPlug, APlugUnpluggedWithinThePlugDelayAddsNoDevice) {
    bool added = true;
    uint32_t inactive = 0;
    size_t capabilityReads = 1;
    run([&] {
        build();
        core_.set_hot_plug(true);
        // 100 ms falls well short of the plug delay, which the next test places between 450 and
        // 550 ms. The later 1000 ms outlasts both delays, so a plug timer left running would show
        // as a device.
        QumbSleepMilliseconds(100);
        core_.set_hot_plug(false);
        QumbSleepMilliseconds(1000);
        added = controller->device() != nullptr;
        inactive = port->inactive;
        capabilityReads = sink_.reads_of(0x000);
    });
    EXPECT_FALSE(added);
    EXPECT_EQ(capabilityReads, 0u);
    EXPECT_EQ(inactive, 1u);  // the removal ran once, after the unplug delay
}

TEST_F(HotPlug, ThePlugDelayPassesBeforeTheDeviceIsAdded) {
    bool early = true, late = false;
    run([&] {
        build();
        core_.set_hot_plug(true);
        // The samples fall 450 ms and then 550 ms after the pin rises, so they accept a plug delay
        // between those two points.
        QumbSleepMilliseconds(450);
        early = controller->device() != nullptr;
        QumbSleepMilliseconds(100);
        late = controller->device() != nullptr;
    });
    EXPECT_FALSE(early);
    EXPECT_TRUE(late);
}

TEST_F(HotPlug, UnplugRemovesTheDeviceAfterTheUnplugDelay) {
    bool before = false, during = false, after = true;
    run([&] {
        build();
        plug(true, 600000);
        before = controller->device() != nullptr;
        core_.set_hot_plug(false);
        // Sampled 150 ms and 250 ms after the pin falls: the device has to outlive the first and
        // be gone by the second.
        QumbSleepMilliseconds(150);
        during = controller->device() != nullptr;
        QumbSleepMilliseconds(100);
        after = controller->device() != nullptr;
    });
    EXPECT_TRUE(before);
    EXPECT_TRUE(during);
    EXPECT_FALSE(after);
}

TEST_F(HotPlug, APortThatOwnsHotPlugMakesTheCoreIgnoreItsPin) {
    bool added = true, portAdded = false;
    run([&] {
        hotPlugOwner = true;
        build();
        plug(true, 600000);
        added = controller->device() != nullptr;
        port->hotPlugDetectChangeOccurred(true);
        portAdded = controller->device() != nullptr;
    });
    EXPECT_FALSE(added);
    EXPECT_TRUE(portAdded);  // the port's report is immediate
}

TEST_F(HotPlug, PowerOffWithASinkRemovesItAndTellsItToSleep) {
    bool removed = false;
    std::vector<uint8_t> power;
    uint32_t deactivations = 0;
    run([&] {
        build();
        plug(true, 600000);
        // Forgets the writes made while the sink came up, so the list read below holds just what
        // the power-off sent. In DPCD, 2 at 0x600 asks for the D3 power-down state.
        sink_.clear_writes();
        controller->setPower(false);
        removed = controller->device() == nullptr;
        power = sink_.writes_to(0x600);
        deactivations = port->deactivations;
    });
    EXPECT_TRUE(removed);
    EXPECT_EQ(power, std::vector<uint8_t>{2});
    EXPECT_EQ(deactivations, 1u);
}

TEST_F(HotPlug, VirtualDeviceModeServesATableBackedSink) {
    bool isVirtual = false, same = false;
    uint8_t caps[4] = {}, lanes47 = 0, fec = 9;
    run([&] {
        Options o;
        o.internal = true;
        o.coreProperties = {{"implemented_lane_count", word(8)}, {"max_lane_count", word(8)}};
        build(o);
        port->maxLanes = 8;
        EXPECT_EQ(controller->setVirtualDeviceMode(true), 0u);
        QumbSleepMilliseconds(10);
        LyxDPDevice* device = controller->device();
        isVirtual = device && qumb_cast<LyxDPVirtualDevice>(device);
        if (device) {
            device->readDPCD(0x000, caps, 4, 500);
            device->readDPCD(0x328, &lanes47, 1, 500);
            device->readDPCD(0x090, &fec, 1, 500);
        }
        // Comparing pointers shows that the second request kept the device rather than building
        // another.
        LyxDPDevice* before = controller->device();
        controller->setVirtualDeviceMode(true);
        same = controller->device() == before;
    });
    EXPECT_TRUE(isVirtual);
    EXPECT_EQ(caps[0], 0x14);  // FEC capable, rate 1Eh
    EXPECT_EQ(caps[1], 0x1E);
    EXPECT_EQ(caps[2] & 0x1F, 8);
    EXPECT_EQ(lanes47, 4);  // lanes beyond the fourth
    EXPECT_EQ(fec, 1);
    EXPECT_TRUE(same);  // the same mode again changes nothing
}

TEST_F(HotPlug, ASpuriousInterruptDoesNotSilenceTheCore) {
    bool added = false;
    run([&] {
        build();
        // Raises the line with no event behind it. The plug that follows must still be noticed,
        // which fails if the handler leaves the interrupt masked after finding nothing to do.
        h.board().intc().set_line(kLine, true);  // an edge with nothing in the summary
        QumbSleepMilliseconds(1);
        h.board().intc().set_line(kLine, false);
        plug(true, 600000);
        added = controller->device() != nullptr;
    });
    EXPECT_TRUE(added);
}

}  // namespace
