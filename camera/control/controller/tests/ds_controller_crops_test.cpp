// The host's crops and the front end's size over a 4000 x 3000 sensor: the
// largest front-end output at the pipeline's ends, the automatic size
// keeping the host crops' aspect and moving them into its output (also
// when the front end upscales), a BES crop sent twice, a front-end size
// resizing the crops the host left alone, and a colour range past 2.
#include <cstring>
#include <vector>

#include "camera/control/controller/tests/zoom_rig.h"
#include "camera/frame/procwin/proc_window_service.h"

namespace camtest {
namespace {

using CropMsc = ZoomMsc;
using RequestIC = ZoomIC;

sDSCChannelInfo sensor(uint32_t w, uint32_t h) {
    sDSCChannelInfo r = {};
    r.rawWidth = static_cast<uint16_t>(w), r.rawHeight = static_cast<uint16_t>(h);
    r.sensorOutputRect = {0, 0, w, h};
    return r;
}

TEST(HostCrops, TheLargestFrontEndOutputAtThePipelinesEnds) {
    struct Case {
        uint32_t w, h;
        uint8_t sbs;
        uint32_t wantW, wantH;
    };
    const Case cases[] = {
        {100, 80, 0, 320, 240},       // a very small sensor: the least
        {100, 80, 1, 640, 480},       // side by side: its least
        {1000, 750, 0, 1052, 788},    // 5 % room, width to 4, height to 2
        {1000, 750, 1, 1056, 788},    // width to 8, height to 4
        {8000, 6000, 0, 4224, 3176},  // the pipeline's most
    };
    Camera c;
    std::vector<std::pair<uint32_t, uint32_t>> got;
    c.run([&] {
        CropMsc msc;
        for (const Case& k : cases) {
            sDSCChannelInfo r = sensor(k.w, k.h);
            r.sbsEnable = k.sbs;
            r.pendingFesCrop = {0, 0, k.w, k.h};
            r.pendingFesWidth = static_cast<uint16_t>(k.w), r.pendingFesHeight = static_cast<uint16_t>(k.h);
            place(msc, 0, r);
            EXPECT_EQ(msc.ComputeSinglePipelineMaxFESOutputSize(0), 0);
            got.emplace_back(msc.Channel(0)->maxFesWidth, msc.Channel(0)->maxFesHeight);
        }
    });
    ASSERT_EQ(got.size(), std::size(cases));
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].first, cases[i].wantW) << i;
        EXPECT_EQ(got[i].second, cases[i].wantH) << i;
    }
}

// A 200 x 150 host crop at half scale: the output grows to 320 x 240 (its
// aspect), the front-end crop 640 x 480 about the crop's place, and the
// crop lands centred in the new output.
TEST(HostCrops, AutomaticSizeKeepsTheHostCropsAspect) {
    Camera c;
    sDSCChannelInfo after = {};
    c.run([&] {
        CropMsc msc;
        sDSCChannelInfo r = sensor(4000, 3000);
        r.pendingFesCrop = {0, 0, 4000, 3000}, r.pendingFesWidth = 2000, r.pendingFesHeight = 1500;
        r.hostCrop[0] = {900, 700, 200, 150}, r.cropByHost[0] = 1;
        place(msc, 0, r);
        msc.ApplyFESAdjustment(0);
        after = *msc.Channel(0);
    });
    EXPECT_EQ(after.fesOutputWidth, 320);
    EXPECT_EQ(after.fesOutputHeight, 240);
    expectRect(after.fesCrop, {1680, 1310, 640, 480}, "front end");
    expectRect(after.fesCrop1x, {1680, 1310, 640, 480}, "front end 1.0x");
    expectRect(after.besCrop, {60, 44, 200, 150}, "bes");
    expectRect(after.besCrop1x, {60, 44, 200, 150}, "bes 1.0x");
    EXPECT_EQ(after.fesEnabled, 1);
}

// The front end upscales 2x (its crop half its output): the crops still
// move into its output, at twice their offset from the crop.
TEST(HostCrops, CropsMoveIntoAnUpscalingFrontEnd) {
    Camera c;
    sDSCChannelInfo after = {};
    c.run([&] {
        CropMsc msc;
        sDSCChannelInfo r = sensor(4000, 3000);
        r.pendingFesCrop = {0, 0, 1000, 750}, r.pendingFesWidth = 2000, r.pendingFesHeight = 1500;
        r.hostCrop[0] = {500, 400, 1000, 600}, r.hostCrop[1] = {700, 500, 800, 500};
        r.cropByHost[0] = r.cropByHost[1] = 1;
        place(msc, 0, r);
        msc.ApplyFESAdjustment(0);
        after = *msc.Channel(0);
    });
    EXPECT_EQ(after.fesOutputWidth, 1000);
    EXPECT_EQ(after.fesOutputHeight, 600);
    expectRect(after.fesCrop, {250, 200, 500, 300}, "front end");
    expectRect(after.besCrop, {0, 0, 1000, 600}, "bes");
    expectRect(after.auxCrop, {200, 100, 800, 500}, "aux");
}

// A new BES crop pauses the idle channel's capture around the change and
// becomes the 1.0x crop; the same crop again sends nothing to the capture.
// A front-end size resizes the crops the host left alone; a colour range
// past 2 is refused.
TEST(HostCrops, ABesCropTwiceChangesNothingAndTheFrontEndSizeResizesTheRest) {
    Camera c;
    std::vector<uint32_t> first, second;
    sDSCChannelInfo after = {};
    int ranges[2] = {};
    c.run([&] {
        CropMsc msc;
        RequestIC ic;
        sDSCChannelInfo r = sensor(4000, 3000);
        r.outputConfigPending = 1;
        r.hostCrop[1] = {0, 0, 10, 10}, r.cropByHost[1] = 1;
        sDSCChannelInfo* p = place(msc, 0, r);
        p->hIC = &ic;
        const sDSCRect crop = {100, 50, 1280, 720};
        msc.ProcessBESCropCommand(0, &crop, 0);
        first = ic.requests;
        ic.requests.clear();
        msc.ProcessBESCropCommand(0, &crop, 0);
        second = ic.requests;
        msc.ProcessBESCropCommand(0, &crop, 2);
        p->cropByHost[0] = 0;
        msc.ProcessFESSizeCommand(0, 1920, 1080);
        after = *p;
        ranges[0] = msc.OutputColorRangeConfig(p, 2, 0);
        ranges[1] = msc.OutputColorRangeConfig(p, 3, 0);
    });
    EXPECT_EQ(first, (std::vector<uint32_t>{17, 16, 16}));  // mode got, paused, restored
    EXPECT_TRUE(second.empty());
    // The host gave no BES crop now: it and its 1.0x copy take the output;
    // the AUX crop the host gave stays.
    expectRect(after.besCrop, {100, 50, 1920, 1080}, "bes");
    expectRect(after.besCrop1x, {100, 50, 1920, 1080}, "bes 1.0x");
    EXPECT_EQ(after.auxCrop1x.width, 0u);
    EXPECT_EQ(after.outputs[0].width, 1920u);
    expectRect(after.yccCrop, {0, 0, 1920, 1080}, "ycc");
    EXPECT_EQ(after.fesHorizontalInput, 1920);
    EXPECT_EQ(ranges[0], 0);
    EXPECT_EQ(ranges[1], -1);
}

// The host's front-end crop becomes the 1.0x crop, turns the
// processing windows' front-end scaler on and places window 2.
TEST(HostCrops, AFrontEndCropTurnsTheScalersWindowsOn) {
    Camera c;
    bool before = true, after = false;
    CProcWindowService::sRect window = {};
    sDSCRect crop1x = {};
    c.run([&] {
        CropMsc msc;
        CProcWindowService windows("ProcWin", nullptr, 6);
        sDSCChannelInfo* p = place(msc, 1, sensor(4000, 3000));
        before = windows.FsclEnable(1);
        const sDSCRect crop = {200, 100, 3600, 2700};
        msc.ProcessFESCropCommand(1, &crop);
        after = windows.FsclEnable(1);
        window = windows.Windows(1).rects[2];
        crop1x = p->fesCrop1x;
    });
    EXPECT_FALSE(before);
    EXPECT_TRUE(after);
    EXPECT_EQ(window.x, 200u);
    EXPECT_EQ(window.width, 3600u);
    expectRect(crop1x, {200, 100, 3600, 2700}, "fes 1.0x");
}

// A reprocessed frame's metadata (block at 64): its crops and sizes become
// the channel's, the AUX crop the preview's; the older layout's flag
// takes the whole raw frame; a block past the metadata changes nothing.
TEST(HostCrops, ReprocessedMetadataCropsBecomeTheChannels) {
    constexpr uint32_t kBlock = 64;
    auto metadata = [](uint16_t version, size_t bytes) {
        std::vector<uint8_t> m(bytes, 0);
        auto put = [&](uint32_t at, std::initializer_list<uint16_t> v) {
            for (uint16_t w : v) std::memcpy(&m[kBlock + at], &w, 2), at += 2;
        };
        std::memcpy(&m[0], &version, 2);
        const uint32_t block = kBlock;
        std::memcpy(&m[20], &block, 4);
        put(24, {1000, 750});
        put(52, {10, 20, 300, 200});
        put(400, {4});
        put(404, {50, 60, 800, 600, 400, 300});
        put(436, {0, 0, 100, 80});
        put(492, {16, 8, 900, 700});
        put(512, {2000, 1500});
        put(624, {4, 2, 1000, 750});
        if (bytes > kBlock + 661) m[kBlock + 661] = 1;
        return m;
    };
    Camera c;
    sDSCChannelInfo got[4] = {};
    int results[4] = {};
    bool auxPreview[4] = {};
    c.run([&] {
        ZoomMsc msc;
        const sDSCChannelInfo before = sensor(4000, 3000);
        std::vector<uint8_t> current = metadata(1900, kBlock + 662), cut = metadata(1900, kBlock + 661);
        std::vector<uint8_t> older = metadata(1800, kBlock + 632), legacy = metadata(1000, kBlock + 632);
        legacy[kBlock + 43] = 1;
        const std::vector<uint8_t>* cases[4] = {&current, &cut, &older, &legacy};
        for (int k = 0; k < 4; ++k) {
            sDSCChannelInfo* r = place(msc, 0, before);
            r->outputConfigPending = 1;
            results[k] = msc.RawReprocessConfigurationUpdate(r, cases[k]->data(), cases[k]->size(), false);
            got[k] = *r;
            auxPreview[k] = r->previewCrop == &r->auxCrop;
        }
    });
    EXPECT_EQ(results[0], 0);
    EXPECT_EQ(got[0].previewScaler, 1);
    EXPECT_TRUE(auxPreview[0]);
    EXPECT_FALSE(auxPreview[2]);
    expectRect(got[0].besCrop, {10, 20, 300, 200}, "bes");
    expectRect(got[0].auxCrop, {0, 0, 100, 80}, "aux");
    expectRect(got[0].fesCrop, {34, 52, 800, 600}, "front end in the DMA crop");
    EXPECT_EQ(got[0].fesOutputWidth, 400);
    expectRect(got[0].sensorCrop, {0, 0, 1000, 750}, "sensor");
    expectRect(got[0].dmaCrop, {20, 10, 900, 700}, "dma");
    EXPECT_EQ(got[0].rawWidth, 1000);
    EXPECT_EQ(results[1], -1);
    EXPECT_EQ(got[1].rawWidth, 4000);
    EXPECT_EQ(got[1].besCrop.width, 0u);
    EXPECT_EQ(results[2], 0);
    EXPECT_EQ(got[2].previewScaler, 0);
    expectRect(got[2].fesCrop, {34, 52, 800, 600}, "front end, older");
    expectRect(got[3].fesCrop, {0, 0, 2000, 1500}, "front end, legacy");
    expectRect(got[3].besCrop, {0, 0, 2000, 1500}, "bes, legacy");
    expectRect(got[3].dmaCrop, {4, 2, 2000, 1500}, "dma, legacy");
}

}  // namespace
}  // namespace camtest
