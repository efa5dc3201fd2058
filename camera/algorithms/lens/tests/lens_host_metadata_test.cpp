// The lens controller's host metadata: the log's samples up to the frame
// (all of 510, thinned, none before the first), the frame's motion samples
// decimated to the log rate and aligned with the accelerometer samples,
// thinned to 110 or cut there, the alignment that would leave none, and
// the motion statistics' gravity direction.
#include <string.h>

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "camera/foundation/records/host_metadata.h"
#include "camera/foundation/device/tests/ois_quiet.h"
#include "camera/algorithms/lens/lens_drivers.h"
#include "camera/algorithms/lens/lens_host_metadata.h"
#include "camera/algorithms/lens/tests/lens_ctrl_rig.h"
#include "camera/tests/camera_rig.h"

namespace camtest {
namespace {

constexpr uint32_t kRecord = 80;

void Fill(CLCSampleLog& log, uint32_t n, uint64_t t0) {
    uint8_t r[kRecord] = {};
    for (uint32_t i = 0; i < n; ++i) {
        const uint64_t t = t0 + i;
        memcpy(r, &t, sizeof t);
        memcpy(r + 8, &i, sizeof i);
        ASSERT_TRUE(log.Append(r));
    }
}

uint32_t Tag(const std::vector<uint8_t>& out, uint32_t i) {
    uint32_t v;
    memcpy(&v, &out[i * kRecord + 8], sizeof v);
    return v;
}

TEST(LensHostMetadata, LogSamplesUpToTheFrameMoveIntoTheSection) {
    Camera c;
    c.run([&] {
        std::vector<uint8_t> out(kHostLogSamples * kRecord);
        {
            CLCSampleLog log(2010, kRecord);
            Fill(log, 600, 1000);
            EXPECT_EQ(LCMoveLogSamples("LensDrv0", "OIS", log, 5000, false, out.data()), 510);
            EXPECT_EQ(Tag(out, 509), 509u);
            EXPECT_EQ(log.Count(), 0u);  // the samples not copied leave too
        }
        {
            CLCSampleLog log(2010, kRecord);
            Fill(log, 600, 1000);
            EXPECT_EQ(LCMoveLogSamples("LensDrv0", "OIS", log, 5000, true, out.data()), 300);
            for (uint32_t i : {0u, 1u, 299u}) EXPECT_EQ(Tag(out, i), 2 * i);
        }
        {
            // Up to the frame's end only; a frame before the first sample
            // leaves the log as it was.
            CLCSampleLog log(2010, kRecord);
            Fill(log, 100, 1000);
            EXPECT_EQ(LCMoveLogSamples("LensDrv0", "OIS", log, 999, false, out.data()), -1);
            EXPECT_EQ(log.Count(), 100u);
            EXPECT_EQ(LCMoveLogSamples("LensDrv0", "OIS", log, 1049, false, out.data()), 50);
            EXPECT_EQ(log.Count(), 50u);
            EXPECT_EQ(Tag(out, 49), 49u);
            uint64_t first;
            memcpy(&first, log.Records(), sizeof first);
            EXPECT_EQ(first, 1050u);
        }
        {
            // A time equal to a record's is that record, at every place.
            CLCSampleLog log(16, kRecord);
            Fill(log, 9, 10);
            for (uint16_t i = 0; i < 9; ++i) {
                uint16_t index = 99;
                EXPECT_EQ(FindLastSampleByTs("LensDrv0", index, 10 + i, log.Records(), 9, kRecord), 0);
                EXPECT_EQ(index, i);
            }
            uint16_t index = 0;
            EXPECT_EQ(FindLastSampleByTs("LensDrv0", index, 10, nullptr, 9, kRecord), 1);
            EXPECT_EQ(FindLastSampleByTs("LensDrv0", index, 10, log.Records(), 0, kRecord), 1);
            // Full: nothing more is kept.
            Fill(log, 7, 100);
            uint8_t r[kRecord] = {};
            EXPECT_FALSE(log.Append(r));
        }
    });
}

struct Motion {
    CLCMotionDataRing ring;
    // `n` samples, one every `period` ticks from 1000; every k-th carries
    // accelerometer data, the newest being `sinceAccel` after one.
    void Push(uint32_t n, bool rate800, uint16_t k = 0, uint16_t sinceAccel = 0xFFFF, float gy = -9.7f) {
        for (uint32_t i = 0; i < n; ++i) {
            sLCMotionSample s{};
            s.number = i + 1;
            s.ispTime = 1000 + 10ull * i;
            s.periodTicks = 10;
            s.rateSelect = rate800;
            s.samplesPerAccel = k;
            s.regularCount = s.sinceType1 = s.sinceType4 = 0xFFFF;
            const uint32_t toNewest = n - 1 - i;
            const int32_t kk = k ? k : 1,
                          back = (static_cast<int32_t>(sinceAccel) - static_cast<int32_t>(toNewest)) % kk;
            s.sinceAccel = sinceAccel == 0xFFFF ? 0xFFFF : static_cast<uint16_t>((back + kk) % kk);
            s.hasAccel = k && s.sinceAccel == 0;
            s.rateMag = 0.1f * (i % 3), s.rateSq = s.rateMag * s.rateMag;
            s.accelMag = 9.8f, s.accelSq = 9.8f * 9.8f;
            s.gravity[0] = -0.2f, s.gravity[1] = gy, s.gravity[2] = 0.1f;
            ring.Push(s);
        }
    }
};

TEST(LensHostMetadata, MotionSamplesAreDecimatedAlignedAndBounded) {
    Camera c;
    c.run([&] {
        std::vector<uint8_t> samples(kHostMotionSamples * kIspMotionSampleBytes), debug(kHostMotionSamples * 28);
        uint8_t stats[kMotionStatsBytes];
        uint8_t status = 9;
        {
            // 800 Hz into a 200 Hz log: every fourth, starting on an
            // accelerometer sample (every 4th, the newest 1 after one).
            Motion m;
            m.Push(40, true, 4, 1);
            const sLCMotionFrame f = {1000, 1000 + 10 * 40, 7, 0, eRadezMotionRate200, false};
            LCMotionStatsInit(stats);
            EXPECT_EQ(LCUpdateMotionArray(f, &m.ring, stats, samples.data(), debug.data(), status), 10u);
            EXPECT_EQ(status, 0);
            for (uint32_t i = 0; i < 10; ++i) {
                uint16_t flags;
                memcpy(&flags, &samples[i * kIspMotionSampleBytes + 80], sizeof flags);
                EXPECT_EQ(flags, 1) << i;  // each taken sample has accelerometer data
            }
            uint32_t direction;
            memcpy(&direction, stats + 28, sizeof direction);
            EXPECT_EQ(direction, 1u);  // (-0.2, -9.7, 0.1) summed: -y
            float accelMax;
            memcpy(&accelMax, stats + 8, sizeof accelMax);
            EXPECT_FLOAT_EQ(accelMax, 9.8f);
        }
        {
            // 37 at 800 Hz into a 200 Hz log without accelerometer samples:
            // every fourth from the first, the last one too (ceil).
            Motion m;
            m.Push(37, true);
            const sLCMotionFrame f = {1000, 1000 + 10 * 37, 7, 0, eRadezMotionRate200, false};
            EXPECT_EQ(LCUpdateMotionArray(f, &m.ring, nullptr, samples.data(), nullptr, status), 10u);
        }
        {
            // 500 at ratio 1 with thinning: step 5, 100 samples.
            Motion m;
            m.Push(500, false);
            const sLCMotionFrame f = {1000, 1000 + 10 * 500, 8, 0, eRadezMotionRate200, true};
            EXPECT_EQ(LCUpdateMotionArray(f, &m.ring, nullptr, samples.data(), nullptr, status), 100u);
            // Without thinning the newest past 110 are dropped.
            const sLCMotionFrame g = {1000, 1000 + 10 * 500, 8, 0, eRadezMotionRate200, false};
            EXPECT_EQ(LCUpdateMotionArray(g, &m.ring, nullptr, samples.data(), nullptr, status), 110u);
        }
        {
            // No sample in the range: status 1, nothing.
            Motion m;
            m.Push(10, false);
            const sLCMotionFrame f = {5000, 6000, 9, 0, eRadezMotionRate200, false};
            LCMotionStatsInit(stats);
            EXPECT_EQ(LCUpdateMotionArray(f, &m.ring, stats, samples.data(), nullptr, status), 0u);
            EXPECT_EQ(status, 1);
            float rateMin;
            memcpy(&rateMin, stats + 24, sizeof rateMin);
            EXPECT_FLOAT_EQ(rateMin, 100.0f);
        }
        {
            // Two 800 Hz samples whose count since the accelerometer's last
            // passed its period: the alignment would skip past them all.
            Motion m;
            for (uint32_t i = 0; i < 2; ++i) {
                sLCMotionSample s{};
                s.number = i + 1, s.ispTime = 1000 + 10ull * i, s.periodTicks = 10, s.rateSelect = 1;
                s.samplesPerAccel = 2, s.sinceAccel = static_cast<uint16_t>(5 + i);
                s.regularCount = s.sinceType1 = s.sinceType4 = 0xFFFF;
                m.ring.Push(s);
            }
            const sLCMotionFrame f = {1000, 1020, 10, 0, eRadezMotionRate200, false};
            status = 0;
            EXPECT_EQ(LCUpdateMotionArray(f, &m.ring, nullptr, samples.data(), nullptr, status), 0u);
            EXPECT_EQ(status, 1);
        }
    });
}

// A stabiliser whose reads report a fixed Hall pair.
// Its coils at 3 and -4 mA: their combined current 5, their sum 7.
struct HallOis : OisQuiet {
    HallOis() : OisQuiet("Ois") {}
    uint32_t OisGetRawSensorMeasurement(int32_t* h1, int32_t* h2) override { return *h1 = 120, *h2 = -40, 0; }
    using COisDevice::OisGetCurrentValue;
    float OisGetCurrentValue(float* c1, float* c2) override {
        if (c1) *c1 = 3.0f;
        if (c2) *c2 = -4.0f;
        return 7.0f;
    }
};

// A stabiliser drifting by (1, -2) µm each read, its coils at 37.
struct DriftingOis : OisQuiet {
    DriftingOis() : OisQuiet("Ois") {}
    uint32_t OisGetPosition(int32_t* x, int32_t* y) override {
        ++reads;
        *x = 256 * reads, *y = -512 * reads;
        sum[0] += *x, sum[1] += *y;
        return 0;
    }
    float OisGetMeanVaskelCurrent() override { return 37; }
    int32_t reads = 0;
    int64_t sum[2] = {};
};

// A block with the input (0), OIS (13) and motion statistics (49) sections.
std::vector<uint8_t> Block() {
    std::vector<uint8_t> b(hostmeta::kFirstSection + 1024 + 54888 + 32 + 104, 0xEE);
    const uint32_t at[4] = {hostmeta::kFirstSection, hostmeta::kFirstSection + 1024,
                            hostmeta::kFirstSection + 1024 + 54888, hostmeta::kFirstSection + 1024 + 54888 + 32};
    memset(b.data(), 0, hostmeta::kFirstSection);
    memcpy(&b[hostmeta::kOffsetsAt], &at[0], 4);
    memcpy(&b[hostmeta::kOffsetsAt + 4 * 13], &at[1], 4);
    memcpy(&b[hostmeta::kOffsetsAt + 4 * 49], &at[2], 4);
    memcpy(&b[hostmeta::kOffsetsAt + 4 * 51], &at[3], 4);
    return b;
}

TEST(LensHostMetadata, TheControllerLogsEachBusEventAndHandsTheFrameItsSections) {
    Camera c;
    uint16_t version = 0, ois = 0, motion = 99, copied = 0, h1 = 0, stats = 0;
    uint32_t left = 99, status = 0, mode = 0, copiedMode = 0, apsMode = 0, firstBin = 0;
    uint32_t oisStatus = 0, copiedOisStatus = 0, expectOisStatus = 0;
    uint16_t oisStatsVersion = 0;
    float minStop = 0, power = 0;
    uint16_t largestCurrent = 0;
    bool before = true;
    c.run([&] {
        HallOis dev;
        CLensCtrlDrv drv("LensDrv0", nullptr, nullptr, &dev, nullptr, nullptr, {nullptr, nullptr}, 0, 1000, nullptr);
        // Off: the bus events log nothing.
        drv.I2CEventApsOis(nullptr, 0);
        before = drv.OisLog() != nullptr;
        drv.MetaDataEnable(13, true);
        drv.MetaDataEnable(49, true);
        drv.MetaDataEnable(51, true);
        for (int i = 0; i < 5; ++i) drv.I2CEventApsOis(nullptr, 0);
        std::vector<uint8_t> b = Block(), copy = Block();
        CLCMotionDataRing ring;
        const sLCFrameInfo frame = {1, 0, ~0ull};
        drv.UpdateHostMetaData(&frame, &ring, b.data(), b.size());
        const uint8_t* s = &b[hostmeta::kFirstSection + 1024];
        memcpy(&version, s, 2), memcpy(&ois, s + 2, 2), memcpy(&motion, s + 4, 2), memcpy(&h1, s + 8 + 16, 2);
        memcpy(&stats, &b[hostmeta::kFirstSection + 1024 + 54888], 2);
        memcpy(&status, &b[hostmeta::kFirstSection + CLensCtrlDrv::kInMotionStatusAt], 4);
        memcpy(&oisStatus, &b[hostmeta::kFirstSection + 0x1A8], 4);
        expectOisStatus = drv.OisFrameStatus();
        left = drv.OisLog() ? drv.OisLog()->Count() : 99;
        memcpy(&mode, &b[hostmeta::kFirstSection + 0x1AC], 4);
        const size_t os = hostmeta::kFirstSection + 1024 + 54888 + 32;
        memcpy(&oisStatsVersion, &b[os], 2), memcpy(&firstBin, &b[os + 28], 4), memcpy(&minStop, &b[os + 24], 4);
        memcpy(&power, &b[os + 52], 4), memcpy(&largestCurrent, &b[os + 100], 2);
        drv.CopyHostMetaData(copy.data(), copy.size(), b.data(), b.size());
        memcpy(&copied, &copy[hostmeta::kFirstSection + 1024 + 2], 2);
        memcpy(&copiedMode, &copy[hostmeta::kFirstSection + 0x1AC], 4);
        memcpy(&copiedOisStatus, &copy[hostmeta::kFirstSection + 0x1A8], 4);
        memcpy(&apsMode, &copy[hostmeta::kFirstSection + 0x27C], 4);
    });
    EXPECT_FALSE(before);
    EXPECT_EQ(version, 7);
    EXPECT_EQ(ois, 5);
    EXPECT_EQ(h1, 120);
    EXPECT_EQ(motion, 0);
    EXPECT_EQ(status, 1u);  // no motion sample in the frame
    // The frame's OIS status: the bus events answered (bit 0).
    EXPECT_EQ(oisStatus, expectOisStatus);
    EXPECT_EQ(oisStatus & 1u, 1u);
    EXPECT_EQ(copiedOisStatus, oisStatus);
    EXPECT_EQ(stats, 4);
    EXPECT_EQ(left, 0u);
    EXPECT_EQ(copied, 5);
    // The input section's OIS mode (standby), copied; no focus actuator:
    // its APS fields stay as they were.
    EXPECT_EQ(mode, 4u);
    EXPECT_EQ(copiedMode, 4u);
    EXPECT_EQ(apsMode, 0xEEEEEEEEu);
    // The six bus events at the centre (the first with the section off
    // counts too): all below 90 µm, 100 µm from the end stops.
    EXPECT_EQ(oisStatsVersion, 8);
    EXPECT_EQ(firstBin, 6u);
    EXPECT_FLOAT_EQ(minStop, 100.0f);
    // The mean coil power, sqrt(c1^2 + c2^2) of each step; the largest OIS
    // current the device's own answer.
    EXPECT_FLOAT_EQ(power, 5.0f);
    EXPECT_EQ(largestCurrent, 7);
}

// The input section's OIS means over the frame's bus events: the lens
// position and the tracking error (the target, the centre, less it), and
// the coils' mean current; without a bus event since the frame began, 0.
TEST(LensHostMetadata, TheInputSectionCarriesTheFramesOisMeans) {
    Camera c;
    int32_t mean[2] = {}, error[2] = {}, copied[2] = {}, expect[2] = {1, 1}, empty[4] = {1, 1, 1, 1};
    uint16_t coil = 0;
    c.run([&] {
        DriftingOis dev;
        CLensCtrlDrv drv("LensDrv0", nullptr, nullptr, &dev, nullptr, nullptr, {nullptr, nullptr}, 0, 1000, nullptr);
        drv.NewFrame(nullptr);
        dev.reads = 0, dev.sum[0] = dev.sum[1] = 0;
        for (int i = 0; i < 5; ++i) drv.I2CEventApsOis(nullptr, 0);
        const int64_t n = dev.reads;
        ASSERT_GT(n, 1);
        expect[0] = static_cast<int32_t>(dev.sum[0] / n), expect[1] = static_cast<int32_t>(dev.sum[1] / n);
        std::vector<uint8_t> b = Block(), copy = Block();
        const sLCFrameInfo frame = {1, 0, ~0ull};
        drv.UpdateHostMetaData(&frame, nullptr, b.data(), b.size());
        drv.CopyHostMetaData(copy.data(), copy.size(), b.data(), b.size());
        const uint8_t* in = &b[hostmeta::kFirstSection];
        memcpy(mean, in + 0x264, 8), memcpy(error, in + 0x1C0, 8), memcpy(&coil, in + 0x1C8, 2);
        memcpy(copied, &copy[hostmeta::kFirstSection + 0x1C0], 8);
        drv.NewFrame(nullptr);
        drv.UpdateHostMetaData(&frame, nullptr, b.data(), b.size());
        memcpy(empty, in + 0x264, 8), memcpy(empty + 2, in + 0x1C0, 8);
    });
    EXPECT_EQ(mean[0], expect[0]);
    EXPECT_EQ(mean[1], expect[1]);
    EXPECT_EQ(error[0], -expect[0]);
    EXPECT_EQ(error[1], -expect[1]);
    EXPECT_EQ(copied[0], error[0]);
    EXPECT_EQ(copied[1], error[1]);
    EXPECT_EQ(coil, 37);
    for (int32_t v : empty) EXPECT_EQ(v, 0);
}

// The AD5844's closed loop with the APS and reduced APS sections on: every
// step logs one sample of each; a frame takes those up to its end, with
// the APS status word, and the logs keep the later ones.
TEST(LensHostMetadata, TheApsStepsFillTheApsSections) {
    Camera c;
    uint16_t version = 0, count = 0, reducedVersion = 0, reducedCount = 0;
    uint32_t left = 0, reducedLeft = 0, statusWord = 0, expectStatus = 1;
    int32_t target = 0, maxP = 0, minP = 0;
    uint16_t statsVersion = 0;
    uint8_t statsValid = 0;
    float estimator[4] = {};
    uint64_t firstTime = 1, cut = 0;
    int32_t sampleZ = 0, sampleTemperature = 0, reducedOpenLoop = 0;
    CLensCtrlDrv::sMetaLogCounters counters[4] = {};
    withLensCtrl(c, 0, [&](LensCtrlRun& r, _ziv_semaphore* event) {
        CLensCtrlDrv& d = *r.drv;
        EXPECT_EQ(d.OpSet(23, 1, 0), 0);
        d.ApsPositionSet(2560);
        d.MetaDataEnable(25, true);
        d.MetaDataEnable(56, true);
        r.ticksRun(c, event, 20);
        ASSERT_NE(d.ApsLog(), nullptr);
        const uint32_t logged = d.ApsLog()->Count();
        EXPECT_EQ(logged, r.events);
        EXPECT_EQ(d.ApsReducedLog()->Count(), logged);
        // The frame ends at the 10th sample's time.
        memcpy(&cut, d.ApsLog()->Records() + 9 * 128, sizeof cut);
        // The actuator's own sample rides in each record: its height at
        // bytes 24 and temperature at 108, its open-loop height in the
        // reduced record's 8.
        memcpy(&sampleZ, d.ApsLog()->Records() + 9 * 128 + 24, 4);
        memcpy(&sampleTemperature, d.ApsLog()->Records() + 9 * 128 + 108, 4);
        memcpy(&reducedOpenLoop, d.ApsReducedLog()->Records() + 9 * 12 + 8, 4);
        std::vector<uint8_t> b(hostmeta::kFirstSection + 65288 + 6124 + 64);
        const uint32_t aps = hostmeta::kFirstSection, reduced = aps + 65288, stats = reduced + 6124;
        memcpy(&b[hostmeta::kOffsetsAt + 4 * 25], &aps, 4);
        memcpy(&b[hostmeta::kOffsetsAt + 4 * 56], &reduced, 4);
        memcpy(&b[hostmeta::kOffsetsAt + 4 * 50], &stats, 4);
        d.MetaDataEnable(50, true);
        d.SettingSet(1381, 1);  // the logs' counters from here
        sLCPFLEstimatorState est = {};
        est.depthMm = 1234.5f, est.confidencePercent = 80.0f, est.pflErrorRaw = -3.25f, est.correction = 0.5f;
        d.ApsUpdateEstimatorStates(&est);
        const sLCFrameInfo frame = {1, 0, cut};
        d.UpdateHostMetaData(&frame, nullptr, b.data(), b.size());
        counters[0] = d.MetaLogCounters(false), counters[1] = d.MetaLogCounters(true);
        memcpy(&version, &b[aps], 2), memcpy(&count, &b[aps + 2], 2);
        memcpy(&firstTime, &b[aps + 4], 8), memcpy(&target, &b[aps + 4 + 8], 4);
        memcpy(&statusWord, &b[aps + 65284], 4);
        memcpy(&reducedVersion, &b[reduced], 2), memcpy(&reducedCount, &b[reduced + 2], 2);
        left = d.ApsLog()->Count(), reducedLeft = d.ApsReducedLog()->Count();
        memcpy(&statsVersion, &b[stats], 2), statsValid = b[stats + 2];
        memcpy(&maxP, &b[stats + 8], 4), memcpy(&minP, &b[stats + 12], 4);
        memcpy(estimator, &b[stats + 44], sizeof estimator);
        expectStatus = d.ApsStatusFlags();
        EXPECT_EQ(left, logged - 10);
        // A frame with the APS section off counts as such, and switching
        // the collection on again starts from zero.
        d.MetaDataEnable(25, false);
        const sLCFrameInfo next = {2, cut, cut + 1};
        d.UpdateHostMetaData(&next, nullptr, b.data(), b.size());
        counters[2] = d.MetaLogCounters(true);
        d.MetaLogCollectSet(true);
        counters[3] = d.MetaLogCounters(true);
        d.MetaDataEnable(25, true);
    });
    EXPECT_EQ(version, 9);
    EXPECT_EQ(count, 10);
    EXPECT_EQ(reducedVersion, 1);
    EXPECT_EQ(reducedCount, 10);
    EXPECT_EQ(left, reducedLeft);
    EXPECT_GT(firstTime, 0u);
    EXPECT_LE(firstTime, cut);
    EXPECT_EQ(target, 2560);
    EXPECT_EQ(statusWord, expectStatus);
    EXPECT_NE(sampleZ, 0);
    EXPECT_NE(sampleTemperature, 0);
    EXPECT_NE(reducedOpenLoop, 0);
    // This module has no OIS: its section is off and it keeps no log.
    EXPECT_EQ(counters[0].off, 1);
    EXPECT_EQ(counters[0].noLog, 1);
    EXPECT_EQ(counters[0].frames, 0);
    EXPECT_EQ(counters[1].frames, 1);
    EXPECT_EQ(counters[1].samples, 10u);
    EXPECT_EQ(counters[1].off + counters[1].noLog, 0);
    EXPECT_EQ(counters[2].frames, 1);
    EXPECT_EQ(counters[2].off, 1);
    EXPECT_EQ(counters[3].frames + counters[3].off + counters[3].samples, 0u);
    // The steps since the last frame: the lens on its way to 10 µm.
    EXPECT_EQ(statsVersion, 11);
    EXPECT_EQ(statsValid, 1);
    EXPECT_GE(maxP, minP);
    EXPECT_LE(maxP, 2560 + 256);
    // The AF assist's estimator state: depth, confidence, raw error, correction.
    EXPECT_FLOAT_EQ(estimator[0], 1234.5f);
    EXPECT_FLOAT_EQ(estimator[1], 80.0f);
    EXPECT_FLOAT_EQ(estimator[2], -3.25f);
    EXPECT_FLOAT_EQ(estimator[3], 0.5f);
}

// The lens resting at 10 µm in the closed loop: the frame's means of what
// the actuator makes of each step's position are its optics there.
TEST(LensHostMetadata, TheInputSectionCarriesTheFramesOpticalMeans) {
    Camera c;
    int32_t in[8] = {}, copied[8] = {};
    int32_t meanDistance = 0, meanOptical = 0;
    int32_t efl = 0, dof = 0, dofCopy = 0;
    withLensCtrl(c, 0, [&](LensCtrlRun& r, _ziv_semaphore* event) {
        CLensCtrlDrv& d = *r.drv;
        EXPECT_EQ(d.OpSet(23, 1, 0), 0);
        d.ApsPositionSet(2560);
        r.ticksRun(c, event, 300);
        d.NewFrame(nullptr);
        r.ticksRun(c, event, 20);
        std::vector<uint8_t> b(hostmeta::kFirstSection + 0x308, 0xEE), copy = b;
        const uint32_t at = hostmeta::kFirstSection;
        memcpy(&b[hostmeta::kOffsetsAt], &at, 4), memcpy(&copy[hostmeta::kOffsetsAt], &at, 4);
        const sLCFrameInfo frame = {1, 0, ~0ull};
        d.UpdateHostMetaData(&frame, nullptr, b.data(), b.size());
        d.CopyHostMetaData(copy.data(), copy.size(), b.data(), b.size());
        // 0x204 position, 0x208 distance, 0x20C EFL, 0x210 optical,
        // 0x214 temperature, 0x218 depth of field.
        memcpy(in, &b[at + 0x204], 24), memcpy(copied, &copy[at + 0x204], 24);
        memcpy(&dofCopy, &b[at + 0x260], 4);
        CAutoFocusDevice& f = *r.focus;
        efl = f.ApsGetEFL();
        dof = static_cast<int32_t>(static_cast<int64_t>(f.ApsGetDDF()) * 32 / 125);
        meanOptical = f.APSGetOpticalFocusPosition(in[0]);
        meanDistance = f.APSGetObjectDistance(meanOptical);
    });
    EXPECT_NEAR(in[0], 2560, 512);
    // The optics of the frame's mean position: the optical position is
    // linear in it, the distance nearly so over the frame's few steps.
    EXPECT_NEAR(in[3], meanOptical, 2);
    EXPECT_NEAR(in[1], meanDistance, 200);  // each step's optical position is whole
    EXPECT_NE(meanDistance, 0);
    EXPECT_EQ(in[2], efl);
    EXPECT_EQ(in[4], 25 * 65536);  // no temperature reading: the loop's 25 °C
    EXPECT_EQ(in[5], dof);
    EXPECT_EQ(dofCopy, dof);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(copied[i], in[i]) << i;
}

}  // namespace
}  // namespace camtest
