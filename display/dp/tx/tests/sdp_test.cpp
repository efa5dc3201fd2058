// The generic packet slots, InfoFrames in them and the PPS of a compressed stream.
#include "display/dp/tx/tests/dptx_fixture.h"

namespace {

using namespace dptx_test;

// Each slot has its control word at +0, the packet header at +4 and the payload from +0x10. Slots
// 0 to 11 hold generic packets; slot(12) would be 0x2240, where the PPS test finds its packet.
constexpr uint32_t slot(uint32_t i) { return 0x2000 + 0x30 * i; }

class Sdp : public DPTXTest {
protected:
    // Four header bytes followed by 32 payload bytes. The type is the second header byte, and 0xA5
    // marks the start of the payload.
    static std::vector<uint8_t> packet(uint8_t type) {
        std::vector<uint8_t> p(36);
        p[1] = type;
        p[4] = 0xA5;
        return p;
    }
    // The payload is filled to all 28 bytes, beyond the stated length of 13, so a header built
    // from the length can be told from one built from a fixed size.
    static LyxAVInfoFrameRecord frame(uint32_t type) {
        LyxAVInfoFrameRecord f = {};
        f.type = type;
        f.version = 2;
        f.length = 13;
        for (uint8_t i = 0; i < 28; ++i) f.payload[i] = uint8_t(0x10 + i);
        return f;
    }
};

TEST_F(Sdp, ThePacketTypeChoosesTheSlot) {
    // Entries 0 to 12 are the statuses of the thirteen types, 13 and 14 those of the two repeated
    // packets, and 15 is a count of register writes.
    std::vector<uint32_t> statuses;
    uint32_t hb = 0, payload = 0, absent = 0;
    bool slot5Disabled = false;
    run([&] {
        attach();
        for (uint8_t type = 0x20; type < 0x20 + 13; ++type)
            statuses.push_back(controller->setSDPEnabled(packet(type).data(), true));
        hb = core_.reg(slot(1) + 4);
        payload = core_.reg(slot(1) + 0x10);
        // Without this the first round's control writes would be counted together with those of
        // the repeats.
        core_.clear_writes();
        statuses.push_back(controller->setSDPEnabled(packet(0x25).data(), true));  // in slot 5
        std::vector<uint32_t> control = core_.writes_to(slot(5));
        // Type 0x25 is handled differently from 0x22 below: its slot is first switched off, then
        // given 5 as its control word, in exactly two writes.
        slot5Disabled = control.size() == 2 && (control[0] & 1) == 0 && control[1] == 5;
        core_.clear_writes();
        statuses.push_back(controller->setSDPEnabled(packet(0x22).data(), true));  // in slot 2
        statuses.push_back(uint32_t(core_.writes_to(slot(2)).size()));
        absent = controller->findSDPIndex(packet(0x7E).data(), true);
    });
    ASSERT_EQ(statuses.size(), 16u);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(statuses[i], 0u) << i;
    EXPECT_EQ(statuses[12], 0xe00002beu);  // a thirteenth type finds no slot
    // Header bytes 00 21 00 00 read as a little-endian word: type 0x21 went to slot 1.
    EXPECT_EQ(hb, 0x2100u);
    EXPECT_EQ(payload, 0xA5u);
    EXPECT_EQ(statuses[13], 0u);
    EXPECT_TRUE(slot5Disabled);
    EXPECT_EQ(statuses[14], 0u);
    EXPECT_EQ(statuses[15], 1u);  // rewritten in place: only the control's set
    // One past the last slot index means that no slot holds this type.
    EXPECT_EQ(absent, 12u);
}

TEST_F(Sdp, AnInfoFrameStartedTwiceKeepsItsSlot) {
    uint32_t first = 1, again = 1, other = 1, stop = 1;
    uint32_t avi = 0, audio = 0, after = 1;
    run([&] {
        LyxDPDevice* device = attach();
        first = controller->startInfoFrame(device, frame(0x82));
        again = controller->startInfoFrame(device, frame(0x82));
        other = controller->startInfoFrame(device, frame(0x84));
        avi = core_.reg(slot(0) + 4);
        // The second frame type lands in slot 1 because the repeated start reused slot 0.
        audio = core_.reg(slot(1) + 4);
        stop = controller->stopInfoFrame(device, frame(0x82));
        after = core_.reg(slot(0)) & 1;
    });
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(again, 0u);
    EXPECT_EQ(other, 0u);
    // From the low byte up: 0x00, type 0x82, 0x1B, and 0x48, which is the version 0x12 shifted
    // left by two.
    EXPECT_EQ(avi, 0x481B8200u);  // DPCD 1.2 sink: SDP version 0x12
    EXPECT_EQ(audio & 0xFF00, 0x8400u);
    EXPECT_EQ(stop, 0u);
    EXPECT_EQ(after, 0u);
}

// After a hot-plug loss the controller has no device, yet the AV model's
// stop of the old device's InfoFrame still takes its packet off the slots
// and its record off the device; another device's or no device's stop
// stays refused.
TEST_F(Sdp, AnInfoFrameStopAfterTheDeviceLeftClearsItsSlot) {
    uint32_t before = 0, after = 1, stop = 1, none = 0;
    LyxAVInfoFrameRecord kept = {};
    run([&] {
        LyxDPDevice* device = attach();
        // The test goes on using the device after forgetDevice(), so it holds a reference of its
        // own until the end.
        device->retain();
        controller->startInfoFrame(device, frame(0x82));
        before = core_.reg(slot(0)) & 1;
        controller->forgetDevice();
        stop = controller->stopInfoFrame(device, frame(0x82));
        none = controller->stopInfoFrame(nullptr, frame(0x82));
        after = core_.reg(slot(0)) & 1;
        // The type tells getInfoFrame() which record to look up.
        kept.type = 0x82;
        device->getInfoFrame(&kept);
        device->release();
    });
    EXPECT_EQ(before, 1u);
    EXPECT_EQ(stop, 0u);
    EXPECT_EQ(after, 0u);
    EXPECT_EQ(none, 0xe00002c0u);
    EXPECT_EQ(kept.length, 0u);  // the device's record is cleared too
}

TEST_F(Sdp, APS186VendorInfoFrameCarriesItsLengthInHB2) {
    uint32_t plain = 0, overridden = 0;
    run([&] {
        // Has to be set before attach(), so the device is created from a sink that reports DPCD
        // revision 1.4.
        sink_.set_dpcd(0x000, 0x14);
        LyxDPDevice* device = attach();
        controller->startInfoFrame(device, frame(0x81));
        plain = core_.reg(slot(0) + 4);
        // Frees slot 0, so the second start lands there again and both readings come from the same
        // register.
        controller->stopInfoFrame(device, frame(0x81));
        EXPECT_TRUE(controller->applyWorkaround("PS186VSIFLengthOverride"));
        EXPECT_FALSE(controller->applyWorkaround("Other"));
        controller->startInfoFrame(device, frame(0x81));
        overridden = core_.reg(slot(0) + 4);
    });
    // HB2 is bits 16 to 23 of the header word. It is 0x1D without the workaround and the frame's
    // own length, 13, with it.
    EXPECT_EQ((plain >> 16) & 0xFF, 0x1Du);
    EXPECT_EQ((overridden >> 16) & 0xFF, 13u);
}

TEST_F(Sdp, ACompressedStreamRepeatsItsPPSOnFrameEvents) {
    uint32_t pending = 0, control = 0, frameEvents = 0, afterOne = 0, header = 0;
    run([&] {
        build();
        LyxAVVideoLinkData d = {};
        d.flags = 1;
        // The rate is 16.16 fixed point. 60 Hz gives 60 pending repeats, one second's worth of
        // frames.
        d.timing.vertical.SyncRate = 60u << 16;
        d.timing.horizontal.Active = 1920;
        for (int i = 0; i < 128; ++i) d.dscParameters[i] = uint8_t(i);
        controller->configureDSC(nullptr, d);
        pending = controller->ppsCountPending();
        control = core_.reg(0x2240);
        header = core_.reg(0x2244);
        frameEvents = core_.reg(0x3E0) & 0x80;
        // The same bit that was found enabled in 0x3E0 is raised in the status register. The
        // handler is then called directly, and one event uses up one repeat: 60 becomes 59.
        core_.set_reg(0x3C4, 0x80);  // a frame event
        controller->handleInterrupt();
        afterOne = controller->ppsCountPending();
    });
    EXPECT_EQ(pending, 60u);
    EXPECT_EQ(control & 1, 1u);
    // Type 0x10 in the second byte and 0x7F in the third, one less than the 128 bytes of
    // parameters.
    EXPECT_EQ(header, 0x007F1000u);
    EXPECT_NE(frameEvents, 0u);
    EXPECT_EQ(afterOne, 59u);
}

}  // namespace
