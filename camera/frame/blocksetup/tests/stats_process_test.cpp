// Statistics post-processing: the kinds of a completion by pass and step,
// and on the filter the face-detection decimation, the TNR-average mark,
// the front-end units' posts (a full exposure output waits a frame time,
// then the post is counted lost and shown by Info) and the buffers too
// small for what goes in them.
#include "camera/frame/blocksetup/stats_process.h"

#include <string.h>

#include <vector>

#include "camera/control/algo/algo_ridez.h"
#include "camera/frame/blocksetup/af_roi.h"
#include "camera/hardware/engine/driver/Ridez/be_drivers.h"
#include "camera/frame/blocksetup/stats_output.h"
#include "camera/frame/blocksetup/tests/bundle_probe.h"
#include "camera/foundation/records/frame_meta.h"
#include "camera/algorithms/dpc/dpc_settings.h"
#include "camera/algorithms/tone/tone_curve_filter.h"
#include "camera/foundation/device/system_configurator_ridez.h"
#include "camera/hardware/engine/engine_client.h"
#include "camera/hardware/frontend/fe_stats_drv.h"
#include "camera/hardware/engine/tests/engine_rig.h"
#include "camera/tests/camera_rig.h"
#include "camera/tests/host_region.h"
#include "framework/buffers/buffer.h"
#include "framework/buffers/buffer_pool.h"
#include "framework/environment/environment.h"
#include "framework/pipes/msg.h"
#include "framework/pipes/pipe.h"
#include "ziv/timer.h"

namespace camtest {
namespace {

using namespace ridez;

TEST(StatsProcess, PlansOfPreviewAndStillCompletions) {
    const uint32_t partial = kHith | kDpc | kFeStats | kFd | kRegSum;
    const uint32_t full = partial | kRgbHist | kBHist;
    struct Case {
        uint32_t mode, step;
        bool held;
        uint32_t want;
    };
    const Case cases[] = {{0, 0, false, full},    {1, 0, false, partial}, {3, 0, true, kHold},
                          {3, 0, false, 0},       {3, 1, false, full},    {3, 2, false, partial},
                          {4, 0, false, partial}, {4, 1, false, full},    {7, 0, false, partial}};
    for (const Case& c : cases) EXPECT_EQ(PreviewStatPlan(c.mode, c.step, c.held, false, true), c.want) << c.mode;
    EXPECT_EQ(PreviewStatPlan(0, 0, false, true, true), full | kTnr);
    EXPECT_EQ(PreviewStatPlan(1, 0, false, true, true), partial);  // mode 1 never averages
    const uint8_t passes[5] = {1, 2, 5, 3, 4}, steps[6] = {1, 1, 2, 3, 2, 3};
    EXPECT_EQ(StillStatPlan(2, 2, 0, 0, passes, steps), kFeStats | kBHist | kHith);
    EXPECT_EQ(StillStatPlan(2, 3, 0, 0, passes, steps), kFeStats | kBHist | kRgbHist);
    EXPECT_EQ(StillStatPlan(2, 4, 0, 0, passes, steps), kFeStats | kBHist);
    EXPECT_EQ(StillStatPlan(4, 2, 2, 1, passes, steps), kFeStats | kBHist | kHith);
    EXPECT_EQ(StillStatPlan(4, 2, 2, 0, passes, steps), kFeStats | kBHist);
    EXPECT_EQ(StillStatPlan(0, 0, 0, 0, passes, steps), kFeStats | kBHist | kRgbHist);
    const uint8_t thr[4] = {6, 4, 2, 0}, per[4] = {4, 3, 2, 1};
    EXPECT_EQ(FdPeriod(true, thr, per, 5), 3u);
    EXPECT_EQ(FdPeriod(true, thr, per, 0), 1u);
    EXPECT_EQ(FdPeriod(false, thr, per, 5), 1u);
    EXPECT_EQ(TnrAverageMark(0, 3, 4), 0u);
    EXPECT_EQ(TnrAverageMark(0, 4, 4), 1u);
    EXPECT_EQ(TnrAverageMark(1, 5, 4), 1u);
}

using Probe = BundleProbe;

// The host metadata's main section, behind the header's offsets.
constexpr uint32_t kMain = 0x200;

// The sent entry of a preview frame: raw, metadata, host metadata, the two
// prepared headers; its record asks for AE (bit 0).
struct Frame {
    explicit Frame(CBufferPoolStatic& pool) {
        e.count = 5;
        for (uint32_t i = 0; i < 5; ++i) e.ref.buffers[i] = pool.Get(0);
        e.ref.extra[39] = 1;
        const uint32_t main = kMain;
        memset(e.ref.buffers[2]->BlockAddress(0), 0, 0x2000);
        memcpy(static_cast<uint8_t*>(e.ref.buffers[2]->BlockAddress(0)) + 0x18, &main, 4);
        for (uint32_t u = 3; u < 5; ++u) memset(e.ref.buffers[u]->BlockAddress(0), 0, kStatsHeader);
    }
    ~Frame() {
        for (uint32_t i = 0; i < e.count; ++i) e.ref.buffers[i]->Release(false, false);
    }
    uint16_t tnrWord() const {
        uint16_t w;
        memcpy(&w, static_cast<uint8_t*>(e.ref.buffers[2]->BlockAddress(0)) + kMain + 0x1014, 2);
        return w;
    }
    CMsgQueue::sEntry e{};
};

TEST(StatsProcess, FaceResultsAreDecimatedAndTnrAveragingMarksItsLastFrame) {
    Camera c;
    uint64_t fdPosted = 0, followerPosted = 1;
    uint32_t counterAfter = 9;
    std::vector<uint16_t> marks;
    c.run([&] {
        const unsigned long size = 0x8000, align = 64, stride = 0;
        CBufferPoolStatic pool("Stats", nullptr, 16, 1, &size, &align, &stride);
        CPipe tme("AlgoOutTME", nullptr, 32);
        {
            Probe p;
            p.BindOutput(4, 0, CAlgoControl::kOutTME, &tme);
            sBlockState& b = *p.Blocks(4);
            b.fdSkip = true, b.fdFaces = 5;
            const uint8_t thr[4] = {6, 4, 2, 0}, per[4] = {4, 3, 2, 1};
            memcpy(b.fdThreshold, thr, 4), memcpy(b.fdPeriod, per, 4);
            b.tnrAverage = true, b.tnrFrames = 4;
            const_cast<algoctl::sAlgoControlChDescr*>(p.Descriptor(4))->tfEnabled = true;
            Frame f(pool);
            CBuffer* bundle[kBundle] = {};
            bundle[kBundleFd] = pool.Get(0);
            uint8_t done[26] = {};
            for (int i = 0; i < 9; ++i) {
                p.ChannelStatProcess(4, bundle, kBundle, &f.e, done);
                marks.push_back(f.tnrWord());
            }
            fdPosted = tme.Posted();
            // A synchronised pair's follower keeps counting but posts none.
            const_cast<algoctl::sAlgoControlChDescr*>(p.Descriptor(4))->primaryRole = false;
            for (int i = 0; i < 3; ++i) p.ChannelStatProcess(4, bundle, kBundle, &f.e, done);
            followerPosted = tme.Posted() - fdPosted;
            counterAfter = b.fdCounter;
            bundle[kBundleFd]->Release(false, false);
            p.BindOutput(4, 0, CAlgoControl::kOutTME, nullptr);
        }
    });
    EXPECT_EQ(fdPosted, 3u);  // frames 0, 3 and 6
    EXPECT_EQ(followerPosted, 0u);
    EXPECT_EQ(counterAfter, 0u);  // frames 9, 10, 11 went round once more
    EXPECT_EQ(marks, (std::vector<uint16_t>{0, 0, 0, 1, 1, 1, 1, 1, 1}));
}

// A full preview completion: the request's RGB histograms land in the host's
// main section (when it holds them) with the channel's HDR score, the
// B-histogram section says none and the request's three counters are summed.
TEST(StatsProcess, TheRequestsHistogramsGoToTheHostAndItsCountersAreSummed) {
    Engine e;
    uint32_t kind = 0, first = 0, last = 0, sum = 0;
    float score = -2.0f, wantScore = -3.0f;
    uint16_t bhist = 1;
    bool shortUntouched = false;
    e.run([&] {
        ASSERT_TRUE(CIspEngineClientRidez::InitShared(2));
        CIspHWRegConfigRidez* r = CIspEngineClientRidez::ppReqList[1];
        std::vector<uint32_t> table(1024);
        for (uint32_t i = 0; i < 1024; ++i) table[i] = i * 3 + 1;
        r->AccessTable(103, table.data(), 1024, 0, 0, true);
        r->WriteRawReg(0, 0x240138, 5), r->WriteRawReg(0, 0x24013C, 6), r->WriteRawReg(0, 0x240140, 7);
        {
            const unsigned long size = 0x8000, align = 64, stride = 0;
            CBufferPoolStatic pool("Stats", nullptr, 8, 1, &size, &align, &stride);
            Probe p;
            Frame f(pool);
            const uint16_t request = 1;
            memcpy(f.e.ref.extra, &request, 2);
            f.e.ref.extra[39] = 1u << 6;
            uint8_t* hm = static_cast<uint8_t*>(f.e.ref.buffers[2]->BlockAddress(0));
            const uint32_t bhistAt = 0x1800;
            memcpy(hm + 0xA8, &bhistAt, 4);
            memset(hm + bhistAt, 0x77, 2);
            CBuffer* bundle[kBundle] = {};
            uint8_t done[26] = {};
            ridez::HdrScoreDefaults(4, const_cast<ridez::sChannel*>(p.Generation(4))->hdrScore);
            p.ChannelStatProcess(4, bundle, kBundle, &f.e, done);
            const uint8_t* host = static_cast<const uint8_t*>(f.e.ref.buffers[2]->BlockAddress(0)) + kMain;
            memcpy(&kind, host + 8, 4), memcpy(&first, host + 12, 4), memcpy(&last, host + 12 + 4 * 1023, 4);
            memcpy(&score, host + 0x10AC, 4);
            static uint32_t hist[4][256];
            memcpy(hist, table.data(), sizeof hist);
            wantScore = ridez::HdrScore(4, p.Generation(4)->hdrScore, hist);
            sum = p.Blocks(4)->regCounterSum;
            bhist = *reinterpret_cast<const uint16_t*>(host - kMain + 0x1800);
            // A main section too close to the buffer's end is left alone.
            const uint32_t late = 0x8000 - 100;
            uint8_t* h = static_cast<uint8_t*>(f.e.ref.buffers[2]->BlockAddress(0));
            memcpy(h + 0x18, &late, 4);
            memset(h + late, 0xAB, 100);
            p.ChannelStatProcess(4, bundle, kBundle, &f.e, done);
            shortUntouched = h[late + 8] == 0xAB && h[late + 99] == 0xAB;
        }
        CIspEngineClientRidez::DestroyShared();
    });
    ASSERT_TRUE(e.ready);
    EXPECT_EQ(kind, 0x01000101u);
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(last, 1023u * 3 + 1);
    EXPECT_FLOAT_EQ(score, wantScore);  // the channel's HDR model on the four histograms
    EXPECT_GT(score, 0.0f);
    EXPECT_EQ(sum, 18u);
    EXPECT_EQ(bhist, 0u);  // the B-histogram section says none
    EXPECT_TRUE(shortUntouched);
}

// Each defect-pixel buffer's trailer: the frame's rate, sensor mode (its
// low half) and id, and the defects the request found, held to its own
// scaler's static list; the payload stops before the trailer.
TEST(StatsProcess, TheDefectTrailerCarriesTheFramesSensorAndItsScalersDefectCount) {
    Engine e;
    uint32_t rate[2] = {}, id[2] = {}, defects[2] = {};
    uint16_t mode[2] = {};
    unsigned long payload[2] = {};
    dpc::sFrame frame[2] = {};
    bool ok[2] = {};
    e.run([&] {
        ASSERT_TRUE(CIspEngineClientRidez::InitShared(2));
        CIspEngineClientRidez::ppReqList[1]->WriteRawReg(0, 0x1A0910, 37);
        {
            const unsigned long size = 0x8000, align = 64, stride = 0;
            CBufferPoolStatic pool("Stats", nullptr, 8, 1, &size, &align, &stride);
            Probe p;
            Frame f(pool);
            const uint16_t request = 1;
            memcpy(f.e.ref.extra, &request, 2);
            sMetaData m{};
            m.frameRateQ8 = 30 * 256, m.sensorMode = 0x05000123, m.sensorId = 0x603;
            m.lux = 123.9f, m.exposureUs = 33000, m.firstPixel = 2;
            m.analogGain = 300, m.digitalGain = 257, m.sensorDigitalGain = 258, m.ispGain = 259;
            const uint16_t wb[4] = {7000, 4096, 4100, 6000};
            memcpy(m.awbGains, wb, sizeof wb);
            memcpy(f.e.ref.buffers[1]->BlockAddress(0), &m, sizeof m);
            p.Blocks(4)->drv.staticDpc.count[0] = 20, p.Blocks(4)->drv.staticDpc.count[1] = 50;
            CBuffer* bundle[kBundle] = {};
            bundle[kBundleDpc] = pool.Get(0), bundle[kBundleDpc + 1] = pool.Get(0);
            uint8_t done[26] = {};
            p.ChannelStatProcess(4, bundle, kBundle, &f.e, done);
            for (uint32_t i = 0; i < 2; ++i) {
                const uint8_t* d = static_cast<const uint8_t*>(bundle[kBundleDpc + i]->BlockAddress(0));
                memcpy(&rate[i], d + 0x4008, 4), memcpy(&mode[i], d + 0x4036, 2);
                memcpy(&id[i], d + 0x4038, 4), memcpy(&defects[i], d + 0x4024, 4);
                // The defect filter's own reading of the record.
                ok[i] = dpc::FrameRead(d, 0x4040, &frame[i]);
                payload[i] = bundle[kBundleDpc + i]->BlockPayload(0);
                bundle[kBundleDpc + i]->Release(false, false);
            }
        }
        CIspEngineClientRidez::DestroyShared();
    });
    ASSERT_TRUE(e.ready);
    for (uint32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(rate[i], 7680u);
        EXPECT_EQ(mode[i], 0x123u);
        EXPECT_EQ(id[i], 0x603u);
        EXPECT_EQ(payload[i], 16384u);
        ASSERT_TRUE(ok[i]);
        EXPECT_EQ(frame[i].lux, 123);
        EXPECT_EQ(frame[i].exposure, 33000u);
        const uint16_t gains[4] = {300, 257, 258, 259}, wb[4] = {7000, 4096, 4100, 6000};
        for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(frame[i].gain[k], gains[k]) << k;
        for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(frame[i].wb[k], wb[k]) << k;
        EXPECT_EQ(frame[i].firstPixel, 2u);
        EXPECT_EQ(frame[i].sensorId, 0x603u);
    }
    EXPECT_EQ(defects[0], 20u);  // its list holds 20
    EXPECT_EQ(defects[1], 37u);  // the request's count
}

// A finished frame's compressed-size words (the main section's 24 bytes at
// 0x1090) start cleared; the bytes around them, a frame without the
// section and a section too short for them are left as they were.
TEST(StatsProcess, AFinishedFrameClearsTheHostsCompressedSizeWords) {
    Camera c;
    std::vector<uint8_t> around, words;
    bool noSection = false, shortSection = false, exactFit = false;
    c.run([&] {
        const unsigned long size = 0x8000, align = 64, stride = 0;
        CBufferPoolStatic pool("Stats", nullptr, 8, 1, &size, &align, &stride);
        Probe p;
        Frame f(pool);
        uint8_t* h = static_cast<uint8_t*>(f.e.ref.buffers[2]->BlockAddress(0));
        memset(h + kMain + 0x108F, 0xAB, 26);
        p.CompressedSizeProcess(4, &f.e);
        around = {h[kMain + 0x108F], h[kMain + 0x10A8]};
        words.assign(h + kMain + 0x1090, h + kMain + 0x10A8);
        const uint32_t none = 0, late = 0x8000 - 0x10A0;
        memcpy(h + 0x18, &none, 4);
        memset(h + kMain + 0x1090, 0xCD, 24);
        memset(h + 0x1090, 0xCD, 24);  // where an offset of 0 would put them
        p.CompressedSizeProcess(4, &f.e);
        noSection = h[kMain + 0x1090] == 0xCD && h[kMain + 0x10A7] == 0xCD && h[0x1090] == 0xCD && h[0x10A7] == 0xCD;
        memcpy(h + 0x18, &late, 4);
        memset(h + late + 0x1090, 0xEF, 0x10);
        p.CompressedSizeProcess(4, &f.e);
        shortSection = h[late + 0x1090] == 0xEF && h[late + 0x109F] == 0xEF;
        const uint32_t exact = 0x8000 - 0x10A8;  // the words end with the buffer
        memcpy(h + 0x18, &exact, 4);
        memset(h + exact + 0x1090, 0xEF, 24);
        p.CompressedSizeProcess(4, &f.e);
        exactFit = h[exact + 0x1090] == 0 && h[exact + 0x10A7] == 0;
    });
    EXPECT_TRUE(exactFit);
    EXPECT_EQ(around, (std::vector<uint8_t>{0xAB, 0xAB}));
    EXPECT_EQ(words, std::vector<uint8_t>(24, 0));
    EXPECT_TRUE(noSection);
    EXPECT_TRUE(shortSection);
}

// The host's B-histogram section, frame by frame as the host's switches
// change: filled (kind, the frame's request's corners, its 256 bins) only
// while the host asks for the section (kind 37 of the frame's route's
// mask: route 2 has its own) and the component (38) is on; otherwise, and
// in a section too short for the bins, "none" and nothing more written.
TEST(StatsProcess, TheBHistogramSectionIsFilledWhenTheHostAsksAndTheBlockRuns) {
    struct Step {
        int ask0, ask2, component;  // -1: as before
        uint8_t route;
        bool late;  // the section 100 bytes before the buffer's end
        bool filled;
    } steps[] = {
        {-1, -1, -1, 0, false, false},                                 // nothing asked
        {1, -1, -1, 0, false, false},                                  // asked, the block off
        {-1, -1, 1, 0, false, true},   {-1, -1, -1, 2, false, false},  // route 2 has not asked
        {-1, 1, -1, 2, false, true},   {0, -1, -1, 0, false, false},
        {1, -1, -1, 0, true, false},   {-1, -1, 0, 0, false, false},
    };
    constexpr size_t kSteps = sizeof steps / sizeof *steps;
    constexpr uint32_t kAt = 0x1800, kBytes = 0x8000, kLate = kBytes - 100;
    Engine e;
    uint32_t kind[kSteps] = {}, first[kSteps] = {}, last[kSteps] = {};
    uint16_t head[kSteps] = {}, corners[kSteps][4] = {};
    bool restUntouched[kSteps] = {};
    e.run([&] {
        ASSERT_TRUE(CIspEngineClientRidez::InitShared(2));
        CIspHWRegConfigRidez* r = CIspEngineClientRidez::ppReqList[1];
        std::vector<uint32_t> table(256);
        for (uint32_t i = 0; i < 256; ++i) table[i] = 1000 + 7 * i;
        r->AccessTable(118, table.data(), 256, 0, 0, true);
        r->WriteRawReg(0, 0x250580, 8u | 4u << 16), r->WriteRawReg(0, 0x250584, 1912u | 1076u << 16);
        {
            const unsigned long size = kBytes, align = 64, stride = 0;
            CBufferPoolStatic pool("Stats", nullptr, 8, 1, &size, &align, &stride);
            Probe p;
            p.Start();
            Frame f(pool);
            const uint16_t request = 1;
            memcpy(f.e.ref.extra, &request, 2);
            uint8_t* hm = static_cast<uint8_t*>(f.e.ref.buffers[2]->BlockAddress(0));
            CBuffer* bundle[kBundle] = {};
            uint8_t done[26] = {};
            for (size_t k = 0; k < kSteps; ++k) {
                const Step& s = steps[k];
                if (s.ask0 >= 0) p.SetMetaDataRequired(4, 37, s.ask0 != 0, 0);
                if (s.ask2 >= 0) p.SetMetaDataRequired(4, 37, s.ask2 != 0, 1);
                if (s.component >= 0) p.ComponentEnable(4, 38, s.component != 0, true);
                f.e.ref.extra[38] = static_cast<uint8_t>(s.route << 3);
                const uint32_t at = s.late ? kLate : kAt;
                memcpy(hm + 0xA8, &at, 4);
                memset(hm + at, 0x77, s.late ? 100 : 12 + 1024 + 4);
                p.ChannelStatProcess(4, bundle, kBundle, &f.e, done);
                const uint8_t* out = hm + at;
                memcpy(&head[k], out, 2), memcpy(&kind[k], out, 4), memcpy(corners[k], out + 4, 8);
                if (!s.late) memcpy(&first[k], out + 12, 4), memcpy(&last[k], out + 12 + 4 * 255, 4);
                const uint32_t rest = s.filled ? 12 + 1024 : 2, end = s.late ? 100 : 12 + 1024 + 4;
                restUntouched[k] = true;
                for (uint32_t i = rest; i < end; ++i) restUntouched[k] = restUntouched[k] && out[i] == 0x77;
            }
            p.Stop();
        }
        CIspEngineClientRidez::DestroyShared();
    });
    ASSERT_TRUE(e.ready);
    for (size_t k = 0; k < kSteps; ++k) {
        EXPECT_TRUE(restUntouched[k]) << k;
        if (!steps[k].filled) {
            EXPECT_EQ(head[k], 0u) << k;
            continue;
        }
        EXPECT_EQ(kind[k], 0x01000001u) << k;
        EXPECT_EQ(std::vector<uint16_t>(corners[k], corners[k] + 4), (std::vector<uint16_t>{8, 4, 1912, 1076})) << k;
        EXPECT_EQ(first[k], 1000u) << k;
        EXPECT_EQ(last[k], 1000u + 7 * 255) << k;
    }
}

// The units' result getters read the completed request's results: unit
// 0's AE/AWB element of window 0 and unit 1's of window 2, from request 1,
// not from the configuration the drivers write.
TEST(StatsProcess, TheUnitsResultGettersReadTheCompletedRequest) {
    Engine e;
    uint32_t got[2] = {}, before = 7;
    bool read[2] = {};
    e.run([&] {
        ASSERT_TRUE(CIspEngineClientRidez::InitShared(2));
        CIspHWRegConfigRidez* write = CIspEngineClientRidez::ppReqList[0];
        CIspHWRegConfigRidez* r = CIspEngineClientRidez::ppReqList[1];
        r->WriteRawReg(0, 0x120000 + 0x20A00, 0x1234);
        r->WriteRawReg(0, 0x130000 + 0x20A00 + 2 * 16, 0x5678);
        write->WriteRawReg(0, 0x120000 + 0x20A00, 0x9999);
        {
            const unsigned long size = 0x8000, align = 64, stride = 0;
            CBufferPoolStatic pool("Stats", nullptr, 8, 1, &size, &align, &stride);
            Probe p;
            CISPFEStatsDrvRidez unit0("Unit0", nullptr, write, CISPFEStatsDrvRidez::kUnit0);
            CISPFEStatsDrvRidez unit1("Unit1", nullptr, write, CISPFEStatsDrvRidez::kUnit1);
            _AEAWB_Stat_Elem elem{};
            unit0.AWBAEStatsGet(&elem, 0);  // no read configuration yet: nothing read
            before = elem.words[0];
            ridez::sBlockState& b = *p.Blocks(4);
            CISPFEStatsDrvRidez* kept[2] = {b.drv.feStats[0], b.drv.feStats[1]};
            b.drv.feStats[0] = &unit0, b.drv.feStats[1] = &unit1;
            Frame f(pool);
            const uint16_t request = 1;
            memcpy(f.e.ref.extra, &request, 2);
            CBuffer* bundle[kBundle] = {};
            bundle[kBundleFe] = pool.Get(0);
            uint8_t done[26] = {};
            p.ChannelStatProcess(4, bundle, kBundle, &f.e, done);
            read[0] = unit0.ReadRegConfig() == r, read[1] = unit1.ReadRegConfig() == r;
            unit0.AWBAEStatsGet(&elem, 0);
            got[0] = elem.words[0];
            unit1.AWBAEStatsGet(&elem, 2);
            got[1] = elem.words[0];
            b.drv.feStats[0] = kept[0], b.drv.feStats[1] = kept[1];
            bundle[kBundleFe]->Release(false, false);
        }
        CIspEngineClientRidez::DestroyShared();
    });
    ASSERT_TRUE(e.ready);
    EXPECT_EQ(before, 0u);
    EXPECT_TRUE(read[0]);
    EXPECT_TRUE(read[1]);
    EXPECT_EQ(got[0], 0x1234u);
    EXPECT_EQ(got[1], 0x5678u);
}

// The host's colour-histogram capture (141) holds its sender until a
// frame's unit carries the histogram: a unit without it leaves the capture
// waiting, the next with it copies its 16,384 bytes to the destination,
// clears the request and answers the sender; any other command before
// that drops the capture with a line (the framework answers the sender
// then, and its destination may be gone).
TEST(StatsProcess, AColourHistogramCaptureWaitsForAUnitThatCarriesIt) {
    Camera c;
    bool heldAtFirst = false, waitingAfterNone = false, heldAfterNone = false, doneAfterCopy = true,
         heldAfterCopy = true, heldAgain = false, waitingAfterDrop = true, heldAfterDrop = true;
    uint8_t first = 0, last = 0;
    c.run([&] {
        mapShared();
        RuzSharedRegionSet(kShared, kSharedBytes);
        const unsigned long size = 0xC000, align = 64, stride = 0;
        CBufferPoolStatic pool("Stats", nullptr, 16, 1, &size, &align, &stride);
        Probe p;
        constexpr uint64_t kCh = 4;
        constexpr uint32_t kVar = kStatsHeader + 128;
        // The channel, its apply flag, the command's word, the unit.
        auto command = [&](uint32_t op, uint64_t word) {
            uint8_t a[18] = {};
            memcpy(a, &kCh, 8), a[8] = 1, memcpy(a + 9, &word, 8);
            p.CmdProcessor(op, sizeof a, 0, a);
        };
        // One frame of unit 0, its header with or without the histogram.
        auto frame = [&](bool hist) {
            Frame f(pool);
            f.e.ref.extra[39] = 0;  // no consumer asked
            uint8_t* header = static_cast<uint8_t*>(f.e.ref.buffers[3]->BlockAddress(0));
            memcpy(header + 0x3F90, &kVar, 4);
            const uint16_t on = hist ? 1 : 0;
            memcpy(header + 0xAC, &on, 2);
            CBuffer* bundle[kBundle] = {};
            bundle[kBundleFe] = pool.Get(0);
            uint8_t* unit = static_cast<uint8_t*>(bundle[kBundleFe]->BlockAddress(0));
            unit[kVar] = 0x5A, unit[kVar + kColorHistBytes - 1] = 0xA5;
            uint8_t done[26] = {};
            p.ChannelStatProcess(kCh, bundle, kBundle, &f.e, done);
            bundle[kBundleFe]->Release(false, false);
        };
        constexpr uint32_t kCapture = 141, kPixelOutput = 139;
        command(kCapture, kShared);
        heldAtFirst = p.ColorHistHeld(kCh, 0);
        frame(false);
        waitingAfterNone = p.StatUnitState(kCh, 0)->colorHistCapture != 0, heldAfterNone = p.ColorHistHeld(kCh, 0);
        frame(true);
        doneAfterCopy = p.StatUnitState(kCh, 0)->colorHistCapture == 0, heldAfterCopy = p.ColorHistHeld(kCh, 0);
        first = *reinterpret_cast<volatile uint8_t*>(kShared);
        last = *reinterpret_cast<volatile uint8_t*>(kShared + kColorHistBytes - 1);
        command(kCapture, kShared);
        heldAgain = p.ColorHistHeld(kCh, 0);
        command(kPixelOutput, 0);
        waitingAfterDrop = p.StatUnitState(kCh, 0)->colorHistCapture != 0, heldAfterDrop = p.ColorHistHeld(kCh, 0);
    });
    EXPECT_TRUE(heldAtFirst);
    EXPECT_TRUE(waitingAfterNone);
    EXPECT_TRUE(heldAfterNone);
    EXPECT_TRUE(doneAfterCopy);
    EXPECT_FALSE(heldAfterCopy);
    EXPECT_EQ(first, 0x5Au);
    EXPECT_EQ(last, 0xA5u);
    EXPECT_TRUE(heldAgain);
    EXPECT_FALSE(waitingAfterDrop);
    EXPECT_FALSE(heldAfterDrop);
    EXPECT_EQ(Camera::count("ch 4 unit 0: colour histogram capture dropped before a frame held it"), 1u);
}

struct Sink : CObject {
    Sink() : CObject("Sink", nullptr) {}
};

// Without host metadata the request's histograms go out on their own, in a
// buffer of the channel's first pool with the tone curve's request; route 3
// sends none.
TEST(StatsProcess, TheHistogramsGoToTheToneCurveInAPoolBufferWithOrWithoutHostMetadata) {
    Engine e;
    uint32_t count = 0, first = 0, last = 0, payload = 0;
    tonecurve::sToneCurveRequest tone{};
    bool second = true, meta = false, hostPosted = false;
    uint32_t hostFirst = 0;
    uint64_t afterRoute3 = 0;
    long homeAfter = -1;
    e.run([&] {
        ASSERT_TRUE(CIspEngineClientRidez::InitShared(2));
        CIspHWRegConfigRidez* r = CIspEngineClientRidez::ppReqList[1];
        std::vector<uint32_t> table(1024);
        for (uint32_t i = 0; i < 1024; ++i) table[i] = i * 5 + 2;
        r->AccessTable(103, table.data(), 1024, 0, 0, true);
        {
            const unsigned long size = 0x8000, hist = 4096, align = 64, stride = 0;
            CBufferPoolStatic pool("Stats", nullptr, 8, 1, &size, &align, &stride);
            CBufferPoolStatic hists("Hist", nullptr, 2, 1, &hist, &align, &stride);
            Sink sink;
            CPipe out("AlgoOutRGBHist", nullptr, 4);
            out.AttachFilter(&sink);
            Probe p;
            p.BindOutput(4, 0, CAlgoControl::kOutRGBHist, &out);
            p.BindBufferPool(4, 0, 0, &hists);
            CMsgQueue::sEntry en{};
            en.count = 4;  // raw, metadata, the two headers
            for (uint32_t i = 0; i < 4; ++i) en.ref.buffers[i] = pool.Get(0);
            const float lux = 321.7f;
            memcpy(static_cast<uint8_t*>(en.ref.buffers[1]->BlockAddress(0)) + offsetof(sMetaData, lux), &lux, 4);
            const uint16_t request = 1;
            const uint32_t number = 77;
            memcpy(en.ref.extra, &request, 2);
            memcpy(en.ref.extra + 4, &number, 4);
            en.ref.extra[39] = 1u << 6;
            CBuffer* bundle[kBundle] = {};
            uint8_t done[26] = {};
            p.ChannelStatProcess(4, bundle, kBundle, &en, done);
            ruzMsg m;
            if (out.Pend(&m, 0) == 0) {
                count = static_cast<uint32_t>(m.BufferCount());
                CBuffer* h = m.Buffers()[0];
                memcpy(&first, h->BlockAddress(0), 4);
                memcpy(&last, static_cast<uint8_t*>(h->BlockAddress(0)) + 4 * 1023, 4);
                payload = h->BlockPayload(0);
                second = m.Buffers()[1] != nullptr;
                meta = m.Buffers()[2] == en.ref.buffers[1];
                memcpy(&tone, m.Extra(), sizeof tone);
                for (uint64_t i = 0; i < m.BufferCount(); ++i)
                    if (CBuffer* b = m.Buffers()[i]) b->Release(false, false);
            }
            en.ref.extra[38] = 3u << 3;  // route 3
            p.ChannelStatProcess(4, bundle, kBundle, &en, done);
            afterRoute3 = out.Posted();
            homeAfter = hists.BufferInPoolGet();
            // A frame with host metadata (a main section) gets its histograms
            // there and still asks the tone curve, without the host's record.
            en.ref.extra[38] = 0;
            CBuffer* host = pool.Get(0);
            auto* hb = static_cast<uint8_t*>(host->BlockAddress(0));
            memset(hb, 0, 0x8000);
            const uint32_t main = 0x400;
            memcpy(hb + 0x18, &main, 4);
            en.count = 5;  // raw, metadata, host, the two headers
            en.ref.buffers[4] = en.ref.buffers[3], en.ref.buffers[3] = en.ref.buffers[2], en.ref.buffers[2] = host;
            p.ChannelStatProcess(4, bundle, kBundle, &en, done);
            memcpy(&hostFirst, hb + main + 12, 4);
            if (out.Pend(&m, 0) == 0) {
                hostPosted = m.BufferCount() == 3 && m.Buffers()[1] == nullptr;
                for (uint64_t i = 0; i < m.BufferCount(); ++i)
                    if (CBuffer* b = m.Buffers()[i]) b->Release(false, false);
            }
            for (uint32_t i = 0; i < 5; ++i) en.ref.buffers[i]->Release(false, false);
            p.BindOutput(4, 0, CAlgoControl::kOutRGBHist, nullptr);
        }
        CIspEngineClientRidez::DestroyShared();
    });
    ASSERT_TRUE(e.ready);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(first, 2u);
    EXPECT_EQ(last, 1023u * 5 + 2);
    EXPECT_EQ(payload, 4096u);
    EXPECT_FALSE(second);
    EXPECT_TRUE(meta);
    // The tone curve's request: its first sequence (no result yet), the
    // frame's lux in whole lux, nothing forced.
    EXPECT_EQ(tone.sequence, 0u);
    EXPECT_EQ(tone.lux, 321u);
    EXPECT_EQ(tone.forceA | tone.forceB | tone.histogramOnly | tone.resetRequest, 0);
    EXPECT_EQ(afterRoute3, 1u);
    EXPECT_EQ(homeAfter, 2);  // the poster gave its buffer back
    EXPECT_EQ(hostFirst, 2u) << "the host section's red bin 0";
    EXPECT_TRUE(hostPosted);
}

// One AF post of channel 0's unit 0 (statistics 640 x 480): `setup(probe,
// header)` prepares the frame's header, `look(probe, unit)` reads the
// posted unit buffer; answers the posts.
template <typename Setup, typename Look>
uint64_t AfPost(Setup setup, Look look) {
    Camera c;
    uint64_t posted = 0;
    c.run([&] {
        const unsigned long size = 0x8000, align = 64, stride = 0;
        CBufferPoolStatic pool("Stats", nullptr, 16, 1, &size, &align, &stride);
        Sink sink;
        CPipe af("AlgoOutAF", nullptr, 4);
        af.AttachFilter(&sink);
        {
            Probe p;
            p.BindOutput(0, 0, CAlgoControl::kOutAFStat0, &af);
            p.Blocks(0)->stat[0].statWidth = 640, p.Blocks(0)->stat[0].statHeight = 480;
            Frame f(pool);
            f.e.ref.extra[39] = 4;  // AF
            setup(p, static_cast<uint8_t*>(f.e.ref.buffers[3]->BlockAddress(0)));
            CBuffer* bundle[kBundle] = {};
            bundle[kBundleFe] = pool.Get(0);
            uint8_t done[26] = {};
            p.ChannelStatProcess(0, bundle, kBundle, &f.e, done);
            look(p, static_cast<const uint8_t*>(bundle[kBundleFe]->BlockAddress(0)));
            posted = af.Posted();
            bundle[kBundleFe]->Release(false, false);
            uint64_t m = 0, bufs = 0;
            af.Drain(&m, &bufs);
            p.BindOutput(0, 0, CAlgoControl::kOutAFStat0, nullptr);
        }
    });
    return posted;
}

// After a change of the dense AF grid the next AF post checks the header's
// ROIs against the AF window, the AF tiles' region (here the whole 640 x
// 480): a failing ROI 1 switches ROI 0 off too.
TEST(StatsProcess, AnAfPostAfterAGridChangeChecksTheRois) {
    uint32_t enables[4] = {9, 9, 9, 9};
    bool changed = true;
    const uint64_t posted = AfPost(
        [](Probe& p, uint8_t* header) {
            p.Blocks(0)->denseAfChanged = true;
            p.StatUnitState(0, 0)->region[15] = {0, 0, 640, 480};
            const uint32_t one = 1;
            for (uint32_t k = 0; k < 4; ++k) memcpy(header + kRoiEnableAt + 4 * k, &one, 4);
            const sRoiRegion inside = {100, 100, 200, 200}, outside = {700, 100, 800, 200};
            memcpy(header + kRoiRegionAt, &inside, sizeof inside);
            memcpy(header + kRoiRegionAt + 16, &outside, sizeof outside);  // past the 640 columns
            memcpy(header + kRoiRegionAt + 32, &inside, sizeof inside);
        },
        [&](Probe& p, const uint8_t* unit) {
            memcpy(enables, unit + kRoiEnableAt, sizeof enables);
            changed = p.Blocks(0)->denseAfChanged;
        });
    EXPECT_EQ(posted, 1u);
    EXPECT_FALSE(changed);
    EXPECT_EQ(std::vector<uint32_t>(enables, enables + 4), (std::vector<uint32_t>{0, 0, 1, 1}));
}

// The window the ROIs are checked against is the AF tiles' region as the
// dense grid took it, not the whole statistics frame: the region (200,
// 100) 400 x 300 of a statistics window at (40, 20), halved, is [80, 280)
// x [40, 188). ROI 0 is clipped to its bottom and kept, ROI 1 lies right
// of it (inside the frame) and fails, taking ROI 0's enable with it; ROI
// 2 lies inside.
TEST(StatsProcess, TheRoisAreCheckedAgainstTheAfTilesRegion) {
    uint32_t enables[4] = {};
    sRoiRegion roi0{}, roi2{};
    AfPost(
        [](Probe& p, uint8_t* header) {
            sAlgoControlStatUnit& u = *p.StatUnitState(0, 0);
            u.denseAfChanged = 1;
            u.region[15] = {200, 100, 400, 300};
            u.crop = {40, 20, 0, 0};
            u.shiftX = u.shiftY = 1;
            const uint32_t one = 1;
            for (uint32_t k = 0; k < 4; ++k) memcpy(header + kRoiEnableAt + 4 * k, &one, 4);
            const sRoiRegion r[3] = {{100, 100, 200, 200}, {300, 50, 400, 150}, {90, 50, 150, 100}};
            for (uint32_t k = 0; k < 3; ++k) memcpy(header + kRoiRegionAt + 16 * k, &r[k], sizeof r[k]);
        },
        [&](Probe&, const uint8_t* unit) {
            memcpy(enables, unit + kRoiEnableAt, sizeof enables);
            memcpy(&roi0, unit + kRoiRegionAt, sizeof roi0);
            memcpy(&roi2, unit + kRoiRegionAt + 32, sizeof roi2);
        });
    EXPECT_EQ(std::vector<uint32_t>(enables, enables + 4), (std::vector<uint32_t>{0, 0, 1, 1}));
    // Both kept ROIs go back from the window's corner: ROI 0 clipped at 188.
    EXPECT_EQ(std::vector<int32_t>({roi0.sx, roi0.sy, roi0.ex, roi0.ey}), (std::vector<int32_t>{20, 60, 120, 148}));
    EXPECT_EQ(std::vector<int32_t>({roi2.sx, roi2.sy, roi2.ex, roi2.ey}), (std::vector<int32_t>{10, 10, 70, 60}));
}

// A grid configured on the unit (its own change flag) makes the next AF
// post map the valid ROIs onto the grid the frame's header describes:
// 40 x 30 tiles of 16 x 8. ROI 0 at [100, 200) grows from tiles 7-12 to
// 3-17 (15, 5 sub-windows of 3) and from rows 13-25 to 12-26 (15, 3 of
// 5); ROI 1 is split 4 x 4.
TEST(StatsProcess, AnAfPostMapsTheValidRoisOntoTheDenseGrid) {
    std::vector<uint32_t> roi0;
    uint32_t roi1Cols = 0, changed = 9, first = 0;
    AfPost(
        [](Probe& p, uint8_t* header) {
            p.StatUnitState(0, 0)->denseAfChanged = 1;
            p.StatUnitState(0, 0)->region[15] = {0, 0, 640, 480};
            const uint32_t grid[8] = {0, 0, 640, 240, 16, 8, 40, 30}, one = 1;
            memcpy(header + 0x22C, grid, sizeof grid);
            for (uint32_t k = 0; k < 2; ++k) memcpy(header + kRoiEnableAt + 4 * k, &one, 4);
            const sRoiRegion inside = {100, 100, 200, 200};
            memcpy(header + kRoiRegionAt, &inside, sizeof inside);
            memcpy(header + kRoiRegionAt + 16, &inside, sizeof inside);
        },
        [&](Probe& p, const uint8_t* unit) {
            for (uint32_t at = 0x24C; at <= 0x2EC; at += 16) {
                uint32_t v;
                memcpy(&v, unit + at, 4);
                roi0.push_back(v);
            }
            memcpy(&roi1Cols, unit + 0x250, 4);
            changed = p.StatUnitState(0, 0)->denseAfChanged;
            first = static_cast<uint32_t>(p.StatUnitState(0, 0)->afRoi[0].firstCol);
        });
    EXPECT_EQ(roi0, (std::vector<uint32_t>{5, 3, 3, 12, 17, 26, 14, 14, 14, 14, 15}));
    EXPECT_EQ(roi1Cols, 4u);
    EXPECT_EQ(changed, 0u);
    EXPECT_EQ(first, 3u);
}

// The local tone map's pipe keeps the newest statistics: a full pipe gives
// up its oldest message, unless the last post went out on route 2.
TEST(StatsProcess, AFullLtmPipeGivesUpItsOldestStatisticsUnlessTheLastWentOnRoute2) {
    Camera c;
    uint64_t posted = 0;
    uint32_t lost = 0, held = 0;
    long home = -1;
    std::vector<uint32_t> frames;
    c.run([&] {
        const unsigned long size = 0x8000, align = 64, stride = 0;
        CBufferPoolStatic pool("Stats", nullptr, 16, 1, &size, &align, &stride);
        Sink sink;
        CPipe ltm("AlgoOutLTM", nullptr, 1);
        ltm.AttachFilter(&sink);
        {
            Probe p;
            p.BindOutput(4, 0, CAlgoControl::kOutLTM, &ltm);
            Frame f(pool);
            f.e.ref.extra[39] = 0;
            CBuffer* bundle[kBundle] = {};
            bundle[kBundleHith] = pool.Get(0);
            uint8_t done[26] = {};
            for (uint32_t n = 1; n <= 3; ++n) {
                memcpy(f.e.ref.extra + 4, &n, 4);
                f.e.ref.extra[38] = n == 2 ? 2u << 3 : 0;  // the second goes out on route 2
                p.ChannelStatProcess(4, bundle, kBundle, &f.e, done);
            }
            posted = ltm.Posted();
            lost = p.Blocks(4)->posts.lost[CAlgoControl::kOutLTM];
            ruzMsg m;
            while (ltm.Pend(&m, 0) == 0) {
                uint32_t frame;
                memcpy(&frame, m.Extra(), 4);
                frames.push_back(frame);
                for (uint64_t i = 0; i < m.BufferCount(); ++i)
                    if (CBuffer* b = m.Buffers()[i]) b->Release(false, false);
            }
            held = static_cast<uint32_t>(bundle[kBundleHith]->GetRetain());
            bundle[kBundleHith]->Release(false, false);
            p.BindOutput(4, 0, CAlgoControl::kOutLTM, nullptr);
        }
        home = pool.BufferInPoolGet();
    });
    EXPECT_EQ(posted, 2u);
    EXPECT_EQ(lost, 1u);
    EXPECT_EQ(frames, (std::vector<uint32_t>{2}));  // frame 1 gave way, frame 3 was dropped
    EXPECT_EQ(held, 1u);                            // only the test's own reference: the one given up went back
    EXPECT_EQ(home, 16);
}

TEST(StatsProcess, AFullExposureOutputCostsAFrameAndCountsALostPost) {
    Camera c;
    uint64_t posted = 0, held = 0;
    uint32_t lost = 0, skipped = 0;
    c.run([&] {
        const unsigned long size = 0x8000, align = 64, stride = 0, small = 0x1000;
        CBufferPoolStatic pool("Stats", nullptr, 16, 1, &size, &align, &stride);
        CBufferPoolStatic tiny("Tiny", nullptr, 2, 1, &small, &align, &stride);
        Sink sink;
        CPipe ae("AlgoOutAE", nullptr, 1);
        ae.AttachFilter(&sink);
        {
            Probe p;
            p.BindOutput(4, 0, CAlgoControl::kOutAE, &ae);
            Frame f(pool);
            CBuffer* bundle[kBundle] = {};
            bundle[kBundleFe] = pool.Get(0);
            uint8_t done[26] = {};
            const uint64_t t0 = ZIV_timebase_get_time(ZIV_DEV_TIMEBASE);
            p.ChannelStatProcess(4, bundle, kBundle, &f.e, done);  // taken
            p.ChannelStatProcess(4, bundle, kBundle, &f.e, done);  // full: a frame time, then lost
            held = ZIV_timebase_get_time(ZIV_DEV_TIMEBASE) - t0;
            bundle[kBundleFe]->Release(false, false);
            fwtest::gPrinted.clear();
            bundle[kBundleFe] = tiny.Get(0);   // smaller than the header
            bundle[kBundleDpc] = tiny.Get(0);  // no room for the trailer
            p.ChannelStatProcess(4, bundle, kBundle, &f.e, done);
            bundle[kBundleFe]->Release(false, false), bundle[kBundleDpc]->Release(false, false);
            posted = ae.Posted();
            lost = p.Blocks(4)->posts.lost[CAlgoControl::kOutAE];
            skipped = p.Blocks(4)->statsSkipped;
            p.Info();
            uint64_t m = 0, bufs = 0;
            ae.Drain(&m, &bufs);
            p.BindOutput(4, 0, CAlgoControl::kOutAE, nullptr);
        }
    });
    EXPECT_EQ(posted, 1u);
    EXPECT_EQ(lost, 1u);
    EXPECT_GE(held, 33000u);
    EXPECT_LT(held, 100000u);
    EXPECT_EQ(skipped, 2u);
    EXPECT_EQ(Camera::count("  CH 4 lost posts: LTM=0 DPC=0 RGB=0 AE=1 AF=0 AWB=0 LSC=0 TME=0 FOD=0, skipped=2\n"), 1u);
    EXPECT_EQ(Camera::count("has no room for its trailer"), 1u);
}

// FOD takes the unit and the metadata, without waiting, on channels 0, 1
// and 4 in multi-sensor sync, when the frame asks with bits 1-3; a full
// FOD pipe counts a lost post.
TEST(StatsProcess, UnitsGoToFodOnSynchronisedChannelsThatAskForIt) {
    struct Case {
        const char* what;
        uint64_t channel;
        bool synced;
        uint8_t request;
        uint64_t posts;
        uint32_t lost;
    };
    const Case cases[] = {
        {"channel 4, bit 1", 4, true, 2, 1, 0}, {"channel 0, bit 3", 0, true, 8, 1, 0},
        {"bit 0 only", 4, true, 1, 0, 0},       {"not synchronised", 4, false, 2, 0, 0},
        {"channel 2", 2, true, 2, 0, 0},        {"full pipe", 1, true, 4, 1, 1},
    };
    for (const Case& k : cases) {
        Camera c;
        uint64_t posts = 9;
        uint32_t lost = 9;
        bool pair = false;
        c.run([&] {
            auto* env = new CEnvironment("env", 64, true);
            const uint32_t platform = FW_platformID;
            FW_platformID = 0x100E3;
            auto* sc = new CSystemConfiguratorRidez("MSCSysConfigurator", nullptr, false);
            sc->MSSyncSet(k.synced, static_cast<uint32_t>(k.channel));
            {
                const unsigned long size = 0x8000, align = 64, stride = 0;
                CBufferPoolStatic pool("Stats", nullptr, 16, 1, &size, &align, &stride);
                Sink sink;
                CPipe fod("Algo2FOD", nullptr, 1);
                fod.AttachFilter(&sink);
                Probe p;
                p.BindOutput(k.channel, 0, CAlgoControl::kOutFOD, &fod);
                Frame f(pool);
                f.e.ref.extra[39] = 0;  // no 3A filter asks
                sMetaData m{};
                m.fodRequest = k.request;
                memcpy(f.e.ref.buffers[1]->BlockAddress(0), &m, sizeof m);
                CBuffer* bundle[kBundle] = {};
                bundle[kBundleFe] = pool.Get(0);
                uint8_t done[26] = {};
                const bool full = !strcmp(k.what, "full pipe");
                for (int i = 0; i < (full ? 2 : 1); ++i) p.ChannelStatProcess(k.channel, bundle, kBundle, &f.e, done);
                posts = fod.Posted();
                lost = p.Blocks(k.channel)->posts.lost[CAlgoControl::kOutFOD];
                ruzMsg msg;
                if (fod.Pend(&msg, 0) == 0) {
                    pair = msg.BufferCount() == 2 && msg.Buffers()[0] == bundle[kBundleFe] &&
                           msg.Buffers()[1] == f.e.ref.buffers[1];
                    for (uint64_t i = 0; i < msg.BufferCount(); ++i)
                        if (CBuffer* b = msg.Buffers()[i]) b->Release(false, false);
                }
                bundle[kBundleFe]->Release(false, false);
                p.BindOutput(k.channel, 0, CAlgoControl::kOutFOD, nullptr);
            }
            delete sc;
            delete env;
            FW_platformID = platform;
        });
        EXPECT_EQ(posts, k.posts) << k.what;
        EXPECT_EQ(lost, k.lost) << k.what;
        EXPECT_EQ(pair, k.posts != 0) << k.what;
    }
}

// The flow's completion is one buffer whose data are the bundle's
// references: the unit at reference 3 takes its prepared header and goes
// to AE; afterwards StatsBuffFree lets every reference go and clears it, so
// the statistics pool has its buffers back. A buffer too small for the
// eleven references is no bundle: nothing is processed or released.
TEST(StatsProcess, ACompletionBufferCarriesTheBundleAndItsReferencesAreLetGo) {
    Camera c;
    uint64_t posted = 0;
    long before = 0, taken = 0, after = 0, afterShort = 0;
    bool headed = false, cleared = false;
    c.run([&] {
        const unsigned long size = 0x8000, align = 64, stride = 0, small = 8;
        CBufferPoolStatic pool("Stats", nullptr, 16, 1, &size, &align, &stride);
        CBufferPoolStatic units("Units", nullptr, 4, 1, &size, &align, &stride);
        CBufferPoolStatic tiny("Tiny", nullptr, 1, 1, &small, &align, &stride);
        Sink sink;
        CPipe ae("AlgoOutAE", nullptr, 4);
        ae.AttachFilter(&sink);
        {
            Probe p;
            p.BindOutput(4, 0, CAlgoControl::kOutAE, &ae);
            Frame f(pool);
            static_cast<uint8_t*>(f.e.ref.buffers[3]->BlockAddress(0))[100] = 0x5A;  // a mark in the header
            before = units.BufferInPoolGet();
            CBuffer* refs[kBundle] = {};
            refs[kBundleFe] = units.Get(0);
            refs[kBundleHith + 6] = units.Get(0);  // a further buffer, only let go
            taken = units.BufferInPoolGet();
            CBuffer* record = p.Record(refs, kBundle);
            uint8_t done[26] = {};
            p.Completion(4, record, &f.e, done);
            headed = static_cast<uint8_t*>(refs[kBundleFe]->BlockAddress(0))[100] == 0x5A;
            uint64_t m = 0, bufs = 0;
            posted = ae.Posted();
            ae.Drain(&m, &bufs);
            p.StatsBuffFree(&record, 1);
            CBuffer* const* held = static_cast<CBuffer* const*>(record->BlockAddress(0));
            cleared = !held[kBundleFe] && !held[kBundleHith + 6];
            record->Release(false, false);
            after = units.BufferInPoolGet();
            CBuffer* shortRecord = tiny.Get(0);
            CBuffer* unit = units.Get(0);
            memcpy(shortRecord->BlockAddress(0), &unit, sizeof unit);
            p.Completion(4, shortRecord, &f.e, done);
            p.StatsBuffFree(&shortRecord, 1);
            afterShort = units.BufferInPoolGet();
            unit->Release(false, false);
            shortRecord->Release(false, false);
            p.BindOutput(4, 0, CAlgoControl::kOutAE, nullptr);
        }
    });
    EXPECT_EQ(taken, before - 2);
    EXPECT_TRUE(headed);
    EXPECT_EQ(posted, 1u);
    EXPECT_TRUE(cleared);
    EXPECT_EQ(after, before);
    EXPECT_EQ(afterShort, before - 1);
}

}  // namespace
}  // namespace camtest
