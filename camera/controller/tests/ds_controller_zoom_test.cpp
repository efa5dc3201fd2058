// The zoom mapping over a 4000 x 3000 raw frame: the front-end path's
// crops at 2.0x with and without the sensor crop, a factor below 1.0x
// taken as 1.0x, the residual the limits leave, and the path without the
// front-end scaler widening the box of what stays visible to 640 x 480.
#include <vector>

#include "camera/controller/ds_controller_rilo.h"
#include "camera/flow/image_flow_ridez.h"
#include "camera/tests/camera_rig.h"

namespace camtest {
namespace {

class ZoomMsc : public CDSControllerRilo {
public:
    ZoomMsc() : CDSControllerRilo("MSC", nullptr, false, nullptr, 6, false, false) { CommonInitialization(); }
};

sDSCChannelInfo frontEnd() {
    sDSCChannelInfo r = {};
    r.rawWidth = 4000, r.rawHeight = 3000;
    r.fesEnabled = 1;
    r.fesCrop1x = {0, 0, 4000, 3000};
    r.fesOutputWidth = 2000, r.fesOutputHeight = 1500, r.fesHorizontalInput = 2000;
    r.besCrop1x = r.auxCrop1x = {0, 0, 2000, 1500};
    return r;
}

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

void expectRect(const sDSCRect& got, const sDSCRect& want, const char* what, size_t i) {
    EXPECT_EQ(got.x, want.x) << what << " " << i;
    EXPECT_EQ(got.y, want.y) << what << " " << i;
    EXPECT_EQ(got.width, want.width) << what << " " << i;
    EXPECT_EQ(got.height, want.height) << what << " " << i;
}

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
        {rawOnly({1000, 100, 400, 300}), 1024,
         {{880, 0, 2240, 3000}, {0, 0, 2240, 3000}, {0, 0, 2240, 3000}, {120, 100, 400, 300}, 1024}},
        // ... never below 0 (a start under the alignment: no sensor crop).
        {rawOnly({50, 20, 400, 300}), 1024,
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

}  // namespace
}  // namespace camtest
