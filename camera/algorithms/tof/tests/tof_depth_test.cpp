// The time-of-flight depth filter: the target depth of a region, the
// plane split, the smoothing and the spot verdict as plain functions; then
// the filter fed its configuration on pin 0 and its clouds through a
// dynamic pool, as the image flow wires it; last, its latest result in
// the records of focus channels' frames, as image capture writes them.
#include <math.h>
#include <string.h>

#include <limits>
#include <memory>
#include <vector>

#include "camera/algorithms/af/af_filter.h"
#include "camera/frame/capture/capture_ridez.h"
#include "camera/foundation/records/frame_meta.h"
#include "camera/foundation/backchannel/rpc_client.h"
#include "camera/control/controller/tests/t2h_host.h"
#include "camera/foundation/services/depth_service.h"
#include "camera/foundation/device/camera_utils.h"
#include "camera/foundation/device/config_drv.h"
#include "camera/tests/camera_rig.h"
#include "camera/algorithms/tof/tof_depth.h"
#include "camera/algorithms/tof/tof_depth_filter.h"
#include "framework/buffers/buffer.h"
#include "framework/buffers/buffer_pool.h"
#include "framework/pipes/msg.h"
#include "framework/pipes/pipe.h"
#include "framework/pools/dynamic_pool.h"
#include "ziv/thread.h"

namespace camtest {
namespace {

using namespace tof;

constexpr uint32_t kW = 320, kH = 224;  // a grid of 40 x 28 points at 8 pixels fits the cloud

struct Point {
    float x, y, distance, confidence = 0.9f, weight = 1.0f;
    uint32_t status = 0;
};

std::unique_ptr<sCIspTofDepthPointCloud> Cloud(const std::vector<Point>& points, uint64_t time = 1000) {
    EXPECT_LE(points.size(), kMaxPoints);
    auto c = std::make_unique<sCIspTofDepthPointCloud>();
    memset(c.get(), 0, sizeof *c);
    c->count = static_cast<uint16_t>(points.size());
    for (size_t i = 0; i < points.size() && i < kMaxPoints; ++i) {
        c->x[i] = points[i].x;
        c->y[i] = points[i].y;
        c->distance[i] = points[i].distance;
        c->confidence[i] = points[i].confidence;
        c->weight[i] = points[i].weight;
        c->second[i] = 2.0f;
        c->status[i] = points[i].status;
    }
    memcpy(c->trailer + kTrailerTimeAt, &time, 8);
    memcpy(c->trailer + kTrailerWidthAt, &kW, 4);
    memcpy(c->trailer + kTrailerHeightAt, &kH, 4);
    return c;
}

// A grid of points over the cloud, at `depth` inside (x0, y0)-(x1, y1)
// and `background` outside.
std::vector<Point> Scene(float depth, float background, float x0 = 120, float y0 = 90, float x1 = 200, float y1 = 150) {
    std::vector<Point> v;
    for (float y = 4; y < kH; y += 8)
        for (float x = 4; x < kW; x += 8) {
            const bool in = x >= x0 && x <= x1 && y >= y0 && y <= y1;
            v.push_back({x, y, in ? depth : background});
        }
    return v;
}

const sBounds kAll = {0, kW, 0, kH};

TEST(TofTargetDepth, TheWeightedPercentileOfTheKeptDistancesIsTheTarget) {
    auto h = std::make_unique<sHistogram>();
    struct Case {
        std::vector<Point> points;
        float target;
        bool invalid;
    };
    const Case cases[] = {
        {{{10, 10, 300}, {20, 10, 300.4f}, {30, 10, 299.6f}}, 300, false},
        // 20 % of the weight at 400, the rest at 1000: the 34th percentile is 1000.
        {{{10, 10, 400, 0.9f, 1}, {20, 10, 1000, 0.9f, 4}}, 1000, false},
        {{{10, 10, 400, 0.9f, 1}, {20, 10, 1000, 0.9f, 1}}, 400, false},
        // Kept points nearer than 100 mm: the default, invalid.
        {{{10, 10, 50}, {20, 10, 50}}, 777, true},
        // In the region, but none confident enough (0.8 between 300 and 5000 mm).
        {{{10, 10, 1000, 0.79f}, {20, 10, 1000, 0.5f}}, 777, true},
        // Outside 300..5000 mm 0.64 is enough.
        {{{10, 10, 250, 0.7f}, {20, 10, 6000, 0.1f}}, 250, false},
        // Distances clamp to 32000 mm.
        {{{10, 10, 90000}}, 32000, false},
        {{}, 777, true},                               // no points at all: no mean, the default
        {{{10, 10, NAN}, {20, 10, 400}}, 400, false},  // a point without a distance is not kept
    };
    for (const Case& k : cases) {
        auto c = Cloud(k.points);
        const sRegionDepth r = TargetDepth(ViewOf(*c), kAll, 0.04f, 777, *h);
        EXPECT_FLOAT_EQ(r.target, k.target) << &k - cases;
        EXPECT_EQ(r.invalid, k.invalid) << &k - cases;
    }
}

TEST(TofTargetDepth, KeptRatioRangeAndSpreadDescribeTheRegion) {
    auto h = std::make_unique<sHistogram>();
    auto c = Cloud({{10, 10, 1000}, {20, 10, 1002}, {30, 10, 1004}, {40, 10, 2000, 0.1f}, {300, 200, 1000}});
    const sRegionDepth r = TargetDepth(ViewOf(*c), {0, 100, 0, 100}, 0.04f, 777, *h);
    EXPECT_EQ(r.inRegion, 4);
    EXPECT_EQ(r.kept, 3);
    EXPECT_FLOAT_EQ(r.keptRatio, 0.75f);
    EXPECT_FLOAT_EQ(r.range, 4);
    EXPECT_NEAR(r.spread, sqrtf(8.0f / 3), 1e-3);
    // Below the minimum kept ratio the region is invalid.
    EXPECT_TRUE(TargetDepth(ViewOf(*c), {0, 100, 0, 100}, 0.8f, 777, *h).invalid);
}

TEST(TofPartition, ANearObjectBeforeAFlatBackgroundSplitsIntoItsTwoDepths) {
    auto h = std::make_unique<sHistogram>();
    auto parts = std::make_unique<sPartitionParts>();
    std::vector<Point> scene = Scene(500, 2000);
    for (Point& p : scene) p.status = p.distance < 1000 ? kStatusBit9 : kStatusBit11;
    auto c = Cloud(scene);
    const sPartition p = Partition(*c, kAll, 0.04f, 777, *h, *parts);
    ASSERT_TRUE(p.made);
    EXPECT_FLOAT_EQ(p.nearDepth, 500);
    EXPECT_FLOAT_EQ(p.farDepth, 2000);
    const uint32_t inside = 10 * 8;  // x 124..196, y 92..148
    EXPECT_EQ(p.counts[0], inside);
    EXPECT_EQ(p.counts[1], 0u);
    EXPECT_EQ(p.counts[2], 0u);
    EXPECT_EQ(p.counts[3], 40u * 28 - inside);
    // A line of points fits no plane: no split.
    auto line = Cloud({{10, 10, 500}, {20, 10, 600}, {30, 10, 700}});
    EXPECT_FALSE(Partition(*line, kAll, 0.04f, 777, *h, *parts).made);
}

TEST(TofPartition, TheSymmetricInverseIsTheInverse) {
    const double m[3][3] = {{4, 1, 2}, {1, 5, 3}, {2, 3, 6}};
    double inv[3][3];
    ASSERT_TRUE(SymmetricInverse3(m, inv));
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double s = 0;
            for (int k = 0; k < 3; ++k) s += m[i][k] * inv[k][j];
            EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-12);
        }
    const double singular[3][3] = {{1, 2, 3}, {2, 4, 6}, {3, 6, 9}};
    EXPECT_FALSE(SymmetricInverse3(singular, inv));
}

TEST(TofTemporalFilter, SmoothsToItsInputsAndFlagsAFarSecondPlane) {
    sTemporalFilter f{};
    uint8_t flag = 1;
    for (int i = 0; i < 60; ++i) flag = TemporalStep(f, 20, 1000, 1200, false);
    EXPECT_NEAR(f.smoothed[0], 20, 0.01);
    EXPECT_NEAR(f.smoothed[1], 1000, 0.5);
    EXPECT_EQ(flag, 1);  // 1200 / 1000 = 120 % > 105 % with 20 points
    sTemporalFilter g{};
    for (int i = 0; i < 60; ++i) flag = TemporalStep(g, 20, 1000, 1010, false);
    EXPECT_EQ(flag, 0);  // one plane
    sTemporalFilter few{};
    for (int i = 0; i < 60; ++i) flag = TemporalStep(few, 2, 1000, 1200, false);
    EXPECT_EQ(flag, 0);  // too few points
    sTemporalFilter first{};
    // The first sample starts from no history: 5 points smooth to (1 - p)^2 x 5 < 7.
    EXPECT_EQ(TemporalStep(first, 5, 1000, 1200, true), 0);
    EXPECT_NEAR(first.pole, exp(-1 / 0.5), 1e-12);  // invalid: the slow pole
    EXPECT_NEAR(first.smoothed[0], 5 * (1 - first.pole) * (1 - first.pole), 1e-9);
    sTemporalFilter fast{};
    TemporalStep(fast, 1, 1000, 1200, false);
    EXPECT_NEAR(fast.pole, exp(-1 / 0.3), 1e-12);
}

std::vector<uint8_t> Spots(uint8_t rows, uint8_t columns, int defocusEighths, uint8_t confidence, uint16_t first = 500,
                           int16_t second = 500) {
    std::vector<uint8_t> r(kSpotRecordBytes, 0);
    memcpy(&r[2], &first, 2);
    memcpy(&r[4], &second, 2);
    r[36] = rows;
    r[37] = columns;
    for (uint32_t i = 0; i < kSpots; ++i) {
        const auto w = static_cast<uint16_t>(defocusEighths * 16 | confidence << 1 | 1);
        memcpy(&r[kSpotWordsAt + 2 * i], &w, 2);
    }
    return r;
}

TEST(TofSpotVerdict, StatusBitsFollowCountSpreadRangeAndCentre) {
    const float defaults[5] = {4, 5, 40, 6, 4};
    struct Case {
        std::vector<uint8_t> record;
        float p0;
        uint8_t status;
        float defocus;
    };
    const Case cases[] = {
        {Spots(5, 5, 8, 7), 4, 0x01, 1.0f},            // 25 good spots, 1 px
        {Spots(5, 5, 8, 7), 8, 0x04, 0.0f},            // confidence above 7: none counts
        {Spots(5, 5, 8, 7, 600, 500), 4, 0x03, 1.0f},  // off centre
        {Spots(5, 5, -64, 7), 4, 0x08, -8.0f},         // past the defocus range
        {Spots(2, 2, 8, 7), 4, 0x04, 1.0f},            // four spots: not enough
        {Spots(9, 9, 8, 7), 4, 0x01, 1.0f},            // at most 25 examined
    };
    for (const Case& k : cases) {
        std::vector<uint8_t> r = k.record;
        float p[5];
        memcpy(p, defaults, sizeof p);
        p[0] = k.p0;
        const sSpotVerdict v = SpotVerdict(r.data(), p);
        EXPECT_EQ(v.status, k.status) << &k - cases;
        EXPECT_FLOAT_EQ(v.defocus, k.defocus) << &k - cases;
        // The valid bits now tell which spots counted.
        EXPECT_EQ(r[kSpotWordsAt] & 1, k.p0 <= 7 ? 1 : 0) << &k - cases;
    }
    // A spread past parameter 4: half the spots at +8 px, half at -8 px.
    std::vector<uint8_t> wide = Spots(5, 5, 64, 7);
    for (uint32_t i = 0; i < kSpots; i += 2) {
        const auto w = static_cast<uint16_t>(-64 * 16 | 7 << 1 | 1);
        memcpy(&wide[kSpotWordsAt + 2 * i], &w, 2);
    }
    const sSpotVerdict v = SpotVerdict(wide.data(), defaults);
    EXPECT_TRUE(v.status & 16);
    EXPECT_FALSE(v.status & 1);
}

// ---- the filter ----

class Manager : public CBufferPoolDynamicManager {
public:
    Manager() : CBufferPoolDynamicManager("TofMgr", nullptr, 40, nullptr, 0, nullptr, 0, 8, false) {}
    int GiveAccessToHost(unsigned long, unsigned long, CBuffer**, unsigned long, void*) override { return -1; }
    void ProcessH2T(void*, unsigned int, unsigned int) override {}
    bool Return(const CBufferPool*, unsigned long long, unsigned long, const void**, bool) override {
        ++returns;
        return false;
    }
    int returns = 0;
};

struct TofBench {
    static constexpr unsigned long kCloud = sizeof(sCIspTofDepthPointCloud), kAlign = 64, kStride = 0,
                                   kConfigBytes = 256;
    Manager manager;
    CBufferPoolDynamic clouds{"TofClouds", nullptr, &manager, true, 29,   4,     1,
                              &kCloud,     &kAlign, nullptr,  true, true, false, true};
    CBufferPoolStatic configs{"TofConfigs", nullptr, 4, 1, &kConfigBytes, &kAlign, &kStride};
    CPipe config{"TofConfig", nullptr, 4}, spots{"TofSpots", nullptr, 4}, lc{"TofToLC", nullptr, 4};
    CObject reader{"Reader", nullptr};
    CDepthService service{"TofDepth", nullptr, 64, 4};
    CDepthProcTof tof{"DepthProcTof", nullptr, 40, 6};
    uint32_t added = 0;

    TofBench() {
        // The time base the filter stamps its results with exists before
        // any filter runs, as in the image.
        IspTimeCodeGet();
        tof.BindInput(0, 0, 0, &config);
        tof.BindInput(0, 0, 1, &spots);
        tof.BindOutput(0, 0, 0, &lc);
        lc.AttachFilter(&reader);
        tof.Start();
        tof.ChannelStart(0);
    }
    ~TofBench() {
        tof.ChannelStop(0, -1);
        tof.BindBufferPool(0, 0, 0, nullptr);
        tof.BindInput(0, 0, 0, nullptr);
        tof.BindInput(0, 0, 1, nullptr);
        tof.BindOutput(0, 0, 0, nullptr);
    }
    static void settle() {
        for (int i = 0; i < 4; ++i) ZIV_scheduler_pause(200);
    }
    void Configure(const sChannelConfig& c) {
        CBuffer* b = configs.Get(0);
        memcpy(b->BlockAddress(0), &c, sizeof c);
        ruzMsg m;
        m.SetBuffers(0, 1, &b, 0, nullptr);
        config.Post(&m, 0);
        b->Release(false, false);
        settle();
    }
    // A cloud as the capture path hands it: host memory added to the pool.
    void Add(const sCIspTofDepthPointCloud& c) {
        alignas(64) static uint8_t host[4][kCloud + 64];
        uint8_t* at = host[added++ % 4];
        memcpy(at, &c, kCloud);
        const void* a[1] = {at};
        clouds.Add(added, a);
        settle();
    }
};

sChannelConfig Config(float defaultDepth = 1234) {
    sChannelConfig c{};
    c.enabled = 1;
    c.defaultDepth = defaultDepth;
    c.scale = 1.0f;
    c.window[0] = {400, 400, 200, 200};
    c.window[14] = {500, 500, 100, 100};
    c.window[15] = {300, 300, 100, 100};
    return c;
}

TEST(TofDepthFilter, ACloudWithATargetAt300mmGivesThatDepthAndAFarRegionTheDefault) {
    Camera cam;
    cam.run([] {
        TofBench b;
        b.tof.BindBufferPool(0, 0, 0, &b.clouds);
        b.Configure(Config());
        ASSERT_EQ(b.tof.Config(0).enabled, 1u);
        // The target at 300 mm fills the middle of the scene, the background
        // is at 2.5 m: both centre windows lie on the target.
        b.Add(*Cloud(Scene(300, 2500, 40, 30, 280, 210)));
        ASSERT_EQ(b.tof.Processed(), 1u);
        const sDepthRecord& r = b.tof.LastRecord(0);
        EXPECT_EQ(r.timeCode, 1000u);
        EXPECT_FLOAT_EQ(r.result[0].targetDepth, 300);
        EXPECT_EQ(r.result[0].invalid, 0u);
        EXPECT_EQ(r.result[0].region.x, 225);
        EXPECT_EQ(r.result[2].kind, 3u);
        EXPECT_FLOAT_EQ(r.result[2].targetDepth, 300);
        EXPECT_FLOAT_EQ(r.result[1].targetDepth, 300);  // no mode: a copy of result 0
        EXPECT_FLOAT_EQ(r.result[0].secondMean, 2.0f);
        EXPECT_FLOAT_EQ(r.result[0].farDepth, -1.0f);
        sDepthServiceFocusData e;
        ASSERT_EQ(b.service.GetLatestDepthFocusEntry(0, &e, nullptr), 0);
        EXPECT_EQ(e.timestamp, 1000u);
        // A region whose kept points give 50 mm: the default depth, invalid.
        b.Add(*Cloud(Scene(50, 50), 2000));
        EXPECT_FLOAT_EQ(b.tof.LastRecord(0).result[0].targetDepth, 1234);
        EXPECT_EQ(b.tof.LastRecord(0).result[0].invalid, 1u);
        EXPECT_EQ(b.manager.returns, 2);  // each cloud went back once processed
    });
}

// The focus filter's depth request, as it writes one, is the channel's
// configuration here: its history flag enables the channel, its scale is
// the default depth, its first layout flag switches mode C on, its windows
// are the regions and its channel word the mapping's scale. A 300 mm
// target is the focus target; 50 mm gives the default, invalid.
TEST(TofDepthFilter, TheFocusFiltersDepthRequestConfiguresTheChannel) {
    Camera cam;
    cam.run([] {
        TofBench b;
        b.tof.BindBufferPool(0, 0, 0, &b.clouds);
        affilter::sCAFCameraFocusState s{};
        s.afHistoryAllocated = 1;
        s.layout[0] = 1;  // grid of 15: mode C
        const int16_t w0[4] = {400, 400, 200, 200}, w14[4] = {500, 500, 100, 100};
        memcpy(s.windowRegionsZoomed[0], w0, sizeof w0);
        memcpy(s.windowRegionsZoomed[14], w14, sizeof w14);
        sMetaData meta{};
        meta.focusDistanceWord = 32000;         // 1250 mm
        meta.depthChannelWord[0] = 0x3F800000;  // 1.0f
        uint8_t request[affilter::kDepthBytes] = {};
        affilter::FillDepthRequest(request, 0, s, meta, 0, false);
        sChannelConfig c;
        memcpy(&c, request, sizeof c);
        b.Configure(c);
        const sChannelConfig& got = b.tof.Config(0);
        EXPECT_EQ(got.enabled, 1u);
        EXPECT_FLOAT_EQ(got.defaultDepth, 1250);
        EXPECT_EQ(got.modeC, 1u);
        EXPECT_EQ(got.modeD, 0u);
        EXPECT_FLOAT_EQ(got.scale, 1.0f);
        b.Add(*Cloud(Scene(300, 2500, 40, 30, 280, 210)));
        const sDepthRecord& r = b.tof.LastRecord(0);
        EXPECT_FLOAT_EQ(r.result[1].targetDepth, 300);
        EXPECT_EQ(r.result[1].invalid, 0u);
        EXPECT_EQ(r.result[1].region.x, 400);
        EXPECT_EQ(r.result[1].region.w, 200);  // window 0's corner to window 14's far one
        b.Add(*Cloud(Scene(50, 50), 2000));
        EXPECT_FLOAT_EQ(b.tof.LastRecord(0).result[1].targetDepth, 1250);
        EXPECT_EQ(b.tof.LastRecord(0).result[1].invalid, 1u);
    });
}

// A channel with a focus lens as image capture runs it: each frame's
// record gets the time-of-flight fields as the frame starts.
struct FocusCapture : CImageCaptureCoreRidez {
    explicit FocusCapture(unsigned long ch) : CImageCaptureCoreRidez("TofIC", nullptr, 50, ch, nullptr, false) {}
    void Fields(sMetaData* m) const { TofFieldsWrite(m); }
};

// The focus filter's depth request made from a frame's record.
sChannelConfig RequestFrom(const sMetaData& meta) {
    affilter::sCAFCameraFocusState s{};
    s.afHistoryAllocated = 1;
    const int16_t w0[4] = {400, 400, 200, 200};
    memcpy(s.windowRegionsZoomed[0], w0, sizeof w0);
    uint8_t request[affilter::kDepthBytes] = {};
    affilter::FillDepthRequest(request, 0, s, meta, 0, false);
    sChannelConfig c;
    memcpy(&c, request, sizeof c);
    return c;
}

float Word(uint32_t w) {
    float f;
    memcpy(&f, &w, sizeof f);
    return f;
}

// The loop the frames close: capture copies the filter's latest result
// into a focus frame's record, the focus filter's request from that record
// configures the channel, and the next cloud's target comes back in the
// next record (another focus camera's record stays its own); an invalid region gives the default the request carried and
// is not usable. The filter gone, no record says time-of-flight data is
// there.
TEST(TofFocusLoop, AFocusFramesRecordCarriesTheLatestTargetAndTheDefaultWhenInvalid) {
    Camera cam;
    auto m = std::make_unique<sMetaData>();
    cam.run([&] {
        FocusCapture ic(0), other(2);
        ic.LensControllerFocusSet(true), other.LensControllerFocusSet(true);
        {
            TofBench b;
            b.tof.BindBufferPool(0, 0, 0, &b.clouds);
            ic.Fields(m.get());
            EXPECT_EQ(m->tofPresent, 0u) << "no cloud yet";
            EXPECT_EQ(m->tofState, 0u);

            // Before the channel is configured: usable, so that focus sends
            // its request; no depth yet, scale 1.
            b.Add(*Cloud(Scene(300, 2500, 40, 30, 280, 210)));
            ic.Fields(m.get());
            EXPECT_EQ(m->tofPresent, 1u);
            EXPECT_EQ(m->tofState, 3u);
            EXPECT_EQ(m->focusDistanceWord, 0);
            for (uint32_t w : m->depthChannelWord) EXPECT_EQ(Word(w), 1.0f);

            b.Configure(RequestFrom(*m));
            ASSERT_EQ(b.tof.Config(0).enabled, 1u);
            b.Add(*Cloud(Scene(300, 2500, 40, 30, 280, 210), 2000));
            ic.Fields(m.get());
            EXPECT_EQ(m->tofState, 3u);
            EXPECT_EQ(m->focusDistanceWord, 300 * 256 / 10) << "300 mm as the focus target";
            EXPECT_EQ(Word(m->depthChannelWord[0]), 1.0f);
            // The focus mode's sample: the same target, taken as the cloud came.
            EXPECT_FLOAT_EQ(m->tofDistanceT, 300.0f);
            EXPECT_NE(m->tofTimestamp, 0u);
            EXPECT_LE(m->tofTimestamp, IspTimeCodeGet());
            // A second focus camera reads its own channel's: not configured yet.
            auto second = std::make_unique<sMetaData>();
            other.Fields(second.get());
            EXPECT_EQ(second->tofState, 3u);
            EXPECT_EQ(second->focusDistanceWord, 0);

            // The next request carries 300 mm as the default; a region whose
            // kept points give 50 mm reports it, invalid: not usable.
            const sChannelConfig c = RequestFrom(*m);
            EXPECT_FLOAT_EQ(c.defaultDepth, 300);
            b.Configure(c);
            b.Add(*Cloud(Scene(50, 50), 3000));
            EXPECT_EQ(b.tof.LastRecord(0).result[1].invalid, 1u);
            ic.Fields(m.get());
            EXPECT_EQ(m->tofPresent, 1u);
            EXPECT_EQ(m->tofState, 2u);
            EXPECT_EQ(m->focusDistanceWord, 300 * 256 / 10);

            // A cloud without points: present, not usable.
            b.Add(*Cloud({}, 4000));
            ic.Fields(m.get());
            EXPECT_EQ(m->tofState, 2u);

            // The channel's scale comes back as configured; none (0 or NaN)
            // reads 1, so that the next request maps its windows.
            uint64_t t = 4000;
            for (const float scale : {0.5f, 0.0f, std::numeric_limits<float>::quiet_NaN()}) {
                sChannelConfig k = RequestFrom(*m);
                k.scale = scale;
                b.Configure(k);
                b.Add(*Cloud(Scene(300, 2500, 40, 30, 280, 210), t += 100));
                ic.Fields(m.get());
                EXPECT_EQ(Word(m->depthChannelWord[3]), scale > 0 ? scale : 1.0f) << scale;
            }

            // The camera's cloud pool let go: nothing it measured is current.
            b.tof.BindBufferPool(0, 0, 0, nullptr);
            ic.Fields(m.get());
            EXPECT_EQ(m->tofPresent, 0u);
            b.tof.BindBufferPool(0, 0, 0, &b.clouds);
            b.Add(*Cloud(Scene(300, 2500), 5000));
        }
        ic.Fields(m.get());
        EXPECT_EQ(m->tofPresent, 0u) << "the filter is gone";
        EXPECT_EQ(m->depthChannelWord[0], 0u);
        EXPECT_EQ(m->tofTimestamp, 0u) << "no sample";
    });
}

// What capture writes from a kept result: fresh only within the age bound,
// the depth word within the far limit (a request's default may be
// anything), and nothing on a channel without a focus lens.
TEST(TofFocusLoop, ARecordTakesOnlyAFreshResultAndABoundedDepth) {
    struct Case {
        uint64_t now, kept;
        bool fresh;
    };
    Camera cam;
    auto m = std::make_unique<sMetaData>();
    cam.run([&] {
        CTofFocusDepth kept;
        for (const Case& k :
             {Case{1000, 1000, true}, Case{1200, 1000, true}, Case{1201, 1000, false}, Case{999, 1000, false}}) {
            kept.Keep(1, {1, 3, 300, 1, k.kept});
            EXPECT_EQ(kept.Latest(1, k.now, 200).present, k.fresh ? 1u : 0u) << k.now << " for " << k.kept;
        }
        EXPECT_EQ(kept.Latest(6, 1000, 200).present, 0u);
        kept.Stop();
        EXPECT_EQ(kept.Latest(1, 1000, 200).present, 0u);

        CTofFocusDepth published;
        CTofFocusDepth::Publish(&published);
        FocusCapture ic(2), plain(3);
        ic.LensControllerFocusSet(true);
        struct Depth {
            float mm;
            int32_t word;
        };
        for (const Depth& d : {Depth{1250, 32000}, Depth{1e9f, 32000 * 256 / 10}, Depth{-5, 0},
                               Depth{std::numeric_limits<float>::quiet_NaN(), 0},
                               Depth{std::numeric_limits<float>::infinity(), 32000 * 256 / 10}}) {
            published.Keep(2, {1, 3, d.mm, 0.5f, IspTimeCodeGet()});
            published.Keep(3, {1, 3, d.mm, 0.5f, IspTimeCodeGet()});
            ic.Fields(m.get());
            EXPECT_EQ(m->focusDistanceWord, d.word) << d.mm;
            EXPECT_EQ(Word(m->depthChannelWord[5]), 0.5f);
        }
        m->tofPresent = 9;
        plain.Fields(m.get());
        EXPECT_EQ(m->tofPresent, 9u) << "no focus lens: the record as it was";
        CTofFocusDepth::Withdraw(&published);
    });
}

TEST(TofDepthFilter, ModesWriteTheAutofocusRegionInTheirOrder) {
    Camera cam;
    cam.run([] {
        TofBench b;
        b.tof.BindBufferPool(0, 0, 0, &b.clouds);
        sChannelConfig c = Config();
        // Mode D: window 0 at 600 mm, the ring around it at 400 mm: the
        // grown windows reach the nearer ring.
        c.modeD = 1;
        c.window[0] = {450, 450, 100, 100};
        b.Configure(c);
        std::vector<Point> scene = Scene(600, 400, 144, 108, 176, 132);
        b.Add(*Cloud(scene));
        const sDepthResult& d = b.tof.LastRecord(0).result[1];
        EXPECT_EQ(d.kind, 1u);
        // Step 1 (a quarter more a side) already holds half its points in
        // the ring: 24 points over x 136..184 and y 95..129.
        EXPECT_EQ(d.step, 1u);
        EXPECT_EQ(d.inRegion, 24);
        EXPECT_FLOAT_EQ(d.targetDepth, 400);
        EXPECT_EQ(d.region.x, 450);
        // One depth everywhere: every step equal, the first kept.
        b.Add(*Cloud(Scene(600, 600), 2000));
        EXPECT_EQ(b.tof.LastRecord(0).result[1].step, 0u);
        // Modes C and E both on: mode E's region (window 0 to window 15) is published.
        c.modeD = 0;
        c.modeC = c.modeE = 1;
        c.window[0] = {100, 100, 100, 100};
        b.Configure(c);
        b.Add(*Cloud(Scene(600, 600), 3000));
        const sDepthResult& e = b.tof.LastRecord(0).result[1];
        EXPECT_EQ(e.kind, 2u);
        EXPECT_EQ(e.region.x, 100);
        EXPECT_EQ(e.region.w, 300);  // 300 + 100 - 100
        EXPECT_FLOAT_EQ(e.targetDepth, 600);
        // Mode C with window 14 empty (its far corner at the origin, before
        // window 0's): a region of no size, no point in it, the default.
        c.modeE = 0;
        c.window[0] = {400, 300, 100, 100};
        c.window[14] = {};
        b.Configure(c);
        b.Add(*Cloud(Scene(600, 600), 4000));
        const sDepthResult& z = b.tof.LastRecord(0).result[1];
        EXPECT_EQ(z.kind, 0u);
        EXPECT_EQ(z.region.x, 400);
        EXPECT_EQ(z.region.w, 0);
        EXPECT_EQ(z.region.h, 0);
        EXPECT_EQ(z.inRegion, 0);
        EXPECT_EQ(z.invalid, 1u);
        EXPECT_FLOAT_EQ(z.targetDepth, 1234);
    });
}

TEST(TofDepthFilter, ChannelZeroForwardsEachCloudAndKeepsOnlyTheNewestWaiting) {
    Camera cam;
    cam.run([] {
        CConfigDrv* config = CConfigDrv::Instance(nullptr);  // the copies' time code
        {
            TofBench b;
            static constexpr unsigned long kCloud = sizeof(sCIspTofDepthPointCloud), kAlign = 64, kStride = 0;
            CBufferPoolStatic copies("TofCopies", nullptr, 3, 1, &kCloud, &kAlign, &kStride);
            CPipe out("TofToAF", nullptr, 4);
            CObject af("AF", nullptr);
            out.AttachFilter(&af);
            b.tof.BindOutput(0, 0, 1, &out);
            b.tof.BindBufferPool(0, 0, 1, &copies);
            b.tof.BindBufferPool(0, 0, 0, &b.clouds);
            sChannelConfig c = Config();
            c.forward = 1;
            b.Configure(c);
            b.Add(*Cloud(Scene(300, 300), 1000));
            b.Add(*Cloud({{10, 10, 800}, {20, 20, 900}}, 2000));
            ruzMsg m;
            ASSERT_EQ(out.Pend(&m, 0), 0);
            ASSERT_EQ(m.BufferCount(), 1u);
            const auto* copy = static_cast<const sCIspTofDepthPointCloud*>(m.Buffers()[0]->BlockAddress(0));
            EXPECT_EQ(copy->count, 2);  // the newest: the older copy went back
            EXPECT_FLOAT_EQ(copy->distance[1], 900);
            uint64_t t;
            memcpy(&t, copy->trailer + kTrailerTimeAt, 8);
            EXPECT_EQ(t, 2000u);
            m.Buffers()[0]->Release(false, false);
            EXPECT_NE(out.Pend(&m, 0), 0);
            EXPECT_EQ(copies.BufferInPoolGet(), 3);
            b.tof.BindOutput(0, 0, 1, nullptr);
            b.tof.BindBufferPool(0, 0, 1, nullptr);
        }
        delete config;
    });
}

TEST(TofDepthFilter, ASeventeenthCloudBeforeTheDrainIsRefused) {
    Camera cam;
    cam.run([] {
        // Without a bound pool the task cannot drain: the FIFO fills. (The
        // pool outlives the filter, which lets go of the FIFO's buffers.)
        unsigned long size = 64, align = 64, stride = 0;
        CBufferPoolStatic pool("Bufs", nullptr, 17, 1, &size, &align, &stride);
        TofBench b;
        std::vector<CBuffer*> held;
        for (int i = 0; i < 17; ++i) {
            held.push_back(pool.Get(0));
            CDepthProcTof::DataBuffRecieved(&b.tof, held.back());
        }
        TofBench::settle();
        EXPECT_EQ(b.tof.Queued(), 16u);
        EXPECT_EQ(Camera::count("DepthProcTof: DataBuffRecieved: FIFO full!!"), 1u) << fwtest::gPrinted;
        EXPECT_EQ(held.back()->GetRetain(), 1);  // the refused one is not held
        for (CBuffer* h : held) h->Release(false, false);
    });
}

TEST(TofDepthFilter, SpotsGoToTheLensControllerAndTuningTakesEffect) {
    Camera cam;
    cam.run([] {
        TofBench b;
        std::vector<uint8_t> rec = Spots(5, 5, 8, 7);
        ruzMsg m;
        m.SetData(0, rec.size(), rec.data());
        b.spots.Post(&m, 0);
        TofBench::settle();
        ruzMsg got;
        ASSERT_EQ(b.lc.Pend(&got, 0), 0);
        EXPECT_EQ(got.Length(), 93u);
        EXPECT_EQ(got.body[0], 0x01);
        float defocus;
        memcpy(&defocus, got.body + 1, 4);
        EXPECT_FLOAT_EQ(defocus, 1.0f);
        // Parameter 0 = 8 (2048 in 1/256): no spot counts.
        ASSERT_EQ(b.tof.PropertyWrite(CDepthProcTof::kPropSelect, 0, 0), 0);
        ASSERT_EQ(b.tof.PropertyWrite(CDepthProcTof::kPropValue, 8 * 256, 0), 0);
        EXPECT_FLOAT_EQ(b.tof.Param(0), 8.0f);
        uint32_t v = 0;
        ASSERT_EQ(b.tof.PropertyRead(CDepthProcTof::kPropValue, 0, &v), 0);
        EXPECT_EQ(v, 2048u);
        b.spots.Post(&m, 0);
        TofBench::settle();
        ASSERT_EQ(b.lc.Pend(&got, 0), 0);
        EXPECT_EQ(got.body[0], 0x04);
        // Data on the configuration pin is not a spot record.
        b.config.Post(&m, 0);
        TofBench::settle();
        EXPECT_NE(b.lc.Pend(&got, 0), 0);
        EXPECT_EQ(Camera::count("DepthProcTof: DataProcessor: Unsupported"), 1u) << fwtest::gPrinted;
        EXPECT_EQ(b.tof.PropertyWrite(CDepthProcTof::kPropSelect, 5, 0), -1);
        EXPECT_EQ(Camera::count("Param 5 exceeds max 5"), 1u);
        EXPECT_EQ(b.tof.PropertyWrite(0x1234, 1, 0), -1);
        EXPECT_EQ(Camera::count("Invalid property Write 1234"), 1u);
    });
}

// The DEBUG tool's injection reads the host's cloud over the back channel
// and the filter's task processes it, the thread its pool's clouds are
// processed on, not the caller's; with the back channel switched off
// nothing is read, so nothing is processed and the call says it failed.
TEST(TofDepthFilter, AnInjectedCloudIsReadOverTheBackChannelAndRefusedWhileItIsOff) {
    Camera cam;
    cam.run([&] {
        T2hHost host(cam.rig.f.h.board().soc().dram());
        auto* rpc = new CRPCClient("RPCDaemon", nullptr, 56, host.manager(), T2hHost::kT2hIndex, 20);
        const auto cloud = Cloud(Scene(300, 2500, 40, 30, 280, 210));
        const auto* bytes = reinterpret_cast<const uint8_t*>(cloud.get());
        host.peer.files()["pointCloudData.bin"].assign(bytes, bytes + sizeof *cloud);
        {
            TofBench b;
            b.tof.BindBufferPool(0, 0, 0, &b.clouds);
            b.Configure(Config());
            b.Add(*cloud);
            ASSERT_EQ(b.tof.Processed(), 1u);
            const uint32_t task = b.tof.ProcessedOn();
            EXPECT_NE(task, static_cast<uint32_t>(ZIV_thread_get_current_id()));
            EXPECT_EQ(b.tof.SpecialFn(0, 0, 0, 1), 1u);
            EXPECT_EQ(b.tof.Processed(), 1u);
            EXPECT_EQ(Camera::count("File access fail: RPC client not available"), 1u) << fwtest::gPrinted;
            EXPECT_EQ(Camera::count("status = ok"), 0u);
            rpc->Enable(1);
            for (int i = 0; i < 100 && !rpc->Ready(); ++i) ZIV_scheduler_pause(1000);
            EXPECT_EQ(b.tof.SpecialFn(0, 0, 0, 1), 0u);
            EXPECT_EQ(Camera::count("Read pointCloudData.bin (32316 bytes, status = ok)"), 1u) << fwtest::gPrinted;
            EXPECT_EQ(Camera::count("Inject fake depth data, num point cloud 1120"), 1u);
            EXPECT_EQ(b.tof.Processed(), 2u);
            EXPECT_EQ(b.tof.ProcessedOn(), task);
            EXPECT_FLOAT_EQ(b.tof.LastRecord(0).result[0].targetDepth, 300);
            EXPECT_EQ(b.tof.LastRecord(0).result[0].invalid, 0u);
            // The filter's commands are its properties again, not a second injection.
            EXPECT_EQ(b.tof.PropertyWrite(CDepthProcTof::kPropSelect, 2, 0), 0);
            uint32_t selected = 0;
            EXPECT_EQ(b.tof.PropertyRead(CDepthProcTof::kPropSelect, 0, &selected), 0);
            EXPECT_EQ(selected, 2u);
            EXPECT_EQ(b.tof.Processed(), 2u);
            // Its information names the one enabled channel.
            b.tof.Info();
            EXPECT_EQ(Camera::count("CH 0: target 300 mm (invalid 0), region 300 mm (invalid 0, kind 0)"), 1u)
                << fwtest::gPrinted;
            EXPECT_EQ(Camera::count("  CH "), 1u);
        }
        delete rpc;
    });
}

}  // namespace
}  // namespace camtest
