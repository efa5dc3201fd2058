// The focus filter on its task: a one-shot scan over a Gaussian focus
// curve that advances only on the lens controller's echo of each
// request, commands and properties, the refusals and the deferred replies.
#include <math.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <initializer_list>
#include <string>
#include <vector>

#include "camera/algorithms/af/af_debug.h"
#include "camera/algorithms/af/af_filter.h"
#include "camera/algorithms/af/tests/af_scan_rig.h"
#include "camera/foundation/records/frame_meta.h"
#include "camera/foundation/device/camera_utils.h"
#include "camera/foundation/services/lens_service.h"
#include "camera/foundation/services/motion_service.h"
#include "camera/foundation/device/tuning_params.h"
#include "camera/foundation/services/tuning_service.h"
#include "camera/frame/procwin/proc_window_service.h"
#include "camera/hardware/phase_layouts/pdaf_result.h"
#include "camera/algorithms/af/af_stats_record.h"
#include "camera/foundation/records/host_metadata.h"
#include "camera/tests/camera_rig.h"
#include "framework/buffers/buffer.h"
#include "framework/buffers/buffer_pool.h"
#include "framework/pipes/pipe.h"

// The step's hint triggers of one channel, run on their own.
struct CAFCorvaneStep {
    static affilter::sCAFCameraFocusState& State(CAFCorvane& f, unsigned long ch) { return f.mStates[ch]; }
    static bool Triggers(CAFCorvane& f, unsigned long ch, uint32_t status) {
        return f.HintTriggers(f.mStates[ch], status, false);
    }
    static void MultiCam(CAFCorvane& f, uint8_t on, uint32_t behavior) {
        f.mMultiCamEnable = on, f.mFocusMultiCamBehavior = behavior;
    }
};

namespace camtest {
namespace {

using affilter::sCAFCameraFocusState;

constexpr uint64_t kCh = 4;

// One channel of the filter wired as the flow wires it, with a lens
// controller played here: every request on "AF2LC" moves the lens and is
// echoed on "LC2CAF" once it carried out.
struct Rig {
    CAFCorvane af{"AF", nullptr};
    CPipe stats{"Stat2AF", nullptr, 4}, lc2caf{"LC2CAF", nullptr, 4}, af2ic{"AF2IC", nullptr, 8},
        af2lc{"AF2LC", nullptr, 8};
    unsigned long sizes[1] = {affilter::kRecordBytes}, align[1] = {8}, stride[1] = {0};
    CBufferPoolStatic records{"AFMETADATA", nullptr, 4, 1, sizes, align, stride};
    unsigned long statSizes[1] = {131072}, metaSizes[1] = {sizeof(sMetaData)};
    CBufferPoolStatic statPool{"stats", nullptr, 2, 1, statSizes, align, stride};
    CBufferPoolStatic metaPool{"meta", nullptr, 2, 1, metaSizes, align, stride};
    // Phase detection's result of each frame, once FeedPdaf bound its pin.
    CPipe pdafIn{"PDAF2AF", nullptr, 4};
    unsigned long pdafSizes[1] = {sizeof(CPDAFResult)};
    CBufferPoolStatic pdafPool{"pdaf", nullptr, 2, 1, pdafSizes, align, stride};
    CPDAFResult pdaf{};
    bool feedPdaf = false;
    // With `shared`, each frame carries host metadata with an AF section
    // (with `pdafSection` phase detection's debug section behind it, with
    // `blurSection` the blur-metric AF debug section behind that, each
    // filled with 0xEE); the last frame's sections and statistics are kept.
    static constexpr unsigned long kAfBytes = sizeof(af::sCIspMetaDataSharedAF), kPdafDebugBytes = 32840,
                                   kBlurDebugBytes = sizeof(af::sCIspMetaDataSharedBlurAFDebug);
    static constexpr unsigned long kBlurAt = hostmeta::kFirstSection + kAfBytes + kPdafDebugBytes;
    static constexpr unsigned long kSharedBytes = kBlurAt + kBlurDebugBytes;
    unsigned long sharedSizes[1] = {kSharedBytes};
    CBufferPoolStatic sharedPool{"shared", nullptr, 2, 1, sharedSizes, align, stride};
    bool shared = false, pdafSection = false, blurSection = false;
    std::vector<uint8_t> afSection, pdafDebug, blurDebug, lastStats;
    aftest::Lens lens{170, 30, 0};
    uint16_t position = 0;
    bool echo = true;
    std::vector<uint16_t> counters, positions;
    uint32_t frame = 0;
    // The frames' lux and ISP gain (8.8); the last record sent to capture.
    float lux = 100;
    uint16_t ispGain = 256;
    uint16_t sensorId = 0;  // the frames' sensor
    std::vector<uint8_t> record;
    // The frames' time-of-flight fields.
    uint8_t tofPresent = 0;
    uint32_t tofState = 0;
    int32_t focusDistanceWord = 0;
    // The frames' time-of-flight sample: coverage, target (mm), instant
    // flag, and whether it was taken as the frame came (else none).
    float tofAI = 0, tofDistanceT = 0;
    uint8_t tofInstant = 0, tofBlindSpot = 0;
    bool tofFresh = false;

    Rig() {
        af2ic.AttachFilter(&af2ic);
        af2lc.AttachFilter(&af2lc);
        af.BindInput(kCh, 0, affilter::kInStats, &stats);
        af.BindInput(kCh, 0, affilter::kInLens, &lc2caf);
        af.BindOutput(kCh, 0, affilter::kOutIC, &af2ic);
        af.BindOutput(kCh, 0, affilter::kOutLC, &af2lc);
        af.BindBufferPool(kCh, 0, 0, &records);
        af.ChannelStart(kCh);
    }
    ~Rig() {
        af.ChannelStop(kCh, -1);
        for (unsigned long i = 0; i < 6; ++i) af.BindInput(kCh, 0, i, nullptr);
        af.BindOutput(kCh, 0, affilter::kOutIC, nullptr);
        af.BindOutput(kCh, 0, affilter::kOutLC, nullptr);
        af.BindBufferPool(kCh, 0, 0, nullptr);
    }
    void FeedPdaf() {
        af.BindInput(kCh, 0, affilter::kInPdaf, &pdafIn);
        feedPdaf = true;
    }
    // Phase detection's status, valid byte and range positions.
    void Pdaf(uint32_t status, uint8_t valid, std::initializer_list<uint8_t> range = {}) {
        memset(pdaf.bytes, 0, sizeof pdaf.bytes);
        pdaf.Set<uint32_t>(CPDAFResult::kStatus, status);
        pdaf.bytes[CPDAFResult::kHintMute] = valid;
        uint8_t n = 0;
        for (uint8_t p : range) pdaf.bytes[CPDAFResult::kSearchPositions + n++] = p;
        pdaf.Set<int16_t>(CPDAFResult::kSearchCount, n);
    }
    // A frame's statistics at the lens position, then what the lens
    // controller does with the request it got.
    void Frame() {
        if (feedPdaf) {
            CBuffer* p = pdafPool.Get(-1);
            memcpy(p->BlockAddress(0), pdaf.bytes, sizeof pdaf.bytes);
            ruzMsg msg{};
            msg.SetBuffers(0, 1, &p);
            pdafIn.Post(&msg, -1);
            p->Release(false, false);
        }
        const aftest::StatsRig r = lens.At(position);
        CBuffer* s = statPool.Get(-1);
        CBuffer* m = metaPool.Get(-1);
        memcpy(s->BlockAddress(0), r.Stats(), r.Bytes() < 131072 ? r.Bytes() : 131072);
        const auto* raw = reinterpret_cast<const uint8_t*>(r.Stats());
        lastStats.assign(raw, raw + (r.Bytes() < 131072 ? r.Bytes() : 131072));
        CBuffer* h = shared ? sharedPool.Get(-1) : nullptr;
        auto* host = h ? static_cast<uint8_t*>(h->BlockAddress(0)) : nullptr;
        if (host) {
            memset(host, 0, kSharedBytes);
            const uint32_t at = hostmeta::kFirstSection;
            memcpy(host + hostmeta::kOffsetsAt + 4 * affilter::kSecAF, &at, 4);
            const uint32_t debugAt = pdafSection ? at + kAfBytes : 0;
            memcpy(host + hostmeta::kOffsetsAt + 4 * affilter::kSecPdafDebug, &debugAt, 4);
            memset(host + at + kAfBytes, 0xEE, kPdafDebugBytes + kBlurDebugBytes);
            const uint32_t blurAt = blurSection ? kBlurAt : 0;
            memcpy(host + hostmeta::kOffsetsAt + 4 * affilter::kSecBlurDebug, &blurAt, 4);
        }
        sMetaData meta{};
        meta.frameNumber = ++frame;
        meta.timeStamp = IspTimeCodeGet();
        meta.frameRateQ8 = 30 * 256;
        meta.lux = lux;
        meta.analogGain = meta.digitalGain = meta.sensorDigitalGain = 256;
        meta.ispGain = ispGain;
        meta.sensorId = sensorId;
        meta.width = 1920, meta.height = 1080;
        meta.tofPresent = tofPresent, meta.tofState = tofState, meta.focusDistanceWord = focusDistanceWord;
        meta.tofAI = tofAI, meta.tofDistanceT = tofDistanceT, meta.tofInstant = tofInstant;
        meta.tofBlindSpot = tofBlindSpot;
        meta.tofTimestamp = tofFresh ? IspTimeCodeGet() : 0;
        meta.depthChannelWord[kCh] = 0x3F800000;  // 1.0f
        memcpy(m->BlockAddress(0), &meta, sizeof meta);
        ruzMsg msg{};
        CBuffer* b[3] = {s, m, h};
        msg.SetBuffers(0, h ? 3 : 2, b);
        stats.Post(&msg, -1);
        s->Release(false, false);
        m->Release(false, false);
        ZIV_scheduler_pause(1000);
        if (host) {
            afSection.assign(host + hostmeta::kFirstSection, host + hostmeta::kFirstSection + kAfBytes);
            pdafDebug.assign(host + hostmeta::kFirstSection + kAfBytes, host + kBlurAt);
            blurDebug.assign(host + kBlurAt, host + kSharedBytes);
            h->Release(false, false);
        }
        ruzMsg out{};
        while (af2ic.Pend(&out, 0) == 0)
            for (uint64_t i = 0; i < out.BufferCount(); ++i) {
                const auto* b = static_cast<const uint8_t*>(out.Buffers()[i]->BlockAddress(0));
                record.assign(b, b + affilter::kRecordBytes);
                out.Buffers()[i]->Release(false, false);
            }
        while (af2lc.Pend(&out, 0) == 0) {
            CBuffer* rec = out.Buffers()[0];
            uint16_t counter, target;
            memcpy(&counter, static_cast<uint8_t*>(rec->BlockAddress(0)) + 6, 2);
            memcpy(&target, static_cast<uint8_t*>(rec->BlockAddress(0)) + 8, 2);
            rec->Release(false, false);
            counters.push_back(counter);
            if (!echo) continue;
            af::sLCStatus st{};
            st.lastRequest = counter;
            st.lensPosition[0] = position;
            st.lensPosition[1] = position = target;
            positions.push_back(target);
            ruzMsg e{};
            e.SetData(0, sizeof st, &st);
            lc2caf.Post(&e, -1);
        }
        ZIV_scheduler_pause(32000);
    }
};

// Sets the rig's channel up for a scan on the new statistics.
void ScanReady(Rig& r) {
    EXPECT_EQ(r.af.PropertyWrite(kCh, 0x739, 1, -1), 0);
    EXPECT_EQ(r.af.AllocateAFHistoryBuffers(kCh, 1, true), 0);
}

// The scan walks the search positions, one a frame, each request carrying
// the next counter and asked only after the last was echoed; it ends at
// the curve's peak and the lens stays there. The first frame set the scan
// up: the early out stops it two positions past a clear peak.
TEST(AFFilter, OneShotEndsAtTheCurvesPeakAdvancingOnEachEcho) {
    const std::vector<uint16_t> list = {32, 64, 96, 128, 160, 192, 224, 255};
    for (double peak : {40.0, 170.0, 230.0}) {
        Camera c;
        uint16_t end = 0;
        std::vector<uint16_t> counters, positions;
        c.run(
            [&] {
                Rig r;
                r.lens.peak = peak;
                ScanReady(r);
                r.Frame();
                EXPECT_EQ(r.af.OneShot(kCh, true), 0);
                for (int i = 0; i < 20; ++i) r.Frame();
                end = r.position;
                counters = r.counters;
                positions = r.positions;
            },
            20000000);
        EXPECT_NEAR(end, peak, 4) << peak;
        // The walk: the list from its second position, past the peak,
        // then the final move.
        size_t n = 0;
        while (2 + n < positions.size() && n < list.size() && positions[2 + n] == list[n]) ++n;
        ASSERT_GE(n, 2u) << peak;
        EXPECT_GT(list[n - 1], peak) << peak;
        // Each frame's request raises the counter by one while the scan
        // runs, then the counter stays.
        const size_t last = 2 + n + 1;
        ASSERT_GT(counters.size(), last + 2) << peak;
        for (size_t i = 2; i <= last; ++i) EXPECT_EQ(counters[i], counters[i - 1] + 1) << peak << " " << i;
        EXPECT_EQ(counters.back(), counters[last]) << peak;
    }
}

// With adaptive steps (property 0x743) the core is asked for them: the
// scan rises from the first search position in the step rule's steps (at
// most 25 at 30 fps) until the early out ends it past the peak (or it has
// measured 255), and goes to the peak, also where nine fixed positions give
// no clear peak.
TEST(AFFilter, AdaptiveStepsRiseToTheEndAndFindThePeak) {
    for (double peak : {40.0, 230.0}) {
        Camera c;
        uint16_t end = 0;
        std::vector<uint16_t> positions;
        c.run(
            [&] {
                Rig r;
                r.lens.peak = peak;
                ScanReady(r);
                EXPECT_EQ(r.af.PropertyWrite(kCh, 0x743, 1, -1), 0);
                r.Frame();
                EXPECT_EQ(r.af.OneShot(kCh, true), 0);
                for (int i = 0; i < 60; ++i) r.Frame();
                end = r.position;
                positions = r.positions;
            },
            60000000);
        EXPECT_NEAR(end, peak, 4) << peak;
        size_t top = 2;
        while (top + 1 < positions.size() && positions[top + 1] > positions[top]) ++top;
        ASSERT_GE(top, 4u) << peak;
        EXPECT_GT(positions[top], peak + 4) << peak;
        for (size_t i = 2; i <= top; ++i) EXPECT_LE(positions[i] - positions[i - 1], 25) << peak << " " << i;
    }
}

// Without the echo nothing advances: the counter stays, the lens is not
// asked to move on, and a second later the scan is given up with its line.
TEST(AFFilter, AScanWithoutTheLensEchoStopsAndAbortsAfterASecond) {
    Camera c;
    std::vector<uint16_t> counters;
    bool scanning = false, scanningLater = true;
    uint32_t aborts = 0;
    c.run(
        [&] {
            Rig r;
            ScanReady(r);
            r.Frame();
            r.echo = false;
            EXPECT_EQ(r.af.OneShot(kCh, true), 0);
            r.Frame();                               // the first scan step asks for the first position
            for (int i = 0; i < 20; ++i) r.Frame();  // 0.7 s
            scanning = r.af.Core(kCh)->IsOneShotFocusInProcess();
            for (int i = 0; i < 15; ++i) r.Frame();
            scanningLater = r.af.Core(kCh)->IsOneShotFocusInProcess();
            aborts = r.af.State(kCh)->echoAborts;
            counters = r.counters;
        },
        20000000);
    ASSERT_GE(counters.size(), 3u);
    EXPECT_EQ(counters.back(), counters[2]);  // no step after the one not echoed
    EXPECT_TRUE(scanning);
    EXPECT_FALSE(scanningLater);
    EXPECT_EQ(aborts, 1u);
    EXPECT_EQ(Camera::count("no lens echo of request"), 1u);
}

// The debug traces with property 0x74D: each frame's lines, the scan's
// list at the set-up; without it (or without a history) none.
TEST(AFFilter, DebugTracesFollowTheProperty) {
    Camera c;
    c.run(
        [&] {
            Rig r;
            EXPECT_EQ(r.af.PropertyWrite(kCh, 0x739, 1, -1), 0);
            EXPECT_EQ(r.af.PropertyWrite(kCh, 0x74D, 1, -1), 0);
            r.Frame();  // no history yet: no lines, but the set-up's list
            EXPECT_EQ(r.af.AllocateAFHistoryBuffers(kCh, 1, true), 0);
            r.Frame();
            r.Frame();
            EXPECT_EQ(r.af.PropertyWrite(kCh, 0x74D, 0, -1), 0);
            r.Frame();
        },
        5000000);
    EXPECT_EQ(Camera::count("AFDBG CH[4]: NST=[1] TS=[0] NSE=[0]"), 2u);
    EXPECT_EQ(Camera::count("AFDBG CH[4]: lcReadyNow="), 2u);
    EXPECT_EQ(Camera::count("focusMode=[WEIGHTED_SUM]"), 2u);
    EXPECT_EQ(Camera::count("AFDBG CH[4]: PDAF=[NA] ONESHOT=[0]"), 2u);
    // No motion service here: every query fails.
    EXPECT_EQ(Camera::count("AFDBG CH[4]: rcGetGravityByTs=[-1] rcGetQuaternionByTs=[-1] rcGetLenPosition=[-1] "
                            "panning=[0]\n"),
              2u);
    EXPECT_EQ(Camera::count("AFDBG CH[4]: RCBAF SCAN_COUNT=[9]"), 1u);
    EXPECT_EQ(Camera::count("AFDBG CH[4]: RCBAF SCAN_POS[ 8]=[255]"), 1u);
    EXPECT_EQ(Camera::count("bAFDonePreflashCh"), 0u);
}

// A point cloud on pin 6 is traced with its spot count under property
// 0x74D, and not without it.
TEST(AFFilter, APointCloudIsTracedWithItsSpots) {
    Camera c;
    c.run(
        [&] {
            Rig r;
            CPipe cloud{"DepthProcPointCloud2AF", nullptr, 4};
            r.af.BindInput(kCh, 0, affilter::kInPointCloud, &cloud);
            unsigned long sizes[1] = {affilter::kPointCloudBytes}, align[1] = {8}, stride[1] = {0};
            CBufferPoolStatic pool{"cloud", nullptr, 2, 1, sizes, align, stride};
            auto send = [&](uint16_t spots) {
                CBuffer* b = pool.Get(-1);
                memset(b->BlockAddress(0), 0, affilter::kPointCloudBytes);
                memcpy(b->BlockAddress(0), &spots, sizeof spots);
                ruzMsg m{};
                m.SetBuffers(0, 1, &b);
                cloud.Post(&m, -1);
                b->Release(false, false);
                ZIV_scheduler_pause(1000);
            };
            send(37);
            EXPECT_EQ(r.af.PropertyWrite(kCh, 0x74D, 1, -1), 0);
            send(1152);
            r.af.BindInput(kCh, 0, affilter::kInPointCloud, nullptr);
        },
        5000000);
    EXPECT_EQ(Camera::count("DepthProc2AFFilter"), 1u);
    EXPECT_EQ(Camera::count("AFDBG CH[4]: DepthProc2AFFilter totalNumberOfSpotsInPointCloud=1152"), 1u);
}

// The capture's time-of-flight frame-done time-out on pin 5: a message
// with its metadata as second buffer names that record's camera and frame;
// one without it announces nothing.
TEST(AFFilter, ATimeOfFlightTimeOutNamesTheCameraAndFrameOfItsMetadata) {
    Camera c;
    c.run(
        [&] {
            Rig r;
            r.af.DbgLevelSet(10);
            CPipe fromCapture{"IC2AF", nullptr, 4};
            r.af.BindInput(kCh, 0, affilter::kInCapture, &fromCapture);
            auto send = [&](bool withMeta) {
                CBuffer* meta = r.metaPool.Get(-1);
                sMetaData md{};
                md.channel = 5;
                md.frameNumber = 77;
                memcpy(meta->BlockAddress(0), &md, sizeof md);
                CBuffer* entries[2] = {nullptr, meta};
                ruzMsg m{};
                m.SetBuffers(0, withMeta ? 2 : 1, withMeta ? entries : entries + 1);
                fromCapture.Post(&m, -1);
                meta->Release(false, false);
                ZIV_scheduler_pause(1000);
            };
            send(false);
            send(true);
            r.af.BindInput(kCh, 0, affilter::kInCapture, nullptr);
        },
        5000000);
    EXPECT_EQ(Camera::count("TOF FDTO"), 1u);
    EXPECT_EQ(Camera::count("CH[5] FC=[77] TOF FDTO, TOF-AF IS DISABLED! tofAF_TOF_FDTO=[1]"), 1u);
}

// Updates suspended: the scan still advances, the counter does not.
TEST(AFFilter, SuspendedUpdatesAdvanceTheScanButNotTheCounter) {
    Camera c;
    std::vector<uint16_t> counters;
    bool done = false;
    c.run(
        [&] {
            Rig r;
            ScanReady(r);
            r.Frame();
            EXPECT_EQ(r.af.UpdateSuspend(kCh, true), 0);
            EXPECT_EQ(r.af.OneShot(kCh, true), 0);
            for (int i = 0; i < 15; ++i) r.Frame();
            done = !r.af.Core(kCh)->IsOneShotFocusInProcess();
            counters = r.counters;
        },
        20000000);
    EXPECT_TRUE(done);
    for (uint16_t n : counters) EXPECT_EQ(n, 0u);
}

// The window summary and the ROI words of the record, and the quarter
// counts of a PDAF defocus.
TEST(AFFilter, RecordHelpersAtTheirEdges) {
    int16_t none[16][4] = {};
    EXPECT_EQ(affilter::MinWindowTop(none), 1000u);
    int16_t some[16][4] = {};
    some[3][1] = 400, some[3][2] = 10;  // a width only still counts
    some[7][1] = 250, some[7][3] = 5;
    some[9][1] = 100;  // no size: left out
    EXPECT_EQ(affilter::MinWindowTop(some), 250u);
    struct {
        uint32_t kind;
        int32_t type;
    } kinds[] = {{0, -1}, {15, 0}, {31, 1}, {32, 2}, {33, 3}, {34, 3}, {35, 3}, {36, 7}, {14, 7}};
    for (const auto& k : kinds) EXPECT_EQ(affilter::RoiTypeOfKind(k.kind, 7), k.type) << k.kind;
    struct {
        float defocus;
        int16_t quarters;
    } q[] = {{0.0f, 0}, {0.125f, 1}, {-0.125f, -1}, {1.0f, 4}, {-1.3f, -5}, {1e6f, 32767}, {-1e6f, -32768}};
    for (const auto& k : q) EXPECT_EQ(affilter::DefocusQuarterCount(k.defocus), k.quarters) << k.defocus;
    uint16_t out[4] = {9, 9, 9, 9};
    affilter::NormaliseRect({960, 540, 192, 108}, 1920, 1080, out);
    EXPECT_EQ(std::vector<uint16_t>(out, out + 4), (std::vector<uint16_t>{500, 500, 100, 100}));
    affilter::NormaliseRect({960, 540, 192, 108}, 0, 0, out);  // no output size: 0, never a division
    EXPECT_EQ(std::vector<uint16_t>(out, out + 4), (std::vector<uint16_t>{0, 0, 0, 0}));
}

// Continuous focus asked to scan (a focus hint) starts a one-shot scan
// for the default focus-now type; with its kind overridden to peak
// tracking (property 0x701 = 3), peak tracking.
TEST(AFFilter, ContinuousFocusStartsTheScanItsKindNames) {
    for (uint32_t mode : {1u, 3u}) {
        Camera c;
        bool oneShot = false, tracking = false;
        c.run(
            [&] {
                Rig r;
                ScanReady(r);
                r.Frame();
                EXPECT_EQ(r.af.PropertyWrite(kCh, 0x701, mode, -1), 0);
                EXPECT_EQ(r.af.FocusHint(kCh), 0);
                r.Frame();
                oneShot = r.af.Core(kCh)->IsOneShotFocusInProcess();
                tracking = r.af.Core(kCh)->IsPeakTrackingFocusInProcess();
            },
            20000000);
        EXPECT_EQ(oneShot, mode == 1) << mode;
        EXPECT_EQ(tracking, mode == 3) << mode;
    }
}

// The host's continuous-focus hold (0x736) is taken by the next frame,
// which starts no scan, and released by the one after, which does.
TEST(AFFilter, AHoldKeepsContinuousFocusFromStartingForAFrame) {
    Camera c;
    std::vector<int> started;
    c.run(
        [&] {
            Rig r;
            ScanReady(r);
            r.Frame();
            EXPECT_EQ(r.af.PropertyWrite(kCh, 0x736, 1, -1), 0);
            EXPECT_EQ(r.af.PropertyWrite(kCh, 0x701, 1, -1), 0);
            for (int i = 0; i < 2; ++i) {
                r.Frame();
                started.push_back(r.af.Core(kCh)->IsOneShotFocusInProcess());
            }
        },
        20000000);
    EXPECT_EQ(started, (std::vector<int>{0, 1}));
}

// A rig whose motion service turns the camera at will, with a lens service
// whose focal length is 1000 on channel 0.
struct Turning {
    Rig& r;
    CMotionService motion{"Motion", nullptr, 0, 0};
    CLensService lens{"Lens", nullptr, 0, 0};
    double angle = 0;
    explicit Turning(Rig& rig) : r(rig) {
        uint8_t module[CLensService::kSetBytes] = {};
        const int32_t focal = 1000 << 16;  // above code 0: 1000 + 0 x code
        memcpy(module + 40, &focal, sizeof focal);
        lens.SetLensCalibrationInfo(0, module);
        lens.SetSensorModuleInfo(0, 0, 0, 0, 0);
    }
    // A motion sample `step` radians on about the vertical, then a frame.
    void Turn(double step) {
        angle += step;
        sMotionDataMeta m{};
        m.packetType = 2;
        m.ispTime = m.receivedTime = static_cast<uint64_t>(r.frame + 1) * 33000;
        m.quat[0] = cos(angle / 2), m.quat[2] = sin(angle / 2);
        m.gravity[2] = 1;
        motion.AddMotionData(&m);
        r.Frame();
    }
};

// The motion service's attitude turning 0.002 rad a frame about the
// vertical (2 pixels at the lens service's focal 1000, above the 0.5
// threshold only as the mean of ten frames) makes the channel pan once ten
// frames turned one way: continuous focus starts no scan then; a frame
// turning back breaks the run and the request starts it.
TEST(AFFilter, PanningHoldsContinuousFocus) {
    Camera c;
    std::vector<int> started;
    c.run(
        [&] {
            Rig r;
            Turning t(r);
            ASSERT_TRUE(t.lens.Calibrated(0));
            ScanReady(r);
            for (int i = 0; i < 11; ++i) t.Turn(0.002);
            EXPECT_EQ(r.af.PropertyWrite(kCh, 0x701, 1, -1), 0);
            EXPECT_EQ(r.af.FocusHint(kCh), 0);
            t.Turn(0.002);
            started.push_back(r.af.Core(kCh)->IsOneShotFocusInProcess());
            EXPECT_EQ(r.af.FocusHint(kCh), 0);
            t.Turn(-0.002);
            started.push_back(r.af.Core(kCh)->IsOneShotFocusInProcess());
        },
        20000000);
    EXPECT_EQ(started, (std::vector<int>{0, 1}));
}

// A camera lying still, turned 0.5 rad when its stream starts: ten frames
// on it has not panned (measured from the identity, the first frame's
// turn alone made the ten a pan one way).
TEST(AFFilter, AStillCameraTurnedAtTheStartDoesNotPan) {
    Camera c;
    std::vector<int> panning;
    c.run(
        [&] {
            Rig r;
            Turning t(r);
            t.Turn(0.5);
            r.af.ChannelStop(kCh, -1);
            r.af.ChannelStart(kCh);
            for (int i = 0; i < 12; ++i) {
                t.Turn(0);
                panning.push_back(r.record.size() > affilter::afmd::kPanning ? r.record[affilter::afmd::kPanning] : -1);
            }
        },
        20000000);
    EXPECT_EQ(panning, std::vector<int>(12, 0));
}

// Ten frames turning back, then five forward: the ring holds both ways,
// so no pan, and the hint starts a scan.
TEST(AFFilter, FiveFramesOneWayAfterTenTheOtherAreNoPan) {
    Camera c;
    int started = -1;
    c.run(
        [&] {
            Rig r;
            Turning t(r);
            ASSERT_TRUE(t.lens.Calibrated(0));
            ScanReady(r);
            for (int i = 0; i < 10; ++i) t.Turn(-0.002);
            for (int i = 0; i < 5; ++i) t.Turn(0.002);
            EXPECT_EQ(r.af.PropertyWrite(kCh, 0x701, 1, -1), 0);
            EXPECT_EQ(r.af.FocusHint(kCh), 0);
            t.Turn(0.002);
            started = r.af.Core(kCh)->IsOneShotFocusInProcess();
        },
        20000000);
    EXPECT_EQ(started, 1);
}

// Peak tracking that meets a pan (ten frames turning one way) goes back to
// the last focus result and ends there; without the pan it tracks on to
// the scene's peak.
TEST(AFFilter, PanningSendsPeakTrackingBackToTheLastFocus) {
    for (bool pan : {false, true}) {
        Camera c;
        int frames = 0;
        uint16_t end = 0, last = 0;
        c.run(
            [&] {
                Rig r;
                Turning t(r);
                r.lens.peak = 120;
                ScanReady(r);
                t.Turn(0);
                last = r.af.Core(kCh)->LastFocus().position;
                EXPECT_EQ(r.af.PropertyWrite(kCh, 0x701, 3, -1), 0);
                EXPECT_EQ(r.af.FocusHint(kCh), 0);
                t.Turn(0);
                EXPECT_TRUE(r.af.Core(kCh)->IsPeakTrackingFocusInProcess());
                for (; frames < 60 && r.af.Core(kCh)->IsPeakTrackingFocusInProcess(); ++frames) t.Turn(pan ? 0.01 : 0);
                end = r.position;
            },
            20000000);
        if (pan) {
            EXPECT_LE(frames, 20);
            EXPECT_EQ(end, last);
        } else {
            EXPECT_NEAR(end, 120, 4);
        }
    }
}

// Properties read back as the table says, with their edge cases; ids
// outside the range leave the value alone.
TEST(AFFilter, PropertiesAndOptionCommands) {
    Camera c;
    std::vector<uint32_t> got;
    c.run([&] {
        CAFCorvane af("AF", nullptr);
        auto read = [&](uint32_t id) {
            uint32_t v = 0x55;
            EXPECT_EQ(af.PropertyRead(kCh, id, &v), 0);
            got.push_back(v);
        };
        af.PropertyWrite(kCh, 0x701, 2, -1);  // on, with one-shot scans
        read(0x701);                          // 1
        af.PropertyWrite(kCh, 0x701, 1, -1);
        af.PropertyWrite(kCh, 0x702, 7, -1);
        read(0x701), read(0x702);             // 1, 7
        af.PropertyWrite(kCh, 0x701, 5, -1);  // keeps the bytes, the speed back to 3
        read(0x701), read(0x702);             // 1, 3
        af.PropertyWrite(kCh, 0x732, 0, -1);
        read(0x738);  // 1: the slave follows
        af.PropertyWrite(kCh, 0x732, 2, -1);
        read(0x738), read(0x732);  // 0, 2
        af.PropertyWrite(kCh, 0x70E, 0xFFFE, -1);
        read(0x70E);               // -2 sign-extended
        read(0x700), read(0x761);  // outside: unchanged
        EXPECT_EQ(af.NewCBAFStatsParamsSet(kCh, 1, true), 0);
        EXPECT_EQ(af.NewCBAFStatsParamsSet(kCh, 0, true), 0);
        uint8_t p[5] = {9, 9, 9, 9, 9};
        EXPECT_EQ(af.NewCBAFSearchParamsGet(kCh, p), 0);
        got.push_back(p[0] | p[1] | p[2] | p[3] | p[4]);  // 0: all cleared
        uint16_t mode = 0;
        EXPECT_EQ(af.FocusModeGet(kCh, &mode, true), 0);
        got.push_back(mode);  // 1: still set by the command
        EXPECT_EQ(af.VorlexParamsSet(kCh, 1, true), 0);
        read(0x739);  // 1: Vorlex turns NST on
        af.PropertyWrite(kCh, 0x732, 0, -1);
        EXPECT_EQ(af.Reset(kCh, true), 0);
        read(0x732), read(0x701);  // 1, 0 after the reset
        uint8_t eo[4] = {1, 2, 3, 4}, back[4] = {};
        EXPECT_EQ(af.EarlyOutParamSet(kCh, eo, true), 0);
        EXPECT_EQ(af.EarlyOutParamGet(kCh, back), 0);
        got.push_back(back[0] << 24 | back[1] << 16 | back[2] << 8 | back[3]);
    });
    EXPECT_EQ(got, (std::vector<uint32_t>{1, 1, 7, 1, 3, 1, 0, 2, 0xFFFFFFFEu, 0x55, 0x55, 0, 1, 1, 1, 0, 0x01020304}));
}

// A command posted without the immediate flag waits for a frame trigger
// on a statistics pin and runs then; on the lens pin the same bytes are a
// lens status, never a trigger.
TEST(AFFilter, QueuedCommandsRunOnTheFrameTrigger) {
    Camera c;
    std::vector<uint32_t> got;
    c.run([&] {
        Rig r;
        uint8_t eo[4] = {5, 6, 7, 8}, back[4] = {};
        auto read = [&] {
            EXPECT_EQ(r.af.EarlyOutParamGet(kCh, back), 0);
            got.push_back(back[0] << 24 | back[1] << 16 | back[2] << 8 | back[3]);
        };
        read();
        EXPECT_EQ(r.af.EarlyOutParamSet(kCh, eo, false), 0);
        ZIV_scheduler_pause(1000);
        read();  // still waiting
        uint8_t trigger[16] = {0xFC, 0xFF, 0xFF, 0xFF};
        ruzMsg m{};
        m.SetData(0, sizeof trigger, trigger);
        r.lc2caf.Post(&m, -1);
        ZIV_scheduler_pause(1000);
        read();  // not a trigger there
        m.SetData(0, sizeof trigger, trigger);
        r.stats.Post(&m, -1);
        ZIV_scheduler_pause(1000);
        read();
    });
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[1], got[0]);
    EXPECT_EQ(got[2], got[0]);
    EXPECT_EQ(got[3], 0x05060708u);
}

// A channel past the last addresses the last, bit 31 the same channel; a
// filter without focus states refuses every command with its line.
TEST(AFFilter, ChannelsClampAndAFilterWithoutStatesRefuses) {
    Camera c;
    uint32_t last = 0, high = 0, v = 0x77;
    int refused = 0;
    c.run([&] {
        CAFCorvane af("AF", nullptr);
        af.PropertyWrite(9, 0x702, 11, -1);
        last = af.State(5)->stepSpeedSetting;
        af.PropertyWrite(0x80000002ul, 0x702, 12, -1);
        high = af.State(2)->stepSpeedSetting;
        CAFCorvane none("AFNone", nullptr, CAFCorvane::kDefaultPriority, 0, 0);
        refused = none.PropertyRead(0, 0x701, &v);
    });
    EXPECT_EQ(last, 11u);
    EXPECT_EQ(high, 12u);
    EXPECT_EQ(refused, -1);
    EXPECT_EQ(v, 0x77u);
    EXPECT_EQ(Camera::count("AFNone: command (4) send to wrong channel 0"), 1u);
}

// A start's first frame sets the core's scan up: the positions of the
// statistics in use (restricted by the property 0x742), the early out and
// the matrix values; the host's settings after it hold.
TEST(AFFilter, TheFirstFrameSetsTheScanUp) {
    struct Case {
        const char* what;
        uint32_t newStats, adaptive, restriction;
        std::vector<int> positions;
        uint8_t earlyOutCount;
        uint16_t defaultPosition;
    } cases[] = {
        {"new statistics", 1, 0, 0, {0, 32, 64, 96, 128, 160, 192, 224, 255}, 2, 0},
        {"far half", 1, 0, 1, {64, 96, 128, 160, 192, 224, 255}, 2, 0},
        {"near 40 %", 1, 0, 2, {0, 32, 64, 96, 128, 160}, 2, 0},
        // Adaptive steps: the configuration's default position takes the
        // place of a prediction of 0.
        {"adaptive", 1, 1, 0, {0, 32, 64, 96, 128, 160, 192, 224, 255}, 2, 42},
        {"classic", 0, 0, 0, {13, 31, 48, 66, 86, 107, 128, 149, 171, 192, 213, 234, 255}, 2, 0},
    };
    for (const Case& k : cases) {
        Camera c;
        std::vector<int> positions, later;
        uint8_t early[4] = {};
        uint16_t matrix[5] = {};
        c.run(
            [&] {
                Rig r;
                EXPECT_EQ(r.af.PropertyWrite(kCh, 0x739, k.newStats, -1), 0);
                EXPECT_EQ(r.af.PropertyWrite(kCh, 0x743, k.adaptive, -1), 0);
                EXPECT_EQ(r.af.PropertyWrite(kCh, 0x742, k.restriction, -1), 0);
                r.Frame();
                uint8_t pos[256];
                uint16_t n = 0;
                EXPECT_EQ(r.af.SearchPositionGet(kCh, pos, &n), 0);
                positions.assign(pos, pos + n);
                EXPECT_EQ(r.af.EarlyOutParamGet(kCh, early), 0);
                EXPECT_EQ(r.af.MatrixModeConfigGet(kCh, matrix, true), 0);
                const uint8_t own[3] = {10, 20, 30};
                EXPECT_EQ(r.af.SearchPositionSet(kCh, own, 3, true), 0);
                r.Frame();
                EXPECT_EQ(r.af.SearchPositionGet(kCh, pos, &n), 0);
                later.assign(pos, pos + n);
            },
            5000000);
        EXPECT_EQ(positions, k.positions) << k.what;
        EXPECT_EQ(early[0], 1) << k.what;
        EXPECT_EQ(early[1], 1) << k.what;  // the scan starts at the low end
        EXPECT_EQ(early[2], k.earlyOutCount) << k.what;
        EXPECT_EQ(early[3], 56) << k.what;
        // Accept 75, early out 2, step 56, gain limit 21 (no gain), the position.
        EXPECT_EQ(std::vector<uint16_t>(matrix, matrix + 5), (std::vector<uint16_t>{75, 2, 56, 21, k.defaultPosition}))
            << k.what;
        EXPECT_EQ(later, (std::vector<int>{10, 20, 30})) << k.what;
    }
}

// The search positions: refused while a scan runs (a scan keeps the
// positions it started with) and past 256; read back as set otherwise.
TEST(AFFilter, SearchPositionsReadBackAndAreRefusedWhileScanning) {
    Camera c;
    std::vector<uint8_t> back;
    int whileScanning = 0, tooMany = 0, noPointer = 0;
    c.run(
        [&] {
            Rig r;
            const uint8_t pos[5] = {10, 60, 110, 160, 210};
            EXPECT_EQ(r.af.SearchPositionSet(kCh, pos, 5, true), 0);
            uint8_t got[256] = {};
            uint16_t n = 0;
            EXPECT_EQ(r.af.SearchPositionGet(kCh, got, &n), 0);
            back.assign(got, got + n);
            noPointer = r.af.SearchPositionSet(kCh, nullptr, 3, true);
            uint8_t big[257] = {};
            tooMany = r.af.SearchPositionSet(kCh, big, 257, true);
            r.Frame();
            r.af.OneShot(kCh, true);
            r.Frame();
            r.Frame();
            whileScanning = r.af.SearchPositionSet(kCh, pos, 5, true);
        },
        20000000);
    EXPECT_EQ(back, (std::vector<uint8_t>{10, 60, 110, 160, 210}));
    EXPECT_EQ(noPointer, 0);  // the handler refuses it; the post itself went
    EXPECT_EQ(tooMany, 0);
    EXPECT_EQ(whileScanning, 0);
    EXPECT_EQ(Camera::count("Setting pos array while scanning! ch=4"), 1u);
    EXPECT_EQ(Camera::count("search positions, at most 256"), 2u);
}

// Focus now: without waitForFocus answered at once; with it the answer
// waits for the scan's end. Focus and suspend: answered once the focus
// settled, and a reset answers one still waiting.
struct Waiter {
    static inline CAFCorvane* af = nullptr;
    static inline const void* record = nullptr;
    static inline std::atomic<int> returned{0};
    static inline int kind = 0;
    static inline unsigned long long askedAt = 0, answeredAt = 0;
    // Microseconds from the ask to `at`.
    static uint32_t Since(unsigned long long at) {
        return ClockToMicroSecondConvert(static_cast<uint32_t>(at - askedAt));
    }
    static void Ask(CAFCorvane& f, int k, const void* rec = nullptr) {
        af = &f, kind = k, record = rec;
        returned = 0;
        askedAt = IspTimeCodeGet();
        ZIV_thread_create(
            "waiter",
            [](void*) {
                if (kind == 0) af->FocusNow(kCh, record);
                else af->FocusAndSuspendForBracket(kCh, kind == 2);
                answeredAt = IspTimeCodeGet();
                returned = 1;
            },
            nullptr, nullptr, 8192, 25);
        ZIV_scheduler_pause(3000);
    }
};

TEST(AFFilter, FocusNowAndFocusAndSuspendAnswerWhenTheFocusIsDone) {
    Camera c;
    int atOnce = 0, duringScan = 1, afterScan = 0, suspendBefore = 1, suspendAfter = 0, resetWaiting = 1,
        resetAnswered = 0;
    c.run(
        [&] {
            Rig r;
            ScanReady(r);
            r.Frame();
            uint8_t record[44] = {};
            const uint32_t id = 7, timeoutMs = 5000;
            memcpy(record + 40, &id, 4);
            memcpy(record + 16, &timeoutMs, 4);
            Waiter::Ask(r.af, 0, record);
            atOnce = Waiter::returned;
            record[13] = 1;  // waitForFocus
            const uint32_t id2 = 8;
            memcpy(record + 40, &id2, 4);
            r.af.OneShot(kCh, true);
            Waiter::Ask(r.af, 0, record);
            for (int i = 0; i < 4; ++i) r.Frame();
            duringScan = Waiter::returned;
            for (int i = 0; i < 12; ++i) r.Frame();
            afterScan = Waiter::returned;
            Waiter::Ask(r.af, 1);
            suspendBefore = Waiter::returned;
            for (int i = 0; i < 3; ++i) r.Frame();
            suspendAfter = Waiter::returned;
            // A waiting focus-and-suspend that the lens never settles for is
            // answered by the channel's reset.
            r.echo = false;
            r.af.OneShot(kCh, true);
            r.Frame();
            r.Frame();
            Waiter::Ask(r.af, 1);
            r.Frame();
            resetWaiting = Waiter::returned;
            r.af.Reset(kCh, true);
            ZIV_scheduler_pause(3000);
            resetAnswered = Waiter::returned;
        },
        20000000);
    EXPECT_EQ(atOnce, 1);
    EXPECT_EQ(duringScan, 0);
    EXPECT_EQ(afterScan, 1);
    EXPECT_EQ(suspendBefore, 0);
    EXPECT_EQ(suspendAfter, 1);
    EXPECT_EQ(resetWaiting, 0);
    EXPECT_EQ(resetAnswered, 1);
}

// Waiting for the other camera's focus: a second started channel that gets
// no frames never locks, so the answer comes at the 3.9 s limit with a line
// naming it; a started channel without AF history takes no part, and the
// answer comes once this channel's lens is ready.
TEST(AFFilter, FocusAndSuspendForTheOtherCameraEndsAtItsLimit) {
    constexpr uint64_t kOther = kCh + 1;
    for (bool otherHistory : {true, false}) {
        Camera c;
        int before = 1, after = 0;
        uint32_t waited = 0;
        c.run(
            [&] {
                Rig r;
                ScanReady(r);
                EXPECT_EQ(otherHistory ? r.af.AllocateAFHistoryBuffers(kOther, 1, true) : 0, 0);
                r.af.ChannelStart(kOther);
                r.Frame();
                Waiter::Ask(r.af, 2);
                while (Waiter::Since(IspTimeCodeGet()) < 3800000 && !Waiter::returned) r.Frame();
                before = Waiter::returned;
                for (int i = 0; i < 8 && !Waiter::returned; ++i) r.Frame();
                after = Waiter::returned;
                waited = Waiter::Since(Waiter::answeredAt);
                r.af.ChannelStop(kOther, -1);
            },
            20000000);
        const size_t lines = Camera::count("focus and suspend: ch 5 not locked within 3900000 us, bracket proceeds");
        EXPECT_EQ(after, 1) << otherHistory;
        if (otherHistory) {
            EXPECT_EQ(before, 0);
            EXPECT_GT(waited, 3900000u);
            EXPECT_LT(waited, 3900000u + 2 * 33000u);
            EXPECT_EQ(lines, 1u);
        } else {
            EXPECT_LT(waited, 200000u);
            EXPECT_EQ(lines, 0u);
        }
    }
}

// The time-of-flight rate: without a control pipe -1 and retried; equal
// values on consecutive frames send nothing.
TEST(AFFilter, TimeOfFlightRateSendsOnlyChangesAndRetriesWithoutItsPipe) {
    Camera c;
    std::vector<int> results;
    uint64_t posted = 0;
    c.run([&] {
        CAFCorvane af("AF", nullptr);
        EXPECT_EQ(af.AllocateAFHistoryBuffers(kCh, 1, true), 0);
        results.push_back(af.TofFrameRateUpdate(kCh, kCh, 30, 1, 0, false, 100, 0));  // no pipe
        results.push_back(af.TofFrameRateUpdate(kCh, kCh, 30, 1, 0, false, 100, 0));  // again
        CPipe rate("rate", nullptr, 4);
        rate.AttachFilter(&rate);
        af.BindOutput(kCh, 0, affilter::kOutTofRate, &rate);
        results.push_back(af.TofFrameRateUpdate(kCh, kCh, 30, 1, 0, false, 100, 0));  // sent: 32
        results.push_back(af.TofFrameRateUpdate(kCh, kCh, 30, 1, 0, false, 100, 0));  // equal: nothing
        results.push_back(af.TofFrameRateUpdate(kCh, kCh, 30, 1, 2, true, 100, 0));   // 4: sent
        posted = rate.Posted();
        af.BindOutput(kCh, 0, affilter::kOutTofRate, nullptr);
    });
    EXPECT_EQ(results, (std::vector<int>{-1, -1, 0, 0, 0}));
    EXPECT_EQ(posted, 2u);
    EXPECT_EQ(Camera::count("IC Vavevo ctrl pipe not found"), 2u);
}

// With the debug print on, the rule traces the rates it compared: the
// channel's rate over its skip and the minimum, then the time-of-flight
// rates with the power state and the instant flag.
TEST(AFFilter, TheTimeOfFlightRateRuleTracesItsRates) {
    Camera c;
    c.run([&] {
        CAFCorvane af("AF", nullptr);
        EXPECT_EQ(af.AllocateAFHistoryBuffers(kCh, 1, true), 0);
        af.TofFrameRateUpdate(kCh, kCh, 30, 2, 0, false, 100, 2);
        EXPECT_EQ(af.PropertyWrite(kCh, 0x74D, 1, -1), 0);
        af.TofFrameRateUpdate(kCh, kCh, 30, 2, 2, true, 100, 2);
    });
    EXPECT_EQ(Camera::count("AFDBG CH[4]: RGB_FPS[4]=[15.00] RGB_FPS_MIN=[15.00] RGB_FPS_MIN_CH=[4] "
                            "ACTUAL_RGB_FPS=[30.00] RGB_SKIP=[2.00]\n"),
              1u);
    EXPECT_EQ(Camera::count("AFDBG CH[4]: TOFAF_FPS[4]=[4.00] TOFAF_FPS_MAX_CH=[4] TOFAF_FPS_MAX=[4.00] "
                            "TOFAF_FPS_MAX_PREV=[0.00] APMD=[2] ZFE=[1]\n"),
              1u);
}

// The depth request goes on "AF2DEPTH" only on frames whose time-of-flight
// data is usable (present, state 3) on a channel with its history: the
// channel, history flag, scale (the focus distance word / 25.6), layout,
// windows and channel word in place; the pipe keeps only the newest
// request, the stale one going back to the pool.
TEST(AFFilter, TheDepthRequestFollowsUsableTimeOfFlightDataAndKeepsTheNewest) {
    Camera c;
    std::vector<uint64_t> waiting;
    std::vector<uint8_t> request;
    long freeAfter = 0;
    uint64_t posted = 0;
    c.run([&] {
        Rig r;
        CPipe depth("AF2DEPTH", nullptr, 4);
        depth.AttachFilter(&depth);
        unsigned long sizes[1] = {affilter::kDepthBytes}, align[1] = {8}, stride[1] = {0};
        CBufferPoolStatic requests("AFDEPTHPROCDATA", nullptr, 3, 1, sizes, align, stride);
        r.af.BindOutput(kCh, 0, affilter::kOutDepth, &depth);
        r.af.BindBufferPool(kCh, 0, 1, &requests);
        ScanReady(r);
        r.Frame();  // no time-of-flight data
        waiting.push_back(depth.InPipe());
        r.tofPresent = 1, r.tofState = 2;  // present, not usable
        r.Frame();
        waiting.push_back(depth.InPipe());
        r.tofState = 3, r.focusDistanceWord = 256;
        for (int i = 0; i < 3; ++i) r.Frame();
        waiting.push_back(depth.InPipe());
        ruzMsg m{};
        if (depth.Pend(&m, 0) == 0) {
            const auto* p = static_cast<const uint8_t*>(m.Buffers()[0]->BlockAddress(0));
            request.assign(p, p + affilter::kDepthBytes);
            m.Buffers()[0]->Release(false, false);
        }
        freeAfter = requests.BufferInPoolGet();
        posted = depth.Posted();
        r.af.BindOutput(kCh, 0, affilter::kOutDepth, nullptr);
        r.af.BindBufferPool(kCh, 0, 1, nullptr);
    });
    EXPECT_EQ(waiting, (std::vector<uint64_t>{0, 0, 1}));
    EXPECT_EQ(posted, 3u);
    EXPECT_EQ(freeAfter, 3);  // every request back in the pool
    ASSERT_EQ(request.size(), affilter::kDepthBytes);
    auto at = [&](size_t o, auto v) {
        memcpy(&v, request.data() + o, sizeof v);
        return v;
    };
    EXPECT_EQ(at(affilter::kDepthReqChannel, uint16_t{}), kCh);
    EXPECT_EQ(at(affilter::kDepthReqHistory, uint32_t{}), 1u);
    EXPECT_FLOAT_EQ(at(affilter::kDepthReqScale, float{}), 10.0f);
    EXPECT_EQ(at(affilter::kDepthReqChannelWord, uint32_t{}), 0x3F800000u);
    EXPECT_EQ(at(affilter::kDepthReqDebug, uint16_t{}), 0u);
}

// The time-of-flight mode of a frame's sample, by case: covered (AI at
// most 0.008) in good light, a blind spot, a target at 300 mm or nearer,
// a stale sample or a forced fallback scan normally; the host's fallback
// request while one is latched holds it, and with the covering window it
// falls back to the position; otherwise instant focus when asked (or on
// a fallback request), the restricted scan when not.
TEST(AFTofMode, TheSampleChoosesTheScanAndItsFallbacks) {
    using affilter::sTofSample;
    const sTofSample clear{0.5f, 1000.0f};
    struct Case {
        const char* name;
        sTofSample t;
        uint32_t latched;
        uint8_t heldBefore;
        uint32_t mode;
        uint8_t cbafFallback, fallbackHeld;
        uint32_t positionFallback;
    };
    auto with = [&](auto change) {
        sTofSample t = clear;
        change(t);
        return t;
    };
    const Case cases[] = {
        {"clear", clear, 0, 0, affilter::kRCBAF, 0, 0, 0},
        {"instant", with([](sTofSample& t) { t.instant = true; }), 0, 0, affilter::kInstantAF, 0, 0, 0},
        {"covered at its end", with([](sTofSample& t) { t.ai = 0.008f; }), 0, 0, affilter::kNCBAF, 1, 0, 0},
        {"covered in low light", with([](sTofSample& t) { t.ai = 0.0f, t.lowLight = true; }), 0, 0, affilter::kRCBAF, 0,
         0, 0},
        {"blind spot", with([](sTofSample& t) { t.blindSpot = true; }), 0, 0, affilter::kNCBAF, 1, 0, 0},
        {"macro at its end", with([](sTofSample& t) { t.distanceMm = 300.0f, t.instant = true; }), 0, 0,
         affilter::kNCBAF, 1, 0, 0},
        {"just past macro", with([](sTofSample& t) { t.distanceMm = 300.5f; }), 0, 0, affilter::kRCBAF, 0, 0, 0},
        {"stale", with([](sTofSample& t) { t.stale = true, t.instant = true; }), 0, 0, affilter::kNCBAF, 1, 0, 0},
        {"forced", with([](sTofSample& t) { t.forceFallback = 1; }), 0, 0, affilter::kNCBAF, 1, 0, 0},
        {"request, none latched", with([](sTofSample& t) { t.fallbackRequest = 1; }), 0, 0, affilter::kInstantAF, 0, 0,
         0},
        {"request, none latched, held stays", with([](sTofSample& t) { t.fallbackRequest = 1; }), 0, 1,
         affilter::kInstantAF, 0, 1, 0},
        {"request latched", with([](sTofSample& t) { t.fallbackRequest = 1; }), 1, 0, affilter::kNCBAF, 1, 1, 0},
        {"request with the covering window",
         with([](sTofSample& t) { t.fallbackRequest = 1, t.coveringWindow = true; }), 0, 0, affilter::kNCBAF, 1, 0, 1},
        {"no request clears held", clear, 1, 1, affilter::kRCBAF, 0, 0, 0},
    };
    for (const Case& c : cases) {
        affilter::sTofFlags f{};
        f.fallbackHeld = c.heldBefore;
        EXPECT_EQ(affilter::TofAFModeSelect(c.t, c.latched, &f), c.mode) << c.name;
        EXPECT_EQ(f.cbafFallback, c.cbafFallback) << c.name;
        EXPECT_EQ(f.fallbackHeld, c.fallbackHeld) << c.name;
        EXPECT_EQ(f.positionFallback, c.positionFallback) << c.name;
    }
    affilter::sTofFlags f{};
    affilter::TofAFModeSelect(with([](sTofSample& t) { t.ai = 0.001f, t.distanceMm = 200.0f, t.blindSpot = true; }), 0,
                              &f);
    EXPECT_EQ(f.covered, 1);
    EXPECT_EQ(f.macro, 1);
    EXPECT_EQ(f.blindSpot, 1);
    EXPECT_EQ(f.instantAF, 0);
    EXPECT_EQ(f.restrictedCbaf, 0);
}

// Through the filter: a usable, fresh sample chooses the mode the frame's
// record reports (the restricted scan, instant focus when the sample asks
// it) and phase detection's result goes unused meanwhile; a sample without
// a time, or data no longer usable, is the normal scan again.
TEST(AFFilter, TheTimeOfFlightSampleSetsTheRecordsMode) {
    Camera c;
    std::vector<uint32_t> modes;
    c.run([&] {
        Rig r;
        ScanReady(r);
        auto mode = [&] {
            r.Frame();
            uint32_t m = 0xFFFFFFFF;
            if (r.record.size() >= affilter::afmd::kTofMode + 4)
                memcpy(&m, r.record.data() + affilter::afmd::kTofMode, 4);
            modes.push_back(m);
        };
        r.tofPresent = 1, r.tofState = 3, r.tofAI = 0.5f, r.tofDistanceT = 1000.0f, r.tofFresh = true;
        mode();
        r.tofInstant = 1;
        mode();
        r.tofFresh = false;
        mode();
        r.tofFresh = true;
        mode();
        r.tofState = 2;
        mode();
    });
    EXPECT_EQ(modes, (std::vector<uint32_t>{affilter::kRCBAF, affilter::kInstantAF, affilter::kNCBAF,
                                            affilter::kInstantAF, affilter::kNCBAF}));
}

// Instant focus chosen while continuous focus runs a one-shot scan ends
// the scan; the restricted scan leaves it running, its record naming the
// scan restricted contrast AF (focus mode code 6, plain one-shot 1).
TEST(AFFilter, InstantTimeOfFlightFocusEndsARunningScan) {
    for (const uint8_t instant : {0, 1}) {
        Camera c;
        bool before = false, after = true;
        int32_t codeBefore = -1, codeAfter = -1;
        auto code = [](const Rig& r) {
            int32_t v = -1;
            if (r.record.size() >= 824) memcpy(&v, r.record.data() + 820, sizeof v);
            return v;
        };
        c.run(
            [&] {
                Rig r;
                ScanReady(r);
                r.Frame();
                EXPECT_EQ(r.af.PropertyWrite(kCh, 0x701, 1, -1), 0);
                EXPECT_EQ(r.af.FocusHint(kCh), 0);
                r.Frame();
                before = r.af.Core(kCh)->IsOneShotFocusInProcess();
                codeBefore = code(r);
                r.tofPresent = 1, r.tofState = 3, r.tofAI = 0.5f, r.tofDistanceT = 1000.0f, r.tofFresh = true;
                r.tofInstant = instant;
                r.Frame();
                after = r.af.Core(kCh)->IsOneShotFocusInProcess();
                codeAfter = code(r);
            },
            20000000);
        EXPECT_TRUE(before) << int{instant};
        EXPECT_EQ(after, !instant) << int{instant};
        EXPECT_EQ(codeBefore, 1) << int{instant};
        if (!instant) {
            EXPECT_EQ(codeAfter, 6);
        }
    }
}

// Phase detection tracking ends a running one-shot scan of continuous
// focus, unless its result forbids a lock; without data it leaves the
// scan running.
TEST(AFFilter, TrackingPhaseDetectionEndsARunningScan) {
    struct Case {
        const char* name;
        uint32_t status;
        uint8_t noLock;
        bool runs;
    } cases[] = {{"tracking", PDAF::TRACKING, 0, false},
                 {"tracking, no lock", PDAF::TRACKING, 1, true},
                 {"no data", PDAF::NO_DATA, 0, true}};
    for (const Case& k : cases) {
        Camera c;
        bool before = false, after = false;
        c.run(
            [&] {
                Rig r;
                ScanReady(r);
                r.FeedPdaf();
                r.Pdaf(PDAF::NO_DATA, 0);
                r.Frame();
                EXPECT_EQ(r.af.PropertyWrite(kCh, 0x701, 1, -1), 0);
                EXPECT_EQ(r.af.FocusHint(kCh), 0);
                r.Frame();
                before = r.af.Core(kCh)->IsOneShotFocusInProcess();
                r.Pdaf(k.status, 1);
                r.pdaf.bytes[CPDAFResult::kHintMute + 1] = k.noLock;
                r.Frame();
                after = r.af.Core(kCh)->IsOneShotFocusInProcess();
            },
            20000000);
        EXPECT_TRUE(before) << k.name;
        EXPECT_EQ(after, k.runs) << k.name;
    }
}

// Phase detection's debug block reaches the host: copied whole to byte
// 0x48 of its section when the result carries one (version not 0), the
// section left alone when it carries none or the buffer has no section.
TEST(AFFilter, PhaseDetectionsDebugBlockReachesItsHostSection) {
    Camera c;
    std::vector<uint8_t> with, without, absent;
    std::vector<uint8_t> block(CPDAFResult::kDebugBytes);
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i * 7 + 1);
    block[0] = 0x1E, block[1] = 0x02;  // version 542
    c.run(
        [&] {
            Rig r;
            ScanReady(r);
            r.FeedPdaf();
            r.shared = r.pdafSection = true;
            r.Pdaf(PDAF::TRACKING, 0);
            r.Frame();
            without = r.pdafDebug;
            memcpy(r.pdaf.bytes + CPDAFResult::kDebug, block.data(), block.size());
            r.Frame();
            r.Frame();
            with = r.pdafDebug;
            r.pdafSection = false;
            r.Frame();
            absent = r.pdafDebug;
        },
        5000000);
    ASSERT_EQ(with.size(), Rig::kPdafDebugBytes);
    EXPECT_TRUE(std::all_of(without.begin(), without.end(), [](uint8_t v) { return v == 0xEE; }));
    EXPECT_TRUE(std::all_of(with.begin(), with.begin() + 0x48, [](uint8_t v) { return v == 0xEE; }));
    EXPECT_TRUE(std::equal(block.begin(), block.end(), with.begin() + 0x48));
    EXPECT_TRUE(std::all_of(with.begin() + 0x48 + block.size(), with.end(), [](uint8_t v) { return v == 0xEE; }));
    EXPECT_TRUE(std::all_of(absent.begin(), absent.end(), [](uint8_t v) { return v == 0xEE; }));
}

// The blur-metric AF debug section is the core's to fill once the blur
// metric is on (property 0x748), and stays the host's without it.
TEST(AFFilter, TheBlurMetricsDebugSectionFollowsItsEnable) {
    Camera c;
    std::vector<uint8_t> off, on;
    c.run(
        [&] {
            Rig r;
            ScanReady(r);
            r.shared = r.blurSection = true;
            r.Frame();
            off = r.blurDebug;
            EXPECT_EQ(r.af.PropertyWrite(kCh, 0x748, 1, -1), 0);
            r.Frame();
            on = r.blurDebug;
        },
        5000000);
    ASSERT_EQ(on.size(), Rig::kBlurDebugBytes);
    EXPECT_TRUE(std::all_of(off.begin(), off.end(), [](uint8_t v) { return v == 0xEE; }));
    // No blur output came: the section's copy of it is zeros.
    const auto output = on.begin() + af::blurdbg::kOutput;
    EXPECT_TRUE(std::all_of(output, output + af::blurdbg::kOutputBytes, [](uint8_t v) { return v == 0; }));
}

}  // namespace
}  // namespace camtest

namespace camtest {
namespace {

// Continuous focus with hints on over phase detection's results.
void HintsOn(Rig& r) {
    ScanReady(r);
    r.FeedPdaf();
    EXPECT_EQ(r.af.PropertyWrite(kCh, 0x701, 1, -1), 0);
    EXPECT_EQ(r.af.PropertyWrite(kCh, 0x741, 1, -1), 0);
}

// Without data, phase detection's valid range asks for a scan over the
// range's positions (and two beyond each end) only; an invalid range asks
// for nothing; a focus-now that waits for the focus scans the full range
// at once.
TEST(AFFilter, PhaseDetectionsRangeLimitsTheScan) {
    const std::vector<int> full = {0, 32, 64, 96, 128, 160, 192, 224, 255}, range = {32, 64, 96, 128, 160, 192, 224};
    struct Case {
        const char* name;
        uint8_t valid;
        uint8_t wait;
        bool scans;
        std::vector<int> positions;
    } cases[] = {
        {"valid range", 1, 0, true, range}, {"not valid", 0, 0, false, full}, {"host waits", 1, 1, true, full}};
    for (const Case& k : cases) {
        Camera c;
        bool scanning = false;
        std::vector<int> positions;
        c.run(
            [&] {
                Rig r;
                HintsOn(r);
                r.Pdaf(PDAF::NO_DATA, k.valid, {96, 160});
                if (k.wait) {
                    uint8_t record[44] = {};
                    record[13] = 1;
                    const uint32_t timeoutMs = 5000;
                    memcpy(record + 16, &timeoutMs, 4);
                    Waiter::Ask(r.af, 0, record);
                }
                r.Frame();
                scanning = r.af.Core(kCh)->IsOneShotFocusInProcess();
                uint8_t pos[256];
                uint16_t n = 0;
                EXPECT_EQ(r.af.SearchPositionGet(kCh, pos, &n), 0);
                positions.assign(pos, pos + n);
                if (k.wait) r.af.Reset(kCh, true), ZIV_scheduler_pause(3000);
            },
            20000000);
        EXPECT_EQ(scanning, k.scans) << k.name;
        EXPECT_EQ(positions, k.positions) << k.name;
    }
}

// Phase detection that stops tracking leaves contrast focus to scan once
// its data stayed away a second; data that comes back first cancels it.
// A focus-now that does not wait gives phase detection a second and a
// half before contrast focus scans.
TEST(AFFilter, LostPhaseDetectionDataScansAfterASecond) {
    struct Case {
        const char* name;
        int from, to;  // frames (33 ms apart) the scan starts within; -1 never
    } cases[] = {{"lost", 29, 32}, {"came back", -1, -1}, {"focus-now", 44, 47}};
    for (const Case& k : cases) {
        const std::string name = k.name;
        Camera c;
        int startedAt = -1;
        c.run(
            [&] {
                Rig r;
                HintsOn(r);
                if (name == "focus-now") {
                    r.Pdaf(PDAF::NA, 0);
                    uint8_t record[44] = {};
                    r.af.FocusNow(kCh, record);
                } else {
                    r.Pdaf(PDAF::TRACKING, 1);
                    for (int i = 0; i < 3; ++i) r.Frame();
                    r.Pdaf(PDAF::NO_DATA, 0);
                }
                for (int i = 0; i < 60 && startedAt < 0; ++i) {
                    if (name == "came back" && i == 15) r.Pdaf(PDAF::TRACKING, 1);
                    if (name == "came back" && i == 16) r.Pdaf(PDAF::NO_DATA, 1);
                    r.Frame();
                    if (r.af.Core(kCh)->IsOneShotFocusInProcess()) startedAt = i;
                }
            },
            20000000);
        if (k.from < 0) {
            EXPECT_EQ(startedAt, -1) << k.name;
        } else {
            EXPECT_GE(startedAt, k.from) << k.name;
            EXPECT_LE(startedAt, k.to) << k.name;
        }
    }
}

// The low-light flag: under 1 lux at a total gain above 200, with the
// property, and without phase detection tracking.
TEST(AFFilter, LowLightFlagAtItsEnds) {
    struct Case {
        const char* name;
        float lux;
        uint16_t ispGain;
        uint32_t property;
        uint32_t pdafStatus;
        uint8_t flag;
    } cases[] = {
        {"dark, just above 200", 0.5f, 51220, 1, PDAF::NO_DATA, 1},
        {"gain 200 exactly", 0.5f, 51200, 1, PDAF::NO_DATA, 0},
        {"one lux", 1.0f, 60000, 1, PDAF::NO_DATA, 0},
        {"property off", 0.5f, 60000, 0, PDAF::NO_DATA, 0},
        {"phase detection tracks", 0.5f, 60000, 1, PDAF::TRACKING, 0},
    };
    for (const Case& k : cases) {
        Camera c;
        uint8_t flag = 9;
        c.run(
            [&] {
                Rig r;
                ScanReady(r);
                r.FeedPdaf();
                r.Pdaf(k.pdafStatus, 0);
                r.lux = k.lux, r.ispGain = k.ispGain;
                EXPECT_EQ(r.af.PropertyWrite(kCh, 0x74A, k.property, -1), 0);
                r.Frame();
                r.Frame();
                if (r.record.size() > affilter::afmd::kDfb) flag = r.record[affilter::afmd::kDfb];
            },
            5000000);
        EXPECT_EQ(flag, k.flag) << k.name;
    }
}

// A hint while phase detection is valid: a range rescans over it at once;
// without a range the frames accumulate to the limit, then the full range.
// An invalid result rescans the full range at once. With the pair mirrored
// the other camera sees the request.
TEST(AFFilter, AHintWithPhaseDetectionAccumulatesItsRange) {
    Camera c;
    bool rangeAtOnce = false, invalidFull = false, mirrored = false, seen = false;
    uint32_t quietFrames = 0, accumFrames = 0;
    c.run([&] {
        CAFCorvane af("AF", nullptr);
        auto& s = CAFCorvaneStep::State(af, 0);
        auto hint = [&](uint8_t valid, uint16_t range) {
            s.pdaf.bytes[CPDAFResult::kHintMute] = valid;
            s.search.hintPositionCount = range;
            s.search.hintPositions[0] = 96, s.search.hintPositions[1] = 160;
            s.hint.hintSceneChange = 1;
            s.hint.hintPdafFrameLimit = 15;
        };
        hint(1, 2);
        CAFCorvaneStep::Triggers(af, 0, PDAF::NO_DATA);
        rangeAtOnce = s.cbafRequest == 1 && s.hint.hintPdafTrend == 0;  // the rescan restarted the watch
        hint(0, 0);
        CAFCorvaneStep::Triggers(af, 0, PDAF::NO_DATA);
        invalidFull = s.cbafRequest == 1 && s.search.hintRangeActive == 0;
        hint(1, 0);
        for (uint32_t i = 0; i < 20; ++i) {
            s.cbafRequest = 0;
            CAFCorvaneStep::Triggers(af, 0, PDAF::NO_DATA);
            s.hint.hintSceneChange = 0;
            if (s.cbafRequest) break;
            ++quietFrames;
            accumFrames = s.hint.hintPdafFrames;
        }
        CAFCorvaneStep::MultiCam(af, 1, 1);
        hint(0, 0);
        CAFCorvaneStep::Triggers(af, 0, PDAF::NO_DATA);
        mirrored = CAFCorvaneStep::State(af, 1).hint.hintSlaveRequest == 1;
        s.hint.hintSceneChange = 0;
        CAFCorvaneStep::State(af, 1).hint.hintSlaveRequest = 1;
        CAFCorvaneStep::Triggers(af, 0, PDAF::NO_DATA);
        seen = CAFCorvaneStep::State(af, 1).hint.hintSlaveRequestSeen == 1;
    });
    EXPECT_TRUE(rangeAtOnce);
    EXPECT_TRUE(invalidFull);
    EXPECT_EQ(quietFrames, 14u);
    EXPECT_EQ(accumFrames, 14u);
    EXPECT_TRUE(mirrored);
    EXPECT_TRUE(seen);
}

// The host AF section's window values: the first four sums of each of
// the statistics' sixteen window records, their low 16 bits dropped.
TEST(AFFilter, TheHostSectionCarriesEachWindowsFourValues) {
    Camera c;
    std::vector<uint8_t> section, statsBytes;
    c.run(
        [&] {
            Rig r;
            ScanReady(r);
            r.shared = true;
            r.position = 150;
            r.Frame();
            section = r.afSection;
            statsBytes = r.lastStats;
        },
        5000000);
    af::AFStatsBuffer sb;
    ASSERT_TRUE(
        af::AFStatsBufferOf(reinterpret_cast<const _FE_3A_Stats_Ridez*>(statsBytes.data()), statsBytes.size(), sb));
    ASSERT_GE(section.size(), affilter::afhost::kWindowValues + 256u);
    uint32_t nonZero = 0;
    for (uint32_t i = 0; i < 16; ++i)
        for (uint32_t k = 0; k < 4; ++k) {
            uint64_t v;
            memcpy(&v, statsBytes.data() + sb.windows + 236u * i + 8 * k, 8);
            uint32_t got;
            memcpy(&got, section.data() + affilter::afhost::kWindowValues + 16 * i + 4 * k, 4);
            EXPECT_EQ(got, static_cast<uint32_t>(v >> 16)) << i << " " << k;
            nonZero += got != 0;
        }
    EXPECT_GT(nonZero, 0u);
}

// The focus region reaches the record and the host in thousandths of the
// pipeline's output (4096 x 8192 here, not the frame's 1920 x 1080): the
// rig's one window, 2048 x 4096 at the origin, is half of it each way.
// The rig's frames name camera 0.
TEST(AFFilter, TheFocusRegionIsInThousandthsOfThePipelinesOutput) {
    Camera c;
    std::vector<uint8_t> record, section;
    c.run(
        [&] {
            CProcWindowService windows{"ProcWin", nullptr, 6};
            windows.SensorCfgSet(0, 0, 4096, 8192, false, false);
            CProcWindowService::sRect rects[CProcWindowService::kRects];
            CProcWindowService::sSize sizes[CProcWindowService::kSizes];
            for (auto& q : rects) q = {0, 0, 4096, 8192};
            for (auto& z : sizes) z = {4096, 8192};
            windows.ProcWindowSet(0, 0, rects, sizes, false, 0xFFFF, 0x3FFF, 1, 1, false, false, true, true);
            Rig r;
            ScanReady(r);
            r.shared = true;
            r.Frame();
            record = r.record;
            section = r.afSection;
        },
        5000000);
    auto rect = [](const std::vector<uint8_t>& v, uint32_t at) {
        std::vector<uint16_t> q(4, 0xEEEE);
        if (v.size() >= at + 8) memcpy(q.data(), v.data() + at, 8);
        return q;
    };
    const std::vector<uint16_t> half = {0, 0, 500, 500};
    EXPECT_EQ(rect(record, affilter::afmd::kFocusRoi), half);
    EXPECT_EQ(rect(section, affilter::afhost::kRects), half);
}

// The host AF section's six time-of-flight words (byte 3652 on): the
// enable, the frame's target distance (f32), three the record does not
// carry, and the channel's blind spot, which falls with the enable.
TEST(AFFilter, TheHostSectionCarriesTheTimeOfFlightWords) {
    Camera c;
    std::vector<uint8_t> usable, notUsable;
    c.run(
        [&] {
            Rig r;
            ScanReady(r);
            r.shared = true;
            r.tofPresent = 1, r.tofState = 3, r.tofAI = 0.5f, r.tofDistanceT = 1234.5f, r.tofFresh = true;
            r.tofBlindSpot = 1;
            r.Frame();
            usable = r.afSection;
            r.tofState = 2, r.tofDistanceT = 640.0f;
            r.Frame();
            notUsable = r.afSection;
        },
        5000000);
    auto words = [](const std::vector<uint8_t>& v) {
        std::vector<uint32_t> w(6, 0xEEEEEEEE);
        if (v.size() >= 3652 + 24) memcpy(w.data(), v.data() + 3652, 24);
        return w;
    };
    auto bits = [](float f) {
        uint32_t u;
        memcpy(&u, &f, 4);
        return u;
    };
    EXPECT_EQ(words(usable), (std::vector<uint32_t>{1, bits(1234.5f), 0, 0, 0, 1}));
    EXPECT_EQ(words(notUsable), (std::vector<uint32_t>{0, bits(640.0f), 0, 0, 0, 0}));
}

// A continuous-focus scan without phase-detection data starts the way
// phase detection points: up to a target above the lens, down to one
// below, or along its range's first two positions.
TEST(AFFilter, ContinuousScansStartTheWayPhaseDetectionPoints) {
    struct Case {
        const char* name;
        int16_t lens, target;
        std::vector<uint8_t> range;
        uint32_t direction;
    } cases[] = {
        {"target above", 50, 120, {}, 1},         {"target below", 120, 50, {}, 2},        {"on target", 80, 80, {}, 0},
        {"range falling", 50, 120, {160, 96}, 2}, {"range rising", 120, 50, {96, 160}, 1},
    };
    for (const Case& k : cases) {
        Camera c;
        uint32_t direction = 9;
        c.run(
            [&] {
                Rig r;
                ScanReady(r);
                r.FeedPdaf();
                r.Pdaf(PDAF::NO_DATA, 0);
                for (size_t i = 0; i < k.range.size(); ++i)
                    r.pdaf.bytes[CPDAFResult::kSearchPositions + i] = k.range[i];
                r.pdaf.Set<int16_t>(CPDAFResult::kSearchCount, static_cast<int16_t>(k.range.size()));
                r.pdaf.Set<int16_t>(CPDAFResult::kFocusPos, k.lens);
                r.pdaf.Set<int16_t>(CPDAFResult::kFocusPosGoal, k.target);
                r.Frame();
                EXPECT_EQ(r.af.PropertyWrite(kCh, 0x701, 1, -1), 0);
                EXPECT_EQ(r.af.FocusHint(kCh), 0);
                r.Frame();
                direction = r.af.State(kCh)->scanDirectionHint;
            },
            5000000);
        EXPECT_EQ(direction, k.direction) << k.name;
    }
}

// A focus-now that does not wait: channel 1 with a focus-now kind scans
// once half a second passed, any other 1.5 s after the focus-now.
TEST(AFFilter, FocusNowsNoDataWaitByChannelAndKind) {
    struct Case {
        unsigned long ch;
        uint32_t kind;
        uint32_t fromMs, toMs;
    } cases[] = {{1, 1, 500, 540}, {1, 0, 1500, 1540}, {0, 1, 1500, 1540}};
    for (const Case& k : cases) {
        Camera c;
        int64_t firedMs = -1;
        c.run(
            [&] {
                CAFCorvane af("AF", nullptr);
                auto& s = CAFCorvaneStep::State(af, k.ch);
                s.cafEnabled = 1;
                s.focusNowStarted = 1;
                s.focusNow.SetWord(8, k.kind);
                const uint64_t t0 = IspTimeCodeGet();
                for (int i = 0; i < 100 && firedMs < 0; ++i) {
                    if (CAFCorvaneStep::Triggers(af, k.ch, PDAF::NA))
                        firedMs = static_cast<int64_t>((IspTimeCodeGet() - t0) * 1000 / IspTimestampFrequency());
                    ZIV_scheduler_pause(20000);
                }
            },
            5000000);
        EXPECT_GE(firedMs, static_cast<int64_t>(k.fromMs)) << k.ch << " " << k.kind;
        EXPECT_LE(firedMs, static_cast<int64_t>(k.toMs)) << k.ch << " " << k.kind;
    }
}

// Phase detection's result word reaches the AF record as it came.
TEST(AFFilter, PhaseDetectionsResultWordReachesTheRecord) {
    Camera c;
    uint16_t word = 0;
    c.run(
        [&] {
            Rig r;
            ScanReady(r);
            r.FeedPdaf();
            r.Pdaf(PDAF::TRACKING, 0);
            r.pdaf.Set<uint16_t>(CPDAFResult::kValidPercent, 0xBEEF);
            r.Frame();
            r.Frame();
            if (r.record.size() > affilter::afmd::kPdafResultWord + 1)
                memcpy(&word, r.record.data() + affilter::afmd::kPdafResultWord, 2);
        },
        5000000);
    EXPECT_EQ(word, 0xBEEF);
}

// Phase detection's lock under continuous focus: the result's lock byte
// (its focus-stable flag) reaches the record's lock byte, for the lens
// controller and its AF assist, and turns the focus mode code 4 into 8;
// the frame it comes on, and only that frame, the focus is done. A result
// without data names the phase detection active by its valid byte.
TEST(AFFilter, PhaseDetectionsLockReachesTheRecordAndItsModeCode) {
    struct Seen {
        uint8_t lock;
        int32_t mode;
        uint8_t done;
    };
    std::vector<Seen> seen;
    uint8_t activeWithData = 2, activeWithout = 2;
    Camera c;
    c.run(
        [&] {
            Rig r;
            ScanReady(r);
            r.FeedPdaf();
            EXPECT_EQ(r.af.PropertyWrite(kCh, 0x701, 1, -1), 0);
            auto frame = [&](uint8_t stable) {
                r.Pdaf(PDAF::TRACKING, 1);
                r.pdaf.bytes[CPDAFResult::kFocusStable] = stable;
                r.Frame();
                af::sAFMetaData md{};
                if (r.record.size() >= sizeof md) memcpy(&md, r.record.data(), sizeof md);
                const sCAFCameraFocusState& st = CAFCorvaneStep::State(r.af, kCh);
                seen.push_back({md.pdafLockFlag, md.focusModeCode, st.focusDone});
            };
            for (uint8_t stable : {0, 0, 1, 1, 1, 0}) frame(stable);
            r.Pdaf(PDAF::NO_DATA, 1);
            r.Frame();
            activeWithData = CAFCorvaneStep::State(r.af, kCh).pdafActive;
            r.Pdaf(PDAF::NO_DATA, 0);
            r.Frame();
            activeWithout = CAFCorvaneStep::State(r.af, kCh).pdafActive;
        },
        10000000);
    ASSERT_EQ(seen.size(), 6u);
    // The first frame sets the scan up; from the second the filter decides.
    const Seen want[] = {{0, 4, 0}, {1, 8, 1}, {1, 8, 0}, {1, 8, 0}, {0, 4, 0}};
    for (unsigned i = 0; i < 5; ++i) {
        EXPECT_EQ(seen[i + 1].lock, want[i].lock) << "frame " << i + 1;
        EXPECT_EQ(seen[i + 1].mode, want[i].mode) << "frame " << i + 1;
        EXPECT_EQ(seen[i + 1].done, want[i].done) << "frame " << i + 1;
    }
    EXPECT_EQ(activeWithData, 1);
    EXPECT_EQ(activeWithout, 0);
}

// A sensor whose AF configuration's range 0 scans in steps of 100, 50 and
// 25 um (large, medium, small).
struct ScanStepSensor : CSensorTuningParam {
    ScanStepSensor() : CSensorTuningParam("ScanStepSensor", nullptr) {
        record = AfStatsConfigDefault();
        record.ranges[0].scanSteps[0] = 100, record.ranges[0].scanSteps[1] = 50, record.ranges[0].scanSteps[2] = 25;
    }
    sAfStatsConfig* GetAfStatsConfig() override { return &record; }
    uint32_t IDGet() const override { return 0x603; }
    sAfStatsConfig record;
};

// With the new statistics every frame takes its scan steps from the AF
// configuration of the sensor it names, over 2.5 um a lens step, the large
// at most 25: the first frame's search set-up does not fix them.
TEST(AFFilter, EachFrameTakesTheScanStepsOfTheSensorItNames) {
    struct Case {
        uint16_t sensorId;
        std::vector<int16_t> steps;
    } frames[] = {
        {0x603, {10, 20, 25}},  // 25, 50 and 100 um; 40 held at 25
        {0x405, {4, 8, 16}},    // no tuning of that sensor: the base's 10, 20, 40 um
        {0x603, {10, 20, 25}},
    };
    Camera c;
    std::vector<std::vector<int16_t>> seen;
    c.run(
        [&] {
            ScanStepSensor sensor;
            CTuningParamService service("tuning", nullptr);
            Rig r;
            ScanReady(r);
            r.Frame();  // the scan set up before the sensor's tuning is there
            service.TuningParamRegister(3, &sensor);
            for (const Case& k : frames) {
                r.sensorId = k.sensorId;
                r.Frame();
                const int16_t* s = CAFCorvaneStep::State(r.af, kCh).scanSteps;
                seen.emplace_back(s, s + 3);
            }
            service.TuningParamUnregister(3);
        },
        5000000);
    ASSERT_EQ(seen.size(), 3u);
    for (size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], frames[i].steps) << "frame " << i;
}

}  // namespace
}  // namespace camtest
