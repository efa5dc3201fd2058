// The zoom mapping over a 4000 x 3000 raw frame: the front-end path's
// crops at 2.0x with and without the sensor crop, a factor below 1.0x
// taken as 1.0x, the residual the limits leave, and the path without the
// front-end scaler widening the box of what stays visible to 640 x 480.
#include <cstring>
#include <vector>

#include "camera/control/controller/tests/zoom_rig.h"
#include "camera/foundation/device/system_configurator_ridez.h"
#include "camera/foundation/device/tuning_params.h"
#include "framework/environment/environment.h"
#include "camera/foundation/services/tuning_service.h"

namespace camtest {
namespace {

sDSCChannelInfo rawOnly(sDSCRect bes) {
    sDSCChannelInfo r = {};
    r.rawWidth = 4000, r.rawHeight = 3000;
    r.besEnable = 1;
    r.outputs[0].width = 320, r.outputs[0].height = 240;
    r.besCrop1x = bes;
    r.auxCrop1x = {0, 0, 4000, 3000};
    r.cropOption.sensorCropEnable = 1;
    r.cropOption.alignX = r.cropOption.alignY = 16;
    return r;
}

struct Want {
    sDSCRect sensor, dma, fes, bes;
    uint32_t residual0;
};

TEST(ZoomMapping, CropsOfEveryStageFollowTheFactor) {
    struct Case {
        sDSCChannelInfo r;
        uint32_t zoom;
        Want want;
    };
    sDSCChannelInfo sensorCrop = frontEnd();
    sDSCChannelInfo::sCropOption& o = sensorCrop.cropOption;
    o.sensorCropEnable = 1, o.alignX = o.alignY = 8;
    sDSCChannelInfo none = {};
    none.rawWidth = 4000, none.rawHeight = 3000;
    const Case cases[] = {
        // 1.0x, no output, no sensor crop: the whole frame, nothing left.
        {none, 1024, {{0, 0, 4000, 3000}, {0, 0, 4000, 3000}, {0, 0, 4000, 3000}, {0, 0, 0, 0}, 1024}},
        // Below 1.0x: as 1.0x, the front-end crop inside its 1.0x crop.
        {frontEnd(), 512, {{0, 0, 4000, 3000}, {0, 0, 4000, 3000}, {0, 0, 4000, 3000}, {0, 0, 2000, 1500}, 1024}},
        {frontEnd(), 2048, {{0, 0, 4000, 3000}, {0, 0, 4000, 3000}, {1000, 750, 2000, 1500}, {0, 0, 2000, 1500}, 1024}},
        // Past the limit of 2.0x: the rest is the residual.
        {frontEnd(), 4096, {{0, 0, 4000, 3000}, {0, 0, 4000, 3000}, {1000, 750, 2000, 1500}, {0, 0, 2000, 1500}, 2048}},
        // The sensor crop takes the front end's margin, aligned to 8.
        {sensorCrop, 2048, {{1000, 744, 2000, 1512}, {0, 0, 2000, 1512}, {0, 6, 2000, 1500}, {0, 0, 2000, 1500}, 1024}},
        // Without the front-end scaler the box widens about its centre...
        {rawOnly({1000, 100, 400, 300}),
         1024,
         {{880, 0, 2240, 3000}, {0, 0, 2240, 3000}, {0, 0, 2240, 3000}, {120, 100, 400, 300}, 1024}},
        // ... never below 0 (a start under the alignment: no sensor crop).
        {rawOnly({50, 20, 400, 300}),
         1024,
         {{0, 0, 4000, 3000}, {0, 0, 4000, 3000}, {0, 0, 4000, 3000}, {50, 20, 400, 300}, 1024}},
    };
    Camera c;
    std::vector<CDSControllerRilo::sZoomCrops> got;
    int refused = 0;
    c.run([&] {
        ZoomMsc msc;
        for (const Case& k : cases) {
            sDSCChannelInfo* r = msc.Channel(0);
            const uint64_t ch = r->channel;
            CBufferPoolDynamic** pools = r->bufferPools;
            *r = k.r;
            r->channel = ch, r->bufferPools = pools;
            CDSControllerRilo::sZoomCrops z = {};
            EXPECT_EQ(msc.MapZoomFactor(0, k.zoom, false, &z), 0);
            got.push_back(z);
        }
        CDSControllerRilo::sZoomCrops z = {};
        refused = msc.MapZoomFactor(6, 1024, false, &z);
    });
    ASSERT_EQ(got.size(), std::size(cases));
    for (size_t i = 0; i < got.size(); ++i) {
        const Want& w = cases[i].want;
        expectRect(got[i].sensor, w.sensor, "sensor", i);
        expectRect(got[i].dma, w.dma, "dma", i);
        expectRect(got[i].fes, w.fes, "fes", i);
        expectRect(got[i].bes[0], w.bes, "bes", i);
        EXPECT_EQ(got[i].residual[0], w.residual0) << i;
    }
    EXPECT_EQ(refused, -1);
}

// A sensor tuning that keeps the crop within 400 x 300 of the frame's
// edges at every zoom.
class EdgeTuning : public CSensorTuningParam {
public:
    EdgeTuning() : CSensorTuningParam("EdgeTuning", nullptr) {}
    void SensorCropLimitGet(uint16_t c, uint16_t w, uint16_t h, uint16_t zoom, uint16_t* x, uint16_t* y) override {
        asked = {c, w, h, zoom};
        *x = 400, *y = 300;
    }
    std::vector<uint16_t> asked;
};

// At 2.0x through the front-end scaler (sensor crop aligned to 8): the
// sensor tuning's limit holds the sensor crop 400 x 300 in from the edges
// (asked with the configuration, the raw size and the zoom: for a zoom
// per output the one the front end takes); the distortion-corrected
// tiles of a compressed output put the sensor crop on the configurator's
// steps (2 and 32: alignments 3 and 8 become 6 and 32, sizes in steps of
// 2 and 32), a compressed output without the tiles leaves the crop
// option's; a compressed output 2 of 2600 lines holds the crop within
// the 200 lines it leaves above and below.
TEST(ZoomMapping, TheSensorCropKeepsTheTuningsLimitAndTheTilesSteps) {
    Camera c;
    CDSControllerRilo::sZoomCrops limited = {}, tiled = {}, untiled = {}, tall = {}, perOutput = {};
    std::vector<uint16_t> asked, askedPerOutput;
    c.run([&] {
        ZoomMsc msc;
        sDSCChannelInfo k = frontEnd();
        k.cropOption.sensorCropEnable = 1, k.cropOption.alignX = k.cropOption.alignY = 8;
        k.configIndex = 3;
        place(msc, 0, k);
        CTuningParamService service("tuning", nullptr);
        EdgeTuning t;
        service.TuningParamRegister(0, &t);
        msc.MapZoomFactor(0, 2048, false, &limited);
        asked = t.asked;
        sDSCChannelInfo aux = k;
        aux.auxEnable = 1, aux.outputs[1].width = 640, aux.outputs[1].height = 480;
        place(msc, 0, aux);
        uint32_t zoom[3] = {4096, 1536, 1024};
        msc.MapPerOutputZoomFactor(0, zoom, false, &perOutput);
        askedPerOutput = t.asked;
        service.TuningParamUnregister(0);
        auto* env = new CEnvironment("env", 64, true);
        auto* sc = new CSystemConfiguratorRidez("MSCSysConfigurator", nullptr, false);
        sDSCChannelInfo tiles = k;
        tiles.cropOption.alignX = 3;
        tiles.clrBeTileEnable = 1, tiles.outputs[0].compression = 1;
        place(msc, 0, tiles);
        msc.MapZoomFactor(0, 2048, false, &tiled);
        tiles.clrBeTileEnable = 0, tiles.cropOption.alignX = 8;
        place(msc, 0, tiles);
        msc.MapZoomFactor(0, 2048, false, &untiled);
        sDSCChannelInfo out2 = k;
        out2.outputs[2].compression = 1, out2.outputs[2].height = 2600;
        place(msc, 0, out2);
        msc.MapZoomFactor(0, 2048, false, &tall);
        delete sc;
        delete env;
    });
    expectRect(limited.sensor, {400, 296, 3200, 2408}, "limited sensor");
    expectRect(limited.fes, {600, 454, 2000, 1500}, "limited fes");
    EXPECT_EQ(asked, (std::vector<uint16_t>{3, 4000, 3000, 2048}));
    EXPECT_EQ(askedPerOutput, (std::vector<uint16_t>{3, 4000, 3000, 1536}));
    expectRect(tiled.sensor, {996, 736, 2008, 1536}, "tiled sensor");
    expectRect(tiled.fes, {4, 14, 2000, 1500}, "tiled fes");
    expectRect(untiled.sensor, {1000, 744, 2000, 1512}, "untiled sensor");
    expectRect(tall.sensor, {1000, 200, 2000, 2600}, "tall sensor");
    expectRect(tall.fes, {0, 550, 2000, 1500}, "tall fes");
}

// A start's pending 4.0x over a 2.0x limit: the record the capture gets
// holds the stages' crops and output 0's DMA region halved by the
// residual, centred; a second zoom while streaming counts on.
TEST(ZoomMapping, TheCaptureGetsTheZoomRecordWithTheResidualInTheOutputRegions) {
    Camera c;
    std::vector<std::vector<uint8_t>> records;
    sDSCChannelInfo after = {};
    int noCapture = 0;
    c.run([&] {
        ZoomMsc msc;
        ZoomIC ic;
        sDSCChannelInfo* r = msc.Channel(0);
        const uint64_t ch = r->channel;
        CBufferPoolDynamic** pools = r->bufferPools;
        *r = frontEnd();
        r->channel = ch, r->bufferPools = pools;
        r->outputZoomMode = 1;
        r->outputs[0].width = 1000, r->outputs[0].height = 750;
        r->pendingZoom[0] = 4096, r->pendingRatios[0] = 1100, r->pendingRatios[1] = 1200;
        noCapture = msc.ApplyZoomFactor(0);
        r->hIC = &ic;
        msc.ApplyZoomFactor(0);
        const uint32_t unity[2] = {1024, 1024};
        msc.ApplyZoomFactor(0, 2048, false, false, unity);
        records = ic.records;
        after = *r;
    });
    EXPECT_EQ(noCapture, -1);
    ASSERT_EQ(records.size(), 2u);
    const std::vector<uint8_t>& z = records[0];
    const uint32_t want[][2] = {
        {12, 0},    {20, 4000}, {24, 3000},              // sensor
        {28, 0},    {36, 4000}, {40, 3000},              // raw DMA
        {44, 1000}, {48, 750},  {52, 2000}, {56, 1500},  // front end
        {60, 2000}, {64, 1500},                          // its output
        {68, 0},    {76, 2000}, {80, 1500},              // back end 0
        {244, 250}, {248, 187}, {252, 500}, {256, 376},  // output 0 halved
        {300, 1},                                        // sequence
    };
    for (const auto& w : want) EXPECT_EQ(word(z, w[0]), w[1]) << w[0];
    EXPECT_EQ(z[0], 0);  // no sensor crop asked
    for (int k = 1; k <= 4; ++k) EXPECT_EQ(z[k], 1) << k;
    EXPECT_EQ(z[292], 1);
    EXPECT_EQ(word(z, 296), 1100u | (1200u << 16));
    // At 2.0x the crops reach the zoom: output 0 whole.
    EXPECT_EQ(word(records[1], 252), 1000u);
    EXPECT_EQ(records[1][292], 0);
    EXPECT_EQ(word(records[1], 300), 2u);
    EXPECT_EQ(after.fesCrop.x, 1000u);
    EXPECT_EQ(after.zoomSequence, 2u);
}

// The back ends at BES 2.0x and AUX 4.0x over a 4000 x 3000 1.0x crop
// and output 0 of 1000 x 750: separate, each crop in its own 1.0x crop;
// cascaded, the BES stage halves its 1.0x crop, the AUX crop halves the
// AUX 1.0x crop inside the BES output, and the factors stay 2.0x and 4.0x.
TEST(ZoomMapping, BackEndCropsSeparateAndCascaded) {
    struct Got {
        int result;
        CDSControllerRilo::sBesZoom z;
        uint16_t zx[2], zy[2];
    };
    Camera c;
    std::vector<Got> got;
    c.run([&] {
        ZoomMsc msc;
        for (uint8_t cascade : {0, 1}) {
            sDSCChannelInfo* r = msc.Channel(0);
            r->besCrop1x = {0, 0, 4000, 3000};
            r->auxCrop1x = {0, 0, 1000, 750};
            r->outputs[0].width = 1000, r->outputs[0].height = 750;
            r->outputs[1].width = 200, r->outputs[1].height = 150;
            r->besEnable = 1, r->fesEnabled = 0, r->besVirtualCrop = 0;
            r->auxCascade = cascade;
            Got g = {};
            g.zx[0] = g.zy[0] = 2048, g.zx[1] = g.zy[1] = 4096;
            g.result = msc.ComputeBESZoomParam(0, g.zx, g.zy, &g.z);
            got.push_back(g);
        }
        Got g = {};
        got.push_back({msc.ComputeBESZoomParam(6, g.zx, g.zy, &g.z), {}, {}, {}});
    });
    ASSERT_EQ(got.size(), 3u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(got[i].result, 0);
        expectRect(got[i].z.crop[0], {1000, 750, 2000, 1500}, "bes", i);
        EXPECT_EQ(got[i].z.width[0], 1000u) << i;
        EXPECT_EQ(got[i].z.height[0], 750u) << i;
        expectRect(got[i].z.outDma[0], {0, 0, 1000, 750}, "bes dma", i);
        expectRect(got[i].z.outDma[1], {0, 0, 200, 150}, "aux dma", i);
        EXPECT_EQ(got[i].zx[0], 2048) << i;
        EXPECT_EQ(got[i].zy[1], 4096) << i;
    }
    expectRect(got[0].z.crop[1], {376, 282, 248, 186}, "aux", 0);  // 250 down to 4, 187 even
    expectRect(got[1].z.crop[1], {250, 188, 500, 374}, "aux", 1);
    EXPECT_EQ(got[2].result, -1);
}

}  // namespace
}  // namespace camtest
