// The depth-histogram filter: its answer to every capture message while
// enabled, its opcodes, and the projector compliance it reads from the
// sensor, the projector driver and the supply, leaving the rails as found.
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "camera/algorithms/depthhist/depth_hist_proc.h"
#include "camera/foundation/device/image_sensor.h"
#include "camera/foundation/device/power_supply.h"
#include "camera/foundation/device/strobe_driver.h"
#include "camera/tests/camera_rig.h"
#include "framework/buffers/buffer.h"
#include "framework/buffers/buffer_pool.h"

using camtest::Camera;

namespace {

// A time-of-flight sensor whose output parameters a test gives.
class TofSensor : public CSensorWithoutHardware<CTOFSensor> {
public:
    explicit TofSensor(bool reports)
        : CSensorWithoutHardware<CTOFSensor>("Tof", nullptr, nullptr, nullptr, 5, nullptr, true) {
        mTofOutputParams = reports;
        mTemperature = 41.5f;
    }
    uint32_t MiscOutputParamGet(uint32_t param, float* out, uint8_t bytes) override {
        asked.push_back(bytes);
        if (param == 0) *out = count;
        if (param == 1) memcpy(out, "\x11\x22\x33\x44", 4);
        if (param == 2)
            for (uint8_t i = 0; i < bytes; ++i) reinterpret_cast<uint8_t*>(out)[i] = static_cast<uint8_t>(0xA0 + i);
        return 0;
    }
    float count = 12.9f;
    std::vector<uint8_t> asked;
};

// A projector driver that writes its status bytes.
class Projector : public CStrobeDriver {
public:
    Projector() : CStrobeDriver("Projector", nullptr, nullptr, nullptr, 0) {}
    void PowerOff() override {}
    uint32_t SetStrobe(uint16_t, uint16_t) override { return 0; }
    uint32_t DurationGet() override { return 0; }
    uint32_t Reset() override { return 0; }
    uint32_t Standby(bool) override { return 0; }
    uint32_t TofGetProjectorCompliance(uint32_t* record) override {
        reinterpret_cast<uint8_t*>(record)[60] = 0x5A;
        return 0;
    }
};

// A supply whose rails of channel 5 a test sets; it counts switches.
struct Supply : CPowerSupply {
    Supply() : CPowerSupply("PowerSupply", nullptr, 0), previous(instance) { instance = this; }
    ~Supply() override { instance = previous; }
    uint32_t ConvertPowerRailBitfields(unsigned long, ePowerRail) override { return 0; }
    bool IsPowerOn(unsigned long ch, ePowerRail rail) override { return ch == 5 && rail == ePowerRailAll && on; }
    uint32_t TurnOnPower(unsigned long, ePowerRail rail) override { return switches.push_back(Mark(rail)), 0; }
    uint32_t TurnOffPower(unsigned long, ePowerRail rail) override { return switches.push_back(-Mark(rail)), 0; }
    static int Mark(ePowerRail rail) { return static_cast<int>(rail) + 1; }
    uint32_t MiscOutputParamGet(ePowerOutputParam p, unsigned* out) override {
        *out = p == ePowerParamFaults ? 0xABCDEF : p == ePowerParamState ? 7 : 9;
        return 1;
    }
    bool on = true;
    std::vector<int> switches;
    CPowerSupply* previous;
};

}  // namespace

// Without the sensor's parameters the record says 4 and keeps 4-55 clear;
// with them the block is the count the sensor gives, cut where the
// temperature begins; the supply's outputs and the projector's byte land
// in their places, and rails that were off are on only for the reading.
TEST(DepthHist, ComplianceReadsTheSensorProjectorAndSupply) {
    Camera c;
    struct Case {
        bool reports;
        float count;
        bool railsOn;
    };
    const std::vector<Case> cases = {{false, 0, true}, {true, 12.9f, true}, {true, 200.0f, false}, {true, -3.0f, true}};
    std::vector<sCIspTofProjectorCompliance> got(cases.size());
    std::vector<std::vector<int>> switches(cases.size());
    std::vector<std::vector<uint8_t>> asked(cases.size());
    sCIspTofProjectorCompliance bare{};
    c.run([&] {
        CDepthHistProc f("FlowDepthHist05", nullptr, 40);
        f.Start();
        memset(&bare, 0xEE, sizeof bare);
        EXPECT_EQ(f.TofProjectorComplianceGet(5, &bare), 0);  // no devices, no supply
        for (size_t i = 0; i < cases.size(); ++i) {
            TofSensor s(cases[i].reports);
            s.count = cases[i].count;
            Projector p;
            Supply supply;
            supply.on = cases[i].railsOn;
            EXPECT_EQ(f.SetupDeviceByChannel(5, &s, &p), 0);
            EXPECT_EQ(f.TofProjectorComplianceGet(5, &got[i]), 0);
            switches[i] = supply.switches;
            asked[i] = s.asked;
            EXPECT_EQ(f.SetupDeviceByChannel(5, nullptr, nullptr), 0);
        }
        f.Stop();
    });
    EXPECT_EQ(bare.count, 4);
    const auto* b = reinterpret_cast<const uint8_t*>(&bare);
    EXPECT_EQ(std::vector<uint8_t>(b + 1, b + 76), std::vector<uint8_t>(75, 0));
    const auto* g0 = reinterpret_cast<const uint8_t*>(&got[0]);
    EXPECT_EQ(got[0].count, 4);
    EXPECT_EQ(std::vector<uint8_t>(g0 + 4, g0 + 56), std::vector<uint8_t>(52, 0));
    EXPECT_FLOAT_EQ(got[0].temperature, 41.5f);
    EXPECT_EQ(got[0].projector[0], 0x5A);
    EXPECT_EQ(got[0].supplyFaults, 0xCDEF);
    EXPECT_EQ(got[0].supplyFaultsHigh, 0xAB);
    EXPECT_EQ(got[0].supplyVpos, 9);
    EXPECT_EQ(got[0].supplyState, 7);
    EXPECT_TRUE(asked[0].empty());
    EXPECT_EQ(got[1].count, 12);
    EXPECT_EQ(memcmp(got[1].param1, "\x11\x22\x33\x44", 4), 0);
    EXPECT_EQ(got[1].block[0], 0xA0);
    EXPECT_EQ(got[1].block[11], 0xAB);
    EXPECT_EQ(got[1].block[12], 0);
    EXPECT_EQ(asked[1], (std::vector<uint8_t>{4, 4, 12}));
    EXPECT_EQ(got[2].count, 48);  // 200 bytes would run into the temperature
    EXPECT_EQ(got[2].block[47], 0xA0 + 47);
    EXPECT_FLOAT_EQ(got[2].temperature, 41.5f);
    EXPECT_EQ(got[3].count, 0);
    EXPECT_TRUE(switches[0].empty());
    const int sensor = Supply::Mark(ePowerRailSensor), strobe = Supply::Mark(ePowerRailStrobe);
    EXPECT_EQ(switches[2], (std::vector<int>{sensor, strobe, -sensor, -strobe}));
}

// Opcode 8's request byte p gives the kernel priority 63 - p / 2 (8 bits):
// one outside 2 to 61 is named in the error line, as the lens-shading
// filter's opcode 28 does.
TEST(DepthHist, ATaskPriorityOutsideTheKernelsRangeIsNamed) {
    Camera c;
    c.run([&] {
        CDepthHistProc f("FlowDepthHist05", nullptr, 40);
        f.Start();
        for (uint8_t request : {0, 4, 100, 122, 124, 255, 46}) EXPECT_EQ(f.TaskPrioritySet(request), 0) << int{request};
        f.Stop();
    });
    EXPECT_EQ(Camera::count("ERROR: Requested thread priority"), 3u);
    for (const char* line : {"priority 63\n", "priority 1\n", "priority 192\n"})
        EXPECT_EQ(Camera::count(std::string("ERROR: Requested thread ") + line), 1u) << line;
}

// Enabled, every capture message gets one record and the message's
// buffers go back; disabled, or without a free record, nothing is posted.
// Opcode 5 and those past 10 are refused.
TEST(DepthHist, EveryMessageIsAnsweredWhileEnabled) {
    Camera c;
    uint32_t answered = 0, disabledPosts = 0, withoutRecord = 0, received = 0;
    long inputsHome = -1, recordsHome = -1;
    bool enabled = false;
    int freq = 0, past = 0;
    unsigned property = 9;
    c.run([&] {
        const unsigned long in = 64, rec = 256, align = 64, stride = 0;
        CBufferPoolStatic inputs("ICDHP", nullptr, 3, 1, &in, &align, &stride);
        CBufferPoolStatic records("DHPPool", nullptr, 1, 1, &rec, &align, &stride);
        CPipe pin("ICDHPOut", nullptr, 8), pout("DHPOut", nullptr, 8);
        CObject sink("Sink", nullptr);
        pout.AttachFilter(&sink);
        CDepthHistProc f("FlowDepthHist05", nullptr, 40);
        f.BindInput(0, &pin), f.BindOutput(0, &pout), f.BindBufferPool(0, &records);
        f.Start();
        auto send = [&] {
            CBuffer* b[3] = {inputs.Get(0), nullptr, inputs.Get(0)};
            ruzMsg m;
            ASSERT_TRUE(m.SetBuffers(0, 3, b, 0, nullptr));
            ASSERT_EQ(pin.Post(&m, 0), 0);
            for (CBuffer* x : b)
                if (x) x->Release(false, false);
            ZIV_scheduler_pause(2000);
        };
        auto drain = [&] {
            uint32_t n = 0;
            ruzMsg m;
            while (pout.Pend(&m, 0) == 0) {
                ++n;
                for (uint64_t i = 0; i < m.BufferCount(); ++i)
                    if (CBuffer* b = m.Buffers()[i]) received = b->BlockPayload(0), b->Release(false, false);
            }
            return n;
        };
        send();
        disabledPosts = drain();
        EXPECT_EQ(f.EnableSet(true, true), 0);
        EXPECT_EQ(f.EnableGet(&enabled), 0);
        send(), send();
        withoutRecord = static_cast<uint32_t>(pout.Posted());  // the second found the one record out
        answered = drain();
        send();
        answered += drain();
        inputsHome = inputs.BufferInPoolGet();
        recordsHome = records.BufferInPoolGet();
        filters3a::sSFRecord r{};
        r.immediate = 1;
        freq = filters3a::PostRecord(f, filters3a::kOpProcessFreq, &r, 4) == 0 && !r.refused ? 0 : -1;
        r = {};
        r.immediate = 1;
        past = filters3a::PostRecord(f, 11, &r, 4) == 0 && !r.refused ? 0 : -1;
        EXPECT_EQ(f.PropertyRead(3, &property), 0);
        f.Stop();
    });
    EXPECT_EQ(disabledPosts, 0u);
    EXPECT_TRUE(enabled);
    EXPECT_EQ(withoutRecord, 1u);
    EXPECT_EQ(answered, 2u);
    EXPECT_EQ(received, 256u);
    EXPECT_EQ(inputsHome, 3);
    EXPECT_EQ(recordsHome, 1);
    EXPECT_EQ(freq, -1);
    EXPECT_EQ(past, -1);
    EXPECT_EQ(property, 0u);
    EXPECT_EQ(Camera::count("DHP FlowDepthHist05 buffers received"), 3u);
}
