// The video stream registers and the take-over of a stream the boot loader
// left running.
#include "display/dp/tx/tests/dptx_fixture.h"

namespace {

using namespace dptx_test;

class Stream : public DPTXTest {};

LyxAVVideoLinkData video1080p() {
    LyxAVVideoLinkData d = {};
    d.timing.horizontal = {2200, 1920, 44, 148, 88, 0, 1, 0};
    d.timing.vertical = {1125, 1080, 5, 36, 4, 60u << 16, 1, 0};
    d.timing.pixelClock = 148500000;
    return d;
}

TEST_F(Stream, TheLineTimeCountsSymbolClocksPerLinePlusOne) {
    std::vector<uint32_t> writes;
    run([&] {
        build();
        port->rate = 0x0A;  // 2.7 Gbit/s: a 270 MHz symbol clock
        core_.clear_writes();
        EXPECT_EQ(controller->configureLineTime(nullptr, video1080p()), 0u);
        writes = core_.writes_to(0x160);
    });
    EXPECT_EQ(writes, std::vector<uint32_t>{4001});
}

TEST_F(Stream, TheBandwidthRatioMayNotExceedOneByMoreThanAUnit) {
    uint32_t exact = 1, above = 0;
    std::vector<uint32_t> ratio, nVid;
    run([&] {
        build();
        core_.clear_writes();
        exact = controller->configureVideoMN(nullptr, video1080p(), 0x10001);
        ratio = core_.writes_to(0x6E4);
        nVid = core_.writes_to(0x710);
        core_.clear_writes();
        above = controller->configureVideoMN(nullptr, video1080p(), 0x10002);
        ratio.push_back(uint32_t(core_.writes_to(0x6E4).size()));
    });
    EXPECT_EQ(exact, 0u);
    EXPECT_EQ(above, 0xe00002c2u);
    ASSERT_EQ(ratio.size(), 2u);
    EXPECT_EQ(ratio[0] & 0xFFFF, 0x8000u);
    EXPECT_EQ(ratio[1], 0u);  // the refused ratio writes nothing
    EXPECT_EQ(nVid, std::vector<uint32_t>{0x80});
}

TEST_F(Stream, TheFECRatioScalesTheBandwidthRatio) {
    uint32_t value = 0;
    run([&] {
        build();
        controller->setBandwidthRatio(0x4000);
        value = core_.reg(0x6E4);
    });
    EXPECT_EQ(value, 0x41894000u);
}

TEST_F(Stream, TheFrameTimeIsTheRefreshPeriodRounded) {
    LyxAVVideoLinkData d = video1080p();
    d.timing.vertical.SyncRate = uint32_t(59.94 * 65536);
    EXPECT_EQ(CorvaneLyxDPTXController::getFrameTimeMs(d), 17u);
    d.timing.vertical.SyncRate = 120u << 16;
    EXPECT_EQ(CorvaneLyxDPTXController::getFrameTimeMs(d), 8u);
    d.timing.vertical.SyncRate = 0;
    EXPECT_EQ(CorvaneLyxDPTXController::getFrameTimeMs(d), 0u);
}

TEST_F(Stream, ABootLoaderStreamTimedFromTheRegistersIsTakenOver) {
    uint32_t preconfigured = 0;
    size_t inits = 1;
    bool enabled = false, device = false;
    run([&] {
        core_.set_reg(0x8C, 1u << 5);
        core_.set_reg(0x44, 1u << 4);
        const uint32_t timing[] = {1125, 1080, 4, 5, 36, 2200, 1920, 88, 44, 148};
        for (uint32_t i = 0; i < 10; ++i) core_.set_reg(0x48 + 4 * i, timing[i]);
        core_.set_reg(0x718, 18022);
        core_.set_reg(0x710, 0x80);
        core_.set_reg(0x684, 4);
        core_.set_hot_plug(true);
        Options o;
        o.internal = true;
        build(o);
        QumbSleepMilliseconds(10);
        preconfigured = port->preconfiguredActivations;
        inits = core_.writes_to(0x6C4).size();
        bool on = false;
        enabled = core_.reg(0x20) == 0 && controller->powered() && (controller->getPower(&on), on);
        device = controller->device() != nullptr;
    });
    EXPECT_EQ(preconfigured, 1u);
    EXPECT_EQ(inits, 0u);  // no core reset
    EXPECT_TRUE(enabled);
    EXPECT_TRUE(device);  // the addition is signalled at once
}

// A running stream with neither register timing nor BIST cannot be
// described: the core is power-cycled and started afresh, the firmware runs on.
TEST_F(Stream, ABootLoaderStreamThatCannotBeReadBackIsDroppedNotFatal) {
    uint32_t preconfigured = 1, activations = 0;
    std::vector<uint32_t> init;
    run([&] {
        core_.set_reg(0x8C, 1u << 5);
        build();
        preconfigured = port->preconfiguredActivations;
        activations = port->activations;
        init = core_.writes_to(0x6C4);
    });
    EXPECT_EQ(preconfigured, 0u);
    EXPECT_EQ(activations, 1u);
    EXPECT_EQ(init, std::vector<uint32_t>{6750});
    EXPECT_EQ(qumb_test::lines_with("must have F_SEL=1").size(), 1u);
}

// A read-back stream's colour comes from 0x24's format and range bits and
// 0x28's coefficient bit: each describes an encoding, a colorimetry and a
// range; the two combinations that describe none are refused.
TEST_F(Stream, AReadBackStreamsColourNamesItsEncodingColorimetryAndRange) {
    struct Case {
        uint32_t format, range, coefficient;
        uint32_t status, encoding, colorimetry, dynamicRange;
    };
    const Case cases[] = {
        {0, 0, 0, 0, 0, 16, 0},          // RGB, default RGB
        {0, 1, 0, 0, 0, 10, 1},          // RGB, sRGB
        {0, 1, 1, 0, 0, 13, 1},          // RGB, AdobeRGB
        {1, 0, 0, 0, 2, 2, 0},           // 4:2:2, xvYCC601
        {1, 1, 1, 0, 2, 1, 1},           // 4:2:2, BT.709
        {2, 1, 0, 0, 3, 0, 1},           // 4:4:4, BT.601
        {3, 0, 1, 0, 0, 11, 0},          // wide-gamut RGB, scRGB
        {3, 1, 0, 0, 0, 14, 1},          // DCI-P3 (D65)
        {0, 0, 1, 0xe00002e6, 0, 0, 0},  // index 1
        {3, 1, 1, 0xe00002e6, 0, 0, 0},  // index 15
    };
    std::vector<LyxAVVideoLinkData> read;
    std::vector<uint32_t> statuses;
    run([&] {
        build();
        core_.set_reg(0x44, 1u << 4);
        const uint32_t timing[] = {1125, 1080, 4, 5, 36, 2200, 1920, 88, 44, 148};
        for (uint32_t i = 0; i < 10; ++i) core_.set_reg(0x48 + 4 * i, timing[i]);
        core_.set_reg(0x718, 18022);
        core_.set_reg(0x710, 0x80);
        for (const Case& c : cases) {
            core_.set_reg(0x24, c.format | c.range << 7 | 1u << 4);
            core_.set_reg(0x28, c.coefficient << 7);
            LyxAVVideoLinkData d = {};
            statuses.push_back(controller->getSlaveVideoLinkDataFromRegisters(&d));
            read.push_back(d);
        }
    });
    ASSERT_EQ(read.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(statuses[i], c.status) << i;
        if (c.status) continue;
        EXPECT_EQ(read[i].color.PixelEncoding, c.encoding) << i;
        EXPECT_EQ(read[i].color.Colorimetry, c.colorimetry) << i;
        EXPECT_EQ(read[i].color.DynamicRange, c.dynamicRange) << i;
        EXPECT_EQ(read[i].color.Depth, 8u) << i;
    }
}

// Without a preconfigured clock the stream clock is the measured M_VID at
// the port's rate: 0x14 x 18022 x 27 MHz / 0x8000 here. A rate outside the
// controller's limits and a clock above the wrap's are logged, the clock
// kept.
TEST_F(Stream, TheStreamClockIsTheMeasuredMVidAtThePortsRate) {
    uint64_t clock = 0, outside = 0;
    size_t logged = 0;
    run([&] {
        LyxAVLogSetLevel("VidraController", kLyxAVLogError);
        build();
        core_.set_reg(0x718, 18022);
        core_.set_reg(0x710, 0x80);
        clock = controller->getVideoStreamClock();
        controller->setMaxLinkRateLimit(0x0A);
        outside = controller->getVideoStreamClock();
        logged = qumb_test::lines_with("link rate 0x14 is outside of link rate limits max=0x0a").size();
        LyxAVLogSetLevel("VidraController", 0);
    });
    EXPECT_EQ(clock, 0x14ull * 18022 * 27000000 / 0x8000);
    EXPECT_EQ(outside, clock);
    EXPECT_EQ(logged, 1u);
}

}  // namespace
