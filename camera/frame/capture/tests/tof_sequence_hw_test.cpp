// The time-of-flight sequencer's programming of the sensor and its
// per-frame progress, against a sensor and a laser that note every call.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "camera/frame/capture/tests/tof_sequence_fixture.h"
#include "camera/frame/capture/tof_sequence.h"
#include "camera/frame/capture/tof_vbd_loop.h"
#include "camera/foundation/device/image_sensor.h"
#include "camera/foundation/device/le_bytes.h"
#include "camera/foundation/device/projector_records.h"
#include "camera/foundation/device/strobe_driver.h"

namespace camtest {
namespace {

using namespace tofseq;
using namespace tof_layout;
using camera_bytes::get16;
using camera_bytes::get32;

using Tbc = std::array<uint8_t, 5>;

// A sensor that notes the banks written (bank, frame number from the
// sensor-order image), the copies, the schedules and resets.
class NotingSensor : public CSensorWithoutHardware<CTOFSensor> {
public:
    NotingSensor() : CSensorWithoutHardware<CTOFSensor>("Tof", nullptr, nullptr, nullptr, 5, nullptr, true) {}
    uint32_t TofBankConfigSet(const void* command, bool* written, const void* image) override {
        const auto* b = static_cast<const uint8_t*>(image);
        writes.push_back({static_cast<const uint8_t*>(command)[0], static_cast<unsigned>(b[0] << 8 | b[1])});
        memcpy(lastImage.data(), image, lastImage.size());
        if (written) *written = true;
        return bankResult;
    }
    uint32_t TofGlobalConfigSet(const void*, bool* written, uint32_t) override {
        if (written) *written = false;
        return 0;
    }
    uint32_t TofBankConfigCopy(uint8_t from, uint8_t to) override {
        copies.push_back({from, to});
        return copyResult;
    }
    uint32_t TofTbcSeqSet(const void* s) override {
        Tbc t;
        memcpy(t.data(), s, t.size());
        tbcs.push_back(t);
        return 0;
    }
    uint32_t TofTbcConfigSet(uint8_t a, uint8_t b) override {
        resyncs.push_back({a, b});
        return 0;
    }
    uint32_t TofVbdMonitorParamsSet(uint32_t, const void*) override { return 0; }
    uint32_t TofI2CCutoffDetectionVerify() override { return 0; }
    uint32_t TofForceI2CCutoff() override { return 0; }
    bool IsStreaming() const override { return streaming; }
    bool IsPoweredOn() const override { return powered; }
    void PowerOn() override {
        ++powerOns;
        powered = true;
    }
    using CSensorWithoutHardware<CTOFSensor>::StreamingStart;
    uint32_t StreamingStart() override { return ++starts, 0; }
    uint32_t TriggerManualSync() override { return ++triggers, 0; }
    uint32_t TofReadTbcCnt() override { return tbcCount; }
    uint32_t shouldReconfigureFSyncTimer() const override { return reconfigure ? 1 : 0; }
    void TofSetFreeRun(bool on) override { freeRun.push_back(on); }
    void TofPllVtMpySet(uint16_t pll, bool apply) override { plls.push_back({pll, apply}); }
    unsigned long long SpecialFn(unsigned long long op, unsigned long long a, unsigned long long,
                                 unsigned long long) override {
        if (op == 2 && a == 0) ++vbdResets;
        if (op == 6) {
            selected.push_back(static_cast<unsigned>(a));
            return inUse < 0 ? a : static_cast<unsigned long long>(inUse);
        }
        if (op == 5) return a < dnlImages.size() ? reinterpret_cast<uintptr_t>(dnlImages[a].data()) : 0;
        return op == 8 ? 800 : op == 11 ? variant : op == 7 ? dnl : op == 10 ? dnlStepDone : 0;
    }
    // The self-test's frame images: image k's bytes all k + 1.
    std::array<std::array<uint8_t, kFrameConfigBytes>, 5> dnlImages = [] {
        std::array<std::array<uint8_t, kFrameConfigBytes>, 5> a{};
        for (size_t k = 0; k < a.size(); ++k) a[k].fill(static_cast<uint8_t>(k + 1));
        return a;
    }();
    std::vector<unsigned> selected;
    long long inUse = -1;  // the frame selection's answer: the index asked
    unsigned long long dnlStepDone = 0;
    struct Write {
        unsigned bank, number;
        bool operator==(const Write& o) const { return bank == o.bank && number == o.number; }
    };
    std::vector<Write> writes;
    std::vector<std::array<uint8_t, 2>> copies, resyncs;
    std::vector<Tbc> tbcs;
    std::array<uint8_t, kBankBytes> lastImage{};
    uint32_t bankResult = 0, copyResult = 0;
    bool streaming = false, reconfigure = false, powered = true;
    int powerOns = 0, starts = 0;
    uint32_t tbcCount = 0;
    unsigned long long variant = 0, dnl = 0;
    int vbdResets = 0, triggers = 0;
    std::vector<bool> freeRun;
    std::vector<std::pair<uint16_t, bool>> plls;
};

// A laser whose intensity the sequencer sets per bank.
class NotingLaser : public CStrobeDriver {
public:
    NotingLaser() : CStrobeDriver("Laser", nullptr, nullptr, nullptr, 0) { mPowerOn = 1; }
    void PowerOff() override {
        ++powerOffs;
        mPowerOn = 0;
    }
    void QuickBoot() override {
        ++boots;
        mPowerOn = 1;
    }
    uint32_t SetStrobe(uint16_t, uint16_t) override { return 0; }
    uint32_t DurationGet() override { return 0; }
    uint32_t Reset() override { return 0; }
    uint32_t Standby(bool on) override { return standbys += on ? 1 : 0, 0; }
    uint32_t ProjectorState() override { return 4; }
    uint32_t GetLEDType() const override { return ledType; }
    uint32_t ledType = 12;
    uint32_t TofSetLaserIntensity(uint32_t v) override {
        intensity = v;
        set.push_back(v);
        return 0;
    }
    uint32_t TofGetLaserIntensity(uint32_t* v) override {
        *v = intensity;
        return 0;
    }
    uint32_t TofSetBankLaserIntensity(uint8_t bank, uint32_t) override { return TofSetLaserIntensity(10 + bank); }
    uint32_t ProjectorTemperatureReadGet(sProjectorTemperature* t) override {
        ++temperatureReads;
        if (t) *t = temperature;
        return 1;
    }
    sProjectorTemperature temperature{};
    int temperatureReads = 0;
    uint32_t TofSetLaserIntensityScale(float s) override {
        scale = s;
        return 0;
    }
    uint32_t intensity = 0;
    std::vector<uint32_t> set;
    float scale = 0.0f;
    int powerOffs = 0, standbys = 0, boots = 0;
};

struct NoSupply : CTofVbdCtrlLoop::IBiasSupply {
    void TofBiasWrite(float mv) override { last = mv; }
    float last = 0.0f;
};

// A frame's side band and the record the progress writes.
struct FrameData {
    std::array<uint8_t, kSidebandBytes> side{};
    std::array<uint8_t, kRecordBytes> record{};
    uint8_t flag = 0;
    FrameData(uint32_t number, uint16_t vbd = 512) {
        put16(&side[kSideFrameAt], static_cast<uint16_t>(number));
        put16(&side[kSideVbdAt], vbd);
        side[kSideTemperatureAt] = 100;
    }
    CTofFrameSequencer::sFrameInput in() { return {side.data(), record.data(), {&flag, nullptr}}; }
};

class TofProgrammingTest : public ::testing::Test {
protected:
    fwtest::Rig rig;
    // The drivers are kernel objects: each case makes them on the rig.
    template <class Body>
    void run(Body body) {
        rig.run([&] {
            auto s = std::make_unique<NotingSensor>();
            auto l = std::make_unique<NotingLaser>();
            sensor = s.get();
            laser = l.get();
            host.device = sensor;
            host.laser = laser;
            host.loop = &loop;
            host.rateQ8 = 30720;  // 120 fps: the four-frame schedule
            seq = std::make_unique<CTofFrameSequencer>(host);
            body();
            seq.reset();
        });
    }
    // Frames first..last, frame n on bank n % 4 (one mode unless `modes`).
    void addFrames(uint32_t first, uint32_t last, uint8_t modes = 1) {
        for (uint32_t n = first; n <= last; ++n) {
            Config c = oneMode().modes(modes);
            if (modes == 0) c.pulses(0, 0);
            ASSERT_EQ(0u, seq->TofFrameSeqAddFrame(Bank(n % 4).b, c.data(), n, true));
        }
    }
    // One frame's start and end; the side band names `number`.
    FrameData frame(uint32_t number) {
        FrameData d(number);
        seq->applyNextFrameConfig();
        seq->TofFrameSeqOnFrameDone(d.in());
        return d;
    }
    FakeHost host;
    NotingSensor* sensor = nullptr;
    NotingLaser* laser = nullptr;
    NoSupply supply;
    CTofVbdCtrlLoop loop{&supply};
    std::unique_ptr<CTofFrameSequencer> seq;
};

TEST_F(TofProgrammingTest, StartWritesEachBanksFirstFrameCopiesOnceAndSendsTheSchedule) {
    run([&] {
        addFrames(0, 3);
        ASSERT_EQ(0u, seq->TofFrameSeqConfigureSequence(sequences({{0, 3, 2}}).data()));
        ASSERT_EQ(0u, seq->TofFrameSeqConfigureHW());
        using W = NotingSensor::Write;
        EXPECT_EQ((std::vector<W>{{0, 0}, {1, 1}, {2, 2}, {3, 3}}), sensor->writes);
        // Idle, the first frame's bank is copied into the later ones once.
        EXPECT_EQ((std::vector<std::array<uint8_t, 2>>{{0, 1}, {0, 2}, {0, 3}}), sensor->copies);
        ASSERT_EQ(1u, sensor->tbcs.size());
        EXPECT_EQ((Tbc{0, 1, 2, 3, 4}), sensor->tbcs[0]);
        // The schedule from two records on wraps from frame 3 to frame 0.
        ASSERT_EQ(0u, seq->TofFrameSeqSetHwTbcConfig(2, true));
        EXPECT_EQ((Tbc{2, 3, 0, 1, 4}), sensor->tbcs.back());
        // The laser starts at sequence 0's first bank; the sensor in internal sync.
        EXPECT_EQ(10u, laser->intensity);
        EXPECT_EQ(4u, sensor->SyncModeGet());
    });
}

TEST_F(TofProgrammingTest, ScheduleOfLengthOneLeavesTheOtherBanksNone) {
    run([&] {
        host.rateQ8 = 30 * 256;
        addFrames(0, 3);
        ASSERT_EQ(0u, seq->TofFrameSeqConfigureSequence(sequences({{0, 3, 1}}).data()));
        ASSERT_EQ(0u, seq->TofFrameSeqConfigureHW());
        EXPECT_EQ((Tbc{0, 4, 4, 4, 1}), sensor->tbcs.back());
        // Each frame start is a schedule boundary: the next frame's bank.
        sensor->tbcs.clear();
        frame(0);
        frame(1);
        ASSERT_EQ(2u, sensor->tbcs.size());
        EXPECT_EQ((Tbc{1, 4, 4, 4, 1}), sensor->tbcs[0]);
        EXPECT_EQ((Tbc{2, 4, 4, 4, 1}), sensor->tbcs[1]);
    });
}

TEST_F(TofProgrammingTest, FailedWritesEndProgrammingWithTheirResult) {
    struct Case {
        uint32_t bank, copy, result;
        const char* line;
    } cases[] = {{6, 0, 6, "TofFrameSeqSetFrame failed\n"}, {0, 1, 1, "TofBankConfigCopy failed\n"}};
    run([&] {
        for (const Case& c : cases) {
            seq = std::make_unique<CTofFrameSequencer>(host);
            sensor->tbcs.clear();
            sensor->bankResult = c.bank;
            sensor->copyResult = c.copy;
            TofLog::clear();
            addFrames(0, 3);
            ASSERT_EQ(0u, seq->TofFrameSeqConfigureSequence(sequences({{0, 3, 1}}).data()));
            EXPECT_EQ(c.result, seq->TofFrameSeqConfigureHW());
            EXPECT_TRUE(TofLog::has(c.line)) << c.line;
            EXPECT_TRUE(sensor->tbcs.empty());
        }
    });
}

// Each frame start writes the next record into its bank; each frame done
// records the frame that came and steps the laser to the next bank.
TEST_F(TofProgrammingTest, FramesRunOneAheadAndRecordWhatWasCaptured) {
    run([&] {
        addFrames(0, 5);
        ASSERT_EQ(0u, seq->TofFrameSeqConfigureSequence(sequences({{0, 5, 1}}).data()));
        ASSERT_EQ(0u, seq->TofFrameSeqConfigureHW());
        sensor->writes.clear();
        laser->intensity = 77;
        FrameData d = frame(0);
        EXPECT_EQ(kRecordValid, get32(&d.record[kRecordKindAt]));
        EXPECT_EQ(0u, d.record[kRecordBankAt]);
        EXPECT_EQ(800u, get16(&d.record[kRecordPllAt]));
        // The laser read back replaces the image's intensity.
        EXPECT_EQ(77u, get16(&d.record[kRecordImageAt + kGlobalAt + kIntensityAt]));
        EXPECT_EQ(0x80, d.flag);  // a frame of modes
        ASSERT_EQ(1u, sensor->writes.size());
        EXPECT_EQ((NotingSensor::Write{1, 1}), sensor->writes[0]);
        frame(1);
        frame(2);
        frame(3);
        // Frame 4 on bank 0 at the fourth start, frame 5 after it; then the wrap.
        frame(4);
        frame(5);
        using W = NotingSensor::Write;
        EXPECT_EQ((std::vector<W>{{1, 1}, {2, 2}, {3, 3}, {0, 4}, {1, 5}, {0, 0}}), sensor->writes);
        // The fourth start began a schedule cycle from frame 4: banks 0, 1, then the wrap.
        EXPECT_EQ((Tbc{0, 1, 0, 1, 4}), sensor->tbcs.back());
        ASSERT_NE(nullptr, seq->Current());
        EXPECT_EQ(0u, seq->Current()->number);
        EXPECT_EQ(0u, sensor->resyncs.size());
    });
}

TEST_F(TofProgrammingTest, RecordsWithoutModesAreWrittenAtFrameDone) {
    run([&] {
        addFrames(0, 3, 0);
        ASSERT_EQ(0u, seq->TofFrameSeqConfigureSequence(sequences({{0, 3, 1}}).data()));
        ASSERT_EQ(0u, seq->TofFrameSeqConfigureHW());
        sensor->writes.clear();
        seq->applyNextFrameConfig();
        EXPECT_TRUE(sensor->writes.empty());
        FrameData d(0);
        seq->TofFrameSeqOnFrameDone(d.in());
        ASSERT_EQ(1u, sensor->writes.size());
        EXPECT_EQ((NotingSensor::Write{2, 2}), sensor->writes[0]);
        EXPECT_EQ(0, d.flag);
    });
}

TEST_F(TofProgrammingTest, LaggingMetadataIsMarkedAndTwoInARowResynchroniseOnce) {
    run([&] {
        host.logLevel = 20;
        addFrames(0, 3);
        ASSERT_EQ(0u, seq->TofFrameSeqConfigureSequence(sequences({{0, 3, 1}}).data()));
        ASSERT_EQ(0u, seq->TofFrameSeqConfigureHW());
        FrameData a(0);
        seq->TofFrameSeqOnFrameDone(a.in());  // in step: valid
        FrameData b(0);                       // frame 1 came with frame 0's side band, in frame 0's buffer
        b.record = a.record;
        seq->TofFrameSeqOnFrameDone(b.in());
        // A record of no kind: nothing of frame 0's record stays in it.
        EXPECT_EQ(kRecordMismatch, get32(&b.record[kRecordKindAt]));
        EXPECT_EQ(b.record, decltype(b.record){});
        EXPECT_TRUE(TofLog::has("Metadata mismatch: Frame: 1 Metadata: 0\n"));
        EXPECT_TRUE(sensor->resyncs.empty());
        sensor->tbcs.clear();
        FrameData c(1);
        seq->TofFrameSeqOnFrameDone(c.in());
        ASSERT_EQ(1u, sensor->resyncs.size());
        EXPECT_EQ((std::array<uint8_t, 2>{3, 0}), sensor->resyncs[0]);
        // The schedule resent from the record after the next: frames 0 to 3.
        ASSERT_EQ(1u, sensor->tbcs.size());
        EXPECT_EQ((Tbc{0, 1, 2, 3, 4}), sensor->tbcs[0]);
        FrameData e(3);  // in step again
        seq->TofFrameSeqOnFrameDone(e.in());
        EXPECT_EQ(kRecordValid, get32(&e.record[kRecordKindAt]));
        EXPECT_EQ(1u, sensor->resyncs.size());
    });
}

TEST_F(TofProgrammingTest, RuntimeReplacementTakesItsPlaceBeforeItIsWritten) {
    run([&] {
        addFrames(0, 3);
        ASSERT_EQ(0u, seq->TofFrameSeqConfigureSequence(sequences({{0, 3, 1}}).data()));
        ASSERT_EQ(0u, seq->TofFrameSeqConfigureHW());
        host.streaming = true;
        const unsigned free = seq->FreeFrames();
        Config two = oneMode();
        two.b[kBankAt + kBankSpotBytesAt] = 0x5A;
        ASSERT_EQ(0u, seq->TofFrameSeqAddFrame(Bank(2).b, two.data(), 2, true));
        ASSERT_NE(nullptr, seq->RuntimeUpdates());
        sensor->writes.clear();
        EXPECT_EQ(free - 1, seq->FreeFrames());
        frame(0);  // frame 2 becomes the next: replaced, the old one back
        EXPECT_EQ(nullptr, seq->RuntimeUpdates());
        EXPECT_EQ(free, seq->FreeFrames());
        EXPECT_EQ(2u, seq->Next()->number);
        seq->applyNextFrameConfig();
        ASSERT_EQ(2u, sensor->writes.size());
        EXPECT_EQ((NotingSensor::Write{2, 2}), sensor->writes[1]);
        EXPECT_EQ(0x5A, sensor->lastImage[kBankSpotBytesAt]);
    });
}

TEST_F(TofProgrammingTest, DisabledBankRunsDarkAndRecordsIntensityZero) {
    run([&] {
        addFrames(0, 3);
        ASSERT_EQ(0u, seq->TofFrameSeqConfigureSequence(sequences({{0, 3, 1}}).data()));
        EXPECT_EQ(0u, seq->SetTofBankOverride(1, 0));  // another selector changes nothing
        EXPECT_TRUE(seq->BankLaserEnabled(0));
        EXPECT_EQ(0u, seq->SetTofBankOverride(0, 0xB));  // banks 0, 1 and 3 emit
        EXPECT_FALSE(seq->BankLaserEnabled(2));
        ASSERT_EQ(0u, seq->TofFrameSeqConfigureHW());
        frame(0);
        EXPECT_EQ(11u, laser->intensity);  // bank 1's
        frame(1);
        EXPECT_EQ(0u, laser->intensity);  // bank 2 next: dark
        laser->intensity = 55;            // whatever the part says, bank 2's record says 0
        FrameData d = frame(2);
        EXPECT_EQ(2u, d.record[kRecordBankAt]);
        EXPECT_EQ(0u, get16(&d.record[kRecordImageAt + kGlobalAt + kIntensityAt]));
        EXPECT_EQ(13u, laser->intensity);
    });
}

// The first burst's parameters: frames of 16.667 ms (8.333 ms exposed) in
// schedules of four; at 120 fps the sensor runs free and the schedule is
// longer than the rate allows; at 32 fps the firmware's burst waits out
// the blanking and the rest of the period; at 0 fps nothing is triggered.
TEST_F(TofProgrammingTest, FrameSyncParametersFollowTheRateAndTheNextFrame) {
    struct Case {
        uint32_t rateQ8;
        int triggers;
        std::vector<bool> freeRun;
        double burstMs;
        bool invalid;
    } cases[] = {
        {30720, 1, {true}, 0.0, true}, {8192, 1, {false}, 8.3333 + 58.3333, false}, {0, 0, {false}, 8.3333, false}};
    run([&] {
        for (const Case& c : cases) {
            host.rateQ8 = c.rateQ8;
            seq = std::make_unique<CTofFrameSequencer>(host);
            addFrames(0, 3);
            ASSERT_EQ(0u, seq->TofFrameSeqConfigureSequence(sequences({{0, 3, 1}}).data()));
            ASSERT_EQ(0u, seq->TofFrameSeqConfigureHW());
            sensor->triggers = 0;
            sensor->freeRun.clear();
            TofLog::clear();
            seq->UpdateFrameSyncParams();
            EXPECT_EQ(4u, seq->TbcLength()) << c.rateQ8;
            EXPECT_EQ(c.triggers, sensor->triggers) << c.rateQ8;
            EXPECT_EQ(c.freeRun, sensor->freeRun) << c.rateQ8;
            if (c.burstMs > 0.0) {
                EXPECT_NEAR(c.burstMs, seq->BurstDelayNs() / 1e6, 1e-3) << c.rateQ8;
            }
            EXPECT_EQ(c.invalid, TofLog::has("Error: Invalid FPS setting")) << c.rateQ8;
            EXPECT_TRUE(TofLog::has("Frame Duration: Total = 0.016667, Exposure = 0.008333"));
        }
    });
}

// After the first burst the frame-sync timer triggers each one: armed at
// the frame start the sensor names, for the burst delay less twice the
// time the task took to see the frame start (never below 0).
TEST_F(TofProgrammingTest, TheNextBurstIsTimedFromTheFrameStartTheSensorNames) {
    struct Case {
        bool reconfigure;
        double sinceNs;
        std::vector<uint32_t> starts;
    } cases[] = {{false, 0.0, {}}, {true, 1e6, {64666666}}, {true, 1e9, {0}}};
    run([&] {
        for (const Case& c : cases) {
            host.rateQ8 = 8192;  // 32 fps: mode 1, firmware-timed
            seq = std::make_unique<CTofFrameSequencer>(host);
            seq->TofSetInternalFSync(1);
            addFrames(0, 3);
            ASSERT_EQ(0u, seq->TofFrameSeqConfigureSequence(sequences({{0, 3, 1}}).data()));
            ASSERT_EQ(0u, seq->TofFrameSeqConfigureHW());
            seq->UpdateFrameSyncParams();
            host.timerStarts.clear();
            sensor->reconfigure = c.reconfigure;
            host.nsSince = c.sinceNs;
            seq->ScheduleNextBurst(1234, false);
            ASSERT_EQ(c.starts.size(), host.timerStarts.size()) << c.sinceNs;
            if (!c.starts.empty()) {
                EXPECT_NEAR(c.starts[0], host.timerStarts[0], 2.0) << c.sinceNs;
            }
        }
    });
}

// The timer's expiry triggers the next cycle at the rate in effect; a
// requested rate that differs is taken over first (its parameters worked
// out, which trigger), and a rate of 0 leaves the laser off with the bias
// 2 V less negative.
TEST_F(TofProgrammingTest, TheTimersExpiryTriggersOrTakesTheRequestedRateOver) {
    struct Case {
        uint32_t before, requested;
        int triggers;
        bool parameters;
        int laserOffs;
    } cases[] = {{8192, 8192, 1, false, 0}, {8192, 1024, 1, true, 0}, {8192, 0, 0, true, 1}};
    run([&] {
        for (const Case& c : cases) {
            host.rateQ8 = c.before;
            seq = std::make_unique<CTofFrameSequencer>(host);
            addFrames(0, 3);
            ASSERT_EQ(0u, seq->TofFrameSeqConfigureSequence(sequences({{0, 3, 1}}).data()));
            ASSERT_EQ(0u, seq->TofFrameSeqConfigureHW());
            seq->TofOnFakeFSyncTimer();  // the stream's rate taken over (from the 120 of the start)
            ASSERT_EQ(c.before, seq->RateInEffectQ8());
            host.rateQ8 = c.requested;
            sensor->triggers = 0;
            laser->powerOffs = 0;
            loop.SetVSPAD(-20.0f);
            TofLog::clear();
            seq->TofFakeSyncFired();
            seq->TofOnFakeFSyncTimer();
            EXPECT_EQ(c.triggers, sensor->triggers) << c.requested;
            EXPECT_EQ(c.parameters, TofLog::has("New Frame Rate")) << c.requested;
            EXPECT_EQ(c.requested, seq->RateInEffectQ8()) << c.requested;
            EXPECT_EQ(4u, sensor->SyncModeGet()) << c.requested;
            EXPECT_EQ(c.laserOffs, laser->powerOffs) << c.requested;
            if (c.laserOffs) {
                // The supply alone: the loop keeps the bias it drives.
                EXPECT_NEAR(-18000.0f, supply.last, 10.0f);
                EXPECT_NEAR(-20.0f, loop.Vspad(), 0.01f);
                EXPECT_NEAR(-20.0f, g_tofLastVspad, 0.01f);
            }
        }
    });
}

// At 4 fps or less the laser pauses after each burst (standby, off, the
// bias supply 2 V less negative while the loop keeps its bias); the next
// expiry resumes it before the burst: the supply back at the loop's bias,
// the laser booted and set for the next bank, then the trigger. A sensor
// found off is powered on and its capture and stream started again, its
// parameters worked out; while the stream ends the laser stays off. A
// laser already on is not booted again.
TEST_F(TofProgrammingTest, ALaserPausedBetweenLowRateBurstsIsResumedBeforeTheNext) {
    struct Case {
        bool sensorOff, ending;
        int boots, powerOns, restarts, starts, triggers, powerOffs;
        bool parameters, stopping;
    } cases[] = {
        {false, false, 1, 0, 0, 0, 1, 1, false, false},
        {true, false, 1, 1, 1, 1, 1, 1, true, false},
        {false, true, 1, 0, 0, 0, 1, 2, false, true},
    };
    run([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.sensorOff * 2 + c.ending);
            host.rateQ8 = 1024;
            host.ending = false;
            sensor->powered = true;
            seq = std::make_unique<CTofFrameSequencer>(host);
            addFrames(0, 3);
            ASSERT_EQ(0u, seq->TofFrameSeqConfigureSequence(sequences({{0, 3, 1}}).data()));
            ASSERT_EQ(0u, seq->TofFrameSeqConfigureHW());
            seq->TofOnFakeFSyncTimer();  // 4 fps taken over
            ASSERT_EQ(1024u, seq->RateInEffectQ8());
            loop.SetVSPAD(-20.0f);
            laser->powerOffs = laser->boots = 0;
            for (uint32_t n = 0; n < 4 && laser->powerOffs == 0; ++n) frame(n);
            ASSERT_EQ(1, laser->powerOffs);
            EXPECT_EQ(0u, laser->IsPowerOn());
            EXPECT_NEAR(-18000.0f, supply.last, 10.0f);
            EXPECT_NEAR(-20.0f, loop.Vspad(), 0.01f);
            sensor->powered = !c.sensorOff;
            host.ending = c.ending;
            sensor->triggers = sensor->powerOns = sensor->starts = host.restarts = 0;
            laser->set.clear();
            TofLog::clear();
            seq->TofFakeSyncFired();
            seq->TofOnFakeFSyncTimer();
            EXPECT_EQ(c.boots, laser->boots);
            EXPECT_NEAR(-20000.0f, supply.last, 10.0f);  // the loop's bias back first
            EXPECT_EQ(c.powerOns, sensor->powerOns);
            EXPECT_EQ(c.restarts, host.restarts);
            EXPECT_EQ(c.starts, sensor->starts);
            EXPECT_EQ(c.triggers, sensor->triggers);
            EXPECT_EQ(c.parameters, TofLog::has("New Frame Rate 4.000000 tbcnum 4"));
            EXPECT_EQ(c.powerOffs, laser->powerOffs);
            EXPECT_EQ(c.stopping, TofLog::has("RestartLaserIntensity called while stopping. Turn off Dozire."));
            // Set for the next record's bank unless the stream ends.
            EXPECT_EQ(c.ending ? 0u : 1u, laser->set.size());
            EXPECT_EQ(c.ending ? 0u : 1u, laser->IsPowerOn());
            // A resume finding the laser on leaves it alone.
            if (!c.ending) {
                laser->boots = 0;
                seq->TofDozizovivResume();
                EXPECT_EQ(0, laser->boots);
            }
        }
    });
}

// At 40 fps or less the laser pauses after a burst whose last frame the
// sensor's count names (1 at that frame's start); a new rate taken over at
// that cycle's start triggers its burst at once, and that burst runs lit.
TEST_F(TofProgrammingTest, AtFortyFramesOrLessTheLaserPausesAfterABurstNotBeforeATakenOverOne) {
    struct Case {
        uint32_t requested;
        int powerOffs;
        bool takenOver;
    } cases[] = {{8192, 1, false}, {1024, 0, true}};
    run([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.requested);
            host.rateQ8 = 8192;
            seq = std::make_unique<CTofFrameSequencer>(host);
            addFrames(0, 3);
            ASSERT_EQ(0u, seq->TofFrameSeqConfigureSequence(sequences({{0, 3, 1}}).data()));
            ASSERT_EQ(0u, seq->TofFrameSeqConfigureHW());
            seq->TofOnFakeFSyncTimer();  // 32 fps taken over
            ASSERT_EQ(8192u, seq->RateInEffectQ8());
            sensor->tbcCount = 1;
            laser->powerOffs = 0;
            host.rateQ8 = c.requested;
            TofLog::clear();
            for (uint32_t n = 0; n < 4; ++n) frame(n);
            EXPECT_EQ(c.powerOffs, laser->powerOffs);
            EXPECT_EQ(c.takenOver, TofLog::has("New Frame Rate 4.000000 tbcnum 4"));
            EXPECT_EQ(c.requested, seq->RateInEffectQ8());
        }
    });
}

// Each frame with its side band reads the laser's temperatures (the
// driver's thermal guard runs there): printed with debug bit 5, an event
// and a reading out of range marking status bits 4 and 3, which stay.
TEST_F(TofProgrammingTest, EachFrameReadsTheLasersTemperaturesAndMarksItsAlarms) {
    run([&] {
        addFrames(0, 3);
        ASSERT_EQ(0u, seq->TofFrameSeqConfigureSequence(sequences({{0, 3, 1}}).data()));
        ASSERT_EQ(0u, seq->TofFrameSeqConfigureHW());
        laser->temperature.ntc = 41.5f;
        laser->temperature.die = 38.25f;
        frame(0);
        EXPECT_EQ(1, laser->temperatureReads);
        EXPECT_EQ(0u, seq->TofStatusFlags());
        EXPECT_FALSE(TofLog::has("TofProjectorTemp"));
        seq->SetDebugFlags(CTofFrameSequencer::kDebugTemperature);
        laser->temperature.events = 2;
        frame(1);
        EXPECT_TRUE(TofLog::has("TofProjectorTemp: 1 - 41.500, 38.250"));
        EXPECT_EQ(CTofFrameSequencer::kStatusTemperatureEvent, seq->TofStatusFlags());
        laser->temperature = {};
        laser->temperature.outOfRange = 1;
        frame(2);
        EXPECT_EQ(CTofFrameSequencer::kStatusTemperatureEvent | CTofFrameSequencer::kStatusTemperatureRange,
                  seq->TofStatusFlags());
        // A frame without its side band reads nothing.
        CTofFrameSequencer::sFrameInput none = {nullptr, nullptr, {nullptr, nullptr}};
        seq->applyNextFrameConfig();
        seq->TofFrameSeqOnFrameDone(none);
        EXPECT_EQ(3, laser->temperatureReads);
    });
}

// While an agile change past its rate step runs, neither the timer's
// expiry nor a resume takes a newly requested rate over: the rate in
// effect stays until the change ends.
TEST_F(TofProgrammingTest, AnAgileChangeInProgressHoldsTheRateInEffect) {
    std::array<uint32_t, 9> words{};
    words[0] = 700;
    for (unsigned b = 0; b < 4; ++b) words[1 + 2 * b] = 90, words[2 + 2 * b] = 110;
    run([&] {
        for (const bool resume : {false, true}) {
            SCOPED_TRACE(resume);
            host.rateQ8 = 8192;
            sensor->powered = true;
            sensor->streaming = false;
            seq = std::make_unique<CTofFrameSequencer>(host);
            addFrames(0, 3);
            ASSERT_EQ(0u, seq->TofFrameSeqConfigureSequence(sequences({{0, 3, 4}}).data()));
            ASSERT_EQ(0u, seq->TofFrameSeqConfigureHW());
            sensor->streaming = true;
            seq->TofOnFakeFSyncTimer();
            ASSERT_EQ(8192u, seq->RateInEffectQ8());
            ASSERT_EQ(0u, seq->TofCurrAgileFreqArraySet(words.data(), 9));
            ASSERT_EQ(2u, seq->AgileState());
            host.rateQ8 = 1024;
            TofLog::clear();
            if (resume) {
                seq->TofDozizovivResume();
            } else {
                seq->TofOnFakeFSyncTimer();
            }
            EXPECT_EQ(8192u, seq->RateInEffectQ8());
            EXPECT_FALSE(TofLog::has("New Frame Rate"));
        }
    });
}

// Agile clocking: nine words or nothing. A new PLL goes to the streaming
// sensor at a schedule cycle's start, the frames' pulse counts follow at
// the next boundary (the frame in effect losing the PLL's settling time
// from its exposure), then the PLL is current; the same PLL only updates
// the pulse counts at a boundary; a rate change runs first; an array
// while a PLL change runs waits for its end. Idle, the PLL goes at once.
TEST_F(TofProgrammingTest, AgileClockingSendsThePllAtACycleStartAndThePulsesAtTheBoundary) {
    using Seq = CTofFrameSequencer;
    const auto words = [](uint32_t pll) {
        std::array<uint32_t, 9> w{};
        w[0] = pll;
        for (unsigned b = 0; b < 4; ++b) w[1 + 2 * b] = 90, w[2 + 2 * b] = 110;
        return w;
    };
    run([&] {
        const auto start = [&] {
            seq = std::make_unique<Seq>(host);
            sensor->streaming = false;
            addFrames(0, 3);
            ASSERT_EQ(0u, seq->TofFrameSeqConfigureSequence(sequences({{0, 3, 4}}).data()));
            ASSERT_EQ(0u, seq->TofFrameSeqConfigureHW());
            sensor->streaming = true;
            sensor->plls.clear();
            TofLog::clear();
        };
        start();
        EXPECT_EQ(1u, seq->TofCurrAgileFreqArraySet(nullptr, 9));
        EXPECT_EQ(1u, seq->TofCurrAgileFreqArraySet(words(700).data(), 8));
        EXPECT_FALSE(seq->AgileActive());
        // A new PLL: frame done countdowns run 2, 1, 0, 3 (cycle start), 2, 1, 0.
        ASSERT_EQ(0u, seq->TofCurrAgileFreqArraySet(words(700).data(), 9));
        EXPECT_EQ(2u, seq->AgileState());
        EXPECT_TRUE(sensor->plls.empty());  // not before a cycle starts
        std::vector<uint32_t> states;
        double trimmed = 0.0;
        for (uint32_t n = 0; n < 8; ++n) {
            frame(n % 4);
            states.push_back(seq->AgileState());
            // A second array while the change runs waits for its end.
            if (n == 0) {
                ASSERT_EQ(0u, seq->TofCurrAgileFreqArraySet(words(800).data(), 9));
            }
            if (seq->AgileState() == 4 && trimmed == 0.0) {
                const unsigned b = seq->Current()->Bank();
                trimmed = static_cast<double>(get32(seq->InEffectImage(b) + kBankAt + kExposurePulsesAt)) /
                          get32(seq->ProgrammedImage(b) + kBankAt + kExposurePulsesAt);
            }
        }
        // The pending array's PLL (800) differs from the one now current.
        EXPECT_EQ((std::vector<uint32_t>{2, 2, 2, 3, 3, 3, 4, 2}), states);
        EXPECT_GT(trimmed, 0.9);
        EXPECT_LT(trimmed, 1.0);
        ASSERT_EQ(1u, sensor->plls.size());
        EXPECT_EQ(700, sensor->plls[0].first);
        EXPECT_TRUE(sensor->plls[0].second);
        EXPECT_EQ(700, seq->CurrentPll());
        EXPECT_TRUE(TofLog::has("Agile clocking update: PLL=700, B0=90,110"));
        // The frames keep their time: the PRI pair and the pulses for it.
        const auto* f0 = reinterpret_cast<const Seq::sFrame*>(seq->Sequence(0).run);
        EXPECT_EQ(90, f0->hostOrder[kGlobalAt + kPriEntriesAt + 1]);
        EXPECT_EQ(110, f0->hostOrder[kGlobalAt + kPriEntriesAt + kPriEntryBytes + 1]);
        EXPECT_EQ(1, f0->hostOrder[kGlobalAt + kPriLastAt]);
        // The same PLL and rate: the pulse counts alone, at a boundary.
        start();
        seq->SetAgile(true, 800, {});
        ASSERT_EQ(0u, seq->TofCurrAgileFreqArraySet(words(800).data(), 9));
        EXPECT_EQ(5u, seq->AgileState());
        for (uint32_t n = 0; n < 3; ++n) frame(n);
        EXPECT_EQ(0u, seq->AgileState());
        EXPECT_TRUE(sensor->plls.empty());
        EXPECT_TRUE(TofLog::has("Agile clocking update: PLL=800"));
        // A rate change runs first: state 1 until the rate is in effect.
        start();
        host.rateQ8 = 8192;
        ASSERT_EQ(0u, seq->TofCurrAgileFreqArraySet(words(700).data(), 9));
        EXPECT_EQ(1u, seq->AgileState());
        frame(0);
        EXPECT_EQ(1u, seq->AgileState());
        seq->TofOnFakeFSyncTimer();  // the rate taken over
        frame(1);
        EXPECT_EQ(2u, seq->AgileState());
        host.rateQ8 = 30720;
        // Idle, the PLL goes to the sensor at once.
        start();
        sensor->streaming = false;
        ASSERT_EQ(0u, seq->TofCurrAgileFreqArraySet(words(650).data(), 9));
        ASSERT_EQ(1u, sensor->plls.size());
        EXPECT_EQ(650, sensor->plls[0].first);
        EXPECT_FALSE(sensor->plls[0].second);
    });
}

// A rate asked while streaming starts the next burst at once, but only
// when the sensor has no cycle left; an expiry still to be served, or a
// side-band error's restart, is not doubled.
TEST_F(TofProgrammingTest, ARateUpdateBurstsAtOnceOnlyWhenTheSensorIsIdle) {
    struct Case {
        uint32_t tbcCount;
        bool running, fired;
        std::vector<uint32_t> starts;
    } cases[] = {{0, false, false, {0}}, {0, true, false, {0}}, {2, true, false, {}}, {0, false, true, {}}};
    run([&] {
        for (const Case& c : cases) {
            seq = std::make_unique<CTofFrameSequencer>(host);
            host.timerStarts.clear();
            host.timerRunning = c.running;
            sensor->tbcCount = c.tbcCount;
            if (c.fired) seq->TofFakeSyncFired();
            seq->ScheduleNextBurst(0, true);
            EXPECT_EQ(c.starts, host.timerStarts) << c.tbcCount << c.running << c.fired;
            EXPECT_EQ(!c.starts.empty(), host.timerRunning) << c.tbcCount << c.running << c.fired;
        }
    });
}

TEST_F(TofProgrammingTest, ASideBandErrorRestartsTheTimerForOneCycle) {
    run([&] {
        seq->TofSidebandErrorRecovery();  // no sequence: 30 fps
        addFrames(0, 3);
        ASSERT_EQ(0u, seq->TofFrameSeqConfigureSequence(sequences({{0, 3, 1}}).data()));
        ASSERT_EQ(0u, seq->TofFrameSeqConfigureHW());
        seq->UpdateFrameSyncParams();
        seq->TofSidebandErrorRecovery();  // four frames of 16.667 ms
        host.ending = true;
        seq->TofSidebandErrorRecovery();
        // While the sensor runs its self-test nothing is timed.
        host.ending = false;
        sensor->dnl = 1;
        seq->TofSidebandErrorRecovery();
        EXPECT_EQ(1u, seq->UpdateFrameSyncParams());
        ASSERT_EQ(2u, host.timerStarts.size());
        EXPECT_EQ(33333333u, host.timerStarts[0]);
        EXPECT_NEAR(66666667.0, host.timerStarts[1], 100.0);
    });
}

// Compliance mode's four frames (100-103) on the type's bank, their pulse
// counts, intensity and PRI picked by the type; one sequence on the
// internal sync, pending while streaming; a type past the last adds none.
TEST_F(TofProgrammingTest, ComplianceTypesPickTheirBankPulsesAndEndFrame) {
    struct Case {
        uint32_t type;
        uint8_t bank;
        uint32_t frame[2], exposure[2];
        uint8_t intensity[2], pri;
        uint32_t end;
    } cases[] = {{5, 1, {150000, 1375000}, {25000, 1250000}, {0x8D, 0x8D}, 48, 101},
                 {14, 0, {3000000, 2000000}, {2500000, 1750000}, {141, 0}, 48, 100},
                 {24, 0, {280851, 280851}, {25531, 25531}, {170, 170}, 47, 100},
                 {39, 3, {434042, 434042}, {178723, 178723}, {170, 170}, 47, 100}};
    run([&] {
        for (const Case& c : cases) {
            seq = std::make_unique<CTofFrameSequencer>(host);
            ASSERT_EQ(0u, seq->TofStartComplianceMode(c.type, true));
            EXPECT_EQ(static_cast<int32_t>(c.type), seq->ComplianceType());
            EXPECT_EQ(c.end, seq->ComplianceEndFrame()) << c.type;
            EXPECT_EQ(1u, seq->TofGetInternalFSync());
            EXPECT_EQ(4u, sensor->SyncModeGet());
            ASSERT_TRUE(seq->Configured()) << c.type;
            ASSERT_EQ(1u, seq->SequenceCount());
            EXPECT_EQ(100u, seq->Sequence(0).first);
            EXPECT_EQ(103u, seq->Sequence(0).last);
            unsigned n = 0;
            for (const auto* h = seq->Sequence(0).run; h && n < 4; h = h->next, ++n) {
                const auto* f = reinterpret_cast<const CTofFrameSequencer::sFrame*>(h);
                const uint8_t* g = f->hostOrder + kGlobalAt;
                EXPECT_EQ(100u + n, h->number);
                EXPECT_EQ(c.bank, h->Bank()) << c.type;
                EXPECT_EQ(c.frame[n % 2], get32(f->hostOrder + kBankAt + kFramePulsesAt)) << c.type << " " << n;
                EXPECT_EQ(c.exposure[n % 2], get32(f->hostOrder + kBankAt + kExposurePulsesAt)) << c.type << " " << n;
                EXPECT_EQ(c.intensity[n % 2], g[kIntensityAt]) << c.type << " " << n;
                EXPECT_EQ(c.pri, g[kPriEntriesAt + 1]) << c.type;
                EXPECT_EQ(0u, g[kModesAt]);
            }
            EXPECT_EQ(4u, n) << c.type;
        }
        seq = std::make_unique<CTofFrameSequencer>(host);
        seq->TofStartComplianceMode(40, false);
        EXPECT_FALSE(seq->Configured());
        EXPECT_EQ(16u, seq->FreeFrames());
        host.streaming = true;
        seq = std::make_unique<CTofFrameSequencer>(host);
        seq->TofStartComplianceMode(5, false);
        EXPECT_EQ(1u, seq->PendingState());
        EXPECT_FALSE(seq->Configured());
        host.streaming = false;
    });
}

// A one-shot compliance run puts the laser in standby as its end frame
// (101 for type 5) is done; a run that is not one-shot goes on.
TEST_F(TofProgrammingTest, AOneShotComplianceRunStopsTheLaserAfterItsEndFrame) {
    run([&] {
        for (const bool oneShot : {true, false}) {
            seq = std::make_unique<CTofFrameSequencer>(host);
            laser->standbys = 0;
            TofLog::clear();
            ASSERT_EQ(0u, seq->TofStartComplianceMode(5, oneShot));
            ASSERT_EQ(0u, seq->TofFrameSeqConfigureHW());
            frame(100);
            EXPECT_EQ(0, laser->standbys);
            frame(101);
            EXPECT_EQ(oneShot ? 1 : 0, laser->standbys);
            EXPECT_EQ(oneShot, TofLog::has("One shot compliance sequence done, turning off projector"));
        }
    });
}

// Compliance mode started while streaming waits for the schedule's
// boundary; its own sequence taking over there keeps it on (the type, its
// one-shot end), and its end frame then stops the laser.
TEST_F(TofProgrammingTest, ComplianceStartedWhileStreamingStaysOnWhenItsSequenceTakesOver) {
    run([&] {
        addFrames(0, 3);
        ASSERT_EQ(0u, seq->TofFrameSeqConfigureSequence(sequences({{0, 3, 1}}).data()));
        ASSERT_EQ(0u, seq->TofFrameSeqConfigureHW());
        host.streaming = true;
        ASSERT_EQ(0u, seq->TofStartComplianceMode(7, true));  // bank 2, ends after 101
        EXPECT_EQ(1u, seq->PendingState());
        laser->standbys = 0;
        unsigned frames = 0;
        for (uint32_t n = 0; seq->PendingState() != 0 && frames < 12; n = (n + 1) % 4, ++frames) frame(n);
        ASSERT_EQ(0u, seq->PendingState()) << "taken over within three cycles";
        EXPECT_TRUE(seq->IsTofComplianceModeEnabled());
        EXPECT_EQ(7, seq->ComplianceType());
        ASSERT_NE(nullptr, seq->Next());
        EXPECT_EQ(101u, seq->Next()->number);
        EXPECT_EQ(2u, seq->Next()->Bank());
        const int before = laser->standbys;
        frame(100);
        frame(101);
        EXPECT_EQ(before + 1, laser->standbys) << "the one-shot run's end frame";
        host.streaming = false;
    });
}

// Built-in sequences: their frames on the banks asked (above 3 all four),
// numbered 10000 on and 20000 on by turns (201-204 from their own
// starts), one sequence of what was added; 102 on the external sync, the
// others on the internal one; a type not built changes nothing.
TEST_F(TofProgrammingTest, BuiltinSequencesAddTheirFramesOnTheBanksAsked) {
    using Seq = CTofFrameSequencer;
    struct Case {
        uint32_t type, index, bank;
        uint32_t first, last;
        unsigned offsets, preloads;
        uint32_t sync;
    } cases[] = {{101, 0xFFFFFFFF, 2, 10000, 10000, 0, 0, 4},
                 {102, 0xFFFFFFFF, 9, 20000, 20003, 0, 0, 3},
                 {103, 1, 9, 10000, 10003, 0, 0, 4},
                 {201, 0x20, 9, 0, 179, 180, 0xF, 4},
                 {202, 0xFFFFFFFF, 1, 11264, 11443, 180, 0x2, 4},
                 {203, 0xFFFFFFFF, 0, 50176, 50245, 70, 0x1, 4},
                 {204, 0xFFFFFFFF, 9, 53248, 53251, 0, 0, 4}};
    run([&] {
        seq = std::make_unique<Seq>(host);
        EXPECT_EQ(1u, seq->TofConfigureBuiltinSequence(306, 0, 0, 0, 0));
        EXPECT_EQ(1u, seq->TofConfigureBuiltinSequence(103, 4, 0, 0, 0));
        EXPECT_FALSE(seq->Configured());
        for (const Case& c : cases) {
            // The second built-in sequence in a row numbers from 20000.
            seq = std::make_unique<Seq>(host);
            if (c.first == 20000) seq->TofConfigureBuiltinSequence(101, 0, 0, 0, 0);
            ASSERT_EQ(0u, seq->TofConfigureBuiltinSequence(c.type, c.index, 0xFFFFFFFF, 0xFFFFFFFF, c.bank)) << c.type;
            ASSERT_TRUE(seq->Configured()) << c.type;
            ASSERT_EQ(1u, seq->SequenceCount());
            EXPECT_EQ(c.first, seq->Sequence(0).first) << c.type;
            EXPECT_EQ(c.last, seq->Sequence(0).last) << c.type;
            EXPECT_EQ(730u - c.offsets, seq->FreeOffsetFrames()) << c.type;
            EXPECT_EQ(c.preloads, seq->PreloadMask()) << c.type;
            EXPECT_EQ(c.sync, sensor->SyncModeGet()) << c.type;
            const unsigned frames = c.offsets ? 0 : c.last - c.first + 1;
            EXPECT_EQ(16u - frames, seq->FreeFrames()) << c.type;
            unsigned n = 0;
            for (const auto* h = seq->Sequence(0).run; h; h = h->next, ++n) {
                EXPECT_EQ(c.first + n, h->number) << c.type;
                const unsigned bank = c.type == 103 ? c.index : c.bank <= 3 ? c.bank : (c.offsets ? n % 4 : n);
                EXPECT_EQ(bank, h->Bank()) << c.type << " " << n;
            }
            EXPECT_EQ(c.last - c.first + 1, n) << c.type;
        }
    });
}

// The rasters step the spots and come back where they began; the sweep
// names its spot bytes; the spot-table frames take the sensor variant's
// pulses and fill one table a bank.
TEST_F(TofProgrammingTest, BuiltinRastersSweepsAndSpotTables) {
    using Seq = CTofFrameSequencer;
    run([&] {
        for (const uint32_t type : {201u, 202u}) {
            seq = std::make_unique<Seq>(host);
            ASSERT_EQ(0u, seq->TofConfigureBuiltinSequence(type, 0x20, 7, 8, 0));
            int x = 0, y = 0, maxX = 0, maxY = 0;
            for (const auto* h = seq->Sequence(0).run; h; h = h->next) {
                const auto* o = reinterpret_cast<const Seq::sOffsetFrame*>(h);
                EXPECT_EQ(1u, o->offsetFlags);
                x += o->xy[0];
                y += o->xy[1];
                maxX = std::max(maxX, x);
                maxY = std::max(maxY, y);
            }
            EXPECT_EQ(0, x) << type;
            EXPECT_EQ(0, y) << type;
            EXPECT_EQ(type == 201 ? 16 : 17, maxX);
            EXPECT_EQ(type == 201 ? 8 : 9, maxY);
            const uint8_t* preload = seq->BuiltinConfig(0);
            EXPECT_EQ(0x20, preload[kGlobalAt + kIntensityAt]);
            EXPECT_EQ(7, preload[kBankAt + 0x652]);
            EXPECT_EQ(8, preload[kBankAt + 0x653]);
        }
        seq = std::make_unique<Seq>(host);
        ASSERT_EQ(0u, seq->TofConfigureBuiltinSequence(203, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 3));
        unsigned i = 0;
        for (const auto* h = seq->Sequence(0).run; h; h = h->next, ++i) {
            const auto* o = reinterpret_cast<const Seq::sOffsetFrame*>(h);
            EXPECT_EQ(3u, o->offsetFlags);
            EXPECT_EQ(i, o->spots[0]);
            EXPECT_EQ(i + 70, o->spots[1]);
        }
        EXPECT_EQ(70u, i);
        // 301 and 304 start from the bank's preload: 301 takes the 201
        // template's timing and keeps the rest, 304 keeps it all but the
        // spot tables.
        for (const uint32_t type : {301u, 304u}) {
            seq = std::make_unique<Seq>(host);
            Config mine = oneMode();
            mine.b[kGlobalAt + kIntensityAt] = 0x55;
            ASSERT_EQ(0u, seq->TofPreloadFrame(Bank(0).b, mine.data(), true));
            ASSERT_EQ(0u, seq->TofConfigureBuiltinSequence(type, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0));
            const uint8_t* cfg = seq->BuiltinConfig(0);
            EXPECT_EQ(0x55, cfg[kGlobalAt + kIntensityAt]) << type;
            EXPECT_EQ(type == 301 ? 187500u : 200000u, get32(cfg + kBankAt + kFramePulsesAt)) << type;
            EXPECT_EQ(type == 301 ? 51 : 100, cfg[kGlobalAt + kPriEntriesAt + 1]) << type;
            EXPECT_EQ(type == 301 ? 0 : 1, cfg[kGlobalAt + kModesAt]) << type;
            EXPECT_EQ(type == 301 ? 0 : 4095, get16(cfg + kBankAt + kBankTablesAt)) << type;
            EXPECT_EQ(type == 301 ? 0u : 53248u, seq->Sequence(0).first) << type;
        }
        struct Variant {
            unsigned long long v;
            uint32_t frame, exposure;
            uint8_t b650, pri;
        } variants[] = {{1, 761843, 738757, 0x21, 51}, {2, 761843, 738757, 0x13, 51}, {3, 900360, 873077, 0xD1, 45}};
        for (const Variant& v : variants) {
            sensor->variant = v.v;
            seq = std::make_unique<Seq>(host);
            ASSERT_EQ(0u, seq->TofConfigureBuiltinSequence(204, 0, 0, 0, 9));
            for (unsigned k = 0; k < kBanks; ++k) {
                const uint8_t* cfg = seq->BuiltinConfig(k);
                EXPECT_EQ(v.frame, get32(cfg + kBankAt + kFramePulsesAt)) << v.v;
                EXPECT_EQ(v.exposure, get32(cfg + kBankAt + kExposurePulsesAt)) << v.v;
                EXPECT_EQ(v.b650, cfg[kBankAt + 0x650]) << v.v;
                EXPECT_EQ(v.pri, cfg[kGlobalAt + kPriEntriesAt + 1]) << v.v;
                EXPECT_EQ(0x40, cfg[kBankAt + kBankSpotBytesAt]);
                EXPECT_EQ(0x4A, cfg[kBankAt + kBankSpotBytesAt + 1]);
                EXPECT_EQ(k % 2 + 1, cfg[kBankAt + kBankSpotBytesAt + 2]);
                for (unsigned t = 0; t < 4; ++t)
                    EXPECT_EQ(t == k ? 4095 : 0, get16(cfg + kBankAt + kBankTablesAt + 2 * (144 * t + 5))) << k << t;
            }
        }
    });
}

// The timing sweep (305, bank -1: offset 3) on banks holding 0 at 0x644,
// 0 in global 0x43 and 7 in 0x86: 11 values x 5 rounds x 4 banks, global
// 0x86 and the halfword at 0x644 walking with the value; the pool's 730
// offset frames hold index 17's 700 but not index 18's 740, whose numbers
// are used up all the same, so the sequence is refused and the sweep's
// records go back at once (a host's offset frame beside them stays).
TEST_F(TofProgrammingTest, TheTimingSweepWalksGlobal86AndTheHalfwordAt644) {
    using Seq = CTofFrameSequencer;
    const auto preload = [&] {
        for (uint8_t k = 0; k < kBanks; ++k) {
            Config c = oneMode();
            c.b[kGlobalAt + kSingleBytesAt] = 7;
            ASSERT_EQ(0u, seq->TofPreloadFrame(Bank(k).b, c.data(), true));
        }
    };
    run([&] {
        preload();
        ASSERT_EQ(0u, seq->TofConfigureBuiltinSequence(305, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF));
        ASSERT_TRUE(seq->Configured());
        EXPECT_EQ(730u - 220u, seq->FreeOffsetFrames());
        EXPECT_EQ(10000u, seq->Sequence(0).first);
        const struct {
            int v;
            uint8_t g86;
            uint16_t half;
        } wants[] = {{-20, 0, 1}, {-16, 0, 0}, {20, 9, 0}};
        unsigned i = 0, checked = 0;
        for (const auto* h = seq->Sequence(0).run; h; h = h->next, ++i) {
            const auto* o = reinterpret_cast<const Seq::sOffsetFrame*>(h);
            const int v = -20 + 4 * static_cast<int>(i / 20);
            ASSERT_EQ(0x50u, o->offsetFlags);
            EXPECT_EQ(i % 4, h->Bank());
            EXPECT_EQ(0, o->hostGlobal[0x43]);
            EXPECT_EQ(4, o->hostGlobal[kGlobal97At]);
            EXPECT_EQ(2u, o->validity);
            for (const auto& w : wants)
                if (w.v == v) {
                    EXPECT_EQ(w.g86, o->hostGlobal[kSingleBytesAt]) << v;
                    EXPECT_EQ(w.half, static_cast<uint16_t>(o->bank644 >> 8 | o->bank644 << 8)) << v;
                    ++checked;
                }
        }
        EXPECT_EQ(220u, i);
        EXPECT_EQ(3u * 20u, checked);
        for (const uint32_t index : {17u, 18u}) {
            seq = std::make_unique<Seq>(host);
            preload();
            const uint8_t global[kGlobalBytes] = {};
            ASSERT_EQ(0u, seq->TofFrameSeqAddOffsetFrame(Bank(1).b, nullptr, nullptr, global, 5, 0, nullptr));
            TofLog::clear();
            ASSERT_EQ(0u, seq->TofConfigureBuiltinSequence(305, index, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF));
            const bool fits = index == 17;
            EXPECT_EQ(fits, seq->Configured()) << index;
            EXPECT_EQ(fits ? 29u : 729u, seq->FreeOffsetFrames()) << index;
            EXPECT_EQ(!fits, TofLog::has("No free offset frames for sequence")) << index;
            EXPECT_EQ(!fits, TofLog::has("Sequences cannot be satisfied as frame")) << index;
            EXPECT_EQ(!fits, TofLog::has("sequence [10000,10739] refused, its 729 records given back")) << index;
            ASSERT_NE(nullptr, seq->NewFrames());
            EXPECT_EQ(5u, seq->NewFrames()->number);
            EXPECT_EQ(nullptr, seq->NewFrames()->next);
        }
    });
}

// Random PRI swapping: the next frame's first two PRI entries swap (both
// copies) when the countdown runs out, which is then drawn between 3 and
// 6 frame periods, or from the host's bounds when longer.
TEST_F(TofProgrammingTest, RandomPriSwapsTheFirstTwoEntriesAndDrawsTheNextInterval) {
    run([&] {
        for (uint32_t n = 0; n <= 3; ++n)
            ASSERT_EQ(0u, seq->TofFrameSeqAddFrame(
                              Bank(n % 4).b,
                              Config().pulses(200000, 100000).modes(1).pri(0, 100, 2).pri(1, 50, 3).data(), n, true));
        ASSERT_EQ(0u, seq->TofFrameSeqConfigureSequence(sequences({{0, 3, 1}}).data()));
        ASSERT_EQ(0u, seq->TofFrameSeqConfigureHW());
        auto* next =
            const_cast<CTofFrameSequencer::sFrame*>(reinterpret_cast<const CTofFrameSequencer::sFrame*>(seq->Next()));
        const double periods = 1.0 / (static_cast<double>(next->tp) * 1000.0);
        struct Case {
            uint32_t value;
            double least, most;  // the countdown's bounds in ms
        } cases[] = {{0x00000001u, 3.0 / periods, 6.0 / periods},
                     {0x0BB807D0u, 2000.0, 3000.0},   // 2 to 3 s
                     {0x000A03E9u, 1001.0, 1001.0}};  // the most below the least: the least
        for (const Case& c : cases) {
            ASSERT_EQ(0u, seq->TofRandomPRIModeSet(c.value));
            const uint8_t* g = next->hostOrder + kGlobalAt + kPriEntriesAt;
            const uint8_t first = g[1];
            seq->applyNextFrameConfig();
            EXPECT_EQ(first == 100 ? 50 : 100, g[1]);
            EXPECT_EQ(g[1] == 50 ? 3 : 2, get16(g + 2));
            // The sensor's copy carries the swapped repetitions big-endian.
            const uint8_t* sg = next->sensorOrder + kGlobalAt + kPriEntriesAt;
            EXPECT_EQ(g[1], sg[1]);
            EXPECT_EQ(g[2], sg[3]);
            const uint32_t n = seq->RandomPriCountdown();
            EXPECT_GE(n, static_cast<uint32_t>(c.least * periods) - (c.least == c.most ? 0 : 1)) << c.value;
            EXPECT_LE(n, static_cast<uint32_t>(c.most * periods)) << c.value;
            // The next frame start only counts down.
            if (n > 0) {
                seq->applyNextFrameConfig();
                EXPECT_EQ(n - 1, seq->RandomPriCountdown());
                EXPECT_EQ(first == 100 ? 50 : 100, g[1]);
            }
        }
        // Off: no swap.
        ASSERT_EQ(0u, seq->TofRandomPRIModeSet(0));
        const uint8_t* g = next->hostOrder + kGlobalAt + kPriEntriesAt;
        const uint8_t before = g[1];
        seq->applyNextFrameConfig();
        EXPECT_EQ(before, g[1]);
    });
}

// The module's calibration sets the bias and starts the loop at the
// programming; each frame's side band then feeds it.
TEST_F(TofProgrammingTest, CalibrationStartsTheBiasLoopWhichEachFrameFeeds) {
    run([&] {
        std::array<uint8_t, kCalBytes> cal{};
        put16(&cal[kCalDacAt], 0x6400);  // code 1600: 2.930 V over the -17 V base
        const float high[3] = {19.0f, 0.025f, 0.0f}, low[3] = {19.0f, 0.025f, 0.0f}, scale = 1.25f;
        memcpy(&cal[kCalHighAt], high, sizeof high);
        memcpy(&cal[kCalLowAt], low, sizeof low);
        memcpy(&cal[kCalScaleAt], &scale, sizeof scale);
        cal[kCalTransitionAt] = 20;
        cal[kCalVersionAt] = 144;
        put32(&cal[kCalRevisionAt], 3);
        seq->TofApplyCalibration(cal.data());
        EXPECT_NEAR(-20.004f, loop.Vspad(), 2e-3f);
        EXPECT_TRUE(loop.GetClosedLoopEnable());
        EXPECT_EQ(1.25f, laser->scale);
        EXPECT_TRUE(seq->UseFrameConfigLaserIntensity());
        addFrames(0, 3);
        ASSERT_EQ(0u, seq->TofFrameSeqConfigureSequence(sequences({{0, 3, 1}}).data()));
        ASSERT_EQ(0u, seq->TofFrameSeqConfigureHW());
        EXPECT_TRUE(loop.Running());
        EXPECT_EQ(1, sensor->vbdResets);
        const float before = loop.Vspad();
        FrameData d = frame(0);
        EXPECT_NE(before, loop.Vspad());
        // The record carries the bias the frame was exposed with.
        float recorded = 0.0f;
        memcpy(&recorded, &d.record[kRecordVspadAt], sizeof recorded);
        EXPECT_EQ(before, recorded);
    });
}

TEST_F(TofProgrammingTest, CoefficientsThatAreNotNumbersLeaveTheLoopOff) {
    run([&] {
        std::array<uint8_t, kCalBytes> cal{};
        const float bad[3] = {NAN, 0.025f, 0.0f};
        memcpy(&cal[kCalLowAt], bad, sizeof bad);
        put32(&cal[kCalRevisionAt], 3);
        seq->TofApplyCalibration(cal.data());
        EXPECT_TRUE(TofLog::has("bias coefficients not numbers"));
        EXPECT_EQ(1u, loop.StartHvLoop(false));  // uncalibrated: refused
        EXPECT_FALSE(loop.Running());
    });
}

TEST_F(TofProgrammingTest, NoProgressWhileTheStreamEnds) {
    run([&] {
        addFrames(0, 3);
        ASSERT_EQ(0u, seq->TofFrameSeqConfigureSequence(sequences({{0, 3, 1}}).data()));
        ASSERT_EQ(0u, seq->TofFrameSeqConfigureHW());
        sensor->writes.clear();
        host.ending = true;
        seq->applyNextFrameConfig();
        EXPECT_TRUE(sensor->writes.empty());
    });
}

// The self-test runs without a sequence: the frame of the current index
// (0xCC00 on) is recorded with that index's configuration, its first
// halfword 6, as the bank; another frame, or a laser of another kind,
// records nothing. Every 100 steps the sensor reports done move to the
// next of the four indexes (wrapping), frames without a step done count
// none.
TEST_F(TofProgrammingTest, TheSelfTestRecordsItsIndexsFramesAndMovesOnEveryHundredSteps) {
    run([&] {
        sensor->dnl = 1;
        seq->SetAgile(false, 0x2A0, {});
        loop.SetVSPAD(-21.5f);
        FrameData d(CTofFrameSequencer::kDnlFrameBase);
        d.record.fill(0xEE);
        seq->TofFrameSeqOnFrameDone(d.in());
        EXPECT_EQ(kRecordValid, get32(&d.record[kRecordKindAt]));
        EXPECT_EQ(6u, get16(&d.record[kRecordImageAt]));
        EXPECT_EQ(1u, d.record[kRecordImageAt + 2]);
        EXPECT_EQ(1u, d.record[kRecordImageAt + kFrameConfigBytes - 1]);
        EXPECT_EQ(0u, d.record[kRecordBankAt]);
        EXPECT_EQ(0x2A0u, get16(&d.record[kRecordPllAt]));
        float v = 0.0f;
        memcpy(&v, &d.record[kRecordVspadAt], sizeof v);
        EXPECT_NEAR(-21.5f, v, 0.01f);
        EXPECT_EQ(0u, get16(&d.record[kRecordChangesAt]));
        EXPECT_TRUE(TofLog::has("DNL BIST FrameId=52224, frame rate=120"));
        EXPECT_EQ(1, host.timeoutRestarts);

        for (uint32_t number : {CTofFrameSequencer::kDnlFrameBase + 1, 7u}) {
            FrameData other(number);
            other.record.fill(0xEE);
            seq->TofFrameSeqOnFrameDone(other.in());
            EXPECT_EQ(0xEEu, other.record[kRecordKindAt]) << number;
        }
        laser->ledType = 3;
        FrameData otherLaser(CTofFrameSequencer::kDnlFrameBase);
        seq->TofFrameSeqOnFrameDone(otherLaser.in());
        EXPECT_EQ(0u, get32(&otherLaser.record[kRecordKindAt]));
        EXPECT_EQ(1, host.timeoutRestarts);
        laser->ledType = 12;

        sensor->dnlStepDone = 1;
        for (unsigned step = 1; step < 100; ++step) seq->TofFrameSeqOnFrameDone(FrameData(1).in());
        EXPECT_EQ(0u, seq->DnlIndex());
        seq->TofFrameSeqOnFrameDone(FrameData(1).in());
        EXPECT_EQ(1u, seq->DnlIndex());
        FrameData second(CTofFrameSequencer::kDnlFrameBase + 1);
        seq->TofFrameSeqOnFrameDone(second.in());
        EXPECT_EQ(1u, second.record[kRecordBankAt]);
        EXPECT_EQ(2u, second.record[kRecordImageAt + 2]);
        sensor->dnlStepDone = 0;
        for (unsigned frame = 0; frame < 150; ++frame) seq->TofFrameSeqOnFrameDone(FrameData(1).in());
        EXPECT_EQ(1u, seq->DnlIndex());
        sensor->dnlStepDone = 1;
        for (unsigned step = 1; step < 300; ++step) seq->TofFrameSeqOnFrameDone(FrameData(1).in());
        EXPECT_EQ(0u, seq->DnlIndex());
    });
}

// The stream's start on the internal sync runs the timer's expiry at once:
// the sensor asked for the index's configuration until a step of it is
// done, the timer 200 ms after its last expiry (at once when that is
// past). Without the self-test and a sequence, the expiry does nothing.
TEST_F(TofProgrammingTest, TheSelfTestsTimerAsksItsConfigurationUntilAStepIsDone) {
    run([&] {
        seq->TofOnFakeFSyncTimer();
        EXPECT_TRUE(host.timerStarts.empty());
        EXPECT_EQ(0, sensor->triggers);

        sensor->dnl = 1;
        host.nsSince = 3e6;
        seq->TofStartInternalFSyncTimer();
        EXPECT_EQ(std::vector<unsigned>{0}, sensor->selected);
        EXPECT_EQ(std::vector<uint32_t>{197000000}, host.timerStarts);
        EXPECT_EQ(1, sensor->triggers);

        sensor->dnlStepDone = 1;
        seq->TofFrameSeqOnFrameDone(FrameData(1).in());
        host.nsSince = 250e6;
        seq->TofFakeSyncFired();
        seq->TofOnFakeFSyncTimer();
        EXPECT_EQ(1u, sensor->selected.size());
        EXPECT_EQ(0u, host.timerStarts.back());
    });
}

// The frame selection answers the index whose frames the part sends
// (modes 9-11 their own whatever is asked, mode 14 the fifth): those are
// the frames recorded; an answer past the five frames is refused and the
// index kept.
TEST_F(TofProgrammingTest, TheSelfTestRecordsTheFramesOfTheIndexTheSensorHasInUse) {
    struct Case {
        long long inUse;
        unsigned index;
    };
    run([&] {
        for (const Case& k : {Case{1, 1}, Case{3, 3}, Case{4, 4}, Case{5, 0}}) {
            seq = std::make_unique<CTofFrameSequencer>(host);
            sensor->dnl = 1;
            sensor->inUse = k.inUse;
            seq->TofStartInternalFSyncTimer();
            EXPECT_EQ(k.index, seq->DnlIndex()) << k.inUse;
            FrameData d(CTofFrameSequencer::kDnlFrameBase + k.index);
            d.record.fill(0xEE);
            seq->TofFrameSeqOnFrameDone(d.in());
            EXPECT_EQ(kRecordValid, get32(&d.record[kRecordKindAt])) << k.inUse;
            EXPECT_EQ(k.index, d.record[kRecordBankAt]) << k.inUse;
            EXPECT_EQ(k.index + 1, d.record[kRecordImageAt + 2]) << k.inUse;
        }
    });
}

}  // namespace
}  // namespace camtest
