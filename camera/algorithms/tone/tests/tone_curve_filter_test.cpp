// The tone-curve filter on its pipes: requests as algorithm control sends
// them, results as the colour stage takes them.
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "camera/foundation/records/frame_meta.h"
#include "camera/tests/camera_rig.h"
#include "camera/tests/profiled_events.h"
#include "camera/algorithms/tone/tone_curve_filter.h"
#include "framework/buffers/buffer.h"
#include "framework/buffers/buffer_pool.h"
#include "framework/timer/timer_manager.h"

using camtest::Camera;
using namespace tonecurve;

namespace {

constexpr unsigned long kAlign = 64, kZero = 0, kStatsBytes = sizeof(sRGBHistStats), kMetaBytes = sizeof(sMetaData);
constexpr unsigned long kHostBytes = 64 + sizeof(sCIspMetaDataSharedToneCurve) + 8 + sizeof(sCIspHistMetaData);
constexpr unsigned long kRecBytes = kRecordBytes;

struct Got {
    sToneCurveResult t;
    bool hasRecord;
    sToneCurveRecord rec;
};

class Recorder : public CFilter {
public:
    explicit Recorder(CPipe* pipe) : CFilter("Recorder", nullptr, 40, 1, 0, 0) {
        Spawn(4096, 0, nullptr, true);
        Setup();
        Start();
        BindInput(0, pipe);
    }
    ~Recorder() override {
        Stop();
        TearDown();
    }
    void BufferProcessor(unsigned long, unsigned long count, CBuffer** b, unsigned long n, void* extra) override {
        Got g{};
        if (extra && n >= sizeof g.t) memcpy(&g.t, extra, sizeof g.t);
        g.hasRecord = count && b[0];
        if (g.hasRecord) memcpy(&g.rec, b[0]->BlockAddress(0), sizeof g.rec);
        got.push_back(g);
        for (unsigned long i = 0; i < count; ++i)
            if (b[i]) b[i]->Release(false, false);
    }
    std::vector<Got> got;
};

// A histogram spread over [lo, hi) in every colour and the luma.
void Spread(sRGBHistStats* s, uint32_t lo, uint32_t hi) {
    memset(s, 0, sizeof *s);
    for (uint32_t c = 0; c < 4; ++c)
        for (uint32_t k = lo; k < hi; ++k) s->bins[c][k] = 100 + k;
}

struct Rig {
    CBufferPoolStatic stats{"Stats", nullptr, 4, 1, &kStatsBytes, &kAlign, &kZero};
    CBufferPoolStatic meta{"Meta", nullptr, 4, 1, &kMetaBytes, &kAlign, &kZero};
    CBufferPoolStatic host{"Host", nullptr, 4, 1, &kHostBytes, &kAlign, &kZero};
    CBufferPoolStatic records{"ToneCurve00ToneCurvePool", nullptr, 4, 1, &kRecBytes, &kAlign, &kZero};
    CPipe in{"AlgoOutRGBHist", nullptr, 8}, gamma{"gammaOut", nullptr, 8};
    CToneCurve f{"ToneCurve00", nullptr};
    Recorder rec{&gamma};
    Rig() {
        EXPECT_EQ(f.BindInput(0, &in), 0);
        EXPECT_EQ(f.BindOutput(0, &gamma), 0);
        EXPECT_EQ(f.BindBufferPool(0, &records), 0);
        f.Start();
    }
    ~Rig() { f.Stop(); }
    // One request; `hostVersion` 0 sends no host record.
    void Send(const sToneCurveRequest& t, uint32_t lo, uint32_t hi, uint32_t frame, uint16_t hostVersion = 0,
              const int16_t* hostParams = nullptr, uint32_t requestWord = 0) {
        CBuffer* b[3] = {stats.Get(0), hostVersion ? host.Get(0) : nullptr, meta.Get(0)};
        ASSERT_TRUE(b[0] && b[2]);
        Spread(static_cast<sRGBHistStats*>(b[0]->BlockAddress(0)), lo, hi);
        sMetaData m{};
        m.frameNumber = frame;
        m.requestWord = requestWord;
        memcpy(b[2]->BlockAddress(0), &m, sizeof m);
        if (b[1]) {
            auto* p = static_cast<uint8_t*>(b[1]->BlockAddress(0));
            memset(p, 0, kHostBytes);
            const uint32_t toneAt = 64;
            memcpy(p, &hostVersion, 2);
            memcpy(p + kHostToneAt, &toneAt, 4);
            constexpr uint32_t kAt[kParams] = {2, 16, 18, 20, 22};
            for (uint32_t i = 0; hostParams && i < kParams; ++i) memcpy(p + toneAt + kAt[i], &hostParams[i], 2);
        }
        ruzMsg msg;
        ASSERT_TRUE(msg.SetBuffers(0, 3, b, sizeof t, &t));
        ASSERT_EQ(in.Post(&msg, 0), 0);
        for (CBuffer* x : b)
            if (x) x->Release(false, false);
        ZIV_scheduler_pause(2000);
    }
};

sToneCurveRequest Req(uint16_t seq, uint16_t lux = 300) {
    sToneCurveRequest t{};
    t.sequence = seq, t.lux = lux, t.driverArg = 256;
    return t;
}

}  // namespace

TEST(ToneCurveFilter, FacadesReachTheDriverAndRefuseWhatItCannotHold) {
    Camera c;
    c.run([&] {
        CToneCurve f("ToneCurve00", nullptr);
        f.Start();
        EXPECT_TRUE(f.UpdateSuspended());
        EXPECT_EQ(f.ProcessFreqSet(0, true), 0);
        EXPECT_EQ(f.ProcessFreq(), 1);
        EXPECT_EQ(f.ProcessFreqSet(3, true), 0);
        EXPECT_EQ(f.ProcessFreq(), 3);
        EXPECT_EQ(f.CurveParamSet(7, -8, 9, 10, 11), 0);
        int16_t p[kParams] = {};
        EXPECT_EQ(f.CurveParamGet(&p[0], &p[1], &p[2], &p[3], &p[4]), 0);
        EXPECT_EQ((std::vector<int16_t>(p, p + kParams)), (std::vector<int16_t>{7, -8, 9, 10, 11}));
        sToneCurveLuxAdapationTable t{3, {10, 20, 30}, {-1, 2, -3}};
        sToneCurveLuxAdapationTableBias bias{2, 300};
        EXPECT_EQ(f.LuxAdaptationTableSet(5, &t, &bias), -1);  // five tables: 0 to 4
        EXPECT_EQ(f.LuxAdaptationTableSet(4, &t, &bias), 0);
        t.count = 9;
        EXPECT_EQ(f.LuxAdaptationTableSet(3, &t, &bias), -1);
        sToneCurveLuxAdapationTable back{};
        sToneCurveLuxAdapationTableBias backBias{};
        EXPECT_EQ(f.LuxAdaptationTableGet(4, &back, &backBias), 0);
        EXPECT_EQ(back.count, 3);
        EXPECT_EQ(back.x[2], 30);
        EXPECT_EQ(back.y[2], -3);
        EXPECT_EQ(backBias.type, 2);
        EXPECT_EQ(backBias.value, 300);
        uint32_t scale = 0;
        EXPECT_EQ(f.LuxScaleSet(3), 0);
        EXPECT_EQ(f.LuxScaleGet(&scale), 0);
        EXPECT_EQ(scale, 3u);
        EXPECT_EQ(f.PropertyWrite(2656, 0, -1), 0);
        EXPECT_EQ(f.RatioSearch().Mode(), 0u);
        filters3a::sSFRecord r{};
        r.immediate = 1;
        EXPECT_EQ(filters3a::PostRecord(f, 14, &r, 12), 0);
        EXPECT_EQ(r.refused, 1);
        EXPECT_EQ(f.UpdateResume(true), 0);
        EXPECT_FALSE(f.UpdateSuspended());
        f.Stop();
    });
}

// Suspended it computes but posts nothing; resumed, each sequence gets
// one result, its curve the driver's for the same histogram, and a
// repeated sequence none.
TEST(ToneCurveFilter, ResultsFollowTheSequenceOnlyWhileResumed) {
    Camera c;
    std::vector<Got> got;
    uint16_t expected = 0;
    sToneCurveMetaData want{};
    c.run([&] {
        Rig r;
        r.Send(Req(40), 10, 200, 1);
        EXPECT_EQ(r.rec.got.size(), 0u);
        EXPECT_EQ(r.f.UpdateResume(true), 0);
        r.Send(Req(40), 20, 220, 2);
        r.Send(Req(40), 150, 256, 3);  // the same sequence again, another scene
        r.Send(Req(41), 5, 120, 4);
        got = r.rec.got;
        expected = r.f.ExpectedSequence();
        CToneCurveDrv d("Ref", nullptr);
        d.Reset();
        d.Initialize(0);
        sRGBHistStats s;
        Spread(&s, 10, 200);
        d.BuildHistogram(&s, 0, false);
        d.Initialize(0);  // the resume
        Spread(&s, 20, 220);
        d.BuildHistogram(&s, 0, false);
        EXPECT_TRUE(d.Process(300, 256));
        d.GetMetaData(&want);
    });
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].t.sequence, 41);
    EXPECT_EQ(got[0].t.frameNumber, 2u);
    EXPECT_EQ(got[0].t.one, 1u);
    EXPECT_EQ(got[0].t.valid, 1);
    EXPECT_EQ(got[0].t.kind, 1);
    EXPECT_EQ(got[0].rec.hostValid, 1);
    EXPECT_EQ(got[0].rec.frameTag, 2);
    EXPECT_EQ(memcmp(got[0].rec.curve, want.curve, sizeof want.curve), 0);
    EXPECT_EQ(got[0].rec.curve[256], 0xFFFF);
    EXPECT_EQ(got[1].t.sequence, 42);
    EXPECT_EQ(got[1].t.frameNumber, 4u);
    EXPECT_EQ(expected, 42);
}

// A request that finds no free record goes to the HDR step alone: the
// driver neither counts its histogram nor steps its curve, so the next
// result is the curve of the next scene alone.
TEST(ToneCurveFilter, ARequestWithoutARecordLeavesTheDriver) {
    Camera c;
    std::vector<Got> got;
    sToneCurveMetaData want{};
    c.run([&] {
        Rig r;
        EXPECT_EQ(r.f.UpdateResume(true), 0);
        std::vector<CBuffer*> held;
        while (CBuffer* b = r.records.Get(0)) held.push_back(b);
        r.Send(Req(40), 150, 256, 1);
        for (CBuffer* b : held) b->Release(false, false);
        r.Send(Req(40), 20, 220, 2);
        got = r.rec.got;
        CToneCurveDrv d("Ref", nullptr);
        d.Reset();
        d.Initialize(0);
        d.Initialize(0);  // the resume
        sRGBHistStats s;
        Spread(&s, 20, 220);
        d.BuildHistogram(&s, 0, false);
        EXPECT_TRUE(d.Process(300, 256));
        d.GetMetaData(&want);
    });
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].t.sequence, 41);
    EXPECT_EQ(got[0].t.frameNumber, 2u);
    EXPECT_EQ(memcmp(got[0].rec.curve, want.curve, sizeof want.curve), 0);
}

// A request that gets no result but whose frame asks for a notice (kind 2
// in bits 12-15 of its request word) is answered with the last result's
// trailer and its own frame number, without a record; another kind gets
// nothing.
TEST(ToneCurveFilter, ANoticeAnswersAFrameWithoutAResult) {
    Camera c;
    std::vector<Got> got;
    c.run([&] {
        Rig r;
        EXPECT_EQ(r.f.UpdateResume(true), 0);
        r.Send(Req(40), 10, 200, 1);
        r.Send(Req(40), 10, 200, 2, 0, nullptr, 2u << 12);  // 40 again: not computed
        r.Send(Req(40), 10, 200, 3, 0, nullptr, 3u << 12);
        got = r.rec.got;
    });
    ASSERT_EQ(got.size(), 2u);
    EXPECT_TRUE(got[0].hasRecord);
    EXPECT_FALSE(got[1].hasRecord);
    EXPECT_EQ(got[1].t.sequence, 41);
    EXPECT_EQ(got[1].t.one, 1u);
    EXPECT_EQ(got[1].t.valid, 1);
    EXPECT_EQ(got[1].t.kind, 1);
    EXPECT_EQ(got[1].t.frameNumber, 2u);
}

// A raw reprocessing takes the host's parameters from a new enough host
// record, the defaults without one, and never overrides a command's.
TEST(ToneCurveFilter, RawReprocessingParameters) {
    Camera c;
    struct Case {
        uint16_t version;
        bool byCommand;
        std::vector<int16_t> want;
    };
    const int16_t host[kParams] = {6, 90, 140, 270, 70};
    const std::vector<Case> cases = {
        {0, false, {4, 80, 128, 260, 64}},
        {25, false, {4, 80, 128, 260, 64}},
        {26, false, {6, 90, 140, 270, 70}},
        {26, true, {1, 2, 3, 4, 5}},
    };
    std::vector<std::vector<int16_t>> got;
    c.run([&] {
        for (const Case& k : cases) {
            std::vector<int16_t> p(kParams);
            Rig r;
            if (k.byCommand) {
                EXPECT_EQ(r.f.CurveParamSet(1, 2, 3, 4, 5), 0);
            }
            sToneCurveRequest t = Req(7);
            t.frameKind = kRawKindA;
            r.Send(t, 10, 200, 1, k.version, host);
            EXPECT_EQ(r.f.CurveParamGet(&p[0], &p[1], &p[2], &p[3], &p[4]), 0);
            got.push_back(p);
        }
    });
    ASSERT_EQ(got.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(got[i], cases[i].want) << cases[i].version << " " << cases[i].byCommand;
}

// A request short of its buffers or trailer is released with a line; a
// host section whose offset leaves the record is not touched, and while
// suspended the host section's suspend word is set and no host data
// given.
TEST(ToneCurveFilter, ShortRequestsAndStrayHostOffsets) {
    Camera c;
    fwtest::gPrinted.clear();
    uint32_t mark = 0, stray = 0;
    size_t results = 0;
    c.run([&] {
        Rig r;
        CBuffer* b[2] = {r.stats.Get(0), r.meta.Get(0)};
        const sToneCurveRequest t = Req(3);
        ruzMsg msg;
        ASSERT_TRUE(msg.SetBuffers(0, 2, b, sizeof t, &t));
        ASSERT_EQ(r.in.Post(&msg, 0), 0);
        for (CBuffer* x : b) x->Release(false, false);
        ZIV_scheduler_pause(2000);
        CBuffer* h = r.host.Get(0);
        auto* p = static_cast<uint8_t*>(h->BlockAddress(0));
        memset(p, 0, kHostBytes);
        const uint32_t toneAt = 64, histAt = static_cast<uint32_t>(kHostBytes) - 8;
        memcpy(p + kHostToneAt, &toneAt, 4);
        memcpy(p + kHostHistAt, &histAt, 4);  // the section would leave the record
        memset(p + histAt, 0x5A, 8);
        CBuffer* full[3] = {r.stats.Get(0), h, r.meta.Get(0)};
        Spread(static_cast<sRGBHistStats*>(full[0]->BlockAddress(0)), 10, 200);
        ASSERT_TRUE(msg.SetBuffers(0, 3, full, sizeof t, &t));
        ASSERT_EQ(r.in.Post(&msg, 0), 0);
        ZIV_scheduler_pause(2000);
        memcpy(&mark, p + toneAt + kHostSuspendAt, 4);
        memcpy(&stray, p + histAt, 4);
        for (CBuffer* x : full) x->Release(false, false);
        results = r.rec.got.size();
    });
    EXPECT_EQ(Camera::count("ToneCurve00: request of 2 buffers and 24 trailer bytes refused"), 1u);
    EXPECT_EQ(mark, 1u);  // suspended
    EXPECT_EQ(stray, 0x5A5A5A5Au);
    EXPECT_EQ(results, 0u);
}

// The filter marks its creation and each request's begin and end; a
// request without a record marks only its end. The debug level reaches
// the driver.
TEST(ToneCurveFilter, TraceEventsAndTheDebugLevel) {
    Camera c;
    std::vector<std::string> names;
    int driverLevel = 0, previous = -1, was = -2;
    c.run([&] {
        names = camtest::ProfiledEvents([&] {
            Rig r;
            r.Send(Req(1), 10, 200, 1);
            r.f.BindBufferPool(0, nullptr);
            r.Send(Req(1), 10, 200, 2);
            was = r.f.DbgLevel();
            previous = r.f.DbgLevelSet(12);
            driverLevel = r.f.Driver().DbgLevel();
        });
    });
    EXPECT_EQ(names, (std::vector<std::string>{"TONECURVE_CREATED", "B_TONECURVE", "E_TONECURVE", "E_TONECURVE"}));
    EXPECT_EQ(previous, was);
    EXPECT_EQ(driverLevel, 12);
}
