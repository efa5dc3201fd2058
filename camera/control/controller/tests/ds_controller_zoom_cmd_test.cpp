// The zoom commands over a 4000 x 3000 raw frame: the host's zoom (0x810)
// raised to 1.0x, kept for a start or sent while streaming, the dual
// camera's hand-over at the field-of-view ratio, the multi-camera zoom's
// groups in one record each, the per-output mapping with the AUX scaler
// on the BES output, the reset to 1.0x, and the statistics windows
// following the zoom.
#include <array>
#include <cstring>
#include <vector>

#include "camera/control/controller/tests/fe_stat_probe.h"
#include "camera/control/controller/tests/zoom_rig.h"

namespace camtest {
namespace {

constexpr uint32_t kEntry = ZoomIC::kEntry;

std::vector<uint8_t> zoomMessage(uint32_t channelWord, uint16_t zoom, size_t bytes = 16) {
    std::vector<uint8_t> m(bytes, 0);
    const uint16_t id = 0x810;
    std::memcpy(&m[4], &id, 2);
    std::memcpy(&m[8], &channelWord, 4);
    if (bytes >= 14) std::memcpy(&m[12], &zoom, 2);
    return m;
}

int send(ZoomMsc& msc, std::vector<uint8_t>& m) {
    uint32_t reply = 0;
    uint16_t status = 0;
    return msc.ChannelCommand(m.data(), static_cast<uint32_t>(m.size()), reply, status, false);
}

// The output enable keeps each output's enable (a past output changes
// nothing); turning one off forgets the host's crop of it; a message short
// of the enable byte is refused.
TEST(ZoomCommands, TheOutputEnableKeepsEachOutputsEnable) {
    auto enable = [](uint32_t output, uint8_t on, size_t bytes = 17) {
        std::vector<uint8_t> m(bytes, 0);
        const uint16_t id = 0xB12;
        std::memcpy(&m[4], &id, 2);
        std::memcpy(&m[12], &output, 4);
        if (bytes > 16) m[16] = on;
        return m;
    };
    Camera c;
    std::vector<int> results;
    uint8_t bes = 0, aux = 9, ycc = 0, besAfter = 9, cropKept = 9;
    c.run([&] {
        ZoomMsc msc;
        sDSCChannelInfo* r = place(msc, 0, frontEnd());
        r->cropByHost[0] = 1;
        for (auto m : {enable(0, 1), enable(2, 1), enable(3, 1)}) results.push_back(send(msc, m));
        bes = r->besEnable, aux = r->auxEnable, ycc = r->yccEnable;
        std::vector<uint8_t> off = enable(0, 0), shortOne = enable(1, 1, 16);
        results.push_back(send(msc, off));
        results.push_back(send(msc, shortOne));
        besAfter = r->besEnable, cropKept = r->cropByHost[0];
    });
    EXPECT_EQ(results, (std::vector<int>{0, 0, 0, 0, -1}));
    EXPECT_EQ(bes, 1);
    EXPECT_EQ(aux, 0);
    EXPECT_EQ(ycc, 1);
    EXPECT_EQ(besAfter, 0);
    EXPECT_EQ(cropKept, 0);
}

// 0.5x answers 1.0x in the message and is kept for the start; 2.0x on a
// streaming channel reaches the capture at once; a message short of the
// factor is refused.
TEST(ZoomCommands, TheHostZoomIsRaisedKeptForTheStartOrSentWhileStreaming) {
    Camera c;
    std::vector<uint8_t> half = zoomMessage(0, 512), twice = zoomMessage(0, 2048), shortOne = zoomMessage(0, 0, 13);
    int results[3] = {};
    sDSCChannelInfo kept = {};
    std::vector<std::vector<uint8_t>> records;
    c.run([&] {
        ZoomMsc msc;
        ZoomIC ic;
        sDSCChannelInfo* r = place(msc, 0, frontEnd());
        r->hIC = &ic;
        results[0] = send(msc, half);
        kept = *r;
        r->streaming = 1;
        std::vector<uint8_t> again = twice;
        results[1] = send(msc, again);
        results[2] = send(msc, shortOne);
        records = ic.records;
    });
    EXPECT_EQ(results[0], 0);
    uint16_t answered;
    std::memcpy(&answered, &half[12], 2);
    EXPECT_EQ(answered, 1024);
    for (uint32_t z : kept.pendingZoom) EXPECT_EQ(z, 1024u);
    EXPECT_EQ(kept.zoomReceived, 1);
    EXPECT_EQ(std::memcmp(kept.zoomCommand, half.data(), 16), 0);
    EXPECT_EQ(results[1], 0);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(word(records[0], 44), 1000u);  // front-end crop at 2.0x
    EXPECT_EQ(word(records[0], 52), 2000u);
    EXPECT_EQ(records[0][292], 0);  // not at a start
    EXPECT_EQ(word(records[0], 300), 1u);
    EXPECT_EQ(results[2], -1);
}

// Channel 1 sees twice channel 0's field: below 2.0x it stays at 1.0x,
// past it it takes the rest; the ratios go with the pending factors.
TEST(ZoomCommands, TheDualCameraHandsOverAtTheFieldOfViewRatio) {
    struct Got {
        uint32_t zoom[2], ratios[2][2];
    };
    Camera c;
    std::vector<Got> got;
    c.run([&] {
        ZoomMsc msc;
        for (uint16_t z : {1536, 4096}) {
            place(msc, 0, frontEnd())->fovDeltaH = 2048;
            place(msc, 1, frontEnd());
            std::vector<uint8_t> m = zoomMessage(0x80000000u, z);
            send(msc, m);
            Got g = {};
            for (int k = 0; k < 2; ++k) {
                const sDSCChannelInfo* r = msc.Channel(k);
                g.zoom[k] = r->pendingZoom[0];
                g.ratios[k][0] = r->pendingRatios[0], g.ratios[k][1] = r->pendingRatios[1];
            }
            got.push_back(g);
        }
    });
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].zoom[0], 1536u);
    EXPECT_EQ(got[0].zoom[1], 1024u);
    // The front end at 1.5x, the back ends at 1.0x: 1.5x seen.
    for (int k = 0; k < 2; ++k) EXPECT_EQ(got[0].ratios[k][0], 1536u) << k;
    EXPECT_EQ(got[1].zoom[0], 4096u);
    EXPECT_EQ(got[1].zoom[1], 2048u);
    // Channel 1 at 2.0x, times the field-of-view ratio.
    for (int k = 0; k < 2; ++k) EXPECT_EQ(got[1].ratios[k][1], 4096u) << k;
}

std::vector<uint8_t> multiCam(std::initializer_list<std::array<uint16_t, 4>> entries) {
    std::vector<uint8_t> m(10 + 8 * entries.size(), 0);
    const uint16_t n = static_cast<uint16_t>(entries.size());
    std::memcpy(&m[8], &n, 2);
    size_t at = 10;
    for (const auto& e : entries) std::memcpy(&m[at], e.data(), 8), at += 8;
    return m;
}

// Channels 0 and 1 zoom as one group and 2 and 3 as another, each group
// in one record to the capture; 0.5x is raised in the message itself; a
// message no group can carry changes nothing.
TEST(ZoomCommands, MultiCameraZoomGoesByGroupsAndRefusesWhatTheyCannotCarry) {
    Camera c;
    std::vector<uint8_t> four =
        multiCam({{0, 512, 1024, 1024}, {1, 2048, 1024, 1024}, {2, 1024, 1024, 1024}, {3, 1536, 1024, 1024}});
    std::vector<uint8_t> fiveOthers = multiCam({{0, 512, 512, 512},
                                                {1, 1024, 1024, 1024},
                                                {4, 1024, 1024, 1024},
                                                {5, 1024, 1024, 1024},
                                                {0, 1024, 1024, 1024}});
    std::vector<uint8_t> pastFive = multiCam({{6, 512, 512, 512}});
    const std::vector<uint8_t> fiveBefore = fiveOthers;
    int results[4] = {};
    std::vector<std::vector<uint8_t>> groups;
    sDSCChannelInfo after[4] = {};
    c.run([&] {
        ZoomMsc msc;
        ZoomIC ic;
        sDSCChannelInfo r = frontEnd();
        r.besEnable = 1, r.outputs[0].width = 1000, r.outputs[0].height = 750;
        for (uint64_t ch = 0; ch < 6; ++ch) place(msc, ch, r)->hIC = &ic;
        msc.Channel(1)->streaming = 1;
        const bool notStreaming[6] = {true, false, true, true, true, true};
        results[0] = msc.ProcessMulitCamZoomCommand(four.data(), 4, notStreaming);
        for (int ch = 0; ch < 4; ++ch) after[ch] = *msc.Channel(ch);
        results[1] = msc.ProcessMulitCamZoomCommand(fiveOthers.data(), 5, notStreaming);
        results[2] = msc.ProcessMulitCamZoomCommand(pastFive.data(), 1, notStreaming);
        results[3] = msc.ProcessMulitCamZoomCommand(four.data(), 7, notStreaming);
        groups = ic.groups;
    });
    EXPECT_EQ(results[0], 0);
    uint16_t raised;
    std::memcpy(&raised, &four[12], 2);
    EXPECT_EQ(raised, 1024);
    ASSERT_EQ(groups.size(), 2u);
    ASSERT_EQ(groups[0].size(), 2 * kEntry);
    ASSERT_EQ(groups[1].size(), 2 * kEntry);
    EXPECT_EQ(word(groups[0], 0), 0u);
    EXPECT_EQ(word(groups[0], kEntry), 1u);
    EXPECT_EQ(word(groups[1], 0), 2u);
    EXPECT_EQ(word(groups[1], kEntry), 3u);
    // Channel 1 streams: applied now; channel 3 keeps its factors for its start.
    EXPECT_EQ(groups[0][kEntry + 4 + 292], 0);
    EXPECT_EQ(groups[1][kEntry + 4 + 292], 1);
    EXPECT_EQ(word(groups[0], kEntry + 4 + 44), 1000u);  // channel 1's front end at 2.0x
    EXPECT_EQ(word(groups[1], kEntry + 4 + 44), 667u);   // channel 3's at 1.5x: (4000 - 2666) / 2
    EXPECT_EQ(after[0].lastMultiCamZoom.zoom[0], 1024);
    EXPECT_EQ(after[0].lastMultiCamZoom.valid, 1);
    EXPECT_EQ(after[3].pendingZoom[0], 1536u);
    EXPECT_EQ(after[3].pendingPerOutput, 1);
    EXPECT_EQ(after[3].zoomReceived, 1);
    EXPECT_EQ(after[0].zoomReceived, 0);
    for (int k = 1; k < 4; ++k) EXPECT_EQ(results[k], -1) << k;
    EXPECT_EQ(fiveOthers, fiveBefore);
}

// With the AUX scaler on the BES output, BES 2.0x and AUX 4.0x: the BES
// stage takes half its 1.0x crop, the AUX crop half the AUX 1.0x crop
// inside the BES output, the factors as asked; the front end takes the
// least factor of the enabled outputs.
TEST(ZoomCommands, PerOutputFactorsWithTheCascadedAuxScaler) {
    Camera c;
    CDSControllerRilo::sZoomCrops m = {};
    uint32_t zoom[3] = {2048, 4096, 512};
    CDSControllerRilo::sZoomCrops front = {};
    uint32_t frontZoom[3] = {2048, 4096, 1024};
    int result = -1;
    c.run([&] {
        ZoomMsc msc;
        sDSCChannelInfo r = {};
        r.rawWidth = 4000, r.rawHeight = 3000;
        r.besCrop1x = {0, 0, 4000, 3000};
        r.auxCrop1x = {0, 0, 1000, 750};
        r.outputs[0].width = 1000, r.outputs[0].height = 750;
        r.outputs[1].width = 200, r.outputs[1].height = 150;
        r.besEnable = r.auxEnable = r.auxCascade = 1;
        place(msc, 0, r);
        result = msc.MapPerOutputZoomFactor(0, zoom, false, &m);
        sDSCChannelInfo f = frontEnd();
        f.besEnable = f.auxEnable = 1;
        f.outputs[0].width = 500, f.outputs[0].height = 375;
        f.outputs[1].width = 250, f.outputs[1].height = 186;
        place(msc, 1, f);
        msc.MapPerOutputZoomFactor(1, frontZoom, false, &front);
    });
    EXPECT_EQ(result, 0);
    expectRect(m.bes[0], {1000, 750, 2000, 1500}, "bes");
    expectRect(m.bes[1], {250, 188, 500, 374}, "aux in the BES output");
    EXPECT_EQ(m.outWidth[0], 1000u);
    EXPECT_EQ(zoom[0], 2048u);
    EXPECT_EQ(zoom[1], 4096u);
    EXPECT_EQ(zoom[2], 1024u);  // raised
    EXPECT_EQ(m.residual[0], 1024u);
    // The front end at 2.0x (BES's, the lesser); the AUX back end the other 2.0x.
    expectRect(front.fes, {1000, 750, 2000, 1500}, "front end");
    expectRect(front.bes[0], {0, 0, 2000, 1500}, "bes after the front end");
    expectRect(front.bes[1], {500, 375, 1000, 750}, "aux after the front end");
}

// Side by side without the front-end scaler, 2.0x: the back end's crop
// lies in the front end's halved columns, so the raw DMA takes the sensor
// columns it covers (the middle 2000 of 4000), the front end their 1000
// halved, and the back end the whole of that.
TEST(ZoomCommands, SideBySideRawCropInSensorColumns) {
    Camera c;
    CDSControllerRilo::sZoomCrops m = {};
    uint32_t zoom[3] = {2048, 2048, 2048};
    c.run([&] {
        ZoomMsc msc;
        sDSCChannelInfo r = {};
        r.rawWidth = 4000, r.rawHeight = 3000, r.fesHShift = 1, r.sbsEnable = 1;
        r.besCrop1x = {0, 0, 2000, 3000};
        r.outputs[0].width = 500, r.outputs[0].height = 375;
        r.besEnable = 1;
        r.cropOption.dmaCropEnable = 1, r.cropOption.dmaAlignX = r.cropOption.dmaAlignY = 8;
        place(msc, 0, r);
        msc.MapPerOutputZoomFactor(0, zoom, false, &m);
    });
    expectRect(m.sensor, {0, 0, 4000, 3000}, "sensor");
    expectRect(m.dma, {1000, 744, 2000, 1512}, "dma");
    expectRect(m.fes, {0, 0, 1000, 1512}, "front end");
    expectRect(m.bes[0], {0, 6, 1000, 1500}, "bes");
}

// The reset to 1.0x: the stages' crops the whole frame (front-end columns
// halved by the shift), the back ends' 1.0x crops the current ones, the
// capture told the front end's.
TEST(ZoomCommands, SetOneTimesTakesTheWholeFrame) {
    Camera c;
    sDSCChannelInfo after = {};
    std::vector<std::vector<uint8_t>> fes1x;
    c.run([&] {
        ZoomMsc msc;
        ZoomIC ic;
        sDSCChannelInfo r = frontEnd();
        r.fesHShift = 1;
        r.besCrop = {10, 20, 300, 200};
        r.pendingZoom[0] = 2048;
        place(msc, 0, r)->hIC = &ic;
        msc.Set1xZoomFactor(0);
        after = *msc.Channel(0);
        fes1x = ic.fes1x;
    });
    expectRect(after.sensorCrop, {0, 0, 4000, 3000}, "sensor");
    expectRect(after.dmaCrop, {0, 0, 4000, 3000}, "dma");
    expectRect(after.fesCrop1x, {0, 0, 2000, 3000}, "front end 1.0x");
    expectRect(after.besCrop1x, {10, 20, 300, 200}, "bes 1.0x");
    EXPECT_EQ(after.pendingZoom[0], 1024u);
    ASSERT_EQ(fes1x.size(), 1u);
    EXPECT_EQ(word(fes1x[0], 8), 2000u);
}

// At 2.0x the BES crop (the front end's whole output) is 2000 x 1500 raw
// pixels from (1000, 750); the 4 x 3 grid over 10 %-90 % of it.
TEST(ZoomCommands, StatisticsWindowsFollowTheZoom) {
    struct ZoomProbe : FEStatProbe {
        int StatZoomUpdate(uint16_t a, uint16_t b, const sBTRect* r0, uint16_t c, uint16_t d, const sBTRect* r1,
                           const sBTRect*, const sBTRect* r3, const sBTRect* r4, uint16_t e, uint16_t f) override {
            got = {a,     b,         r0->x,      r0->y, r0->width, r0->height, c,          d, r1->x,
                   r1->y, r1->width, r1->height, r3->x, r3->y,     r4->width,  r4->height, e, f};
            return 0;
        }
        std::vector<uint32_t> got;
    };
    Camera c;
    std::vector<uint32_t> got;
    c.run([&] {
        ZoomMsc msc;
        ZoomIC ic;
        ZoomProbe probe;
        CAlgoControlFEStat facade{"AlgoCtrlFEStat00", nullptr, 255, 1, 0};
        facade.InitHandle(nullptr, nullptr, &probe, 0, 0);
        sDSCChannelInfo r = frontEnd();
        r.outputs[0].width = 1000, r.outputs[0].height = 750;
        place(msc, 0, r)->hIC = &ic;
        sDSCChannelInfoRilo* x = msc.RiloChannel(0);
        x->algoFEStat = &facade;
        x->tileGrid[0] = 4, x->tileGrid[1] = 3;
        const uint16_t rect[4] = {100, 100, 800, 800};
        std::memcpy(x->tileRect, rect, sizeof rect);
        msc.ApplyZoomFactor(0, 2048, false, false, nullptr);
        got = probe.got;
        x->algoFEStat = nullptr;
    });
    EXPECT_EQ(got, (std::vector<uint32_t>{1000, 750, 1000, 750, 2000, 1500, 400, 400, 1200, 900, 1600, 1200, 1200, 900,
                                          1600, 1200, 50, 50}));
}

}  // namespace
}  // namespace camtest
