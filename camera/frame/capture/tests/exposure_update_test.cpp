// The exposure path against a sensor that records its update calls: where
// the units of a result land, when a set is released, the fitting, the
// blanking margin, and what a frame's record names when a write is lost.
#include <array>
#include <cstring>
#include <vector>

#include "camera/frame/capture/exposure_update.h"
#include "camera/foundation/device/camera_utils.h"
#include "camera/foundation/device/smbus_bridge.h"
#include "camera/foundation/device/spmi_controller.h"
#include "camera/foundation/device/strobe_driver.h"
#include "camera/frame/overlay/overlay_service.h"
#include "camera/hardware/sensors/image_sensor_sim.h"
#include "camera/tests/camera_rig.h"
#include "ziv/vm.h"

namespace camtest {
namespace {

// 24 MHz, 480-clock lines (20 us), 2000-line frames; delays 2 and 1.
class RecordingSensor : public CImageSensorSim {
public:
    struct Call {
        char kind;  // E exposure, L frame length, B both, G analog, D digital
        uint32_t a, b;
    };
    RecordingSensor() : CImageSensorSim("RecSensor", nullptr, nullptr) {}
    using CImageSensorSim::AnalogGainUpdate;
    using CImageSensorSim::DigitalGainUpdate;
    using CImageSensorSim::ExposureUpdate;
    using CImageSensorSim::ExposureWithTotalVUpdate;
    using CImageSensorSim::TotalVSizeSet;
    uint32_t ExposureUpdate(uint32_t e, uint32_t) override { return log('E', e, 0); }
    uint32_t ExposureWithTotalVUpdate(uint32_t l, uint32_t offset, uint32_t e, uint32_t second) override {
        secondReadout.push_back(second);
        readoutOffset.push_back(offset);
        return log('B', e, l);
    }
    uint32_t TotalVSizeSet(uint32_t l, uint32_t) override { return log('L', l, 0); }
    uint32_t AnalogGainUpdate(uint32_t g, uint32_t second) override {
        secondGain.push_back(second);
        return log('G', g, 0);
    }
    uint32_t DigitalGainUpdate(uint32_t g, uint32_t) override { return log('D', g, 0); }
    bool IsStreaming() const override { return streaming; }
    uint32_t LatchPointLineCountGet() override { return latch; }
    uint32_t SensorAnalogGainQuery(uint32_t g) override { return quantum ? g / quantum * quantum : g; }

    uint32_t log(char k, uint32_t a, uint32_t b) {
        calls.push_back({k, a, b});
        return fail == k ? 4 : 0;
    }
    std::vector<Call> calls;
    std::vector<uint32_t> secondReadout, secondGain;  // the SIFR words sent beside
    std::vector<uint32_t> readoutOffset;              // the second readout's offset sent with them
    char fail = 0;
    bool streaming = true;
    uint32_t IsSifrOnGet() const override { return sifrOn; }
    uint32_t latch = 4, quantum = 0, sifrOn = 0;
};

constexpr uint32_t kLine = 480;

struct Path {
    CImageCaptureAEMultiQ q{10, 64};
    RecordingSensor sensor;
    CICExposurePath p{&q, 0};
    Path() { p.SensorSet(&sensor); }
    // One frame: its rising sync releases, then its new-frame processing.
    void frame() {
        p.FrameStartSeen(IspTimeCodeGet());
        p.AEUpdateTrigger(true);
        p.AEUpdateTrigger(false);
    }
};

sAEMetaData result(uint32_t lines, uint16_t gain, uint16_t flags = 0x16) {
    sAEMetaData r{};
    r.updateFlags = flags;
    r.exposure = uint64_t{lines} * kLine;
    r.analogGain = gain;
    r.ispGain = 256;
    r.digitalGain = 256;
    r.frameLength = 2000;
    r.controlKind = 0x102;
    return r;
}

// The ids present in each queued set, head first.
std::vector<std::vector<uint16_t>> sets(CImageCaptureAEMultiQ& q) {
    std::vector<std::vector<uint16_t>> out;
    std::vector<sUpdateUnit**> held;
    sUpdateUnit* s[10];
    const uint32_t n = q.UpdateQueueSize();
    for (uint32_t i = 0; i < n && q.UpdateGet(s); ++i) {
        std::vector<uint16_t> ids;
        for (uint16_t id = 0; id < 10; ++id)
            if (s[id]->id == id && id != kUnitMarker) ids.push_back(id);
        out.push_back(ids);
        q.UpdatePut(s);  // back at the tail: the order is kept
    }
    return out;
}

TEST(ExposurePath, UnitsLandInTheSetsOfTheirDelays) {
    Camera c;
    std::vector<std::vector<uint16_t>> empty, queued;
    c.run([&] {
        Path a;
        sAEMetaData r = result(500, 0x200);
        EXPECT_TRUE(a.p.AEUpdateSplitAndEnque(&r));
        empty = sets(a.q);
        // Two sets already queued: one new set, the units inserted.
        Path b;
        sAEMetaData first = result(400, 0x100, 0x04);  // a gain alone: two sets
        b.p.AEUpdateSplitAndEnque(&first);
        EXPECT_EQ(b.q.UpdateQueueSize(), 2u);
        sAEMetaData second = result(500, 0x200, 0x06);
        b.p.AEUpdateSplitAndEnque(&second);
        queued = sets(b.q);
    });
    using V = std::vector<std::vector<uint16_t>>;
    EXPECT_EQ(empty, (V{{kUnitExposure, kUnitFrameLength}, {kUnitAnalogGain}, {kUnitFrameRecord}}));
    // The first queued set already held the earlier gain.
    EXPECT_EQ(queued, (V{{kUnitExposure, kUnitAnalogGain}, {kUnitAnalogGain, kUnitFrameRecord}, {kUnitFrameRecord}}));
}

// A sequence's entries each carry their EV offset over the result's own
// bias (the extra value, unit 6): -2, 0 and +2 over 128 give 126, 128 and
// 130, not an offset added to the entry before's.
TEST(ExposurePath, EachEntrysExtraValueIsItsOffsetOverTheResultsBias) {
    Camera c;
    std::vector<uint16_t> extras;
    c.run([&] {
        Path a;
        sAEMetaData r = result(500, 0x200, 0x116);
        r.controlKind = 0x100;
        r.extraValue = 128;
        r.entryCount = 3;
        const int16_t offsets[3] = {-2, 0, 2};
        for (uint32_t k = 0; k < 3; ++k) {
            r.entries[k].updateFlags = 0x116;
            r.entries[k].frameLength = 2000;
            r.entries[k].exposure = uint64_t{500} * kLine;
            r.entries[k].analogGain = 0x200;
            r.entries[k].ispGain = 256;
            r.entries[k].evOffset = offsets[k];
        }
        a.p.AeControl(0, &r, false);
        sUpdateUnit* s[10];
        const uint32_t n = a.q.UpdateQueueSize();
        for (uint32_t i = 0; i < n && a.q.UpdateGet(s); ++i) {
            if (s[kUnitExtra]->id == kUnitExtra) {
                uint16_t v;
                memcpy(&v, s[kUnitExtra]->payload, sizeof v);
                extras.push_back(v);
            }
            a.q.UpdatePut(s);
        }
    });
    EXPECT_EQ(extras, (std::vector<uint16_t>{126, 128, 130}));
}

// The debug overlay's exposure line takes each request as it comes, empty
// ones too, while the AE panel is on: seconds of the result's clock (the
// sensor's 24 MHz without one), ticks, analog gain, and the SIFR chain only
// while it is in use.
TEST(ExposurePath, TheOverlaysExposureLineTakesEachRequest) {
    Camera c;
    sDebugOverlay_ae_ic off{}, plain{}, empty{}, sifr{};
    c.run([&] {
        COverlayService o;
        Path a;
        sAEMetaData r = result(500, 0x300);
        a.p.AEUpdateSplitAndEnque(&r);
        off = o.Record(0)->ic;
        o.setOverlayFlags(eDebugOverlay_flagAE);
        r = result(500, 0x300);
        r.sifrExposure = 1000, r.sifrAnalogGain = 0x200;  // SIFR not in use: not shown
        a.p.AEUpdateSplitAndEnque(&r);
        plain = o.Record(0)->ic;
        sAEMetaData none = result(500, 0x100, 0);
        none.clockWord = 48000000;
        a.p.AEUpdateSplitAndEnque(&none);
        empty = o.Record(0)->ic;
        a.sensor.sifrOn = 1;
        r = result(1000, 0x280, 0x16);
        r.clockWord = 24000000, r.sifrRequest = 1, r.sifrExposure = 2400, r.sifrAnalogGain = 0x180;
        a.p.AEUpdateSplitAndEnque(&r);
        sifr = o.Record(0)->ic;
    });
    EXPECT_EQ(off.exposureTicks, 0u);
    EXPECT_FLOAT_EQ(plain.exposure, 0.01f);
    EXPECT_EQ(plain.exposureTicks, 240000u);
    EXPECT_FLOAT_EQ(plain.gain, 3.0f);
    EXPECT_EQ(plain.sifrExposureTicks, 0u);
    EXPECT_FLOAT_EQ(plain.sifrGain, 0.0f);
    EXPECT_EQ(plain.requestMask, 0x16);
    EXPECT_FLOAT_EQ(empty.exposure, 0.005f);
    EXPECT_EQ(empty.requestMask, 0);
    EXPECT_FLOAT_EQ(sifr.exposure, 0.02f);
    EXPECT_FLOAT_EQ(sifr.gain, 2.5f);
    EXPECT_FLOAT_EQ(sifr.sifrExposure, 0.0001f);
    EXPECT_EQ(sifr.sifrExposureTicks, 2400u);
    EXPECT_FLOAT_EQ(sifr.sifrGain, 1.5f);
}

TEST(ExposurePath, ResultsBeyondTheLimitsAreDroppedWithALine) {
    Camera c;
    uint32_t dropped = 0, queued = 9;
    c.run([&] {
        Path a;
        sAEMetaData r = result(500, 0x200);
        r.bracketActive = 1;
        r.entryCount = 13;
        a.p.AeControl(0, &r, false);
        // Five frame sets at most: a sensor delay of 5 needs six.
        struct Slow : RecordingSensor {
            uint32_t ExposureUpdateDelayGet() const override { return 5; }
        } slow;
        a.p.SensorSet(&slow);
        sAEMetaData s = result(500, 0x200, 0x02);
        a.p.AEUpdateSplitAndEnque(&s);
        // An empty pool: 64 sets fill the queue's 640 units.
        a.p.SensorSet(&a.sensor);
        for (int i = 0; i < 70; ++i) {
            sAEMetaData g = result(500, 0x200, 0x10);
            a.p.AEUpdateSplitAndEnque(&g);
        }
        dropped = a.p.DroppedResults();
        queued = a.q.UpdateQueueSize();
    });
    EXPECT_EQ(Camera::count("13 entries, at most 12: result dropped"), 1u);
    EXPECT_EQ(Camera::count("delays need 6 frame sets, at most 5: result dropped"), 1u);
    EXPECT_EQ(Camera::count("no update units left: result dropped"), 6u);
    EXPECT_EQ(dropped, 8u);
    EXPECT_EQ(queued, 64u);
}

// The frames take the stability of the last result, one without an
// update as well; a reset forgets it.
TEST(ExposurePath, TheLastResultsStabilityStays) {
    Camera c;
    uint8_t seen[4] = {9, 9, 9, 9};
    c.run([&] {
        Path a;
        seen[0] = a.p.AeStable();
        sAEMetaData r = result(500, 0x200);
        r.aeStable = 1;
        a.p.AeControl(0, &r, false);
        seen[1] = a.p.AeStable();
        sAEMetaData idle = result(500, 0x200, 0);
        idle.aeStable = 1;
        a.p.AeControl(0, &idle, false);
        seen[2] = a.p.AeStable();
        a.p.Reset();
        seen[3] = a.p.AeStable();
    });
    EXPECT_EQ(seen[0], 0);
    EXPECT_EQ(seen[1], 1);
    EXPECT_EQ(seen[2], 1);
    EXPECT_EQ(seen[3], 0);
}

TEST(ExposurePath, MarkedSetsGoAtFrameStartAndUnmarkedOnesAfter) {
    Camera c;
    std::vector<RecordingSensor::Call> atStart, afterwards;
    sICFrameAE applied{};
    c.run([&] {
        Path a;
        sAEMetaData r = result(500, 0x200, 0x36);
        r.digitalGain = 0x180;
        r.aeCounter = 0x1234;  // echoed in the frames it applies to
        a.p.AEUpdateSplitAndEnque(&r);
        a.p.FrameStartSeen(IspTimeCodeGet());
        a.p.AEUpdateTrigger(false);  // the head is marked: not at new-frame processing
        EXPECT_TRUE(a.sensor.calls.empty());
        a.p.AEUpdateTrigger(true);
        atStart = a.sensor.calls;
        a.frame();
        a.sensor.calls.clear();
        a.frame();  // the record's set is marked too (it was fetched so)
        afterwards = a.sensor.calls;
        applied = a.p.Current();
        EXPECT_EQ(a.q.UpdateQueueSize(), 0u);
    });
    ASSERT_EQ(atStart.size(), 1u);
    EXPECT_EQ(atStart[0].kind, 'B');
    EXPECT_EQ(atStart[0].a, 500u * kLine);
    EXPECT_EQ(atStart[0].b, 2000u);
    ASSERT_EQ(afterwards.size(), 1u);
    EXPECT_EQ(afterwards[0].kind, 'D');
    EXPECT_EQ(applied.exposureTicks, 500u * kLine);
    EXPECT_EQ(applied.exposureUs, 10000u);
    EXPECT_EQ(applied.analogGain, 0x200);
    EXPECT_EQ(applied.digitalGain, 0x180);
    EXPECT_EQ(applied.frameRateQ8, 6400u);
    EXPECT_EQ(applied.aeCounter, 0x1234);
}

void rateDropped(void* rates, uint32_t rate) { static_cast<std::vector<uint32_t>*>(rates)->push_back(rate); }

TEST(ExposurePath, ALongerFrameTellsTheFilterItsSlowerRate) {
    Camera c;
    std::vector<uint32_t> rates;
    c.run([&] {
        Path a;
        a.p.RateDropHookSet(&rateDropped, &rates);
        for (uint32_t lines : {2000u, 4000u, 4000u, 2000u, 8000u}) {
            sAEMetaData r = result(500, 0x100, 0x12);
            r.frameLength = lines;
            a.p.AEUpdateSplitAndEnque(&r);
            for (int i = 0; i < 3; ++i) a.frame();
        }
    });
    // 24 MHz, 480-clock lines: 4000 lines is 12.5 fps, 8000 6.25.
    EXPECT_EQ(rates, (std::vector<uint32_t>{3200, 1600}));
}

TEST(ExposurePath, ARefusedWriteLeavesTheRecordNamingWhatTheSensorHolds) {
    Camera c;
    sICFrameAE first{}, second{};
    uint32_t lost = 0;
    c.run([&] {
        Path a;
        sAEMetaData r = result(500, 0x200, 0x06);
        a.p.AEUpdateSplitAndEnque(&r);
        for (int i = 0; i < 3; ++i) a.frame();
        first = a.p.Current();
        a.sensor.fail = 'E';  // the bus refuses the next exposure (margin)
        sAEMetaData s = result(800, 0x300, 0x06);
        a.p.AEUpdateSplitAndEnque(&s);
        for (int i = 0; i < 3; ++i) a.frame();
        second = a.p.Current();
        lost = a.p.LostUpdates();
    });
    EXPECT_EQ(first.exposureTicks, 500u * kLine);
    EXPECT_EQ(second.exposureTicks, 500u * kLine);  // not 800 lines: never sent
    EXPECT_EQ(second.analogGain, 0x300);
    EXPECT_EQ(lost, 1u);
    EXPECT_EQ(Camera::count("AEUpdateTrigger fail on 2 (err 4)!"), 1u);
    EXPECT_EQ(Camera::count("the sensor kept exposure 240000 gain 0x300 (asked 384000, 0x300)"), 1u);
}

TEST(ExposurePath, TheDepthChannelReleasesNothing) {
    Camera c;
    size_t calls = 9;
    c.run([&] {
        CImageCaptureAEMultiQ q{10, 64};
        RecordingSensor sensor;
        CICExposurePath p{&q, 5};
        p.SensorSet(&sensor);
        sAEMetaData r = result(500, 0x200);
        p.AEUpdateSplitAndEnque(&r);
        for (int i = 0; i < 4; ++i) {
            p.FrameStartSeen(IspTimeCodeGet());
            p.AEUpdateTrigger(true);
            p.AEUpdateTrigger(false);
        }
        calls = sensor.calls.size();
    });
    EXPECT_EQ(calls, 0u);
}

TEST(ExposurePath, FittingClampsQuantisesAndSplitsTheGain) {
    Camera c;
    struct Case {
        uint32_t lines;
        uint32_t extraTicks;
        uint16_t gain;
        uint32_t frameLength;
        bool compensate;
        uint64_t exposure;
        uint16_t analog;
        bool earlier = false;  // the earlier pipeline's fit
    };
    // Ticks quantise down to whole lines; the longest exposure is the frame;
    // compensation keeps the product, within 1x and 240x (the earlier
    // pipeline's fit: the 8.8 word's 65535).
    const Case cases[] = {
        {500, 100, 256, 2000, false, 500u * kLine, 256}, {3000, 0, 256, 2000, true, 2000u * kLine, 384},
        {2, 0, 40000, 1, true, 1u * kLine, 61440},       {0, 0, 256, 2000, true, 1u * kLine, 256},
        {2, 0, 40000, 1, true, 1u * kLine, 65535, true},
    };
    std::vector<std::pair<uint64_t, uint16_t>> got;
    uint16_t a = 0, b = 0, d = 0, a2 = 0, b2 = 0, d2 = 0;
    c.run([&] {
        Path p;
        for (const Case& k : cases) {
            sAEMetaData r = result(k.lines, k.gain, 0x02);
            r.exposure += k.extraTicks;
            r.frameLength = k.frameLength;
            r.controlKind = 0;
            p.p.EarlierPipelineFitSet(k.earlier);
            p.p.AdjustExposure(&r, k.compensate);
            got.push_back({r.exposure, r.analogGain});
        }
        p.p.EarlierPipelineFitSet(false);
        // An analog gain above the cap moves into the ISP gain; an ISP gain
        // past the second stage's ceiling moves into the digital gain.
        p.p.AnalogGainCeilingSet(0x800);
        a = 0x1000, b = 256, d = 256;
        p.p.AdjustAEGainsHelper(&a, &b, &d, 0, 0.0f, a, false);
        a2 = 0x800, b2 = 0xFFFF, d2 = 256;
        p.p.AdjustAEGainsHelper(&a2, &b2, &d2, 0, 0.0f, a2, false);
    });
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].first, cases[i].exposure) << i;
        EXPECT_EQ(got[i].second, cases[i].analog) << i;
    }
    EXPECT_EQ(a, 0x800);
    EXPECT_EQ(b, 512);
    EXPECT_EQ(d, 256);
    EXPECT_EQ(a2, 0x800);
    EXPECT_EQ(b2, 0xFFFF);
    EXPECT_EQ(d2, 256);
}

// The split over the three stages, before the sensor's rounding (the
// sensor here takes any gain): with and without the preference for the
// ISP stage, and an ISP stage past its ceiling spilling into the sensor's.
TEST(ExposurePath, TheGainSplitsOverAnalogIspAndSensorStages) {
    struct Case {
        const char* what;
        uint16_t ceiling, analog, isp;
        bool preferDigital;
        uint16_t wantAnalog, wantIsp, wantSensor;
        float limit = 0.0f;    // the result's analog ceiling (0: none)
        bool earlier = false;  // the earlier pipeline's fit: a ceiling above 1.0 only
    };
    const Case cases[] = {
        {"4.0 over a 2.0 ceiling", 0x200, 0x400, 0x100, false, 0x200, 0x200, 0x100},
        {"4.0 preferring the ISP", 0x800, 0x400, 0x100, true, 0x100, 0x400, 0x100},
        {"12.0 preferring the ISP, 8.0 ceiling", 0x800, 0xC00, 0x100, true, 0x180, 0x800, 0x100},
        {"2.0 under the ceiling", 0x800, 0x200, 0x100, false, 0x200, 0x100, 0x100},
        {"the ISP stage past 65535", 0x800, 0x1000, 0x9000, false, 0x800, 0xFFFF, 288},
        {"4.0 under a result's ceiling of 2.0", 0x800, 0x400, 0x100, false, 0x200, 0x200, 0x100, 2.0f},
        {"4.0 under a result's ceiling of 1.0", 0x800, 0x400, 0x100, false, 0x100, 0x400, 0x100, 1.0f},
        {"4.0 under a result's ceiling of 0.9 (none)", 0x800, 0x400, 0x100, false, 0x400, 0x100, 0x100, 0.9f},
        {"earlier fit: a ceiling of 1.0 is none", 0x800, 0x400, 0x100, false, 0x400, 0x100, 0x100, 1.0f, true},
    };
    Camera c;
    std::vector<std::array<uint16_t, 3>> got;
    c.run([&] {
        Path p;
        for (const Case& k : cases) {
            p.p.AnalogGainCeilingSet(k.ceiling);
            uint16_t a = k.analog, b = k.isp, d = 0x100;
            p.p.EarlierPipelineFitSet(k.earlier);
            p.p.AdjustAEGainsHelper(&a, &b, &d, 0, k.limit, k.analog, k.preferDigital);
            got.push_back({a, b, d});
        }
    });
    ASSERT_EQ(got.size(), std::size(cases));
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i][0], cases[i].wantAnalog) << cases[i].what;
        EXPECT_EQ(got[i][1], cases[i].wantIsp) << cases[i].what;
        EXPECT_EQ(got[i][2], cases[i].wantSensor) << cases[i].what;
    }
}

// With the second integration on, the exposure of the larger analog gain
// is split first and the other keeps at least its ISP gain: a 16.0 over an
// 8.0 ceiling takes ISP 2.0, and the other's 4.0 gives the ISP stage 2.0 of
// it. The earlier pipeline's fit splits the lower first: the 4.0 stays
// analog.
TEST(ExposurePath, TheSecondIntegrationsLargerGainIsSplitFirst) {
    struct Case {
        const char* what;
        uint16_t main, sifr;
        bool earlier;
        std::array<uint16_t, 4> want;  // main analog, ISP; second analog, ISP
    };
    const Case cases[] = {
        {"second image lower", 0x1000, 0x400, false, {0x800, 0x200, 0x200, 0x200}},
        {"main image lower", 0x400, 0x1000, false, {0x200, 0x200, 0x800, 0x200}},
        {"earlier fit, second image lower", 0x1000, 0x400, true, {0x800, 0x200, 0x400, 0x100}},
        {"earlier fit, main image lower", 0x400, 0x1000, true, {0x400, 0x100, 0x800, 0x200}},
    };
    Camera c;
    std::vector<std::array<uint16_t, 4>> got;
    c.run([&] {
        Path p;
        p.sensor.sifrOn = 1;
        p.p.AnalogGainCeilingSet(0x800);
        for (const Case& k : cases) {
            sAEMetaData r = result(100, k.main, 0x2E);
            r.sifrRequest = 1;
            r.sifrAnalogGain = k.sifr;
            r.sifrIspGain = r.sifrDigitalGain = 256;
            p.p.EarlierPipelineFitSet(k.earlier);
            p.p.AdjustAEGains(&r);
            got.push_back({r.analogGain, r.ispGain, r.sifrAnalogGain, r.sifrIspGain});
        }
    });
    ASSERT_EQ(got.size(), std::size(cases));
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], cases[i].want) << cases[i].what;
}

TEST(ExposurePath, TheBlankingMarginByTypeAndTime) {
    Camera c;
    uint32_t other = 0, digital = 0, notMaster = 0, atStart = 0, early = 0, passed = 9, stopped = 0;
    c.run([&] {
        Path a;
        a.p.FrameStartSeen(IspTimeCodeGet());
        notMaster = CICExposurePath::GetVBlankMargin(&a.p, eDeviceI2CUpdateExposure);
        a.p.FrameMasterSet(true);
        other = CICExposurePath::GetVBlankMargin(&a.p, eDeviceI2CUpdateOther);
        digital = CICExposurePath::GetVBlankMargin(&a.p, eDeviceI2CUpdateDigitalGain);
        // From frame start: (2000 - 4 - 2) lines of 20 us less the time gone.
        early = CICExposurePath::GetVBlankMargin(&a.p, eDeviceI2CUpdateAnalogGain);
        ZIV_scheduler_pause(39900);  // past line 1994
        passed = CICExposurePath::GetVBlankMargin(&a.p, eDeviceI2CUpdateExposureFrameLength);
        a.sensor.streaming = false;
        stopped = CICExposurePath::GetVBlankMargin(&a.p, eDeviceI2CUpdateExposure);
        a.sensor.streaming = true;
        sAEMetaData r = result(500, 0x200, 0x02);
        a.p.AEUpdateSplitAndEnque(&r);
        a.p.AEUpdateTrigger(true);  // the last release was at frame start
        atStart = CICExposurePath::GetVBlankMargin(&a.p, eDeviceI2CUpdateExposure);
    });
    EXPECT_EQ(notMaster, 0xFFFFFFFFu);
    EXPECT_EQ(other, 0xFFFFFFFFu);
    EXPECT_EQ(digital, 0xFFFFFFFFu);
    EXPECT_LE(early, 1994u * 20u);
    EXPECT_GT(early, 1994u * 20u - 100u);
    EXPECT_EQ(passed, 0u);
    EXPECT_EQ(stopped, 0xFFFFFFFFu);
    EXPECT_EQ(atStart, 0xFFFFFFFFu);
}

// Counted from the readout's end: during the readout the time since it is
// negative (the whole blanking is left), never a wrapped count.
TEST(ExposurePath, TheMarginFromTheReadoutsEnd) {
    Camera c;
    uint32_t duringReadout = 0, afterEnd = 0;
    c.run([&] {
        struct FromEnd : RecordingSensor {
            uint32_t VBlankFromFrameStartGet(int32_t) const override { return 0; }
        } sensor;
        CImageCaptureAEMultiQ q{10, 64};
        CICExposurePath p{&q, 0};
        p.SensorSet(&sensor);
        p.FrameMasterSet(true);
        p.FrameStartSeen(IspTimeCodeGet());
        ZIV_scheduler_pause(1000);
        duringReadout = CICExposurePath::GetVBlankMargin(&p, eDeviceI2CUpdateExposure);
        ZIV_scheduler_pause(8600);  // 480 lines of 20 us read out
        p.FrameEndSeen(IspTimeCodeGet());
        ZIV_scheduler_pause(1000);
        afterEnd = CICExposurePath::GetVBlankMargin(&p, eDeviceI2CUpdateExposure);
    });
    // 2000 lines less half the 480 rows, less the latch's 4 and 2: 1754 lines.
    EXPECT_GT(duringReadout, 1754u * 20u + 8000u);
    EXPECT_LT(duringReadout, 1754u * 20u + 8700u);
    EXPECT_GT(afterEnd, 1754u * 20u - 1100u);
    EXPECT_LE(afterEnd, 1754u * 20u - 1000u);
}

TEST(ExposurePath, ManualExposureBecomesOneResultOfFiveKinds) {
    Camera c;
    uint8_t section[16];
    std::vector<RecordingSensor::Call> calls;
    sICFrameAE applied{};
    c.run([&] {
        Path a;
        EXPECT_EQ(a.p.ManualExposureGainSet(10000, 0x200, 256, 256, 0, 7), 0);
        for (int i = 0; i < 3; ++i) a.frame();
        calls = a.sensor.calls;
        applied = a.p.Current();
        std::memset(section, 0xEE, sizeof section);
        a.p.HostMetaExposureWrite(section, 8);
        EXPECT_EQ(a.p.LastTag(), 7u);
    });
    ASSERT_EQ(calls.size(), 3u);  // the digital gain with the frame's record
    EXPECT_EQ(calls[0].kind, 'B');
    EXPECT_EQ(calls[0].a / kLine, 500u);
    EXPECT_EQ(calls[0].b, 2000u);
    EXPECT_EQ(calls[1].kind, 'G');
    EXPECT_EQ(calls[1].a, 0x200u);
    EXPECT_EQ(calls[2].kind, 'D');
    EXPECT_EQ(applied.exposureUs, 10000u);
    EXPECT_EQ(applied.analogGain, 0x200);
    EXPECT_EQ(section[0] | section[1] << 8 | section[2] << 16, 10000);
    EXPECT_EQ(section[4] | section[5] << 8, 0x200);
    EXPECT_EQ(section[6] | section[7] << 8, 256);
    EXPECT_EQ(section[8], 0xEE);  // nothing past a short section
}

// A manual exposure on a mode that reads out twice keeps the second
// readout (a quarter of the exposure at the same gain) while the host's
// frame period leaves its 16,085 us window after the exposure; a faster
// rate, or a mode that reads out once, sends none.
// The exposure section's gains: the effective digital gain over the white
// level at 6 and 5252 (273 / 256 for a 12-bit pedestal of 256: 273 x 0x180
// / 256 = 409, x 0x200 / 256 = 818), the sensor's digital gain at 8.
TEST(ExposurePath, TheExposureSectionCarriesTheDigitalGainOverTheWhiteLevel) {
    Camera c;
    std::vector<uint8_t> section(5260, 0xEE);
    sICFrameAE applied{};
    c.run([&] {
        Path a;
        EXPECT_EQ(a.p.ManualExposureGainSet(10000, 0x200, 0x200, 0x180, 0, 7), 0);
        for (int i = 0; i < 3; ++i) a.frame();
        applied = a.p.Current();
        a.p.HostMetaExposureWrite(section.data(), section.size(), 4096 * 256 / (4096 - 256));
    });
    auto at16 = [&](size_t at) { return section[at] | section[at + 1] << 8; };
    auto at32 = [&](size_t at) { return static_cast<uint32_t>(at16(at) | at16(at + 2) << 16); };
    ASSERT_EQ(applied.digitalGain, 0x180);
    ASSERT_EQ(applied.ispGain, 0x200);
    EXPECT_EQ(at16(6), 818);
    EXPECT_EQ(at16(8), 0x180);
    EXPECT_EQ(at32(5252), 818u);
    EXPECT_EQ(at32(5256), 0x200u);
}

TEST(ExposurePath, AManualExposureKeepsTheSecondReadoutWhileItsWindowFits) {
    // The window is 7,800 us while the channel runs above 58 fps, else
    // 16,086 us: 390 or 804 of the sensor's 20 us lines.
    struct Case {
        const char* name;
        uint32_t sifrOn, currentQ8, rateQ8, exposureUs;
        uint32_t secondTicks, offset;
    };
    const Case cases[] = {
        {"two readouts, no rate", 1, 0, 0, 10000, 125 * kLine, 804},
        {"two readouts, 30 fps: 33,333 us hold 10,000 + 16,086", 1, 30 * 256, 30 * 256, 10000, 125 * kLine, 804},
        {"two readouts at 30 fps, 60 fps asked: 16,666 us do not", 1, 30 * 256, 60 * 256, 10000, 0, 0},
        {"two readouts at 60 fps: 16,666 us hold 5,000 + 7,800", 1, 60 * 256, 60 * 256, 5000, 30000, 390},
        {"two readouts at 60 fps, no rate", 1, 60 * 256, 0, 10000, 125 * kLine, 390},
        {"two readouts at 58 fps: the slow window", 1, 58 * 256, 0, 10000, 125 * kLine, 804},
        {"two readouts just above 58 fps: the fast window", 1, 58 * 256 + 1, 0, 10000, 125 * kLine, 390},
        {"two readouts at 60 fps: 16,666 us is not above 8,866 + 7,800", 1, 60 * 256, 60 * 256, 8866, 0, 0},
        {"two readouts at 60 fps: 16,666 us is above 8,865 + 7,800", 1, 60 * 256, 60 * 256, 8865, 53190, 390},
        {"two readouts at 60 fps: 16,666 us do not hold 10,000 + 7,800", 1, 60 * 256, 60 * 256, 10000, 0, 0},
        {"one readout", 0, 60 * 256, 0, 10000, 0, 0},
    };
    for (const Case& k : cases) {
        Camera c;
        std::vector<uint32_t> readout, gain, offset;
        c.run([&] {
            Path a;
            a.sensor.sifrOn = k.sifrOn;
            a.p.StartRateSet(k.currentQ8);
            EXPECT_EQ(a.p.ManualExposureGainSet(k.exposureUs, 0x200, 256, 256, k.rateQ8, 7), 0);
            for (int i = 0; i < 3; ++i) a.frame();
            readout = a.sensor.secondReadout;
            gain = a.sensor.secondGain;
            offset = a.sensor.readoutOffset;
        });
        ASSERT_EQ(readout.size(), 1u) << k.name;
        ASSERT_EQ(gain.size(), 1u) << k.name;
        EXPECT_EQ(readout[0], k.secondTicks) << k.name;
        EXPECT_EQ(gain[0], k.secondTicks ? 0x200 : 0) << k.name;
        ASSERT_EQ(offset.size(), 1u) << k.name;
        EXPECT_EQ(offset[0], k.offset) << k.name;
    }
}

// The running AE update number, which a manual exposure's record takes:
// a sequence's last entry's, a bracket's first plus its entries, a plain
// result's own.
TEST(ExposurePath, ManualRecordsTakeTheRunningUpdateNumber) {
    Camera c;
    std::vector<uint16_t> numbers, sequence;
    c.run([&] {
        Path a;
        auto manual = [&] {
            EXPECT_EQ(a.p.ManualExposureGainSet(10000, 0x200, 256, 256, 0, 7), 0);
            for (int i = 0; i < 4; ++i) a.frame();
            numbers.push_back(a.p.Current().frameNumber);
        };
        sAEMetaData s = result(0, 0, 0x16);
        s.controlKind = 0x100;
        s.frameNumber = 10;
        s.entryCount = 3;
        for (uint32_t k = 0; k < 3; ++k) {
            s.entries[k].updateFlags = 0x16;
            s.entries[k].exposure = (400u + 100u * k) * kLine;
            s.entries[k].analogGain = 0x100;
            s.entries[k].ispGain = 256;
            s.entries[k].frameLength = 2000;
        }
        a.p.AeControl(0, &s, false);
        for (int i = 0; i < 5; ++i) {
            a.frame();
            const uint16_t n = a.p.Current().frameNumber;
            if (n && (sequence.empty() || sequence.back() != n)) sequence.push_back(n);
        }
        manual();
        sAEMetaData b = s;
        b.controlKind = 0x102;
        b.bracketActive = 1;
        b.frameNumber = 20;
        a.p.AeControl(0, &b, false);
        for (int i = 0; i < 5; ++i) a.frame();
        manual();
        sAEMetaData plain = result(300, 0x100);
        plain.frameNumber = 30;
        a.p.AeControl(0, &plain, false);
        for (int i = 0; i < 3; ++i) a.frame();
        manual();
    });
    EXPECT_EQ(sequence, (std::vector<uint16_t>{10, 11, 12}));
    EXPECT_EQ(numbers, (std::vector<uint16_t>{12, 23, 30}));
}

// The host's single-field commands write only their field: a gain leaves
// the exposure and frame length unwritten, an exposure the gains; the HDR
// ratio waits for a first released frame.
TEST(ExposurePath, NarrowerManualRecordsWriteOnlyTheirField) {
    Camera c;
    std::vector<RecordingSensor::Call> gainOnly, exposureOnly;
    uint32_t hdrBefore = 9, hdrAfter = 0;
    sICFrameAE afterGain{}, afterExposure{};
    c.run([&] {
        Path a;
        EXPECT_EQ(a.p.HdrRatioSet(4), 0);
        hdrBefore = a.q.UpdateQueueSize();
        EXPECT_EQ(a.p.ManualExposureGainSet(10000, 0x200, 256, 256, 0, 0), 0);
        for (int i = 0; i < 3; ++i) a.frame();
        a.sensor.calls.clear();
        EXPECT_EQ(a.p.ManualGainSet(CICExposurePath::kFlagAnalogGain, 0x300), 0);
        for (int i = 0; i < 3; ++i) a.frame();
        gainOnly = a.sensor.calls;
        afterGain = a.p.Current();
        a.sensor.calls.clear();
        EXPECT_EQ(a.p.ManualExposureSet(8000), 0);
        for (int i = 0; i < 3; ++i) a.frame();
        exposureOnly = a.sensor.calls;
        afterExposure = a.p.Current();
        EXPECT_EQ(a.p.ManualGainSet(0x40, 0x100), -1);  // not a gain's flag
        EXPECT_EQ(a.p.HdrRatioSet(4), 0);
        hdrAfter = a.q.UpdateQueueSize();
    });
    auto has = [](const std::vector<RecordingSensor::Call>& calls, char k) {
        for (const auto& x : calls)
            if (x.kind == k) return true;
        return false;
    };
    EXPECT_TRUE(has(gainOnly, 'G'));
    EXPECT_FALSE(has(gainOnly, 'B') || has(gainOnly, 'E') || has(gainOnly, 'L'));
    EXPECT_EQ(afterGain.analogGain, 0x300);
    EXPECT_EQ(afterGain.exposureUs, 10000u);
    EXPECT_TRUE(has(exposureOnly, 'B'));
    EXPECT_FALSE(has(exposureOnly, 'G'));
    EXPECT_EQ(afterExposure.exposureUs, 8000u);
    EXPECT_EQ(afterExposure.analogGain, 0x300);
    EXPECT_EQ(afterExposure.frameLength, 2000u);
    EXPECT_EQ(hdrBefore, 0u);
    EXPECT_GT(hdrAfter, 0u);
}

// A 120 fps mode of 3822 lines whose clock does not divide evenly: a rate
// scales the mode's lines (30 fps: exactly four frames' worth), never
// below what the exposure needs, and the exposure keeps four lines free.
class FastModeSensor : public RecordingSensor {
public:
    uint32_t ConfigGet(int16_t index, sCImageSensorConfig* c) override {
        const uint32_t r = RecordingSensor::ConfigGet(index, c);
        c->frameLength = 3822;
        c->maxFrameRate = 30720;
        c->pixelClock = 220147000;  // 3822 x 480 x 120, less 200 Hz
        return r;
    }
};

TEST(ExposurePath, AFrameRateScalesTheModesLinesAndKeepsTheExposureInside) {
    struct Case {
        uint32_t exposureLines, rateQ8, frameLines, sentLines;
    } cases[] = {
        {500, 7680, 15288, 500},      // 30 fps: 3822 x 120 / 30
        {500, 61440, 3822, 500},      // above the mode's rate: its shortest frame
        {20000, 7680, 20000, 19996},  // the exposure's lines, four kept free
    };
    for (const Case& k : cases) {
        Camera c;
        std::vector<RecordingSensor::Call> calls;
        uint16_t gain = 0;
        int rc = -1;
        c.run([&] {
            CImageCaptureAEMultiQ q{10, 64};
            FastModeSensor s;
            CICExposurePath p{&q, 0};
            p.SensorSet(&s);
            p.ManualExposureGainSet(k.exposureLines * 20, 0x180, 256, 256, 0, 0);  // 20 us lines
            for (int i = 0; i < 3; ++i) {
                p.FrameStartSeen(IspTimeCodeGet());
                p.AEUpdateTrigger(true);
                p.AEUpdateTrigger(false);
            }
            s.calls.clear();
            rc = p.ManualFrameRateSet(k.rateQ8);
            for (int i = 0; i < 3; ++i) {
                p.FrameStartSeen(IspTimeCodeGet());
                p.AEUpdateTrigger(true);
                p.AEUpdateTrigger(false);
            }
            calls = s.calls;
            gain = p.Current().analogGain;
        });
        SCOPED_TRACE(k.rateQ8);
        EXPECT_EQ(rc, 0);
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls[0].kind, 'B');
        EXPECT_EQ(calls[0].a / kLine, k.sentLines);
        EXPECT_EQ(calls[0].b, k.frameLines);
        for (const auto& x : calls) EXPECT_NE(x.kind, 'D');  // the digital gain is not named
        EXPECT_EQ(gain, 0x180);
    }
}

// The host's rate holds over the exposure filter's later results: their
// frame lengths give way to the rate's (30 fps: 15288 lines), the
// exposure inside it; a new stream starts free of it.
TEST(ExposurePath, AHostFrameRateHoldsOverTheExposureFiltersResults) {
    Camera c;
    std::vector<RecordingSensor::Call> calls, afterReset;
    c.run([&] {
        CImageCaptureAEMultiQ q{10, 64};
        FastModeSensor s;
        CICExposurePath p{&q, 0};
        p.SensorSet(&s);
        const auto frames = [&](int n) {
            for (int i = 0; i < n; ++i) {
                p.FrameStartSeen(IspTimeCodeGet());
                p.AEUpdateTrigger(true);
                p.AEUpdateTrigger(false);
            }
        };
        p.ManualExposureGainSet(500 * 20, 0x180, 256, 256, 0, 0);
        frames(3);
        ASSERT_EQ(p.ManualFrameRateSet(7680), 0);
        frames(2);
        s.calls.clear();
        for (int i = 0; i < 3; ++i) {
            sAEMetaData r = result(600 + 100 * i, 0x200);
            p.AeControl(0, &r, false);
            frames(1);
        }
        calls = s.calls;
        p.Reset();
        s.calls.clear();
        sAEMetaData r = result(600, 0x200);
        p.AeControl(0, &r, false);
        frames(3);
        afterReset = s.calls;
    });
    size_t lengths = 0;
    for (const auto& x : calls) {
        if (x.kind != 'B') continue;
        EXPECT_EQ(x.b, 15288u);
        ++lengths;
    }
    EXPECT_GE(lengths, 2u);
    for (const auto& x : afterReset) {
        if (x.kind == 'B') {
            EXPECT_EQ(x.b, 3822u);
        }
    }
}

// Before any released frame the exposure is the one streaming started
// with, as whole lines: what the record names is what the sensor runs.
TEST(ExposurePath, AFrameRateBeforeTheFirstFrameSendsTheStartExposureInWholeLines) {
    Camera c;
    std::vector<RecordingSensor::Call> calls;
    int rc = -1;
    uint64_t recorded = 0;
    c.run([&] {
        CImageCaptureAEMultiQ q{10, 64};
        RecordingSensor s;
        CICExposurePath p{&q, 0};
        p.SensorSet(&s);
        rc = p.ManualFrameRateSet(6144, 8333);  // 416.65 lines of 20 us
        for (int i = 0; i < 3; ++i) {
            p.FrameStartSeen(IspTimeCodeGet());
            p.AEUpdateTrigger(true);
            p.AEUpdateTrigger(false);
        }
        calls = s.calls;
        recorded = p.Current().exposureTicks;
    });
    EXPECT_EQ(rc, 0);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls[0].kind, 'B');
    EXPECT_EQ(calls[0].a, 416u * kLine);
    EXPECT_EQ(recorded, 416u * kLine);
}

TEST(ExposurePath, StrobeFramesWaitLongerAndGoAtTheRegularTrigger) {
    Camera c;
    std::vector<std::vector<uint16_t>> strobe, thinned;
    std::vector<bool> marked;
    c.run([&] {
        Path a;
        a.p.StrobeAttached(true);
        sAEMetaData r = result(500, 0x200, 0x0406);
        const uint32_t type = 3, value = 0x77;
        std::memcpy(r.strobe, &type, 4);
        std::memcpy(r.strobe + 4, &value, 4);
        a.p.AEUpdateSplitAndEnque(&r);
        strobe = sets(a.q);
        sUpdateUnit* s[10];
        for (uint32_t i = 0; i < a.q.UpdateQueueSize() && a.q.UpdateGet(s); ++i) {
            marked.push_back(s[kUnitMarker]->id == kUnitMarker && s[kUnitMarker]->releaseAtFrameStart);
            a.q.UpdatePut(s);
        }
        // Released in full, the record names the strobe; a later result with
        // only that same strobe type builds no strobe unit.
        for (int i = 0; i < 5; ++i) a.frame();
        EXPECT_EQ(a.p.Current().strobeType, 3u);
        sAEMetaData same = result(500, 0x200, 0x0400);
        std::memcpy(same.strobe, &type, 4);
        a.p.AEUpdateSplitAndEnque(&same);
        thinned = sets(a.q);
    });
    using V = std::vector<std::vector<uint16_t>>;
    // Delays 2 + 2 and 1 + 1, one more set for the strobe.
    EXPECT_EQ(strobe, (V{{kUnitExposure}, {}, {kUnitAnalogGain}, {kUnitStrobe}, {kUnitFrameRecord}}));
    EXPECT_EQ(marked, (std::vector<bool>{true, false, true, true, false}));
    EXPECT_EQ(thinned, (V{{}}));
}

// A strobe that notes the modes the path gives it.
class CModeStrobe : public CStrobeDriver {
public:
    CModeStrobe() : CStrobeDriver("ModeStrobe", nullptr, nullptr, nullptr, 1) {}
    uint32_t Reset() override { return 0; }
    uint32_t Standby(bool) override { return 0; }
    void PowerOff() override {}
    uint32_t SetStrobe(uint16_t, uint16_t) override { return 0; }
    uint32_t DurationGet() override { return 0; }
    uint32_t ProjectorModeControl(const uint8_t* mode) override {
        std::memcpy(&modeHead, mode, 4);
        std::memcpy(&modeDuration, mode + 4, 4);
        return ++modes, 0;
    }
    uint32_t ProjectorModeControl(uint32_t type, uint32_t value, uint32_t level, uint32_t us, void*) override {
        calls.push_back({type, value, level, us});
        return 0;
    }
    std::vector<std::vector<uint32_t>> calls;
    uint32_t modes = 0, modeHead = 0, modeDuration = 0;
};

// A released strobe unit drives the attached strobe: a strobe setting with
// its type, value, level (a flood's own, otherwise full) and the exposure's
// microseconds; a projector mode with its head word and duration. Each is
// followed by the enable control (the filter's hook, with the pulse).
TEST(ExposurePath, ReleasedStrobeUnitsDriveTheStrobe) {
    Camera c;
    std::vector<std::vector<uint32_t>> calls;
    std::vector<uint32_t> applied;
    uint32_t modes = 0, head = 0, duration = 0, kept = 0;
    c.run([&] {
        CModeStrobe strobe;
        Path a;
        a.p.StrobeSet(&strobe);
        a.p.StrobeAppliedHookSet(
            [](void* user, uint32_t us) { static_cast<std::vector<uint32_t>*>(user)->push_back(us); }, &applied);
        sAEMetaData r = result(500, 0x200, 0x0406);
        const uint32_t type = 2, value = 0x77;
        std::memcpy(r.strobe, &type, 4);
        std::memcpy(r.strobe + 4, &value, 4);
        a.p.AEUpdateSplitAndEnque(&r);
        for (int i = 0; i < 6; ++i) a.frame();
        kept = a.p.StrobeDurationUs();
        sAEMetaData p = result(500, 0x200, 0x0202);
        a.p.AEUpdateSplitAndEnque(&p);
        for (int i = 0; i < 6; ++i) a.frame();
        calls = strobe.calls;
        modes = strobe.modes, head = strobe.modeHead, duration = strobe.modeDuration;
        a.p.StrobeSet(nullptr);
    });
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], (std::vector<uint32_t>{2, 0x77, 0xFF, 10000}));  // 500 lines of 20 us
    EXPECT_EQ(applied, (std::vector<uint32_t>{10000, 10000}));
    EXPECT_EQ(kept, 10000u);
    EXPECT_EQ(modes, 1u);
    EXPECT_EQ(head, 0x10000000u);
    EXPECT_EQ(duration, 10000u);
}

TEST(ExposurePath, AProjectorModeTravelsInItsFramesStrobeUnit) {
    Camera c;
    std::vector<std::vector<uint16_t>> queued;
    uint32_t head = 0, word = 0;
    c.run([&] {
        Path a;
        a.p.StrobeAttached(true);
        sAEMetaData r = result(500, 0x200, 0x0202);
        const uint32_t mark = 0xABCD;
        std::memcpy(r.strobe + 8, &mark, 4);
        a.p.AEUpdateSplitAndEnque(&r);
        queued = sets(a.q);
        for (int i = 0; i < 5; ++i) a.frame();
        std::memcpy(&head, a.p.ProjectorMode(), 4);
        std::memcpy(&word, a.p.ProjectorMode() + 8, 4);
    });
    using V = std::vector<std::vector<uint16_t>>;
    EXPECT_EQ(queued, (V{{kUnitExposure}, {}, {}, {kUnitStrobe}, {kUnitFrameRecord}}));
    EXPECT_EQ(head, 0x10000000u);
    EXPECT_EQ(word, 0xABCDu);
}

// The host's manual exposure with a projector mode: the mode goes in its
// frame's strobe unit beside the exposure; without one, none.
TEST(ExposurePath, AManualExposureCarriesItsProjectorMode) {
    Camera c;
    std::vector<std::vector<uint16_t>> with, without;
    uint32_t head = 0, word = 0;
    c.run([&] {
        uint8_t mode[CICExposurePath::kProjectorModeBytes] = {};
        const uint32_t mark = 0x5A5A;
        std::memcpy(mode + 8, &mark, 4);
        Path a;
        EXPECT_EQ(a.p.ManualExposureGainSet(10000, 0x200, 256, 256, 0, 0, mode), 0);
        with = sets(a.q);
        for (int i = 0; i < 4; ++i) a.frame();
        std::memcpy(&head, a.p.ProjectorMode(), 4);
        std::memcpy(&word, a.p.ProjectorMode() + 8, 4);
        Path b;
        EXPECT_EQ(b.p.ManualExposureGainSet(10000, 0x200, 256, 256, 0, 0, nullptr), 0);
        without = sets(b.q);
    });
    using V = std::vector<std::vector<uint16_t>>;
    EXPECT_EQ(with, (V{{kUnitExposure, kUnitFrameLength}, {kUnitAnalogGain}, {kUnitFrameRecord, kUnitStrobe}}));
    EXPECT_EQ(without, (V{{kUnitExposure, kUnitFrameLength}, {kUnitAnalogGain}, {kUnitFrameRecord}}));
    EXPECT_EQ(head, 0x10000000u);
    EXPECT_EQ(word, 0x5A5Au);
}

TEST(ExposurePath, ALitBracketFrameCarriesItsPreEntryAndGoesBackAfter) {
    Camera c;
    std::vector<std::vector<uint16_t>> queued;
    std::vector<uint32_t> exposures;
    c.run([&] {
        Path a;
        // The sensor runs 300 lines at 0x100 now.
        sAEMetaData now = result(300, 0x100, 0x16);
        a.p.AEUpdateSplitAndEnque(&now);
        for (int i = 0; i < 3; ++i) a.frame();
        a.sensor.calls.clear();
        sAEMetaData r = result(0, 0, 0);
        r.controlKind = 0x102;
        r.bracketActive = 1;
        r.entryCount = 1;
        r.entries[0].updateFlags = 0x16;
        r.entries[0].exposure = 600u * kLine;
        r.entries[0].analogGain = 0x200;
        r.entries[0].ispGain = 256;
        r.entries[0].frameLength = 2000;
        r.entries[0].litFrame = 1;
        r.entries[0].restoreAfter = 1;
        r.entries[0].bracketMode = 12;
        a.p.AeControl(0, &r, false);
        queued = sets(a.q);
        for (int i = 0; i < 5; ++i) a.frame();
        for (const auto& k : a.sensor.calls)
            if (k.kind == 'B' || k.kind == 'E') exposures.push_back(k.a / kLine);
    });
    using V = std::vector<std::vector<uint16_t>>;
    // The lit frame's exposure, gain and record with the pre-entry before
    // its record; the restore of 300 lines inserted and its record after.
    EXPECT_EQ(queued, (V{{kUnitExposure, kUnitFrameLength},
                         {kUnitExposure, kUnitFrameLength, kUnitAnalogGain, kUnitBracket},
                         {kUnitAnalogGain, kUnitFrameRecord, kUnitBracket},
                         {kUnitFrameRecord, kUnitExtra}}));
    EXPECT_EQ(exposures, (std::vector<uint32_t>{600, 300}));
    EXPECT_EQ(Camera::count("BKTMETA preIdx 1, (1, 255, 0, X, X)"), 1u);
    EXPECT_EQ(Camera::count("BKTMETA metaIDX 2, mode 12"), 1u);
}

// The exposure filter counts each frame of a bracket and every result it
// sends, and runs a flash frame only when it carries its last count: a
// flash's three frames step the count from the result's, and a result
// that sets nothing (a pre-flash's request alone) is what the frames after
// the queue's end are taken with.
TEST(ExposurePath, TheFramesCarryTheFiltersCountThroughABracketAndAnEmptyResult) {
    Camera c;
    std::vector<uint16_t> counts;
    uint16_t atOnce = 0, afterQueued = 0, beforeQueued = 0, superseded = 0;
    c.run([&] {
        Path a;
        sAEMetaData now = result(300, 0x100, 0x16);
        now.aeCounter = 20;
        a.p.AEUpdateSplitAndEnque(&now);
        for (int i = 0; i < 3; ++i) a.frame();
        sAEMetaData r = result(0, 0, 0x5F);
        r.bracketActive = 1;
        r.bracketMode = 101;
        r.entryCount = 3;
        for (uint32_t k = 0; k < 3; ++k) {
            r.entries[k].updateFlags = static_cast<uint16_t>(k ? 0x16 : 0x17);
            r.entries[k].exposure = (400u + 100u * k) * kLine;
            r.entries[k].analogGain = 0x100;
            r.entries[k].ispGain = 256;
            r.entries[k].frameLength = 2000;
        }
        r.aeCounter = 21;
        a.p.AeControl(0, &r, false);
        for (int i = 0; i < 8; ++i) {
            a.frame();
            if (counts.empty() || counts.back() != a.p.Current().aeCounter) counts.push_back(a.p.Current().aeCounter);
        }
        sAEMetaData empty = result(0, 0, 0x1);
        empty.aeCounter = 24;
        a.p.AeControl(0, &empty, false);
        atOnce = a.p.Current().aeCounter;
        sAEMetaData next = result(350, 0x100, 0x16);
        next.aeCounter = 25;
        a.p.AeControl(0, &next, false);
        empty.aeCounter = 26;
        a.p.AeControl(0, &empty, false);
        beforeQueued = a.p.Current().aeCounter;
        for (int i = 0; i < 6; ++i) a.frame();
        afterQueued = a.p.Current().aeCounter;
        // An empty result between two queued ones: the later one is what
        // the frames end with.
        next.aeCounter = 27;
        a.p.AeControl(0, &next, false);
        empty.aeCounter = 28;
        a.p.AeControl(0, &empty, false);
        next.aeCounter = 29;
        next.analogGain = 0x140;
        a.p.AeControl(0, &next, false);
        for (int i = 0; i < 6; ++i) a.frame();
        superseded = a.p.Current().aeCounter;
    });
    EXPECT_EQ(counts, (std::vector<uint16_t>{20, 21, 22, 23}));
    EXPECT_EQ(atOnce, 24);
    EXPECT_EQ(beforeQueued, 24);  // the queued result's frames come first
    EXPECT_EQ(afterQueued, 26);
    EXPECT_EQ(superseded, 29);
}

// The scene lux of a result reaches the frames it was sent for, not the
// ones still running the earlier exposure; a result with nothing to set
// brings its lux at once or behind the queued frames; a bracket's frames
// and a manual exposure keep the lux.
TEST(ExposurePath, TheFramesCarryTheLuxOfTheResultTheyWereSent) {
    Camera c;
    std::vector<float> seen;
    float atOnce = -1, beforeQueued = -1, afterQueued = -1, bracket = -1, manual = -1;
    c.run([&] {
        Path a;
        sAEMetaData first = result(300, 0x100, 0x16);
        first.lux = 120.5f;
        a.p.AEUpdateSplitAndEnque(&first);
        for (int i = 0; i < 3; ++i) a.frame();
        sAEMetaData second = result(600, 0x100, 0x16);
        second.lux = 6400.0f;
        a.p.AeControl(0, &second, false);
        for (int i = 0; i < 4; ++i) {
            a.frame();
            seen.push_back(a.p.Current().lux);
        }
        sAEMetaData empty = result(0, 0, 0x1);
        empty.lux = 900.0f;
        a.p.AeControl(0, &empty, false);
        atOnce = a.p.Current().lux;
        sAEMetaData next = result(350, 0x100, 0x16);
        next.lux = 400.0f;
        a.p.AeControl(0, &next, false);
        empty.lux = 1500.0f;
        a.p.AeControl(0, &empty, false);
        beforeQueued = a.p.Current().lux;
        for (int i = 0; i < 6; ++i) a.frame();
        afterQueued = a.p.Current().lux;
        sAEMetaData b = result(0, 0, 0x5F);
        b.bracketActive = 1;
        b.bracketMode = 101;
        b.entryCount = 2;
        for (uint32_t k = 0; k < 2; ++k) {
            b.entries[k].updateFlags = 0x16;
            b.entries[k].exposure = (400u + 100u * k) * kLine;
            b.entries[k].analogGain = 0x100;
            b.entries[k].ispGain = 256;
            b.entries[k].frameLength = 2000;
        }
        b.lux = 32.0f;
        a.p.AeControl(0, &b, false);
        for (int i = 0; i < 8; ++i) a.frame();
        bracket = a.p.Current().lux;
        EXPECT_EQ(a.p.ManualExposureGainSet(10000, 0x200, 256, 256, 0, 7), 0);
        for (int i = 0; i < 3; ++i) a.frame();
        manual = a.p.Current().lux;
    });
    // The second result's exposure lands two frames on (the sensor's delay).
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0], 120.5f);
    EXPECT_EQ(seen.back(), 6400.0f);
    EXPECT_EQ(atOnce, 900.0f);
    EXPECT_EQ(beforeQueued, 900.0f);
    EXPECT_EQ(afterQueued, 1500.0f);
    EXPECT_EQ(bracket, 32.0f);
    EXPECT_EQ(manual, 32.0f);
}

// A lit bracket frame's restore is one more frame of the result: it takes
// the count after its entry's.
TEST(ExposurePath, ALitFramesRestoreTakesTheNextCount) {
    Camera c;
    std::vector<uint16_t> counts;
    c.run([&] {
        Path a;
        sAEMetaData now = result(300, 0x100, 0x16);
        now.aeCounter = 30;
        a.p.AEUpdateSplitAndEnque(&now);
        for (int i = 0; i < 3; ++i) a.frame();
        sAEMetaData r = result(0, 0, 0);
        r.bracketActive = 1;
        r.entryCount = 1;
        r.entries[0].updateFlags = 0x16;
        r.entries[0].exposure = 600u * kLine;
        r.entries[0].analogGain = 0x200;
        r.entries[0].ispGain = 256;
        r.entries[0].frameLength = 2000;
        r.entries[0].litFrame = 1;
        r.entries[0].restoreAfter = 1;
        r.entries[0].bracketMode = 12;
        r.aeCounter = 31;
        a.p.AeControl(0, &r, false);
        for (int i = 0; i < 6; ++i) {
            a.frame();
            if (counts.empty() || counts.back() != a.p.Current().aeCounter) counts.push_back(a.p.Current().aeCounter);
        }
    });
    EXPECT_EQ(counts, (std::vector<uint16_t>{30, 31, 32}));
}

// Each frame of a bracket names its index and first/last marks (the host's
// four bracketing bytes at 12: bracketed, index, first, last); the frames
// after it keep the last entry's settings but name no bracket.
TEST(ExposurePath, BracketFramesNameTheirIndexAndTheFramesAfterNone) {
    Camera c;
    std::vector<std::array<uint8_t, 5>> named;  // Current()'s index, then the host bytes
    bool repeats = false;
    c.run([&] {
        Path a;
        sAEMetaData now = result(300, 0x100, 0x16);
        a.p.AEUpdateSplitAndEnque(&now);
        for (int i = 0; i < 3; ++i) a.frame();
        sAEMetaData r = result(0, 0, 0);
        r.bracketActive = 1;
        r.bracketMode = 7;
        r.entryCount = 3;
        for (uint8_t k = 0; k < 3; ++k) {
            r.entries[k].updateFlags = 0x16;
            r.entries[k].exposure = (100u + 100u * k) * kLine;
            r.entries[k].analogGain = 0x100;
            r.entries[k].ispGain = 256;
            r.entries[k].frameLength = 2000;
            r.entries[k].bracketMode = 7;
            r.entries[k].bracketIndex = k;
            r.entries[k].bracketMarks = static_cast<uint8_t>((k == 0 ? 1 : 0) | (k == 2 ? 2 : 0));
        }
        a.p.AeControl(0, &r, false);
        for (int i = 0; i < 6; ++i) {
            a.frame();
            std::vector<uint8_t> section(5328, 0xEE);
            a.p.HostMetaExposureWrite(section.data(), section.size());
            named.push_back({a.p.Current().bracketIndex, section[12], section[13], section[14], section[15]});
            // A captured frame repeats no recorded exposure at 1740-1745.
            for (size_t at = 1740; at < 1746; ++at)
                if (section[at]) repeats = true;
        }
    });
    EXPECT_FALSE(repeats);
    // The bracket's frames as their records land, in order, then none.
    std::vector<std::array<uint8_t, 5>> bracket;
    for (const auto& n : named)
        if (n[0] != 0xFF) bracket.push_back(n);
    using A = std::array<uint8_t, 5>;
    // The first byte says bracketed: a recording of the frame reads it so.
    EXPECT_EQ(bracket, (std::vector<A>{{0, 1, 0, 1, 0}, {1, 1, 1, 0, 0}, {2, 1, 2, 0, 1}}));
    EXPECT_EQ(named.back(), (A{0xFF, 0, 0, 0, 0}));
}

// A pattern-block burst: each entry with the projector bit fires the
// projector with its own mode from the infrared record; a record without
// the modes keeps the result's block.
TEST(ExposurePath, PatternBlockFramesTakeTheirOwnProjectorModes) {
    Camera c;
    std::vector<uint32_t> words;
    c.run([&] {
        Path a;
        a.p.StrobeAttached(true);
        static sAEMetaDataIR r{};
        static_cast<sAEMetaData&>(r) = result(0, 0, 0);
        r.bracketActive = 1;
        r.bracketMode = 14;
        r.entryCount = 3;
        for (uint8_t k = 0; k < 3; ++k) {
            r.entries[k].updateFlags = 0x216;
            r.entries[k].exposure = (100u + 100u * k) * kLine;
            r.entries[k].analogGain = 0x100;
            r.entries[k].ispGain = 256;
            r.entries[k].frameLength = 2000;
            r.entries[k].bracketMode = 14;
            const uint32_t mark = 0xA0u + k;
            std::memcpy(r.entryProjectorMode[k] + 8, &mark, 4);
        }
        a.p.EntryProjectorModesSet(&r);
        a.p.AeControl(0, &r, false);
        a.p.EntryProjectorModesSet(nullptr);
        uint32_t last = 0;
        for (int i = 0; i < 8; ++i) {
            a.frame();
            uint32_t w = 0;
            std::memcpy(&w, a.p.ProjectorMode() + 8, 4);
            if (w != last) words.push_back(w);
            last = w;
        }
    });
    EXPECT_EQ(words, (std::vector<uint32_t>{0xA0, 0xA1, 0xA2}));
}

// An infrared capture sequence (modes 10 to 14 and 100) ends with what the
// sensor ran before it, the projector's pattern too, as the frame the
// burst's counter steps to; any other bracket keeps its last entry.
TEST(ExposurePath, AnInfraredSequenceGoesBackToWhatRanBeforeIt) {
    const struct {
        uint8_t mode;
        std::vector<uint32_t> exposures;
        uint32_t strobe;
        uint16_t counter;
    } cases[] = {
        {11, {400, 50, 300}, 0, 9},
        {100, {400, 50, 300}, 0, 9},
        {7, {400, 50}, 5, 8},  // the last entry's own step of the count
    };
    for (const auto& e : cases) {
        Camera c;
        std::vector<uint32_t> exposures;
        uint32_t strobe = 0;
        uint16_t counter = 0;
        c.run([&] {
            Path a;
            sAEMetaData now = result(300, 0x100, 0x16);
            a.p.AEUpdateSplitAndEnque(&now);
            for (int i = 0; i < 3; ++i) a.frame();
            a.sensor.calls.clear();
            sAEMetaData r = result(0, 0, 0);
            r.bracketActive = 1;
            r.bracketMode = e.mode;
            r.aeCounter = 7;
            r.entryCount = 2;
            const uint32_t lines[2] = {400, 50};
            for (uint32_t k = 0; k < 2; ++k) {
                r.entries[k].updateFlags = 0x16 | CICExposurePath::kFlagStrobe;
                r.entries[k].exposure = lines[k] * kLine;
                r.entries[k].analogGain = 0x100;
                r.entries[k].ispGain = 256;
                r.entries[k].frameLength = 2000;
                r.entries[k].bracketMode = e.mode;
                r.entryStrobeType[k] = k ? 5 : 0;
            }
            a.p.AeControl(0, &r, false);
            for (int i = 0; i < 6; ++i) a.frame();
            for (const auto& k : a.sensor.calls)
                if (k.kind == 'B' || k.kind == 'E') exposures.push_back(k.a / kLine);
            strobe = a.p.Current().strobeType;
            counter = a.p.Current().aeCounter;
        });
        EXPECT_EQ(exposures, e.exposures) << int(e.mode);
        EXPECT_EQ(strobe, e.strobe) << int(e.mode);
        EXPECT_EQ(counter, e.counter) << int(e.mode);
    }
}

// A strobe of `kind` whose description asks for `minUs` of exposure; one
// that cannot be read answers 1, as a driver without a description does.
class CMinimumStrobe : public CModeStrobe {
public:
    uint32_t GetLEDType() const override { return kind; }
    uint32_t GetProjectorSpec(void* out) override {
        ++reads;
        if (!readable) return 1;
        ProjectorSpec s{};
        s.minExposureUs = minUs;
        std::memcpy(out, &s, sizeof s);
        return 0;
    }
    uint32_t kind = 4, minUs = 220, reads = 0;
    bool readable = true;
};

// A projector's (kind 4 or 5) shortest pulse raises an AE result's and a
// host exposure below it, in the sensor's clocks (220 us at 24 MHz: 5280,
// eleven lines); other strobe kinds, an unreadable description and no
// strobe leave the sensor's own shortest. The description is read again on
// each use, so a changed minimum holds from the next exposure on.
TEST(ExposurePath, AProjectorsShortestPulseRaisesTheShortestExposure) {
    constexpr uint32_t kRaised = 220 * 24, kShort = 2 * kLine, kHostUs = 40;  // 40 us: two lines
    struct Case {
        const char* name;
        bool attached;
        uint32_t kind;
        bool readable;
        uint32_t expect;
    };
    const Case cases[] = {
        {"projector", true, 4, true, kRaised},      {"second projector", true, 5, true, kRaised},
        {"unreadable", true, 4, false, kShort},     {"flash LED", true, 1, true, kShort},
        {"time-of-flight", true, 12, true, kShort}, {"none", false, 0, true, kShort},
    };
    for (const Case& k : cases) {
        Camera c;
        uint32_t ae = 0, host = 0, shortest = 0, sensorShortest = 0, later = 0, reads = 0;
        uint16_t gain = 0;
        c.run([&] {
            CMinimumStrobe strobe;
            strobe.kind = k.kind;
            strobe.readable = k.readable;
            Path a;
            if (k.attached) a.p.StrobeSet(&strobe);
            sAEMetaData r = result(2, 0x400);
            r.controlKind = 0;  // the AE filter's own result, its gain made up for
            a.p.AeControl(0, &r, false);
            for (int i = 0; i < 4; ++i) a.frame();
            ae = a.p.Current().exposureTicks;
            gain = a.p.Current().analogGain;
            EXPECT_EQ(a.p.ManualExposureSet(kHostUs), 0);
            for (int i = 0; i < 4; ++i) a.frame();
            host = a.p.Current().exposureTicks;
            const int32_t cfg = a.sensor.CurrentConfigGet();
            shortest = a.p.GetMinExposure(static_cast<uint32_t>(cfg));
            sensorShortest = a.sensor.MinEITGet(cfg);
            strobe.minUs = 500;
            sAEMetaData again = result(2, 0x400);
            a.p.AeControl(0, &again, false);
            for (int i = 0; i < 4; ++i) a.frame();
            later = a.p.Current().exposureTicks;
            reads = strobe.reads;
            a.p.StrobeSet(nullptr);
        });
        const bool raised = k.expect == kRaised;
        EXPECT_EQ(ae, k.expect) << k.name;
        EXPECT_EQ(host, k.expect) << k.name;
        // The longer exposure takes its share back from the gain, down to 1x.
        EXPECT_EQ(gain, raised ? 256 : 0x400) << k.name;
        EXPECT_EQ(shortest, raised ? kRaised : sensorShortest) << k.name;
        EXPECT_LT(sensorShortest, kShort) << k.name;
        EXPECT_EQ(later, raised ? 500u * 24 : kShort) << k.name;
        EXPECT_EQ(reads > 0, k.attached && (k.kind == 4 || k.kind == 5)) << k.name;
    }
}

// The settings to go back to after a still: what the sensor applies, no
// bracket or still of the record they were taken from; a strobe frame's
// restore takes its restore exposure and no strobe value.
TEST(ExposurePath, TheRestoreRecordIsWhatTheSensorAppliesWithoutTheStill) {
    Camera c;
    sAEMetaData plain{}, lit{}, rebuilt{};
    uint32_t shortest = 0, longest = 0, sensorShortest = 0, sensorLongest = 0, noSensor[2] = {1, 1};
    c.run([&] {
        Path a;
        sAEMetaData now = result(300, 0x180, 0x16);
        a.p.AEUpdateSplitAndEnque(&now);
        for (int i = 0; i < 4; ++i) a.frame();
        sAEMetaData from = result(700, 0x300, 0x16);
        from.bracketActive = from.litFrame = from.restoreAfter = from.previewEnqueue = 1;
        from.bracketMode = 12;
        from.captureEv = 5;
        from.gainScale = 512;
        from.entryCount = 3;
        a.p.SaveEitParams(&plain, &from, 0, 1234);
        a.p.SaveEitParams(&lit, &from, CICExposurePath::kFlagStrobe, 1234);
        a.p.RestoreRebuild();
        rebuilt = a.p.Restore();
        const int32_t cfg = a.sensor.CurrentConfigGet();
        shortest = a.p.GetMinExposure(static_cast<uint32_t>(cfg));
        longest = a.p.GetMaxExposure(static_cast<uint32_t>(cfg));
        sensorShortest = a.sensor.MinEITGet(cfg);
        sensorLongest = a.sensor.MaxIntegrationTimeGet(cfg);
        a.p.SensorSet(nullptr);
        noSensor[0] = a.p.GetMinExposure(0);
        noSensor[1] = a.p.GetMaxExposure(0);
    });
    EXPECT_EQ(plain.exposure, 700u * kLine);
    EXPECT_EQ(plain.analogGain, 0x300);
    EXPECT_EQ(plain.updateFlags, 0x17E);
    EXPECT_EQ(plain.gainScale, 256);
    EXPECT_EQ(plain.bracketActive + plain.litFrame + plain.restoreAfter + plain.previewEnqueue + plain.bracketMode, 0);
    EXPECT_EQ(plain.captureEv, 0u);
    EXPECT_EQ(plain.entryCount, 0);
    uint32_t value = 0;
    memcpy(&value, lit.strobe + 4, 4);
    EXPECT_EQ(lit.exposure, 1234u);
    EXPECT_EQ(value, 0xFFFFFFFFu);
    EXPECT_EQ(lit.updateFlags, 0x57E);
    EXPECT_EQ(rebuilt.exposure, 300u * kLine);
    EXPECT_EQ(rebuilt.analogGain, 0x180);
    EXPECT_EQ(rebuilt.updateFlags, 0x17E);
    EXPECT_EQ(shortest, sensorShortest);
    EXPECT_EQ(longest, sensorLongest);
    EXPECT_EQ(noSensor[0] + noSensor[1], 0u);
}

// Brackets of modes 17 and 101 take this channel's camera block, the
// plain list when no block is the channel's; more than three blocks drop
// the result with a line.
TEST(ExposurePath, AMultiCameraBracketTakesItsChannelsBlock) {
    struct Case {
        uint8_t mode;
        std::vector<uint64_t> blocks;  // the blocks' channels; block b asks for 700 - 100 b lines
        std::vector<uint32_t> exposures;
    };
    const Case cases[] = {
        {17, {4, 0}, {600}},    {101, {0}, {700}},
        {17, {4, 5}, {100}},    {12, {0}, {100}},  // other modes keep the plain list
        {17, {4, 5, 0, 0}, {}},
    };
    for (const Case& k : cases) {
        Camera c;
        std::vector<uint32_t> exposures;
        uint32_t dropped = 0;
        c.run([&] {
            Path a;
            const auto entry = [](uint32_t lines, uint8_t mode) {
                EITUpdateParams e{};
                e.updateFlags = 0x16;
                e.exposure = uint64_t{lines} * kLine;
                e.analogGain = 0x200;
                e.ispGain = 256;
                e.frameLength = 2000;
                e.bracketMode = mode;
                return e;
            };
            sAEMetaData r = result(0, 0, 0);
            r.bracketActive = 1;
            r.bracketMode = k.mode;
            r.entryCount = 1;
            r.entries[0] = entry(100, k.mode);
            r.cameraBlockCount = static_cast<uint8_t>(k.blocks.size());
            for (size_t b = 0; b < k.blocks.size() && b < sAEMetaData::kCameraBlocks; ++b) {
                r.cameraBlocks[b].channel = k.blocks[b];
                r.cameraBlocks[b].entryCount = 1;
                r.cameraBlocks[b].entries[0] = entry(static_cast<uint32_t>(700 - 100 * b), k.mode);
            }
            a.p.AeControl(0, &r, false);
            for (int i = 0; i < 5; ++i) a.frame();
            for (const auto& call : a.sensor.calls)
                if (call.kind == 'B' || call.kind == 'E') exposures.push_back(call.a / kLine);
            dropped = a.p.DroppedResults();
        });
        EXPECT_EQ(exposures, k.exposures) << int{k.mode} << " " << k.blocks.size();
        EXPECT_EQ(dropped, k.exposures.empty() ? 1u : 0u);
        if (k.exposures.empty()) {
            EXPECT_EQ(Camera::count("4 camera blocks, at most 3: result dropped"), 1u);
        }
    }
}

sAEMetaDataIR cycle(uint32_t entries) {
    sAEMetaDataIR r{};
    r.controlKind = 1;
    r.updateFlags = 0x16;
    r.entryCount = static_cast<uint8_t>(entries);
    for (uint32_t k = 0; k < entries; ++k) {
        r.pattern[k].exposure = uint64_t{100 * (k + 1)} * kLine;
        r.pattern[k].frameLength = 2000;
        r.pattern[k].analogGain = static_cast<uint16_t>(0x100 * (k + 1));
        r.pattern[k].strobeType = k + 1;
    }
    return r;
}

TEST(ExposurePath, ARepeatingCycleReplaysItsPairs) {
    Camera c;
    struct Run {
        std::vector<uint32_t> exposures, gains, strobes, counters;
    } one, three;
    uint32_t cancelledLeft = 9;
    c.run([&] {
        for (uint32_t n : {1u, 3u}) {
            CImageCaptureAEMultiQ main{10, 64}, rep{10, 64};
            RecordingSensor sensor;
            CICExposurePath p{&main, 0, &rep};
            p.SensorSet(&sensor);
            sAEMetaDataIR r = cycle(n);
            r.aeCounter = 41;
            p.AeControl(0, &r, false);
            Run& out = n == 1 ? one : three;
            for (int f = 0; f < 8; ++f) {
                p.FrameStartSeen(IspTimeCodeGet());
                p.AEUpdateTrigger(true);
                p.AEUpdateTrigger(false);
                out.strobes.push_back(p.Current().strobeType);
                out.counters.push_back(p.Current().aeCounter);
            }
            for (const auto& k : sensor.calls) {
                if (k.kind == 'B') out.exposures.push_back(k.a / kLine);
                if (k.kind == 'G') out.gains.push_back(k.a);
            }
            if (n == 3) {
                sAEMetaDataIR stop = cycle(3);
                stop.controlKind = 6;
                p.AeControl(0, &stop, false);
                for (int f = 0; f < 4; ++f) {
                    p.FrameStartSeen(IspTimeCodeGet());
                    p.AEUpdateTrigger(true);
                    p.AEUpdateTrigger(false);
                }
                cancelledLeft = rep.UpdateQueueSize();
            }
        }
    });
    // The closing pair first (entry 0's exposure, no gain), then the pairs.
    EXPECT_EQ(one.exposures, (std::vector<uint32_t>{100, 100, 100, 100, 100, 100, 100, 100}));
    EXPECT_EQ(one.gains, (std::vector<uint32_t>{0x100, 0x100, 0x100, 0x100, 0x100, 0x100, 0x100}));
    EXPECT_EQ(three.exposures, (std::vector<uint32_t>{100, 200, 300, 100, 200, 300, 100, 200}));
    EXPECT_EQ(three.gains, (std::vector<uint32_t>{0x100, 0x200, 0x300, 0x100, 0x200, 0x300, 0x100}));
    EXPECT_EQ(three.strobes, (std::vector<uint32_t>{0, 1, 2, 3, 1, 2, 3, 1}));
    // The cycle's frames name its result (the exposure filter waits on
    // that counter for its next request, the cancel too).
    EXPECT_EQ(three.counters, (std::vector<uint32_t>{0, 41, 41, 41, 41, 41, 41, 41}));
    EXPECT_EQ(cancelledLeft, 0u);
}

// While the projector runs, a bracketed result holds the repeating cycle:
// the main queue's bracket frames go out, and the frame record marked to
// restore after them lets the cycle go on. Without a running projector the
// cycle keeps the sensor and the bracket waits behind it.
TEST(ExposurePath, ABracketHoldsTheRepeatingCycleWhileTheProjectorRuns) {
    Camera c;
    std::vector<uint32_t> exposures[2];
    bool heldDuring = false, heldAfter = true;
    c.run([&] {
        for (const bool started : {true, false}) {
            CImageCaptureAEMultiQ main{10, 64}, rep{10, 64};
            RecordingSensor sensor;
            CICExposurePath p{&main, 0, &rep};
            p.SensorSet(&sensor);
            p.ProjectorStartedSet(started);
            sAEMetaDataIR r = cycle(3);
            p.AeControl(0, &r, false);
            auto frames = [&](int n) {
                for (int f = 0; f < n; ++f) {
                    p.FrameStartSeen(IspTimeCodeGet());
                    p.AEUpdateTrigger(true);
                    p.AEUpdateTrigger(false);
                }
            };
            frames(4);
            for (const uint32_t lines : {700u, 800u}) {
                sAEMetaData b = result(lines, 0x100, 0x16);
                b.bracketActive = 1;
                b.restoreAfter = lines == 800 ? 1 : 0;
                p.AEUpdateSplitAndEnque(&b);
            }
            if (started) heldDuring = p.RepeatingSuspended();
            frames(8);
            if (started) heldAfter = p.RepeatingSuspended();
            for (const auto& k : sensor.calls)
                if (k.kind == 'B') exposures[started ? 0 : 1].push_back(k.a / kLine);
        }
    });
    EXPECT_TRUE(heldDuring);
    EXPECT_FALSE(heldAfter);
    const auto has = [](const std::vector<uint32_t>& v, uint32_t x) {
        return std::find(v.begin(), v.end(), x) != v.end();
    };
    const std::vector<uint32_t>& run = exposures[0];
    ASSERT_TRUE(has(run, 700) && has(run, 800)) << ::testing::PrintToString(run);
    const auto after = std::find(run.begin(), run.end(), 800);
    EXPECT_TRUE(std::find_if(after, run.end(), [](uint32_t e) { return e == 100 || e == 200 || e == 300; }) !=
                run.end())
        << "the cycle goes on after the restore";
    EXPECT_FALSE(has(exposures[1], 700)) << ::testing::PrintToString(exposures[1]);
}

// A new frame length reaches every repeating set of a running cycle (the
// lead-in keeps its own); kind 5, or a result without update flags, leaves
// the cycle alone; without a cycle the result is split on the main queue as
// any other.
TEST(ExposurePath, ANewFrameLengthReachesEveryRepeatingSet) {
    Camera c;
    std::vector<uint32_t> lengths[2];
    uint32_t splitWithoutCycle = 0, repeatingWithoutCycle = 9;
    c.run([&] {
        for (const int32_t kind : {1, 5}) {
            CImageCaptureAEMultiQ main{10, 64}, rep{10, 64};
            RecordingSensor sensor;
            CICExposurePath p{&main, 0, &rep};
            p.SensorSet(&sensor);
            sAEMetaDataIR r = cycle(3);
            p.AeControl(0, &r, false);
            sAEMetaDataIR v = cycle(3);
            v.controlKind = kind;
            v.frameLength = 2500;
            if (kind == 5) {  // and a result that updates nothing
                sAEMetaDataIR none = cycle(3);
                none.updateFlags = 0;
                none.frameLength = 2600;
                p.AEUpdateRepeatingIRVsize(&none);
            }
            p.AEUpdateRepeatingIRVsize(&v);
            for (int f = 0; f < 7; ++f) {
                p.FrameStartSeen(IspTimeCodeGet());
                p.AEUpdateTrigger(true);
                p.AEUpdateTrigger(false);
            }
            for (const auto& k : sensor.calls)
                if (k.kind == 'B') lengths[kind == 5].push_back(k.b);
        }
        CImageCaptureAEMultiQ main{10, 64}, rep{10, 64};
        RecordingSensor sensor;
        CICExposurePath p{&main, 0, &rep};
        p.SensorSet(&sensor);
        sAEMetaDataIR v = cycle(1);
        v.exposure = 300 * kLine;
        v.analogGain = 0x100;
        v.frameLength = 2500;
        p.AEUpdateRepeatingIRVsize(&v);
        splitWithoutCycle = main.UpdateQueueSize();
        repeatingWithoutCycle = rep.UpdateQueueSize();
    });
    EXPECT_EQ(lengths[0], (std::vector<uint32_t>{2000, 2500, 2500, 2500, 2500, 2500, 2500}));
    EXPECT_EQ(lengths[1], (std::vector<uint32_t>{2000, 2000, 2000, 2000, 2000, 2000, 2000}));
    EXPECT_GT(splitWithoutCycle, 0u);
    EXPECT_EQ(repeatingWithoutCycle, 0u);
}

// A leading bracket with the cycle at an F-sync set: that set takes the
// first record, the R-sync set after it gives its exposure, the F-sync set
// after that takes the second record; the three go to the cycle's end in
// that order. Fewer than four sets queued: nothing is touched.
TEST(ExposurePath, ALeadingBracketRewritesTheCyclesHeadSetsAndMovesThemBack) {
    Camera c;
    std::vector<uint32_t> strobes;
    uint32_t exposure = 0, untouched = 7, fourSets = 0;
    c.run([&] {
        CImageCaptureAEMultiQ main{10, 64}, rep{10, 64};
        RecordingSensor sensor;
        CICExposurePath p{&main, 0, &rep};
        p.SensorSet(&sensor);
        sAEMetaDataIR r = cycle(3);
        p.SplitAEIRLeadingBKT(&r, nullptr, &untouched, nullptr);  // nothing queued yet
        p.AeControl(0, &r, false);
        // The lead-in's frame, then the first entry's R-sync set: F1 is next.
        p.FrameStartSeen(IspTimeCodeGet());
        p.AEUpdateTrigger(true);
        p.AEUpdateTrigger(false);
        p.FrameStartSeen(IspTimeCodeGet());
        p.AEUpdateTrigger(true);
        sUnitFrameRecord first{}, second{};
        first.strobeType = 9;
        second.strobeType = 8;
        p.SplitAEIRLeadingBKT(&r, &first, &exposure, &second);
        for (int f = 0; f < 6; ++f) {  // R3 and F3 head the cycle now
            p.FrameStartSeen(IspTimeCodeGet());
            p.AEUpdateTrigger(true);
            p.AEUpdateTrigger(false);
            strobes.push_back(p.Current().strobeType);
        }
        // A one-entry cycle holds exactly four sets once its lead-in ran.
        CImageCaptureAEMultiQ main1{10, 64}, rep1{10, 64};
        CICExposurePath one{&main1, 0, &rep1};
        one.SensorSet(&sensor);
        sAEMetaDataIR r1 = cycle(1);
        one.AeControl(0, &r1, false);
        one.FrameStartSeen(IspTimeCodeGet());
        one.AEUpdateTrigger(true);
        one.AEUpdateTrigger(false);
        ASSERT_EQ(rep1.UpdateQueueSize(), 4u);
        one.SplitAEIRLeadingBKT(&r1, nullptr, &fourSets, nullptr);
    });
    EXPECT_EQ(fourSets, 100u * kLine);
    EXPECT_EQ(untouched, 7u);
    EXPECT_EQ(exposure, 300u * kLine);  // R2 programs the third entry's exposure
    EXPECT_EQ(strobes, (std::vector<uint32_t>{3, 9, 8, 3, 9, 8}));
}

// The whole way: released units go through the bridge chip's SMBus to the
// simulated sensor, whose latch decides which frame each value reaches.
// Both revisions of the bridge chip.
class ExposureThroughTheBridge : public ::testing::TestWithParam<uint8_t> {};

TEST_P(ExposureThroughTheBridge, EachFramesRecordNamesWhatTheSensorApplied) {
    using Board = sim::ZizazozBoard;
    const bool b0 = GetParam() == 0xC9;
    Camera c;
    c.board.vorod(0).set_reg(0x0000, GetParam());
    std::vector<sICFrameAE> recorded;
    uint32_t frames = 0;
    c.run(
        [&] {
            const uint64_t page = ZIV_mmu_page_for_address(Board::kSpmiCsrBase);
            if (ZIV_mmu_virt_to_phys(page) == ~0ull)
                ZIV_mmu_map(page, page, ZIV_mmu_pages_for_size(0x30000), ZIV_VM_ATTR_DEVICE);
            auto* spmi = new CSpmiControllerRidez("Spmi0", nullptr, Board::kSpmiCsrBase, Board::kSpmiBusBase[0], 0,
                                                  Board::kSpmiLine, 32);
            spmi->EnableInterrupt();
            CSMBusControllerVorodBridge* bridge =
                b0 ? new CSMBusControllerVorodBridgeB0("Smb5", nullptr, Board::kSensorBridgeSib, spmi, 22)
                   : new CSMBusControllerVorodBridge("Smb5", nullptr, Board::kSensorBridgeSib, spmi, 22);
            bridge->SetSMBRegisters(0, false);
            auto* sensor = new CImageSensorSim("Sim", nullptr, bridge);
            CImageCaptureAEMultiQ q{10, 64};
            CICExposurePath p{&q, 4};
            p.SensorSet(sensor);
            p.FrameMasterSet(true);
            bridge->RegisterVBlankMargin(&CICExposurePath::GetVBlankMargin, &p);
            sensor->StreamingStart();
            uint32_t seen = 0;
            for (int step = 0; step < 4000 && seen < 10; ++step) {
                ZIV_scheduler_pause(200);
                if (c.board.csi_sensor().frames_sent() == seen) continue;
                ++seen;
                p.FrameStartSeen(IspTimeCodeGet());
                p.AEUpdateTrigger(true);
                p.AEUpdateTrigger(false);
                recorded.push_back(p.Current());
                int set = 0;
                if (seen == 2) set = p.ManualExposureGainSet(10000, 0x200, 256, 256, 0, 1);
                if (seen == 6) set = p.ManualExposureGainSet(4000, 0x180, 256, 256, 0, 2);
                EXPECT_EQ(set, 0);
            }
            sensor->StreamingStop();
            frames = seen;
            delete sensor;
            delete bridge;
            delete spmi;
        },
        900000);
    const auto& applied = c.board.sensor_latch().frames();
    ASSERT_EQ(frames, 10u);
    ASSERT_GE(applied.size(), 10u);
    // Results given in frames 1 and 5 are released in the next three frames
    // and describe frames 4 and 8; from the first record on, each frame's
    // record is what the sensor ran it with.
    for (size_t f = 4; f < 10; ++f) {
        EXPECT_EQ(recorded[f].exposureUs, applied[f].exposure_lines * 20u) << f;
        EXPECT_EQ(recorded[f].analogGain, applied[f].analog_gain) << f;
    }
    EXPECT_EQ(applied[3].exposure_lines, 0u);
    EXPECT_EQ(applied[3].analog_gain, 0x100);
    EXPECT_EQ(applied[4].exposure_lines, 500u);
    EXPECT_EQ(applied[4].analog_gain, 0x200);  // exposure and gain in one frame
    EXPECT_EQ(applied[7].exposure_lines, 500u);
    EXPECT_EQ(applied[8].exposure_lines, 200u);
    EXPECT_EQ(applied[8].analog_gain, 0x180);
    EXPECT_EQ(c.board.sensor_latch().bursts_across_latch(), 0u);
}

INSTANTIATE_TEST_SUITE_P(BothRevisions, ExposureThroughTheBridge, ::testing::Values(0x81, 0xC9));

}  // namespace
}  // namespace camtest
