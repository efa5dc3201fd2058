// The AV model's link commands: the link-status mask, device checks, the
// video stream they program and the stop's one-frame wait.
#include "display/av/event/lyx_av_event_log.h"
#include "display/dp/tx/tests/dptx_fixture.h"

namespace {

using namespace dptx_test;

// Takes the controller through its link commands, validate, prepare, start, stop and complete, and
// checks the status of each and the registers behind them. The tests describe a mode with the
// record built here, or with uhd for one that needs compression, and attachTrained gives them a
// device whose link has a chosen width and rate. The commands depend on state left by earlier
// ones: a start is compared with the mode last prepared, and stops on an idle link succeed without
// doing anything visible.
LyxAVLinkRecord video(uint32_t hActive, uint32_t hTotal, uint32_t pixelClock) {
    LyxAVLinkRecord r = {};
    r.LinkType = kLyxAVLinkTypeVideo;
    LyxAVVideoLinkData& d = r.data.video;
    d.color.Depth = 8;
    // The order is total, active, sync width, back porch, front porch. Only total and active
    // follow the arguments: 1920 + 44 + 148 + 88 = 2200 holds for the 1080-line mode, and other
    // callers keep the same porches and the same vertical timing.
    d.timing.horizontal = {hTotal, hActive, 44, 148, 88, 0, 1, 0};
    // The refresh rate sits in the upper 16 bits, so 60 Hz is 60 shifted left by 16. It agrees
    // with the clock for the 1080-line mode: 148500000 / (2200 * 1125) = 60.
    d.timing.vertical = {1125, 1080, 5, 36, 4, 60u << 16, 1, 0};
    d.timing.pixelClock = pixelClock;
    return r;
}

class LinkCommands : public DPTXTest {
protected:
    // The internal panel: its video clock is fixed, so the wrap's clock check passes.
    LyxDPDevice* attachTrained(uint32_t lanes, uint32_t rate, bool coreDSC = false) {
        Options o;
        o.internal = true;
        // The value is a 32-bit 1 in little-endian bytes. The validation tests for DSC leave this
        // property out; the test that prepares and starts a compressed mode sets it.
        if (coreDSC) o.rootProperties.push_back({"supports-dsc", {1, 0, 0, 0}});
        build(o);
        plug(true, 600000);
        LyxDPDevice* device = controller->device();
        EXPECT_NE(device, nullptr);
        // The rate goes straight into the test port, not through setLinkRate, while the lane count
        // goes through the controller. Rates are DisplayPort codes in steps of 0.27 Gbit/s a lane:
        // 0x14 is 5.4 and 0x06 is 1.62.
        port->rate = rate;
        controller->setLaneCount(device, lanes);
        return device;
    }
};

TEST_F(LinkCommands, AVideoLinkRunsTheStreamFromPrepareToStop) {
    uint32_t prepare = 1, start = 1, didStart = 1, willStop = 1, stop = 1, complete = 1;
    uint32_t streamOn = 0, streamOff = 1, aviSlot = 0, mask = 0, maskAfter = 1;
    uint64_t stopWaitedUs = 0;
    uint32_t hTotal = 0;
    run([&] {
        LyxDPDevice* device = attachTrained(4, 0x14);
        LyxAVLinkRecord link = video(1920, 2200, 148500000);
        prepare = controller->prepareLink(device, &link);
        // Read between prepare and start, so this shows that the timing is already in the core
        // before the stream is switched on.
        hTotal = core_.reg(0x5C);
        start = controller->startLink(device, &link);
        streamOn = core_.reg(0x20) & 0x80;
        // Looks through all twelve packet slots, 0x30 apart, because the test does not fix which
        // one is used. A slot counts if bit 0 of its first word is set and bits 8 to 15 of the
        // next word are 0x82, the type of an AVI InfoFrame.
        for (uint32_t i = 0; i < 12; ++i)
            if ((core_.reg(0x2000 + 0x30 * i) & 1) && ((core_.reg(0x2004 + 0x30 * i) >> 8) & 0xFF) == 0x82)
                aviSlot = 0x82;
        mask = controller->getActiveLinkMask(device);
        didStart = controller->didStartLink(device, &link);
        willStop = controller->willStopLink(device, &link);
        // The stream bit must be clear here already, before stopLink is called: will-stop turns
        // the video off and stopLink adds the wait.
        streamOff = core_.reg(0x20) & 0x80;
        // Times stopLink alone. A 60 Hz frame lasts about 16667 us, and the check asks for 15000,
        // which leaves room for time already spent since will-stop.
        uint64_t before = QumbSystemTimeMicroseconds();
        stop = controller->stopLink(device, &link);
        stopWaitedUs = QumbSystemTimeMicroseconds() - before;
        complete = controller->completeLink(device, &link);
        maskAfter = controller->getActiveLinkMask(device);
    });
    EXPECT_EQ(prepare, 0u);
    EXPECT_EQ(hTotal, 2200u);
    EXPECT_EQ(start, 0u);
    EXPECT_NE(streamOn, 0u);
    EXPECT_EQ(aviSlot, 0x82u);
    EXPECT_EQ(mask, 2u);
    EXPECT_EQ(didStart, 0u);
    EXPECT_EQ(willStop, 0u);
    EXPECT_EQ(streamOff, 0u);
    EXPECT_EQ(stop, 0u);
    EXPECT_GE(stopWaitedUs, 15000u);  // one 60 Hz frame after will-stop
    EXPECT_EQ(complete, 0u);
    EXPECT_EQ(maskAfter, 0u);
}

TEST_F(LinkCommands, TheLinkStatusMaskGuardsStartsAndStops) {
    uint32_t again = 0, stopIdle = 1, willStopIdle = 1, didStartIdle = 0;
    uint32_t mask = 0;
    run([&] {
        LyxDPDevice* device = attachTrained(4, 0x14);
        LyxAVLinkRecord link = video(1920, 2200, 148500000);
        // With nothing running, the two stops report success but did-start is refused, so a caller
        // may stop twice but may not confirm a start that never happened.
        stopIdle = controller->stopLink(device, &link);
        willStopIdle = controller->willStopLink(device, &link);
        didStartIdle = controller->didStartLink(device, &link);
        controller->prepareLink(device, &link);
        controller->startLink(device, &link);
        // The second start gets a status of its own, and the mask read after it must still show
        // the first link as active.
        again = controller->startLink(device, &link);
        mask = controller->getActiveLinkMask(device);
    });
    EXPECT_EQ(stopIdle, 0u);
    EXPECT_EQ(willStopIdle, 0u);
    EXPECT_EQ(didStartIdle, 0xe00002d7u);
    EXPECT_EQ(again, 0xe00002d5u);
    EXPECT_EQ(mask, 2u);
}

TEST_F(LinkCommands, WithoutACurrentDeviceOnlyTheStopsAcceptAnyDevice) {
    std::vector<uint32_t> s;
    run([&] {
        build();
        auto* stranger = new LyxDPDevice();
        stranger->init(nullptr);
        LyxAVLinkRecord link = video(1920, 2200, 148500000);
        // Elements of a braced list are evaluated left to right, so the statuses stand in call
        // order: start and prepare refused, then the three ending commands accepted.
        s = {controller->startLink(stranger, &link), controller->prepareLink(stranger, &link),
             controller->willStopLink(stranger, &link), controller->stopLink(stranger, &link),
             controller->completeLink(stranger, &link)};
        stranger->release();
    });
    EXPECT_EQ(s, (std::vector<uint32_t>{0xe00002c0u, 0xe00002c0u, 0, 0, 0}));
}

TEST_F(LinkCommands, AModeBeyondTheLinkIsRefusedAndTheStartMustMatchThePrepare) {
    uint32_t tooBig = 0, changed = 0;
    run([&] {
        LyxDPDevice* device = attachTrained(1, 0x06);
        // One lane at 1.62 Gbit/s carries 1.296 Gbit/s after 8b/10b coding. At 24 bits a pixel
        // this mode needs about 14.3 Gbit/s, while the 25.175 MHz mode below needs about 0.6 and
        // fits.
        LyxAVLinkRecord big = video(3840, 4400, 594000000);
        tooBig = controller->validateLink(device, &big);
        LyxAVLinkRecord link = video(640, 800, 25175000);
        EXPECT_EQ(controller->prepareLink(device, &link), 0u);
        link.data.video.timing.vertical.SyncRate = 50u << 16;
        changed = controller->startLink(device, &link);
    });
    EXPECT_EQ(tooBig, 0xe00002ecu);
    EXPECT_EQ(changed, 0xe00002c2u);
}

TEST_F(LinkCommands, FECTakesItsShareOfTheUsableBandwidth) {
    uint64_t plain = 0, withFEC = 0;
    run([&] {
        LyxDPDevice* device = attachTrained(2, 0x14);
        plain = controller->getEffectiveLinkBandwidth(2, 5400000000ull);
        // Ready has to come before enabled, because enabling FEC on its own is refused.
        controller->setFECReady(device, true);
        controller->setFECEnabled(device, true);
        withFEC = controller->getEffectiveLinkBandwidth(2, 5400000000ull);
    });
    EXPECT_EQ(plain, 540000000ull * 2 * 8);
    // 5.4 Gbit/s is 540000000 ten-bit symbols a second, each carrying 8 data bits, so two lanes
    // give 8.64 Gbit/s, or about 8.437 with FEC. The multiplications come before the division so
    // that the integer result loses only its last fraction.
    EXPECT_EQ(withFEC, 540000000ull * 2 * 8 * 64000 / 65537);
}

TEST_F(LinkCommands, PowerThatIsAlreadySetChangesNothing) {
    uint32_t status = 1, events = 1;
    run([&] {
        build();
        // Building may log events of its own, so only the growth of the count is judged.
        uint32_t before = controller->log()->getEventCount();
        status = controller->setPower(true);
        events = controller->log()->getEventCount() - before;
    });
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(events, 0u);
}

TEST_F(LinkCommands, TheLinkDataIsWhatWasPrepared) {
    uint32_t status = 1, hActive = 0, notStarted = 0;
    run([&] {
        LyxDPDevice* device = attachTrained(4, 0x14);
        LyxAVLinkRecord link = video(1920, 2200, 148500000);
        LyxAVLinkRecord out = {};
        // Asked before any prepare, so the refusal covers a link that is neither prepared nor
        // started. The record is still zeroed afterwards for the real query to fill.
        notStarted = controller->getLinkData(device, kLyxAVLinkTypeVideo, &out);
        controller->prepareLink(device, &link);
        controller->startLink(device, &link);
        status = controller->getLinkData(device, kLyxAVLinkTypeVideo, &out);
        hActive = out.data.video.timing.horizontal.Active;
    });
    EXPECT_EQ(notStarted, 0xe00002d7u);
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(hActive, 1920u);
}

// A sink that decodes DSC: 1, 2 or 4 slices of up to 2560 pixels.
void dscSink(sim::GlazonDPSink& sink, bool fecReady) {
    sink.set_dpcd(0x060,
                  {0x01, 0x21, 0x00, 0x07, 0x0B, 0x08, 0x01, 0x00, 0x00, 0x01, 0x02, 0x11, 0x08, 0x00, 0x00, 0x00});
    // With this bit clear, validation refuses the compressed mode. The tests call dscSink before
    // attachTrained so that the sink already holds these values when it is plugged.
    sink.set_dpcd(0x120, fecReady ? 1 : 0);
}

// Needs 594 MHz * 24 bits = 14.256 Gbit/s, against 8.64 on the two 5.4 Gbit/s lanes the DSC tests
// use, so it cannot go uncompressed.
LyxAVLinkRecord uhd() {
    LyxAVLinkRecord r = video(3840, 4400, 594000000);
    r.data.video.timing.vertical = {2250, 2160, 10, 72, 8, 60u << 16, 1, 0};
    r.data.video.color.flags = 1;  // the colour mode can be compressed
    return r;
}

TEST_F(LinkCommands, AModeThatFitsOnlyCompressedIsAcceptedWithDSC) {
    uint32_t status = 1;
    // Declared outside the lambda because validateLink writes its choice back into the caller's
    // record, which is checked after the run.
    LyxAVLinkRecord link = uhd();
    run([&] {
        dscSink(sink_, true);
        LyxDPDevice* device = attachTrained(2, 0x14);
        status = controller->validateLink(device, &link);
    });
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(link.data.video.flags & 1, 1u);  // the caller sees DSC chosen
    // Bits per pixel are counted in sixteenths: 0x80 is 8 bits a pixel, and the upper bound of 24
    // * 16 is the uncompressed size.
    EXPECT_GE(link.data.video.dscBitsPerPixel, 0x80u);
    EXPECT_LE(link.data.video.dscBitsPerPixel, 24u * 16);
}

TEST_F(LinkCommands, DSCNeedsFECUnlessConfiguredOtherwise) {
    uint32_t status = 0;
    run([&] {
        dscSink(sink_, false);
        LyxDPDevice* device = attachTrained(2, 0x14);
        LyxAVLinkRecord link = uhd();
        link.data.video.flags = 1;
        status = controller->validateLink(device, &link);
    });
    EXPECT_EQ(status, 0xe00002e2u);
}

// A compressed mode may start narrower than it was prepared, its front
// porch moved out; any other change, a refresh rate above all, needs a new
// prepare.
TEST_F(LinkCommands, ACompressedStartMayOnlyNarrowWhatWasPrepared) {
    struct Case {
        const char* what;
        uint32_t refresh, active, frontPorch, status;
    };
    // The accepted case must stay last: once a start succeeds, later ones are refused for being
    // active already, whatever their timing. It passes because active plus front porch is
    // unchanged, 3800 + 216 = 3840 + 176 = 4016.
    const Case cases[] = {
        {"another refresh rate", 50, 3840, 176, 0xe00002c2},
        {"a wider active area", 60, 3850, 176, 0xe00002c2},
        {"a shorter front porch", 60, 3840, 170, 0xe00002c2},
        {"narrower, the porch moved out", 60, 3800, 216, 0},
    };
    uint32_t prepared = 1;
    std::vector<uint32_t> statuses;
    size_t logged = 0;
    run([&] {
        LyxAVLogSetLevel("VidraController", kLyxAVLogError);
        dscSink(sink_, true);
        LyxDPDevice* device = attachTrained(2, 0x14, true);
        LyxAVLinkRecord link = uhd();
        link.data.video.timing.horizontal.FrontPorch = 176;
        prepared = controller->prepareLink(device, &link);
        for (const Case& c : cases) {
            LyxAVLinkRecord start = link;
            start.data.video.timing.vertical.SyncRate = c.refresh << 16;
            start.data.video.timing.horizontal.Active = c.active;
            start.data.video.timing.horizontal.FrontPorch = c.frontPorch;
            statuses.push_back(controller->startLink(device, &start));
        }
        // The two messages are counted together, so 2 is the total and does not tell which refused
        // case logged which line.
        logged = qumb_test::lines_with("error: non-DSC attributes changed after prepareLink()").size() +
                 qumb_test::lines_with("error: horizontal active (3850) must not be greater").size();
        LyxAVLogSetLevel("VidraController", 0);
    });
    EXPECT_EQ(prepared, 0u);
    ASSERT_EQ(statuses.size(), std::size(cases));
    for (size_t i = 0; i < statuses.size(); ++i) EXPECT_EQ(statuses[i], cases[i].status) << cases[i].what;
    EXPECT_EQ(logged, 2u);
}

// Validation traces the mode it checks (level 7, mask bit 3).
TEST_F(LinkCommands, ValidationTracesTheModeItChecks) {
    std::vector<size_t> lines;
    run([&] {
        LyxAVLogSetLevel("VidraController", kLyxAVLogDebug);
        LyxAVLogSetMask("VidraController", 1u << 3);
        LyxDPDevice* device = attachTrained(4, 0x14);
        LyxAVLinkRecord link = video(1920, 2200, 148500000);
        EXPECT_EQ(controller->validateLink(device, &link), 0u);
        // The log keeps the first 128 characters of a line.
        for (const char* line : {"Color: depth=8bpc encoding=0", "Horizontal: total=2200 frontPorch=88 syncWidth=44",
                                 "Vertical: total=1125 frontPorch=4 syncWidth=5 backPorch=36",
                                 "Timing: pixelClock=148500000 interlaced=0 split=0"})
            lines.push_back(qumb_test::lines_with(line).size());
        // Level and mask are set by name rather than on this controller, so they are put back for
        // the tests that follow.
        LyxAVLogSetLevel("VidraController", 0);
        LyxAVLogSetMask("VidraController", 0);
    });
    EXPECT_EQ(lines, (std::vector<size_t>{1, 1, 1, 1}));
}

}  // namespace
